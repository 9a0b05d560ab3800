// The locale service: the selected language and the text conversions.
//
// The process-wide reference OsServicesLocale() is empty before start-up and
// after stop. Construction selects English (row 49 of the language table).
#pragma once

#include "platform/ostypes.h"

#include <atomic>

class COsLocale {
public:
  static constexpr int32_t OS_LANGUAGE_ENGLISH = 49;

  COsLocale();
  ~COsLocale();
  COsLocale(const COsLocale&) = delete;
  COsLocale& operator=(const COsLocale&) = delete;

  int32_t LanguageGet() const { return m_eoslanguage.load(std::memory_order_relaxed); }

private:
  std::atomic<int32_t> m_eoslanguage;
};

COsLocale* OsServicesLocale();
void OsServicesLocaleSet(COsLocale* a_poslocale);
