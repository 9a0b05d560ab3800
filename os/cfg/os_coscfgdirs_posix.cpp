// POSIX answers of the directory model. There is no shell folder library;
// the machine's folders are the file-system hierarchy's nearest equivalents:
//   common application data  /var/lib                 (state kept for all users)
//   common desktop           /usr/share/applications  (desktop entries for all users)
//   system folder            /usr/lib                 (the system's libraries)
//   Windows folder           /usr/share               (so multimedia is /usr/share/media)
// The module is the executable (/proc/self/exe), or for a dll entity the
// shared object that holds this library's code. File names keep their case.
#include "cfg/os_coscfgdirsplatform.h"

#include "log/os_coslog.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace {

constexpr const char* kModule = "os_coscfg";

EOSSTS CopyLibraryPath(const char* a_szNative, char* a_szPath, size_t a_sizetPath) {
  const std::string szPath = OsPlatformLibraryPath(a_szNative);
  if (szPath.size() >= a_sizetPath) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Path does not fit its buffer...<%s>",
                szPath.c_str());
    return OS_STS_NOFILE;
  }
  SStrCpy(a_szPath, a_sizetPath, szPath.c_str());
  return OS_STS_SUCCESS;
}

}  // namespace

EOSSTS OsCfgDirsPlatformFolder(EOSCFGFOLDER a_eoscfgfolder, char* a_szPath, size_t a_sizetPath) {
  static constexpr const char* kFolders[OS_CFG_FOLDERS] = {"/var/lib", "/usr/share/applications", "/usr/lib",
                                                           "/usr/share"};
  if (a_eoscfgfolder < 0 || a_eoscfgfolder >= OS_CFG_FOLDERS) return OS_STS_FAILURE;
  return CopyLibraryPath(kFolders[a_eoscfgfolder], a_szPath, a_sizetPath);
}

EOSSTS OsCfgDirsPlatformModule(EOSCFGENTITY a_eoscfgentity, char* a_szPath, size_t a_sizetPath) {
  if (a_eoscfgentity == OS_CFG_ENTITY_DLL) {
    // The object this function lives in; the main program has no name in
    // the linker's map and is read from /proc below.
    Dl_info dlinfo{};
    struct link_map* plinkmap = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&OsCfgDirsPlatformModule), &dlinfo, reinterpret_cast<void**>(&plinkmap),
                RTLD_DL_LINKMAP) != 0 &&
        plinkmap && plinkmap->l_name && plinkmap->l_name[0]) {
      return CopyLibraryPath(plinkmap->l_name, a_szPath, a_sizetPath);
    }
  }
  char szExe[PATH_MAX];
  const ssize_t sizeLen = readlink("/proc/self/exe", szExe, sizeof(szExe) - 1);
  if (sizeLen <= 0) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "readlink failed...<%s>", "/proc/self/exe");
    OsPlatformLastErrorSet(0);
    return OS_STS_FAILURE;
  }
  szExe[sizeLen] = '\0';
  return CopyLibraryPath(szExe, a_szPath, a_sizetPath);
}

void OsCfgDirsPlatformFoldCase(char*) {}
