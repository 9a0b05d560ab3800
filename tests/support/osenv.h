// An environment variable set for a scope: the old value (or its absence)
// comes back at the end.
#pragma once

#include "platform/osplatform.h"

#include <string>

namespace ostest {

class ScopedEnv {
public:
  // A null value removes the variable for the scope.
  ScopedEnv(const char* a_szName, const char* a_szValue) : m_szName(a_szName) {
    m_bHad = OsPlatformEnvGet(a_szName, m_szOld);
    OsPlatformEnvSet(a_szName, a_szValue);
  }
  ~ScopedEnv() { OsPlatformEnvSet(m_szName.c_str(), m_bHad ? m_szOld.c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string m_szName, m_szOld;
  bool m_bHad = false;
};

}  // namespace ostest
