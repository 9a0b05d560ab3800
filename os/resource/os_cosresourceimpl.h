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

// Reads the named block of the file's appended directory into a block of
// the memory manager (*a_ppvData, *a_pu32Size; free it with OS_LOG_MEM_NORMAL).
// 0; 6 when the file carries no such resource; 3 for an invalid directory
// or a file of 4 GiB or more; 2 when memory is short; another status when
// the file cannot be opened or read. Logs what fails.
EOSSTS OsResourceAppendedLoad(const char* a_szFilename, const char* a_szResourceName, void** a_ppvData,
                              uint32_t* a_pu32Size);

// Appends the names of the file's appended directory through a_pfnAdd: 0;
// as OsResourceAppendedLoad for the failures.
EOSSTS OsResourceAppendedNames(const char* a_szFilename, void (*a_pfnAdd)(void*, const char*), void* a_pvContext);

// Update of the appended directory; arguments are checked already.
EOSSTS OsResourceAppendedUpdate(const char* a_szFilename, const char* a_szResourceName, uint32_t a_u32Length,
                                const void* a_pvData);

// Memory manager blocks of the module (null without a manager).
void* OsResourceAlloc(size_t a_sizetSize, int32_t a_lLine);
void OsResourceFree(void* a_pv, int32_t a_lLine);

// --- Backend ---------------------------------------------------------------------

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
