// Copy, append and trim: every case runs in a buffer with guard characters on
// both sides, and the whole buffer is compared, so a write one past the
// capacity or behind the terminator shows.
#include "string/os_cosstring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each side of the case window gets this many '#' characters, so a write before the destination or
// past its window changes a guard and the whole-buffer compare fails.
constexpr size_t kGuard = 8;
// Only ever passed as a capacity: RunCopyCases sizes the window as if the capacity were 0, so any
// write made under this capacity would land in the trailing guard and show.
constexpr size_t kBad = OS_STR_CAPACITY_MAX + 1;  // never backed by memory
constexpr size_t kUntouched = SIZE_MAX;           // expectation: nothing written

// The numeric value of an EOp (Cpy 0 to Ncat 3) is what a failure message prints as "op".
enum class EOp { Cpy, Ncpy, Cat, Ncat };

// One row of kCopyCases: which operation runs, what the destination holds first, and the exact
// text expected afterwards.
struct CopyCase {
  EOp eop;
  const char* szInitial;  // text in the destination before the call
  const char* szSrc;
  // Handed to the function as the destination size in characters, terminator included.
  size_t sizetCapacity;
  // Ignored for Cpy and Cat, whose calls in the switch take no count.
  size_t sizetCount;       // N functions only
  const char* szExpected;  // the destination's text after the call; null: untouched
};

// Capacity counts the terminator. {Cpy, "zz", "abcdef", 4} expects "abc", and capacity 7 is the
// first that takes all six characters. Capacity 0 and kBad expect no write. Cat on "abc" with
// capacity 1 or 3 expects no write, since no terminator lies within it. Capacity 4 leaves "abc"
// alone, with no room to add. Ncpy with count 0 gives "", and a count above OS_STR_COUNT_MAX gives
// "" when the capacity is valid.
const CopyCase kCopyCases[] = {
    {EOp::Cpy, "zz", "abcdef", 0, 0, nullptr},
    {EOp::Cpy, "zz", "abcdef", kBad, 0, nullptr},
    {EOp::Cpy, "zz", "abcdef", 1, 0, ""},
    {EOp::Cpy, "zz", "abcdef", 4, 0, "abc"},
    {EOp::Cpy, "zz", "abcdef", 6, 0, "abcde"},
    {EOp::Cpy, "zz", "abcdef", 7, 0, "abcdef"},
    {EOp::Cpy, "zz", "abcdef", 8, 0, "abcdef"},
    {EOp::Cpy, "zz", "", 1, 0, ""},
    {EOp::Ncpy, "zz", "abcdef", 7, 0, ""},
    {EOp::Ncpy, "zz", "abcdef", 7, 3, "abc"},
    {EOp::Ncpy, "zz", "abcdef", 4, 3, "abc"},
    {EOp::Ncpy, "zz", "abcdef", 3, 3, "ab"},
    {EOp::Ncpy, "zz", "abcdef", 7, 7, "abcdef"},
    {EOp::Ncpy, "zz", "abcdef", 7, OS_STR_COUNT_MAX, "abcdef"},
    {EOp::Ncpy, "zz", "abcdef", 7, OS_STR_COUNT_MAX + 1, ""},
    {EOp::Ncpy, "zz", "abcdef", 7, SIZE_MAX, ""},
    {EOp::Ncpy, "zz", "abcdef", 0, OS_STR_COUNT_MAX + 1, nullptr},
    {EOp::Ncpy, "zz", "abcdef", 1, 0, ""},
    {EOp::Cat, "abc", "de", 0, 0, nullptr},
    {EOp::Cat, "abc", "de", 1, 0, nullptr},  // no terminator within the capacity
    {EOp::Cat, "abc", "de", 3, 0, nullptr},
    {EOp::Cat, "abc", "de", kBad, 0, nullptr},
    {EOp::Cat, "abc", "de", 4, 0, "abc"},
    {EOp::Cat, "abc", "de", 5, 0, "abcd"},
    {EOp::Cat, "abc", "de", 6, 0, "abcde"},
    {EOp::Cat, "abc", "de", 7, 0, "abcde"},
    {EOp::Cat, "", "de", 1, 0, ""},
    {EOp::Cat, "", "de", 3, 0, "de"},
    {EOp::Ncat, "abc", "defg", 10, 2, "abcde"},
    {EOp::Ncat, "abc", "defg", 10, 0, "abc"},
    {EOp::Ncat, "abc", "defg", 5, 2, "abcd"},
    {EOp::Ncat, "abc", "defg", 6, 2, "abcde"},
    {EOp::Ncat, "abc", "defg", 10, OS_STR_COUNT_MAX + 1, nullptr},
    {EOp::Ncat, "abc", "defg", 0, 2, nullptr},
    {EOp::Ncat, "abc", "defg", 3, 2, nullptr},
};

// Each char becomes one T, so the test texts must be ASCII to keep their meaning in the wide
// family.
template <class T>
std::basic_string<T> Widen(const char* a_sz) {
  return std::basic_string<T>(a_sz, a_sz + std::char_traits<char>::length(a_sz));
}

// One family of copy functions over characters T.
template <class T>
struct Family {
  // Printed first in every failure message, to tell the families apart.
  const char* szName;
  // These signatures fix what a family must offer: destination, capacity, source and, for the N
  // functions, a count.
  void (*pfnCpy)(T*, size_t, const T*);
  void (*pfnNcpy)(T*, size_t, const T*, size_t);
  void (*pfnCat)(T*, size_t, const T*);
  void (*pfnNcat)(T*, size_t, const T*, size_t);
};

// Per case it lays out guard, window, guard, all '#', writes the initial text and its terminator
// at the window's start, and builds the expected buffer from a copy.
template <class T>
void RunCopyCases(const Family<T>& a_family) {
  for (const CopyCase& c : kCopyCases) {
    const std::basic_string<T> szInitial = Widen<T>(c.szInitial);
    const std::basic_string<T> szSrc = Widen<T>(c.szSrc);
    // The window holds the capacity plus the initial text and its terminator. Example: Cpy "zz" at
    // capacity 7 gives 7 + 2 + 1 = 10 characters between the guards.
    const size_t sizetWindow = (c.sizetCapacity == kBad ? 0 : c.sizetCapacity) + szInitial.size() + 1;
    std::vector<T> vBuffer(kGuard + sizetWindow + kGuard, T('#'));
    T* pDst = vBuffer.data() + kGuard;
    std::copy(szInitial.c_str(), szInitial.c_str() + szInitial.size() + 1, pDst);
    // The copy is taken before the call, so a case with a null szExpected asserts that nothing at
    // all was written.
    std::vector<T> vExpected = vBuffer;
    if (c.szExpected) {
      const std::basic_string<T> szExpected = Widen<T>(c.szExpected);
      // Only the expected text and its terminator overwrite the copy. "abc" over "zz\0###" expects
      // "abc\0##", so padding or clearing the rest of the window fails the case.
      std::copy(szExpected.c_str(), szExpected.c_str() + szExpected.size() + 1, vExpected.data() + kGuard);
    }
    switch (c.eop) {
      case EOp::Cpy: a_family.pfnCpy(pDst, c.sizetCapacity, szSrc.c_str()); break;
      case EOp::Ncpy: a_family.pfnNcpy(pDst, c.sizetCapacity, szSrc.c_str(), c.sizetCount); break;
      case EOp::Cat: a_family.pfnCat(pDst, c.sizetCapacity, szSrc.c_str()); break;
      case EOp::Ncat: a_family.pfnNcat(pDst, c.sizetCapacity, szSrc.c_str(), c.sizetCount); break;
    }
    // Guards and window are compared as a whole, so stray writes count as much as wrong text.
    EXPECT_EQ(vBuffer, vExpected) << a_family.szName << " op " << static_cast<int>(c.eop) << " initial '" << c.szInitial
                                  << "' src '" << c.szSrc << "' capacity " << c.sizetCapacity << " count "
                                  << c.sizetCount;
  }
}

}  // namespace

// SStr and SMbs run on char and SWcs on char16_t, all against the same table.
TEST(StringCopy, BoundariesOfEveryCopyAndAppend) {
  RunCopyCases(Family<char>{"SStr", SStrCpy, SStrNcpy, SStrCat, SStrNcat});
  RunCopyCases(Family<char>{"SMbs", SMbsCpy, SMbsNcpy, SMbsCat, SMbsNcat});
  RunCopyCases(Family<char16_t>{"SWcs", SWcsCpy, SWcsNcpy, SWcsCat, SWcsNcat});
}

TEST(StringCopy, SourceIsReadNoFurtherThanNeeded) {
  // Neither source is terminated: the copies may read only what they take.
  const char acSrc[4] = {'a', 'b', 'c', 'd'};
  char szDst[8] = "zzzzzzz";
  // Capacity 4 holds three characters and a terminator, so only acSrc[0..2] may be read.
  SStrCpy(szDst, 4, acSrc);
  EXPECT_STREQ(szDst, "abc");
  // The count of 4 is all that bounds the read, because acSrc has no terminator.
  SStrNcpy(szDst, sizeof(szDst), acSrc, 4);
  EXPECT_STREQ(szDst, "abcd");
  SStrCpy(szDst, sizeof(szDst), "ab");
  // A count of 3 appends "abc" to "ab".
  SStrNcat(szDst, sizeof(szDst), acSrc, 3);
  EXPECT_STREQ(szDst, "ababc");

  const char16_t awcSrc[3] = {u'x', u'y', u'z'};
  char16_t wszDst[8] = u"qqqqqqq";
  SWcsNcpy(wszDst, 8, awcSrc, 3);
  EXPECT_EQ(std::u16string(wszDst), u"xyz");
  // Capacity 3 takes "xy" and a terminator, so the copy must stop after two units of the
  // unterminated source.
  SWcsCpy(wszDst, 3, awcSrc);
  EXPECT_EQ(std::u16string(wszDst), u"xy");
}

TEST(StringCopy, NullArgumentsAreRefused) {
  char szDst[8] = "keep";
  // With a null destination the call must return without writing anywhere.
  SStrCpy(nullptr, 8, "x");
  // A null source for an append leaves the text as it was.
  SStrCat(szDst, sizeof(szDst), nullptr);
  EXPECT_STREQ(szDst, "keep");
  SStrCpy(szDst, sizeof(szDst), nullptr);  // a copy of nothing leaves an empty text
  EXPECT_STREQ(szDst, "");
  char16_t wszDst[4] = u"ab";
  SWcsCat(wszDst, 4, nullptr);
  EXPECT_EQ(std::u16string(wszDst), u"ab");
  SWcsCpy(wszDst, 4, nullptr);
  EXPECT_EQ(std::u16string(wszDst), u"");
}

TEST(StringCopy, WideCopyKeepsSurrogatePairsAsUnits) {
  // With its terminator the source fills all five units of wszDst.
  const char16_t* wszSrc = u"a\U0001F600b";  // a, a pair, b: four units
  char16_t wszDst[5];
  SWcsCpy(wszDst, 5, wszSrc);
  EXPECT_EQ(std::u16string(wszDst), wszSrc);
  SWcsCat(wszDst, 5, u"c");  // full: nothing fits
  EXPECT_EQ(std::u16string(wszDst), wszSrc);
}

TEST(StringTrim, TrimsTheSixSpaceCharactersOnly) {
  const struct {
    const char* szSrc;
    const char* szExpected;
  } cases[] = {
      {"  a b  ", "a b"},
      {"   ", ""},
      {"", ""},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\xA0x\xA0", "\xA0x\xA0"},  // bytes above 0x7F are never white space
      {"x", "x"},
  };
  // Each case starts from "zzz", so a result that keeps leftover text would show.
  for (const auto& c : cases) {
    char szDst[16] = "zzz";
    SStrTrim(szDst, sizeof(szDst), c.szSrc);
    EXPECT_STREQ(szDst, c.szExpected) << "'" << c.szSrc << "'";
  }
}

TEST(StringTrim, TooSmallOrZeroCapacityLeavesDestinationUnchanged) {
  char acBuffer[8] = {'#', 'z', 'z', '\0', '#', '#', '#', '#'};
  // Capacity 3 is one short, so the test expects the old "zz" and every guard byte unchanged.
  SStrTrim(acBuffer + 1, 3, "  a b  ");  // "a b" needs 4
  EXPECT_EQ(std::string(acBuffer, 8), std::string("#zz\0####", 8));
  // Capacity 4 fits "a b" and its terminator from acBuffer[1]; the bytes after the terminator keep
  // their '#'.
  SStrTrim(acBuffer + 1, 4, "  a b  ");
  EXPECT_EQ(std::string(acBuffer, 8), std::string("#a b\0###", 8));
  // Zero capacity: the earlier result stays.
  SStrTrim(acBuffer + 1, 0, "  ");
  EXPECT_EQ(std::string(acBuffer, 8), std::string("#a b\0###", 8));
}

TEST(StringTrim, InPlace) {
  char szText[] = " \t in place \n";
  // Source and destination are the same buffer, and the trimmed text is expected at its start.
  SStrTrim(szText, sizeof(szText), szText);
  EXPECT_STREQ(szText, "in place");
}
