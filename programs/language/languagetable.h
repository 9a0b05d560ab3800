// The installer's language table: Windows language identifiers to the
// installer's language codes and three-letter names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

class LanguageTable {
public:
  struct Row {
    int32_t lLanguageId;  // primary language in the low 10 bits, sublanguage above
    int32_t lCode;        // the installer's number for the language
    const char* szAbbreviation;
  };

  LanguageTable();
  virtual ~LanguageTable() = default;

  // The installer code of the first row whose identifier equals a_lLanguageId; 0 when none does.
  int32_t GetCode(int32_t a_lLanguageId) const;

  // The abbreviation of the first row with this installer code; "ENU" when none has it.
  const char* GetAbbreviation(int32_t a_lCode) const;

  const std::vector<Row>& Rows() const { return m_vRows; }

private:
  std::vector<Row> m_vRows;
};

// The program's work for one language identifier: prints the installer code in
// decimal on one line of a_pfOut and returns it as the exit code. The caller
// passes the system's answer, so the table can be tried with any identifier.
int LanguageRun(uint16_t a_u16LanguageId, FILE* a_pfOut);
