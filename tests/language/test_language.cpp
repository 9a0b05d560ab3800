/*
 * Checks LanguageTable, which maps a language id to an installer code and a code to an
 * abbreviation. It also checks LanguageRun, which prints and returns the code for an id, and the
 * mapping from POSIX locale names and locale environment values to Windows language ids. The last
 * test ties the two mappings together: the ids that common locale names produce reach every
 * installer code, apart from the neutral-only ones.
 */
#include "languagetable.h"
#include "platform/oslangid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

TEST(LanguageTable, HasTheInstallerRowsInOrder) {
  const LanguageTable table;
  const auto& rows = table.Rows();
  // The table has 63 rows. It starts with the ENU row of id 0x0009 and ends with the row of code
  // 9400.
  ASSERT_EQ(rows.size(), 63u);
  EXPECT_EQ(rows.front().lLanguageId, 0x0009);
  EXPECT_STREQ(rows.front().szAbbreviation, "ENU");
  EXPECT_EQ(rows[14].lLanguageId, 0x0413);  // English has fourteen rows, then Dutch
  EXPECT_EQ(rows.back().lLanguageId, 0x001F);
  EXPECT_EQ(rows.back().lCode, 9400);
  // Codes never go down along the table: the groups keep their order.
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i].lCode, rows[i - 1].lCode) << i;
}

TEST(LanguageTable, CodeLookup) {
  const LanguageTable table;
  const struct {
    int32_t lId;
    int32_t lCode;
  } cases[] = {
      {0x0409, 0},    {0x0C0C, 2000}, {0x0416, 6000}, {0x0816, 6000}, {0x500A, 7000}, {0x0005, 9100}, {0x0405, 0},
      {0x0419, 0},    {0x041F, 0},    {0x0415, 0},    {0x0412, 9200}, {0x0019, 9300}, {0x001F, 9400}, {0x0C04, 9000},
      {0x1004, 8000}, {0x0807, 3000}, {0x0813, 1000}, {0x0011, 5000}, {0x0810, 4000}, {0x0000, 0},    {0xFFFF, 0},
  };
  // Ids with no row, such as 0 and 0xFFFF, give code 0, which is also the real code of several
  // listed ids. A zero result alone therefore does not tell a missing row from a row of code 0.
  for (const auto& c : cases) EXPECT_EQ(table.GetCode(c.lId), c.lCode) << std::hex << c.lId;
}

TEST(LanguageTable, AbbreviationLookup) {
  const LanguageTable table;
  EXPECT_STREQ(table.GetAbbreviation(9200), "KOR");
  // An unknown code such as 1234 falls back to ENU, the same abbreviation that code 0 gives.
  EXPECT_STREQ(table.GetAbbreviation(1234), "ENU");
  EXPECT_STREQ(table.GetAbbreviation(0), "ENU");
  EXPECT_STREQ(table.GetAbbreviation(9400), "TUR");
}

TEST(LanguageRun, PrintsTheWholeCodeAndReturnsIt) {
  std::FILE* pf = std::tmpfile();
  ASSERT_NE(pf, nullptr);
  EXPECT_EQ(LanguageRun(0x040C, pf), 2000);
  EXPECT_EQ(LanguageRun(0x001F, pf), 9400);
  std::rewind(pf);
  char sz[64] = {};
  // Each call writes its decimal code and a newline, so the two calls leave exactly ten bytes.
  ASSERT_EQ(std::fread(sz, 1, sizeof(sz) - 1, pf), 10u);
  EXPECT_STREQ(sz, "2000\n9400\n");
  std::fclose(pf);
}

TEST(LocaleName, MapsToWindowsLanguageIds) {
  const struct {
    const char* szLocale;
    uint16_t u16Id;
  } cases[] = {
      {"C", 0x0409},
      {"POSIX", 0x0409},
      {"C.UTF-8", 0x0409},
      {"", 0x0409},
      {"en_US.UTF-8", 0x0409},
      {"en_GB", 0x0809},
      {"en", 0x0409},
      {"fr_CA.UTF-8", 0x0C0C},
      {"fr_BE", 0x080C},
      {"fr", 0x040C},
      {"de_AT.ISO-8859-1", 0x0C07},
      {"de_CH", 0x0807},
      {"de_DE@euro", 0x0407},
      {"de_BE", 0x0407},
      {"nl_BE", 0x0813},
      {"it_CH", 0x0810},
      {"ja_JP.eucJP", 0x0411},
      {"pt_BR", 0x0416},
      {"pt_PT", 0x0816},
      {"es_ES", 0x0C0A},
      {"es_PR", 0x500A},
      {"es_MX", 0x080A},
      {"zh_CN.GB2312", 0x0804},
      {"zh_TW.Big5", 0x0404},
      {"zh_HK", 0x0C04},
      {"zh_SG", 0x1004},
      {"ko_KR.UTF-8", 0x0412},
      {"cs_CZ", 0x0405},
      {"ru_RU.KOI8-R", 0x0419},
      {"tr_TR", 0x041F},
      {"pl_PL", 0x0415},
      {"sv_SE", 0x041D},
      {"EN_us", 0x0409},
      {"xx_YY", 0},
      {"klingon", 0},
  };
  // Matching ignores case, as "EN_us" shows, and also ignores any codeset or @modifier suffix.
  // "C", "POSIX", "C.UTF-8" and the empty name give 0x0409. A language alone, or with a country
  // the table lacks (de_BE), gives that language's main id, and an unknown language gives 0.
  for (const auto& c : cases) EXPECT_EQ(OsLangIdFromLocaleName(c.szLocale), c.u16Id) << c.szLocale;
}

TEST(LocaleName, EnvironmentPrecedence) {
  EXPECT_EQ(OsLangIdFromLocaleEnvironment(nullptr, nullptr, nullptr), 0x0409);
  EXPECT_EQ(OsLangIdFromLocaleEnvironment("", "", ""), 0x0409);
  // The first argument that is neither null nor empty decides the result. A "C" value there also
  // decides it and gives 0x0409, without falling through to the later arguments.
  EXPECT_EQ(OsLangIdFromLocaleEnvironment("de_DE", "fr_FR", "it_IT"), 0x0407);
  EXPECT_EQ(OsLangIdFromLocaleEnvironment("", "fr_FR", "it_IT"), 0x040C);
  EXPECT_EQ(OsLangIdFromLocaleEnvironment(nullptr, nullptr, "it_IT"), 0x0410);
  EXPECT_EQ(OsLangIdFromLocaleEnvironment("C", "fr_FR", "it_IT"), 0x0409);
}

TEST(LocaleName, EveryInstallerLanguageIsReachable) {
  // Each installer code other than the neutral-only ones can be reached from
  // some locale name, so a user of that language gets their installer language.
  const LanguageTable table;
  const char* aszLocales[] = {"en_US", "nl_NL", "fr_FR", "de_DE", "it_IT", "ja_JP",
                              "pt_BR", "es_ES", "zh_CN", "zh_TW", "ko_KR"};
  std::set<int32_t> setCodes;
  // The codes of the mapped ids are collected in a set, so locale names that share a code count
  // only once.
  for (const char* sz : aszLocales) setCodes.insert(table.GetCode(OsLangIdFromLocaleName(sz)));
  EXPECT_EQ(setCodes, (std::set<int32_t>{0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 9200}));
}
