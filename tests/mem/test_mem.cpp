// The memory manager: counters, the table and its index, the host's
// callbacks, the crash report, and the byte helpers.
#include "cfg/os_coscfg.h"
#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "mem/os_cosmemimpl.h"

#include "support/ossandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

const char* g_szOsProgramArguments = "";

void PrintTo(const OsMemCounters& c, std::ostream* a_pos) {
  *a_pos << "AC " << c.u32AC << " CC " << c.u32CC << " CB " << c.sizetCB << " PB " << c.sizetPB << " FC " << c.u32FC;
}

namespace {

constexpr const char* kFile = "test_mem";

// True while the pages at a_pv belong to the process.
bool Mapped(void* a_pv) {
#ifdef _WIN32
  MEMORY_BASIC_INFORMATION mbi{};
  return VirtualQuery(a_pv, &mbi, sizeof(mbi)) && mbi.State != MEM_FREE;
#else
  return msync(a_pv, 1, MS_ASYNC) == 0;
#endif
}

// A fake host: counts its calls; its blocks come from the C heap and the
// handle is the block itself.
struct FakeHost {
  static inline std::atomic<int> iAlloc{0}, iFree{0}, iLock{0}, iUnlock{0};
  static inline uint32_t u32LastSize = 0;
  static inline bool bFail = false;
  static void Reset() {
    iAlloc = iFree = iLock = iUnlock = 0;
    u32LastSize = 0;
    bFail = false;
  }
  static OsMemHandle OS_MEM_CALLBACK Alloc(uint32_t a_u32Size) {
    ++iAlloc;
    u32LastSize = a_u32Size;
    return bFail ? nullptr : std::calloc(1, a_u32Size ? a_u32Size : 1);
  }
  static void OS_MEM_CALLBACK Free(OsMemHandle a_handle) {
    ++iFree;
    std::free(a_handle);
  }
  static void* OS_MEM_CALLBACK Lock(OsMemHandle a_handle) {
    ++iLock;
    return a_handle;
  }
  static void OS_MEM_CALLBACK Unlock(OsMemHandle) { ++iUnlock; }
};

// A manager of the given method, with a log whose debug flags the test picks.
class Mem : public ::testing::TestWithParam<int32_t> {
protected:
  void SetUp() override {
    m_poslog = std::make_unique<COsLog>("test_mem", "", 0, "");
    OsServicesLogSet(m_poslog.get());
    m_posmem = std::make_unique<COsMem>(GetParam(), true);
    ASSERT_EQ(OsServicesMem(), m_posmem.get());
    FakeHost::Reset();
  }
  void TearDown() override {
    m_posmem.reset();
    OsServicesLogSet(nullptr);
    m_poslog.reset();
  }

  void* Alloc(size_t a_sizetSize, int32_t a_lFlags = OS_LOG_MEM_NORMAL) {
    return m_posmem->OsMemAlloc(a_sizetSize, kFile, __LINE__, a_lFlags, true);
  }
  void Free(void* a_pv, int32_t a_lFlags = OS_LOG_MEM_NORMAL) {
    m_posmem->OsMemFree(a_pv, kFile, __LINE__, a_lFlags, true);
  }
  OsMemCounters Counters() const { return m_posmem->CountersGet(); }
  int32_t SlotOf(void* a_pv) {
    OsMemSettings settings{};
    return m_posmem->SettingsGet(a_pv, &settings, true) == OS_STS_SUCCESS ? settings.lSlot : -1;
  }
  size_t SizeOf(void* a_pv) {
    OsMemSettings settings{};
    return m_posmem->SettingsGet(a_pv, &settings, true) == OS_STS_SUCCESS ? settings.sizetSize : 0;
  }

  std::unique_ptr<COsLog> m_poslog;
  std::unique_ptr<COsMem> m_posmem;
};

INSTANTIATE_TEST_SUITE_P(Methods, Mem, ::testing::Values(OS_MEM_METHOD_MALLOC, OS_MEM_METHOD_GLOBALALLOC),
                         [](const auto& a_info) { return a_info.param == OS_MEM_METHOD_MALLOC ? "malloc" : "global"; });

TEST_P(Mem, CountersFollowAllocationsAndReleases) {
  // Every block of the heap methods is the size asked for plus 64 bytes,
  // zero-filled, and entered with that size.
  std::vector<void*> vpv;
  size_t sizetCB = 0, sizetPB = 0;
  for (size_t sizet : {0, 1, 100, 4096, 70000}) {
    uint8_t* pb = static_cast<uint8_t*>(Alloc(sizet));
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(SizeOf(pb), sizet + OS_MEM_SLACK);
    EXPECT_TRUE(std::all_of(pb, pb + sizet + OS_MEM_SLACK, [](uint8_t b) { return b == 0; }));
    std::memset(pb, 0xA5, sizet + OS_MEM_SLACK);
    vpv.push_back(pb);
    sizetCB += sizet + OS_MEM_SLACK;
    sizetPB = std::max(sizetPB, sizetCB);
  }
  EXPECT_EQ(Counters(), (OsMemCounters{5, 5, sizetCB, sizetPB, 0}));
  Free(vpv[1]);
  Free(vpv[3]);
  sizetCB -= (1 + 64) + (4096 + 64);
  EXPECT_EQ(Counters(), (OsMemCounters{5, 3, sizetCB, sizetPB, 2}));
  void* pv = Alloc(10);
  sizetCB += 74;
  EXPECT_EQ(Counters(), (OsMemCounters{6, 4, sizetCB, sizetPB, 2}));
  for (void* pvLive : {vpv[0], vpv[2], vpv[4], pv}) Free(pvLive);
  EXPECT_EQ(Counters(), (OsMemCounters{6, 0, 0, sizetPB, 6}));
}

TEST_P(Mem, VirtualBlocksAreWholePagesOfTheirOwnMethod) {
  uint8_t* pb = static_cast<uint8_t*>(Alloc(10000, OS_LOG_MEM_VIRTUAL));
  ASSERT_NE(pb, nullptr);
  OsMemSettings settings{};
  ASSERT_EQ(m_posmem->SettingsGet(pb, &settings, false), OS_STS_SUCCESS);
  EXPECT_EQ(settings.eosmemtype, OS_MEM_METHOD_VIRTUAL);
  EXPECT_GE(settings.sizetSize, 10000u + OS_MEM_SLACK);
  EXPECT_EQ(settings.sizetSize % 4096, 0u);
  EXPECT_EQ(settings.sizetView, settings.sizetSize);
  EXPECT_TRUE(std::all_of(pb, pb + settings.sizetSize, [](uint8_t b) { return b == 0; }));
  pb[settings.sizetSize - 1] = 1;
  EXPECT_EQ(Counters().sizetCB, settings.sizetSize);

  // Read-only, then writable again; other methods and values are refused.
  EXPECT_EQ(m_posmem->SetAccess(pb, OS_MEM_ACCESS_READONLY), OS_STS_SUCCESS);
  EXPECT_EQ(m_posmem->SetAccess(pb, OS_MEM_ACCESS_READWRITE), OS_STS_SUCCESS);
  pb[0] = 1;
  EXPECT_EQ(m_posmem->SetAccess(pb, 3), OS_STS_FAILURE);
  void* pvHeap = Alloc(10);
  EXPECT_EQ(m_posmem->SetAccess(pvHeap, OS_MEM_ACCESS_READONLY), OS_STS_FAILURE);
  int iStack = 0;
  EXPECT_EQ(m_posmem->SetAccess(&iStack, OS_MEM_ACCESS_READONLY), OS_STS_FAILURE);
  Free(pvHeap);

  Free(pb, OS_LOG_MEM_VIRTUAL);
  EXPECT_FALSE(Mapped(pb));
  EXPECT_EQ(Counters().u32CC, 0u);
}

TEST_P(Mem, FirstFreeSlotIsTakenAndIndexFindsEveryBlock) {
  // Random allocations and releases against a model of the table: each new
  // block takes the lowest free slot, and every live block is found in its slot.
  std::mt19937 rng(12345);
  std::map<void*, int32_t> mapLive;
  std::set<int32_t> setFree;
  for (int32_t l = 0; l < OS_MEM_SLOTS; ++l) setFree.insert(l);
  for (int iStep = 0; iStep < 6000; ++iStep) {
    const bool bAlloc = mapLive.empty() || (mapLive.size() < 1000 && rng() % 100 < (iStep < 3000 ? 70 : 40));
    if (bAlloc) {
      void* pv = Alloc(rng() % 64);
      ASSERT_NE(pv, nullptr);
      const int32_t lExpected = *setFree.begin();
      setFree.erase(setFree.begin());
      ASSERT_EQ(SlotOf(pv), lExpected) << "step " << iStep;
      mapLive[pv] = lExpected;
    } else {
      auto it = mapLive.begin();
      std::advance(it, rng() % mapLive.size());
      ASSERT_EQ(SlotOf(it->first), it->second) << "step " << iStep;
      Free(it->first);
      EXPECT_EQ(SlotOf(it->first), -1);
      setFree.insert(it->second);
      mapLive.erase(it);
    }
  }
  for (const auto& [pv, lSlot] : mapLive) {
    ASSERT_EQ(SlotOf(pv), lSlot);
    Free(pv);
  }
  EXPECT_EQ(Counters().u32CC, 0u);
  EXPECT_EQ(Counters().sizetCB, 0u);
}

TEST_P(Mem, FullTableHandsOutUntrackedBlocks) {
  std::vector<void*> vpv;
  for (int32_t l = 0; l < OS_MEM_SLOTS; ++l) vpv.push_back(Alloc(8));
  ASSERT_EQ(SlotOf(vpv.back()), OS_MEM_SLOTS - 1);

  // The 1025th block is handed out and counted, but not entered.
  void* pvUntracked = Alloc(8);
  ASSERT_NE(pvUntracked, nullptr);
  EXPECT_EQ(SlotOf(pvUntracked), -1);
  EXPECT_EQ(Counters().u32CC, static_cast<uint32_t>(OS_MEM_SLOTS + 1));
  EXPECT_EQ(Counters().sizetCB, (OS_MEM_SLOTS + 1) * 72u);
  // Released through the table it is unknown and left alone; as a block from
  // elsewhere it is freed by the manager's method.
  const OsMemCounters before = Counters();
  Free(pvUntracked);
  EXPECT_EQ(Counters(), before);
  Free(pvUntracked, OS_LOG_MEM_NORMAL | OS_MEM_FLAG_EXTERNAL);
  EXPECT_EQ(Counters(), before);

  // Freeing tracked blocks makes room again, lowest slot first.
  Free(vpv[700]);
  Free(vpv[300]);
  void* pv1 = Alloc(8);
  void* pv2 = Alloc(8);
  EXPECT_EQ(SlotOf(pv1), 300);
  EXPECT_EQ(SlotOf(pv2), 700);
  vpv[300] = pv1;
  vpv[700] = pv2;
  for (void* pv : vpv) Free(pv);
  EXPECT_EQ(Counters().u32FC, static_cast<uint32_t>(OS_MEM_SLOTS + 2));
}

TEST_P(Mem, SecondReleaseAndNullAreReportedAndChangeNothing) {
  void* pv = Alloc(32);
  Free(pv);
  const OsMemCounters after = Counters();
  Free(pv);
  Free(nullptr);
  m_posmem->FreeHandle(nullptr, kFile, __LINE__, OS_LOG_MEM_NORMAL, true);
  EXPECT_EQ(Counters(), after);
  EXPECT_EQ(after, (OsMemCounters{1, 0, 0, 96, 1}));
}

TEST_P(Mem, ExternalBlocksAreHandedOverAtOnce) {
  for (int32_t lFlags : {OS_LOG_MEM_NORMAL, OS_LOG_MEM_VIRTUAL}) {
    SCOPED_TRACE(lFlags);
    const OsMemCounters before = Counters();
    uint8_t* pb = static_cast<uint8_t*>(Alloc(500, lFlags | OS_MEM_FLAG_EXTERNAL));
    ASSERT_NE(pb, nullptr);
    pb[499] = 7;
    EXPECT_EQ(SlotOf(pb), -1);
    const OsMemCounters after = Counters();
    EXPECT_EQ(after.u32AC, before.u32AC + 1);
    EXPECT_EQ(after.u32FC, before.u32FC + 1);
    EXPECT_EQ(after.u32CC, before.u32CC);
    EXPECT_EQ(after.sizetCB, before.sizetCB);
    // Without host callbacks the release frees it by the method it came from,
    // outside the table.
    Free(pb, lFlags | OS_MEM_FLAG_EXTERNAL);
    EXPECT_EQ(Counters(), after);
    if (lFlags == OS_LOG_MEM_VIRTUAL) {
      EXPECT_FALSE(Mapped(pb));
    }
  }
}

TEST_P(Mem, HostCallbacksServeExternalBlocksOnly) {
  EXPECT_EQ(m_posmem->CallbacksSet(FakeHost::Alloc, FakeHost::Free, FakeHost::Lock, nullptr), OS_STS_FAILURE);
  ASSERT_EQ(m_posmem->CallbacksSet(FakeHost::Alloc, FakeHost::Free, FakeHost::Lock, FakeHost::Unlock), OS_STS_SUCCESS);

  // Ordinary blocks still come from the manager's method.
  void* pv = Alloc(40);
  EXPECT_EQ(FakeHost::iAlloc, 0);
  EXPECT_EQ(m_posmem->Lock(pv) != nullptr, GetParam() == OS_MEM_METHOD_GLOBALALLOC);
  if (GetParam() == OS_MEM_METHOD_GLOBALALLOC) m_posmem->Unlock(pv);
  EXPECT_EQ(FakeHost::iLock + FakeHost::iUnlock, 0);
  Free(pv);
  EXPECT_EQ(FakeHost::iFree, 0);

  // An external block comes from the host with the size asked for.
  const OsMemCounters before = Counters();
  OsMemHandle handle = Alloc(1234, OS_LOG_MEM_NORMAL | OS_MEM_FLAG_EXTERNAL);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(FakeHost::iAlloc, 1);
  EXPECT_EQ(FakeHost::u32LastSize, 1234u);
  EXPECT_EQ(Counters().u32CC, before.u32CC);
  EXPECT_EQ(Counters().sizetCB, before.sizetCB);
  // It is the host's: Lock and Unlock go to the host, and FreeHandle hands it back.
  EXPECT_EQ(m_posmem->Lock(handle), handle);
  m_posmem->Unlock(handle);
  EXPECT_EQ(FakeHost::iLock, 1);
  EXPECT_EQ(FakeHost::iUnlock, 1);
  const OsMemCounters afterAlloc = Counters();
  m_posmem->FreeHandle(handle, kFile, __LINE__, OS_LOG_MEM_NORMAL, true);
  EXPECT_EQ(FakeHost::iFree, 1);
  EXPECT_EQ(Counters(), afterAlloc);
  EXPECT_EQ(m_posmem->Lock(nullptr), nullptr);

#if SIZE_MAX > UINT32_MAX
  // The host takes 32-bit sizes: a larger one is refused without asking it.
  EXPECT_EQ(Alloc(size_t{1} << 32, OS_LOG_MEM_NORMAL | OS_MEM_FLAG_EXTERNAL), nullptr);
  EXPECT_EQ(FakeHost::iAlloc, 1);
#endif
}

TEST_P(Mem, GlobalBlocksLockToTheirMemoryOthersDoNot) {
  void* pv = Alloc(16);
  void* pvMoveable = Alloc(16, OS_LOG_MEM_NORMAL | OS_MEM_FLAG_MOVEABLE);
  if (GetParam() == OS_MEM_METHOD_GLOBALALLOC) {
    EXPECT_EQ(m_posmem->Lock(pv), pv);
    m_posmem->Unlock(pv);
    char* pc = static_cast<char*>(m_posmem->Lock(pvMoveable));
    ASSERT_NE(pc, nullptr);
    std::strcpy(pc, "moveable");
    m_posmem->Unlock(pvMoveable);
    pc = static_cast<char*>(m_posmem->Lock(pvMoveable));
    EXPECT_STREQ(pc, "moveable");
    m_posmem->Unlock(pvMoveable);
  } else {
    EXPECT_EQ(m_posmem->Lock(pv), nullptr);
    EXPECT_EQ(m_posmem->Lock(pvMoveable), nullptr);
  }
  Free(pv);
  Free(pvMoveable);
}

TEST_P(Mem, SizesPastTheAddressSpaceAreFailedAllocations) {
  for (int32_t lFlags : {OS_LOG_MEM_NORMAL, OS_LOG_MEM_VIRTUAL}) {
    for (size_t sizet : {SIZE_MAX, SIZE_MAX - 63, SIZE_MAX - OS_MEM_SLACK + 1}) {
      const OsMemCounters before = Counters();
      EXPECT_EQ(Alloc(sizet, lFlags), nullptr);
      const OsMemCounters after = Counters();
      EXPECT_EQ(after.u32AC, before.u32AC + 1);
      EXPECT_EQ(after.u32CC, before.u32CC);
      EXPECT_EQ(after.sizetCB, before.sizetCB);
      EXPECT_EQ(after.u32FC, before.u32FC);
    }
  }
}

TEST_P(Mem, ManageEntersForeignBlocksWithoutOwningThem) {
  static char acForeign[100];
  ASSERT_EQ(m_posmem->Manage(acForeign, sizeof(acForeign)), OS_STS_SUCCESS);
  OsMemSettings settings{};
  ASSERT_EQ(m_posmem->SettingsGet(acForeign, &settings, false), OS_STS_SUCCESS);
  EXPECT_EQ(settings.eosmemtype, OS_MEM_METHOD_EXTERNAL);
  EXPECT_EQ(settings.sizetSize, sizeof(acForeign));
  EXPECT_EQ(Counters(), (OsMemCounters{1, 1, 100, 100, 0}));
  // Released from the table only (freeing a static array would crash).
  Free(acForeign);
  EXPECT_EQ(Counters(), (OsMemCounters{1, 0, 0, 100, 1}));
  EXPECT_EQ(m_posmem->Manage(nullptr, 10), OS_STS_FAILURE);
  EXPECT_EQ(Counters().u32CC, 0u);
}

TEST_P(Mem, SettingsByAddressAndByName) {
  void* pv = Alloc(10);
  void* pvNamed = Alloc(20);
  // Names are set by the module's shared-memory code; here straight in the record.
  COsMemImpl* posmemimpl = m_posmem->ImplGet();
  std::strcpy(posmemimpl->m_aosmemrecord[SlotOf(pvNamed)].szName, ":buf:1a2c:");
  OsMemSettings settings{};
  ASSERT_EQ(m_posmem->SettingsGetByName(":buf:1a2c:", &settings, false), OS_STS_SUCCESS);
  EXPECT_EQ(settings.pvAddress, pvNamed);
  EXPECT_EQ(settings.lSlot, 1);
  EXPECT_EQ(settings.sizetSize, 84u);
  EXPECT_EQ(m_posmem->SettingsGetByName(":buf:", &settings, true), OS_STS_FAILURE);
  EXPECT_EQ(settings.pvAddress, nullptr);
  EXPECT_EQ(m_posmem->SettingsGetByName(nullptr, &settings, false), OS_STS_FAILURE);
  EXPECT_EQ(m_posmem->SettingsGet(pv, nullptr, false), OS_STS_FAILURE);
  EXPECT_EQ(m_posmem->SettingsGet(nullptr, &settings, false), OS_STS_FAILURE);
  Free(pvNamed);
  // A cleared slot keeps no name.
  EXPECT_EQ(m_posmem->SettingsGetByName(":buf:1a2c:", &settings, true), OS_STS_FAILURE);
  Free(pv);
}

TEST_P(Mem, TracingAndHeapChecksKeepTheSameCounters) {
  // With the debug flags on every path formats its trace and dump lines.
  m_poslog->DebugSet(1 | OS_LOG_FLAG_HEAPCHECK);
  void* pv = Alloc(0, OS_LOG_MEM_NORMAL);
  void* pvVirtual = Alloc(1, OS_LOG_MEM_VIRTUAL);
  void* pvExternal = Alloc(3, OS_LOG_MEM_NORMAL | OS_MEM_FLAG_EXTERNAL);
  static char acForeign[8];
  EXPECT_EQ(m_posmem->Manage(acForeign, sizeof(acForeign)), OS_STS_SUCCESS);
  m_posmem->Dump(pv);
  m_posmem->Dump(nullptr);
  EXPECT_EQ(HeapCheck(kFile, __LINE__), 1);
  Free(pvExternal, OS_LOG_MEM_NORMAL | OS_MEM_FLAG_EXTERNAL);
  Free(pv);
  Free(pvVirtual, OS_LOG_MEM_VIRTUAL);
  Free(acForeign);
  Free(acForeign);
  EXPECT_EQ(Counters().u32AC, 4u);
  EXPECT_EQ(Counters().u32CC, 0u);
  EXPECT_EQ(Counters().sizetCB, 0u);
  EXPECT_EQ(Counters().u32FC, 4u);
}

TEST_P(Mem, ThreadsSharingTheManagerKeepItConsistent) {
  constexpr int kThreads = 4, kRounds = 2000;
  std::vector<std::thread> vthread;
  for (int i = 0; i < kThreads; ++i) {
    vthread.emplace_back([this, i] {
      void* apv[8] = {};
      for (int iRound = 0; iRound < kRounds; ++iRound) {
        void*& pv = apv[iRound % 8];
        if (pv) Free(pv);
        pv = Alloc(static_cast<size_t>(i * 8 + iRound % 50));
        static_cast<uint8_t*>(pv)[0] = static_cast<uint8_t>(i);
      }
      for (void* pv : apv) Free(pv);
    });
  }
  for (std::thread& thread : vthread) thread.join();
  const OsMemCounters counters = Counters();
  EXPECT_EQ(counters.u32AC, static_cast<uint32_t>(kThreads * kRounds));
  EXPECT_EQ(counters.u32FC, counters.u32AC);
  EXPECT_EQ(counters.u32CC, 0u);
  EXPECT_EQ(counters.sizetCB, 0u);
}

TEST_P(Mem, AllocationAndReleaseInARowLeaveWhatTheTwoStepsLeave) {
  // A block freed right after its allocation, by the thread that got it, is
  // entered and freed in one step when tracing is off; the counters and the
  // records are those the two traced steps leave.
  for (int32_t lDebug : {0, 1}) {
    SCOPED_TRACE(lDebug);
    m_posmem = std::make_unique<COsMem>(GetParam(), true);
    m_poslog->DebugSet(lDebug);
    void* pvA = Alloc(10);
    void* pvB = Alloc(20);
    void* pvC = Alloc(30);
    Free(pvB);
    void* pv = Alloc(100);
    Free(pv);
    const COsMemImpl& impl = *m_posmem->ImplGet();
    EXPECT_EQ(impl.m_apvAddress[1], nullptr);
    const OsMemRecord& record = impl.m_aosmemrecord[1];
    EXPECT_EQ(record.pvAddress, pv);  // a freed record keeps the address
    EXPECT_EQ(record.eosmemtype, OS_MEM_METHOD_UNDEFINED);
    EXPECT_EQ(record.sizetSize, 0u);
    EXPECT_EQ(record.sizetView, 0u);
    EXPECT_EQ(record.sizetOffset, 0u);
    // The peak counts the block on top of those held at the time.
    EXPECT_EQ(Counters(), (OsMemCounters{4, 2, 74 + 94, 74 + 94 + 164, 2}));
    EXPECT_EQ(SlotOf(pvC), 2);
    // The next block takes the slot the pair passed through.
    void* pvD = Alloc(1);
    EXPECT_EQ(SlotOf(pvD), 1);
    for (void* pvLive : {pvA, pvC, pvD}) Free(pvLive);
    EXPECT_EQ(Counters(), (OsMemCounters{5, 0, 0, 74 + 94 + 164, 5}));
  }
  m_poslog->DebugSet(0);
}

TEST_P(Mem, AReleasedAddressHandedOutAgainIsFreedFromItsLowestSlot) {
  // A block entered with Manage and then released behind the manager's back
  // keeps its slot; when the heap hands the address out again, the release
  // of the new block clears the lowest slot holding the address, so the new
  // block stays entered.
  void* pvForeign = std::malloc(16 + OS_MEM_SLACK);
  ASSERT_EQ(m_posmem->Manage(pvForeign, 5), OS_STS_SUCCESS);
  std::free(pvForeign);
  void* pv = Alloc(16);
  if (pv != pvForeign) {
    Free(pv);
    GTEST_SKIP() << "the heap did not hand the address out again";
  }
  Free(pv);
  EXPECT_EQ(SlotOf(pv), 1);
  EXPECT_EQ(Counters(), (OsMemCounters{2, 1, 80, 85, 1}));
}

TEST_P(Mem, BlocksOfOtherThreadsAreEnteredBeforeAnyOperation) {
  // Blocks handed out by threads that have ended, never touched since, are
  // entered before this thread's next step: they hold their slots in turn,
  // count in the peak of a later pair, and are found and freed from here.
  // More threads than have cells over time, and at once, so thread numbers
  // are given back and some threads have none.
  constexpr int kSequential = 3 * OS_MEM_THREADS;
  std::vector<void*> vpv;
  for (int i = 0; i < kSequential; ++i) {
    std::thread thread([&] { vpv.push_back(Alloc(8)); });
    thread.join();
  }
  constexpr int kAtOnce = OS_MEM_THREADS + 16;
  std::vector<void*> vpvAtOnce(kAtOnce);
  std::atomic<int> iReady{0};
  std::vector<std::thread> vthread;
  for (int i = 0; i < kAtOnce; ++i) {
    vthread.emplace_back([&, i] {
      vpvAtOnce[i] = Alloc(8);
      ++iReady;
      while (iReady.load() < kAtOnce) std::this_thread::yield();
    });
  }
  for (std::thread& thread : vthread) thread.join();
  void* pv = Alloc(100);
  Free(pv);
  constexpr size_t kHeld = (kSequential + kAtOnce) * 72u;
  EXPECT_EQ(Counters(), (OsMemCounters{kSequential + kAtOnce + 1, kSequential + kAtOnce, kHeld, kHeld + 164, 1}));
  for (int i = 0; i < kSequential; ++i) ASSERT_EQ(SlotOf(vpv[i]), i);
  for (void* pvLive : vpvAtOnce) ASSERT_GE(SlotOf(pvLive), kSequential);
  for (void* pvLive : vpv) Free(pvLive);
  for (void* pvLive : vpvAtOnce) Free(pvLive);
  EXPECT_EQ(Counters().u32CC, 0u);
  EXPECT_EQ(Counters().sizetCB, 0u);
}

TEST_P(Mem, CountersStayExactWhileThreadsPassBlocksAround) {
  // Each thread allocates and frees in a row, keeps a few blocks, and hands
  // some to its neighbour, which frees them (often before they are entered).
  // A reader meanwhile sees counters that always agree with each other.
  constexpr int kThreads = 6, kRounds = 4000;
  std::atomic<void*> apvMailbox[kThreads] = {};
  std::atomic<bool> bDone{false};
  std::atomic<int> iBad{0};
  std::thread reader([&] {
    OsMemCounters previous{};
    while (!bDone.load()) {
      const OsMemCounters counters = Counters();
      if (counters.u32CC != counters.u32AC - counters.u32FC || counters.sizetCB > counters.sizetPB ||
          counters.u32AC < previous.u32AC || counters.u32FC < previous.u32FC || counters.sizetPB < previous.sizetPB) {
        ++iBad;
      }
      previous = counters;
    }
  });
  std::vector<std::thread> vthread;
  for (int i = 0; i < kThreads; ++i) {
    vthread.emplace_back([&, i] {
      void* apvKept[4] = {};
      for (int iRound = 0; iRound < kRounds; ++iRound) {
        const size_t sizet = static_cast<size_t>(8 * (1 + (i + iRound) % 7));
        Free(Alloc(sizet));
        void*& pvKept = apvKept[iRound % 4];
        if (pvKept) Free(pvKept);
        pvKept = Alloc(sizet);
        if (void* pvMail = apvMailbox[i].exchange(nullptr)) Free(pvMail);
        if (iRound % 3 == 0) {
          void* pvGift = Alloc(sizet);
          if (void* pvOld = apvMailbox[(i + 1) % kThreads].exchange(pvGift)) Free(pvOld);
        }
      }
      for (void* pv : apvKept) Free(pv);
    });
  }
  for (std::thread& thread : vthread) thread.join();
  bDone = true;
  reader.join();
  for (std::atomic<void*>& pvMail : apvMailbox) {
    if (void* pv = pvMail.exchange(nullptr)) Free(pv);
  }
  EXPECT_EQ(iBad.load(), 0);
  const OsMemCounters counters = Counters();
  const uint32_t u32Allocs = kThreads * (2 * kRounds + (kRounds + 2) / 3);
  EXPECT_EQ(counters.u32AC, u32Allocs);
  EXPECT_EQ(counters.u32FC, u32Allocs);
  EXPECT_EQ(counters.u32CC, 0u);
  EXPECT_EQ(counters.sizetCB, 0u);
  for (int32_t l = 0; l < OS_MEM_SLOTS; ++l) ASSERT_EQ(m_posmem->ImplGet()->m_apvAddress[l], nullptr) << l;
}

TEST_P(Mem, FailedAllocationWritesTheCrashReportIntoTheLogDirectory) {
  const std::filesystem::path pathDir =
      std::filesystem::temp_directory_path() /
      ("test_mem_" + std::to_string(GetParam()) + "_" + std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFFF));
  std::filesystem::remove_all(pathDir);
  std::filesystem::create_directories(pathDir);
  const std::string szDir = pathDir.string();
  ostest::Sandbox sandbox("mem");  // the configuration derives its data tree there
  sandbox.Arm();
  COsCfg oscfg("test_mem", OS_CFG_ENTITY_APPLICATION, nullptr, nullptr);
  ASSERT_EQ(oscfg.SetItem(1, 9, szDir.c_str()), OS_STS_SUCCESS);  // LogDirectory

  // A host that has no memory left fails the allocation.
  FakeHost::bFail = true;
  ASSERT_EQ(m_posmem->CallbacksSet(FakeHost::Alloc, FakeHost::Free, FakeHost::Lock, FakeHost::Unlock), OS_STS_SUCCESS);
  void* pvLive = Alloc(5);
  const OsMemCounters before = Counters();
  EXPECT_EQ(Alloc(100, OS_LOG_MEM_NORMAL | OS_MEM_FLAG_EXTERNAL), nullptr);
  EXPECT_EQ(FakeHost::iAlloc, 1);
  const OsMemCounters after = Counters();
  EXPECT_EQ(after, (OsMemCounters{before.u32AC + 1, before.u32CC, before.sizetCB, before.sizetPB, before.u32FC}));

  std::vector<std::filesystem::path> vpath;
  for (const auto& entry : std::filesystem::directory_iterator(pathDir)) vpath.push_back(entry.path());
  ASSERT_EQ(vpath.size(), 1u);
  const std::string szName = vpath[0].filename().string();
  // ZorMemCrash_hhmmssmmm.txt
  EXPECT_EQ(szName.size(), std::string("ZorMemCrash_123456789.txt").size()) << szName;
  EXPECT_EQ(szName.rfind("ZorMemCrash_", 0), 0u) << szName;
  EXPECT_EQ(szName.substr(szName.size() - 4), ".txt");
  std::ifstream file(vpath[0], std::ios::binary);
  std::string szText((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(szText.rfind("ZOR Memory Dump (", 0), 0u) << szText;
  EXPECT_NE(szText.find(")\r\n\r\n"), std::string::npos);
  file.close();

  Free(pvLive);
  std::filesystem::remove_all(pathDir);
}

TEST(MemObjects, NewAndDeleteTraceThroughTheLog) {
  struct Probe {
    explicit Probe(int a_i) : i(a_i) {}
    int i;
  };
  COsLog oslog("test_mem", "", 1, "");
  OsServicesLogSet(&oslog);
  Probe* pprobe = OsMemNew<Probe>("Probe", kFile, __LINE__, 42);
  ASSERT_NE(pprobe, nullptr);
  EXPECT_EQ(pprobe->i, 42);
  OsMemDelete(pprobe, kFile, __LINE__);
  OsMemDelete<Probe>(nullptr, kFile, __LINE__);
  OsServicesLogSet(nullptr);
}

TEST(MemObjects, GranularityAndAddressText) {
  COsMem osmem(OS_MEM_METHOD_MALLOC, true);
#ifdef _WIN32
  EXPECT_EQ(osmem.GranularityGet(), 65536u);
#else
  EXPECT_EQ(osmem.GranularityGet(), static_cast<size_t>(sysconf(_SC_PAGESIZE)));
#endif
  EXPECT_EQ(osmem.MethodGet(), OS_MEM_METHOD_MALLOC);
  const std::string szZeros(2 * sizeof(void*) - 2, '0');
  EXPECT_EQ(std::string(OsMemPointerText(reinterpret_cast<void*>(0xAB)).c_str()), szZeros + "AB");
  EXPECT_EQ(std::string(OsMemPointerText(static_cast<uintptr_t>(0)).c_str()), szZeros + "00");
  EXPECT_EQ(std::string(OsMemPointerText(UINTPTR_MAX).c_str()), std::string(2 * sizeof(void*), 'F'));
}

TEST(MemReserve, ReservesAndReleasesAddressSpace) {
  EXPECT_EQ(Reserve(0), nullptr);
  EXPECT_EQ(Reserve(UINT64_MAX), nullptr);
  void* pv = Reserve(1 << 20);
  ASSERT_NE(pv, nullptr);
  EXPECT_TRUE(Mapped(pv));
  Release(pv);
  EXPECT_FALSE(Mapped(pv));
  Release(nullptr);
}

TEST(MemBytes, SwapBytesStaysWithinTheLength) {
  struct Case {
    ptrdiff_t lLength;
    const char* szExpected;  // the 8 bytes after the call
  };
  static constexpr Case kCases[] = {
      {0, "########"}, {-3, "########"}, {1, "a#######"}, {2, "ba######"}, {5, "badce###"}, {6, "badcfe##"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lLength);
    char acDst[8];
    std::memset(acDst, '#', sizeof(acDst));
    SwapBytes(acDst, "abcdefgh", c.lLength);
    EXPECT_EQ(std::string(acDst, 8), c.szExpected);
    // The same in place.
    char acInPlace[9] = "abcdefgh";
    SwapBytes(acInPlace, acInPlace, c.lLength);
    std::string szInPlace(c.szExpected);
    for (size_t i = 0; i < 8; ++i) {
      if (szInPlace[i] == '#') szInPlace[i] = "abcdefgh"[i];
    }
    EXPECT_EQ(std::string(acInPlace, 8), szInPlace);
  }
}

TEST(MemBytes, ChecksumKeepsTheRawSumAndFoldsItTwice) {
  uint32_t u32Acc = 0;
  const std::vector<uint8_t> vb(300, 0xFF);  // 76500 = 0x12AD4
  EXPECT_EQ(Checksum(vb.data(), vb.size(), &u32Acc), 0x2AD5u);
  EXPECT_EQ(u32Acc, 76500u);
  EXPECT_EQ(Checksum(vb.data(), vb.size(), &u32Acc), (153000u & 0xFFFF) + (153000u >> 16));
  EXPECT_EQ(u32Acc, 153000u);
  // The second fold carries the first one's overflow: 0xFFFF + 1 -> 0x10000 -> 1.
  u32Acc = 0x1FFFF;
  EXPECT_EQ(Checksum(nullptr, 0, &u32Acc), 1u);
  u32Acc = 0xFFFFFFFF;
  const uint8_t b = 1;
  EXPECT_EQ(Checksum(&b, 1, &u32Acc), 0u);
  EXPECT_EQ(u32Acc, 0u);
  EXPECT_EQ(Checksum(&b, 1, nullptr), 0u);
}

TEST(MemBytes, ScrambleLayoutAndRoundTrip) {
  // "ab": key 1, then the text combined with it, the key again, two zeros.
  char acText[8] = {'a', 'b', 0, 0, '#', '#', '#', '#'};
  ASSERT_EQ(Scramble(acText, sizeof(acText)), OS_STS_SUCCESS);
  const char acScrambled[] = {1, 'a' ^ 1, 'b' ^ 1, 1, 0, 0, '#', '#'};
  EXPECT_EQ(std::string(acText, 8), std::string(acScrambled, 8));
  ASSERT_EQ(Unscramble(acText), OS_STS_SUCCESS);
  EXPECT_EQ(std::string(acText, 8), std::string("ab\0\0\0\0##", 8));

  struct Case {
    std::string szText;  // without its final pair of zeros
    char cKey;
  };
  const Case kCases[] = {
      {"", 1},
      {std::string("\x01\x02x", 3), 3},
      {std::string("one\0two", 7), 1},  // an inner zero belongs to the text
      {std::string(52, 'z'), 1},        // k = 53: a second zero follows
      {std::string(53, 'z'), 1},        // k = 54: one zero only
      {std::string("\x01") + std::string(60, 'q'), 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szText.size());
    const size_t sizetK = c.szText.size() + 1;
    const size_t sizetNeeded = sizetK + (sizetK < 54 ? 3 : 2);
    std::vector<char> vc(sizetNeeded + 4, '#');
    std::memcpy(vc.data(), c.szText.data(), c.szText.size());
    vc[c.szText.size()] = vc[c.szText.size() + 1] = 0;
    const std::vector<char> vcOriginal = vc;
    // One byte short is refused and leaves the text alone.
    EXPECT_EQ(Scramble(vc.data(), sizetNeeded - 1), OS_STS_RESOURCE);
    EXPECT_EQ(vc, vcOriginal);
    ASSERT_EQ(Scramble(vc.data(), sizetNeeded), OS_STS_SUCCESS);
    EXPECT_EQ(vc[0], c.cKey);
    EXPECT_EQ(vc[sizetK], c.cKey);
    EXPECT_EQ(vc[sizetK + 1], 0);
    EXPECT_EQ(std::string(vc.data() + sizetNeeded, 4), "####");
    ASSERT_EQ(Unscramble(vc.data()), OS_STS_SUCCESS);
    EXPECT_EQ(std::string(vc.data(), c.szText.size() + 2), std::string(vcOriginal.data(), c.szText.size() + 2));
  }
}

TEST(MemBytes, ScrambleRefusals) {
  char acNoEnd[6] = {'a', 'b', 'c', 'd', 'e', 0};
  EXPECT_EQ(Scramble(acNoEnd, sizeof(acNoEnd)), OS_STS_RESOURCE);
  EXPECT_EQ(Scramble(nullptr, 10), OS_STS_BADARG);
  EXPECT_EQ(Unscramble(nullptr), OS_STS_BADARG);
  // Every byte value in the text leaves no key.
  std::vector<char> vcAll;
  for (int i = 1; i < 256; ++i) vcAll.push_back(static_cast<char>(i));
  vcAll.resize(vcAll.size() + 6, 0);
  EXPECT_EQ(Scramble(vcAll.data(), vcAll.size()), OS_STS_NOTFOUND);
}

}  // namespace
