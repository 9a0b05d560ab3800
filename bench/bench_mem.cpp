// The memory manager against the C heap it stands on: one allocation and its
// release per iteration, of 16 B, 256 B, 4 KiB and 1 MiB, with no other block
// live and with 1,000 blocks live. The manager uses its C run-time method with
// tracing off, so the ratio is the cost of the tracking (lock, table, index,
// counters) over a plain calloc/free pair. The live count must not matter.
#include "benchratio.h"

#include "log/os_coslog.h"
#include "mem/os_cosmem.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* kFile = "bench_mem";
constexpr int kLiveBlocks = 1000;

COsMem& Manager() {
  static COsLog* s_poslog = [] {
    COsLog* poslog = new COsLog("bench_mem", "", 0, "");
    OsServicesLogSet(poslog);
    return poslog;
  }();
  static COsMem* s_posmem = new COsMem(OS_MEM_METHOD_MALLOC, true);
  (void)s_poslog;
  return *s_posmem;
}

void OsPair(benchmark::State& a_state, size_t a_sizetSize, int a_iLive) {
  COsMem& osmem = Manager();
  std::vector<void*> vpvLive;
  for (int i = 0; i < a_iLive; ++i) vpvLive.push_back(osmem.OsMemAlloc(64, kFile, __LINE__, OS_LOG_MEM_NORMAL, true));
  for (auto _ : a_state) {
    void* pv = osmem.OsMemAlloc(a_sizetSize, kFile, __LINE__, OS_LOG_MEM_NORMAL, true);
    benchmark::DoNotOptimize(pv);
    osmem.OsMemFree(pv, kFile, __LINE__, OS_LOG_MEM_NORMAL, true);
  }
  for (void* pv : vpvLive) osmem.OsMemFree(pv, kFile, __LINE__, OS_LOG_MEM_NORMAL, true);
}

void PeerPair(benchmark::State& a_state, size_t a_sizetSize, int a_iLive) {
  std::vector<void*> vpvLive;
  for (int i = 0; i < a_iLive; ++i) vpvLive.push_back(std::calloc(1, 64));
  for (auto _ : a_state) {
    void* pv = std::calloc(1, a_sizetSize);
    benchmark::DoNotOptimize(pv);
    std::free(pv);
  }
  for (void* pv : vpvLive) std::free(pv);
}

const bool g_bRegistered = [] {
  static const struct {
    const char* szName;
    size_t sizetSize;
  } kSizes[] = {{"16B", 16}, {"256B", 256}, {"4KiB", 4096}, {"1MiB", 1 << 20}};
  for (const auto& size : kSizes) {
    for (int iLive : {0, kLiveBlocks}) {
      const std::string szCase = std::string("pair/") + size.szName + "/live" + std::to_string(iLive);
      benchmark::RegisterBenchmark(("os/" + szCase).c_str(), OsPair, size.sizetSize, iLive);
      benchmark::RegisterBenchmark(("peer/" + szCase).c_str(), PeerPair, size.sizetSize, iLive);
    }
  }
  return true;
}();

}  // namespace

OS_BENCH_MAIN()
