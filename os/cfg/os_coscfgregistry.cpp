// Reading one string value of the registry. The portable part checks the
// arguments and splits "path\name"; the backends read (Win32) or report that
// there is no registry (POSIX).
#include "cfg/os_coscfg.h"

#include "cfg/os_coscfginfoplatform.h"
#include "log/os_coslog.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include <cstring>

namespace {
constexpr const char* kModule = "os_coscfg";
constexpr size_t kKeyMax = 256;  // key path and value name together, terminator included
}  // namespace

EOSSTS GetRegistryValue(EOSCFGREGISTRY a_eoscfgregistry, const char* a_szKey, char* a_szBuffer, size_t a_sizetBuffer) {
  // A key that would be cut names another key: refuse it rather than read that.
  if (!a_szKey || std::strlen(a_szKey) >= kKeyMax) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "bad a_szKey...");
    return OS_STS_BADARG;
  }
  if (!a_szBuffer || a_sizetBuffer == 0) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "bad a_szBuffer...");
    return OS_STS_BADARG;
  }
  a_szBuffer[0] = '\0';
  if (a_eoscfgregistry != OS_CFG_REGISTRY_LOCALMACHINE && a_eoscfgregistry != OS_CFG_REGISTRY_CURRENTUSER) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "bad a_eoscfgregistry...%d",
                static_cast<int>(a_eoscfgregistry));
    return OS_STS_BADARG;
  }

  char szPath[kKeyMax];
  SStrCpy(szPath, sizeof(szPath), a_szKey);
  OsPlatformNormaliseSeparators(szPath);
  const char* szValueName = "";
  if (char* pszLast = std::strrchr(szPath, '\\')) {
    *pszLast = '\0';
    szValueName = pszLast + 1;
  }
  return OsCfgRegistryRead(a_eoscfgregistry, szPath, szValueName, a_szBuffer, a_sizetBuffer);
}
