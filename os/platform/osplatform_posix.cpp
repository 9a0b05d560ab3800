// POSIX backend of the platform layer. The last-error value is thread-local
// and holds errno values; paths reach the system with '/' separators.
#include "platform/osplatform.h"

#include "platform/osfd_posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {
// One value per thread, starting at 0, which maps to OS_STS_SUCCESS.
thread_local uint32_t t_u32LastError = 0;
}

uint32_t OsPlatformLastErrorGet() { return t_u32LastError; }

void OsPlatformLastErrorSet(uint32_t a_u32Error) { t_u32LastError = a_u32Error; }

// Several errno values share a status: ENOENT and ENOTDIR both give OS_STS_NOFILE, EAGAIN counts
// as a sharing violation, and anything unlisted gives OS_STS_FAILURE.
EOSSTS OsPlatformStatusFromError(uint32_t a_u32Error) {
  switch (a_u32Error) {
    case 0: return OS_STS_SUCCESS;
    case ENOENT:
    case ENOTDIR: return OS_STS_NOFILE;
    case EACCES:
    case EPERM:
    case EROFS: return OS_STS_ACCESSDENIED;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN: return OS_STS_SHARINGVIOLATION;
    case EEXIST: return OS_STS_EXISTS;
    case ENOMEM:
    case ENOSPC:
    case ENAMETOOLONG:
    case EOVERFLOW: return OS_STS_RESOURCE;
    case EINVAL:
    case EBADF:
    case EFAULT: return OS_STS_BADARG;
    default: return OS_STS_FAILURE;
  }
}

// Must be called right after the failing call, before anything else can change errno; the stored
// value and the returned status come from the same errno.
EOSSTS OsPlatformStatusFromLastError() {
  OsPlatformLastErrorSet(static_cast<uint32_t>(errno));
  return OsPlatformStatusFromError(static_cast<uint32_t>(errno));
}

size_t OsPlatformDrivePrefixLength(std::string_view) { return 0; }

// A null path gives an empty string; "a\b/c" reaches the system as "a/b/c".
OsNativeString OsPlatformNativePath(const char* a_szPath) {
  std::string native(a_szPath ? a_szPath : "");
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

std::string OsPlatformLibraryPath(const OsNativeChar* a_szNative) {
  std::string path(a_szNative ? a_szNative : "");
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

namespace {
// Guards the library's own use of getenv, setenv, unsetenv and environ.
std::mutex s_mutexEnv;
}  // namespace

// The value is copied while the lock is held, since a later setenv may free what getenv returned.
// Unset gives false and leaves a_szValue as it was; set but empty gives true and an empty text.
bool OsPlatformEnvGet(const char* a_szName, std::string& a_szValue) {
  if (!a_szName) return false;
  std::lock_guard<std::mutex> lock(s_mutexEnv);
  const char* sz = std::getenv(a_szName);
  if (!sz) return false;
  a_szValue = sz;
  return true;
}

bool OsPlatformEnvSet(const char* a_szName, const char* a_szValue) {
  if (!a_szName || !*a_szName) return false;
  int iResult;
  {
    std::lock_guard<std::mutex> lock(s_mutexEnv);
    // The same value again changes nothing: the C library would still copy
    // it and look the copy up, each time a child is spawned.
    const char* szOld = a_szValue ? std::getenv(a_szName) : nullptr;
    if (szOld && std::strcmp(szOld, a_szValue) == 0) return true;
    // A null value removes the variable; an existing value is overwritten.
    iResult = a_szValue ? setenv(a_szName, a_szValue, 1) : unsetenv(a_szName);
  }
  // Only a failure stores errno; success leaves the last-error value untouched.
  if (iResult != 0) OsPlatformLastErrorSet(static_cast<uint32_t>(errno));
  return iResult == 0;
}

// Always true; a null environ gives an empty list.
bool OsPlatformEnvList(std::vector<std::string>& a_vEntries) {
  a_vEntries.clear();
  std::lock_guard<std::mutex> lock(s_mutexEnv);
  for (char** pp = environ; pp && *pp; ++pp) a_vEntries.emplace_back(*pp);
  return true;
}

unsigned long OsPlatformProcessId() { return static_cast<unsigned long>(getpid()); }

unsigned long OsPlatformThreadId() { return static_cast<unsigned long>(gettid()); }

// A process limited to CPUs 0 and 2 of 8 gets 2; if the mask cannot be read, the online count is
// used, then 1.
unsigned OsPlatformProcessorsUsable() {
  cpu_set_t cpuset;
  CPU_ZERO(&cpuset);
  if (sched_getaffinity(0, sizeof(cpuset), &cpuset) == 0 && CPU_COUNT(&cpuset) > 0) return unsigned(CPU_COUNT(&cpuset));
  const long lOnline = sysconf(_SC_NPROCESSORS_ONLN);
  return lOnline > 0 ? unsigned(lOnline) : 1;
}

// AT_REMOVEDIR makes unlinkat act like rmdir, so a folder that still has entries fails and stays.
bool OsPlatformRemoveEmptyDirectory(const char* a_szPath) {
  if (!a_szPath || !*a_szPath) return false;
  std::string szLast;
  const OsFd osfdFolder(OsFdOpenParent(OsPlatformNativePath(a_szPath).c_str(), szLast));
  if (osfdFolder && unlinkat(osfdFolder.Get(), szLast.c_str(), AT_REMOVEDIR) == 0) return true;
  OsPlatformLastErrorSet(static_cast<uint32_t>(errno));
  return false;
}

// A null entry becomes an empty string, so the result keeps a_iArgc items.
std::vector<std::string> OsPlatformArguments(int a_iArgc, char** a_aszArgv) {
  std::vector<std::string> vArgs;
  for (int i = 0; i < a_iArgc; ++i) vArgs.emplace_back(a_aszArgv[i] ? a_aszArgv[i] : "");
  return vArgs;
}
