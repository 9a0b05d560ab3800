// The system's side of the memory manager, one file per backend. These calls
// keep no state of the manager and take none of its locks; the POSIX backend
// keeps the length of its mappings in a record of its own, on the C heap.
#pragma once

#include "platform/ostypes.h"

#include <cstddef>

// The system's allocation granularity (Win32: 64 KiB; POSIX: the page size).
size_t OsMemPlatformGranularity();

// Zero-initialised global memory of a_sizetSize bytes, movable on request; the
// size the system reports for it goes to *a_psizetEntered. Null on failure.
void* OsMemPlatformGlobalAlloc(size_t a_sizetSize, bool a_bMoveable, size_t* a_psizetEntered);
void OsMemPlatformGlobalFree(void* a_pvHandle);
void* OsMemPlatformGlobalLock(void* a_pvHandle);
void OsMemPlatformGlobalUnlock(void* a_pvHandle);

// Committed read-write virtual memory of at least a_sizetSize bytes; the size
// of the region the system made goes to *a_psizetEntered. Null on failure.
void* OsMemPlatformVirtualAlloc(size_t a_sizetSize, size_t* a_psizetEntered);
// Address space of a_sizetSize bytes, reserved without access. Null on failure.
void* OsMemPlatformReserve(size_t a_sizetSize);
// Releases a region from either of the two; false when it is none of them.
bool OsMemPlatformVirtualFree(void* a_pvMem);

// Makes the whole region at a_pvMem read-only or read-write.
enum EOSMEMPROTECT : int32_t {
  OS_MEM_PROTECT_DONE = 0,
  OS_MEM_PROTECT_QUERYFAILED = 1,  // no region of ours at that address
  OS_MEM_PROTECT_REFUSED = 2,      // the system refused the change
};
EOSMEMPROTECT OsMemPlatformProtect(void* a_pvMem, bool a_bReadOnly);

// The process heaps, at most a_sizetMax of them, into a_apvHeap; their count.
// POSIX has no heaps to validate and returns 0.
size_t OsMemPlatformHeaps(void** a_apvHeap, size_t a_sizetMax);
bool OsMemPlatformHeapValid(void* a_pvHeap);

// Creates the file a_szPath (library form) or opens it when it exists, and
// writes a_sizetLength bytes at its start. False when it cannot be made.
bool OsMemPlatformFileWrite(const char* a_szPath, const void* a_pvData, size_t a_sizetLength);
