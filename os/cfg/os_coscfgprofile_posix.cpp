// POSIX side of the profile cache: exact name comparison, stat for the
// modification time, and the write-and-rename of a profile.
#include "cfg/os_coscfgprofileplatform.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The library path with '/' for '\'; false when it does not fit.
bool NativePath(const char* a_szPath, char (&a_szNative)[OS_PATH_MAX]) {
  size_t i = 0;
  for (; a_szPath[i]; ++i) {
    if (i + 1 >= OS_PATH_MAX) return false;
    a_szNative[i] = a_szPath[i] == '\\' ? '/' : a_szPath[i];
  }
  a_szNative[i] = '\0';
  return true;
}

uint64_t FileTimeOf(const struct stat& a_st) {
  // 100-nanosecond units since 1601-01-01, as the Win32 file time counts.
  constexpr int64_t kSeconds1601To1970 = 11644473600LL;
  const int64_t llSeconds = static_cast<int64_t>(a_st.st_mtim.tv_sec) + kSeconds1601To1970;
  if (llSeconds < 0) return 0;
  return static_cast<uint64_t>(llSeconds) * 10000000u + static_cast<uint64_t>(a_st.st_mtim.tv_nsec) / 100u;
}

// The folder part of a path ("." for a bare name, "/" for a file in the root).
std::string FolderOf(const std::string& a_szPath) {
  const size_t sizetSlash = a_szPath.rfind('/');
  if (sizetSlash == std::string::npos) return ".";
  if (sizetSlash == 0) return "/";
  return a_szPath.substr(0, sizetSlash);
}

std::atomic<uint32_t> s_u32TempCounter{0};

}  // namespace

bool OsCfgProfileNamesEqual(const char* a_sz1, const char* a_sz2) { return std::strcmp(a_sz1, a_sz2) == 0; }

bool OsCfgProfileFileTime(const char* a_szFile, uint64_t* a_pu64Time) {
  char szNative[OS_PATH_MAX];
  struct stat st;
  if (!NativePath(a_szFile, szNative) || stat(szNative, &st) != 0) return false;
  *a_pu64Time = FileTimeOf(st);
  return true;
}

EOSSTS OsCfgProfileWriter::Begin(const char* a_szFile) {
  Abandon();
  m_szTarget = OsPlatformNativePath(a_szFile);
  struct stat st;
  const bool bExists = stat(m_szTarget.c_str(), &st) == 0;
  if (bExists && (S_ISDIR(st.st_mode) || faccessat(AT_FDCWD, m_szTarget.c_str(), W_OK, AT_EACCESS) != 0)) {
    return OS_STS_ACCESSDENIED;
  }
  const std::string szFolder = FolderOf(m_szTarget);
  for (int iAttempt = 0; iAttempt < 64; ++iAttempt) {
    char szName[32];
    const uint32_t u32Unique = static_cast<uint32_t>(getpid()) * 2654435761u + s_u32TempCounter.fetch_add(1);
    std::snprintf(szName, sizeof(szName), "/~pf%08x.tmp", static_cast<unsigned>(u32Unique));
    m_szTemp = szFolder + szName;
    const int iFd = open(m_szTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (iFd >= 0) {
      m_oshandle = iFd;
      m_bOpen = true;
      if (bExists) fchmod(iFd, st.st_mode & 07777);
      return OS_STS_SUCCESS;
    }
    if (errno != EEXIST) break;
  }
  m_szTemp.clear();
  return OS_STS_FAILURE;
}

bool OsCfgProfileWriter::Write(const char* a_pch, size_t a_sizetBytes) {
  if (!m_bOpen) return false;
  while (a_sizetBytes > 0) {
    const ssize_t iWritten = write(m_oshandle, a_pch, a_sizetBytes);
    if (iWritten < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    a_pch += iWritten;
    a_sizetBytes -= static_cast<size_t>(iWritten);
  }
  return true;
}

bool OsCfgProfileWriter::Commit() {
  if (!m_bOpen) return false;
  const bool bSynced = fsync(m_oshandle) == 0;
  const bool bClosed = close(m_oshandle) == 0;
  m_bOpen = false;
  if (!bSynced || !bClosed || rename(m_szTemp.c_str(), m_szTarget.c_str()) != 0) {
    Abandon();
    return false;
  }
  m_szTemp.clear();
  // Make the rename itself durable; the profile is already whole either way.
  const int iFolder = open(FolderOf(m_szTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (iFolder >= 0) {
    fsync(iFolder);
    close(iFolder);
  }
  return true;
}

void OsCfgProfileWriter::Abandon() {
  if (m_bOpen) close(m_oshandle);
  m_bOpen = false;
  if (!m_szTemp.empty()) unlink(m_szTemp.c_str());
  m_szTemp.clear();
}
