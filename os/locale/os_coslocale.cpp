#include "locale/os_coslocale.h"

namespace {
std::atomic<COsLocale*> s_poslocale{nullptr};
}

COsLocale* OsServicesLocale() { return s_poslocale.load(std::memory_order_acquire); }

void OsServicesLocaleSet(COsLocale* a_poslocale) { s_poslocale.store(a_poslocale, std::memory_order_release); }

COsLocale::COsLocale() : m_eoslanguage(OS_LANGUAGE_ENGLISH) { OsServicesLocaleSet(this); }

COsLocale::~COsLocale() {
  if (OsServicesLocale() == this) OsServicesLocaleSet(nullptr);
}
