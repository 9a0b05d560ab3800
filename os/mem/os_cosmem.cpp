// The memory manager: allocation and release through the table, the host's
// callbacks, Lock/Unlock, SetAccess, Manage, the record queries and the dump.
#include "mem/os_cosmem.h"

#include "log/os_coslog.h"
#include "mem/os_cosmemimpl.h"
#include "mem/os_cosmemplatform.h"
#include "string/os_cosstring.h"
#include "sync/os_cossync.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

// Rare paths (log lines, traces, failures) stay out of the allocation and
// release paths.
#define OS_MEM_COLD __attribute__((cold, noinline))

namespace {

constexpr const char* kModule = "os_cosmem";
constexpr const char* kCrashReport = "ZorMemCrash.txt";
constexpr size_t kHeapsMax = 64;

std::atomic<COsMem*> s_posmem{nullptr};

// Trace letters by method: allocation lines, release lines.
constexpr char kAllocLetters[] = ".mgvfe..";
constexpr char kFreeLetters[] = ".mgvfed..";

char AllocLetter(EOSMEMTYPE a_eosmemtype) {
  return (a_eosmemtype >= 0 && a_eosmemtype < static_cast<int32_t>(sizeof(kAllocLetters) - 1))
             ? kAllocLetters[a_eosmemtype]
             : '.';
}

char FreeLetter(EOSMEMTYPE a_eosmemtype) {
  return (a_eosmemtype >= 0 && a_eosmemtype < static_cast<int32_t>(sizeof(kFreeLetters) - 1))
             ? kFreeLetters[a_eosmemtype]
             : '.';
}

// The log's debug flags, 0 without a log: one read per operation.
int32_t DebugFlags() {
  COsLog* poslog = OsServicesLog();
  return poslog ? poslog->DebugGet() : 0;
}

// Enters the blocks waiting in every cell but a_lThreadKept's (-1: every
// cell). The caller holds the lock.
void PendingEnterBut(COsMemImpl* a_posmemimpl, int32_t a_lThreadKept);

// Takes the manager's spin lock for a scope when asked to, and enters the
// blocks waiting in the cells either way (without a_bLock the caller holds
// the lock). The free word is taken here at once (the lock word's protocol:
// 0 free, 1 taken); a taken one is waited for by OsSyncLock.
class LockScope {
public:
  LockScope(COsMemImpl* a_posmemimpl, bool a_bLock, int32_t a_lThreadKept = -1)
      : m_plLock(a_bLock ? &a_posmemimpl->m_lLock : nullptr) {
    if (m_plLock) {
      int32_t lExpected = 0;
      if (!std::atomic_ref<int32_t>(*m_plLock).compare_exchange_strong(lExpected, 1, std::memory_order_acquire,
                                                                       std::memory_order_relaxed)) [[unlikely]] {
        OsSyncLock(m_plLock);
      }
    }
    PendingEnterBut(a_posmemimpl, a_lThreadKept);
  }
  ~LockScope() { Unlock(); }
  void Unlock() {
    if (m_plLock) std::atomic_ref<int32_t>(*m_plLock).store(0, std::memory_order_release);
    m_plLock = nullptr;
  }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

private:
  int32_t* m_plLock;
};

// Thread numbers, for the cells of blocks waiting to be entered. A thread
// takes the lowest free number at its first allocation and gives it back
// when it ends; a thread that finds none, or allocates while it ends, enters
// its blocks under the lock.
constexpr int32_t kThreadUnset = -1;
constexpr int32_t kThreadNone = -2;
std::atomic<bool> s_abThreadTaken[OS_MEM_THREADS];
std::atomic<int32_t> s_lThreadsPeak{0};  // one past the highest number ever taken
constinit thread_local int32_t t_lThread = kThreadUnset;

struct ThreadNumberGiveBack {
  ~ThreadNumberGiveBack() {
    const int32_t lThread = t_lThread;
    t_lThread = kThreadNone;
    // The next thread with this number finds a cell this one left full, and
    // has it entered under the lock before it uses the cell.
    if (lThread >= 0) s_abThreadTaken[lThread].store(false, std::memory_order_release);
  }
};

OS_MEM_COLD int32_t ThreadNumberTake() {
  t_lThread = kThreadNone;
  for (int32_t lThread = 0; lThread < OS_MEM_THREADS; ++lThread) {
    bool bTaken = false;
    if (s_abThreadTaken[lThread].load(std::memory_order_relaxed) ||
        !s_abThreadTaken[lThread].compare_exchange_strong(bTaken, true, std::memory_order_acquire)) {
      continue;
    }
    int32_t lPeak = s_lThreadsPeak.load(std::memory_order_relaxed);
    while (lPeak <= lThread && !s_lThreadsPeak.compare_exchange_weak(lPeak, lThread + 1, std::memory_order_relaxed)) {
    }
    static thread_local ThreadNumberGiveBack s_givebackAtExit;
    t_lThread = lThread;
    return lThread;
  }
  return kThreadNone;
}

OS_MEM_COLD void ImplMissing(int32_t a_lLine) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, "mem>>> m_posmemimpl is null...");
}

OS_MEM_COLD void ErrorHere(const char* a_szFile, int32_t a_lLine) {
  OsLogPrintf(OsServicesLog(), a_szFile, a_lLine, OS_LOG_ERROR, "mem>>> The error occurred here...");
}

// Validates the process heaps; each invalid one is logged with a_szMessage
// and the caller's position. With a_bFirstOnly the walk stops there.
OS_MEM_COLD void HeapsValidate(const char* a_szMessage, const char* a_szFile, int32_t a_lLine, bool a_bFirstOnly) {
  void* apvHeap[kHeapsMax];
  const size_t sizetHeaps = OsMemPlatformHeaps(apvHeap, kHeapsMax);
  for (size_t i = 0; i < sizetHeaps; ++i) {
    if (OsMemPlatformHeapValid(apvHeap[i])) continue;
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "%s", a_szMessage);
    ErrorHere(a_szFile, a_lLine);
    if (a_bFirstOnly) return;
  }
}

uintptr_t HandleValue(OsHandle a_handle) {
#ifdef _WIN32
  return reinterpret_cast<uintptr_t>(a_handle);
#else
  return static_cast<uintptr_t>(static_cast<intptr_t>(a_handle));
#endif
}

bool IsVirtualFlags(int32_t a_eoslogflag) { return (a_eoslogflag & 0x7FFF) == OS_LOG_MEM_VIRTUAL; }

// Releases a block of one of the system methods (not a memory map).
void ReleaseBlock(const COsMemImpl* a_posmemimpl, EOSMEMTYPE a_eosmemtype, void* a_pvMem, const char* a_szFile,
                  int32_t a_lLine) {
  switch (a_eosmemtype) {
    case OS_MEM_METHOD_MALLOC: std::free(a_pvMem); break;
    case OS_MEM_METHOD_GLOBALALLOC: OsMemPlatformGlobalFree(a_pvMem); break;
    case OS_MEM_METHOD_VIRTUAL:
      if (!OsMemPlatformVirtualFree(a_pvMem)) {
        OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "mem>>> VirtualFree failed...%s",
                    OsMemPointerText(a_pvMem).c_str());
        ErrorHere(a_szFile, a_lLine);
      }
      break;
    case OS_MEM_METHOD_EXTERNAL: break;
    case OS_MEM_METHOD_DSM:
      if (PFNOSMEMFREE pfnfree = a_posmemimpl->m_pfnfree) {
        pfnfree(a_pvMem);
      } else {
        OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> m_pfnfree is null...");
      }
      break;
    default:
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> Unrecognized eosmemtype...%d",
                  static_cast<int>(a_eosmemtype));
      ErrorHere(a_szFile, a_lLine);
      break;
  }
}

OS_MEM_COLD void TraceAlloc(const COsMemImpl* a_posmemimpl, int32_t a_lLevel, const char* a_szFile, int32_t a_lLine,
                            char a_cLetter, const char* a_szSign, const void* a_pvMem, size_t a_sizetSize,
                            const char* a_szName) {
  OsLogPrintf(OsServicesLog(), a_szFile, a_lLine, a_lLevel,
              "mem>>> %c%s AD:%s   SZ:%-9zu  AC:%-6u  FC:%-6u  CC:%-6u  CB:%-9zu  PB:%-9zu  FN:%s", a_cLetter, a_szSign,
              OsMemPointerText(a_pvMem).c_str(), a_sizetSize, a_posmemimpl->m_u32AC, a_posmemimpl->m_u32FC,
              a_posmemimpl->m_u32CC, a_posmemimpl->m_sizetCB, a_posmemimpl->m_sizetPB, a_szName ? a_szName : "");
}

}  // namespace

COsMem* OsServicesMem() { return s_posmem.load(std::memory_order_acquire); }

void OsServicesMemSet(COsMem* a_posmem) { s_posmem.store(a_posmem, std::memory_order_release); }

COsMem::COsMem(int32_t a_lMethod, bool a_bOwned) : m_posmemimpl(nullptr), m_bOwned(a_bOwned) {
  OsServicesMemSet(this);
  m_posmemimpl = OsMemNew<COsMemImpl>("COsMemImpl", kModule, __LINE__);
  if (!m_posmemimpl) return;
  m_posmemimpl->m_eosmemtype = static_cast<EOSMEMTYPE>(a_lMethod);
  m_posmemimpl->m_sizetGranularity = OsMemPlatformGranularity();
}

COsMem::~COsMem() {
  if (m_bOwned) OsMemDelete(m_posmemimpl, kModule, __LINE__);
  if (OsServicesMem() == this) OsServicesMemSet(nullptr);
}

namespace {

// A block as the system gave it: its method and the size entered for it.
struct Obtained {
  void* pvMem;
  EOSMEMTYPE eosmemtype;
  size_t sizetEntered;
};

OS_MEM_COLD void AllocWithoutImpl(const char* a_szFile, int32_t a_lLine) {
  ImplMissing(__LINE__);
  OsLogPrintf(OsServicesLog(), a_szFile, a_lLine, OS_LOG_ERROR, "mem>>> Error occurred here...");
}

OS_MEM_COLD void LogAssert(int32_t a_lLine, const char* a_szMessage) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, "%s", a_szMessage);
}

OS_MEM_COLD void LogTooLarge(int32_t a_lLine, const char* a_szMessage, size_t a_sizetSize) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, "%s%zu", a_szMessage, a_sizetSize);
}

// Obtains a block by the method the flags choose: the host's callback for an
// external block when one is installed, virtual memory for 0x1100, else the
// manager's method. The heap methods add OS_MEM_SLACK bytes; a size they
// would carry past SIZE_MAX is refused.
Obtained ObtainBlock(const COsMemImpl* a_posmemimpl, size_t a_sizetSize, int32_t a_eoslogflag) {
  const bool bFits = a_sizetSize <= SIZE_MAX - OS_MEM_SLACK;
  Obtained obtained{nullptr, a_posmemimpl->m_eosmemtype, 0};
  PFNOSMEMALLOC pfnalloc =
      (a_eoslogflag & OS_MEM_FLAG_EXTERNAL) ? a_posmemimpl->m_pfnalloc.load(std::memory_order_acquire) : nullptr;
  if (pfnalloc) [[unlikely]] {
    obtained.eosmemtype = OS_MEM_METHOD_DSM;
#if SIZE_MAX > UINT32_MAX
    if (a_sizetSize > UINT32_MAX) {
      LogTooLarge(__LINE__, "mem>>> a_sizetSize does not fit the host's 32 bits...", a_sizetSize);
      return obtained;
    }
#endif
    obtained.pvMem = pfnalloc(static_cast<uint32_t>(a_sizetSize));
    obtained.sizetEntered = obtained.pvMem ? a_sizetSize : 0;
    return obtained;
  }
  if (!bFits) [[unlikely]] {
    obtained.eosmemtype = IsVirtualFlags(a_eoslogflag) ? OS_MEM_METHOD_VIRTUAL : a_posmemimpl->m_eosmemtype;
    LogTooLarge(__LINE__, "mem>>> a_sizetSize is too large...", a_sizetSize);
    if (obtained.eosmemtype == OS_MEM_METHOD_MALLOC) LogAssert(__LINE__, "mem>>> memory manager failed to allocate...");
    return obtained;
  }
  if (IsVirtualFlags(a_eoslogflag)) [[unlikely]] {
    obtained.eosmemtype = OS_MEM_METHOD_VIRTUAL;
    obtained.pvMem = OsMemPlatformVirtualAlloc(a_sizetSize + OS_MEM_SLACK, &obtained.sizetEntered);
    return obtained;
  }
  switch (obtained.eosmemtype) {
    case OS_MEM_METHOD_MALLOC:
      obtained.pvMem = OsMemHeapZeroed(a_sizetSize + OS_MEM_SLACK);
      obtained.sizetEntered = obtained.pvMem ? a_sizetSize + OS_MEM_SLACK : 0;
      if (!obtained.pvMem) LogAssert(__LINE__, "mem>>> memory manager failed to allocate...");
      break;
    case OS_MEM_METHOD_GLOBALALLOC:
      obtained.pvMem = OsMemPlatformGlobalAlloc(a_sizetSize + OS_MEM_SLACK, (a_eoslogflag & OS_MEM_FLAG_MOVEABLE) != 0,
                                                &obtained.sizetEntered);
      break;
    default:
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> unrecognized method...%d",
                  static_cast<int>(obtained.eosmemtype));
      break;
  }
  return obtained;
}

OS_MEM_COLD void TableFull(EOSMEMTYPE a_eosmemtype) {
  LogAssert(__LINE__, "mem>>> No free slots...");
  LogAssert(__LINE__, a_eosmemtype == OS_MEM_METHOD_DSM ? ">>> memory manager failed to allocate..."
                                                        : "mem>>> memory manager failed to allocate...");
}

// Enters an obtained block: the counters and the first free slot (a full
// table is reported, and the block stays untracked). -1 when no slot took it.
int32_t Enter(COsMemImpl* a_posmemimpl, const Obtained& a_obtained) {
  ++a_posmemimpl->m_u32AC;
  ++a_posmemimpl->m_u32CC;
  const int32_t lSlot = a_posmemimpl->SlotPut(a_obtained.pvMem, a_obtained.eosmemtype, a_obtained.sizetEntered);
  if (lSlot < 0) [[unlikely]]
    TableFull(a_obtained.eosmemtype);
  a_posmemimpl->m_sizetCB += a_obtained.sizetEntered;
  if (a_posmemimpl->m_sizetCB > a_posmemimpl->m_sizetPB) a_posmemimpl->m_sizetPB = a_posmemimpl->m_sizetCB;
  return lSlot;
}

// Leaves an obtained block in the calling thread's cell, to be entered by the
// next operation under the lock. Refused (false) while the cell holds a block
// still, when the thread has no number, and when the table may have too few
// free slots for every cell, so that a full table is reported by the call
// that finds it.
bool PendingPut(COsMemImpl* a_posmemimpl, const Obtained& a_obtained) {
  int32_t lThread = t_lThread;
  if (lThread < 0) [[unlikely]] {
    if (lThread == kThreadNone) return false;
    lThread = ThreadNumberTake();
    if (lThread < 0) return false;
  }
  OsMemPending& pending = a_posmemimpl->m_apending[lThread];
  if (pending.pvMem.load(std::memory_order_acquire)) return false;
  if (a_posmemimpl->m_freeslots.FreeCount() <= s_lThreadsPeak.load(std::memory_order_relaxed)) return false;
  pending.eosmemtype = a_obtained.eosmemtype;
  pending.sizetEntered = a_obtained.sizetEntered;
  pending.pvMem.store(a_obtained.pvMem, std::memory_order_release);
  return true;
}

// Enters a_pvMem, waiting in a_pending, and frees it at once, emptying the
// cell, with the same counters and records as the two steps would leave;
// a_peosmemtype receives the block's method. False when the block is no
// longer waiting (another thread's operation entered it), and when freeing
// it takes the two steps (a slot holds the address already, or the table is
// full): the block is then entered, to be freed by the caller.
bool Pass(COsMemImpl* a_posmemimpl, OsMemPending& a_pending, void* a_pvMem, EOSMEMTYPE* a_peosmemtype) {
  if (a_pending.pvMem.load(std::memory_order_relaxed) != a_pvMem) return false;
  const Obtained obtained{a_pvMem, a_pending.eosmemtype, a_pending.sizetEntered};
  a_pending.pvMem.store(nullptr, std::memory_order_release);
  if (a_posmemimpl->m_index.FindEntry(obtained.pvMem) >= 0 || !a_posmemimpl->SlotPass(obtained.pvMem)) [[unlikely]] {
    Enter(a_posmemimpl, obtained);
    return false;
  }
  ++a_posmemimpl->m_u32AC;
  ++a_posmemimpl->m_u32FC;
  const size_t sizetHeld = a_posmemimpl->m_sizetCB + obtained.sizetEntered;
  if (sizetHeld > a_posmemimpl->m_sizetPB) a_posmemimpl->m_sizetPB = sizetHeld;
  *a_peosmemtype = obtained.eosmemtype;
  return true;
}

// What follows an allocation besides the bookkeeping, under the lock: the
// heap check, the trace line, the hand-over of an external block, and on a
// failure the table dump and the crash report.
OS_MEM_COLD void AllocAftermath(COsMemImpl* a_posmemimpl, const Obtained& a_obtained, int32_t a_lSlot, int32_t a_lDebug,
                                const char* a_szFile, int32_t a_lLine, int32_t a_eoslogflag, const char* a_szName) {
  if (a_lDebug & OS_LOG_FLAG_HEAPCHECK) {
    HeapsValidate("mem>>> HeapValidate after allocation failed...", a_szFile, a_lLine, false);
  }
  const int32_t lLevel = a_eoslogflag & 0xFFFF;
  if (a_lDebug) {
    TraceAlloc(a_posmemimpl, lLevel, a_szFile, a_lLine, a_lSlot >= 0 ? AllocLetter(a_obtained.eosmemtype) : '.', "+  ",
               a_obtained.pvMem, a_obtained.sizetEntered, a_szName);
  }
  if ((a_eoslogflag & OS_MEM_FLAG_EXTERNAL) && a_obtained.pvMem) {
    // Handed over at once: the block leaves the table and the counters.
    ++a_posmemimpl->m_u32FC;
    --a_posmemimpl->m_u32CC;
    a_posmemimpl->m_sizetCB -= a_obtained.sizetEntered;
    if (a_lDebug) {
      TraceAlloc(a_posmemimpl, lLevel, a_szFile, a_lLine, FreeLetter(a_obtained.eosmemtype), "-* ", a_obtained.pvMem,
                 a_obtained.sizetEntered, a_szName);
    }
    if (a_lSlot >= 0) {
      a_posmemimpl->SlotClear(a_lSlot);
    } else {
      LogAssert(__LINE__, "mem>>> Failed to find address...");
    }
  }
  if (!a_obtained.pvMem) {
    OsLogPrintf(OsServicesLog(), a_szFile, a_lLine, OS_LOG_ASSERT, "mem>>> Error occurred here...");
    OsMemDumpLocked(a_posmemimpl, nullptr);
    OsMemSystemReport(kCrashReport);
  }
}

OS_MEM_COLD void FreeNull(const char* a_szFile, int32_t a_lLine) {
  LogAssert(__LINE__, "mem>>> Attempt to free a NULL value...");
  ErrorHere(a_szFile, a_lLine);
}

OS_MEM_COLD void FreeForeign(const COsMemImpl* a_posmemimpl, void* a_pvMem, const char* a_szFile, int32_t a_lLine,
                             int32_t a_eoslogflag) {
  // A block handed to us by another module: released by the method these
  // flags choose on allocation, outside the table.
  if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG,
                "mem>>> freeing value given to us by another DLL...%s", OsMemPointerText(a_pvMem).c_str());
  }
  ReleaseBlock(a_posmemimpl, IsVirtualFlags(a_eoslogflag) ? OS_MEM_METHOD_VIRTUAL : a_posmemimpl->m_eosmemtype, a_pvMem,
               a_szFile, a_lLine);
}

OS_MEM_COLD void FreeUnknown(const void* a_pvMem, const char* a_szFile, int32_t a_lLine) {
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> Can't find managed item...%s",
              OsMemPointerText(a_pvMem).c_str());
  ErrorHere(a_szFile, a_lLine);
}

OS_MEM_COLD void FreeTrace(const COsMemImpl* a_posmemimpl, const OsMemRecord& a_osmemrecord, void* a_pvMem,
                           const char* a_szFile, int32_t a_lLine, int32_t a_eoslogflag) {
  TraceAlloc(a_posmemimpl, a_eoslogflag & 0xFFF, a_szFile, a_lLine, FreeLetter(a_osmemrecord.eosmemtype),
             (a_eoslogflag & OS_MEM_FLAG_EXTERNAL) ? "-**" : "-  ", a_pvMem, a_osmemrecord.sizetSize,
             a_osmemrecord.szName);
}

}  // namespace

void* COsMem::OsMemAlloc(size_t a_sizetSize, const char* a_szFile, int32_t a_lLine, int32_t a_eoslogflag, bool a_bLock,
                         const char* a_szName) {
  COsMemImpl* posmemimpl = m_posmemimpl;
  if (!posmemimpl) [[unlikely]] {
    AllocWithoutImpl(a_szFile, a_lLine);
    return nullptr;
  }
  const int32_t lDebug = DebugFlags();
  if (lDebug & OS_LOG_FLAG_HEAPCHECK) [[unlikely]] {
    HeapsValidate("mem>>> HeapValidate before allocation failed...", a_szFile, a_lLine, false);
  }
  // The block is obtained before the lock is taken: nothing of the table is
  // needed for it, and the lock stays short.
  const Obtained obtained = ObtainBlock(posmemimpl, a_sizetSize, a_eoslogflag);

  // An ordinary block is entered by the next operation under the lock, which
  // is often its own release.
  const bool bQuiet = !lDebug && !(a_eoslogflag & OS_MEM_FLAG_EXTERNAL);
  if (bQuiet && a_bLock && obtained.pvMem && PendingPut(posmemimpl, obtained)) [[likely]]
    return obtained.pvMem;

  LockScope lock(posmemimpl, a_bLock);
  int32_t lSlot = -1;
  if (obtained.pvMem) [[likely]] {
    lSlot = Enter(posmemimpl, obtained);
  } else {
    ++posmemimpl->m_u32AC;
  }
  if (lDebug || (a_eoslogflag & OS_MEM_FLAG_EXTERNAL) || !obtained.pvMem) [[unlikely]] {
    AllocAftermath(posmemimpl, obtained, lSlot, lDebug, a_szFile, a_lLine, a_eoslogflag, a_szName);
  }
  return obtained.pvMem;
}

void COsMem::OsMemFree(void* a_pvMem, const char* a_szFile, int32_t a_lLine, int32_t a_eoslogflag, bool a_bLock) {
  COsMemImpl* posmemimpl = m_posmemimpl;
  if (!posmemimpl) [[unlikely]] {
    ImplMissing(__LINE__);
    return;
  }
  if (!a_pvMem) [[unlikely]] {
    FreeNull(a_szFile, a_lLine);
    return;
  }
  const bool bExternal = (a_eoslogflag & OS_MEM_FLAG_EXTERNAL) != 0;
  if (bExternal && !posmemimpl->m_pfnfree.load(std::memory_order_acquire)) [[unlikely]] {
    FreeForeign(posmemimpl, a_pvMem, a_szFile, a_lLine, a_eoslogflag);
    return;
  }

  const int32_t lDebug = DebugFlags();
  // A block still waiting in this thread's cell is entered and freed in one
  // step: the other cells are entered first, as they would have been.
  const int32_t lThread = t_lThread;
  const bool bWaiting = !lDebug && !bExternal && lThread >= 0 &&
                        posmemimpl->m_apending[lThread].pvMem.load(std::memory_order_relaxed) == a_pvMem;
  EOSMEMTYPE eosmemtype = OS_MEM_METHOD_UNDEFINED;
  {
    LockScope lock(posmemimpl, a_bLock, bWaiting ? lThread : -1);
    if (!bWaiting || !Pass(posmemimpl, posmemimpl->m_apending[lThread], a_pvMem, &eosmemtype)) {
      const int32_t lEntry = posmemimpl->m_index.FindEntry(a_pvMem);
      if (lEntry < 0) [[unlikely]] {
        FreeUnknown(a_pvMem, a_szFile, a_lLine);
        return;
      }
      if (lDebug & OS_LOG_FLAG_HEAPCHECK) [[unlikely]] {
        HeapsValidate("mem>>> HeapValidate before free failed...", a_szFile, a_lLine, false);
      }
      const OsMemRecord& record = posmemimpl->m_aosmemrecord[posmemimpl->m_index.SlotAt(lEntry)];
      eosmemtype = record.eosmemtype;
      ++posmemimpl->m_u32FC;
      --posmemimpl->m_u32CC;
      posmemimpl->m_sizetCB -= record.sizetSize;
      if (lDebug) [[unlikely]]
        FreeTrace(posmemimpl, record, a_pvMem, a_szFile, a_lLine, a_eoslogflag);
      if (eosmemtype == OS_MEM_METHOD_MEMORYMAP && !bExternal) [[unlikely]] {
        // A mapping's release needs its record, so it happens before the slot is cleared.
        OsMemMapRelease(record, a_szFile, a_lLine);
        eosmemtype = OS_MEM_METHOD_EXTERNAL;  // nothing left to release
      }
      posmemimpl->SlotClearEntry(lEntry);
    }
  }
  // The slot is free again; the block itself is released outside the lock.
  if (!bExternal) {
    if (eosmemtype == OS_MEM_METHOD_MALLOC) [[likely]] {
      std::free(a_pvMem);
    } else {
      ReleaseBlock(posmemimpl, eosmemtype, a_pvMem, a_szFile, a_lLine);
    }
  }
  if (lDebug & OS_LOG_FLAG_HEAPCHECK) [[unlikely]] {
    HeapsValidate("mem>>> HeapValidate after free failed...", a_szFile, a_lLine, false);
  }
}

void COsMemImpl::PendingEnter() { PendingEnterBut(this, -1); }

namespace {

void PendingEnterBut(COsMemImpl* a_posmemimpl, int32_t a_lThreadKept) {
  const int32_t lPeak = s_lThreadsPeak.load(std::memory_order_relaxed);
  for (int32_t lThread = 0; lThread < lPeak; ++lThread) {
    OsMemPending& pending = a_posmemimpl->m_apending[lThread];
    void* pvMem = pending.pvMem.load(std::memory_order_acquire);
    if (!pvMem || lThread == a_lThreadKept) continue;
    Enter(a_posmemimpl, {pvMem, pending.eosmemtype, pending.sizetEntered});
    pending.pvMem.store(nullptr, std::memory_order_release);
  }
}

}  // namespace

void COsMem::FreeHandle(void* a_pvMem, const char* a_szFile, int32_t a_lLine, int32_t a_eoslogflag, bool a_bLock) {
  COsMemImpl* posmemimpl = m_posmemimpl;
  if (!posmemimpl) {
    ImplMissing(__LINE__);
    return;
  }
  if (!a_pvMem) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> Attempt to free a NULL value...");
    ErrorHere(a_szFile, a_lLine);
    return;
  }
  LockScope lock(posmemimpl, a_bLock);
  if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), a_szFile, a_lLine, a_eoslogflag & 0xFFF, "mem>>> x   AD:%s ",
                OsMemPointerText(a_pvMem).c_str());
  }
  if (PFNOSMEMFREE pfnfree = posmemimpl->m_pfnfree) {
    pfnfree(a_pvMem);
  } else {
    OsMemPlatformGlobalFree(a_pvMem);
  }
}

void* COsMem::Lock(void* a_handle) {
  COsMemImpl* posmemimpl = m_posmemimpl;
  if (!posmemimpl) {
    ImplMissing(__LINE__);
    return nullptr;
  }
  if (!a_handle) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> a_handle is null...");
    return nullptr;
  }
  LockScope lock(posmemimpl, true);
  const int32_t lSlot = posmemimpl->SlotFind(a_handle);
  PFNOSMEMLOCK pfnlock = posmemimpl->m_pfnlock;
  if (lSlot < 0) return pfnlock ? pfnlock(a_handle) : OsMemPlatformGlobalLock(a_handle);
  const EOSMEMTYPE eosmemtype = posmemimpl->m_aosmemrecord[lSlot].eosmemtype;
  switch (eosmemtype) {
    case OS_MEM_METHOD_GLOBALALLOC: return OsMemPlatformGlobalLock(a_handle);
    case OS_MEM_METHOD_DSM:
      if (pfnlock) return pfnlock(a_handle);
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> m_pfnlock is null...");
      return nullptr;
    default:
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> Unrecognized memtype...%d",
                  static_cast<int>(eosmemtype));
      return nullptr;
  }
}

void COsMem::Unlock(void* a_handle) {
  COsMemImpl* posmemimpl = m_posmemimpl;
  if (!posmemimpl) {
    ImplMissing(__LINE__);
    return;
  }
  if (!a_handle) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> a_handle is null...");
    return;
  }
  LockScope lock(posmemimpl, true);
  const int32_t lSlot = posmemimpl->SlotFind(a_handle);
  PFNOSMEMUNLOCK pfnunlock = posmemimpl->m_pfnunlock;
  if (lSlot < 0) {
    if (pfnunlock) {
      pfnunlock(a_handle);
    } else {
      OsMemPlatformGlobalUnlock(a_handle);
    }
    return;
  }
  const EOSMEMTYPE eosmemtype = posmemimpl->m_aosmemrecord[lSlot].eosmemtype;
  switch (eosmemtype) {
    case OS_MEM_METHOD_GLOBALALLOC: OsMemPlatformGlobalUnlock(a_handle); break;
    case OS_MEM_METHOD_DSM:
      if (pfnunlock) {
        pfnunlock(a_handle);
      } else {
        OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> m_pfnunlock is null...");
      }
      break;
    default:
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> Unrecognized memtype...%d",
                  static_cast<int>(eosmemtype));
      break;
  }
}

EOSSTS COsMem::SetAccess(void* a_pvMem, int32_t a_eosmemaccess) {
  COsMemImpl* posmemimpl = m_posmemimpl;
  if (!posmemimpl) {
    ImplMissing(__LINE__);
    return OS_STS_FAILURE;
  }
  LockScope lock(posmemimpl, true);
  const int32_t lSlot = posmemimpl->SlotFind(a_pvMem);
  if (lSlot < 0) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> SetAccess on unmanaged handle...");
    return OS_STS_FAILURE;
  }
  const EOSMEMTYPE eosmemtype = posmemimpl->m_aosmemrecord[lSlot].eosmemtype;
  if (eosmemtype != OS_MEM_METHOD_VIRTUAL) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> Unrecognized memtype...%d",
                static_cast<int>(eosmemtype));
    return OS_STS_FAILURE;
  }
  if (a_eosmemaccess != OS_MEM_ACCESS_READONLY && a_eosmemaccess != OS_MEM_ACCESS_READWRITE) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> Unrecognized a_eosmemaccess...%d",
                static_cast<int>(a_eosmemaccess));
    return OS_STS_FAILURE;
  }
  switch (OsMemPlatformProtect(a_pvMem, a_eosmemaccess == OS_MEM_ACCESS_READONLY)) {
    case OS_MEM_PROTECT_DONE: return OS_STS_SUCCESS;
    case OS_MEM_PROTECT_QUERYFAILED:
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> VirtualQuery failed...");
      return OS_STS_FAILURE;
    default:
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> VirtualProtect failed...");
      return OS_STS_FAILURE;
  }
}

EOSSTS COsMem::Manage(void* a_pvMem, size_t a_sizetSize) {
  COsMemImpl* posmemimpl = m_posmemimpl;
  if (!posmemimpl) {
    ImplMissing(__LINE__);
    return OS_STS_FAILURE;
  }
  LockScope lock(posmemimpl, true);
  ++posmemimpl->m_u32AC;
  int32_t lSlot = -1;
  if (a_pvMem) {
    lSlot = posmemimpl->SlotEnter(a_pvMem, OS_MEM_METHOD_EXTERNAL, a_sizetSize);
    if (lSlot < 0) OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> No free slots...");
  }
  if (lSlot < 0) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> Manage failed...<%s>",
                OsMemPointerText(a_pvMem).c_str());
    return OS_STS_FAILURE;
  }
  ++posmemimpl->m_u32CC;
  posmemimpl->m_sizetCB += a_sizetSize;
  if (posmemimpl->m_sizetCB > posmemimpl->m_sizetPB) posmemimpl->m_sizetPB = posmemimpl->m_sizetCB;
  if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_MEM_VIRTUAL,
                "mem>>> e+   AD:%s   SZ:%-9zu  AC:%-6u  FC:%-6u  CC:%-6u  CB:%-9zu  PB:%-9zu",
                OsMemPointerText(a_pvMem).c_str(), a_sizetSize, posmemimpl->m_u32AC, posmemimpl->m_u32FC,
                posmemimpl->m_u32CC, posmemimpl->m_sizetCB, posmemimpl->m_sizetPB);
  }
  return OS_STS_SUCCESS;
}

namespace {

void SettingsFill(const COsMemImpl* a_posmemimpl, int32_t a_lSlot, OsMemSettings* a_posmemsettings) {
  const OsMemRecord& record = a_posmemimpl->m_aosmemrecord[a_lSlot];
  a_posmemsettings->lSlot = a_lSlot;
  a_posmemsettings->pvAddress = record.pvAddress;
  a_posmemsettings->eosmemtype = record.eosmemtype;
  a_posmemsettings->sizetSize = record.sizetSize;
  a_posmemsettings->sizetOffset = record.sizetOffset;
  a_posmemsettings->sizetView = record.sizetView;
  std::memcpy(a_posmemsettings->szName, record.szName, sizeof(record.szName));
  a_posmemsettings->szName[sizeof(a_posmemsettings->szName) - 1] = '\0';
}

}  // namespace

EOSSTS COsMem::SettingsGet(void* a_pvMem, OsMemSettings* a_posmemsettings, bool a_bQuiet) {
  COsMemImpl* posmemimpl = m_posmemimpl;
  if (!posmemimpl) {
    ImplMissing(__LINE__);
    return OS_STS_FAILURE;
  }
  if (!a_pvMem) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> a_pvMem is NULL...");
    return OS_STS_FAILURE;
  }
  if (!a_posmemsettings) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> a_posmemsettings is NULL...");
    return OS_STS_FAILURE;
  }
  *a_posmemsettings = OsMemSettings{};
  LockScope lock(posmemimpl, true);
  const int32_t lSlot = posmemimpl->SlotFind(a_pvMem);
  if (lSlot >= 0) {
    SettingsFill(posmemimpl, lSlot, a_posmemsettings);
    return OS_STS_SUCCESS;
  }
  if (!a_bQuiet) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> Manage didn't find mapping...%s",
                OsMemPointerText(a_pvMem).c_str());
  } else if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG,
                "mem>>> Manage didn't find mapping (this is okay)...%s", OsMemPointerText(a_pvMem).c_str());
  }
  return OS_STS_FAILURE;
}

EOSSTS COsMem::SettingsGetByName(const char* a_szFile, OsMemSettings* a_posmemsettings, bool a_bQuiet) {
  COsMemImpl* posmemimpl = m_posmemimpl;
  if (!posmemimpl) {
    ImplMissing(__LINE__);
    return OS_STS_FAILURE;
  }
  if (!a_szFile) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> a_szFile is NULL...");
    return OS_STS_FAILURE;
  }
  if (!a_posmemsettings) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> a_posmemsettings is NULL...");
    return OS_STS_FAILURE;
  }
  *a_posmemsettings = OsMemSettings{};
  LockScope lock(posmemimpl, true);
  // Names are looked up rarely (mappings, named blocks): a walk of the slots in use.
  for (int32_t lSlot = 0; lSlot < OS_MEM_SLOTS; ++lSlot) {
    if (posmemimpl->m_apvAddress[lSlot] && std::strcmp(posmemimpl->m_aosmemrecord[lSlot].szName, a_szFile) == 0) {
      SettingsFill(posmemimpl, lSlot, a_posmemsettings);
      return OS_STS_SUCCESS;
    }
  }
  if (!a_bQuiet) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> Manage didn't find mapping...<%s>",
                a_szFile);
  } else if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG,
                "mem>>> Manage didn't find mapping (this is okay)...<%s>", a_szFile);
  }
  return OS_STS_FAILURE;
}

void COsMem::Dump(const void* a_pvMem) {
  COsMemImpl* posmemimpl = m_posmemimpl;
  if (!posmemimpl) {
    ImplMissing(__LINE__);
    return;
  }
  LockScope lock(posmemimpl, true);
  OsMemDumpLocked(posmemimpl, a_pvMem);
}

void OsMemDumpLocked(const COsMemImpl* a_posmemimpl, const void* a_pvMem) {
  static constexpr const char* kNames[] = {"undefined", "malloc",   "globalalloc", "virtual",
                                           "memorymap", "external", "dsm",         "last"};
  auto dumpslot = [a_posmemimpl](int32_t a_lSlot) {
    const OsMemRecord& record = a_posmemimpl->m_aosmemrecord[a_lSlot];
    char szName[16];
    if (record.eosmemtype >= 0 && record.eosmemtype <= OS_MEM_METHOD_LAST) {
      SStrCpy(szName, sizeof(szName), kNames[record.eosmemtype]);
    } else {
      SStrPrintf(szName, sizeof(szName), "?%d", static_cast<int>(record.eosmemtype));
    }
    // Formatted here and handed to the log as the message, not as a format.
    char szLine[OS_MEM_NAME_MAX + 256];
    SStrPrintf(szLine, sizeof(szLine), "%04d %12s %s(%s) s:%s o:%s v:%s f:%s m:%s <%s>", static_cast<int>(a_lSlot),
               szName, OsMemPointerText(record.pvAddress).c_str(),
               OsMemPointerText(a_posmemimpl->m_apvAddress[a_lSlot]).c_str(),
               OsMemPointerText(static_cast<uintptr_t>(record.sizetSize)).c_str(),
               OsMemPointerText(static_cast<uintptr_t>(record.sizetOffset)).c_str(),
               OsMemPointerText(static_cast<uintptr_t>(record.sizetView)).c_str(),
               OsMemPointerText(HandleValue(record.hFile)).c_str(),
               OsMemPointerText(HandleValue(record.hMapping)).c_str(), record.szName);
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "%s", szLine);
  };
  if (!a_pvMem) {
    for (int32_t lSlot = 0; lSlot < OS_MEM_SLOTS; ++lSlot) dumpslot(lSlot);
    return;
  }
  // The slots holding the address, from the index, in slot order.
  int16_t alSlot[OS_MEM_SLOTS];
  int32_t lCount = 0;
  a_posmemimpl->m_index.ForEach(a_pvMem, [&](int32_t a_lSlot) {
    int32_t i = lCount++;
    for (; i > 0 && alSlot[i - 1] > a_lSlot; --i) alSlot[i] = alSlot[i - 1];
    alSlot[i] = static_cast<int16_t>(a_lSlot);
  });
  for (int32_t i = 0; i < lCount; ++i) dumpslot(alSlot[i]);
}

EOSSTS COsMem::CallbacksSet(PFNOSMEMALLOC a_pfnalloc, PFNOSMEMFREE a_pfnfree, PFNOSMEMLOCK a_pfnlock,
                            PFNOSMEMUNLOCK a_pfnunlock) {
  COsMemImpl* posmemimpl = m_posmemimpl;
  if (!posmemimpl) {
    ImplMissing(__LINE__);
    return OS_STS_FAILURE;
  }
  if (!a_pfnalloc || !a_pfnfree || !a_pfnlock || !a_pfnunlock) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> null argument...");
    return OS_STS_FAILURE;
  }
  LockScope lock(posmemimpl, true);
  posmemimpl->m_pfnfree.store(a_pfnfree, std::memory_order_release);
  posmemimpl->m_pfnlock.store(a_pfnlock, std::memory_order_release);
  posmemimpl->m_pfnunlock.store(a_pfnunlock, std::memory_order_release);
  posmemimpl->m_pfnalloc.store(a_pfnalloc, std::memory_order_release);
  return OS_STS_SUCCESS;
}

size_t COsMem::GranularityGet() const {
  if (!m_posmemimpl) {
    ImplMissing(__LINE__);
    return 1;
  }
  return m_posmemimpl->m_sizetGranularity;
}

int32_t COsMem::MethodGet() const {
  if (!m_posmemimpl) {
    ImplMissing(__LINE__);
    return OS_MEM_METHOD_UNDEFINED;
  }
  return m_posmemimpl->m_eosmemtype;
}

OsMemCounters COsMem::CountersGet() const {
  if (!m_posmemimpl) {
    ImplMissing(__LINE__);
    return OsMemCounters{};
  }
  LockScope lock(m_posmemimpl, true);
  return {m_posmemimpl->m_u32AC, m_posmemimpl->m_u32CC, m_posmemimpl->m_sizetCB, m_posmemimpl->m_sizetPB,
          m_posmemimpl->m_u32FC};
}

void COsMem::DumpSystem(const char* a_szName) {
  if (!m_posmemimpl) {
    ImplMissing(__LINE__);
    return;
  }
  OsMemSystemReport(a_szName);
}

int32_t HeapCheck(const char* a_szFile, int32_t a_lLine) {
  if (DebugFlags() & OS_LOG_FLAG_HEAPCHECK) HeapsValidate("mem>>> HeapValidate failed...", a_szFile, a_lLine, true);
  return 1;
}

void* Reserve(uint64_t a_u64Size) {
  if (a_u64Size == 0) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_u64Size is 0...");
    return nullptr;
  }
  if (a_u64Size > SIZE_MAX) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT,
                "mem>>> a_u64Size does not fit the address space...%llu", static_cast<unsigned long long>(a_u64Size));
    return nullptr;
  }
  void* pv = OsMemPlatformReserve(static_cast<size_t>(a_u64Size));
  if (!pv) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "mem>>> Reserve failed...%llu",
                static_cast<unsigned long long>(a_u64Size));
  }
  return pv;
}

void Release(void* a_pvMem) {
  if (!a_pvMem) return;
  if (!OsMemPlatformVirtualFree(a_pvMem)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "mem>>> Release failed...%s",
                OsMemPointerText(a_pvMem).c_str());
  }
}

void OsMemNewTrace(const void* a_pvObject, size_t a_sizetSize, const char* a_szClass, const char* a_szFile,
                   int32_t a_lLine) {
  if (!a_pvObject) {
    OsLogPrintf(OsServicesLog(), a_szFile, a_lLine, OS_LOG_ASSERT, "OsMemNew failed...");
    return;
  }
  if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), a_szFile, a_lLine, OS_LOG_DEBUG, "mem>>> addr:%s  size:%7zu  new %s",
                OsMemPointerText(a_pvObject).c_str(), a_sizetSize, a_szClass ? a_szClass : "");
  }
}

void OsMemDeleteTrace(const void* a_pvObject, const char* a_szFile, int32_t a_lLine) {
  if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), a_szFile, a_lLine, OS_LOG_DEBUG, "mem>>> addr:%s delete-object",
                OsMemPointerText(a_pvObject).c_str());
  }
}
