// The spin lock: compare-and-swap 0 -> 1 to take the word, a release store of
// 0 to free it. A waiter only reads the word until it looks free (test and
// test-and-set), backing off between reads, and yields its time slice while
// the word stays taken.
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

// A waiter reads the taken word after 1, 2, 4 ... MAX_PAUSES pause hints
// (a few microseconds in all), then between yields of its time slice.
// Reading it ever less often keeps the cache line with the holder, which
// would otherwise stall on it at every read.
constexpr int MAX_PAUSES = 64;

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
  return a_word.compare_exchange_strong(lExpected, LOCK_TAKEN, std::memory_order_acquire, std::memory_order_relaxed);
}

}  // namespace

void OsSyncLock(int32_t* a_plLock) {
  if (!LockWordUsable(a_plLock, "OsSyncLock", __LINE__)) return;
  LockWord word(*a_plLock);
  if (TryTake(word)) [[likely]]
    return;
  int iPauses = 1;
  for (;;) {
    while (word.load(std::memory_order_relaxed) != LOCK_FREE) {
      if (iPauses <= MAX_PAUSES) {
        for (int i = 0; i < iPauses; ++i) CpuRelax();
        iPauses *= 2;
      } else {
        std::this_thread::yield();
      }
    }
    if (TryTake(word)) return;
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
