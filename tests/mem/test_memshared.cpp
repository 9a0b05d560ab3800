// The shared-memory mode and the per-thread named blocks.
#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "platform/osplatform.h"

#include "support/oslogcapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

// Each test gets its own COsMem using the malloc method, plus a log capture. The destructor body
// runs before those members are destroyed and hands the services a null memory manager.
class MemThreadSafe : public ::testing::Test {
protected:
  ~MemThreadSafe() override { OsServicesMemSet(nullptr); }
  // Reads the manager's u32CC counter, which these tests treat as the number of blocks still held.
  uint32_t Held() const { return m_osmem.CountersGet().u32CC; }

  ostest::LogCapture m_logcapture{"memshared"};
  COsMem m_osmem{OS_MEM_METHOD_MALLOC, true};
};

// For one name on one thread, a request no larger than the block returns the same pointer. A
// larger request returns a new block holding the old bytes, and the old block is released.
TEST_F(MemThreadSafe, SmallerRequestKeepsTheBlockLargerOneMovesItsBytes) {
  char* pc = static_cast<char*>(m_osmem.ThreadSafeAlloc("buf", 100, OS_LOG_MEM_NORMAL, "t", 1));
  ASSERT_NE(pc, nullptr);
  std::memcpy(pc, "kept", 5);
  // 50 is not more than 100, so the block and its "kept" bytes stay where they are.
  EXPECT_EQ(m_osmem.ThreadSafeAlloc("buf", 50, OS_LOG_MEM_NORMAL, "t", 2), pc);
  EXPECT_EQ(m_osmem.ThreadSafeAlloc("buf", 100, OS_LOG_MEM_NORMAL, "t", 3), pc);
  char* pcLarger = static_cast<char*>(m_osmem.ThreadSafeAlloc("buf", 5000, OS_LOG_MEM_NORMAL, "t", 4));
  ASSERT_NE(pcLarger, nullptr);
  EXPECT_STREQ(pcLarger, "kept");
  EXPECT_EQ(Held(), 1u);  // the old block went back

  OsMemSettings settings{};
  ASSERT_EQ(m_osmem.SettingsGet(pcLarger, &settings, true), OS_STS_SUCCESS);
  char szKey[64];
  // The stored name is the caller's name between colons, followed by the thread id in hex. For
  // example, thread 0x1a2b gives ":buf:1a2b:", which is why names containing colons are refused.
  std::snprintf(szKey, sizeof(szKey), ":buf:%lx:", OsPlatformThreadId());
  EXPECT_STREQ(settings.szName, szKey);

  // Another thread, another block of the same name.
  void* pvOther = nullptr;
  // The new thread has another id and so another key, giving a separate block; join makes pvOther
  // ready before it is read.
  std::thread([&] { pvOther = m_osmem.ThreadSafeAlloc("buf", 100, OS_LOG_MEM_NORMAL, "t", 5); }).join();
  EXPECT_NE(pvOther, nullptr);
  EXPECT_NE(pvOther, pcLarger);
  EXPECT_EQ(Held(), 2u);
  // Freeing by name releases that name's block on every thread, the ended one included, so the
  // count falls from 2 to 0.
  m_osmem.ThreadSafeFree("buf", "t", 6, OS_LOG_MEM_NORMAL);
  EXPECT_EQ(Held(), 0u);
}

TEST_F(MemThreadSafe, BadRequestsAreRefused) {
  struct Case {
    const char* szName;
    uint64_t u64Bytes;
    int32_t eoslogflag;
    const char* szMessage;
  };
  const Case acase[] = {
      {nullptr, 10, OS_LOG_MEM_NORMAL, "mem>>> a_szName is null or an empty string..."},
      {"", 10, OS_LOG_MEM_NORMAL, "mem>>> a_szName is null or an empty string..."},
      {"a", 0, OS_LOG_MEM_NORMAL, "mem>>> a_u64Bytes is 0..."},
      {"a", 0x100000000ull, OS_LOG_MEM_NORMAL, "mem>>> a_u64Bytes is larger than 32 bits..."},
      {"a", 10, OS_LOG_DEBUG, "mem>>> a_eoslogflag must be normal or virtual..."},
      {"a:b", 10, OS_LOG_MEM_NORMAL, "mem>>> thread-safe names can't have colons in them..."},
  };
  // Each refused request must return null and leave its message in the captured log.
  for (const Case& c : acase) {
    EXPECT_EQ(m_osmem.ThreadSafeAlloc(c.szName, c.u64Bytes, c.eoslogflag, "t", 1), nullptr) << c.szMessage;
    EXPECT_TRUE(m_logcapture.Has(c.szMessage)) << c.szMessage;
  }
  EXPECT_EQ(Held(), 0u);
}

TEST_F(MemThreadSafe, FreeByNameAndTheBlocksOfEndedThreads) {
  void* pvMine = m_osmem.ThreadSafeAlloc("buf", 10, OS_LOG_MEM_NORMAL, "t", 1);
  void* pvMineOther = m_osmem.ThreadSafeAlloc("bufx", 10, OS_LOG_MEM_NORMAL, "t", 2);
  void* pvEnded = nullptr;
  std::thread([&] { pvEnded = m_osmem.ThreadSafeAlloc("other", 10, OS_LOG_MEM_NORMAL, "t", 3); }).join();
  ASSERT_TRUE(pvMine && pvMineOther && pvEnded);
  // A plain OsMemAlloc block counts in Held, but ThreadSafeFree never touches it.
  void* pvPlain = m_osmem.OsMemAlloc(10, "t", 4, OS_LOG_MEM_NORMAL, true);
  ASSERT_EQ(Held(), 4u);

  // Without a name only the block of the thread that has ended goes.
  m_osmem.ThreadSafeFree(nullptr, "t", 5, OS_LOG_MEM_NORMAL);
  OsMemSettings settings{};
  // SettingsGet no longer succeeding shows that the manager has forgotten the block.
  EXPECT_NE(m_osmem.SettingsGet(pvEnded, &settings, true), OS_STS_SUCCESS);
  EXPECT_EQ(Held(), 3u);
  // By name: "buf" of every thread, not "bufx".
  m_osmem.ThreadSafeFree("buf", "t", 6, OS_LOG_MEM_NORMAL);
  EXPECT_NE(m_osmem.SettingsGet(pvMine, &settings, true), OS_STS_SUCCESS);
  EXPECT_EQ(m_osmem.SettingsGet(pvMineOther, &settings, true), OS_STS_SUCCESS);
  EXPECT_EQ(Held(), 2u);
  // A name with a colon is refused, and the count stays at 2.
  m_osmem.ThreadSafeFree("a:b", "t", 7, OS_LOG_MEM_NORMAL);
  EXPECT_TRUE(m_logcapture.Has("mem>>> thread-safe names can't have colons in them..."));
  EXPECT_EQ(Held(), 2u);
  m_osmem.OsMemFree(pvPlain, "t", 8, OS_LOG_MEM_NORMAL, true);
  m_osmem.ThreadSafeFree("bufx", "t", 9, OS_LOG_MEM_NORMAL);
  EXPECT_EQ(Held(), 0u);
}

// The mode starts undefined. An exchange returns the mode it replaces, including one set by
// SharedModeSet.
TEST_F(MemThreadSafe, SharedModeExchangeGivesThePreviousMode) {
  EXPECT_EQ(m_osmem.SharedModeExchange(OS_SHAREDMODE_MAPFILEALL), OS_SHAREDMODE_UNDEFINED);
  EXPECT_EQ(m_osmem.SharedModeSet(OS_SHAREDMODE_MAPPAGEFILEALL, "t", 1), OS_STS_SUCCESS);
  EXPECT_EQ(m_osmem.SharedModeExchange(OS_SHAREDMODE_MAPFILEASNEEDED), OS_SHAREDMODE_MAPPAGEFILEALL);
}

}  // namespace
