// Finding a callback by its text (the decorated names built from it and
// looked up one after another) against one raw dlsym of the very symbol the
// lookup ends on: the cost of binding a callback from plain text. The
// symbols are the program's own (it exports them).
#include "benchratio.h"

#include "cfg/os_coscfg.h"
#include "file/os_cosfile.h"

#include <dlfcn.h>

const char* g_szOsProgramArguments = "";

struct OsXmlCallback;

class __attribute__((visibility("default"))) CBench {
public:
  static EOSSTS CBench_OnStart(OsXmlCallback*);
};
EOSSTS CBench::CBench_OnStart(OsXmlCallback*) { return OS_STS_SUCCESS; }

namespace {

void OsGetProc(benchmark::State& a_state) {
  COsFile osfile;
  void* hinstance = GetModule();
  for (auto _ : a_state) {
    benchmark::DoNotOptimize(osfile.SharedLibraryGetProc("CBench_OnStart", hinstance, OS_PROC_XMLCALLBACK));
  }
}

void PeerDlsym(benchmark::State& a_state) {
  void* hinstance = dlopen(nullptr, RTLD_LAZY);
  for (auto _ : a_state) benchmark::DoNotOptimize(dlsym(hinstance, "_ZN6CBench14CBench_OnStartEP13OsXmlCallback"));
}

const bool g_bRegistered = [] {
  benchmark::RegisterBenchmark("os/callback_by_text", OsGetProc);
  benchmark::RegisterBenchmark("peer/callback_by_text", PeerDlsym);
  return true;
}();

}  // namespace

OS_BENCH_MAIN()
