// Side-by-side benchmarks: register each case twice, as "os/<case>" for the
// library and "peer/<case>" for the peer it is compared with. OS_BENCH_MAIN()
// runs them all and then prints, per case, the library's time over the
// peer's (below 1 means the library is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace osbench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& a_vRuns) override {
    for (const Run& run : a_vRuns) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string szName = run.benchmark_name();
      const double dTime = run.GetAdjustedRealTime();
      if (szName.rfind("os/", 0) == 0) m_mapOs[szName.substr(3)] = dTime;
      if (szName.rfind("peer/", 0) == 0) m_mapPeer[szName.substr(5)] = dTime;
    }
    ConsoleReporter::ReportRuns(a_vRuns);
  }

  void PrintRatios() const {
    std::printf("\n%-48s %12s\n", "case", "os / peer");
    for (const auto& [szCase, dOs] : m_mapOs) {
      const auto it = m_mapPeer.find(szCase);
      if (it == m_mapPeer.end() || it->second <= 0) continue;
      std::printf("%-48s %12.3f\n", szCase.c_str(), dOs / it->second);
    }
  }

private:
  std::map<std::string, double> m_mapOs, m_mapPeer;
};

}  // namespace osbench

#define OS_BENCH_MAIN()                           \
  int main(int argc, char** argv) {               \
    benchmark::Initialize(&argc, argv);           \
    osbench::RatioReporter reporter;              \
    benchmark::RunSpecifiedBenchmarks(&reporter); \
    reporter.PrintRatios();                       \
    benchmark::Shutdown();                        \
    return 0;                                     \
  }
