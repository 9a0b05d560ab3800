// The spin lock: compare-and-swap 0 -> 1 to take the word, a release store of
// 0 to free it. A waiter reads the word (test and test-and-set) with a pause
// hint between reads, so it does not keep pulling the cache line away from
// the holder, and yields its time slice when the word stays taken.
#include "sync/os_cossync.h"

#include "log/os_coslog.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

using LockWord = std::atomic_ref<int32_t>;

// The word must work between processes, so no hidden lock may stand behind it.
static_assert(LockWord::is_always_lock_free, "the lock word needs a lock-free 32-bit atomic");
static_assert(std::atomic<int32_t>::is_always_lock_free, "the lock word needs a lock-free 32-bit atomic");

constexpr int32_t LOCK_FREE = 0;
constexpr int32_t LOCK_TAKEN = 1;

// Reads of a taken word before the waiter yields its time slice. A holder runs
// a short critical section, so most waits end within these reads.
constexpr int SPIN_READS = 128;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield" ::: "memory");
#endif
}

// The log writer takes spin locks itself: a refusal reported from inside a
// log call must not report again.
thread_local bool t_bReporting = false;

bool LockWordUsable(const int32_t* a_plLock, const char* a_szFunction, int32_t a_lLine) {
  if (a_plLock && reinterpret_cast<uintptr_t>(a_plLock) % LockWord::required_alignment == 0) [[likely]]
    return true;
  if (!t_bReporting) {
    t_bReporting = true;
    if (!a_plLock)
      OsLogPrintf(OsServicesLog(), "os_cossync", a_lLine, OS_LOG_ASSERT, "sync>>> %s: a_plLock is NULL...",
                  a_szFunction);
    else
      OsLogPrintf(OsServicesLog(), "os_cossync", a_lLine, OS_LOG_ASSERT,
                  "sync>>> %s: a_plLock is not aligned on %d bytes...", a_szFunction,
                  static_cast<int>(LockWord::required_alignment));
    t_bReporting = false;
  }
  return false;
}

inline bool TryTake(LockWord& a_word) {
  int32_t lExpected = LOCK_FREE;
  return a_word.compare_exchange_strong(lExpected, LOCK_TAKEN, std::memory_order_acquire,
                                        std::memory_order_relaxed);
}

}  // namespace

void OsSyncLock(int32_t* a_plLock) {
  if (!LockWordUsable(a_plLock, "OsSyncLock", __LINE__)) return;
  LockWord word(*a_plLock);
  if (TryTake(word)) [[likely]]
    return;
  for (;;) {
    for (int i = 0; i < SPIN_READS && word.load(std::memory_order_relaxed) != LOCK_FREE; ++i) CpuRelax();
    if (word.load(std::memory_order_relaxed) == LOCK_FREE) {
      if (TryTake(word)) return;
    } else {
      std::this_thread::yield();
    }
  }
}

EOSSTS OsSyncTryLock(int32_t* a_plLock) {
  if (!LockWordUsable(a_plLock, "OsSyncTryLock", __LINE__)) return OS_STS_BADARG;
  LockWord word(*a_plLock);
  if (word.load(std::memory_order_relaxed) != LOCK_FREE) return OS_STS_BUSY;
  return TryTake(word) ? OS_STS_SUCCESS : OS_STS_BUSY;
}

void OsSyncUnlock(int32_t* a_plLock) {
  if (!LockWordUsable(a_plLock, "OsSyncUnlock", __LINE__)) return;
  LockWord(*a_plLock).store(LOCK_FREE, std::memory_order_release);
}
