// POSIX resources: a module has no resource section, so its resources are
// those of the appended directory of its file. The file is read, never
// loaded: no code of a library named by file runs.
#include "resource/os_cosresourceimpl.h"

#include "cfg/os_coscfg.h"
#include "log/os_coslog.h"
#include "platform/osplatform.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kModule = OS_RESOURCE_MODULE_NAME;
constexpr const char* kProgramFile = "/proc/self/exe";

// The file of a module handle from the dynamic linker: a shared library's
// path, or the program's own file for the main program.
std::string ModuleFile(void* a_pvModule) {
  struct link_map* plinkmap = nullptr;
  if (a_pvModule && dlinfo(a_pvModule, RTLD_DI_LINKMAP, &plinkmap) == 0 && plinkmap && plinkmap->l_name &&
      plinkmap->l_name[0] == '/') {
    return plinkmap->l_name;
  }
  return kProgramFile;
}

// The file holding the module's resources.
std::string LibraryFile(const char* a_szLibrary) {
  if (!a_szLibrary) return kProgramFile;
  if (std::string(a_szLibrary) == OS_RESOURCE_LOCAL) return ModuleFile(GetModule());
  return a_szLibrary;
}

// The lock of an open resource file: a read or write open-file-description
// lock on the agreed byte; true when taken.
bool LockByte(int a_iFd, short a_sType) {
  struct flock fl {};
  fl.l_type = a_sType;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(OS_RESOURCE_LOCK_BYTE);
  fl.l_len = 1;
  int iResult;
  do {
    iResult = fcntl(a_iFd, F_OFD_SETLK, &fl);
  } while (iResult != 0 && errno == EINTR);
  return iResult == 0;
}

EOSSTS OpenRefused(EOSSTS a_eossts, const char* a_szReason, const char** a_pszReason) {
  if (a_pszReason) *a_pszReason = a_szReason;
  OsPlatformLastErrorSet(0);
  return a_eossts;
}

}  // namespace

EOSSTS COsResourceFile::Open(const char* a_szFilename, bool a_bUpdate, const char** a_pszReason) {
  Close();
  if (a_pszReason) *a_pszReason = "";
  const std::string szPath = OsPlatformNativePath(a_szFilename);
  // Non-blocking, so that opening a FIFO never waits for its other end.
  int iFd;
  do {
    iFd = open(szPath.c_str(), (a_bUpdate ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (iFd < 0 && errno == EINTR);
  if (iFd < 0) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR: return OpenRefused(OS_STS_NOFILE, "no such file", a_pszReason);
      case EISDIR: return OpenRefused(OS_STS_ACCESSDENIED, "not a regular file", a_pszReason);
      case EACCES:
      case EPERM:
      case EROFS: return OpenRefused(OS_STS_ACCESSDENIED, "access denied", a_pszReason);
      default: return OpenRefused(OS_STS_FAILURE, "the file cannot be opened", a_pszReason);
    }
  }
  struct stat st {};
  if (fstat(iFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(iFd);
    return OpenRefused(OS_STS_ACCESSDENIED, "not a regular file", a_pszReason);
  }
  // Reads and writes of a regular file block as usual from here on.
  const int iFlags = fcntl(iFd, F_GETFL);
  if (iFlags < 0 || fcntl(iFd, F_SETFL, iFlags & ~O_NONBLOCK) != 0) {
    close(iFd);
    return OpenRefused(OS_STS_FAILURE, "the file cannot be opened", a_pszReason);
  }
  // Shared for reading, exclusive for an update; another holder is waited for, bounded.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(OS_RESOURCE_LOCK_WAIT_MS);
  while (!LockByte(iFd, a_bUpdate ? F_WRLCK : F_RDLCK)) {
    if ((errno != EAGAIN && errno != EACCES) || std::chrono::steady_clock::now() >= deadline) {
      const bool bBusy = errno == EAGAIN || errno == EACCES;
      close(iFd);
      return OpenRefused(bBusy ? OS_STS_TIMEOUT : OS_STS_FAILURE,
                         bBusy ? "another program is updating the file" : "the file cannot be locked", a_pszReason);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  m_iHandle = iFd;
  return OS_STS_SUCCESS;
}

void COsResourceFile::Close() {
  if (m_iHandle >= 0) close(static_cast<int>(m_iHandle));  // the lock ends with the open file
  m_iHandle = -1;
}

bool COsResourceFile::Size(uint64_t* a_pu64Size) {
  struct stat st {};
  if (m_iHandle < 0 || fstat(static_cast<int>(m_iHandle), &st) != 0) return false;
  *a_pu64Size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool COsResourceFile::ReadAt(uint64_t a_u64Offset, void* a_pv, size_t a_sizetBytes) {
  uint8_t* pb = static_cast<uint8_t*>(a_pv);
  while (a_sizetBytes > 0) {
    const ssize_t ssizet = pread(static_cast<int>(m_iHandle), pb, a_sizetBytes, static_cast<off_t>(a_u64Offset));
    if (ssizet < 0 && errno == EINTR) continue;
    if (ssizet <= 0) return false;  // an error, or the file ends early
    pb += ssizet;
    a_u64Offset += static_cast<uint64_t>(ssizet);
    a_sizetBytes -= static_cast<size_t>(ssizet);
  }
  return true;
}

bool COsResourceFile::WriteAt(uint64_t a_u64Offset, const void* a_pv, size_t a_sizetBytes) {
  const uint8_t* pb = static_cast<const uint8_t*>(a_pv);
  while (a_sizetBytes > 0) {
    const ssize_t ssizet = pwrite(static_cast<int>(m_iHandle), pb, a_sizetBytes, static_cast<off_t>(a_u64Offset));
    if (ssizet < 0 && errno == EINTR) continue;
    if (ssizet <= 0) {
      OsPlatformLastErrorSet(0);
      return false;
    }
    pb += ssizet;
    a_u64Offset += static_cast<uint64_t>(ssizet);
    a_sizetBytes -= static_cast<size_t>(ssizet);
  }
  return true;
}

bool COsResourceFile::EndAt(uint64_t a_u64Size) {
  const int iFd = static_cast<int>(m_iHandle);
  return iFd >= 0 && ftruncate(iFd, static_cast<off_t>(a_u64Size)) == 0 && fsync(iFd) == 0;
}

EOSSTS OsResourcePlatformLoad(COsResourceImpl* a_posresourceimpl, const char* a_szLibrary,
                              const char* a_szResourceName) {
  const std::string szFile = LibraryFile(a_szLibrary);
  void* pvData = nullptr;
  uint32_t u32Size = 0;
  const EOSSTS eossts = OsResourceDirectoryLoad(szFile.c_str(), a_szResourceName, &pvData, &u32Size, nullptr);
  if (eossts != OS_STS_SUCCESS) {
    if (OsLogDebugOn()) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG,
                  eossts == OS_STS_NOTFOUND ? "FindResource failed...<%s>" : "LoadResource failed...<%s>",
                  a_szResourceName);
    }
    OsPlatformLastErrorSet(0);
    return OS_STS_FAILURE;
  }
  a_posresourceimpl->m_hglobal = pvData;
  a_posresourceimpl->m_pData = pvData;
  a_posresourceimpl->m_sizetData = u32Size;
  return OS_STS_SUCCESS;
}

void OsResourcePlatformUnload(COsResourceImpl* a_posresourceimpl) {
  OsResourceFree(a_posresourceimpl->m_hglobal, __LINE__);
  a_posresourceimpl->m_hglobal = nullptr;
  a_posresourceimpl->m_hrsrc = nullptr;
  a_posresourceimpl->m_hinstance = nullptr;
  a_posresourceimpl->m_bFreeLibrary = false;
}

EOSSTS OsResourcePlatformNames(const char* a_szLibrary, void (*a_pfnAdd)(void*, const char*), void* a_pvContext) {
  const std::string szFile = LibraryFile(a_szLibrary);
  if (OsResourceAppendedNames(szFile.c_str(), a_pfnAdd, a_pvContext) != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "LoadLibraryEx failed...<%s>", szFile.c_str());
    OsPlatformLastErrorSet(0);
    return OS_STS_FAILURE;
  }
  return OS_STS_SUCCESS;
}

EOSSTS OsResourcePlatformUpdate(const char* a_szFilename, const char* a_szResourceName, uint32_t a_u32Length,
                                const void* a_pvData) {
  return OsResourceDirectoryUpdate(a_szFilename, a_szResourceName, a_u32Length, a_pvData, nullptr, nullptr, nullptr);
}
