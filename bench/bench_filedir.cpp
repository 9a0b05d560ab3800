// Folder functions against the system's own tools, wall time per iteration:
//
//   copy256m       OsFileCopy of a 256 MiB file against `cp` (started with
//                  posix_spawn and waited for: the whole copy as a user of
//                  the shell would see it).
//   walk10000      an OsFileFindFirst/Next walk over a folder of 10,000 files
//                  against readdir plus an fstatat of each name (the size,
//                  kind, mode and times the search reports).
//   walk10000names the same walk against readdir alone, which learns nothing
//                  but the names: the cost of the information on top.
//
// The files live in a folder below /tmp made for the run and removed at its
// end. Run: build/<dir>/bench/bench_filedir
#include "benchratio.h"

#include "file/os_cosfile.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr size_t kCopyBytes = size_t{256} << 20;
constexpr int kWalkEntries = 10000;

// The run's folder: /tmp/osbench-filedir-XXXXXX with big.bin and walk/.
struct Scratch {
  std::string szRoot;
  std::string szBig;
  std::string szWalk;

  Scratch() {
    char szTemplate[] = "/tmp/osbench-filedir-XXXXXX";
    if (!mkdtemp(szTemplate)) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    szRoot = szTemplate;
    szBig = szRoot + "/big.bin";
    szWalk = szRoot + "/walk";
    // The source of the copies: 256 MiB of varied bytes.
    const int iFd = open(szBig.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    std::vector<unsigned char> v(size_t{1} << 20);
    uint32_t u32 = 12345;
    for (size_t sizetDone = 0; iFd >= 0 && sizetDone < kCopyBytes; sizetDone += v.size()) {
      for (unsigned char& b : v) b = static_cast<unsigned char>((u32 = u32 * 1103515245u + 12345u) >> 24);
      if (write(iFd, v.data(), v.size()) != static_cast<ssize_t>(v.size())) break;
    }
    if (iFd >= 0) close(iFd);
    mkdir(szWalk.c_str(), 0755);
    for (int i = 0; i < kWalkEntries; ++i) {
      const std::string szName = szWalk + "/entry" + std::to_string(i * 7919 % 100003) + ".dat";
      const int iFile = open(szName.c_str(), O_WRONLY | O_CREAT, 0644);
      if (iFile >= 0) close(iFile);
    }
  }

  ~Scratch() {
    if (OsFileDelete(szRoot.c_str(), OS_FILE_TYPE_DIRECTORY, true) != OS_STS_SUCCESS) {
      std::fprintf(stderr, "could not remove %s\n", szRoot.c_str());
    }
  }
};

Scratch& TheScratch() {
  static Scratch s_scratch;
  return s_scratch;
}

void OsCopy(benchmark::State& a_state) {
  const Scratch& scratch = TheScratch();
  const std::string szDst = scratch.szRoot + "/copy-os.bin";
  for (auto _ : a_state) {
    if (OsFileCopy(scratch.szBig.c_str(), szDst.c_str()) != OS_STS_SUCCESS) a_state.SkipWithError("OsFileCopy failed");
    a_state.PauseTiming();
    unlink(szDst.c_str());
    a_state.ResumeTiming();
  }
  a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * kCopyBytes));
}

void PeerCopy(benchmark::State& a_state) {
  const Scratch& scratch = TheScratch();
  const std::string szDst = scratch.szRoot + "/copy-cp.bin";
  for (auto _ : a_state) {
    char szCp[] = "cp";
    std::vector<char*> vArgs = {szCp, const_cast<char*>(scratch.szBig.c_str()), const_cast<char*>(szDst.c_str()),
                                nullptr};
    pid_t pid = 0;
    int iStatus = 0;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, vArgs.data(), environ) != 0 || waitpid(pid, &iStatus, 0) != pid ||
        !WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0) {
      a_state.SkipWithError("cp failed");
    }
    a_state.PauseTiming();
    unlink(szDst.c_str());
    a_state.ResumeTiming();
  }
  a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * kCopyBytes));
}

void OsWalk(benchmark::State& a_state) {
  const std::string szPattern = TheScratch().szWalk + "/*";
  for (auto _ : a_state) {
    OsFileInfo info;
    int64_t i64Bytes = 0;
    int iCount = 0;
    for (EOSSTS eossts = OsFileFindFirst(szPattern.c_str(), &info); eossts == OS_STS_SUCCESS;
         eossts = OsFileFindNext(&info)) {
      i64Bytes += info.u32Size + info.ostimerecordModified.wSecond;
      ++iCount;
    }
    OsFileFindClose(&info);
    if (iCount != kWalkEntries + 2) a_state.SkipWithError("wrong entry count");
    benchmark::DoNotOptimize(i64Bytes);
  }
  a_state.SetItemsProcessed(a_state.iterations() * kWalkEntries);
}

template <bool t_bStat>
void PeerWalk(benchmark::State& a_state) {
  const std::string szWalk = TheScratch().szWalk;
  for (auto _ : a_state) {
    DIR* pdir = opendir(szWalk.c_str());
    int64_t i64Bytes = 0;
    int iCount = 0;
    while (const dirent* pdirent = readdir(pdir)) {
      if (t_bStat) {
        struct stat st;
        if (fstatat(dirfd(pdir), pdirent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          i64Bytes += st.st_size + st.st_mtim.tv_sec;
        }
      } else {
        i64Bytes += pdirent->d_name[0];
      }
      ++iCount;
    }
    closedir(pdir);
    if (iCount != kWalkEntries + 2) a_state.SkipWithError("wrong entry count");
    benchmark::DoNotOptimize(i64Bytes);
  }
  a_state.SetItemsProcessed(a_state.iterations() * kWalkEntries);
}

const bool g_bRegistered = [] {
  // Copies alternate between the two sides so that neither always meets a
  // page cache just filled or flushed by the other.
  for (int i = 0; i < 2; ++i) {
    benchmark::RegisterBenchmark("os/copy256m", OsCopy)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(8);
    benchmark::RegisterBenchmark("peer/copy256m", PeerCopy)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(8);
  }
  benchmark::RegisterBenchmark("os/walk10000", OsWalk)->UseRealTime()->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("peer/walk10000", PeerWalk<true>)->UseRealTime()->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("os/walk10000names", OsWalk)->UseRealTime()->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("peer/walk10000names", PeerWalk<false>)->UseRealTime()->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace

OS_BENCH_MAIN()
