// POSIX side of the profile cache: exact name comparison, stat for the
// modification time, and the write-and-rename of a profile, done inside the
// profile's folder reached through the descriptor walk (a profile may lie in
// the shared data tree).
#include "cfg/os_coscfgprofileplatform.h"

#include "platform/osfd_posix.h"
#include "platform/osplatform.h"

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
  // The profile's folder, reached without a link someone else made; the
  // temporary file is made and renamed inside it.
  m_iFolder = OsFdOpenParent(OsPlatformNativePath(a_szFile).c_str(), m_szTarget);
  if (m_iFolder < 0) return OS_STS_FAILURE;
  struct stat st;
  const bool bExists = fstatat(m_iFolder, m_szTarget.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  const bool bFile = bExists && S_ISREG(st.st_mode);
  if (bExists && (S_ISDIR(st.st_mode) || (bFile && faccessat(m_iFolder, m_szTarget.c_str(), W_OK, AT_EACCESS) != 0))) {
    Abandon();
    return OS_STS_ACCESSDENIED;
  }
  for (int iAttempt = 0; iAttempt < 64; ++iAttempt) {
    char szName[32];
    const uint32_t u32Unique = static_cast<uint32_t>(getpid()) * 2654435761u + s_u32TempCounter.fetch_add(1);
    std::snprintf(szName, sizeof(szName), "~pf%08x.tmp", static_cast<unsigned>(u32Unique));
    const int iFd = OsFdOpenFileAt(m_iFolder, szName, O_WRONLY, OsFdCreate::kNew);
    if (iFd >= 0) {
      m_szTemp = szName;
      m_oshandle = iFd;
      m_bOpen = true;
      if (bFile) fchmod(iFd, st.st_mode & 07777);
      return OS_STS_SUCCESS;
    }
    if (errno != EEXIST) break;
  }
  Abandon();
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
  if (!bSynced || !bClosed || renameat(m_iFolder, m_szTemp.c_str(), m_iFolder, m_szTarget.c_str()) != 0) {
    Abandon();
    return false;
  }
  m_szTemp.clear();
  // Make the rename itself durable; the profile is already whole either way.
  const int iFolder = openat(m_iFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (iFolder >= 0) {
    fsync(iFolder);
    close(iFolder);
  }
  Abandon();
  return true;
}

void OsCfgProfileWriter::Abandon() {
  if (m_bOpen) close(m_oshandle);
  m_bOpen = false;
  if (!m_szTemp.empty() && m_iFolder >= 0) unlinkat(m_iFolder, m_szTemp.c_str(), 0);
  m_szTemp.clear();
  if (m_iFolder >= 0) close(m_iFolder);
  m_iFolder = -1;
}
