// The spin lock against std::mutex: one thread taking and freeing a free lock,
// then 2, 4 and 8 threads taking turns at one lock around a short critical
// section (a few writes to the shared data it guards). Wall time per
// iteration, so a lock that collapses under contention shows as a large ratio.
#include "benchratio.h"

#include "sync/os_cossync.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace {

// The guarded data: a short critical section touches all of it.
struct Guarded {
  int64_t allValue[4];
};

alignas(64) int32_t g_lLock = 0;
alignas(64) std::mutex g_mutex;
alignas(64) Guarded g_guarded{};

inline void CriticalSection() {
  for (int64_t& llValue : g_guarded.allValue) llValue = llValue + 1;
  benchmark::ClobberMemory();
}

void OsLock(benchmark::State& a_state) {
  for (auto _ : a_state) {
    OsSyncLock(&g_lLock);
    CriticalSection();
    OsSyncUnlock(&g_lLock);
  }
}

void PeerLock(benchmark::State& a_state) {
  for (auto _ : a_state) {
    g_mutex.lock();
    CriticalSection();
    g_mutex.unlock();
  }
}

void Register(const char* a_szSide, void (*a_pfn)(benchmark::State&)) {
  const std::string szSide = a_szSide;
  benchmark::RegisterBenchmark((szSide + "/uncontended").c_str(), a_pfn)->UseRealTime();
  benchmark::RegisterBenchmark((szSide + "/contended").c_str(), a_pfn)
      ->Threads(2)
      ->Threads(4)
      ->Threads(8)
      ->UseRealTime();
}

const bool g_bRegistered = [] {
  Register("os", OsLock);
  Register("peer", PeerLock);
  return true;
}();

}  // namespace

OS_BENCH_MAIN()
