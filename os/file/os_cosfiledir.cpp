// Creating and deleting folders.
//
// The folder functions are not built yet: both refuse every path with a log
// line, so that a caller never believes a folder was made or removed.
#include "file/os_cosfile.h"

#include "log/os_coslog.h"

namespace {
constexpr const char* kModule = "os_cosfile";
}

EOSSTS OsFileCreateDirectory(const char* a_szPath) {
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "OsFileCreateDirectory is not available...<%s>",
              a_szPath ? a_szPath : "");
  return OS_STS_FAILURE;
}

EOSSTS OsFileDelete(const char* a_szPath, EOSFILETYPE, bool) {
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "OsFileDelete is not available...<%s>",
              a_szPath ? a_szPath : "");
  return OS_STS_FAILURE;
}
