// POSIX mappings: files through the descriptor walk, memory files for the
// page file, open-file-description locks, /proc for another process's
// memory file. See os_cosmemmapplatform.h.
#include "mem/os_cosmemmapplatform.h"

#include "platform/osfd_posix.h"
#include "platform/osplatform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The name every memory file of the library carries; /proc shows it as
// "/memfd:<name> (deleted)".
constexpr const char kMemFileName[] = "zor-shared";
constexpr const char kMemFileLink[] = "/memfd:";

// Records errno as the thread's last error; -1 for a descriptor result.
int Fail() {
  OsPlatformStatusFromLastError();
  return -1;
}

// True when a_iFd (any descriptor, O_PATH too) is a memory file made by
// memfd_create under the user a_uidOwner: a regular file with no name in any
// folder, which /proc shows as "/memfd:...".
bool IsMemFileOf(int a_iFd, uid_t a_uidOwner) {
  struct stat st {};
  if (fstat(a_iFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 0 || st.st_uid != a_uidOwner) return false;
  char szProc[64];
  std::snprintf(szProc, sizeof(szProc), "/proc/self/fd/%d", a_iFd);
  char szTarget[256];
  const ssize_t ssLength = readlink(szProc, szTarget, sizeof(szTarget) - 1);
  if (ssLength <= 0) return false;
  szTarget[ssLength] = '\0';
  return std::strncmp(szTarget, kMemFileLink, sizeof(kMemFileLink) - 1) == 0;
}

// Opens a descriptor's file anew through /proc with a_iAccess. The entry is the
// system's link to the file this process holds open, never a name looked up
// again, so nothing put in a folder meanwhile can stand in for it.
int Reopen(int a_iFd, int a_iAccess) {
  char szProc[64];
  std::snprintf(szProc, sizeof(szProc), "/proc/self/fd/%d", a_iFd);
  return open(szProc, a_iAccess | O_CLOEXEC);
}

}  // namespace

OsHandle OsMemPlatformMapFileOpen(const char* a_szName, OsMemMapOpen a_osmemmapopen, bool* a_pbReadOnly,
                                  bool* a_pbExisted) {
  const OsNativeString szNative = OsPlatformNativePath(a_szName);
  const bool bOpenOnly = a_osmemmapopen == OsMemMapOpen::kOpen;
  bool bCreated = false;
  OsFd osfd(OsFdOpenFile(szNative.c_str(), *a_pbReadOnly ? O_RDONLY : O_RDWR,
                         bOpenOnly ? OsFdCreate::kNever : OsFdCreate::kIfMissing, &bCreated));
  if (!osfd) return Fail();
  *a_pbExisted = !bCreated;
  const bool bReplace = a_osmemmapopen == OsMemMapOpen::kCreate || a_osmemmapopen == OsMemMapOpen::kCreateTemp;
  if (bReplace && !bCreated && ftruncate(osfd.Get(), 0) != 0) return Fail();
  return osfd.Release();
}

void OsMemPlatformMapFileClose(OsHandle a_hFile, const char* a_szName, bool a_bRemove) {
  if (a_hFile < 0) return;
  if (a_bRemove && a_szName && *a_szName) {
    // Removed only while the name still holds this file: someone else may
    // have put another item there meanwhile.
    std::string szLast;
    OsFd osfdFolder(OsFdOpenParent(OsPlatformNativePath(a_szName).c_str(), szLast));
    struct stat stOpen {
    }, stNamed{};
    if (osfdFolder && fstat(a_hFile, &stOpen) == 0 &&
        fstatat(osfdFolder.Get(), szLast.c_str(), &stNamed, AT_SYMLINK_NOFOLLOW) == 0 &&
        stOpen.st_dev == stNamed.st_dev && stOpen.st_ino == stNamed.st_ino) {
      unlinkat(osfdFolder.Get(), szLast.c_str(), 0);
    }
  }
  close(a_hFile);
}

bool OsMemPlatformMapFileSize(OsHandle a_hFile, uint64_t* a_pu64Size) {
  struct stat st {};
  if (fstat(a_hFile, &st) != 0) {
    Fail();
    return false;
  }
  *a_pu64Size = static_cast<uint64_t>(st.st_size);
  return true;
}

OsMemSetSize OsMemPlatformMapFileSetSize(OsHandle a_hFile, uint64_t a_u64Size) {
  if (a_u64Size > static_cast<uint64_t>(INT64_MAX)) return OsMemSetSize::kPointerFailed;
  if (ftruncate(a_hFile, static_cast<off_t>(a_u64Size)) != 0) {
    Fail();
    return OsMemSetSize::kEndFailed;
  }
  return OsMemSetSize::kDone;
}

bool OsMemPlatformMapFileLock(OsHandle a_hFile) { return OsFdRangeLock(a_hFile, F_WRLCK, 0, 1, false); }

void OsMemPlatformMapFileUnlock(OsHandle a_hFile) { OsFdRangeLock(a_hFile, F_UNLCK, 0, 1, false); }

OsHandle OsMemPlatformMapCreate(OsHandle a_hFile, uint64_t a_u64Size, OsMemMapAccess a_osmemmapaccess) {
  if (a_u64Size == 0 || a_u64Size > static_cast<uint64_t>(INT64_MAX)) {
    errno = EINVAL;
    return Fail();
  }
  if (a_hFile < 0) {
    OsFd osfd(memfd_create(kMemFileName, MFD_CLOEXEC));
    if (!osfd) return Fail();
    // Reserved now: a memory file system that is full fails here, not with
    // SIGBUS when a page is first touched.
    const int iError = posix_fallocate(osfd.Get(), 0, static_cast<off_t>(a_u64Size));
    if (iError != 0) {
      errno = iError;
      return Fail();
    }
    return osfd.Release();
  }
  struct stat st {};
  if (fstat(a_hFile, &st) != 0) return Fail();
  const bool bShort = static_cast<uint64_t>(st.st_size) < a_u64Size;
  if (a_osmemmapaccess == OsMemMapAccess::kRead) {
    // A read-only mapping cannot grow its file; it is a read-only
    // descriptor of it, so a writable view of it fails.
    if (bShort) {
      errno = EINVAL;
      return Fail();
    }
    const int iFd = Reopen(a_hFile, O_RDONLY);
    return iFd >= 0 ? iFd : Fail();
  }
  if (bShort && ftruncate(a_hFile, static_cast<off_t>(a_u64Size)) != 0) return Fail();
  const int iFd = fcntl(a_hFile, F_DUPFD_CLOEXEC, 0);
  return iFd >= 0 ? iFd : Fail();
}

void OsMemPlatformMapClose(OsHandle a_hMapping) {
  if (a_hMapping >= 0) close(a_hMapping);
}

uint32_t OsMemPlatformMapHandleValue(OsHandle a_hMapping) { return static_cast<uint32_t>(a_hMapping); }

void* OsMemPlatformMapView(OsHandle a_hMapping, uint64_t a_u64Offset, size_t a_sizetCount,
                           OsMemMapAccess a_osmemmapaccess) {
  // Pages past the end of the file would fault when touched: such a view is
  // refused, as Windows refuses a view past its mapping.
  struct stat st {};
  if (fstat(a_hMapping, &st) != 0) {
    Fail();
    return nullptr;
  }
  const uint64_t u64Length = static_cast<uint64_t>(st.st_size);
  if (a_sizetCount == 0 || a_u64Offset > u64Length || a_sizetCount > u64Length - a_u64Offset) {
    errno = EINVAL;
    Fail();
    return nullptr;
  }
  const int iProtection = a_osmemmapaccess == OsMemMapAccess::kRead ? PROT_READ : PROT_READ | PROT_WRITE;
  const int iFlags = a_osmemmapaccess == OsMemMapAccess::kCopy ? MAP_PRIVATE : MAP_SHARED;
  void* pv = mmap(nullptr, a_sizetCount, iProtection, iFlags, a_hMapping, static_cast<off_t>(a_u64Offset));
  if (pv == MAP_FAILED) {
    Fail();
    return nullptr;
  }
  return pv;
}

bool OsMemPlatformMapUnview(void* a_pvBase, size_t a_sizetLength) {
  if (munmap(a_pvBase, a_sizetLength) == 0) return true;
  Fail();
  return false;
}

// The page cache is the file's content for every reader at once: as
// FlushViewOfFile, this starts the write to the disk and does not wait for it.
bool OsMemPlatformMapFlush(void* a_pvMem, size_t a_sizetLength) {
  const uintptr_t uptrPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t uptrStart = reinterpret_cast<uintptr_t>(a_pvMem);
  const uintptr_t uptrBase = uptrStart & ~(uptrPage - 1);
  if (msync(reinterpret_cast<void*>(uptrBase), a_sizetLength + (uptrStart - uptrBase), MS_ASYNC) == 0) return true;
  Fail();
  return false;
}

OsMemLinkReach OsMemPlatformMapLinkOpen(uint32_t a_u32Pid, uint32_t a_u32Handle, OsHandle a_hLinkFile,
                                        OsHandle* a_phMapping, uint64_t* a_pu64Size) {
  *a_phMapping = -1;
  // Whoever wrote the link may name only a process of their own. The
  // process's folder is held open from the check on: should the process end
  // and its id go to another, the folder still stands for the one checked
  // (its entries are gone), never for the newcomer.
  char szProc[32];
  std::snprintf(szProc, sizeof(szProc), "/proc/%u", static_cast<unsigned>(a_u32Pid));
  const OsFd osfdProcess(open(szProc, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat stLink {
  }, stProcess{};
  if (!osfdProcess || fstat(a_hLinkFile, &stLink) != 0 || fstat(osfdProcess.Get(), &stProcess) != 0) {
    Fail();
    return OsMemLinkReach::kNoProcess;
  }
  if (stProcess.st_uid != stLink.st_uid) {
    errno = EPERM;
    Fail();
    return OsMemLinkReach::kNoProcess;
  }
  // The descriptor's entry is a link of the system's to the open file itself,
  // followed on purpose: "fd" and the entry are the system's, the two numbers
  // are digits only. It is looked at without opening what it names (an O_PATH
  // descriptor opens no device), and opened for reading and writing only once
  // it is known to be a memory file that the link's writer made. The process
  // may have passed its check and then taken a descriptor of someone else's
  // (received, or inherited across a set-user-id program it ran): the file's
  // own owner is what counts.
  char szFd[32];
  std::snprintf(szFd, sizeof(szFd), "fd/%u", static_cast<unsigned>(a_u32Handle));
  OsFd osfdPath(openat(osfdProcess.Get(), szFd, O_PATH | O_CLOEXEC));
  if (!osfdPath) {
    Fail();
    return OsMemLinkReach::kNoHandle;
  }
  if (!IsMemFileOf(osfdPath.Get(), stLink.st_uid)) {
    errno = EINVAL;
    Fail();
    return OsMemLinkReach::kNoHandle;
  }
  OsFd osfd(Reopen(osfdPath.Get(), O_RDWR));
  struct stat st {};
  if (!osfd || fstat(osfd.Get(), &st) != 0) {
    Fail();
    return OsMemLinkReach::kNoHandle;
  }
  *a_pu64Size = static_cast<uint64_t>(st.st_size);
  *a_phMapping = osfd.Release();
  return OsMemLinkReach::kDone;
}
