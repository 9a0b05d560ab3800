/*
 * Tests COsLocale: its language table s_oslanguagelookup, how a row number, a text code or
 * automatic selection settles on the row a language uses, the measurement system, UTF-8/UTF-16
 * copying, and conversions between UTF-16 and the table's code pages. The Locale fixture installs
 * InjectedLanguageId as the language-id source before each test and restores the previous source
 * afterwards, so automatic selection reads s_u16LangId instead of the system. Constructing the
 * fixture's COsLocale makes it the object OsServicesLocale returns, and tests without the fixture
 * have no such object. The static conversions work without a locale object, while the member
 * conversions use the selected row's code page.
 */
#include "cfg/os_coscfg.h"
#include "locale/os_coslocale.h"
#include "locale/os_coslocaleplatform.h"
#include "platform/osplatform.h"
#include "platform/osutf.h"

#include "support/oslogcapture.h"
#include "support/ossandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// The test program's own arguments document (start-up is not used here).
const char* g_szOsProgramArguments = "";

namespace {

// The user language that automatic selection sees in a test.
std::atomic<uint16_t> s_u16LangId{0x0409};
// This is the source the fixture installs. Automatic selection reads it on each call, so setting
// s_u16LangId before a SetLanguage call steers that call.
uint16_t InjectedLanguageId() { return s_u16LangId.load(); }

// Each test gets a fresh COsLocale. The source that was in force before SetUp is put back in
// TearDown, so no injected source outlives the test.
class Locale : public ::testing::Test {
protected:
  void SetUp() override { m_pfnPrevious = OsLocaleLanguageIdSourceSet(InjectedLanguageId); }
  void TearDown() override { OsLocaleLanguageIdSourceSet(m_pfnPrevious); }

  COsLocale m_oslocale;
  // This holds whatever OsLocaleLanguageIdSourceSet returned. A null source means the system is
  // asked, as the test that installs nullptr relies on.
  PFNOSLOCALELANGUAGEID m_pfnPrevious = nullptr;
};

// These are the rows whose eoslanguageUse is the row itself, in ascending order; every other row
// uses one of them.
constexpr int32_t kSupported[] = {29, 34, 37, 40, 48, 49, 54, 59, 64, 72, 74, 77, 91, 92, 93, 97, 103, 112};

// ---------------------------------------------------------------------------
// The table

TEST(LanguageTable, SupportedRowsUseThemselvesAndEveryOtherRowEndsAtOneInOneStep) {
  std::vector<int32_t> vSelfUsing;
  // For every real row, the row it uses must use itself, so one step always lands on a supported
  // row, and GetSupportedLanguage must return that same row.
  for (int32_t i = OS_LANGUAGE_FIRST; i <= OS_LANGUAGE_LAST; ++i) {
    const EOSLANGUAGE eosUse = s_oslanguagelookup[i].eoslanguageUse;
    if (eosUse == i) vSelfUsing.push_back(i);
    EXPECT_EQ(s_oslanguagelookup[eosUse].eoslanguageUse, eosUse) << "row " << i;
    EXPECT_EQ(COsLocale::GetSupportedLanguage(i), eosUse) << "row " << i;
  }
  EXPECT_EQ(vSelfUsing, std::vector<int32_t>(std::begin(kSupported), std::end(kSupported)));
  // The English variants of Australia .. South Africa use English (United Kingdom).
  for (int32_t i = 43; i <= 47; ++i) EXPECT_EQ(s_oslanguagelookup[i].eoslanguageUse, 48);
}

TEST(LanguageTable, RowsAndSentinels) {
  // These are spot checks of single rows: which row each uses, its code text, id, code page and
  // TWAIN name. Distinct rows can share a code text, as L_EN_USA does at rows 42 and 49 and
  // L_EU_ZZZ at rows 24 and 115.
  const struct {
    int32_t lRow, lUse;
    const char* szCode;
    int32_t lId, lCodePage;
    const char* szTwain;
  } rows[] = {
      {2, 49, "L_AF_XXX", 0x0036, 1252, "TWLG_AFRIKAANS"},
      {24, 49, "L_EU_ZZZ", 0x270F, 1252, "TWLG_BIHARI"},
      {30, 34, "L_CH_HKG", 0x0C04, 950, "TWLG_CHINESE_HONGKONG"},
      {42, 49, "L_EN_USA", 0x0009, 1252, "TWLG_ENGLISH"},
      {49, 49, "L_EN_USA", 0x0409, 1252, "TWLG_ENGLISH_USA"},
      {74, 74, "L_JA_JPN", 0x0411, 932, "TWLG_JAPANESE"},
      {78, 49, "L_KO_XXX", 0x0412, 1361, "TWLG_KOREAN_JOHAB"},
      {92, 92, "L_PT_PRT", 0x0816, 1250, "TWLG_PORTUGUESE"},
      {110, 49, "L_TH_THA", 0x001E, 874, "TWLG_THAI"},
      {113, 49, "L_UK_UKR", 0x0022, 1251, "TWLG_UKRANIAN"},
      {115, 49, "L_EU_ZZZ", 0x002A, 1252, "TWLG_VIETNAMESE"},
  };
  for (const auto& r : rows) {
    const OsLanguageLookup& row = s_oslanguagelookup[r.lRow];
    EXPECT_EQ(row.eoslanguageUse, r.lUse) << r.lRow;
    EXPECT_STREQ(row.szLanguageCode, r.szCode) << r.lRow;
    EXPECT_EQ(row.lLanguageId, r.lId) << r.lRow;
    EXPECT_EQ(row.lCodePage, r.lCodePage) << r.lRow;
    EXPECT_STREQ(row.szTwainCapLanguage, r.szTwain) << r.lRow;
  }
  // Rows 0 and 1 are sentinels: row 0's code is "0", and row 1's code is empty with code page 0.
  EXPECT_STREQ(s_oslanguagelookup[0].szLanguageCode, "0");
  EXPECT_STREQ(s_oslanguagelookup[1].szLanguageCode, "");
  EXPECT_EQ(s_oslanguagelookup[1].lCodePage, 0);
  // The end row uses itself and no earlier row uses it, so following eoslanguageUse from any real
  // row never reaches it.
  EXPECT_EQ(s_oslanguagelookup[OS_LANGUAGE_END].eoslanguageUse, OS_LANGUAGE_END);
  for (int32_t i = 0; i < OS_LANGUAGE_END; ++i) EXPECT_NE(s_oslanguagelookup[i].eoslanguageUse, OS_LANGUAGE_END);
}

// ---------------------------------------------------------------------------
// Selection

TEST_F(Locale, ConstructionSelectsEnglishAndIsTheProcessWideLocale) {
  // Construction alone registers this object as the process-wide locale and selects the English
  // (USA) row with its id, code page and TWAIN name.
  EXPECT_EQ(OsServicesLocale(), &m_oslocale);
  EXPECT_EQ(m_oslocale.GetLanguage(), OS_LANGUAGE_ENGLISH_USA);
  EXPECT_STREQ(m_oslocale.GetLanguageName(), "L_EN_USA");
  EXPECT_EQ(m_oslocale.GetLanguageId(), 0x0409);
  EXPECT_EQ(m_oslocale.GetCodePage(), 1252);
  EXPECT_STREQ(m_oslocale.GetTwainLanguage(), "TWLG_ENGLISH_USA");
}

TEST_F(Locale, SetLanguageByNumberEndsAtTheRowItUses) {
  // Each case sets a row number and then checks the current row. A valid row lands on the row it
  // uses, for example 43 becomes 48 and 30 becomes 34. Any number outside 0..115 returns
  // OS_STS_BADARG and keeps the previous row.
  const struct {
    int32_t lArg;
    EOSSTS eossts;
    int32_t lRow;  // current row afterwards
  } cases[] = {
      {74, OS_STS_SUCCESS, 74}, {43, OS_STS_SUCCESS, 48}, {30, OS_STS_SUCCESS, 34},       {78, OS_STS_SUCCESS, 49},
      {92, OS_STS_SUCCESS, 92}, {2, OS_STS_SUCCESS, 49},  {115, OS_STS_SUCCESS, 49},      {97, OS_STS_SUCCESS, 97},
      {116, OS_STS_BADARG, 97}, {-1, OS_STS_BADARG, 97},  {INT32_MIN, OS_STS_BADARG, 97},
  };
  // The cases run in order on one object, so each BADARG case is judged against row 97, which the
  // last successful case left.
  for (const auto& c : cases) {
    EXPECT_EQ(m_oslocale.SetLanguage(c.lArg), c.eossts) << c.lArg;
    EXPECT_EQ(m_oslocale.GetLanguage(), c.lRow) << c.lArg;
  }
  ASSERT_EQ(m_oslocale.SetLanguage(74), OS_STS_SUCCESS);
  EXPECT_STREQ(m_oslocale.GetLanguageName(), "L_JA_JPN");
  EXPECT_EQ(m_oslocale.GetLanguageId(), 0x0411);
  EXPECT_EQ(m_oslocale.GetCodePage(), 932);
  EXPECT_STREQ(m_oslocale.GetTwainLanguage(), "TWLG_JAPANESE");
}

TEST_F(Locale, SetLanguageByText) {
  // A failing text returns OS_STS_FAILURE and keeps row 34 from the last success. The failing
  // texts are an unknown code, an empty one, an over-long one, a null pointer and the spelling
  // "JP_JPN". The final case shows that selection still works after them.
  const struct {
    const char* szArg;
    EOSSTS eossts;
    int32_t lRow;
  } cases[] = {
      {"fr_fra", OS_STS_SUCCESS, 54}, {"de_deu", OS_STS_SUCCESS, 59}, {"FR_BEL", OS_STS_SUCCESS, 54},
      {"jp_jpn", OS_STS_SUCCESS, 74}, {"Ch_Twn", OS_STS_SUCCESS, 34}, {"xx", OS_STS_FAILURE, 34},
      {"", OS_STS_FAILURE, 34},       {"JP_JPN", OS_STS_FAILURE, 34}, {"fr_fra_and_more_text", OS_STS_FAILURE, 34},
      {nullptr, OS_STS_FAILURE, 34},  {"en_usa", OS_STS_SUCCESS, 49},
  };
  for (const auto& c : cases) {
    // A null argument is printed as "(null)" because streaming a null char pointer into the
    // failure message would be undefined.
    const char* szShown = c.szArg ? c.szArg : "(null)";
    EXPECT_EQ(m_oslocale.SetLanguage(c.szArg), c.eossts) << szShown;
    EXPECT_EQ(m_oslocale.GetLanguage(), c.lRow) << szShown;
  }
}

TEST_F(Locale, AutomaticSelectionWalksExactIdsThenPrimaryLanguages) {
  // The expected rows follow from two searches. The first looks for a row with exactly the given
  // id, and the second looks for a row whose id is the low byte alone. The row found is then
  // replaced by the row it uses, and with no match at all the result is 49.
  const struct {
    uint16_t u16Id;
    int32_t lRow;
  } cases[] = {
      {0x0C09, 48},   // English (Australia): row 43 uses 48
      {0x0816, 92},   // Portuguese (Portugal) uses itself
      {0x0C0A, 103},  // Spanish (modern): row 105 uses 103
      {0x0809, 48},  {0x0411, 74},          {0x0C07, 59},
      {0x0404, 34},  {0x1407 + 0x1000, 59},  // no exact row; low byte 0x07 finds German in the second pass
      {0x2409, 49},                          // no exact row; low byte 0x09 finds row 42, which uses 49
      {0x0405, 37},  {0x0419, 97},          {0x041F, 112},
      {0x0412, 77},  {0x007F, 49},  // no row at all
      {0x0000, 49},                 // the neutral language finds row 1, which uses English
  };
  // OS_LANGUAGE_NONE, OS_LANGUAGE_AUTO and, further down, the text "auto" all start automatic
  // selection.
  const int32_t alArgs[] = {OS_LANGUAGE_NONE, OS_LANGUAGE_AUTO};
  for (const auto& c : cases) {
    s_u16LangId = c.u16Id;
    for (int32_t lArg : alArgs) {
      // Row 97 is selected before each attempt, so a correct result cannot be left over from the
      // previous attempt.
      ASSERT_EQ(m_oslocale.SetLanguage(97), OS_STS_SUCCESS);
      EXPECT_EQ(m_oslocale.SetLanguage(lArg), OS_STS_SUCCESS);
      EXPECT_EQ(m_oslocale.GetLanguage(), c.lRow) << std::hex << c.u16Id;
    }
    ASSERT_EQ(m_oslocale.SetLanguage(97), OS_STS_SUCCESS);
    EXPECT_EQ(m_oslocale.SetLanguage("auto"), OS_STS_SUCCESS);
    EXPECT_EQ(m_oslocale.GetLanguage(), c.lRow) << std::hex << c.u16Id;
  }
}

TEST_F(Locale, AutomaticSelectionWithoutInjectionAsksTheSystem) {
  // With no injected source, automatic selection asks the system. The answer varies by machine, so
  // only properties that hold for any answer are checked: the row is a supported one and has a
  // code page. TearDown still restores the fixture's previous source.
  OsLocaleLanguageIdSourceSet(nullptr);
  EXPECT_EQ(m_oslocale.SetLanguage(OS_LANGUAGE_AUTO), OS_STS_SUCCESS);
  const EOSLANGUAGE eoslanguage = m_oslocale.GetLanguage();
  EXPECT_EQ(COsLocale::GetSupportedLanguage(eoslanguage), eoslanguage);
  EXPECT_NE(m_oslocale.GetCodePage(), 0);
}

TEST(LanguageLookups, FirstMatchingRowOrZero) {
  // Each lookup scans the rows in order and returns the first match, so "L_EN_USA" finds 42 rather
  // than 49. Name lookup ignores case but needs the whole code, so "L_EN" fails. TWAIN lookup is
  // case-sensitive and maps "0" to OS_LANGUAGE_AUTO, and null input gives OS_LANGUAGE_NONE.
  EXPECT_EQ(COsLocale::GetLanguageFromId(0x0404), 34);
  EXPECT_EQ(COsLocale::GetLanguageFromId(0x270F), 24);
  EXPECT_EQ(COsLocale::GetLanguageFromId(0x1234), OS_LANGUAGE_NONE);
  EXPECT_EQ(COsLocale::GetLanguageFromName("L_EN_USA"), 42);
  EXPECT_EQ(COsLocale::GetLanguageFromName("l_ch_twn"), 34);
  EXPECT_EQ(COsLocale::GetLanguageFromName("L_EN"), OS_LANGUAGE_NONE);
  EXPECT_EQ(COsLocale::GetLanguageFromName(nullptr), OS_LANGUAGE_NONE);
  EXPECT_EQ(COsLocale::GetIdFromTWAIN("TWLG_GERMAN_SWISS"), 63);
  EXPECT_EQ(COsLocale::GetIdFromTWAIN("twlg_german_swiss"), OS_LANGUAGE_NONE);
  EXPECT_EQ(COsLocale::GetIdFromTWAIN("0"), OS_LANGUAGE_AUTO);
  EXPECT_EQ(COsLocale::GetIdFromTWAIN(nullptr), OS_LANGUAGE_NONE);

  // GetNameFromLanguage returns null for 0, for negative numbers and for numbers past 115, while
  // row 1's name is the empty string rather than null.
  EXPECT_STREQ(COsLocale::GetNameFromLanguage(1), "");
  EXPECT_STREQ(COsLocale::GetNameFromLanguage(115), "L_EU_ZZZ");
  EXPECT_EQ(COsLocale::GetNameFromLanguage(0), nullptr);
  EXPECT_EQ(COsLocale::GetNameFromLanguage(116), nullptr);
  EXPECT_EQ(COsLocale::GetNameFromLanguage(-5), nullptr);

  // GetSupportedLanguage accepts the end row, returning 116 for 116, but returns OS_LANGUAGE_NONE
  // past it and for negative numbers. Row 1 uses English (USA).
  EXPECT_EQ(COsLocale::GetSupportedLanguage(0), OS_LANGUAGE_NONE);
  EXPECT_EQ(COsLocale::GetSupportedLanguage(1), OS_LANGUAGE_ENGLISH_USA);
  EXPECT_EQ(COsLocale::GetSupportedLanguage(116), OS_LANGUAGE_END);
  EXPECT_EQ(COsLocale::GetSupportedLanguage(117), OS_LANGUAGE_NONE);
  EXPECT_EQ(COsLocale::GetSupportedLanguage(-1), OS_LANGUAGE_NONE);
}

TEST_F(Locale, LanguageIsReadWhileAnotherThreadSetsIt) {
  std::atomic<bool> bStop{false};
  // A reader thread polls the code page while the main thread switches among rows 74, 97 and 49.
  // Each value read must be one of those rows' code pages, so any other value such as 0 fails the
  // test.
  std::thread reader([&] {
    while (!bStop) {
      const int32_t lCodePage = m_oslocale.GetCodePage();
      if (lCodePage != 1252 && lCodePage != 932 && lCodePage != 1251) ADD_FAILURE() << lCodePage;
    }
  });
  for (int i = 0; i < 2000; ++i) m_oslocale.SetLanguage(i % 3 == 0 ? 74 : i % 3 == 1 ? 97 : 49);
  bStop = true;
  reader.join();
}

// ---------------------------------------------------------------------------
// Measurement system

TEST_F(Locale, MeasurementFollowsForceMeasurementElseTheUserLocale) {
  // Before any configuration exists, the answer comes from the user locale. The test cannot fix
  // that locale, so the answer only has to be one of the two systems, and later cases expect it
  // back when the item gives no usable value.
  const int32_t lSystem = m_oslocale.GetMeasurementSystem();  // no configuration: the user locale
  EXPECT_TRUE(lSystem == OS_MEASUREMENT_METRIC || lSystem == OS_MEASUREMENT_US) << lSystem;

  ostest::Sandbox sandbox("locale");  // the configuration derives its data tree there
  sandbox.Arm();
  COsCfg oscfg("locale", OS_CFG_ENTITY_APPLICATION, nullptr, nullptr);
  const struct {
    const char* szItem;
    int32_t lExpected;
  } cases[] = {{"1", OS_MEASUREMENT_METRIC},
               {"2", OS_MEASUREMENT_US},
               {"0x2", OS_MEASUREMENT_US},
               {"0", lSystem},
               {"3", lSystem},
               {"", lSystem}};
  for (const auto& c : cases) {
    // The item SetItem(1, 141) is rewritten for each case. "1" gives metric and "2" gives US, also
    // when written in hex as "0x2". "0", "3" and the empty value fall back to the user locale's
    // answer.
    ASSERT_EQ(oscfg.SetItem(1, 141, c.szItem), OS_STS_SUCCESS);
    EXPECT_EQ(m_oslocale.GetMeasurementSystem(), c.lExpected) << c.szItem;
  }
}

// ---------------------------------------------------------------------------
// UTF-8 <-> UTF-16: no locale object needed

TEST(Utf8Conversions, WorkWithoutALocaleObject) {
  // No fixture runs here, so no process-wide locale exists.
  ASSERT_EQ(OsServicesLocale(), nullptr);
  char16_t wsz[16];
  // The results count the units written including the terminator: three UTF-16 units for "a", é
  // and NUL, and four bytes for "a", the two-byte é and NUL on the way back.
  EXPECT_EQ(COsLocale::CopyStringFromUtf8(wsz, 16, "a\xC3\xA9"), 3);
  EXPECT_EQ(std::u16string(wsz), u"a\u00E9");
  char sz[16];
  EXPECT_EQ(COsLocale::CopyUtf8FromUnicode(sz, 16, wsz), 4);
  EXPECT_STREQ(sz, "a\xC3\xA9");
  EXPECT_EQ(COsLocale::CopyStringFromMultibyte(sz, 16, "abc"), 4);
  EXPECT_STREQ(sz, "abc");
  // Capacity 3 keeps two characters plus the terminator and counts all three. Capacity 0 writes
  // nothing and returns 0.
  EXPECT_EQ(COsLocale::CopyMultibyteFromString(sz, 3, "abc"), 3);  // cut and terminated
  EXPECT_STREQ(sz, "ab");
  EXPECT_EQ(COsLocale::CopyMultibyteFromString(sz, 0, "abc"), 0);
  // A null source returns 0 but still leaves an empty string in the buffer.
  EXPECT_EQ(COsLocale::CopyStringFromMultibyte(sz, 16, nullptr), 0);
  EXPECT_STREQ(sz, "");
}

TEST(Utf8Conversions, CopyStringFromUtf8OffersTheCapacityLessOne) {
  // A guard area after the capacity shows that nothing is written beyond it.
  const struct {
    const char* szSrc;
    size_t sizetCapacity;
    int32_t lResult;
    std::u16string wszResult;
  } cases[] = {
      {"abcde", 7, 6, u"abcde"},
      {"abcde", 6, 0, u""},  // six units needed, five offered
      {"abcde", 1, 0, u""},
      {"", 2, 1, u""},
      {"", 1, 0, u""},
      {"\xF0\x9F\x98\x80", 4, 3, u"\U0001F600"},  // a surrogate pair
      {"\xF0\x9F\x98\x80", 3, 0, u""},
      {"a\xFF"
       "b\xE2\x82",
       6, 5, u"a\uFFFDb\uFFFD"},
      {"a\xFF"
       "b\xE2\x82",
       5, 0, u""},
  };
  for (const auto& c : cases) {
    std::u16string wszBuffer(c.sizetCapacity + 4, u'#');
    EXPECT_EQ(COsLocale::CopyStringFromUtf8(wszBuffer.data(), c.sizetCapacity, c.szSrc), c.lResult) << c.szSrc;
    EXPECT_EQ(std::u16string(wszBuffer.c_str()), c.wszResult) << c.szSrc;
    EXPECT_EQ(wszBuffer.substr(c.sizetCapacity), u"####") << c.szSrc;
  }
  // Capacity 0 leaves even the first unit untouched, while capacity 1 with a null source still
  // writes the terminator.
  char16_t wchGuard = u'#';
  EXPECT_EQ(COsLocale::CopyStringFromUtf8(&wchGuard, 0, "a"), 0);
  EXPECT_EQ(wchGuard, u'#');
  EXPECT_EQ(COsLocale::CopyStringFromUtf8(&wchGuard, 1, nullptr), 0);
  EXPECT_EQ(wchGuard, u'\0');
}

TEST(Utf8Conversions, CopyUtf8FromUnicodeTerminatesEvenWithAnExplicitLength) {
  const std::u16string wszSrc = u"a\u20AC\U0001F600";  // 1 + 3 + 4 bytes
  // As in the UTF-16 direction, the conversion gets the capacity less one, and a terminator is
  // written afterwards in any case. The result counts the bytes of the given units, so it includes
  // a NUL only when the units contain one. Length 4 gives 8 and fits in capacity 9, while -1 and 5
  // give 9 and need capacity 10. Any other negative length fails.
  const struct {
    int32_t lLength;
    size_t sizetCapacity;
    int32_t lResult;
    std::string szResult;
  } cases[] = {
      {-1, 10, 9, "a\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {-1, 9, 0, ""},
      {4, 9, 8, "a\xE2\x82\xAC\xF0\x9F\x98\x80"},  // no terminator among the units: added anyway
      {4, 8, 0, ""},
      {5, 10, 9, "a\xE2\x82\xAC\xF0\x9F\x98\x80"},  // the terminator among the units
      {2, 5, 4, "a\xE2\x82\xAC"},
      {1, 2, 1, "a"},
      {0, 2, 0, ""},
      {3, 10, 7, "a\xE2\x82\xAC\xEF\xBF\xBD"},  // the pair cut in half: U+FFFD
      {-1, 1, 0, ""},
      {-2, 10, 0, ""},
  };
  for (const auto& c : cases) {
    std::string szBuffer(c.sizetCapacity + 4, '#');
    EXPECT_EQ(COsLocale::CopyUtf8FromUnicode(szBuffer.data(), c.sizetCapacity, wszSrc.c_str(), c.lLength), c.lResult)
        << c.lLength << " " << c.sizetCapacity;
    EXPECT_EQ(std::string(szBuffer.c_str()), c.szResult) << c.lLength << " " << c.sizetCapacity;
    EXPECT_EQ(szBuffer.substr(c.sizetCapacity), "####") << c.lLength << " " << c.sizetCapacity;
  }
  char sz[8];
  // A lone low surrogate also becomes U+FFFD: "x", three bytes and the terminator make five.
  const char16_t awszLone[] = {u'x', 0xDC00, 0};
  EXPECT_EQ(COsLocale::CopyUtf8FromUnicode(sz, sizeof(sz), awszLone), 5);
  EXPECT_STREQ(sz, "x\xEF\xBF\xBD");
}

TEST(Utf8Conversions, ValidTextRoundTripsExactly) {
  // These are valid UTF-8 texts with characters of one to four bytes, plus the empty text.
  const char* aszTexts[] = {"",
                            "plain ascii",
                            "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC",
                            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                            "\xF0\x9F\x98\x80\xF0\x90\x80\x80z",
                            "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"};
  for (const char* sz : aszTexts) {
    char16_t wsz[64];
    char szBack[64];
    const int32_t lUnits = COsLocale::CopyStringFromUtf8(wsz, 64, sz);
    ASSERT_GT(lUnits, 0) << sz;
    // Converting back must give the original bytes, and the count must be strlen + 1 because the
    // terminator is included; the empty text therefore converts to one unit.
    EXPECT_EQ(COsLocale::CopyUtf8FromUnicode(szBack, sizeof(szBack), wsz), static_cast<int32_t>(std::strlen(sz) + 1));
    EXPECT_STREQ(szBack, sz);
  }
}

// Long texts take the block-wise paths; each piece alone is short enough to be
// converted character by character, so the whole must equal its pieces.
TEST(Utf8Conversions, LongMixedTextsConvertAsTheirPiecesDo) {
  // The UTF-8 pieces mix valid characters of every length with malformed sequences, some of them
  // cut short before an ASCII letter.
  const char* aszPieces[] = {"a",
                             "Hello, world. ",
                             "\xC3\xA9",
                             "\xE6\x97\xA5",
                             "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                             "\xF0\x9F\x98\x80",
                             "\xFF",
                             "\xC0\xAF",
                             "\xED\xA0\x80",
                             "\xE0\x9F\xBF",
                             "\xE2\x82x",
                             "\xF0\x9F\x98x",
                             "\xEF\xBF\xBF",
                             "\xDF\xBF"};
  // The UTF-16 pieces include a high surrogate followed by a letter and a lone low surrogate, so
  // replacement happens in the middle of long texts.
  const std::u16string awszPieces[] = {u"a",
                                       u"Hello, world. ",
                                       u"\u00E9",
                                       u"\u65E5\u672C\u8A9E",
                                       u"\U0001F600",
                                       std::u16string{0xD800, u'x'},
                                       std::u16string{0xDC00},
                                       u"\u07FF"};
  // A linear congruential generator with a fixed seed makes every run pick the same pieces. Bits
  // 16 and above are taken modulo the count.
  uint32_t u32Seed = 12345;
  auto next = [&u32Seed](size_t a_sizetCount) {
    u32Seed = u32Seed * 1103515245u + 12345u;
    return (u32Seed >> 16) % a_sizetCount;
  };
  for (int iRound = 0; iRound < 40; ++iRound) {
    std::string sz, szExpected;
    std::u16string wszExpected;
    for (int i = 0; i < 150; ++i) {
      const char* szPiece = aszPieces[next(std::size(aszPieces))];
      sz += szPiece;
      // The expected text is built from OsUtf16FromUtf8 of each piece alone. Concatenating those
      // results must equal the conversion of the whole text.
      wszExpected += OsUtf16FromUtf8(szPiece);
    }
    // The text plus 2 is the smallest capacity that fits: one unit for the terminator and one for
    // the unit that the conversion is never offered. The text plus 40 checks that spare room
    // changes nothing.
    for (size_t sizetCapacity : {wszExpected.size() + 2, wszExpected.size() + 40}) {
      std::vector<char16_t> vwch(sizetCapacity);
      ASSERT_EQ(COsLocale::CopyStringFromUtf8(vwch.data(), vwch.size(), sz.c_str()),
                static_cast<int32_t>(wszExpected.size() + 1));
      ASSERT_EQ(std::u16string(vwch.data()), wszExpected) << iRound;
    }

    std::u16string wsz;
    for (int i = 0; i < 150; ++i) {
      const std::u16string& wszPiece = awszPieces[next(std::size(awszPieces))];
      wsz += wszPiece;
      szExpected += OsUtf8FromUtf16(wszPiece);
    }
    // The same two capacities are used in the UTF-8 direction, counted in bytes.
    for (size_t sizetCapacity : {szExpected.size() + 2, szExpected.size() + 100}) {
      std::vector<char> vch(sizetCapacity);
      ASSERT_EQ(COsLocale::CopyUtf8FromUnicode(vch.data(), vch.size(), wsz.c_str()),
                static_cast<int32_t>(szExpected.size() + 1));
      ASSERT_EQ(std::string(vch.data()), szExpected) << iRound;
    }
  }
}

// ---------------------------------------------------------------------------
// Code pages

struct CodePageSample {
  uint32_t u32CodePage;
  const char* szUtf8;
  std::string szBytes;  // the same text in the code page
};

// There is one sample for each distinct code page in the table, and the round-trip test checks
// that the counts agree.
const CodePageSample kSamples[] = {
    {874, "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2", "\xE4\xB7\xC2"},
    {932, "\xE6\x97\xA5\xE6\x9C\xAC \xEF\xBD\xB1", "\x93\xFA\x96\x7B \xB1"},
    {936, "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
    {949, "\xED\x95\x9C\xEA\xB5\xAD", "\xC7\xD1\xB1\xB9"},
    {950, "\xE4\xB8\xAD\xE6\x96\x87", "\xA4\xA4\xA4\xE5"},
    {1250, "\xC5\x81\xC3\xB3\x64\xC5\xBA", "\xA3\xF3\x64\x9F"},
    {1251, "\xD0\x96\xD1\x83\xD0\xBA", "\xC6\xF3\xEA"},
    {1252, "\xC3\xA9\xE2\x82\xAC", "\xE9\x80"},
    {1253, "\xCE\x94\xCE\xAD\xCE\xBB\xCF\x84\xCE\xB1", "\xC4\xDD\xEB\xF4\xE1"},
    {1254, "\xC4\x9F\xC4\xB1\xC5\x9F", "\xF0\xFD\xFE"},
    {1255, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xF9\xEC\xE5\xED"},
    {1256, "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", "\xD3\xE1\xC7\xE3"},
    {1257, "\xC4\x85\xC4\x8D\xC4\x99", "\xE0\xE8\xE6"},
    {1361, "\xED\x95\x9C\xEA\xB5\xAD", "\xD0\x65\x8A\x82"},
};

// A 64-unit buffer is used and exactly the returned count is kept, so embedded NULs and a missing
// terminator survive into the result.
std::u16string ToUtf16(uint32_t a_u32CodePage, const std::string& a_szBytes) {
  char16_t wsz[64];
  const size_t cu = OsLocaleCodePageToUtf16(a_u32CodePage, a_szBytes.data(), a_szBytes.size(), wsz, 64);
  return std::u16string(wsz, cu);
}

// This helper works in bytes: like ToUtf16, it keeps exactly the returned count of a 64-byte
// buffer.
std::string FromUtf16(uint32_t a_u32CodePage, const std::u16string& a_wsz) {
  char sz[64];
  const size_t cb = OsLocaleUtf16ToCodePage(a_u32CodePage, a_wsz.data(), a_wsz.size(), sz, 64);
  return std::string(sz, cb);
}

TEST(CodePages, EveryCodePageOfTheTableRoundTrips) {
  // Collects the distinct code pages of the real rows, in the order they are first seen.
  std::vector<uint32_t> vCodePages;
  for (int32_t i = OS_LANGUAGE_FIRST; i <= OS_LANGUAGE_LAST; ++i) {
    const uint32_t u32 = static_cast<uint32_t>(s_oslanguagelookup[i].lCodePage);
    if (std::find(vCodePages.begin(), vCodePages.end(), u32) == vCodePages.end()) vCodePages.push_back(u32);
  }
  EXPECT_EQ(vCodePages.size(), std::size(kSamples));
  for (uint32_t u32CodePage : vCodePages) {
    const CodePageSample* psample = nullptr;
    for (const CodePageSample& sample : kSamples) {
      // No break is needed, because each code page has one sample.
      if (sample.u32CodePage == u32CodePage) psample = &sample;
    }
    ASSERT_NE(psample, nullptr) << u32CodePage;
    const std::u16string wsz = OsUtf16FromUtf8(psample->szUtf8);
    EXPECT_EQ(ToUtf16(u32CodePage, psample->szBytes), wsz) << u32CodePage;
    EXPECT_EQ(FromUtf16(u32CodePage, wsz), psample->szBytes) << u32CodePage;
    // A NUL converts like any character; the size 0 measures.
    const std::string szWithNul = psample->szBytes + '\0' + "x";
    EXPECT_EQ(ToUtf16(u32CodePage, szWithNul), wsz + u'\0' + u"x") << u32CodePage;
    // With a null output and size 0, the call returns the length it would write: the sample's
    // units plus two for the NUL and the "x".
    EXPECT_EQ(OsLocaleCodePageToUtf16(u32CodePage, szWithNul.data(), szWithNul.size(), nullptr, 0), wsz.size() + 2);
    EXPECT_EQ(OsLocaleUtf16ToCodePage(u32CodePage, wsz.data(), wsz.size(), nullptr, 0), psample->szBytes.size());
  }
  const char szA[] = "a";
  // A code page the system does not know measures 0.
  EXPECT_EQ(OsLocaleCodePageToUtf16(12345, szA, 2, nullptr, 0), 0u);
}

TEST(CodePages, BytesDecodeAsWindowsDecodesThem) {
  // In the double-byte code pages, an unfinished or invalid pair decodes as one replacement
  // character whose value depends on the page: U+30FB in 932 and '?' in the others listed. The
  // undefined single bytes of 1253 and 874 map to private-use characters.
  const struct {
    uint32_t u32CodePage;
    std::string szBytes;
    std::u16string wszExpected;
  } cases[] = {
      {1252, "\x81\x8D\x9D", u"\u0081\u008D\u009D"},  // undefined in 1252: the C1 controls
      {1253, "\xAA\xD2\xFF", u"\uF8F9\uF8FA\uF8FB"},  // undefined in 1253: private use
      {1255, "\xCA", u"\u05BA"},
      {874, "\xDB\xFC", u"\uF8C1\uF8C5"},
      {932, "\x80\xA0\xFD", u"\u0080\uF8F0\uF8F1"},
      {932, "a\x81", u"a\u30FB"},   // a lead byte at the end
      {932, "\x81 b", u"\u30FBb"},  // an invalid pair: the lead byte takes the space along
      {932, std::string("\x81\0b", 3), std::u16string(u"\u30FB\0b", 3)},  // but never a NUL
      {932, "\x85\x40", u"\u30FB"},                                       // a pair no character has
      {936, "\x80\x81\x7F", u"\u20AC?"},
      {949, "\x80\xA2\xE8", u"\u0080?"},
      {950, "x\xA1", u"x?"},
      {1361, "\x84", u"?"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToUtf16(c.u32CodePage, c.szBytes), c.wszExpected) << c.u32CodePage;
}

TEST(CodePages, CharactersACodePageCannotHoldBecomeQuestionMarks) {
  // A character the page cannot hold becomes '?', one per UTF-16 unit, so a surrogate pair gives
  // two. A character the page does hold keeps its byte, even when that byte lies in the 0x80 to
  // 0x9F range.
  const struct {
    uint32_t u32CodePage;
    std::u16string wsz;
    std::string szExpected;
  } cases[] = {
      {1252, u"a\u4E00\u0416b", "a??b"},
      {1252, u"\U0001F600", "??"},  // one per UTF-16 unit
      {1252, std::u16string{0xD800, u'x'}, "?x"},
      {1252, u"\u0081\u20AC", "\x81\x80"},
      {1251, u"\u0081", "?"},               // 0x81 is a letter in 1251
      {932, u"\u2014\u4E00", "?\x88\xEA"},  // U+2014 has no byte sequence of its own in 932
      {932, u"\U0001F600", "??"},
      {936, u"\u20AC", "\x80"},
      {950, u"\u2550", "\xF9\xF9"},
      {1253, u"\uF8F9", "\xAA"},
  };
  for (const auto& c : cases) EXPECT_EQ(FromUtf16(c.u32CodePage, c.wsz), c.szExpected) << c.u32CodePage;
}

// A failure is reported by the result alone: the thread's last error is
// left clear (Win32's conversions would leave theirs set).
TEST(CodePages, ResultsThatDoNotFitFail) {
  const std::u16string wsz = u"\u65E5\u672C";  // two double-byte characters in 932
  char sz[8] = "#######";
  // The last error is cleared first, so any value afterwards could only come from the conversion.
  OsPlatformLastErrorSet(0);
  // The two characters need four bytes. Capacity 3 fails with 0 and leaves the byte after it
  // untouched, while capacity 4 fits exactly, because this call writes no terminator of its own.
  EXPECT_EQ(OsLocaleUtf16ToCodePage(932, wsz.data(), wsz.size(), sz, 3), 0u);
  EXPECT_EQ(OsPlatformLastErrorGet(), 0u);
  EXPECT_EQ(sz[3], '#');
  EXPECT_EQ(OsLocaleUtf16ToCodePage(932, wsz.data(), wsz.size(), sz, 4), 4u);
  char16_t awsz[4] = {u'#', u'#', u'#', u'#'};
  // Decoding the four bytes needs two units. Capacity 1 fails without touching the unit after it,
  // and capacity 2 fits.
  EXPECT_EQ(OsLocaleCodePageToUtf16(932, "\x93\xFA\x96\x7B", 4, awsz, 1), 0u);
  EXPECT_EQ(OsPlatformLastErrorGet(), 0u);
  EXPECT_EQ(awsz[1], u'#');
  EXPECT_EQ(OsLocaleCodePageToUtf16(932, "\x93\xFA\x96\x7B", 4, awsz, 2), 2u);
  // A code page the system does not know.
  EXPECT_EQ(OsLocaleCodePageToUtf16(54321, "a", 2, awsz, 4), 0u);
  EXPECT_EQ(OsPlatformLastErrorGet(), 0u);
  EXPECT_EQ(OsLocaleUtf16ToCodePage(54321, u"a", 2, sz, 4), 0u);
  EXPECT_EQ(OsPlatformLastErrorGet(), 0u);
}

// The conversions of the current code page, for every code page a language
// selection can reach.
TEST_F(Locale, ConversionsOfTheSelectedCodePage) {
  // Each supported row is selected in turn, and the code page it brings must have a sample.
  for (int32_t lRow : kSupported) {
    ASSERT_EQ(m_oslocale.SetLanguage(lRow), OS_STS_SUCCESS);
    const uint32_t u32CodePage = static_cast<uint32_t>(m_oslocale.GetCodePage());
    const CodePageSample* psample = nullptr;
    for (const CodePageSample& sample : kSamples) {
      if (sample.u32CodePage == u32CodePage) psample = &sample;
    }
    ASSERT_NE(psample, nullptr) << u32CodePage;
    const std::string& szBytes = psample->szBytes;
    const std::u16string wsz = OsUtf16FromUtf8(psample->szUtf8);
    // The member conversions count the terminator, so the expected counts are bytes + 1 and units
    // + 1.
    const int32_t lBytes = static_cast<int32_t>(szBytes.size() + 1);
    const int32_t lUnits = static_cast<int32_t>(wsz.size() + 1);
    SCOPED_TRACE(u32CodePage);

    char sz[64];
    char16_t awsz[64];
    EXPECT_EQ(m_oslocale.CopyMultibyteFromUtf8(sz, sizeof(sz), psample->szUtf8), lBytes);
    EXPECT_EQ(std::string(sz), szBytes);
    EXPECT_EQ(m_oslocale.CopyUtf8FromMultibyte(sz, sizeof(sz), szBytes.c_str()),
              static_cast<int32_t>(std::strlen(psample->szUtf8) + 1));
    EXPECT_STREQ(sz, psample->szUtf8);
    EXPECT_EQ(m_oslocale.CopyUnicodeFromString(awsz, 64, szBytes.c_str()), lUnits);
    EXPECT_EQ(std::u16string(awsz), wsz);
    // CopyUnicodeFromMultibyte takes its capacity in bytes, hence sizeof(awsz), whereas
    // CopyUnicodeFromString takes it in units.
    EXPECT_EQ(m_oslocale.CopyUnicodeFromMultibyte(awsz, sizeof(awsz), szBytes.c_str()), lUnits);
    EXPECT_EQ(std::u16string(awsz), wsz);
    EXPECT_EQ(m_oslocale.CopyStringFromUnicode(sz, sizeof(sz), wsz.c_str()), lBytes);
    EXPECT_EQ(std::string(sz), szBytes);
    EXPECT_EQ(m_oslocale.CopyMultibyteFromUnicode(sz, sizeof(sz), wsz.c_str()), lBytes);
    EXPECT_EQ(std::string(sz), szBytes);
  }
}

// Each conversion at its exact capacity, one short of it, and at the small
// capacities; a failure leaves "" and nothing is written past the capacity.
TEST_F(Locale, CodePageConversionCapacities) {
  ASSERT_EQ(m_oslocale.SetLanguage(74), OS_STS_SUCCESS);  // 932: "\x93\xFA\x96\x7B" is two characters
  const char* szBytes = "\x93\xFA\x96\x7B";
  const char16_t* wsz = u"\u65E5\u672C";
  const char* szUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC";

  using Narrow = std::function<int32_t(char*, size_t)>;
  using Wide = std::function<int32_t(char16_t*, size_t)>;
  // CopyStringFromUnicode succeeds with a capacity equal to its result of 5 bytes. The other three
  // need one more than their result.
  const struct {
    const char* szName;
    Narrow fn;
    size_t sizetExact;  // the smallest capacity that succeeds
    int32_t lResult;
  } narrow[] = {
      {"CopyStringFromUnicode", [&](char* p, size_t n) { return m_oslocale.CopyStringFromUnicode(p, n, wsz); }, 5, 5},
      {"CopyMultibyteFromUnicode", [&](char* p, size_t n) { return m_oslocale.CopyMultibyteFromUnicode(p, n, wsz); }, 6,
       5},
      {"CopyMultibyteFromUtf8", [&](char* p, size_t n) { return m_oslocale.CopyMultibyteFromUtf8(p, n, szUtf8); }, 6,
       5},
      {"CopyUtf8FromMultibyte", [&](char* p, size_t n) { return m_oslocale.CopyUtf8FromMultibyte(p, n, szBytes); }, 8,
       7},
  };
  for (const auto& c : narrow) {
    for (size_t sizetCapacity : {size_t{0}, size_t{1}, c.sizetExact - 1, c.sizetExact}) {
      std::string szBuffer(c.sizetExact + 4, '#');
      const bool bFits = sizetCapacity == c.sizetExact;
      EXPECT_EQ(c.fn(szBuffer.data(), sizetCapacity), bFits ? c.lResult : 0) << c.szName << " " << sizetCapacity;
      // With capacity 0 not even a terminator may be written, so the empty-string check is only
      // made when there is room for one.
      if (sizetCapacity > 0) {
        EXPECT_EQ(std::strlen(szBuffer.c_str()), bFits ? c.lResult - 1u : 0u) << c.szName;
      }
      EXPECT_EQ(szBuffer.find_first_not_of('#', sizetCapacity), std::string::npos) << c.szName << " " << sizetCapacity;
    }
  }
  const struct {
    const char* szName;
    Wide fn;
    size_t sizetExact;  // in the unit of the capacity
    size_t sizetUnitsExact;
  } wide[] = {
      {"CopyUnicodeFromString", [&](char16_t* p, size_t n) { return m_oslocale.CopyUnicodeFromString(p, n, szBytes); },
       3, 3},
      {"CopyUnicodeFromMultibyte",
       [&](char16_t* p, size_t n) { return m_oslocale.CopyUnicodeFromMultibyte(p, n, szBytes); }, 6, 3},
  };
  for (const auto& c : wide) {
    for (size_t sizetCapacity : {size_t{0}, size_t{1}, c.sizetExact - 1, c.sizetExact}) {
      std::u16string wszBuffer(c.sizetUnitsExact + 4, u'#');
      const bool bFits = sizetCapacity == c.sizetExact;
      EXPECT_EQ(c.fn(wszBuffer.data(), sizetCapacity), bFits ? 3 : 0) << c.szName << " " << sizetCapacity;
      // For the conversion that takes bytes, the capacity is halved into units: 6 bytes hold the 3
      // units, and 5 bytes give 2.
      const size_t sizetUnits = c.sizetExact == c.sizetUnitsExact ? sizetCapacity : sizetCapacity / 2;
      if (sizetUnits > 0) {
        EXPECT_EQ(std::u16string(wszBuffer.c_str()), bFits ? wsz : u"") << c.szName;
      }
      EXPECT_EQ(wszBuffer.find_first_not_of(u'#', sizetUnits), std::u16string::npos)
          << c.szName << " " << sizetCapacity;
    }
  }
}

TEST_F(Locale, EmptyAndMissingSources) {
  char sz[8] = "#######";
  char16_t awsz[8];
  // An empty source gives 0 from CopyUtf8FromMultibyte and CopyMultibyteFromUtf8 but 1, the
  // terminator alone, from CopyUnicodeFromString. Every case still leaves an empty output.
  EXPECT_EQ(m_oslocale.CopyUtf8FromMultibyte(sz, sizeof(sz), ""), 0);
  EXPECT_STREQ(sz, "");
  std::strcpy(sz, "###");
  EXPECT_EQ(m_oslocale.CopyMultibyteFromUtf8(sz, sizeof(sz), ""), 0);
  EXPECT_STREQ(sz, "");
  EXPECT_EQ(m_oslocale.CopyUnicodeFromString(awsz, 8, ""), 1);
  EXPECT_EQ(awsz[0], u'\0');
  std::strcpy(sz, "###");
  EXPECT_EQ(m_oslocale.CopyStringFromUnicode(sz, sizeof(sz), nullptr), 0);
  EXPECT_STREQ(sz, "");
  std::strcpy(sz, "###");
  EXPECT_EQ(m_oslocale.CopyUtf8FromMultibyte(sz, sizeof(sz), nullptr), 0);
  EXPECT_STREQ(sz, "");
  // A null destination returns 0.
  EXPECT_EQ(m_oslocale.CopyMultibyteFromUtf8(nullptr, 8, "a"), 0);
}

// The conversions through UTF-16 log their failure with its own text; the
// echo of an assert on standard error shows the format, so it is that text.
TEST_F(Locale, FailuresThroughUtf16LogTheirOwnText) {
  // Log lines are captured and also echoed to standard error, where StderrCapture collects them to
  // reveal their format.
  ostest::LogCapture logcapture("locale");
  logcapture.Echo(true);
  ostest::StderrCapture stderrcapture;
  // The 4-byte buffer is too small for either six-letter source, which forces both overflow
  // failures.
  char sz[4] = "##";
  OsPlatformLastErrorSet(0);
  EXPECT_EQ(m_oslocale.CopyUtf8FromMultibyte(sz, sizeof(sz), "abcdef"), 0);
  EXPECT_STREQ(sz, "");
  EXPECT_EQ(m_oslocale.CopyMultibyteFromUtf8(sz, sizeof(sz), "ghijkl"), 0);
  EXPECT_EQ(OsPlatformLastErrorGet(), 0u);
  const std::string szEcho = stderrcapture.Stop();
  EXPECT_TRUE(logcapture.Has("WideCharToMultiByte overflow...<abcdef>"));
  EXPECT_TRUE(logcapture.Has("MultiByteToWideChar overflow...<ghijkl>"));
  for (const char* szFormat :
       {"> <WideCharToMultiByte overflow...<%s>>\r\n", "> <MultiByteToWideChar overflow...<%s>>\r\n"}) {
    EXPECT_NE(szEcho.find(szFormat), std::string::npos) << szEcho;
  }
  // This rules out a shared format in which the function name is itself an argument.
  EXPECT_EQ(szEcho.find("<%s...<%s>>"), std::string::npos) << szEcho;
}

// Texts longer than the old process-wide 8,192-unit buffers: the UTF-8 step
// of CopyMultibyteFromUtf8 still holds at most 8,191 units, CopyUtf8FromMultibyte
// takes what the capacity allows.
TEST_F(Locale, LongTexts) {
  const std::string szLong(20000, 'x');
  std::string szOut(20002 + 3, '#');
  // The 20,000-byte text converts whole. The result of 20,001 counts the terminator, and the bytes
  // past the capacity stay '#'.
  EXPECT_EQ(m_oslocale.CopyUtf8FromMultibyte(szOut.data(), 20002, szLong.c_str()), 20001);
  EXPECT_EQ(std::string(szOut.c_str()), szLong);
  EXPECT_EQ(szOut.substr(20002), "###");

  // The same text fails here despite the capacity, and the output is left empty.
  EXPECT_EQ(m_oslocale.CopyMultibyteFromUtf8(szOut.data(), 20002, szLong.c_str()), 0);
  EXPECT_STREQ(szOut.c_str(), "");
  const std::string szLimit(8190, 'y');  // 8,191 units with the terminator
  EXPECT_EQ(m_oslocale.CopyMultibyteFromUtf8(szOut.data(), 20002, szLimit.c_str()), 8191);
  EXPECT_EQ(std::string(szOut.c_str()), szLimit);
  // One byte more than the limit fails.
  EXPECT_EQ(m_oslocale.CopyMultibyteFromUtf8(szOut.data(), 20002, (szLimit + "y").c_str()), 0);
}

// The conversions through UTF-16 share no buffer: threads converting at once
// each get their own text back.
TEST_F(Locale, ConversionsThroughUtf16RunInParallel) {
  ASSERT_EQ(m_oslocale.SetLanguage(74), OS_STS_SUCCESS);
  std::atomic<int> iFailures{0};
  std::vector<std::thread> vThreads;
  // Four threads each convert their own text to code page 932 and back 300 times. Every failed
  // call or mismatch is counted, and the total must stay 0.
  for (int t = 0; t < 4; ++t) {
    vThreads.emplace_back([&, t] {
      std::string szUtf8;
      // The offset t shifts which positions hold "a" and the thread count changes the length, so
      // each thread's text differs from the others.
      for (int i = 0; i < 200 + 50 * t; ++i) szUtf8 += (i + t) % 3 ? "\xE6\x97\xA5" : "a";
      // The code-page form fits in vBytes because each three-byte UTF-8 character takes two bytes
      // in 932. vBack is one byte larger because CopyUtf8FromMultibyte needs one more than its
      // result.
      std::vector<char> vBytes(szUtf8.size() + 1), vBack(szUtf8.size() + 2);
      for (int i = 0; i < 300; ++i) {
        if (m_oslocale.CopyMultibyteFromUtf8(vBytes.data(), vBytes.size(), szUtf8.c_str()) == 0 ||
            m_oslocale.CopyUtf8FromMultibyte(vBack.data(), vBack.size(), vBytes.data()) == 0 ||
            szUtf8 != vBack.data()) {
          ++iFailures;
        }
      }
    });
  }
  for (std::thread& thread : vThreads) thread.join();
  EXPECT_EQ(iFailures, 0);
}

}  // namespace
