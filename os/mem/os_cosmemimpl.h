// Inside the memory manager: the table of records, its index by address, the
// free-slot bitmap, and the manager's state. For the module's own files only.
//
// Every member below is guarded by m_lLock, except the method and the
// granularity (set at construction), the callbacks (atomic) and the cells of
// blocks waiting to be entered (OsMemPending). Code that holds the lock
// passes a_bLock = false to the manager's operations.
#pragma once

#include "mem/os_cosmem.h"

#include <atomic>
#include <cstring>

// One record of the table.
struct OsMemRecord {
  EOSMEMTYPE eosmemtype;         // method of the block
  void* pvAddress;               // block address (kept after release)
  size_t sizetSize;              // size entered for the block
  size_t sizetOffset;            // offset of a file view, else 0
  size_t sizetView;              // size of a file view, else the size
  char szName[OS_MEM_NAME_MAX];  // name of a mapping or named block, else empty
  uint32_t u32MapFlags;          // flags of a mapping
  OsHandle hFile;                // file behind a mapping
  OsHandle hMapping;             // file-mapping object
};

// Block address -> slot. Open addressing with linear probing in a fixed array
// twice the size of the table, so probes stay short and nothing is allocated.
// The same address may sit in several slots (a block released behind the
// manager's back and handed out again); Find then gives the lowest slot, as
// a scan of the table from slot 0 would.
class OsMemIndex {
public:
  static constexpr uint32_t kEntries = 2 * OS_MEM_SLOTS;

  int32_t Find(const void* a_pv) const {
    const int32_t lEntry = FindEntry(a_pv);
    return lEntry < 0 ? -1 : m_aentry[lEntry].lSlot;
  }

  // The position of the entry Find reports, for EraseEntry; -1 when none.
  int32_t FindEntry(const void* a_pv) const {
    int32_t lEntry = -1;
    for (uint32_t u = Home(a_pv); m_aentry[u].pv; u = (u + 1) & kMask) {
      if (m_aentry[u].pv == a_pv && (lEntry < 0 || m_aentry[u].lSlot < m_aentry[lEntry].lSlot)) {
        lEntry = static_cast<int32_t>(u);
      }
    }
    return lEntry;
  }
  int32_t SlotAt(int32_t a_lEntry) const { return m_aentry[a_lEntry].lSlot; }

  // Calls a_fn(slot) for every slot holding a_pv, in no particular order.
  template <class Fn>
  void ForEach(const void* a_pv, Fn a_fn) const {
    for (uint32_t u = Home(a_pv); m_aentry[u].pv; u = (u + 1) & kMask) {
      if (m_aentry[u].pv == a_pv) a_fn(m_aentry[u].lSlot);
    }
  }

  void Insert(void* a_pv, int32_t a_lSlot) {
    uint32_t u = Home(a_pv);
    while (m_aentry[u].pv) u = (u + 1) & kMask;
    m_aentry[u] = {a_pv, a_lSlot};
  }

  // Removes the entry (a_pv, a_lSlot) and closes the gap it leaves, so that
  // no entry ends up behind an empty one on its probe path.
  void Erase(const void* a_pv, int32_t a_lSlot) {
    uint32_t u = Home(a_pv);
    while (m_aentry[u].pv && !(m_aentry[u].pv == a_pv && m_aentry[u].lSlot == a_lSlot)) u = (u + 1) & kMask;
    if (m_aentry[u].pv) EraseEntry(static_cast<int32_t>(u));
  }

  void EraseEntry(int32_t a_lEntry) {
    uint32_t uHole = static_cast<uint32_t>(a_lEntry);
    for (uint32_t uNext = (uHole + 1) & kMask; m_aentry[uNext].pv; uNext = (uNext + 1) & kMask) {
      // An entry moves into the hole unless its home lies after the hole,
      // cyclically, up to its own position.
      const uint32_t uHome = Home(m_aentry[uNext].pv);
      const bool bStays = ((uNext - uHome) & kMask) < ((uNext - uHole) & kMask);
      if (!bStays) {
        m_aentry[uHole] = m_aentry[uNext];
        uHole = uNext;
      }
    }
    m_aentry[uHole] = {nullptr, -1};
  }

private:
  static constexpr uint32_t kMask = kEntries - 1;
  static_assert((kEntries & kMask) == 0, "the index size is a power of two");

  static uint32_t Home(const void* a_pv) {
    // Fibonacci hashing of the address: the top bits of the product.
    const uint64_t u64 = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a_pv)) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(u64 >> 53) & kMask;
  }

  struct Entry {
    void* pv;
    int32_t lSlot;
  };
  Entry m_aentry[kEntries]{};
};

// The free slots: one bit per slot in 64-bit words, and one bit per word that
// still has a free slot, so the lowest free slot is two bit scans away.
class OsMemFreeSlots {
public:
  OsMemFreeSlots() {
    for (uint64_t& u64 : m_au64Free) u64 = ~0ull;
    m_u32Words = (kWords == 32) ? ~0u : ((1u << kWords) - 1);
  }

  // The lowest free slot; -1 when none is free.
  int32_t Lowest() const {
    if (!m_u32Words) return -1;
    const int iWord = __builtin_ctz(m_u32Words);
    return iWord * 64 + __builtin_ctzll(m_au64Free[iWord]);
  }

  // Takes the lowest free slot; -1 when none is free.
  int32_t Take() {
    if (!m_u32Words) return -1;
    const int iWord = __builtin_ctz(m_u32Words);
    const int iBit = __builtin_ctzll(m_au64Free[iWord]);
    m_au64Free[iWord] &= m_au64Free[iWord] - 1;
    if (!m_au64Free[iWord]) m_u32Words &= ~(1u << iWord);
    m_lFree.store(m_lFree.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    return iWord * 64 + iBit;
  }

  void Give(int32_t a_lSlot) {
    const int iWord = a_lSlot / 64;
    m_au64Free[iWord] |= 1ull << (a_lSlot % 64);
    m_u32Words |= 1u << iWord;
    m_lFree.store(m_lFree.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }

  // The number of free slots; read without the lock too (it is changed only
  // under it), so it may be stale by the time it is used.
  int32_t FreeCount() const { return m_lFree.load(std::memory_order_relaxed); }

private:
  static constexpr int kWords = OS_MEM_SLOTS / 64;
  static_assert(OS_MEM_SLOTS % 64 == 0 && kWords <= 32, "the bitmap covers the table in whole words");
  uint64_t m_au64Free[kWords];
  uint32_t m_u32Words;
  std::atomic<int32_t> m_lFree{OS_MEM_SLOTS};
};

// Threads that may enter their blocks in the table later than they hand them
// out: each thread using the manager has a number below this for its life.
constexpr int32_t OS_MEM_THREADS = 64;

// A block a thread has handed out without taking the lock. Only its thread
// fills the cell, and only while it is empty; whoever holds the manager's lock
// next enters the block in the table (counters, first free slot) and empties
// the cell. So every operation under the lock sees the block as entered.
struct alignas(64) OsMemPending {
  std::atomic<void*> pvMem{nullptr};  // null: empty
  EOSMEMTYPE eosmemtype = OS_MEM_METHOD_UNDEFINED;
  size_t sizetEntered = 0;
};

class COsMemImpl {
public:
  // The lock and the counters share the first cache line: the fast path
  // touches them together.
  alignas(64) int32_t m_lLock = 0;
  EOSMEMTYPE m_eosmemtype = OS_MEM_METHOD_GLOBALALLOC;
  uint32_t m_u32AC = 0;
  uint32_t m_u32CC = 0;
  uint32_t m_u32FC = 0;
  size_t m_sizetCB = 0;
  size_t m_sizetPB = 0;
  size_t m_sizetGranularity = 1;
  int32_t m_lSharedMode = 0;
  // The host's callbacks: read outside the lock by allocation and release.
  std::atomic<PFNOSMEMALLOC> m_pfnalloc{nullptr};
  std::atomic<PFNOSMEMFREE> m_pfnfree{nullptr};
  std::atomic<PFNOSMEMLOCK> m_pfnlock{nullptr};
  std::atomic<PFNOSMEMUNLOCK> m_pfnunlock{nullptr};

  void* m_apvAddress[OS_MEM_SLOTS]{};  // null marks a free slot
  OsMemRecord m_aosmemrecord[OS_MEM_SLOTS]{};
  OsMemIndex m_index;
  OsMemFreeSlots m_freeslots;
  OsMemPending m_apending[OS_MEM_THREADS];  // by thread number

  // Enters the blocks waiting in the cells; the caller holds the lock.
  // SlotEnter does it first, so blocks keep taking the first free slot in
  // the order they were handed out.
  void PendingEnter();

  // The lowest slot holding a_pv; -1 when none does.
  int32_t SlotFind(const void* a_pv) const { return a_pv ? m_index.Find(a_pv) : -1; }

  // Enters a block in the first free slot (offset 0, view = size, name and
  // mapping fields untouched: a cleared slot has them empty). -1 when the
  // table is full.
  int32_t SlotEnter(void* a_pv, EOSMEMTYPE a_eosmemtype, size_t a_sizetSize) {
    PendingEnter();
    return SlotPut(a_pv, a_eosmemtype, a_sizetSize);
  }
  // The same once the waiting blocks are entered.
  int32_t SlotPut(void* a_pv, EOSMEMTYPE a_eosmemtype, size_t a_sizetSize) {
    const int32_t lSlot = m_freeslots.Take();
    if (lSlot < 0) return -1;
    m_apvAddress[lSlot] = a_pv;
    OsMemRecord& record = m_aosmemrecord[lSlot];
    record.eosmemtype = a_eosmemtype;
    record.pvAddress = a_pv;
    record.sizetSize = a_sizetSize;
    record.sizetOffset = 0;
    record.sizetView = a_sizetSize;
    m_index.Insert(a_pv, lSlot);
    return lSlot;
  }
  // A block entered and freed at once, where no slot holds its address: the
  // first free slot's record is left as the two leave it. False when the
  // table is full.
  bool SlotPass(void* a_pv) {
    const int32_t lSlot = m_freeslots.Lowest();
    if (lSlot < 0) return false;
    OsMemRecord& record = m_aosmemrecord[lSlot];
    record.pvAddress = a_pv;
    record.sizetOffset = 0;
    RecordClear(record);
    return true;
  }

  // Frees a slot: its address-table entry, method, size, view and name. The
  // record keeps the block's address.
  void SlotClear(int32_t a_lSlot) {
    m_index.Erase(m_apvAddress[a_lSlot], a_lSlot);
    SlotRelease(a_lSlot);
  }
  // The same for the slot of an index entry found with m_index.FindEntry.
  void SlotClearEntry(int32_t a_lEntry) {
    const int32_t lSlot = m_index.SlotAt(a_lEntry);
    m_index.EraseEntry(a_lEntry);
    SlotRelease(lSlot);
  }

  // Points a slot at a new address (a view that moved).
  void SlotMove(int32_t a_lSlot, void* a_pvNew) {
    m_index.Erase(m_apvAddress[a_lSlot], a_lSlot);
    m_apvAddress[a_lSlot] = a_pvNew;
    m_aosmemrecord[a_lSlot].pvAddress = a_pvNew;
    m_index.Insert(a_pvNew, a_lSlot);
  }

private:
  void SlotRelease(int32_t a_lSlot) {
    m_apvAddress[a_lSlot] = nullptr;
    RecordClear(m_aosmemrecord[a_lSlot]);
    m_freeslots.Give(a_lSlot);
  }

  static void RecordClear(OsMemRecord& a_osmemrecord) {
    a_osmemrecord.eosmemtype = OS_MEM_METHOD_UNDEFINED;
    a_osmemrecord.sizetSize = 0;
    a_osmemrecord.sizetView = 0;
    a_osmemrecord.szName[0] = '\0';
  }
};

// Writes the records of the slots holding a_pvMem (every slot for null) into
// the log. The caller holds the manager's lock.
void OsMemDumpLocked(const COsMemImpl* a_posmemimpl, const void* a_pvMem);

// The crash report a failed allocation writes into the log directory.
constexpr char OS_MEM_CRASH_REPORT[] = "ZorMemCrash.txt";

// Map flags the module keeps for itself beside the OS_MAPFLAG_* values.
constexpr uint32_t OS_MAPFLAG_REMOVE = 0x100;  // the release removes the file (it goes with its creator's block)
constexpr uint32_t OS_MAPFLAG_NOVIEW = 0x200;  // a failed Remap left the block without view, mapping and file

// Releases the view, mapping and file of a memory-map record when its block
// is freed. The caller holds the manager's lock.
void OsMemMapRelease(const OsMemRecord& a_osmemrecord, const char* a_szFile, int32_t a_lLine);

// Writes the system memory report a_szName (null: the default name) into the
// log directory. The crash report of a failed allocation runs it under the
// manager's lock, so it must not allocate through the manager.
void OsMemSystemReport(const char* a_szName);
