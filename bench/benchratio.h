// Side-by-side benchmarks: register each case twice, as "os/<case>" for the
// library and "peer/<case>" for the peer it is compared with. OS_BENCH_MAIN()
// runs them all and then prints, per case, the library's time over the
// peer's (below 1 means the library is faster). With --benchmark_repetitions
// each side's least time is used.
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
      if (run.error_occurred) continue;
      const double dTime = run.GetAdjustedRealTime();
      // Repeated runs keep their least time, the one the machine's other
      // work disturbed least; with only aggregates reported, the median.
      if (run.run_type == Run::RT_Iteration) Keep(run.benchmark_name(), dTime, m_mapLeast, true);
      else if (run.aggregate_name == "median") Keep(run.run_name.str(), dTime, m_mapMedian, false);
    }
    ConsoleReporter::ReportRuns(a_vRuns);
  }

  void PrintRatios() const {
    std::printf("\n%-48s %12s\n", "case", "os / peer");
    const std::map<std::string, double> mapPeer = Side("peer/");
    for (const auto& [szCase, dOs] : Side("os/")) {
      const auto it = mapPeer.find(szCase);
      if (it == mapPeer.end() || it->second <= 0) continue;
      std::printf("%-48s %12.3f\n", szCase.c_str(), dOs / it->second);
    }
  }

private:
  static void Keep(const std::string& a_szName, double a_dTime, std::map<std::string, double>& a_map, bool a_bLeast) {
    const auto [it, bNew] = a_map.emplace(a_szName, a_dTime);
    if (!bNew && a_bLeast && a_dTime < it->second) it->second = a_dTime;
  }

  // The times of one side by case (the name without a_szPrefix): the least
  // of its runs, else its median.
  std::map<std::string, double> Side(const std::string& a_szPrefix) const {
    std::map<std::string, double> map;
    for (const auto* pmap : {&m_mapLeast, &m_mapMedian}) {
      for (const auto& [szName, dTime] : *pmap) {
        if (szName.rfind(a_szPrefix, 0) == 0) map.emplace(szName.substr(a_szPrefix.size()), dTime);
      }
    }
    return map;
  }

  std::map<std::string, double> m_mapLeast, m_mapMedian;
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
