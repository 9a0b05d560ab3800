// POSIX has no registry: every value is missing.
#include "cfg/os_coscfginfoplatform.h"
#include "log/os_coslog.h"

EOSSTS OsCfgRegistryRead(EOSCFGREGISTRY, const char* a_szKeyPath, const char* a_szValueName, char*, size_t) {
  if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), "os_coscfg", __LINE__, OS_LOG_DEBUG, "no registry on this system...<%s> <%s>",
                a_szKeyPath, a_szValueName);
  }
  return OS_STS_BADARG;
}
