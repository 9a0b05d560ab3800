// POSIX lines of the log writer. A line is one write() to a descriptor opened
// with O_APPEND, which the kernel appends whole, so writers in several
// processes never overwrite each other. The fall-back log file lives in a
// folder of the user's own (see os_coslog.h), opened with O_NOFOLLOW.
#include "log/os_coslogplatform.h"

#include "cfg/os_coscfg.h"
#include "log/os_coslogimpl.h"
#include "platform/osfd_posix.h"
#include "platform/osplatform.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/utsname.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// gettid is a system call; the id is kept per thread, and forgotten in the
// child of a fork, whose thread has an id of its own.
thread_local uint32_t t_u32ThreadId = 0;

void ForgetThreadId() { t_u32ThreadId = 0; }

// A folder of this user that no one else can enter or change: made 0700 when
// missing (with its missing parents when a_bParents), and accepted only when
// it is a folder (not a link) owned by the effective user; a_bPrivate also
// asks that group and others have no access to it.
bool UserFolder(const std::string& a_szFolder, bool a_bParents, bool a_bPrivate) {
  if (a_szFolder.empty() || a_szFolder[0] != '/') return false;
  if (a_bParents) {
    for (size_t i = 1; i < a_szFolder.size(); ++i) {
      if (a_szFolder[i] == '/') mkdir(a_szFolder.substr(0, i).c_str(), 0700);
    }
  }
  mkdir(a_szFolder.c_str(), 0700);
  struct stat st {};
  if (lstat(a_szFolder.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  return !a_bPrivate || (st.st_mode & 077) == 0;
}

std::string AbsoluteEnv(const char* a_szName) {
  std::string szValue;
  if (!OsPlatformEnvGet(a_szName, szValue) || szValue.empty() || szValue[0] != '/') return {};
  while (szValue.size() > 1 && szValue.back() == '/') szValue.pop_back();
  return szValue;
}

}  // namespace

uint32_t OsLogPlatformThreadId() {
  if (t_u32ThreadId == 0) {
    static const int s_iRegistered = pthread_atfork(nullptr, nullptr, ForgetThreadId);
    (void)s_iRegistered;
    t_u32ThreadId = static_cast<uint32_t>(gettid());
  }
  return t_u32ThreadId;
}

void OsLogPlatformLocalTime(OsTimeRecord* a_ptimerecord) {
  // The calendar fields of the current minute, per thread: localtime_r takes
  // a process-wide lock, which threads writing lines at once would queue on.
  thread_local int64_t t_i64Minute = INT64_MIN;
  thread_local OsTimeRecord t_ostimerecordMinute{};
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const int64_t i64Seconds = ts.tv_sec;
  const int64_t i64Minute = (i64Seconds >= 0 ? i64Seconds : i64Seconds - 59) / 60;
  if (i64Minute != t_i64Minute) {
    const time_t t = static_cast<time_t>(i64Minute * 60);
    tm tmLocal{};
    if (!localtime_r(&t, &tmLocal)) {
      *a_ptimerecord = OsTimeRecord{};
      return;
    }
    t_ostimerecordMinute.wYear = static_cast<uint16_t>(tmLocal.tm_year + 1900);
    t_ostimerecordMinute.wMonth = static_cast<uint16_t>(tmLocal.tm_mon + 1);
    t_ostimerecordMinute.wDayOfWeek = static_cast<uint16_t>(tmLocal.tm_wday);
    t_ostimerecordMinute.wDay = static_cast<uint16_t>(tmLocal.tm_mday);
    t_ostimerecordMinute.wHour = static_cast<uint16_t>(tmLocal.tm_hour);
    t_ostimerecordMinute.wMinute = static_cast<uint16_t>(tmLocal.tm_min);
    t_ostimerecordMinute.wSecond = static_cast<uint16_t>(tmLocal.tm_sec);
    t_i64Minute = i64Minute;
  }
  *a_ptimerecord = t_ostimerecordMinute;
  a_ptimerecord->wSecond = static_cast<uint16_t>(t_ostimerecordMinute.wSecond + (i64Seconds - i64Minute * 60));
  a_ptimerecord->wMilliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
}

bool OsLogPlatformNativePath(const char* a_szPath, OsNativeChar* a_szNative, size_t a_sizetNative) {
  size_t i = 0;
  for (; a_szPath[i]; ++i) {
    if (i + 1 >= a_sizetNative) return false;
    a_szNative[i] = a_szPath[i] == '\\' ? '/' : a_szPath[i];
  }
  a_szNative[i] = '\0';
  return true;
}

OsHandle OsLogPlatformOpen(const OsNativeChar* a_szNative, bool) {
  // A log file is only ever made by the library: a link in its place is
  // never followed, wherever it lies.
  OsFd osfd(OsFdOpenFile(a_szNative, O_RDWR | O_APPEND, OsFdCreate::kIfMissing, nullptr, false));
  struct stat st {};
  if (!osfd || fstat(osfd.Get(), &st) != 0 || st.st_nlink != 1) return OS_LOG_NO_FILE;
  return osfd.Release();
}

bool OsLogPlatformDebugFolderAccepted(const char* a_szFolder) {
  if (!OsFdPrivileged()) return true;
  const std::string szNative = OsPlatformNativePath(a_szFolder);
  const OsFd osfd(OsFdOpenFolder(szNative.c_str(), O_PATH));
  struct stat st {};
  return osfd && fstat(osfd.Get(), &st) == 0 && (st.st_uid == 0 || st.st_uid == geteuid());
}

uint32_t OsLogPlatformAppend(OsHandle a_hFile, const char* a_pData, size_t a_sizetData) {
  ssize_t sWritten;
  do {
    sWritten = write(a_hFile, a_pData, a_sizetData);
  } while (sWritten < 0 && errno == EINTR);
  return sWritten < 0 ? 0 : static_cast<uint32_t>(sWritten);
}

void OsLogPlatformFlush(OsHandle a_hFile) { fsync(a_hFile); }

void OsLogPlatformClose(OsHandle a_hFile) { close(a_hFile); }

void OsLogPlatformEcho(const char* const* a_apszPieces, size_t a_sizetPieces) {
  iovec aiov[8];
  size_t sizetCount = 0;
  for (size_t i = 0; i < a_sizetPieces && sizetCount < 8; ++i) {
    aiov[sizetCount].iov_base = const_cast<char*>(a_apszPieces[i]);
    aiov[sizetCount].iov_len = std::strlen(a_apszPieces[i]);
    ++sizetCount;
  }
  ssize_t sWritten;
  do {
    sWritten = writev(STDERR_FILENO, aiov, static_cast<int>(sizetCount));
  } while (sWritten < 0 && errno == EINTR);
}

bool OsLogPlatformFallbackPath(const char* a_szUniqueName, char* a_szPath, size_t a_sizetPath) {
  std::string szFolder;
  std::string szBase = AbsoluteEnv("XDG_STATE_HOME");
  if (szBase.empty()) {
    const std::string szHome = AbsoluteEnv("HOME");
    if (!szHome.empty()) szBase = (szHome == "/" ? "" : szHome) + "/.local/state";
  }
  if (!szBase.empty() && UserFolder(szBase + "/zor", true, false)) {
    szFolder = szBase + "/zor";
  } else {
    szFolder = "/tmp/zor-" + std::to_string(geteuid());
    if (!UserFolder(szFolder, false, true)) return false;
  }
  const std::string szPath = szFolder + "/" + (a_szUniqueName ? a_szUniqueName : "") + ".log";
  if (szPath.size() >= a_sizetPath || szPath.size() >= OS_PATH_MAX) return false;
  const std::string szLibrary = OsPlatformLibraryPath(szPath.c_str());
  std::memcpy(a_szPath, szLibrary.c_str(), szLibrary.size() + 1);
  return true;
}

namespace {

// The program's file: /proc/self/exe, in the library's form.
void ProgramFile(char* a_szPath, size_t a_sizetPath) {
  a_szPath[0] = '\0';
  if (a_sizetPath < 2) return;
  const ssize_t sLen = readlink("/proc/self/exe", a_szPath, a_sizetPath - 1);
  if (sLen <= 0) return;
  a_szPath[sLen] = '\0';
  for (char* psz = a_szPath; *psz; ++psz) {
    if (*psz == '/') *psz = '\\';
  }
}

}  // namespace

void OsLogPlatformHostModulePath(char* a_szPath, size_t a_sizetPath) { ProgramFile(a_szPath, a_sizetPath); }

void OsLogPlatformProgramPath(char* a_szPath, size_t a_sizetPath) { ProgramFile(a_szPath, a_sizetPath); }

void OsLogPlatformTruncate(OsHandle a_hFile, const OsNativeChar*, bool) {
  while (ftruncate(a_hFile, 0) != 0 && errno == EINTR) {
  }
}

namespace {

// The Win32 numbers of the processor architecture and type for uname's
// machine name (PROCESSOR_ARCHITECTURE_*, PROCESSOR_* types).
void Architecture(const char* a_szMachine, OsLogSystemInfo* a_poslogsysteminfo) {
  struct Entry {
    const char* szPrefix;
    int32_t lArchitecture;
    int32_t lType;
  };
  static constexpr Entry aentry[] = {
      {"x86_64", 9, 8664}, {"i686", 0, 586},   {"i586", 0, 586}, {"i486", 0, 486},
      {"i386", 0, 386},    {"aarch64", 12, 0}, {"arm", 5, 0},    {"ia64", 6, 2200},
  };
  a_poslogsysteminfo->lArchitecture = 0xFFFF;  // unknown
  for (const Entry& entry : aentry) {
    if (std::strncmp(a_szMachine, entry.szPrefix, std::strlen(entry.szPrefix)) == 0) {
      a_poslogsysteminfo->lArchitecture = entry.lArchitecture;
      a_poslogsysteminfo->lProcessorType = entry.lType;
      return;
    }
  }
}

uint32_t FirstProcessors(const cpu_set_t& a_cpuset) {
  uint32_t u32Mask = 0;
  for (int i = 0; i < 32; ++i) {
    if (CPU_ISSET(i, &a_cpuset)) u32Mask |= 1u << i;
  }
  return u32Mask;
}

// The value of a key of an os-release file, unquoted, control characters
// dropped; "" when the file or the key is missing.
void OsReleaseValue(const char* a_szKey, char* a_szValue, size_t a_sizetValue) {
  a_szValue[0] = '\0';
  FILE* pfile = std::fopen("/etc/os-release", "re");
  if (!pfile) pfile = std::fopen("/usr/lib/os-release", "re");
  if (!pfile) return;
  char szLine[512];
  const size_t sizetKey = std::strlen(a_szKey);
  while (std::fgets(szLine, sizeof(szLine), pfile)) {
    if (std::strncmp(szLine, a_szKey, sizetKey) != 0 || szLine[sizetKey] != '=') continue;
    size_t sizetOut = 0;
    for (const char* psz = szLine + sizetKey + 1; *psz && sizetOut + 1 < a_sizetValue; ++psz) {
      const unsigned char uc = static_cast<unsigned char>(*psz);
      if (uc < 0x20 || uc == 0x7F || uc == '"' || uc == '\'' || uc == '\\') continue;
      a_szValue[sizetOut++] = *psz;
    }
    a_szValue[sizetOut] = '\0';
    break;
  }
  std::fclose(pfile);
}

}  // namespace

void OsLogPlatformSystemInfo(OsLogSystemInfo* a_poslogsysteminfo) {
  *a_poslogsysteminfo = OsLogSystemInfo{};
  struct utsname uts {};
  if (uname(&uts) == 0) Architecture(uts.machine, a_poslogsysteminfo);
  const long lPage = sysconf(_SC_PAGESIZE);
  a_poslogsysteminfo->lPageSize = lPage > 0 ? static_cast<int32_t>(lPage) : 0;
  const long lOnline = sysconf(_SC_NPROCESSORS_ONLN);
  a_poslogsysteminfo->lProcessors = lOnline > 0 ? static_cast<int32_t>(lOnline) : 0;
  a_poslogsysteminfo->u32ActiveMask = lOnline >= 32 ? 0xFFFFFFFFu : lOnline > 0 ? (1u << lOnline) - 1 : 0;
  a_poslogsysteminfo->u32SystemAffinity = a_poslogsysteminfo->u32ActiveMask;
  cpu_set_t cpuset;
  CPU_ZERO(&cpuset);
  if (sched_getaffinity(0, sizeof(cpuset), &cpuset) == 0)
    a_poslogsysteminfo->u32ProcessAffinity = FirstProcessors(cpuset);
  // x86 reports the family as the level and model and stepping as the
  // revision, as Windows does.
  a_poslogsysteminfo->lProcessorLevel = GetCfgInfoInt(OS_CFGINFO_CPU_FAMILY, 0);
  a_poslogsysteminfo->lProcessorRevision =
      (GetCfgInfoInt(OS_CFGINFO_CPU_MODEL, 0) << 8) | GetCfgInfoInt(OS_CFGINFO_CPU_STEPPING, 0);
}

void OsLogPlatformOsInfo(OsLogOsInfo* a_poslogosinfo) {
  *a_poslogosinfo = OsLogOsInfo{};
  struct utsname uts {};
  if (uname(&uts) != 0) {
    oslog::CopyText(a_poslogosinfo->szOs, sizeof(a_poslogosinfo->szOs), "posix");
    return;
  }
  oslog::CopyText(a_poslogosinfo->szOs, sizeof(a_poslogosinfo->szOs), uts.sysname);
  for (char* psz = a_poslogosinfo->szOs; *psz; ++psz) {
    if (*psz >= 'A' && *psz <= 'Z') *psz = static_cast<char>(*psz - 'A' + 'a');
  }
  unsigned uMajor = 0, uMinor = 0, uPatch = 0;
  std::sscanf(uts.release, "%u.%u.%u", &uMajor, &uMinor, &uPatch);
  a_poslogosinfo->u32Major = uMajor;
  a_poslogosinfo->u32Minor = uMinor;
  a_poslogosinfo->u32Build = uPatch;
  char szPretty[160];
  OsReleaseValue("PRETTY_NAME", szPretty, sizeof(szPretty));
  std::snprintf(a_poslogosinfo->szInfo, sizeof(a_poslogosinfo->szInfo), "%s%s%.80s", szPretty, szPretty[0] ? " " : "",
                uts.release);
}

void OsLogPlatformFileVersion(const char*, uint8_t*, size_t, uint16_t a_au16Version[4]) {
  for (int i = 0; i < 4; ++i) a_au16Version[i] = 0;
}
