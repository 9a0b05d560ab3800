/*
 * Flattens the installer's language groups into rows and answers lookups by linear first-match
 * scans; LanguageRun builds a fresh table for each call.
 */
#include "languagetable.h"

#include <initializer_list>

LanguageTable::LanguageTable() {
  struct Group {
    int32_t lCode;
    const char* szAbbreviation;
    std::initializer_list<int32_t> alIds;
  };
  // The groups and their rows in the installer's order.
  const Group aGroups[] = {
      {0,
       "ENU",
       {0x0009, 0x0409, 0x0809, 0x0C09, 0x1009, 0x1809, 0x1409, 0x1C09, 0x2009, 0x2409, 0x2809, 0x2C09, 0x3409,
        0x3009}},
      {1000, "NLD", {0x0413, 0x0813}},
      {2000, "FRA", {0x040C, 0x0C0C, 0x080C, 0x140C, 0x100C, 0x180C}},
      {3000, "DEU", {0x0407, 0x0C07, 0x1007, 0x1407, 0x0807}},
      {4000, "ITA", {0x0410, 0x0810}},
      {5000, "JPN", {0x0011, 0x0411}},
      {6000, "PTB", {0x0816, 0x0416}},
      {7000, "ESP", {0x040A, 0x080A, 0x0C0A, 0x100A, 0x140A, 0x180A, 0x1C0A, 0x200A, 0x240A, 0x280A,
                     0x2C0A, 0x300A, 0x340A, 0x380A, 0x3C0A, 0x400A, 0x440A, 0x480A, 0x4C0A, 0x500A}},
      {8000, "CHS", {0x0804, 0x0004, 0x1004}},
      {9000, "CHT", {0x0404, 0x0C04}},
      {9100, "CZE", {0x0005}},
      {9200, "KOR", {0x0412, 0x0412}},  // the installer lists Korean twice
      {9300, "RUS", {0x0019}},
      {9400, "TUR", {0x001F}},
  };
  // One row per identifier, in group order, each taking its group's code and abbreviation; the
  // repeated Korean identifier makes a second row that GetCode never reaches.
  for (const Group& group : aGroups) {
    for (int32_t lId : group.alIds) m_vRows.push_back({lId, group.lCode, group.szAbbreviation});
  }
}

int32_t LanguageTable::GetCode(int32_t a_lLanguageId) const {
  for (const Row& row : m_vRows) {
    if (row.lLanguageId == a_lLanguageId) return row.lCode;
  }
  return 0;
}

// Every row of a group carries the group's code, so the group's first row answers; an unknown code
// gets the abbreviation that code 0 also has.
const char* LanguageTable::GetAbbreviation(int32_t a_lCode) const {
  for (const Row& row : m_vRows) {
    if (row.lCode == a_lCode) return row.szAbbreviation;
  }
  return "ENU";
}

// For example 0x040C lies in the group with code 2000, so "2000" is printed and 2000 returned; an
// unlisted identifier prints and returns 0.
int LanguageRun(uint16_t a_u16LanguageId, FILE* a_pfOut) {
  const LanguageTable table;
  const int32_t lCode = table.GetCode(a_u16LanguageId);
  if (a_pfOut) {
    std::fprintf(a_pfOut, "%d\n", static_cast<int>(lCode));
    std::fflush(a_pfOut);
  }
  return lCode;
}
