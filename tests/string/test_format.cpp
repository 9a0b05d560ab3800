// The printf family, narrow and wide. The wide formatter is our own, so its
// integer and string directives are checked against the C library's narrow
// formatter on the same (ASCII) formats.
#include "platform/osplatform.h"
#include "platform/osutf.h"
#include "string/os_cosstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>
#include <string>

namespace {

// One char becomes one char16_t, which is right for the ASCII formats and snprintf output used
// here.
std::u16string Widen(const std::string& a_sz) { return std::u16string(a_sz.begin(), a_sz.end()); }

// Wraps SStrVprintf in a variadic signature, so it fits the same Fn table as SStrPrintf and
// SMbsPrintf; va_end follows the call that used valist.
int32_t Vprintf(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, ...) {
  va_list valist;
  va_start(valist, a_szFormat);
  const int32_t lLen = SStrVprintf(a_szDst, a_sizetCapacity, a_szFormat, valist);
  va_end(valist);
  return lLen;
}

}  // namespace

TEST(StringPrintf, ResultThatFillsTheCapacityMinusOneFits) {
  // Each printf-like function, the same capacity rules.
  using Fn = int32_t (*)(char*, size_t, const char*, ...);
  const Fn fns[] = {SStrPrintf, SMbsPrintf, Vprintf};
  for (Fn fn : fns) {
    char acBuffer[10];
    std::fill(std::begin(acBuffer), std::end(acBuffer), '#');
    // Capacity 6 takes five characters and the terminator; the return value 5 leaves the
    // terminator out.
    EXPECT_EQ(fn(acBuffer + 1, 6, "%s", "abcde"), 5);
    EXPECT_STREQ(acBuffer + 1, "abcde");
    // "abcde1" needs 7, so the call returns -1; the text is cut to five characters and terminated
    // at acBuffer[6], and acBuffer[7..9] keep '#'.
    EXPECT_EQ(fn(acBuffer + 1, 6, "%s%d", "abcde", 1), -1);
    EXPECT_EQ(std::string(acBuffer, 10), std::string("#abcde\0###", 10));  // cut, terminated, inside
    // Capacity 0 and a capacity above OS_STR_CAPACITY_MAX both return -1, and the unchanged buffer
    // after them shows nothing was written.
    EXPECT_EQ(fn(acBuffer + 1, 0, "x"), -1);
    EXPECT_EQ(fn(acBuffer + 1, OS_STR_CAPACITY_MAX + 1, "x"), -1);
    EXPECT_EQ(std::string(acBuffer, 10), std::string("#abcde\0###", 10));  // nothing written
    // Capacity 1 holds only the terminator, so an empty result fits and returns 0.
    EXPECT_EQ(fn(acBuffer + 1, 1, ""), 0);
    // A null format fails, but unlike the capacity failures it leaves an empty text.
    EXPECT_EQ(fn(acBuffer + 1, 6, nullptr), -1);
    EXPECT_STREQ(acBuffer + 1, "");
  }
}

TEST(StringPrintf, OnlySStrPrintfClearsTheLastErrorOnSuccess) {
  char szBuffer[8];
  // A marker value, so that clearing or overwriting the last error shows.
  OsPlatformLastErrorSet(1234);
  EXPECT_EQ(SMbsPrintf(szBuffer, sizeof(szBuffer), "%d", 7), 1);
  EXPECT_EQ(OsPlatformLastErrorGet(), 1234u);
  // "77" needs three characters but the capacity is 2: the call fails and the marker stays.
  EXPECT_EQ(SStrPrintf(szBuffer, 2, "%d", 77), -1);
  EXPECT_EQ(OsPlatformLastErrorGet(), 1234u);
  // Only this call, a successful SStrPrintf, is expected to set the last error to 0.
  EXPECT_EQ(SStrPrintf(szBuffer, sizeof(szBuffer), "%d", 7), 1);
  EXPECT_EQ(OsPlatformLastErrorGet(), 0u);
}

TEST(StringCatf, AppendsAndReturnsTheWholeLength) {
  char szBuffer[8] = "abc";
  // The return is the length of the whole text, 3 + 2 = 5, not of the addition alone.
  EXPECT_EQ(SStrCatf(szBuffer, sizeof(szBuffer), "%d", 12), 5);
  EXPECT_STREQ(szBuffer, "abc12");
  // "abc12xyz" needs 9 with the terminator against a capacity of 8: -1, and the text is cut after
  // seven characters.
  EXPECT_EQ(SStrCatf(szBuffer, sizeof(szBuffer), "%s", "xyz"), -1);
  EXPECT_STREQ(szBuffer, "abc12xy");
}

TEST(StringCatf, FullTextTakesOnlyAnEmptyAddition) {
  char szBuffer[6] = "abcde";
  // An empty addition fits even with no room left, and the return is the current length, 5.
  EXPECT_EQ(SStrCatf(szBuffer, sizeof(szBuffer), "%s", ""), 5);
  EXPECT_EQ(SStrCatf(szBuffer, sizeof(szBuffer), "x"), -1);
  EXPECT_EQ(std::string(szBuffer, 6), std::string("abcde\0", 6));
}

TEST(StringCatf, NoTerminatorWithinTheCapacityWritesNothing) {
  char acBuffer[8] = {'a', 'b', 'c', 'd', 'e', '\0', '#', '#'};
  // The terminator sits at index 5, beyond capacity 4, so the end of the text is not found within
  // the capacity and nothing is written.
  EXPECT_EQ(SStrCatf(acBuffer, 4, "x"), -1);
  EXPECT_EQ(SStrCatf(acBuffer, 0, "x"), -1);
  EXPECT_EQ(std::string(acBuffer, 8), std::string("abcde\0##", 8));
}

TEST(StringWcsPrintf, IntegerDirectivesMatchTheCLibrary) {
  const char* formats[] = {"%d",  "%5d",  "%-5d|", "%05d", "%+d", "% d",   "%.3d", "%.0d", "%8.3d",  "%-+6d|",
                           "%i",  "%u",   "%x",    "%#x",  "%X",  "%#X",   "%o",   "%#o",  "%#.3o",  "%.0x",
                           "%hd", "%hhd", "%hu",   "%hhx", "%*d", "%-*d|", "%.*d", "%0*d", "%05.3d", "%% %d"};
  // The extremes test signs and widths; 65537 and 255 put through %hd, %hhd and %hhx test the
  // narrowing, judged against snprintf's own result.
  const int values[] = {0, 1, -1, 42, 255, 65537, INT_MIN, INT_MAX};
  for (const char* szFormat : formats) {
    // Star formats take the width or precision 7 before the value, so both formatters get the same
    // extra argument.
    const bool bStar = std::string(szFormat).find('*') != std::string::npos;
    for (int iValue : values) {
      char szExpected[64];
      char16_t wszResult[64];
      int32_t lLen;
      if (bStar) {
        std::snprintf(szExpected, sizeof(szExpected), szFormat, 7, iValue);
        lLen = SWcsPrintf(wszResult, 64, Widen(szFormat).c_str(), 7, iValue);
      } else {
        std::snprintf(szExpected, sizeof(szExpected), szFormat, iValue);
        lLen = SWcsPrintf(wszResult, 64, Widen(szFormat).c_str(), iValue);
      }
      EXPECT_EQ(std::u16string(wszResult), Widen(szExpected)) << szFormat << " " << iValue;
      // The wide return value must equal the length of the C library's text.
      EXPECT_EQ(lLen, static_cast<int32_t>(std::string(szExpected).size()));
    }
  }
}

TEST(StringWcsPrintf, AlternateOctalZeroFollowsIsoC) {
  // '#' makes the first octal digit a zero, even for 0 with precision 0
  // (mingw's own formatter prints nothing here; glibc prints "0").
  char16_t wsz[8];
  // The expected "0|" comes from the '#' directive alone; plain %.0o with 0 prints nothing.
  EXPECT_EQ(SWcsPrintf(wsz, 8, u"%#.0o|%.0o", 0, 0), 2);
  EXPECT_EQ(std::u16string(wsz), u"0|");
}

TEST(StringWcsPrintf, WideIntegerTypesMatchTheCLibrary) {
  const long long values[] = {0, -1, LLONG_MIN, LLONG_MAX, 1234567890123LL};
  for (long long llValue : values) {
    char szExpected[128];
    char16_t wszResult[128];
    // Each value is cast to the type its length modifier reads, on both calls, so the variadic
    // arguments match.
    std::snprintf(szExpected, sizeof(szExpected), "%lld %llx %ld %lu %zu %jd %td", llValue,
                  static_cast<unsigned long long>(llValue), static_cast<long>(llValue),
                  static_cast<unsigned long>(llValue), static_cast<size_t>(llValue), static_cast<intmax_t>(llValue),
                  static_cast<ptrdiff_t>(llValue));
    SWcsPrintf(wszResult, 128, u"%lld %llx %ld %lu %zu %jd %td", llValue, static_cast<unsigned long long>(llValue),
               static_cast<long>(llValue), static_cast<unsigned long>(llValue), static_cast<size_t>(llValue),
               static_cast<intmax_t>(llValue), static_cast<ptrdiff_t>(llValue));
    EXPECT_EQ(std::u16string(wszResult), Widen(szExpected)) << llValue;
  }
}

TEST(StringWcsPrintf, NarrowStringAndCharDirectivesMatchTheCLibrary) {
  const char* formats[] = {"%s|", "%8s|", "%-8s|", "%.2s|", "%8.2s|", "%.0s|", "%c|", "%3c|", "%-3c|"};
  for (const char* szFormat : formats) {
    char szExpected[64];
    char16_t wszResult[64];
    // Formats containing 'c' take the character 'q'; the rest take the string "text".
    if (std::string(szFormat).find('c') != std::string::npos) {
      std::snprintf(szExpected, sizeof(szExpected), szFormat, 'q');
      SWcsPrintf(wszResult, 64, Widen(szFormat).c_str(), 'q');
    } else {
      std::snprintf(szExpected, sizeof(szExpected), szFormat, "text");
      SWcsPrintf(wszResult, 64, Widen(szFormat).c_str(), "text");
    }
    EXPECT_EQ(std::u16string(wszResult), Widen(szExpected)) << szFormat;
  }
}

TEST(StringWcsPrintf, TextDirectivesConvertAndCountUnits) {
  char16_t wsz[64];
  // %s is UTF-8, %ls is UTF-16; widths and precisions count UTF-16 units.
  EXPECT_EQ(SWcsPrintf(wsz, 64, u"<%s>", "\xC3\xA9\xF0\x9F\x98\x80"), 5);
  EXPECT_EQ(std::u16string(wsz), u"<\u00E9\U0001F600>");
  // Width 5 counts the pair as two units, so three spaces pad it; with the brackets that gives 7.
  EXPECT_EQ(SWcsPrintf(wsz, 64, u"<%5s>", "\xF0\x9F\x98\x80"), 7);
  EXPECT_EQ(std::u16string(wsz), u"<   \U0001F600>");
  EXPECT_EQ(SWcsPrintf(wsz, 64, u"<%ls|%-4ls|%.2ls>", u"w\u20AC", u"ab", u"xyz"), 12);
  EXPECT_EQ(std::u16string(wsz), u"<w\u20AC|ab  |xy>");
  // A precision never splits a surrogate pair.
  SWcsPrintf(wsz, 64, u"<%.2s|%.2ls>", "a\xF0\x9F\x98\x80", u"a\U0001F600");
  // A precision of 2 would end inside the pair after "a", so the pair is left out on both the
  // UTF-8 and the UTF-16 side.
  EXPECT_EQ(std::u16string(wsz), u"<a|a>");
  // Bad UTF-8 becomes U+FFFD as the converter has it.
  SWcsPrintf(wsz, 64, u"<%s>", "a\xE2\x82z\xFF");
  EXPECT_EQ(std::u16string(wsz), u"<a\uFFFDz\uFFFD>");
  // A null text argument prints "(null)" for both %s and %ls.
  SWcsPrintf(wsz, 64, u"<%s|%ls>", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr));
  EXPECT_EQ(std::u16string(wsz), u"<(null)|(null)>");
  // %lc passes the UTF-16 unit through, while %c with 0xE9 is expected to come out as U+FFFD.
  SWcsPrintf(wsz, 64, u"%c%lc%c", 'a', u'\u20AC', 0xE9);
  EXPECT_EQ(std::u16string(wsz), u"a\u20AC\uFFFD");
}

TEST(StringWcsPrintf, NarrowTextConvertsLikeTheConverter) {
  // Lead, trail and invalid bytes in random order: %s must give what the
  // converter gives for the whole text.
  const unsigned char bytes[] = {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2,
                                 0xDF, 0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  // A fixed seed makes every run test the same 20000 texts, so a failure reproduces.
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::string sz(std::uniform_int_distribution<size_t>(0, 12)(rng), ' ');
    for (char& c : sz) c = static_cast<char>(bytes[std::uniform_int_distribution<size_t>(0, sizeof(bytes) - 1)(rng)]);
    char16_t wsz[64];
    // ASSERT stops at the first mismatch; both the returned length and the text must equal
    // OsUtf16FromUtf8 on the whole input.
    ASSERT_EQ(SWcsPrintf(wsz, 64, u"%s", sz.c_str()), static_cast<int32_t>(OsUtf16FromUtf8(sz).size()));
    ASSERT_EQ(std::u16string(wsz), OsUtf16FromUtf8(sz)) << testing::PrintToString(sz);
  }
}

TEST(StringWcsPrintf, PointersFloatsAndErrors) {
  char16_t wsz[64];
  SWcsPrintf(wsz, 64, u"%p", reinterpret_cast<void*>(static_cast<uintptr_t>(0xAB12)));
  // %p is expected as 2 * sizeof(void*) upper-case hex digits, padded with zeros: 12 zeros before
  // "AB12" when pointers are 8 bytes.
  EXPECT_EQ(std::u16string(wsz), std::u16string(2 * sizeof(void*) - 4, u'0') + u"AB12");
  // Float directives are compared with snprintf's output, not with fixed text.
  SWcsPrintf(wsz, 64, u"%.2f|%8.3e|%g", 3.14159, 1234.5, 0.5);
  char szExpected[64];
  std::snprintf(szExpected, sizeof(szExpected), "%.2f|%8.3e|%g", 3.14159, 1234.5, 0.5);
  EXPECT_EQ(std::u16string(wsz), Widen(szExpected));

  int iCount = 0;
  EXPECT_EQ(SWcsPrintf(wsz, 64, u"ab%n", &iCount), -1);  // never writes through an argument
  EXPECT_EQ(iCount, 0);
  // Although the call fails, the text formatted before %n stays in the buffer.
  EXPECT_EQ(std::u16string(wsz), u"ab");
  // An unknown conversion and a lone '%' at the end both fail.
  EXPECT_EQ(SWcsPrintf(wsz, 64, u"%y"), -1);
  EXPECT_EQ(SWcsPrintf(wsz, 64, u"trailing %"), -1);
  // The null format fails, and the buffer is left holding an empty text.
  EXPECT_EQ(SWcsPrintf(wsz, 64, nullptr), -1);
  EXPECT_EQ(std::u16string(wsz), u"");
}

TEST(StringWcsPrintf, CapacityRules) {
  char16_t awc[10];
  std::fill(std::begin(awc), std::end(awc), u'#');
  EXPECT_EQ(SWcsPrintf(awc + 1, 6, u"%ls", u"abcde"), 5);
  EXPECT_EQ(std::u16string(awc + 1), u"abcde");
  // "123456" needs 7 units, so the call returns -1, keeps "12345" and terminates it inside the
  // capacity.
  EXPECT_EQ(SWcsPrintf(awc + 1, 6, u"%d", 123456), -1);
  EXPECT_EQ(std::u16string(awc, 10), std::u16string(u"#12345\0###", 10));
  EXPECT_EQ(SWcsPrintf(awc + 1, 0, u"x"), -1);
  EXPECT_EQ(std::u16string(awc, 10), std::u16string(u"#12345\0###", 10));
  // A huge width is counted, not written past the buffer.
  EXPECT_EQ(SWcsPrintf(awc + 1, 6, u"%*d", 1000000, 1), -1);
  // What stays is the first five characters of the padded number, all spaces, terminated at
  // awc[6].
  EXPECT_EQ(std::u16string(awc, 10), std::u16string(u"#     \0###", 10));
}
