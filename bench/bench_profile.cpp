// Reading a key of a cached profile against the one status call on the file
// that every read makes to see whether the file changed: the floor of a read.
// The profile is a small one of the usual kind (three sections, twenty keys),
// and a large one (2,000 keys, the key asked for near its end) shows what the
// line-by-line search adds.
#include "benchratio.h"

#include "cfg/os_coscfg.h"
#include "platform/osplatform.h"
#include "support/ossandbox.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

const char* g_szOsProgramArguments = "";

namespace {

std::string MakeProfile(const char* a_szName, int a_iKeys) {
  const char* szDir = std::getenv("TMPDIR");
  const std::string szPath = std::string(szDir && *szDir ? szDir : "/tmp") + "/zor_bench_profile_" +
                             std::to_string(OsPlatformProcessId()) + "_" + a_szName + ".ini";
  FILE* pfile = std::fopen(szPath.c_str(), "wb");
  if (!pfile) return szPath;
  std::fputs("; settings of the program\r\n[main]\r\nroot=c:\\data\r\n\r\n", pfile);
  for (int i = 0; i < a_iKeys; ++i) {
    if (i % 10 == 0) std::fprintf(pfile, "\r\n[section%d]\r\n", i / 10);
    std::fprintf(pfile, "key%d=value number %d\r\n", i, i);
  }
  std::fclose(pfile);
  return szPath;
}

// The configuration derives and creates its data tree: it goes into a
// sandbox that is removed at exit, never below the machine's folders.
COsCfg& Cfg() {
  static ostest::Sandbox s_sandbox("bench_profile");
  static COsCfg* s_poscfg = [] {
    s_sandbox.Arm();
    return new COsCfg("bench", OS_CFG_ENTITY_APPLICATION, nullptr, nullptr);
  }();
  return *s_poscfg;
}

void OsGet(benchmark::State& a_state, int a_iKeys) {
  const std::string szPath = MakeProfile(a_iKeys > 100 ? "large" : "small", a_iKeys);
  const int iKey = a_iKeys - 3;
  const std::string szSection = "section" + std::to_string(iKey / 10);
  const std::string szKey = "KEY" + std::to_string(iKey);
  char szValue[64];
  if (Cfg().GetProfileText(szPath.c_str(), szSection.c_str(), szKey.c_str(), szValue, sizeof(szValue)) != 0) {
    a_state.SkipWithError("key not found");
    return;
  }
  for (auto _ : a_state) {
    Cfg().GetProfileText(szPath.c_str(), szSection.c_str(), szKey.c_str(), szValue, sizeof(szValue));
    benchmark::DoNotOptimize(szValue);
  }
  std::remove(szPath.c_str());
}

void PeerStat(benchmark::State& a_state, int a_iKeys) {
  const std::string szPath = MakeProfile(a_iKeys > 100 ? "large_peer" : "small_peer", a_iKeys);
  struct stat st;
  for (auto _ : a_state) {
    benchmark::DoNotOptimize(stat(szPath.c_str(), &st));
    benchmark::DoNotOptimize(st.st_mtim);
  }
  std::remove(szPath.c_str());
}

}  // namespace

BENCHMARK_CAPTURE(OsGet, cached_get_small, 20)->Name("os/cached_get_small");
BENCHMARK_CAPTURE(PeerStat, cached_get_small, 20)->Name("peer/cached_get_small");
BENCHMARK_CAPTURE(OsGet, cached_get_large, 2000)->Name("os/cached_get_large");
BENCHMARK_CAPTURE(PeerStat, cached_get_large, 2000)->Name("peer/cached_get_large");

OS_BENCH_MAIN();
