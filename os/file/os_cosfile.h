// Files, paths and folders.
//
// Paths are UTF-8 text in 260-byte buffers with '\' as separator; '/' is
// accepted and normalised.
#pragma once

#include "cfg/os_coscfg.h"
#include "platform/ostypes.h"
#include "time/os_costime.h"

// Access to a file or folder; shared by the file object and the path
// functions.
enum EOSFILEACCESS : int32_t {
  OS_FILE_ACCESS_READ = 1,
  OS_FILE_ACCESS_WRITE = 2,
  OS_FILE_ACCESS_READWRITE = 3,
  OS_FILE_ACCESS_NONE = 4,
};

// ===========================================================================
// Paths, folders, searches and access rights
// ===========================================================================
//
// Free functions; none needs a service object, so all of them work before
// start-up and after stop (their log lines are dropped then), except
// OsFileGetTempDirectory, which reads the configuration.
//
// Path length. A path must fit its 260-byte buffer (259 bytes of UTF-8) and
// its UTF-16 form must fit 258 units. A longer path is refused with
// OS_STS_BADARG by every function that acts on the file system, never cut:
// a cut path can name an existing ancestor. A search whose found item's
// absolute path does not fit answers OS_STS_BADARG for that item.
//
// Links. Searches report an item as it is, never what it points at. Recursive
// delete, folder copy and both access functions never descend into a symbolic
// link, junction or other reparse point; they act on the link itself.
//
// POSIX. Paths reach the system with '/' for '\'. A search lists "." and
// ".." first and then the other names in byte order; wildcards ('*' any run,
// '?' one character) apply to the last component only, ASCII letters match
// regardless of case and "*.*" matches every name; a last component without
// wildcards names exactly one item. Items are looked at with lstat: a
// symbolic link, FIFO, socket or device is OS_FILE_TYPE_SYSTEM. An item is
// read-only when no write bit of its mode is set. Access lists are the mode
// bits plus a default access list on folders where the file system keeps
// one; the access-list sets of start-up are a mode there.

// Kinds of item.
enum EOSFILETYPE : int32_t {
  OS_FILE_TYPE_DIRECTORY = 1,
  OS_FILE_TYPE_FILE = 2,
  OS_FILE_TYPE_SYSTEM = 3,  // Win32: a non-folder with the system attribute; POSIX: link, FIFO, socket, device
};

// One search result, owned by the caller. hFind holds the open search between
// OsFileFindFirst and OsFileFindClose; null when none is open.
struct OsFileInfo {
  char szName[OS_PATH_MAX];       // name as stored on disk
  char szNameLower[OS_PATH_MAX];  // the same with ASCII letters in lower case
  char szPath[OS_PATH_MAX];       // absolute path; "." and ".." as the folder plus "\." or "\.."
  uint32_t u32Size;               // size, low 32 bits
  EOSFILETYPE eosfiletype;
  EOSFILEACCESS eosfileaccess;    // OS_FILE_ACCESS_READ when read-only, else OS_FILE_ACCESS_READWRITE
  OsTimeRecord ostimerecordAccessed;  // UTC
  OsTimeRecord ostimerecordModified;  // UTC
  void* hFind;
};

// --- Path text (no file-system access) ---------------------------------------

// Collapses each run of '/' and '\' into one a_cSeparator, keeping a leading
// pair of backslashes (a network path). Returns the path (null for null).
char* OsFilePathNormalize(char* a_szPath, char a_cSeparator);
// Appends '\' and the component, then normalises.
void OsFilePathAppend(char* a_szPath, size_t a_sizetCapacity, const char* a_szComponent);
// Copies the path, then normalises.
void OsFilePathCopy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc);
// Normalises and removes one trailing backslash.
void OsFilePathStripSeparator(char* a_szPath);
// Normalises the path in place and finds its last backslash: the directory
// length is its index and the name starts after it; with no backslash the
// length is 0 and the name is the whole path. Either output may be null.
void OsFilePathSplit(char* a_szPath, size_t* a_psizetDirectory, char** a_pszName);
// Appends ".exe" unless the path already ends in it (any case); normalises.
void OsFileAddExeExtension(char* a_szPath, size_t a_sizetCapacity);
// The absolute, normalised form of a_szName: 0, or 1 when it cannot be made
// or does not fit.
EOSSTS OsFileFullPath(char* a_szAbsolute, size_t a_sizetCapacity, const char* a_szName);

// --- Searches -----------------------------------------------------------------

// 0 and the first match; 257 when nothing matches; 3 for a null argument or
// a pattern or found path that does not fit; 1 when the system search fails.
// OsFileFindClose must follow every OsFileFindFirst.
EOSSTS OsFileFindFirst(const char* a_szFilename, OsFileInfo* a_posfileinfo);
// 0 and the next match; 257 when there are no more; 3 for a null record or a
// found path that does not fit (the search goes on with the next call).
EOSSTS OsFileFindNext(OsFileInfo* a_posfileinfo);
// Closes the search if one is open and zeroes the record: 0, or 3 for null.
EOSSTS OsFileFindClose(OsFileInfo* a_posfileinfo);
// 1 when OsFileFindFirst finds something for the path, else 0.
int32_t OsFileExists(const char* a_szFilename);

// --- File-system operations ---------------------------------------------------

// Creates the folder with every missing parent, the new folders with the
// given access-list set (null: the system's default). 0 created; 261 when the
// path exists already; 1 on failure or a null path; 3 when the path does not
// fit. A component made by someone else meanwhile counts as present. A
// leading separator (POSIX root, Win32 rooted path) is kept; a network path's
// server and share are never created.
EOSSTS OsFileCreateDirectory(const char* a_szDirectory, const OsSecurityAttributes* a_possecurity = nullptr);
// Deletes a file, or a folder (with everything in it when a_bRecursive); the
// expected type 0 accepts either. 0 deleted; 1 on failure, a missing path or a
// type mismatch; 3 for a null path, a path with '*' or '?', or one that does
// not fit. A link is removed itself. A read-only file goes too; on POSIX a
// folder being emptied is made writable first. The first entry of a tree
// that cannot go ends the walk with its status.
EOSSTS OsFileDelete(const char* a_szFilename, EOSFILETYPE a_eosfiletype, bool a_bRecursive);
// Renames or moves; never replaces an existing target. A file moves across
// file systems by copy and delete, a folder does not. 0; 1 on failure; 3 for
// a null argument or a path that does not fit.
EOSSTS OsFileMove(const char* a_szFilename, const char* a_szNewFilename);
// Copies a file, never overwriting an existing destination; the copy keeps
// the mode (attributes) and the modification time, and an unfinished copy is
// removed. A link is copied as a link on POSIX. 0; 1 on failure; 3 for a
// null argument or a path that does not fit.
EOSSTS OsFileCopy(const char* a_szFilename, const char* a_szNewFilename);
// Creates the destination and copies the source folder's files into it, and
// its subfolders when a_bRecursive. Goes on past a failing entry and returns
// the first failure (0 when all went well; 3 for a null argument or a path
// that does not fit).
EOSSTS OsFileCopyDirectory(const char* a_szSource, const char* a_szDestination, bool a_bRecursive);
// 0; 1 when the system call fails; 2 when the capacity is too small.
EOSSTS OsFileGetCurrentDirectory(char* a_szBuffer, size_t a_sizetCapacity);
// 0; 1 on failure; 3 for a null directory or one that does not fit.
EOSSTS OsFileSetCurrentDirectory(const char* a_szDirectory);
// Creates a new empty file with a unique name ("pre" from the first three
// characters of the prefix) in the directory and returns its path. 0; 1 on
// failure; 2 when the name would not fit a_sizetCapacity (nothing is made);
// 3 for a null argument or a directory that does not fit.
EOSSTS OsFileTempName(const char* a_szTempDir, char* a_szTempName, const char* a_szTempPrefix,
                      size_t a_sizetCapacity);
// The configured temporary folder (item TmpDirectory), created on the first
// call in the process that finds one. 0; 1 without a configuration; 3 for a
// null buffer.
EOSSTS OsFileGetTempDirectory(char* a_szTempDir, size_t a_sizetCapacity);
// Sets (OS_FILE_ACCESS_READ) or clears (OS_FILE_ACCESS_READWRITE) the
// read-only state, of the whole tree when a_bRecursive; a_lDepth is 0 from
// outside. 0; 257 when the path is not found; 1 when the change is refused;
// 3 for a null path, one that does not fit, or another access value. POSIX:
// read-only clears every write bit, read-write sets the owner's.
EOSSTS OsFileSetAccess(const char* a_szFilename, EOSFILEACCESS a_eosfileaccess, bool a_bRecursive, int32_t a_lDepth);
// Gives Everyone and the Users group the access on a file or folder tree:
// Win32 replaces the access list with two inheritable entries; POSIX adds the
// mode bits to the whole tree (read r/r-x, write w/wx, read-write rw/rwx for
// files/folders) and writes a matching default access list on folders where
// the file system keeps one. 0 done or nothing to do (OS_FILE_ACCESS_NONE, a
// system older than NT 6.0); 1 on failure; 3 for a path that does not fit.
EOSSTS OsFileSetAccessRights(const char* a_szFilename, EOSFILEACCESS a_eosfileaccess);

// ===========================================================================
// End of paths, folders, searches and access rights
// ===========================================================================
