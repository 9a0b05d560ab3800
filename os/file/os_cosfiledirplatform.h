// What the path, folder and access functions ask of each platform
// (os_cosfiledir_posix.cpp, os_cosfiledir_win32.cpp), and the few portable
// helpers they share. Internal to the file module.
//
// Every path handed to a platform function is a library path ('\', UTF-8)
// that OsFilePathFits accepted; the platform converts it at the boundary.
#pragma once

#include "file/os_cosfile.h"

#include <cstdint>
#include <string>
#include <vector>

// One item as the system reports it, never what a link points at.
struct OsFileItem {
  std::string szName;  // UTF-8, as stored on disk
  uint64_t u64Size = 0;
  EOSFILETYPE eosfiletype = OS_FILE_TYPE_FILE;
  bool bReadOnly = false;
  bool bLink = false;      // symbolic link, junction or other reparse point
  uint32_t u32Native = 0;  // POSIX: st_mode; Win32: the attributes
  uint64_t u64Device = 0;  // POSIX: the item's identity (st_dev, st_ino)
  uint64_t u64Inode = 0;
  uint32_t u32Owner = 0;                // POSIX: st_uid
  OsTimeRecord ostimerecordAccessed{};  // UTC
  OsTimeRecord ostimerecordModified{};  // UTC
};

// --- Portable helpers (os_cosfilepath.cpp) ------------------------------------

// True when the path fits its 260-byte buffer and its UTF-16 form fits 258
// units. Logs the refused path at OS_LOG_ASSERT when it does not.
bool OsFilePathFits(const char* a_szPath, int32_t a_lLine);
// a_szDirectory, one backslash and a_szName into a_szOut; false (and a log
// line) when the result would not fit.
bool OsFilePathJoin(std::string& a_szOut, const std::string& a_szDirectory, const std::string& a_szName,
                    int32_t a_lLine);
// True for the names "." and "..".
bool OsFileIsDotName(const std::string& a_szName);

// --- Platform -------------------------------------------------------------------

// One path taken literally (no wildcards): 0, 257 when nothing is there, 1
// when the system cannot tell.
EOSSTS OsFileDirPlatformLookup(const char* a_szPath, OsFileItem* a_pitem);

// A search on a pattern whose last component may hold wildcards. First: 0 and
// the open search, 257 when nothing matches, 1 when the search fails. Next:
// 0, or 257 when no item is left. Close accepts null.
EOSSTS OsFileDirPlatformFindFirst(const char* a_szPattern, void** a_phFind, OsFileItem* a_pitem);
EOSSTS OsFileDirPlatformFindNext(void* a_hFind, OsFileItem* a_pitem);
void OsFileDirPlatformFindClose(void* a_hFind);

// The absolute form of a path (a trailing separator is kept). False when the
// system cannot make it.
bool OsFileDirPlatformFullPath(const char* a_szName, std::string& a_szAbsolute);

// Makes every missing folder of the path after its first a_sizetFixed
// characters (a drive, a root or a network share, never made): the last one
// with the access-list set given (null: the system's default), the ones
// above it with the system's default. POSIX: a folder made in a folder every
// user can write is opened to every user, and one every user can write gets
// the sticky bit. A link or other reparse point where a folder is expected is
// refused with a log line, never followed. A folder made by someone else
// meanwhile counts as present. 0, or 1 on failure (logged).
EOSSTS OsFileDirPlatformMakeDirectories(const char* a_szPath, size_t a_sizetFixed,
                                        const OsSecurityAttributes* a_possecurity);
// Removes a file (read-only too).
bool OsFileDirPlatformRemoveFile(const char* a_szPath);

// --- Walks over a tree ----------------------------------------------------------
// A walk holds each folder open while it works inside it. POSIX: a descriptor
// opened without following a link and checked to be the very item that was
// listed, and every entry is reached relative to it, so that a folder
// swapped for a link meanwhile (the shared data root is open to every user)
// is never entered and nothing outside the tree is touched. Win32: the
// folder's path.
struct OsFileFolder;

// Opens the folder that holds the last item of a_szPath and looks that item
// up in it: 0 and both; 257 when the item or a folder above it is missing; 1
// when the folder cannot be opened, among them a link or reparse point where
// a folder is expected (logged). The path names an item of its own (not a
// root, "." or "..").
EOSSTS OsFileDirPlatformParentOpen(const char* a_szPath, OsFileFolder** a_ppfolder, OsFileItem* a_pitem);
// Opens the subfolder a_item of a_pfolder, checked to be the very item that
// was listed; a_bMakeWritable first gives its owner full access to it (a
// folder about to be emptied). POSIX: a folder that this user may not remove
// afterwards (the sticky bit of a_pfolder protects it) is not opened for
// emptying, so nothing of it is deleted. Null on failure.
OsFileFolder* OsFileDirPlatformFolderOpenAt(OsFileFolder* a_pfolder, const OsFileItem& a_item, bool a_bMakeWritable);
void OsFileDirPlatformFolderClose(OsFileFolder* a_pfolder);
// The entries of the folder other than "." and "..": 0, or 1 when it cannot
// be read.
EOSSTS OsFileDirPlatformFolderList(OsFileFolder* a_pfolder, std::vector<OsFileItem>& a_vItems);
// Removes the entry a_item of the folder: a link itself, an empty folder or a
// file (read-only too).
bool OsFileDirPlatformRemoveAt(OsFileFolder* a_pfolder, const OsFileItem& a_item);
// Sets or clears the read-only state of the entry a_item (a link itself).
bool OsFileDirPlatformSetReadOnlyAt(OsFileFolder* a_pfolder, const OsFileItem& a_item, bool a_bReadOnly);

// Moves without replacing; a file crosses file systems by copy and delete.
bool OsFileDirPlatformMove(const char* a_szFrom, const char* a_szTo);
// Copies without overwriting; keeps mode and modification time; removes an
// unfinished copy.
bool OsFileDirPlatformCopy(const char* a_szFrom, const char* a_szTo);

bool OsFileDirPlatformGetCurrentDirectory(std::string& a_szDirectory);
bool OsFileDirPlatformSetCurrentDirectory(const char* a_szDirectory);
// Creates a new empty file with a unique name made from the prefix.
bool OsFileDirPlatformTempName(const char* a_szDirectory, const char* a_szPrefix, std::string& a_szName);

// Called once after a successful top-level change of the read-only state.
void OsFileDirPlatformSettle();

// Gives Everyone and Users the access on the tree at a_szPath (no trailing
// separator). 0 or 1; logs its own failures.
EOSSTS OsFileDirPlatformSetAccessRights(const char* a_szPath, EOSFILEACCESS a_eosfileaccess);
