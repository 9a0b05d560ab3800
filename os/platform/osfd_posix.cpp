// POSIX: acting on items through descriptors (see osfd_posix.h).
#include "platform/osfd_posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

namespace {

// Flags for walking a path: a descriptor that only names a folder, enough to open entries relative
// to it.
constexpr int kWalk = O_PATH | O_DIRECTORY | O_CLOEXEC;
// These are the only bits of a_iAccess that OsFdOpenFileAt keeps; O_TRUNC, O_CREAT and the rest
// are dropped.
constexpr int kFileKinds = O_ACCMODE | O_APPEND | O_PATH;
constexpr mode_t kSharedFile = 0666;
constexpr mode_t kSharedFolder = 01777;

// Also false when fstat fails, so a link is then refused.
bool FolderTrusted(int a_iFolder) {
  struct stat st {};
  return fstat(a_iFolder, &st) == 0 && OsFdFolderTrusted(st);
}

int OpenAtRetrying(int a_iFolder, const char* a_szName, int a_iFlags, mode_t a_mode = 0) {
  int iFd;
  do {
    iFd = openat(a_iFolder, a_szName, a_iFlags, a_mode);
  } while (iFd < 0 && errno == EINTR);
  return iFd;
}

// The mode a new item of a shared folder gets: every user's access, and the
// sticky bit on a folder every user can write.
mode_t SharedMode(mode_t a_mode, bool a_bFolder) { return a_mode | (a_bFolder ? kSharedFolder : kSharedFile); }

}  // namespace

// errno is saved around close, so closing a descriptor on an error path keeps the errno the helper
// reports.
void OsFd::Reset(int a_iFd) {
  if (m_iFd >= 0) {
    const int iErrno = errno;
    close(m_iFd);
    errno = iErrno;
  }
  m_iFd = a_iFd;
}

bool OsFdFolderTrusted(const struct stat& a_stFolder) {
  return (a_stFolder.st_uid == 0 || a_stFolder.st_uid == geteuid()) && (a_stFolder.st_mode & 022) == 0;
}

bool OsFdFolderShared(const struct stat& a_stFolder) { return (a_stFolder.st_mode & S_IWOTH) != 0; }

// On a link, the O_NOFOLLOW open fails with ELOOP, or with ENOTDIR because of O_DIRECTORY. fstatat
// then confirms it is a link; otherwise the first errno is returned. The last open follows the
// link but keeps O_DIRECTORY, so it still yields a folder.
int OsFdOpenFolderAt(int a_iFolder, const char* a_szName, int a_iAccess) {
  const int iFlags = (a_iAccess & (O_PATH | O_ACCMODE)) | O_DIRECTORY | O_CLOEXEC;
  const int iFd = OpenAtRetrying(a_iFolder, a_szName, iFlags | O_NOFOLLOW);
  if (iFd >= 0 || (errno != ENOTDIR && errno != ELOOP)) return iFd;
  const int iErrno = errno;
  struct stat st {};
  if (fstatat(a_iFolder, a_szName, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
    errno = iErrno;
    return -1;
  }
  if (!FolderTrusted(a_iFolder)) {
    errno = ELOOP;
    return -1;
  }
  return OpenAtRetrying(a_iFolder, a_szName, iFlags);
}

// "/var/tmp/x/" loses its trailing slash, names x in a_szLast, and walks "/", var, tmp. A relative
// "x" yields the current folder and x.
int OsFdOpenParent(const char* a_szNative, std::string& a_szLast) {
  std::string szPath(a_szNative ? a_szNative : "");
  while (szPath.size() > 1 && szPath.back() == '/') szPath.pop_back();
  if (szPath.empty()) {
    errno = ENOENT;
    return -1;
  }
  OsFd osfd(OpenAtRetrying(AT_FDCWD, szPath[0] == '/' ? "/" : ".", kWalk));
  if (!osfd) return -1;
  if (szPath == "/") {
    a_szLast.assign(1, '.');
    return osfd.Release();
  }
  const size_t sizetSlash = szPath.rfind('/');
  const size_t sizetFolders = sizetSlash == std::string::npos ? 0 : sizetSlash;
  a_szLast = szPath.c_str() + (sizetSlash == std::string::npos ? 0 : sizetSlash + 1);
  // Each folder on the way, one at a time; the path's text is cut into
  // components in place.
  szPath.resize(sizetFolders);
  for (char& c : szPath) {
    if (c == '/') c = '\0';
  }
  // Components end at the zeros written above, the last one at the string's terminator. Empty
  // components from doubled or leading slashes are skipped, and so is ".". The move closes the
  // previous folder.
  for (size_t sizetPos = 0; sizetPos < szPath.size();) {
    const char* szComponent = szPath.c_str() + sizetPos;
    const size_t sizetLen = std::strlen(szComponent);
    sizetPos += sizetLen + 1;
    if (sizetLen == 0 || std::strcmp(szComponent, ".") == 0) continue;
    OsFd osfdNext(OsFdOpenFolderAt(osfd.Get(), szComponent, O_PATH));
    if (!osfdNext) return -1;
    osfd = std::move(osfdNext);
  }
  return osfd.Release();
}

int OsFdOpenFolder(const char* a_szNative, int a_iAccess) {
  std::string szLast;
  const OsFd osfdParent(OsFdOpenParent(a_szNative, szLast));
  if (!osfdParent) return -1;
  return OsFdOpenFolderAt(osfdParent.Get(), szLast.c_str(), a_iAccess);
}

// After the O_EXCL create, EEXIST sends kIfMissing on to the plain open. ENOENT there, meaning the
// name was removed in between, goes back for another attempt, 8 in all before ENOENT. With O_PATH
// nothing is created.
int OsFdOpenFileAt(int a_iFolder, const char* a_szName, int a_iAccess, OsFdCreate a_osfdcreate, bool* a_pbCreated,
                   bool a_bFollowTrusted) {
  if (a_pbCreated) *a_pbCreated = false;
  const bool bPath = (a_iAccess & O_PATH) != 0;
  // O_NONBLOCK keeps a FIFO from blocking the open before the item's kind is checked; it is
  // cleared at the end.
  const int iFlags = (a_iAccess & kFileKinds) | O_CLOEXEC | O_NOCTTY | (bPath ? 0 : O_NONBLOCK);
  // A name that vanishes between the two attempts is tried again a few times.
  for (int iAttempt = 0; iAttempt < 8; ++iAttempt) {
    OsFd osfd;
    bool bCreated = false;
    if (a_osfdcreate != OsFdCreate::kNever && !bPath) {
      osfd.Reset(OpenAtRetrying(a_iFolder, a_szName, iFlags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
      if (osfd) {
        bCreated = true;
      } else if (errno != EEXIST || a_osfdcreate == OsFdCreate::kNew) {
        return -1;
      }
    }
    if (!osfd) {
      osfd.Reset(OpenAtRetrying(a_iFolder, a_szName, iFlags | O_NOFOLLOW));
      if (!osfd && errno == ENOENT && a_osfdcreate != OsFdCreate::kNever) continue;
      if (!osfd && errno != ELOOP) return -1;
    }
    struct stat st {};
    if (osfd && fstat(osfd.Get(), &st) != 0) return -1;
    // A link shows up either as ELOOP from O_NOFOLLOW, leaving osfd empty, or, with O_PATH, as an
    // opened link that fstat reports. The reopen has no O_CREAT, so following a link never creates
    // a file.
    if (!osfd || S_ISLNK(st.st_mode)) {
      // A link: followed only where no one else can have put it.
      if (!a_bFollowTrusted || !FolderTrusted(a_iFolder)) {
        errno = ELOOP;
        return -1;
      }
      osfd.Reset(OpenAtRetrying(a_iFolder, a_szName, iFlags));
      if (!osfd || fstat(osfd.Get(), &st) != 0) return -1;
    }
    // A FIFO, device or socket gives EINVAL.
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return -1;
    }
    // In a folder every user can write, the new file gets 0666 added to its mode, undoing the
    // umask. If that fchmod or the folder's fstat fails, the file is unlinked again.
    if (bCreated) {
      struct stat stFolder {};
      if (fstat(a_iFolder, &stFolder) != 0 ||
          (OsFdFolderShared(stFolder) && fchmod(osfd.Get(), SharedMode(st.st_mode & 07777, false)) != 0)) {
        const int iErrno = errno;
        unlinkat(a_iFolder, a_szName, 0);
        errno = iErrno;
        return -1;
      }
    }
    if (!bPath) {
      const int iStatus = fcntl(osfd.Get(), F_GETFL);
      if (iStatus < 0 || fcntl(osfd.Get(), F_SETFL, iStatus & ~O_NONBLOCK) != 0) return -1;
    }
    if (a_pbCreated) *a_pbCreated = bCreated;
    return osfd.Release();
  }
  errno = ENOENT;
  return -1;
}

int OsFdOpenFile(const char* a_szNative, int a_iAccess, OsFdCreate a_osfdcreate, bool* a_pbCreated,
                 bool a_bFollowTrusted) {
  // Cleared first, so a failed walk also reports that no file was made.
  if (a_pbCreated) *a_pbCreated = false;
  std::string szLast;
  const OsFd osfdParent(OsFdOpenParent(a_szNative, szLast));
  if (!osfdParent) return -1;
  return OsFdOpenFileAt(osfdParent.Get(), szLast.c_str(), a_iAccess, a_osfdcreate, a_pbCreated, a_bFollowTrusted);
}

bool OsFdMakeFolderAt(int a_iFolder, const char* a_szName, mode_t a_mode) {
  struct stat stFolder {};
  if (fstat(a_iFolder, &stFolder) != 0) return false;
  const bool bShared = OsFdFolderShared(stFolder);
  // Mode 0 outside a shared folder leaves the mode to mkdirat and the umask. Otherwise a shared
  // folder adds 01777, and any mode that others can write gets the sticky bit; for example, 0777
  // in an unshared folder becomes 01777. mkdirat is given only the permission bits.
  if (a_mode == 0 && !bShared) return mkdirat(a_iFolder, a_szName, 0777) == 0;
  mode_t mode = bShared ? SharedMode(a_mode, true) : a_mode;
  if (mode & S_IWOTH) mode |= S_ISVTX;
  if (mkdirat(a_iFolder, a_szName, mode & 0777) != 0) return false;
  // The mode exactly, whatever the umask: through the new folder itself.
  const OsFd osfd(OpenAtRetrying(a_iFolder, a_szName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (osfd && fchmod(osfd.Get(), mode) == 0) return true;
  const int iErrno = errno;
  unlinkat(a_iFolder, a_szName, AT_REMOVEDIR);
  errno = iErrno;
  return false;
}

// fchmod fails with EBADF on an O_PATH descriptor, which then goes through /proc.
bool OsFdChangeMode(int a_iItem, const struct stat& a_st, mode_t a_mode) {
  if (S_ISREG(a_st.st_mode) && a_st.st_nlink > 1) {
    errno = EMLINK;
    return false;
  }
  if (fchmod(a_iItem, a_mode) == 0) return true;
  if (errno != EBADF) return false;
  // An O_PATH descriptor: its /proc name stands for the item itself, never
  // for what a link points at.
  char szProc[32];
  std::snprintf(szProc, sizeof(szProc), "/proc/self/fd/%d", a_iItem);
  return chmod(szProc, a_mode) == 0;
}

// Opening with O_PATH|O_NOFOLLOW reaches a link itself, which is left alone and returns true. A
// mode already equal in its 07777 bits returns true without a change, and in that case the
// hard-link rule is not checked.
bool OsFdChangeModeAt(int a_iFolder, const char* a_szName, mode_t a_mode, struct stat* a_pst) {
  const OsFd osfd(OpenAtRetrying(a_iFolder, a_szName, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!osfd || fstat(osfd.Get(), &st) != 0) return false;
  if (a_pst) *a_pst = st;
  if (S_ISLNK(st.st_mode)) return true;
  return (st.st_mode & 07777) == a_mode || OsFdChangeMode(osfd.Get(), st, a_mode);
}

bool OsFdRangeLock(int a_iFd, short a_sType, off_t a_offStart, off_t a_offLength, bool a_bWait) {
  // Zero-initialised, so l_pid is 0 as open-file-description locks require. An a_offLength of 0
  // locks to the end of the file, however far it grows, and interrupted calls are retried.
  struct flock fl {};
  fl.l_type = a_sType;
  fl.l_whence = SEEK_SET;
  fl.l_start = a_offStart;
  fl.l_len = a_offLength;
  int iResult;
  do {
    iResult = fcntl(a_iFd, a_bWait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
  } while (iResult < 0 && errno == EINTR);
  return iResult == 0;
}

// AT_SECURE is nonzero for a program started set-user-ID or set-group-ID, or with gained
// capabilities.
bool OsFdPrivileged() { return geteuid() == 0 || getauxval(AT_SECURE) != 0; }

bool OsFdOwnedByTrustedUser(int a_iFd) {
  struct stat st {};
  return fstat(a_iFd, &st) == 0 && (st.st_uid == 0 || st.st_uid == geteuid());
}
