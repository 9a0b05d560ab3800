// The system's side of the memory manager, one file per backend. These calls
// keep no state of the manager and take none of its locks; the POSIX backend
// keeps the length of its mappings in a record of its own, on the C heap.
#pragma once

#include "platform/ostypes.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

// a_sizetSize zero-filled bytes from the C heap, released with std::free; null
// on failure. A small block is taken with malloc and cleared here, in 16-byte
// stores: the C heap serves malloc from a per-thread cache that its calloc
// passes by (glibc), and its memset is slow to start for a few dozen bytes.
inline void* OsMemHeapZeroed(size_t a_sizetSize) {
  constexpr size_t kSmall = 1024;
  if (a_sizetSize < 16 || a_sizetSize > kSmall) return std::calloc(1, a_sizetSize);
  char* pc = static_cast<char*>(std::malloc(a_sizetSize));
  if (!pc) return nullptr;
  for (size_t i = 0; i + 16 <= a_sizetSize; i += 16) std::memset(pc + i, 0, 16);
  std::memset(pc + a_sizetSize - 16, 0, 16);  // the tail of a size that is no multiple of 16
  return pc;
}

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

// --- Diagnostics (the system memory report, MemoryListGet, CleanRam) --------

// One resident page of the process as the report sees it: its address, the
// Win32 working-set protection code (bits 0 to 4: 1 read-only, 2 and 3
// executable, 4 read-write, 5 copy-on-write, 6 and 7 executable and
// writable, 8 not cached, 16 guard; 0 not accessed) and whether it is shared.
struct OsMemPage {
  uintptr_t uptrPage;
  uint32_t u32Protect;
  uint32_t bShared;
};

// The resident pages of the process, in 4096-byte pages: at most a_sizetRoom
// of them into a_posmempage (null with a room of 0 only counts), their full
// number into *a_psizetCount. False when the system cannot tell (logged).
// Win32: QueryWorkingSet of psapi.dll. POSIX: the mapped regions of
// /proc/self/maps and the present bit of each of their pages in
// /proc/self/pagemap; regions without access are reserved address space and
// left out, as is (with a log line) a region spanning more than
// OS_MEM_SCAN_REGION_MAX bytes, as a sanitizer's shadow does.
bool OsMemPlatformWorkingSet(OsMemPage* a_posmempage, size_t a_sizetRoom, size_t* a_psizetCount);
constexpr uint64_t OS_MEM_SCAN_REGION_MAX = uint64_t(16) << 30;

// One loaded module: its base address, image size and file (library form).
struct OsMemModule {
  uintptr_t uptrBase;
  uint32_t u32Size;
  char szName[OS_PATH_MAX];
};

// The loaded modules, at most a_sizetRoom; their full number into
// *a_psizetCount. False when the system cannot list them (logged).
// Win32: EnumProcessModules and GetModuleInformation; POSIX: dl_iterate_phdr.
bool OsMemPlatformModules(OsMemModule* a_posmemmodule, size_t a_sizetRoom, size_t* a_psizetCount);

// The file of the program (a_bHost false) or of the host module, library form.
void OsMemPlatformModuleFile(bool a_bHost, char* a_szPath, size_t a_sizetPath);

// Flushes every volume and empties the working set. Win32: FlushFileBuffers
// on \\.\A: to \\.\Z:, then SetProcessWorkingSetSize(-1, -1). POSIX: sync();
// there is no call that trims a process's resident set, so nothing else is
// done and the result is true.
bool OsMemPlatformCleanRam();
