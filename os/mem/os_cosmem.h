// The memory manager: the process-wide tracked allocator of the library.
//
// Every block a module allocates through COsMem is entered in a table of
// OS_MEM_SLOTS records, counted (AC allocation calls, CC blocks held, CB
// bytes held, PB peak of CB, FC releases) and, while the debug flags are
// on, traced into the log one line per allocation and release. A failed
// allocation writes the whole table into the log and the system report into
// the crash file "ZorMemCrash.txt" in the log directory.
//
// The process-wide reference OsServicesMem() is empty before start-up and
// after stop; callers check it and treat an empty reference like a failed
// allocation. Every operation of a COsMem without its implementation logs
// "mem>>> m_posmemimpl is null..." and returns null, nothing or
// OS_STS_FAILURE.
//
// Methods. A block is obtained by the manager's method (C run-time heap or
// global memory), as virtual memory when its flags say so, or from the host's
// allocate callback when it crosses to the host. The heap methods add 64
// bytes behind the requested size. The C heap's zero-filled blocks of up to
// 1 KiB are taken with malloc and cleared by the manager, which the heap
// serves from its per-thread cache. Win32: calloc/free; GlobalAlloc with
// GMEM_ZEROINIT (and GMEM_MOVEABLE on request), GlobalSize, GlobalLock,
// GlobalFree; VirtualAlloc (committed read-write), VirtualQuery, VirtualFree;
// HeapValidate over GetProcessHeaps. POSIX stands in as follows:
// - global memory is the C heap (calloc): a "movable" handle is the block's
//   address itself, Lock returns it and Unlock does nothing; the size entered
//   for a global block is the size asked for, as GlobalSize reports it.
// - virtual memory is an anonymous private mapping whose length is the size
//   rounded up to whole pages; that length is the size entered. Reserve maps
//   the range without access. The backend keeps the length of every mapping
//   it made (its own record, on the C heap) for the release and for SetAccess.
// - heap validation has no equivalent: heaps always count as valid.
//
// Sizes are native width (size_t); the counters AC, CC and FC are 32-bit.
// A size that the 64 extra bytes (or the page rounding) would carry past the
// largest size_t is refused as a failed allocation, and so is a size above
// 32 bits for the host's callback, which takes a 32-bit size.
//
// Finding a block. Beside the table the manager keeps an index from block
// address to slot (open addressing, fixed size, inside the manager) and a
// two-level bitmap of the free slots, so that allocation, release and every
// lookup by address cost the same with 1 or 1,000 live blocks, and a new
// block still takes the first free slot from slot 0. Neither allocates.
//
// Locking. One spin lock guards the table, its index and the counters. The
// block itself is obtained before the lock is taken and released after it is
// freed, so the lock is held only for the bookkeeping, the trace line and, on
// a failure, the table dump and the crash report. Nothing that runs under the
// lock allocates through the manager: trace and dump lines are formatted into
// stack buffers, the index lives in the manager, and the crash report writes
// its file straight through the system. The log writer must not allocate
// through the manager either.
//
// An allocation with tracing and heap checks off takes no lock: its thread
// leaves the block in a cell of its own (one per thread, 64 threads at a
// time), and the next operation under the lock, by any thread, enters every
// waiting block first (counters, first free slot), so no operation sees a
// block missing. When the same thread frees the block while it still waits,
// the release enters and frees it in one step under the lock, leaving the
// counters and records the two steps would. Blocks waiting in several
// threads' cells at once take their slots in the cells' order. When the
// table has no more free slots than there are cells, a block is entered at
// once, so a full table is reported by the allocation that finds it.
#pragma once

#include "log/os_coslog.h"
#include "platform/ostypes.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// Allocation methods, kept per block.
enum EOSMEMTYPE : int32_t {
  OS_MEM_METHOD_UNDEFINED = 0,    // free slot
  OS_MEM_METHOD_MALLOC = 1,       // C run-time zero-filled allocation
  OS_MEM_METHOD_GLOBALALLOC = 2,  // zero-initialised global memory, movable on request
  OS_MEM_METHOD_VIRTUAL = 3,      // committed read-write virtual memory
  OS_MEM_METHOD_MEMORYMAP = 4,    // a view of a file mapping
  OS_MEM_METHOD_EXTERNAL = 5,     // a foreign block entered with Manage
  OS_MEM_METHOD_DSM = 6,          // from the host's allocate callback
  OS_MEM_METHOD_LAST = 7,
};

// Option bits of the allocation flags (a_eoslogflag). The low bits are the log
// level of the trace lines: OS_LOG_MEM_NORMAL for an ordinary block,
// OS_LOG_MEM_VIRTUAL (low 15 bits 0x1100) for a virtual-memory block.
// The block crosses a module boundary: an allocation is handed over at once
// (taken out of the table), a release came from elsewhere.
constexpr int32_t OS_MEM_FLAG_EXTERNAL = 0x8000;
// A global-memory block is allocated movable; the result is a handle for Lock.
constexpr int32_t OS_MEM_FLAG_MOVEABLE = 0x10000;

// a_eosmemaccess of SetAccess.
enum EOSMEMACCESS : int32_t {
  OS_MEM_ACCESS_READONLY = 1,
  OS_MEM_ACCESS_READWRITE = 2,
};

// Shared-memory modes of the process (SharedModeExchange).
enum : int32_t {
  OS_SHAREDMODE_UNDEFINED = 0,            // decided at the first shared block
  OS_SHAREDMODE_MAPFILEASNEEDED = 1,      // file mappings, views as requested
  OS_SHAREDMODE_MAPFILEALL = 2,           // file mappings, whole views
  OS_SHAREDMODE_MAPPAGEFILEASNEEDED = 3,  // page-file mappings and link files, views as requested
  OS_SHAREDMODE_MAPPAGEFILEALL = 4,       // page-file mappings and link files, whole views
  OS_SHAREDMODE_LAST = 5,
};

// How OsMemSharedAlloc finds its file (a_eossharedalloc).
enum : int32_t {
  OS_SHAREDALLOC_CREATEFILE = 1,  // create, replacing an existing file; the file stays
  OS_SHAREDALLOC_CREATE = 2,      // the same; the file goes with its creator's block; may use the page file
  OS_SHAREDALLOC_OPEN = 3,        // an existing file
  OS_SHAREDALLOC_OPENALWAYS = 4,  // open, creating the file when missing
};

// The lock on the first byte of the file (a_eossharedlock).
enum : int32_t {
  OS_SHAREDLOCK_NONE = 1,
  OS_SHAREDLOCK_ALWAYS = 2,
  OS_SHAREDLOCK_CREATOR = 3,  // only when the file did not exist before the call
};

// Flags of OsMemSharedAlloc (one byte).
constexpr uint8_t OS_SHAREDFLAG_WHOLE = 0x1;         // view the whole mapping, point into it
constexpr uint8_t OS_SHAREDFLAG_PAGEFILE = 0x2;      // page-file memory; the named file holds the link text
constexpr uint8_t OS_SHAREDFLAG_NOPAGEFILE = 0x4;    // never create through the page file; no link detection
constexpr uint8_t OS_SHAREDFLAG_NOLINK = 0x8;        // no link detection on open
constexpr uint8_t OS_SHAREDFLAG_READONLY = 0x10;     // OS_SHAREDALLOC_OPEN for reading only
constexpr uint8_t OS_SHAREDFLAG_SETSIZE = 0x20;      // OS_SHAREDALLOC_OPEN also sets the file's size
constexpr uint8_t OS_SHAREDFLAG_COPYONWRITE = 0x40;  // writes stay in this process
constexpr uint8_t OS_SHAREDFLAG_TRUNCATE = 0x80;     // the release cuts the file to the block's size

// Flags of a mapped block's record.
constexpr uint32_t OS_MAPFLAG_LOCKED = 0x1;  // this process holds the lock on the file's first byte
constexpr uint32_t OS_MAPFLAG_WHOLE = 0x2;
constexpr uint32_t OS_MAPFLAG_READONLY = 0x4;  // the view is read-only
constexpr uint32_t OS_MAPFLAG_COPYONWRITE = 0x8;
constexpr uint32_t OS_MAPFLAG_TRUNCATE = 0x80;

// Number of tracked blocks.
constexpr int32_t OS_MEM_SLOTS = 1024;
// Bytes added behind every block of the heap methods.
constexpr size_t OS_MEM_SLACK = 64;
// Length of a record's name, terminator included.
constexpr size_t OS_MEM_NAME_MAX = OS_PATH_MAX;

// A copy of one record of the table.
struct OsMemSettings {
  int32_t lSlot;                 // 0 to OS_MEM_SLOTS - 1
  void* pvAddress;               // block address
  EOSMEMTYPE eosmemtype;         // method of the block
  size_t sizetSize;              // size entered for the block
  size_t sizetOffset;            // offset of a file view, else 0
  size_t sizetView;              // size of a file view, else the size
  char szName[OS_MEM_NAME_MAX];  // name of a mapping or named block, else empty
};

// The counters of a manager.
struct OsMemCounters {
  uint32_t u32AC;  // allocation calls, failed ones included
  uint32_t u32CC;  // blocks held
  size_t sizetCB;  // bytes held
  size_t sizetPB;  // peak of sizetCB
  uint32_t u32FC;  // releases
  friend bool operator==(const OsMemCounters&, const OsMemCounters&) = default;
};

// The host's memory entry points, in the form a TWAIN data-source manager
// hands them to its data sources (the standard's calling convention:
// __stdcall on Win32). Allocate returns a handle or null, Lock a pointer.
#if defined(_WIN32)
#define OS_MEM_CALLBACK __stdcall
#else
#define OS_MEM_CALLBACK
#endif
using OsMemHandle = void*;
using PFNOSMEMALLOC = OsMemHandle(OS_MEM_CALLBACK*)(uint32_t a_u32Size);
using PFNOSMEMFREE = void(OS_MEM_CALLBACK*)(OsMemHandle a_handle);
using PFNOSMEMLOCK = void*(OS_MEM_CALLBACK*)(OsMemHandle a_handle);
using PFNOSMEMUNLOCK = void(OS_MEM_CALLBACK*)(OsMemHandle a_handle);

class COsMemImpl;

class COsMem {
public:
  // Makes itself the process-wide memory manager at once, then creates its
  // zeroed implementation. a_lMethod: OS_MEM_METHOD_MALLOC or
  // OS_MEM_METHOD_GLOBALALLOC. With a_bOwned the destructor frees the
  // implementation.
  COsMem(int32_t a_lMethod, bool a_bOwned);
  // Blocks still in the table are not released.
  ~COsMem();
  COsMem(const COsMem&) = delete;
  COsMem& operator=(const COsMem&) = delete;

  // A block of at least a_sizetSize bytes, zero-filled, entered in the table;
  // null on failure (logged, table dumped, crash report written). a_szFile and
  // a_lLine name the caller; a_eoslogflag is OS_LOG_MEM_NORMAL or
  // OS_LOG_MEM_VIRTUAL with the option bits; a_bLock is false only for code
  // that already holds the manager's lock; a_szName (optional) is traced.
  // A full table still hands out the block, untracked.
  void* OsMemAlloc(size_t a_sizetSize, const char* a_szFile, int32_t a_lLine, int32_t a_eoslogflag, bool a_bLock,
                   const char* a_szName = nullptr);
  // Releases a block of the table with the flags of its allocation. With
  // OS_MEM_FLAG_EXTERNAL the block came from elsewhere: without host
  // callbacks it is released, outside the table, by the method the same flags
  // choose on allocation; with them it is taken out of the table and left to
  // the host. Unknown blocks (and double releases) are logged and left alone.
  void OsMemFree(void* a_pvMem, const char* a_szFile, int32_t a_lLine, int32_t a_eoslogflag, bool a_bLock);
  // Releases a block that is not in the table: to the host's free callback, or
  // as global memory without one. No counter changes.
  void FreeHandle(void* a_pvMem, const char* a_szFile, int32_t a_lLine, int32_t a_eoslogflag, bool a_bLock);

  // Pointer of a global-memory or host handle (null for other blocks), and
  // its release.
  void* Lock(void* a_handle);
  void Unlock(void* a_handle);
  // Makes a virtual-memory block of the table read-only or read-write.
  EOSSTS SetAccess(void* a_pvMem, int32_t a_eosmemaccess);
  // Enters a block another module owns (method OS_MEM_METHOD_EXTERNAL).
  EOSSTS Manage(void* a_pvMem, size_t a_sizetSize);
  // A copy of the record holding a_pvMem, or of the first record named
  // exactly a_szFile. A miss is logged at OS_LOG_DEBUG with a_bQuiet, else
  // at OS_LOG_ASSERT.
  EOSSTS SettingsGet(void* a_pvMem, OsMemSettings* a_posmemsettings, bool a_bQuiet);
  EOSSTS SettingsGetByName(const char* a_szFile, OsMemSettings* a_posmemsettings, bool a_bQuiet);
  // Writes the records holding a_pvMem into the log, or every slot for null.
  void Dump(const void* a_pvMem);
  // Installs the host's callbacks; all four or none.
  EOSSTS CallbacksSet(PFNOSMEMALLOC a_pfnalloc, PFNOSMEMFREE a_pfnfree, PFNOSMEMLOCK a_pfnlock,
                      PFNOSMEMUNLOCK a_pfnunlock);
  // The system's allocation granularity; 1 without an implementation.
  size_t GranularityGet() const;
  // The manager's method; OS_MEM_METHOD_UNDEFINED without an implementation.
  int32_t MethodGet() const;
  // The counters; all zero without an implementation.
  OsMemCounters CountersGet() const;

  // Writes the system memory report a_szName (null: the default name) into
  // the log directory.
  void DumpSystem(const char* a_szName);

  // --- Shared and mapped blocks ------------------------------------------
  // A view of a file mapping, entered in the table (method
  // OS_MEM_METHOD_MEMORYMAP) and released with OsMemFree, which removes the
  // view, closes the mapping and the file and applies OS_SHAREDFLAG_TRUNCATE.
  // a_szName names the file (null: memory of this process only, from the
  // page file); a_u64Size and a_u64Offset are 32-bit; a_llView is the view's
  // size, -1 (the rest of the mapping) only for OS_SHAREDALLOC_OPEN.
  // A creation through the page file (OS_SHAREDALLOC_CREATE in modes 3 and 4)
  // writes into the named file a link text that lets another process's
  // OS_SHAREDALLOC_OPEN of the same name reach the same memory. Null on
  // failure (logged; the table is dumped and the crash report written).
  void* OsMemSharedAlloc(int32_t a_eossharedalloc, const char* a_szName, uint64_t a_u64Size, uint64_t a_u64Offset,
                         int64_t a_llView, int32_t a_eossharedlock, uint8_t a_u8Flags, const char* a_szFile,
                         int32_t a_lLine);
  // Moves a mapped block's view to a_u64Offset for a_u64View bytes (0: one
  // granularity from offset 0), never past the mapping; with a_bLock the
  // manager's lock is taken. The block's new address, or null (the block
  // keeps its view when the request is refused; a view that cannot be made
  // leaves it without one, its handles closed).
  void* Remap(void* a_pvMem, uint64_t a_u64Offset, uint64_t a_u64View, const char* a_szFile, int32_t a_lLine,
              uint8_t a_bLock);
  // The lock on the first byte of a mapped block's file: OS_STS_LOCKED or
  // OS_STS_NOTLOCKED as this process holds it after the call;
  // OS_STS_FAILURE for a null address or without an implementation.
  EOSSTS MapLock(void* a_pvMem, const char* a_szFile, int32_t a_lLine);
  EOSSTS MapLockQuery(void* a_pvMem, const char* a_szFile, int32_t a_lLine);
  EOSSTS MapUnlock(void* a_pvMem, const char* a_szFile, int32_t a_lLine);
  // Writes a mapped block's changed pages, from its address to its end, to
  // the file. OS_STS_FAILURE for an address that is no mapped block.
  EOSSTS MapFlush(void* a_pvMem);
  // OS_STS_SUCCESS when the address is a mapped block of the table.
  EOSSTS MapCheck(void* a_pvMem);

  // The process's shared-memory mode (OS_SHAREDMODE_*): Exchange stores it
  // and returns the one before (0 without implementation), logging the new
  // mode while the debug flags are on; Set stores it silently (1 without
  // implementation). A mode set before the first shared block replaces the
  // automatic choice.
  int32_t SharedModeExchange(int32_t a_lMode);
  EOSSTS SharedModeSet(int32_t a_lMode, const char* a_szFile, int32_t a_lLine);

  // The calling thread's block of this name, of at least a_u64Bytes bytes: the
  // same block while it is large enough, else a new one holding the old one's
  // bytes (the old one released). The record carries ":name:<thread id in
  // hex>:". Null for an empty name, a name with ":", a size of 0 or above 32
  // bits, flags other than OS_LOG_MEM_NORMAL or OS_LOG_MEM_VIRTUAL, or a
  // failed allocation.
  void* ThreadSafeAlloc(const char* a_szName, uint64_t a_u64Bytes, int32_t a_eoslogflag, const char* a_szFile,
                        int32_t a_lLine);
  // Releases every thread's block of that name (none for null or ""), then
  // every per-thread block whose thread has ended. Only records whose name
  // begins with ":name:" (and, for the sweep, ":" and a name and a thread id)
  // are taken for per-thread blocks.
  void ThreadSafeFree(const char* a_szName, const char* a_szFile, int32_t a_lLine, int32_t a_eoslogflag);

  // The implementation, for the module's own files.
  COsMemImpl* ImplGet() const { return m_posmemimpl; }

private:
  COsMemImpl* m_posmemimpl;
  bool m_bOwned;
};

COsMem* OsServicesMem();
void OsServicesMemSet(COsMem* a_posmem);

// When the debug flags have OS_LOG_FLAG_HEAPCHECK, validates the process
// heaps (at most 64) and logs the first invalid one with the caller's source
// and line. Always returns 1.
int32_t HeapCheck(const char* a_szFile, int32_t a_lLine);

// Reserves a_u64Size bytes of address space without committing them. Null for
// 0, for a size that does not fit the address space (size_t) and on failure.
void* Reserve(uint64_t a_u64Size);
// Releases a range from Reserve; null is ignored.
void Release(void* a_pvMem);

// --- Diagnostics --------------------------------------------------------------
// DumpSystem's report lists the memory figures, the 16 largest free and used
// stretches of the address space, the loaded modules and a map of the
// resident pages, 64 pages of 4096 bytes to a line. The resident pages come
// from the working-set query on Win32 (QueryWorkingSet of psapi.dll, loaded
// from the system folder on every call; the modules from
// EnumProcessModules). POSIX has no working-set query: the resident pages
// are the pages of the regions in /proc/self/maps whose present bit
// /proc/self/pagemap sets, their protection the region's (r-- read-only, r-x
// and --x executable, rw- read-write, rwx executable and writable), shared
// when the region is a shared mapping; only mapped regions are visited, a
// region without access (reserved address space, as a Windows reservation
// is never in the working set) is passed over, and so is, with a log line, a
// region of more than 16 GiB of address space (a sanitizer's shadow). Modules come from
// dl_iterate_phdr (the program is /proc/self/exe).

// The sizes of the 16 largest free stretches of the address space, largest
// first (MemoryListGet).
constexpr size_t OS_MEM_LIST_SIZES = 16;
struct OsMemList {
  uint32_t u32Count;  // always 16
  uint64_t au64Size[OS_MEM_LIST_SIZES];
};
// 0, or 1 when a_posmemlist is null or the working set cannot be read.
EOSSTS MemoryListGet(OsMemList* a_posmemlist);

// Flushes every volume and empties the process's working set: nonzero when
// the set could be emptied. POSIX flushes with sync(); no call trims a
// process's resident set there, so nothing else is done and the result is 1.
int32_t CleanRam();

// Runs of bits inside byte buffers. Bit n is bit 7 - n % 8 of byte n / 8:
// the most significant bit of each byte comes first. A run fits its buffer
// when first <= 8 * size and count <= 8 * size - first (checked so without
// wrapping around). Each returns 0, or 1 (logged) for a null buffer, a size
// or count of 0 or a run that does not fit.
// Sets (a_bValue nonzero) or clears a_u64Count bits from a_u64First.
int32_t OsMemSetBits(void* a_pvBuffer, uint64_t a_u64Size, uint64_t a_u64First, uint64_t a_u64Count, uint8_t a_bValue);
// Copies a_u64Count bits; the runs must not overlap.
int32_t OsMemCpyBits(void* a_pvDst, uint64_t a_u64DstSize, uint64_t a_u64DstFirst, const void* a_pvSrc,
                     uint64_t a_u64SrcSize, uint64_t a_u64SrcFirst, uint64_t a_u64Count);
// Logs the bits as rows of "1" and "0" (a count of 0: to the end of the
// buffer), each row one line at OS_LOG_ERROR beginning "dspbits>>> " with a
// blank after every 8 characters; with a_bHeader first rows of the
// positions' hundreds (count 100 or more), tens (10 or more) and units
// digits and a row of "~".
int32_t OsMemDspBits(const void* a_pvBuffer, uint64_t a_u64Size, uint64_t a_u64First, uint64_t a_u64Count,
                     uint8_t a_bHeader);

// Copies a_lLength bytes from a_pvSrc to a_pvDst with the bytes of every
// pair swapped; an odd last byte is copied as it is. Nothing outside the
// length is read or written; a length of 0 or less does nothing. The buffers
// may be the same, not otherwise overlapping.
void SwapBytes(void* a_pvDst, const void* a_pvSrc, ptrdiff_t a_lLength);

// Adds every byte of the data to *a_pu32Accumulator (a raw 32-bit sum) and
// returns that sum folded twice into 16 bits plus carry: (s & 0xFFFF) +
// (s >> 16), and again. 0 for a null accumulator, or null data with a length.
uint32_t Checksum(const void* a_pvData, size_t a_sizetLength, uint32_t* a_pu32Accumulator);

// Scrambles in place a text that ends with two zero bytes (inner single zero
// bytes belong to it): the key (the smallest byte from 1 up that is not in the
// text) comes first, then every byte of the text combined with the key, then
// the key again at the next position k, a zero at k + 1 and, when k is below
// 54, another zero at k + 2. The result is one or two bytes longer than the
// text: OS_STS_RESOURCE (text unchanged) when it does not fit a_sizetCapacity
// bytes or when no two zero bytes end the text within it, OS_STS_NOTFOUND
// when every byte value is in the text, OS_STS_BADARG for a null text.
EOSSTS Scramble(char* a_szText, size_t a_sizetCapacity);
// Undoes Scramble in place: the bytes after the key, up to the first zero,
// move back one position combined with the key, and two zero bytes end the
// result. OS_STS_BADARG for a null text.
EOSSTS Unscramble(char* a_szText);

// A pointer-sized value as the library prints addresses: upper-case hex
// digits, two per byte of a pointer, the same on both backends.
class OsMemPointerText {
public:
  explicit OsMemPointerText(const void* a_pv) : OsMemPointerText(reinterpret_cast<uintptr_t>(a_pv)) {}
  explicit OsMemPointerText(uintptr_t a_uptrValue);
  const char* c_str() const { return m_sz; }

private:
  char m_sz[2 * sizeof(void*) + 1];
};

// Trace lines of object creation and deletion (see OsMemNew, OsMemDelete).
void OsMemNewTrace(const void* a_pvObject, size_t a_sizetSize, const char* a_szClass, const char* a_szFile,
                   int32_t a_lLine);
void OsMemDeleteTrace(const void* a_pvObject, const char* a_szFile, int32_t a_lLine);

// Creates an object with the language's own allocation, null instead of an
// exception on failure. With the debug flags on the creation is logged
// ("mem>>> addr:... size:... new <class>"); a null result is logged as
// "OsMemNew failed...". a_szFile and a_lLine name the caller.
template <class T, class... Args>
T* OsMemNew(const char* a_szClass, const char* a_szFile, int32_t a_lLine, Args&&... a_args) {
  T* pt = new (std::nothrow) T(std::forward<Args>(a_args)...);
  OsMemNewTrace(pt, sizeof(T), a_szClass, a_szFile, a_lLine);
  return pt;
}

// Deletes an object made by OsMemNew, logging "mem>>> addr:... delete-object"
// first when the debug flags are on. Null is ignored.
template <class T>
void OsMemDelete(T* a_pt, const char* a_szFile, int32_t a_lLine) {
  if (!a_pt) return;
  OsMemDeleteTrace(a_pt, a_szFile, a_lLine);
  delete a_pt;
}
