/*
 * Tests the word lock, in which OsSyncTryLock, OsSyncLock and OsSyncUnlock work on a plain int32_t
 * that the tests find at 0 when free and at 1 when held. The tests cover one thread, null and
 * misaligned addresses, a second thread that waits, four threads adding to unsynchronised
 * counters, and two processes that add to one counter in a shared SharedCounter mapping while a
 * helper program runs alongside.
 */
#include "sharedcounter.h"

#include "platform/osplatform.h"
#include "sync/os_cossync.h"

#include "support/osprocess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

TEST(SyncLock, TryLockTakesAFreeWordOnlyAndUnlockFreesIt) {
  int32_t lLock = 0;
  EXPECT_EQ(OsSyncTryLock(&lLock), OS_STS_SUCCESS);
  EXPECT_EQ(lLock, 1);
  // A second try by the same holder is refused as busy, so the word does not count nested takes.
  EXPECT_EQ(OsSyncTryLock(&lLock), OS_STS_BUSY);
  EXPECT_EQ(lLock, 1);
  OsSyncUnlock(&lLock);
  EXPECT_EQ(lLock, 0);

  // OsSyncLock on a free word takes it at once and leaves the same 1 that a successful try leaves.
  OsSyncLock(&lLock);
  EXPECT_EQ(lLock, 1);
  EXPECT_EQ(OsSyncTryLock(&lLock), OS_STS_BUSY);
  OsSyncUnlock(&lLock);
  EXPECT_EQ(OsSyncTryLock(&lLock), OS_STS_SUCCESS);
  OsSyncUnlock(&lLock);
}

TEST(SyncLock, NullOrMisalignedWordIsRefusedUntouched) {
  alignas(8) unsigned char ab[8] = {};
  // The two offset pointers are 1 and 2 bytes into an 8-aligned buffer, so neither is 4-byte
  // aligned.
  int32_t* const aplBad[] = {nullptr, reinterpret_cast<int32_t*>(ab + 1), reinterpret_cast<int32_t*>(ab + 2)};
  for (int32_t* pl : aplBad) {
    EXPECT_EQ(OsSyncTryLock(pl), OS_STS_BADARG);
    // Lock and unlock on a refused word must return without blocking or writing; the memcmp below
    // shows the buffer is still all zero.
    OsSyncLock(pl);
    OsSyncUnlock(pl);
  }
  const unsigned char abZero[8] = {};
  EXPECT_EQ(std::memcmp(ab, abZero, sizeof(ab)), 0);
}

TEST(SyncLock, LockWaitsUntilTheHolderUnlocks) {
  int32_t lLock = 0;
  OsSyncLock(&lLock);
  std::atomic<bool> bTaken{false};
  std::atomic<EOSSTS> eTry{OS_STS_SUCCESS};
  std::thread waiter([&] {
    // This try runs while the main thread holds the word, so it must report busy; it is checked
    // only after join.
    eTry = OsSyncTryLock(&lLock);
    OsSyncLock(&lLock);
    bTaken = true;
    OsSyncUnlock(&lLock);
  });
  // The 100 ms lets the waiter reach OsSyncLock, and a still-false bTaken shows it is blocked
  // there.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(bTaken);
  OsSyncUnlock(&lLock);
  waiter.join();
  EXPECT_TRUE(bTaken);
  EXPECT_EQ(eTry.load(), OS_STS_BUSY);
  EXPECT_EQ(lLock, 0);
}

// Plain, unsynchronised counters: only the lock keeps the sum exact. Half the
// threads wait in OsSyncLock, half retry OsSyncTryLock; an entrant that finds
// another thread inside counts an overlap.
TEST(SyncLock, ThreadsCountExactlyUnderTheLock) {
  constexpr int THREADS = 4;
  constexpr int ROUNDS = 100000;
  int32_t lLock = 0;
  int64_t llCount = 0;
  int64_t llShadow = 0;
  std::atomic<bool> bInside{false};
  std::atomic<int> iOverlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    // Odd t retries the try and even t blocks, so with THREADS 4, threads 1 and 3 spin while 0 and
    // 2 wait.
    threads.emplace_back([&, bTry = t % 2 == 1] {
      for (int i = 0; i < ROUNDS; ++i) {
        if (bTry) {
          while (OsSyncTryLock(&lLock) != OS_STS_SUCCESS) std::this_thread::yield();
        } else {
          OsSyncLock(&lLock);
        }
        // exchange returns the earlier flag, so true means another thread had entered and not yet
        // left.
        if (bInside.exchange(true, std::memory_order_relaxed)) ++iOverlaps;
        llCount = llCount + 1;
        // If llShadow were written from a stale llCount, the final check that it equals twice
        // llCount would fail.
        llShadow = llCount * 2;
        bInside.store(false, std::memory_order_relaxed);
        OsSyncUnlock(&lLock);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 4 threads × 100000 rounds must give exactly 400000, with no increment lost.
  EXPECT_EQ(llCount, int64_t{THREADS} * ROUNDS);
  EXPECT_EQ(llShadow, llCount * 2);
  EXPECT_EQ(iOverlaps.load(), 0);
  EXPECT_EQ(lLock, 0);
}

namespace {

// Runs the helper with one argument while a_fnMeanwhile runs here; the
// helper's exit code, or -1 when it could not be run.
template <typename Fn>
int RunHelperAlongside(const std::string& a_szArgument, Fn a_fnMeanwhile) {
  ostest::Process helper;
  if (!helper.Start(OS_TEST_HELPER_LOCKWORD, {a_szArgument})) return -1;
  a_fnMeanwhile();
  return helper.Wait();
}

}  // namespace

// The word lives in a mapping shared with a second process; both add to one
// plain counter under it at the same time.
TEST(SyncLock, GuardsMemorySharedWithAnotherProcess) {
  // The process id keeps parallel runs from opening each other's mapping.
  const std::string szName = "zor_synclock_" + std::to_string(OsPlatformProcessId());
  SharedCounterMapping mapping;
  ASSERT_TRUE(mapping.Map(szName, true));
  SharedCounter* pshared = mapping.Get();
  bool bHelperReady = false;
  const int iExit = RunHelperAlongside(szName, [&] {
    // Waits up to 30 s for the helper to set lReady; atomic_ref reads the plain shared field
    // atomically.
    std::atomic_ref<int32_t> ready(pshared->lReady);
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < tEnd)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bHelperReady = ready.load(std::memory_order_acquire) != 0;
    // The loop runs even if the helper never became ready; bHelperReady records that for the check
    // after the helper exits.
    for (int64_t i = 0; i < SHARED_COUNTER_ROUNDS; ++i) {
      OsSyncLock(&pshared->lLock);
      pshared->llCount = pshared->llCount + 1;
      OsSyncUnlock(&pshared->lLock);
    }
  });
  EXPECT_TRUE(bHelperReady);
  ASSERT_EQ(iExit, 0);
  // This side adds SHARED_COUNTER_ROUNDS, so the total is twice that only if the helper added as
  // many and no increment from either process was lost.
  EXPECT_EQ(pshared->llCount, 2 * SHARED_COUNTER_ROUNDS);
  EXPECT_EQ(pshared->lLock, 0);
}
