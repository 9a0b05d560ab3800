// Process lookup on POSIX: the processes are the numeric folders of /proc; an
// image name is the file name of the process's executable (/proc/<pid>/exe),
// or, where that link may not be read, the kernel's name of the process
// (/proc/<pid>/comm, at most 15 characters). There is no still-image service.

#include "thread/os_costhreadplatform.h"

#include "log/os_coslog.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* kModule = "os_costhread";

std::string ImageName(int a_iProcDir) {
  char sz[4096];
  ssize_t sizetRead = readlinkat(a_iProcDir, "exe", sz, sizeof(sz) - 1);
  if (sizetRead > 0) {
    std::string_view szPath(sz, static_cast<size_t>(sizetRead));
    return std::string(szPath.substr(szPath.rfind('/') + 1));
  }
  const int iFd = openat(a_iProcDir, "comm", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (iFd < 0) return std::string();
  sizetRead = read(iFd, sz, sizeof(sz) - 1);
  close(iFd);
  if (sizetRead <= 0) return std::string();
  std::string szName(sz, static_cast<size_t>(sizetRead));
  if (!szName.empty() && szName.back() == '\n') szName.pop_back();
  return szName;
}

}  // namespace

bool OsThreadPlatformProcessList(std::vector<OsProcessEntry>& a_vprocesses) {
  DIR* pdir = opendir("/proc");
  if (!pdir) return false;
  while (dirent* pentry = readdir(pdir)) {
    char* pcEnd = nullptr;
    const unsigned long ulPid = std::strtoul(pentry->d_name, &pcEnd, 10);
    if (ulPid == 0 || *pcEnd != '\0') continue;
    const int iProcDir = openat(dirfd(pdir), pentry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (iProcDir < 0) continue;  // ended meanwhile
    a_vprocesses.push_back(OsProcessEntry{ulPid, ImageName(iProcDir)});
    close(iProcDir);
  }
  closedir(pdir);
  return true;
}

EOSSTS OsThreadPlatformStillImageService(uint64_t*) {
  if (OsLogDebugOn())
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "OpenService failed...no still-image service here");
  return OS_STS_FAILURE;
}
