// The system's side of shared and mapped memory, one file per backend. The
// rules of the shared blocks (modes, flags, link files, views and the table)
// live in os_cosmemmap.cpp; these calls only do what the system does.
//
// Win32: CreateFileW, LockFileEx on the first byte, CreateFileMappingW (of
// the file, or of the page file), MapViewOfFile, FlushViewOfFile, and
// DuplicateHandle out of the creator of a page-file mapping.
//
// POSIX stands in as follows:
// - The named file is opened through the descriptor walk of the shared data
//   tree (no link followed where others can write, regular files only).
//   "Delete when the last handle closes" becomes: the creator removes the
//   file when it releases the block, if the name still holds that file. A
//   creator that dies leaves its file behind; a link file naming a dead
//   process is then refused by its reader.
// - A mapping object is a descriptor of its own: a duplicate of the file's
//   descriptor, a read-only descriptor of the same file for a read-only
//   mapping (so a writable view of it fails, as it does on Windows), or a
//   memory file (memfd_create) for a page-file mapping, whose size is
//   reserved with posix_fallocate so a full memory file system fails here,
//   not with SIGBUS at the first touch. A view never reaches past the end of
//   its mapping's file.
// - The first-byte lock is an open-file-description lock (F_OFD_SETLK): it
//   belongs to the open file, as on Windows, not to the process, and the
//   system drops it when the holder ends. Only a file open for writing can
//   be locked.
// - Another process reaches a page-file mapping through the link file's
//   process id and descriptor number, by opening /proc/<pid>/fd/<n>. The
//   link file lies where every user can write, so its word is checked: the
//   process must belong to the link file's owner, and the descriptor must be
//   a memory file, never any other file that process holds open.
#pragma once

#include "platform/ostypes.h"

#include <cstddef>
#include <cstdint>

// Access of a mapping or of a view.
enum class OsMemMapAccess {
  kRead,
  kReadWrite,
  kCopy,  // copy-on-write: writes stay in this process
};

// How the named file is found or made (the values of a_eossharedalloc).
enum class OsMemMapOpen {
  kCreate,      // create, replacing an existing file
  kCreateTemp,  // the same; the file goes when its creator lets it go
  kOpen,        // an existing file only
  kOpenAlways,  // open, creating the file when missing
};

constexpr OsHandle OS_MEM_NO_HANDLE =
#ifdef _WIN32
    nullptr;
#else
    -1;
#endif

// Opens or makes the named file (library form) for reading, or reading and
// writing. Win32 shares it for reading (and for writing and deleting unless
// read-only); a read-only open refused by a sharing violation is retried for
// reading and writing, and then *a_pbReadOnly becomes false. *a_pbExisted
// tells whether the file was there before. OS_MEM_NO_HANDLE on failure.
OsHandle OsMemPlatformMapFileOpen(const char* a_szName, OsMemMapOpen a_osmemmapopen, bool* a_pbReadOnly,
                                  bool* a_pbExisted);
// Closes the file; with a_bRemove (POSIX: a file made with kCreateTemp) it is
// removed first, provided the name a_szName still holds this same file.
void OsMemPlatformMapFileClose(OsHandle a_hFile, const char* a_szName, bool a_bRemove);
// The file's length; false when it cannot be read.
bool OsMemPlatformMapFileSize(OsHandle a_hFile, uint64_t* a_pu64Size);
// Sets the file's length.
enum class OsMemSetSize { kDone, kPointerFailed, kEndFailed };
OsMemSetSize OsMemPlatformMapFileSetSize(OsHandle a_hFile, uint64_t a_u64Size);
// Locks or unlocks the file's first byte, never waiting: false when the lock
// is held elsewhere or cannot be taken.
bool OsMemPlatformMapFileLock(OsHandle a_hFile);
void OsMemPlatformMapFileUnlock(OsHandle a_hFile);

// A mapping of a_u64Size bytes of the file, or of the page file when a_hFile
// is OS_MEM_NO_HANDLE. A writable mapping larger than its file grows the
// file; a read-only one cannot. OS_MEM_NO_HANDLE on failure.
OsHandle OsMemPlatformMapCreate(OsHandle a_hFile, uint64_t a_u64Size, OsMemMapAccess a_osmemmapaccess);
void OsMemPlatformMapClose(OsHandle a_hMapping);
// The value of a mapping handle as another process names it (the link
// text's maphandle).
uint32_t OsMemPlatformMapHandleValue(OsHandle a_hMapping);

// A view of a_sizetCount bytes of the mapping from a_u64Offset (a multiple of
// the granularity). Null on failure, a view reaching past the mapping too.
void* OsMemPlatformMapView(OsHandle a_hMapping, uint64_t a_u64Offset, size_t a_sizetCount,
                           OsMemMapAccess a_osmemmapaccess);
// Removes the view that starts at a_pvBase and spans a_sizetLength bytes.
bool OsMemPlatformMapUnview(void* a_pvBase, size_t a_sizetLength);
// Writes the changed pages of a_sizetLength bytes from a_pvMem to their file.
bool OsMemPlatformMapFlush(void* a_pvMem, size_t a_sizetLength);

// Reaches the page-file mapping that process a_u32Pid named a_u32Handle in
// the link file a_hLinkFile, with read and write access, and tells how many
// bytes the mapping holds.
enum class OsMemLinkReach {
  kDone,
  kNoProcess,  // the process cannot be opened (ended, or not the link file owner's)
  kNoHandle,   // the handle cannot be taken, or is no memory mapping
};
OsMemLinkReach OsMemPlatformMapLinkOpen(uint32_t a_u32Pid, uint32_t a_u32Handle, OsHandle a_hLinkFile,
                                        OsHandle* a_phMapping, uint64_t* a_pu64Size);
