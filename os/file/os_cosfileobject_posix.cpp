// POSIX backend of the file object: a file descriptor stands for the handle.
//
// Share modes. POSIX has none, so the openers of this library keep them among
// themselves with open-file-description locks (F_OFD_*), which belong to one
// open file like a Win32 handle (not to the process), conflict between two
// descriptions even in one process, and vanish when the description closes or
// its process dies. Each open file marks what it does and what it refuses by
// read-locking single marker bytes at kShareBase (2^62), far beyond any region
// Lock can name (32-bit start and length end below 2^33):
//
//   kShareBase + 0  gate          write-locked briefly around check-and-mark
//   kShareBase + 1  read          opened with read access
//   kShareBase + 2  write         opened with write access
//   kShareBase + 3  deny read     share mode lacks read
//   kShareBase + 4  deny write    share mode lacks write
//   kShareBase + 5  delete        opened delete-on-close (OS_FILE_OPEN_TEMPORARY)
//
// Read locks never conflict with each other, so any number of openers can
// hold the same marker. Whether another opener holds a marker is asked with
// F_OFD_GETLK for a write lock on it (an open file's own locks never
// conflict with it). A new opener first takes its own markers, then checks
// the others' and fails with OS_STS_SHARINGVIOLATION when
//   - it reads and someone denies read, or writes and someone denies write;
//   - it denies read and someone reads, or denies write and someone writes;
//   - it has data access and someone opened delete-on-close, or it opens
//     delete-on-close and someone has data access (Win32's rule: nobody
//     here shares delete access).
// Marking before checking means that of two openers racing with conflicting
// modes at least one sees the other, so both never succeed. Openers whose
// descriptor is writable also hold the gate (a blocking write lock) around
// mark-and-check, so that two such racers are served one after the other and
// exactly one of them fails. An opener with a read-only descriptor cannot
// take the gate; racing one with conflicting modes at the very same moment,
// both may fail, never both succeed.
// OS_FILE_ACCESS_NONE takes no part, as on Win32. OS_FILE_OPEN_CREATE and
// OS_FILE_OPEN_TEMPORARY are checked as writers (they truncate) and truncate
// only once the check has passed. Folders take no part.
//
// Descriptors. Read access opens O_RDONLY, read-write O_RDWR. Write access
// opens O_RDWR where the system allows (a descriptor needs read access to
// take the read-locked markers) and O_WRONLY otherwise, in which case it
// takes no markers. The truncating kinds open O_RDWR (or O_WRONLY without
// read access). OS_FILE_ACCESS_NONE opens O_PATH unless it creates the file.
// Because a descriptor may allow more than was asked, Read, Write,
// SetEndOfFile and SetFileTimes check the access asked for (EBADF otherwise,
// as the system gives for a descriptor of the wrong mode).
//
// Byte-range locks are OFD write locks too (F_OFD_SETLK), so they need a
// writable descriptor; a read-only one gets EBADF from the system.
//
// Delete on close: the file is unlinked at Close when its name still names
// the file that is open (same device and inode), then the descriptor closes.
#include "file/os_cosfileimpl.h"

#include "log/os_coslog.h"
#include "platform/osfd_posix.h"
#include "platform/osplatform.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kModule = "os_cosfile";

constexpr off_t kShareBase = off_t{1} << 62;
constexpr off_t kMarkGate = kShareBase + 0;
constexpr off_t kMarkRead = kShareBase + 1;
constexpr off_t kMarkWrite = kShareBase + 2;
constexpr off_t kMarkDenyRead = kShareBase + 3;
constexpr off_t kMarkDenyWrite = kShareBase + 4;
constexpr off_t kMarkDelete = kShareBase + 5;

bool HasRead(EOSFILEACCESS a_eosfileaccess) {
  return a_eosfileaccess == OS_FILE_ACCESS_READ || a_eosfileaccess == OS_FILE_ACCESS_READWRITE;
}

bool HasWrite(EOSFILEACCESS a_eosfileaccess) {
  return a_eosfileaccess == OS_FILE_ACCESS_WRITE || a_eosfileaccess == OS_FILE_ACCESS_READWRITE;
}

int Fd(const COsFileImpl* a_posfileimpl) { return a_posfileimpl->m_hFile; }

// Records errno as the thread's last-error value; returns false for the caller.
bool Fail() {
  OsPlatformLastErrorSet(static_cast<uint32_t>(errno));
  return false;
}

bool FailWith(int a_iErrno) {
  errno = a_iErrno;
  return Fail();
}

// True when another open file holds a lock on the marker byte.
bool MarkerHeldElsewhere(int a_iFd, off_t a_offMarker) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = a_offMarker;
  fl.l_len = 1;
  if (fcntl(a_iFd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// What one opener does and refuses, for the share markers.
struct ShareRole {
  bool bRead;      // reads
  bool bWrite;     // writes
  bool bTruncate;  // truncates: checked as a writer
  bool bDelete;    // delete on close
  bool bDenyRead;
  bool bDenyWrite;
};

// Marks the role on a_iFd and checks it against the other openers: true when
// there is no conflict. a_bCanMark and a_bCanGate say what the descriptor's
// mode allows.
bool ShareAdmits(int a_iFd, const ShareRole& a_role, bool a_bCanMark, bool a_bCanGate) {
  const bool bData = a_role.bRead || a_role.bWrite || a_role.bTruncate || a_role.bDelete;
  if (!bData) return true;
  const bool bGate = a_bCanGate && OsFdRangeLock(a_iFd, F_WRLCK, kMarkGate, 1, true);
  if (a_bCanMark) {
    const struct {
      bool bMine;
      off_t offMarker;
    } amarks[] = {{a_role.bRead, kMarkRead},
                  {a_role.bWrite, kMarkWrite},
                  {a_role.bDenyRead, kMarkDenyRead},
                  {a_role.bDenyWrite, kMarkDenyWrite},
                  {a_role.bDelete, kMarkDelete}};
    for (const auto& mark : amarks) {
      if (mark.bMine) OsFdRangeLock(a_iFd, F_RDLCK, mark.offMarker, 1, false);
    }
  }
  const bool bConflict =
      (a_role.bRead && MarkerHeldElsewhere(a_iFd, kMarkDenyRead)) ||
      ((a_role.bWrite || a_role.bTruncate) && MarkerHeldElsewhere(a_iFd, kMarkDenyWrite)) ||
      (a_role.bDenyRead && MarkerHeldElsewhere(a_iFd, kMarkRead)) ||
      (a_role.bDenyWrite && MarkerHeldElsewhere(a_iFd, kMarkWrite)) || MarkerHeldElsewhere(a_iFd, kMarkDelete) ||
      (a_role.bDelete && (MarkerHeldElsewhere(a_iFd, kMarkRead) || MarkerHeldElsewhere(a_iFd, kMarkWrite)));
  if (bGate) OsFdRangeLock(a_iFd, F_UNLCK, kMarkGate, 1, false);
  return !bConflict;
}

// Open's status for an errno value.
EOSSTS OpenStatus(int a_iErrno) {
  switch (a_iErrno) {
    case ENOENT:
    case ENOTDIR: return OS_STS_NOFILE;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return OS_STS_ACCESSDENIED;
    case ETXTBSY: return OS_STS_SHARINGVIOLATION;  // also the share markers' answer
    case ENOSPC:
    case EDQUOT: return OS_STS_CREATEFAILED;
    default: return OS_STS_FAILURE;
  }
}

EOSSTS OpenFailed(int a_iErrno, int a_iFlags, const char* a_szFilename) {
  const EOSSTS eossts = OpenStatus(a_iErrno);
  if (a_iErrno == ELOOP || a_iErrno == EINVAL) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "%s, not opened...<%s>",
                a_iErrno == ELOOP ? "a link someone else may have made" : "not a regular file", a_szFilename);
  }
  if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "open failed...%d 0x%x %d <%s>",
                static_cast<int>(eossts), static_cast<unsigned>(a_iFlags), a_iErrno, a_szFilename);
  }
  OsPlatformLastErrorSet(0);
  return eossts;
}

}  // namespace

EOSSTS OsFilePlatformOpen(COsFileImpl* a_posfileimpl, const char* a_szFilename, EOSFILEOPEN a_eosfileopen,
                          EOSFILEACCESS a_eosfileaccess, EOSFILESHARE a_eosfileshare) {
  const std::string szPath = OsPlatformNativePath(a_szFilename);
  const bool bCreate = a_eosfileopen == OS_FILE_OPEN_CREATE || a_eosfileopen == OS_FILE_OPEN_ALWAYS ||
                       a_eosfileopen == OS_FILE_OPEN_TEMPORARY;
  const bool bTruncate = a_eosfileopen == OS_FILE_OPEN_CREATE || a_eosfileopen == OS_FILE_OPEN_TEMPORARY;
  const bool bRead = HasRead(a_eosfileaccess);
  const bool bWrite = HasWrite(a_eosfileaccess);

  // The descriptor's mode: the first choice, and the one to fall back to
  // when the system refuses read access along with write access.
  int iMode = O_RDONLY;
  int iFallback = -1;
  if (a_eosfileaccess == OS_FILE_ACCESS_NONE && !bCreate) {
    iMode = O_PATH;
  } else if (bWrite || bTruncate) {
    iMode = O_RDWR;
    if (!bRead) iFallback = O_WRONLY;
  }
  // The item itself, never through a link someone else may have put there,
  // and only a regular file (or a folder, when asked for).
  std::string szLast;
  const OsFd osfdFolder(OsFdOpenParent(szPath.c_str(), szLast));
  if (!osfdFolder) return OpenFailed(errno, iMode, a_szFilename);
  const OsFdCreate osfdcreate = bCreate ? OsFdCreate::kIfMissing : OsFdCreate::kNever;
  int iFd = OsFdOpenFileAt(osfdFolder.Get(), szLast.c_str(), iMode, osfdcreate);
  if (iFd < 0 && iFallback >= 0 && errno == EACCES) {
    iMode = iFallback;
    iFd = OsFdOpenFileAt(osfdFolder.Get(), szLast.c_str(), iMode, osfdcreate);
  }
  // A folder opens for reading only; OS_FILE_OPEN_DIRECTORY asks for that.
  if (iFd < 0 && errno == EISDIR && a_eosfileopen == OS_FILE_OPEN_DIRECTORY) {
    iMode = O_RDONLY;
    iFd = OsFdOpenFolderAt(osfdFolder.Get(), szLast.c_str(), iMode);
  }
  const int iFlags = iMode;
  if (iFd < 0) return OpenFailed(errno, iFlags, a_szFilename);

  struct stat st {};
  if (fstat(iFd, &st) != 0) {
    const int iErrno = errno;
    close(iFd);
    return OpenFailed(iErrno, iFlags | iMode, a_szFilename);
  }
  const bool bDirectory = S_ISDIR(st.st_mode);
  if (bDirectory && a_eosfileopen != OS_FILE_OPEN_DIRECTORY) {
    close(iFd);
    return OpenFailed(EISDIR, iFlags | iMode, a_szFilename);
  }
  if (!bDirectory && iMode != O_PATH) {
    ShareRole role{};
    role.bRead = bRead;
    role.bWrite = bWrite;
    role.bTruncate = bTruncate;
    role.bDelete = a_eosfileopen == OS_FILE_OPEN_TEMPORARY;
    // Win32 keeps no share mode for an opener without data access.
    const bool bMarks = bRead || bWrite || role.bDelete;
    role.bDenyRead = bMarks && a_eosfileshare != OS_FILE_SHARE_READ && a_eosfileshare != OS_FILE_SHARE_READWRITE;
    role.bDenyWrite = bMarks && a_eosfileshare != OS_FILE_SHARE_WRITE && a_eosfileshare != OS_FILE_SHARE_READWRITE;
    if (!ShareAdmits(iFd, role, iMode != O_WRONLY, iMode != O_RDONLY)) {
      close(iFd);
      return OpenFailed(ETXTBSY, iFlags | iMode, a_szFilename);
    }
    if (bTruncate && st.st_size != 0 && ftruncate(iFd, 0) != 0) {
      const int iErrno = errno;
      close(iFd);
      return OpenFailed(iErrno, iFlags | iMode, a_szFilename);
    }
  }
  a_posfileimpl->m_hFile = iFd;
  a_posfileimpl->m_eosfileaccess = a_eosfileaccess;
  a_posfileimpl->m_bDeleteOnClose = a_eosfileopen == OS_FILE_OPEN_TEMPORARY;
  return OS_STS_SUCCESS;
}

void OsFilePlatformClose(COsFileImpl* a_posfileimpl) {
  const int iFd = Fd(a_posfileimpl);
  if (a_posfileimpl->m_bDeleteOnClose) {
    // Only the file that is open goes: the name may have been given to
    // another file meanwhile.
    std::string szLast;
    const OsFd osfdFolder(OsFdOpenParent(OsPlatformNativePath(a_posfileimpl->m_szFilename).c_str(), szLast));
    struct stat stOpen {};
    struct stat stNamed {};
    if (osfdFolder && fstat(iFd, &stOpen) == 0 &&
        fstatat(osfdFolder.Get(), szLast.c_str(), &stNamed, AT_SYMLINK_NOFOLLOW) == 0 &&
        stOpen.st_dev == stNamed.st_dev && stOpen.st_ino == stNamed.st_ino &&
        unlinkat(osfdFolder.Get(), szLast.c_str(), 0) != 0) {
      OsLastErrorKeeper keeper;
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "unlink failed...%d <%s>", errno,
                  a_posfileimpl->m_szFilename);
    }
  }
  close(iFd);
  a_posfileimpl->m_hFile = OsFileHandleInvalid();
  a_posfileimpl->m_bDeleteOnClose = false;
  a_posfileimpl->m_eosfileaccess = OS_FILE_ACCESS_NONE;
}

bool OsFilePlatformRead(COsFileImpl* a_posfileimpl, void* a_pBuffer, size_t a_sizetBytes, size_t* a_psizetDone) {
  *a_psizetDone = 0;
  if (!HasRead(a_posfileimpl->m_eosfileaccess)) return FailWith(EBADF);
  char* pch = static_cast<char*>(a_pBuffer);
  while (*a_psizetDone < a_sizetBytes) {
    const ssize_t iRead = read(Fd(a_posfileimpl), pch + *a_psizetDone, a_sizetBytes - *a_psizetDone);
    if (iRead < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    if (iRead == 0) break;
    *a_psizetDone += static_cast<size_t>(iRead);
  }
  return true;
}

bool OsFilePlatformWrite(COsFileImpl* a_posfileimpl, const void* a_pBuffer, size_t a_sizetBytes, size_t* a_psizetDone) {
  *a_psizetDone = 0;
  if (!HasWrite(a_posfileimpl->m_eosfileaccess)) return FailWith(EBADF);
  const char* pch = static_cast<const char*>(a_pBuffer);
  while (*a_psizetDone < a_sizetBytes) {
    const ssize_t iWritten = write(Fd(a_posfileimpl), pch + *a_psizetDone, a_sizetBytes - *a_psizetDone);
    if (iWritten < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    if (iWritten == 0) return FailWith(ENOSPC);
    *a_psizetDone += static_cast<size_t>(iWritten);
  }
  return true;
}

bool OsFilePlatformSize(COsFileImpl* a_posfileimpl, uint64_t* a_pu64Bytes) {
  struct stat st {};
  if (fstat(Fd(a_posfileimpl), &st) != 0) return Fail();
  *a_pu64Bytes = static_cast<uint64_t>(st.st_size);
  return true;
}

bool OsFilePlatformSeek(COsFileImpl* a_posfileimpl, EOSFILEPOINTER a_eosfilepointer, int64_t a_i64Distance,
                        uint64_t* a_pu64Position) {
  const int iWhence = a_eosfilepointer == OS_FILE_POINTER_BEGIN     ? SEEK_SET
                      : a_eosfilepointer == OS_FILE_POINTER_CURRENT ? SEEK_CUR
                                                                    : SEEK_END;
  const off_t offPosition = lseek(Fd(a_posfileimpl), static_cast<off_t>(a_i64Distance), iWhence);
  if (offPosition < 0) return Fail();
  *a_pu64Position = static_cast<uint64_t>(offPosition);
  return true;
}

bool OsFilePlatformSetEndOfFile(COsFileImpl* a_posfileimpl) {
  if (!HasWrite(a_posfileimpl->m_eosfileaccess)) return FailWith(EBADF);
  const off_t offPosition = lseek(Fd(a_posfileimpl), 0, SEEK_CUR);
  if (offPosition < 0 || ftruncate(Fd(a_posfileimpl), offPosition) != 0) return Fail();
  return true;
}

bool OsFilePlatformFlush(COsFileImpl* a_posfileimpl) {
  if (fsync(Fd(a_posfileimpl)) != 0) return Fail();
  return true;
}

namespace {

int64_t MillisecondsFromTimespec(const struct timespec& a_ts) {
  return int64_t{a_ts.tv_sec} * 1000 + a_ts.tv_nsec / 1000000;
}

struct timespec TimespecFromMilliseconds(int64_t a_i64Ms) {
  int64_t i64Seconds = a_i64Ms / 1000;
  int64_t i64Ms = a_i64Ms % 1000;
  if (i64Ms < 0) {
    i64Seconds -= 1;
    i64Ms += 1000;
  }
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(i64Seconds);
  ts.tv_nsec = static_cast<long>(i64Ms * 1000000);
  return ts;
}

}  // namespace

bool OsFilePlatformGetTimes(COsFileImpl* a_posfileimpl, int64_t* a_pi64Accessed, int64_t* a_pi64Modified) {
  struct stat st {};
  if (fstat(Fd(a_posfileimpl), &st) != 0) return Fail();
  *a_pi64Accessed = MillisecondsFromTimespec(st.st_atim);
  *a_pi64Modified = MillisecondsFromTimespec(st.st_mtim);
  return true;
}

bool OsFilePlatformSetTimes(COsFileImpl* a_posfileimpl, const int64_t* a_pi64Accessed, const int64_t* a_pi64Modified) {
  if (!HasWrite(a_posfileimpl->m_eosfileaccess)) return FailWith(EBADF);
  // A time not given is left exactly as it is. The creation time cannot be
  // set here.
  struct timespec ats[2]{};
  ats[0].tv_nsec = UTIME_OMIT;
  ats[1].tv_nsec = UTIME_OMIT;
  if (a_pi64Accessed) ats[0] = TimespecFromMilliseconds(*a_pi64Accessed);
  if (a_pi64Modified) ats[1] = TimespecFromMilliseconds(*a_pi64Modified);
  if (futimens(Fd(a_posfileimpl), ats) != 0) return Fail();
  return true;
}

EOSSTS OsFilePlatformTryLock(COsFileImpl* a_posfileimpl, uint32_t a_sizetOffset, uint32_t a_sizetRegion) {
  if (OsFdRangeLock(Fd(a_posfileimpl), F_WRLCK, a_sizetOffset, a_sizetRegion, false)) return OS_STS_SUCCESS;
  if (errno == EAGAIN || errno == EACCES) return OS_STS_BUSY;
  Fail();
  return OS_STS_FAILURE;
}

bool OsFilePlatformUnlock(COsFileImpl* a_posfileimpl, uint32_t a_sizetOffset, uint32_t a_sizetRegion) {
  if (OsFdRangeLock(Fd(a_posfileimpl), F_UNLCK, a_sizetOffset, a_sizetRegion, false)) return true;
  return Fail();
}

bool OsFilePlatformTrustedSource(const COsFileImpl* a_posfileimpl) {
  return !OsFdPrivileged() || OsFdOwnedByTrustedUser(Fd(a_posfileimpl));
}
