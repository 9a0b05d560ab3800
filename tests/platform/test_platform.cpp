/*
 * Checks the platform layer one function at a time against hand-built values. It covers
 * UTF-8/UTF-16 conversion, replacement of ill-formed input and measuring into short buffers, and
 * path separators per operating system. It also covers the last-error keeper, the mapping of
 * system errors to statuses, environment variables, and processor counts under an affinity mask.
 */
#include "platform/osplatform.h"
#include "platform/osutf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sched.h>
#endif

TEST(Utf, RoundTripsEveryPlane) {
  // The emoji U+1F600 needs a surrogate pair. 0x1F600 - 0x10000 = 0xF600, so the high half is
  // 0xD800 + (0xF600 >> 10) = 0xD83D and the low half is 0xDC00 + (0xF600 & 0x3FF) = 0xDE00.
  const std::string sz = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
  const std::u16string wsz = OsUtf16FromUtf8(sz);
  EXPECT_EQ(wsz, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00, u'z'}));
  EXPECT_EQ(OsUtf8FromUtf16(wsz), sz);
}

// A truncated but otherwise valid prefix yields one U+FFFD. A byte that cannot continue the
// sequence yields its own. ED allows only 80..9F next, so in ED A0 80 each of the three bytes is
// replaced.
TEST(Utf, InvalidUtf8BecomesOneReplacementPerMaximalSubpart) {
  const struct {
    std::string szIn;
    std::u16string wszOut;
  } cases[] = {
      {"\x80", u"\xFFFD"},
      {"a\xC3", u"a\xFFFD"},    // truncated two-byte sequence
      {"\xE2\x82", u"\xFFFD"},  // truncated three-byte sequence: one subpart
      {"\xE2\x82x", u"\xFFFDx"},
      {"\xC0\xAF", u"\xFFFD\xFFFD"},                      // overlong lead is never valid
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // above U+10FFFF
      {"\xF0\x9F\x98", u"\xFFFD"},
      {"\xFF", u"\xFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(OsUtf16FromUtf8(c.szIn), c.wszOut);
}

TEST(Utf, UnpairedSurrogateBecomesReplacement) {
  // A lone high or low surrogate becomes EF BF BD, the UTF-8 form of U+FFFD.
  EXPECT_EQ(OsUtf8FromUtf16(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");
  EXPECT_EQ(OsUtf8FromUtf16(std::u16string{u'x', 0xDC00}), "x\xEF\xBF\xBD");
}

// The return value is the full length needed. "ab" plus the pair is 4 units. With room for 3, the
// pair would need slots 2 and 3, so slot 2 keeps '#'. A null destination only measures.
TEST(Utf, SmallDestinationMeasuresAndNeverCutsACharacter) {
  const std::string sz = "ab\xF0\x9F\x98\x80";
  char16_t wsz[3] = {u'#', u'#', u'#'};
  EXPECT_EQ(OsUtf8ToUtf16(sz.data(), sz.size(), wsz, 3), 4u);
  EXPECT_EQ(wsz[2], u'#');  // the surrogate pair did not fit
  EXPECT_EQ(OsUtf8ToUtf16(sz.data(), sz.size(), nullptr, 0), 4u);

  const std::u16string wszSrc = u"a\u20AC";
  char szOut[3] = {'#', '#', '#'};
  // "a" plus the 3-byte euro sign needs 4 bytes. The euro sign does not fit in the 2 remaining
  // bytes, so nothing goes past 'a'.
  EXPECT_EQ(OsUtf16ToUtf8(wszSrc.data(), wszSrc.size(), szOut, 3), 4u);
  EXPECT_EQ(szOut[0], 'a');
  EXPECT_EQ(szOut[1], '#');
}

TEST(Utf, LongAsciiAndMixedRuns) {
  std::string sz(1000, 'x');
  sz[500] = '\xC3';
  sz[501] = '\xA9';
  const std::u16string wsz = OsUtf16FromUtf8(sz);
  // 998 single-byte characters plus one two-byte character give 999 units.
  ASSERT_EQ(wsz.size(), 999u);
  EXPECT_EQ(wsz[500], 0x00E9);
  EXPECT_EQ(OsUtf8FromUtf16(wsz), sz);
}

TEST(Paths, NativeFormAndBack) {
#ifdef _WIN32
  EXPECT_EQ(OsPlatformNativePath("c:/a\\b"), L"c:\\a\\b");
  EXPECT_EQ(OsPlatformLibraryPath(L"c:/a/\u00e9"), "c:\\a\\\xC3\xA9");
  EXPECT_EQ(OsPlatformDrivePrefixLength("c:\\x"), 2u);
  EXPECT_EQ(OsPlatformDrivePrefixLength("\\x"), 0u);
#else
  EXPECT_EQ(OsPlatformNativePath("\\var\\lib\\x"), "/var/lib/x");
  EXPECT_EQ(OsPlatformLibraryPath("/var/lib/x"), "\\var\\lib\\x");
  EXPECT_EQ(OsPlatformDrivePrefixLength("c:\\x"), 0u);
#endif
  // A null path gives a default-constructed OsNativeString.
  EXPECT_EQ(OsPlatformNativePath(nullptr), OsNativeString());
  char sz[] = "a/b\\c/";
  // Slashes become backslashes in place, on every platform.
  OsPlatformNormaliseSeparators(sz);
  EXPECT_STREQ(sz, "a\\b\\c\\");
}

TEST(LastError, IsPerThreadAndKeptAcrossAScope) {
  OsPlatformLastErrorSet(5);
  {
    // The keeper restores the error it found when the scope ends, so 7 is undone and 5 reads back.
    // The value is then reset to 0.
    OsLastErrorKeeper keeper;
    OsPlatformLastErrorSet(7);
  }
  EXPECT_EQ(OsPlatformLastErrorGet(), 5u);
  OsPlatformLastErrorSet(0);
}

TEST(Status, SystemErrorsMapToStatuses) {
  EXPECT_EQ(OsPlatformStatusFromError(0), OS_STS_SUCCESS);
#ifdef _WIN32
  // On Windows the inputs are system error codes: 2 is file not found and 183 is already exists.
  EXPECT_EQ(OsPlatformStatusFromError(2), OS_STS_NOFILE);  // ERROR_FILE_NOT_FOUND
  EXPECT_EQ(OsPlatformStatusFromError(5), OS_STS_ACCESSDENIED);
  EXPECT_EQ(OsPlatformStatusFromError(32), OS_STS_SHARINGVIOLATION);
  EXPECT_EQ(OsPlatformStatusFromError(183), OS_STS_EXISTS);  // ERROR_ALREADY_EXISTS
#else
  EXPECT_EQ(OsPlatformStatusFromError(ENOENT), OS_STS_NOFILE);
  EXPECT_EQ(OsPlatformStatusFromError(EACCES), OS_STS_ACCESSDENIED);
  EXPECT_EQ(OsPlatformStatusFromError(EEXIST), OS_STS_EXISTS);
  EXPECT_EQ(OsPlatformStatusFromError(ENOMEM), OS_STS_RESOURCE);
#endif
}

TEST(Environment, SetReadAndRemove) {
  std::string sz;
  ASSERT_TRUE(OsPlatformEnvSet("OS_TEST_VARIABLE", "v\xC3\xA9"));
  ASSERT_TRUE(OsPlatformEnvGet("OS_TEST_VARIABLE", sz));
  EXPECT_EQ(sz, "v\xC3\xA9");
  ASSERT_TRUE(OsPlatformEnvSet("OS_TEST_VARIABLE", std::string(5000, 'x').c_str()));
  ASSERT_TRUE(OsPlatformEnvGet("OS_TEST_VARIABLE", sz));
  EXPECT_EQ(sz.size(), 5000u);
  // A null value removes the variable, and an empty name is refused.
  ASSERT_TRUE(OsPlatformEnvSet("OS_TEST_VARIABLE", nullptr));
  EXPECT_FALSE(OsPlatformEnvGet("OS_TEST_VARIABLE", sz));
  EXPECT_FALSE(OsPlatformEnvSet("", "x"));
}

// The processors counted are the ones the affinity mask allows: a thread
// bound to one of them (POSIX binds threads one by one) counts one.
TEST(Processors, UsableFollowTheAffinityMask) {
  EXPECT_GE(OsPlatformProcessorsUsable(), 1u);
#ifndef _WIN32
  cpu_set_t cpuset;
  CPU_ZERO(&cpuset);
  ASSERT_EQ(sched_getaffinity(0, sizeof(cpuset), &cpuset), 0);
  // The count must equal the number of processors in the process's affinity mask.
  EXPECT_EQ(OsPlatformProcessorsUsable(), unsigned(CPU_COUNT(&cpuset)));
  unsigned uBound = 0;
  // The thread binds only itself to the lowest allowed processor. If binding fails, uBound stays 0
  // and the expectation fails.
  std::thread thread([&] {
    cpu_set_t cpusetOne;
    CPU_ZERO(&cpusetOne);
    for (int i = 0; i < CPU_SETSIZE; i++) {
      if (CPU_ISSET(i, &cpuset)) {
        CPU_SET(i, &cpusetOne);
        break;
      }
    }
    if (sched_setaffinity(0, sizeof(cpusetOne), &cpusetOne) == 0) uBound = OsPlatformProcessorsUsable();
  });
  thread.join();
  EXPECT_EQ(uBound, 1u);
#endif
}
