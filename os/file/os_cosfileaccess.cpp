// Access rights for every user of the machine on a file or folder tree.
//
// The rights are given only on systems from NT 5.1 (Windows XP) on; older
// ones are left as they are. Every current Windows passes that gate (and
// POSIX always does).
#include "file/os_cosfile.h"
#include "file/os_cosfiledirplatform.h"

#include "cfg/os_coscfg.h"
#include "log/os_coslog.h"
#include "string/os_cosstring.h"

namespace {
constexpr const char* kModule = "os_cosfile";
}

EOSSTS OsFileSetAccessRights(const char* a_szFilename, EOSFILEACCESS a_eosfileaccess) {
  if (a_eosfileaccess == OS_FILE_ACCESS_NONE) return OS_STS_SUCCESS;
  if (!a_szFilename) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szFilename is NULL...");
    return OS_STS_FAILURE;
  }
  if (!OsCfgOsVersionAtLeast(5, 1)) return OS_STS_SUCCESS;
  if (!OsFilePathFits(a_szFilename, __LINE__)) return OS_STS_BADARG;
  if (a_eosfileaccess != OS_FILE_ACCESS_READ && a_eosfileaccess != OS_FILE_ACCESS_WRITE &&
      a_eosfileaccess != OS_FILE_ACCESS_READWRITE) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Unrecognized access...%d",
                static_cast<int>(a_eosfileaccess));
    return OS_STS_FAILURE;
  }
  // A trailing separator names the folder itself.
  char szPath[OS_PATH_MAX];
  OsFilePathCopy(szPath, sizeof(szPath), a_szFilename);
  for (size_t sizetLen = std::char_traits<char>::length(szPath); sizetLen > 1 && szPath[sizetLen - 1] == '\\';) {
    szPath[--sizetLen] = '\0';
  }
  return OsFileDirPlatformSetAccessRights(szPath, a_eosfileaccess);
}
