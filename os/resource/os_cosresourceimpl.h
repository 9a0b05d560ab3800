// The resource object's implementation record, the directory helpers the
// portable files share, and what each backend supplies
// (os_cosresource_posix.cpp, os_cosresource_win32.cpp). Internal to the
// resource module.
#pragma once

#include "resource/os_cosresource.h"

constexpr const char* OS_RESOURCE_MODULE_NAME = "os_cosresource";

class COsResourceImpl {
public:
  const void* m_pData = nullptr;  // the loaded resource's bytes
  uint32_t m_sizetData = 0;       // their number
  char* m_szNames = nullptr;      // OS_RESOURCE_LIST_SIZE bytes of names, made by the first FindFirst
  char* m_szNextName = nullptr;   // cursor into m_szNames; null before FindFirst
  void* m_hrsrc = nullptr;        // Win32: the resource found
  void* m_hglobal = nullptr;      // Win32: the resource loaded. POSIX: the block read (memory manager)
  void* m_hinstance = nullptr;    // Win32: the module searched
  bool m_bFreeLibrary = false;    // Unload frees m_hinstance
};

// --- Directory helpers (os_cosresourcedir.cpp) ---------------------------------

// ASCII comparison without case, as the directory compares names.
bool OsResourceNameEqual(const char* a_sz1, const char* a_sz2);

// Writes the 3584 bytes of a directory holding the entries of
// a_posresourcedirectory (their offsets and lengths as given) and the marker.
void OsResourceDirectoryBuild(const OsResourceDirectory* a_posresourcedirectory, uint8_t* a_pbDirectory);

// Appends the names of the file's appended directory through a_pfnAdd: 0;
// as OsResourceDirectoryLoad for the failures.
EOSSTS OsResourceAppendedNames(const char* a_szFilename, void (*a_pfnAdd)(void*, const char*), void* a_pvContext);

// Memory manager blocks of the module (null without a manager).
void* OsResourceAlloc(size_t a_sizetSize, int32_t a_lLine);
void OsResourceFree(void* a_pv, int32_t a_lLine);

// --- Backend ---------------------------------------------------------------------

// How long an open waits for an update of the same file by another opener
// before it gives up with OS_STS_TIMEOUT.
constexpr uint32_t OS_RESOURCE_LOCK_WAIT_MS = 10000;

// A file the appended directory is read from or rewritten in. Open never
// waits on the file itself: a FIFO, device or folder is refused (258, "not a
// regular file") after an open that does not block, checked on the open
// descriptor or handle. The file stays locked while it is open: shared for
// reading, exclusive for an update, so that an update's read, rewrite and
// check happen on one open file that no other update changes meanwhile, and
// readers never see half a rewrite. POSIX: an open-file-description lock
// (read or write) on one byte at OS_RESOURCE_LOCK_BYTE, beyond every region a
// file object's lock names and apart from its share markers; Win32: the share
// mode (reading denies writers; an update has write access and lets readers
// in only, so readers and other updates wait for it). A lock still held by
// someone else is asked again every few milliseconds for at most
// OS_RESOURCE_LOCK_WAIT_MS.
class COsResourceFile {
public:
  COsResourceFile() = default;
  ~COsResourceFile() { Close(); }
  COsResourceFile(const COsResourceFile&) = delete;
  COsResourceFile& operator=(const COsResourceFile&) = delete;

  // 0; 257 not found; 258 access denied or not a regular file; 5 when
  // another opener still holds the lock after the wait; 1 any other failure.
  // The reason (optional) tells which in words. Last-error is cleared.
  EOSSTS Open(const char* a_szFilename, bool a_bUpdate, const char** a_pszReason);
  void Close();
  // Each true when done whole.
  bool Size(uint64_t* a_pu64Size);
  bool ReadAt(uint64_t a_u64Offset, void* a_pv, size_t a_sizetBytes);
  bool WriteAt(uint64_t a_u64Offset, const void* a_pv, size_t a_sizetBytes);
  // Makes a_u64Size the end of the file and writes it through to the disk.
  bool EndAt(uint64_t a_u64Size);

private:
  intptr_t m_iHandle = -1;  // POSIX: the descriptor; Win32: the HANDLE
};

// POSIX: the byte the lock of COsResourceFile is taken on (2^61).
constexpr uint64_t OS_RESOURCE_LOCK_BYTE = uint64_t(1) << 61;

// Finds, loads and locks the named resource of the module into the record
// (m_pData, m_sizetData and what the backend keeps to release it): 0, or 1
// with the record as Unload leaves it. Arguments are checked already.
EOSSTS OsResourcePlatformLoad(COsResourceImpl* a_posresourceimpl, const char* a_szLibrary,
                              const char* a_szResourceName);
// Releases what OsResourcePlatformLoad kept.
void OsResourcePlatformUnload(COsResourceImpl* a_posresourceimpl);
// Hands every binary-data resource name of the module to a_pfnAdd: 0, or 1
// when the module cannot be read.
EOSSTS OsResourcePlatformNames(const char* a_szLibrary, void (*a_pfnAdd)(void*, const char*), void* a_pvContext);
// Update of the module store; arguments are checked already.
EOSSTS OsResourcePlatformUpdate(const char* a_szFilename, const char* a_szResourceName, uint32_t a_u32Length,
                                const void* a_pvData);
