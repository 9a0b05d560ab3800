// Searching, tokenising, measuring, the wildcard compare and line input.
#include "string/os_cosstring.h"

#include "support/oslogcapture.h"
#include "wildref.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

TEST(StringNstr, FindsOnlyOccurrencesEndingWithinTheMaximum) {
  const struct {
    const char* szHaystack;
    const char* szNeedle;
    size_t sizetMax;
    int iExpected;  // index, or -1 for none
  } cases[] = {
      {"aab", "ab", 256, 1},   {"xab", "ab", 2, -1},    {"xab", "ab", 3, 1},     {"ababc", "abc", 5, 2},
      {"ababc", "abc", 4, -1}, {"abc", "abcd", 10, -1}, {"abc", "c", 0, -1},     {"", "", 1, 0},
      {"", "", 0, -1},         {"a", "", 5, -1},        {"aaab", "aab", 256, 1},
  };
  // A match counts only if it ends within the maximum: "ab" ends at index 3 in "xab", so max 2
  // misses and max 3 finds it. An empty needle is found only in an empty haystack with a maximum
  // of at least 1.
  for (const auto& c : cases) {
    const char* pFound = SStrNstr(c.szHaystack, c.szNeedle, c.sizetMax);
    EXPECT_EQ(pFound ? pFound - c.szHaystack : -1, c.iExpected)
        << c.szNeedle << " in " << c.szHaystack << " max " << c.sizetMax;
  }
  EXPECT_EQ(SStrNstr(static_cast<const char*>(nullptr), "a", 5), nullptr);
  EXPECT_EQ(SStrNstr("a", nullptr, 5), nullptr);
  // A haystack without a terminator is read no further than the maximum.
  char acHaystack[4] = {'x', 'a', 'b', 'c'};
  EXPECT_EQ(SStrNstr(acHaystack, "bc", 4), acHaystack + 2);
  // "bcd" could match only by reading past acHaystack[3], which max 4 forbids.
  EXPECT_EQ(SStrNstr(acHaystack, "bcd", 4), nullptr);
}

// A null argument is an assert whose addresses read alike on both backends:
// upper-case hex, two digits a byte of a pointer (never "(nil)" or "0x...").
TEST(StringNullArguments, AreLoggedWithTheirAddresses) {
  // Null becomes 2 * sizeof(void*) zero digits, so an expected line needs no "(nil)" case.
  auto Address = [](const void* a_pv) {
    char sz[40];
    std::snprintf(sz, sizeof(sz), "%0*llX", static_cast<int>(2 * sizeof(void*)),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a_pv)));
    return std::string(sz);
  };
  ostest::LogCapture logcapture("string");
  char szText[] = "a,b";
  const char* szDelimiters = ",";
  char16_t wszText[] = u"a;b";
  char16_t* pwContext = nullptr;
  const char* szNeedle = "a";
  EXPECT_EQ(SStrNstr(static_cast<const char*>(nullptr), szNeedle, 5), nullptr);
  // Each of these four calls has one null pointer argument and should log one line.
  EXPECT_EQ(SStrTok(szText, szDelimiters, nullptr), nullptr);
  EXPECT_EQ(SWcsTok(wszText, nullptr, &pwContext), nullptr);
  SStrWildCmp(nullptr, szText);
  // Each expected line pairs two of the call's pointer arguments in order; for the two tokenizers
  // these are the delimiters and the context.
  const std::vector<std::string> vExpected = {
      "argument is null..." + Address(nullptr) + " " + Address(szNeedle),
      "argument is null..." + Address(szDelimiters) + " " + Address(nullptr),
      "argument is null..." + Address(nullptr) + " " + Address(&pwContext),
      "argument is null..." + Address(nullptr) + " " + Address(szText),
  };
  std::vector<std::string> vLogged;
  // rfind(prefix, 0) == 0 tests that a message starts with the prefix, so other messages in the
  // capture are ignored.
  for (const std::string& sz : logcapture.Messages()) {
    if (sz.rfind("argument is null...", 0) == 0) vLogged.push_back(sz);
  }
  EXPECT_EQ(vLogged, vExpected);
}

TEST(StringTok, TokensBetweenRunsOfDelimiters) {
  char szText[] = ",, alpha,beta  gamma ,";
  char* pContext = nullptr;
  std::vector<std::string> vTokens;
  // A run of commas and spaces counts as one separator, and leading or trailing runs give no empty
  // tokens.
  for (char* p = SStrTok(szText, ", ", &pContext); p; p = SStrTok(nullptr, ", ", &pContext)) vTokens.push_back(p);
  EXPECT_EQ(vTokens, (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_EQ(SStrTok(nullptr, ", ", &pContext), nullptr);

  char szOnlyDelimiters[] = ",,,";
  EXPECT_EQ(SStrTok(szOnlyDelimiters, ",", &pContext), nullptr);
  char szEmpty[] = "";
  EXPECT_EQ(SStrTok(szEmpty, ",", &pContext), nullptr);
  char szNoDelimiter[] = "whole";
  // With an empty delimiter set the whole text is one token; the next call then ends the scan.
  EXPECT_STREQ(SStrTok(szNoDelimiter, "", &pContext), "whole");
  EXPECT_EQ(SStrTok(nullptr, "", &pContext), nullptr);
  // With the context reset, a continuing call has nothing to resume and returns null.
  pContext = nullptr;
  EXPECT_EQ(SStrTok(nullptr, ",", &pContext), nullptr);  // nothing to continue
  EXPECT_EQ(SStrTok(szText, nullptr, &pContext), nullptr);
  EXPECT_EQ(SStrTok(szText, ",", nullptr), nullptr);

  char16_t wszText[] = u"\u20AC;x;;y\U0001F600;";
  char16_t* pwContext = nullptr;
  std::vector<std::u16string> vWide;
  for (char16_t* p = SWcsTok(wszText, u";", &pwContext); p; p = SWcsTok(nullptr, u";", &pwContext)) {
    vWide.push_back(p);
  }
  // The ";;" yields no empty token, and the surrogate pair stays whole inside its token.
  EXPECT_EQ(vWide, (std::vector<std::u16string>{u"\u20AC", u"x", u"y\U0001F600"}));
}

TEST(StringLen, LengthOnlyWithATerminatorWithinTheMaximum) {
  const char acNoTerminator[3] = {'a', 'b', 'c'};
  // The maximum includes the terminator: 4 for "abc".
  EXPECT_EQ(SStrLen("abc", 4), 3);
  // No terminator within the maximum gives -1, not a clipped length.
  EXPECT_EQ(SStrLen(acNoTerminator, 3), -1);
  EXPECT_EQ(SStrLen("abc", 0), -1);
  EXPECT_EQ(SStrLen("", 1), 0);
  EXPECT_EQ(SStrLen(nullptr, 5), -1);
  EXPECT_EQ(SStrLen("abc", OS_STR_CAPACITY_MAX), 3);
  // One above OS_STR_CAPACITY_MAX is refused, although the terminator lies within it.
  EXPECT_EQ(SStrLen("abc", OS_STR_CAPACITY_MAX + 1), -1);
}

TEST(StringSkip, SpaceIsTheSixAsciiCharacters) {
  const char* sz = " \t\n\v\f\rx y";
  // All six characters from space to carriage return are skipped, stopping at 'x'.
  EXPECT_EQ(SStrSkipSpace(sz), sz + 6);
  EXPECT_EQ(SStrSkipToSpace(sz + 6), sz + 7);
  const char* szNone = "\xA0z\x85";
  // High bytes are not space: nothing is skipped, and SStrSkipToSpace runs to the terminator at
  // index 3.
  EXPECT_EQ(SStrSkipSpace(szNone), szNone);
  EXPECT_EQ(SStrSkipToSpace(szNone), szNone + 3);
  // An all-space text yields a pointer to its terminator.
  EXPECT_EQ(SStrSkipSpace("   ")[0], '\0');
  EXPECT_EQ(SStrSkipSpace(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(SStrSkipToSpace(static_cast<const char*>(nullptr)), nullptr);
  // The mutable overload returns a writable pointer into the same buffer.
  char szMutable[] = "  ab";
  *SStrSkipSpace(szMutable) = 'X';
  EXPECT_STREQ(szMutable, "  Xb");
}

TEST(StringWildCmp, Examples) {
  const struct {
    const char* szPattern;
    const char* szText;
    bool bMatch;
  } cases[] = {
      {"*.jpg", "a.jpg", true},
      {"*.jpg", ".jpg", true},
      {"*.jpg", "a.jpeg", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"A*", "abc", false},
      {"a*", "abc", true},
      {"*?", "", false},
      {"**a**", "ba", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*ab", "aab", true},
      {"?*?", "a", false},
      {"\xE9*", "\xE9t\xE9", true},
  };
  for (const auto& c : cases) {
    // A return of 0 is a match. '*' matches any run, empty included; '?' matches exactly one
    // character; letters compare case-sensitively ("A*" misses "abc").
    EXPECT_EQ(SStrWildCmp(c.szPattern, c.szText) == 0, c.bMatch) << c.szPattern << " / " << c.szText;
  }
  // A null pattern or text never matches.
  EXPECT_NE(SStrWildCmp(nullptr, "a"), 0);
  EXPECT_NE(SStrWildCmp("a", nullptr), 0);
}

TEST(StringWildCmp, AgreesWithTheReferenceOnRandomPatterns) {
  std::mt19937 rng(20240611);
  auto randomText = [&](const char* a_szAlphabet, size_t a_sizetAlphabet, size_t a_sizetMax) {
    std::string sz(std::uniform_int_distribution<size_t>(0, a_sizetMax)(rng), ' ');
    for (char& c : sz) c = a_szAlphabet[std::uniform_int_distribution<size_t>(0, a_sizetAlphabet - 1)(rng)];
    return sz;
  };
  for (int i = 0; i < 50000; ++i) {
    // Two-letter alphabets and short lengths make matches and near misses frequent.
    const std::string szPattern = randomText("ab*?", 4, 8);
    const std::string szText = randomText("ab", 2, 10);
    // WildRefMatch from wildref.h is the reference; each pattern and text pair must agree on match
    // or no match.
    ASSERT_EQ(SStrWildCmp(szPattern.c_str(), szText.c_str()) == 0, WildRefMatch(szPattern, szText))
        << "'" << szPattern << "' / '" << szText << "'";
  }
}

TEST(StringMbsToWcsLength, CountsUtf16Units) {
  EXPECT_EQ(SMbsToWcsLength(""), 0u);
  EXPECT_EQ(SMbsToWcsLength("abc"), 3u);
  EXPECT_EQ(SMbsToWcsLength("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);  // é € and a pair
  // Two bad sequences give two units.
  EXPECT_EQ(SMbsToWcsLength("\xFF\xE2\x82"), 2u);                          // each bad sequence is one U+FFFD
  // A null text counts as zero units.
  EXPECT_EQ(SMbsToWcsLength(nullptr), 0u);
}

TEST(StringGets, ReadsLinesUntilTheEndOfInput) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "os_string_gets_input.txt";
  {
    std::ofstream file(path, std::ios::binary);
    // "last" has no newline after it, to test a final unterminated line.
    file << "one\nabcdefgh\nlast";
  }
  // stdin is reopened on the file, so SStrGets reads these lines.
  ASSERT_NE(std::freopen(path.string().c_str(), "r", stdin), nullptr);
  char szLine[16] = "zz";
  // Capacity 0 returns null and leaves the buffer unchanged.
  EXPECT_EQ(SStrGets(szLine, 0), nullptr);
  EXPECT_STREQ(szLine, "zz");
  EXPECT_EQ(SStrGets(szLine, sizeof(szLine)), szLine);
  // The newline is not kept in the returned line.
  EXPECT_STREQ(szLine, "one");
  // A line longer than the buffer comes in pieces.
  EXPECT_EQ(SStrGets(szLine, 4), szLine);
  EXPECT_STREQ(szLine, "abc");
  EXPECT_EQ(SStrGets(szLine, 4), szLine);
  EXPECT_STREQ(szLine, "def");
  EXPECT_EQ(SStrGets(szLine, 4), szLine);
  EXPECT_STREQ(szLine, "gh");
  EXPECT_EQ(SStrGets(szLine, sizeof(szLine)), szLine);
  EXPECT_STREQ(szLine, "last");
  // At end of input the call returns null and leaves an empty text.
  EXPECT_EQ(SStrGets(szLine, sizeof(szLine)), nullptr);
  EXPECT_STREQ(szLine, "");
  std::fclose(stdin);
  // remove takes an error_code, so a failed removal does not throw at the end of the test.
  std::error_code error;
  std::filesystem::remove(path, error);
}
