// POSIX: acting on items through descriptors, the one place that keeps the
// library's rule for folders that other users can write.
//
// The brand's data tree is open to every user, and programs of the suite run
// there as root too, so every name in it may have been planted by someone
// else: a symbolic link to a file of root's, a FIFO, a hard link. Every module
// that creates, opens, changes or deletes an item goes through these helpers:
//
// - A path is walked one component at a time from "/" (or the current
//   folder), each folder opened relative to the one before. A symbolic link is
//   followed only where the folder holding it is trusted: owned by root or by
//   the effective user, and writable by no one else, so that only they can
//   have put it there. A link anywhere else is refused with ELOOP.
// - A file is opened without following a link, without blocking
//   (O_NONBLOCK, so a FIFO never stops a program), and checked on the
//   descriptor to be a regular file before anyone reads, writes or truncates
//   it. A file is created with O_EXCL, so creating never goes through a name
//   someone else made.
// - Whatever the library makes in a folder every user can write is opened to
//   every user explicitly (files 0666, folders 01777 with the sticky bit), so
//   that another user's run can use it whatever the creator's umask; a default
//   access list there is inherited as the kernel does it.
// - Modes are changed through a descriptor of the item itself, never through
//   a link, and never on a file with more than one hard link (its other name
//   may lie anywhere, outside the tree).
//
// These helpers log nothing (the log writer uses them); they leave errno set.
#pragma once

#include <string>

#include <sys/stat.h>
#include <sys/types.h>

// A descriptor that closes itself.
class OsFd {
public:
  OsFd() = default;
  explicit OsFd(int a_iFd) : m_iFd(a_iFd) {}
  ~OsFd() { Reset(); }
  OsFd(OsFd&& a_osfd) noexcept : m_iFd(a_osfd.Release()) {}
  OsFd& operator=(OsFd&& a_osfd) noexcept {
    if (this != &a_osfd) Reset(a_osfd.Release());
    return *this;
  }
  OsFd(const OsFd&) = delete;
  OsFd& operator=(const OsFd&) = delete;

  int Get() const { return m_iFd; }
  int Release() {
    const int iFd = m_iFd;
    m_iFd = -1;
    return iFd;
  }
  // Closes the descriptor held (keeping errno) and holds a_iFd instead.
  void Reset(int a_iFd = -1);
  explicit operator bool() const { return m_iFd >= 0; }

private:
  int m_iFd = -1;
};

// True when no one but root and the effective user can add, rename or remove
// entries of the folder: it is owned by one of them and group and others
// have no write bit.
bool OsFdFolderTrusted(const struct stat& a_stFolder);
// True when every user may add entries to the folder.
bool OsFdFolderShared(const struct stat& a_stFolder);

// Opens the folder that holds the last component of a native path, walking
// the path as above, and names that component in a_szLast ("." when the path
// is "/" itself; trailing slashes are dropped). An O_PATH descriptor, or -1
// and errno: ELOOP for a link that is not followed.
int OsFdOpenParent(const char* a_szNative, std::string& a_szLast);

// Opens the entry a_szName of the folder a_iFolder as a folder, with
// a_iAccess (O_PATH or O_RDONLY). A link is followed only when a_iFolder is
// trusted, else ELOOP; an entry that is no folder is ENOTDIR.
int OsFdOpenFolderAt(int a_iFolder, const char* a_szName, int a_iAccess);
// The same for a whole native path.
int OsFdOpenFolder(const char* a_szNative, int a_iAccess);

// How OsFdOpenFileAt finds or makes the file.
enum class OsFdCreate {
  kNever,      // an existing file only
  kIfMissing,  // an existing file, else a new one
  kNew,        // a new file only (EEXIST when the name is taken)
};

// Opens the regular file a_szName of a_iFolder with a_iAccess (O_RDONLY,
// O_WRONLY or O_RDWR, O_APPEND allowed; O_PATH for no data access). A file
// made here is made with O_EXCL and, in a shared folder, opened to every user.
// A link is followed only when a_iFolder is trusted (else ELOOP); a folder is
// EISDIR, any other kind of item EINVAL. The descriptor blocks as usual once
// it is known to be a regular file. a_pbCreated, when given, tells whether
// the file was made. Without a_bFollowTrusted a link is never followed, in
// no folder (a file only the library makes).
int OsFdOpenFileAt(int a_iFolder, const char* a_szName, int a_iAccess, OsFdCreate a_osfdcreate,
                   bool* a_pbCreated = nullptr, bool a_bFollowTrusted = true);
// The same for a whole native path.
int OsFdOpenFile(const char* a_szNative, int a_iAccess, OsFdCreate a_osfdcreate, bool* a_pbCreated = nullptr,
                 bool a_bFollowTrusted = true);

// Makes the folder a_szName in a_iFolder with a_mode (0: 0777 less the
// umask). A folder made in a shared folder is opened to every user, and one
// whose mode lets every user write gets the sticky bit; a_mode is applied
// exactly, whatever the umask. False and errno (EEXIST when the name is
// taken); a folder made but not given its mode is removed again.
bool OsFdMakeFolderAt(int a_iFolder, const char* a_szName, mode_t a_mode);

// Changes the mode of the item a_iItem (any descriptor of it, O_PATH too),
// whose status is a_st. A file with more than one hard link is refused with
// EMLINK.
bool OsFdChangeMode(int a_iItem, const struct stat& a_st, mode_t a_mode);
// Changes the mode of the entry a_szName of a_iFolder itself: a link is left
// as it is (it has no mode of its own), and the rule above holds. a_pst, when
// given, receives the entry's status as it was.
bool OsFdChangeModeAt(int a_iFolder, const char* a_szName, mode_t a_mode, struct stat* a_pst = nullptr);

// An open-file-description lock of a_offLength bytes from a_offStart:
// a_sType F_RDLCK, F_WRLCK or F_UNLCK; with a_bWait it waits for a range
// another description holds (resumed after a signal), else that is a refusal
// (errno EAGAIN). Such a lock belongs to the open file description, not to a
// process or thread: the system drops it when the description's last
// descriptor closes or its process ends. False and errno.
bool OsFdRangeLock(int a_iFd, short a_sType, off_t a_offStart, off_t a_offLength, bool a_bWait);

// True when the process runs as root or set-id: then it takes configuration
// only from files owned by root or by its effective user.
bool OsFdPrivileged();
// True when the open file's owner is root or the effective user.
bool OsFdOwnedByTrustedUser(int a_iFd);
