// The compression stream against bzip2's library. Corpora of 4 MB each: text
// from the machine's own documentation (copyright files and README texts
// below /usr/share/doc), a generated log, and binary data (the programs in
// /usr/bin). Compress with the rotation sort (handler 2) is set against
// libbz2 at levels 1 and 9, Decompress against libbz2's decompression; the
// run-length handler 3 is measured alone. The same two are set against
// lbzip2 on two threads ("lbzip2x2": `lbzip2 -n 2`, compressing at its
// default level 9, started for each iteration with the corpus file as its
// input and a file as its output, both in the page cache). Each case reports
// MB/s and the ratio of coded to original size ("ratio"). A separate set
// times the rotation sort of single 64 KiB blocks of each kind (one byte,
// periods 2, 3 and 1000, random bytes, the log and the documentation text),
// the worst cases of a comparison sort.
//
// Threads. libbz2 codes on one thread, so the cases set against it (bz1,
// bz9, decompress, and packbits with them) run with the benchmark's thread
// bound to one processor: the library counts the processors it may use and
// codes on that one thread too. The lbzip2x2 cases bind to two processors,
// where the library codes on two threads and lbzip2 (started from the bound
// thread) runs its two. The sort64k cases are one thread by nature. Every
// case is timed by the clock on the wall.
#include "file/os_cosfile.h"
#include "mem/os_cosmem.h"

#include "benchcorpus.h"
#include "benchpeer.h"
#include "benchratio.h"

#include <bzlib.h>

#include <cstdio>
#include <cstdlib>

#include <sched.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kCorpus = 4 << 20;

using Bytes = std::vector<uint8_t>;

Bytes Collect(const fs::path& a_dir, bool (*a_pfnTake)(const fs::path&)) {
  const std::string sz = osbench::Collect(a_dir, kCorpus, a_pfnTake);
  return Bytes(sz.begin(), sz.end());
}

Bytes LogText() {
  std::string sz;
  std::mt19937 rng(5);
  const char* aszWords[] = {"scan", "page", "feeder", "lamp", "warm", "buffer", "read", "retry", "done", "motor"};
  while (sz.size() < kCorpus) {
    char szLine[160];
    const unsigned auWords[5] = {unsigned(rng() % 10), unsigned(rng() % 10), unsigned(rng() % 10), unsigned(rng() % 10),
                                 unsigned(rng() % 10)};
    std::snprintf(szLine, sizeof(szLine), "2026/12/16 01:%02u:%02u.%03u os_cosfile [%u] %s %s %s %s %s <%u>...\r\n",
                  unsigned(rng() % 60), unsigned(rng() % 60), unsigned(rng() % 1000), unsigned(rng() % 4),
                  aszWords[auWords[0]], aszWords[auWords[1]], aszWords[auWords[2]], aszWords[auWords[3]],
                  aszWords[auWords[4]], unsigned(rng() % 100000));
    sz += szLine;
  }
  return Bytes(sz.begin(), sz.begin() + kCorpus);
}

const Bytes& Corpus(int a_iKind) {
  static const Bytes s_av[3] = {
      Collect("/usr/share/doc", osbench::DocumentationText),
      LogText(),
      Collect("/usr/bin", [](const fs::path&) { return true; }),
  };
  return s_av[a_iKind];
}

const char* const kKinds[] = {"text", "log", "binary"};

// Binds the calling thread, and the threads it starts, to the first
// a_iProcessors processors it may use, for the life of the object; the mask
// it had comes back afterwards. Fewer processors than asked: all of them.
class Processors {
public:
  explicit Processors(int a_iProcessors) {
    CPU_ZERO(&m_cpusetBefore);
    if (sched_getaffinity(0, sizeof(m_cpusetBefore), &m_cpusetBefore) != 0) return;
    cpu_set_t cpuset;
    CPU_ZERO(&cpuset);
    for (int i = 0, iTaken = 0; i < CPU_SETSIZE && iTaken < a_iProcessors; i++) {
      if (!CPU_ISSET(i, &m_cpusetBefore)) continue;
      CPU_SET(i, &cpuset);
      iTaken++;
    }
    m_bBound = sched_setaffinity(0, sizeof(cpuset), &cpuset) == 0;
  }
  ~Processors() {
    if (m_bBound) sched_setaffinity(0, sizeof(m_cpusetBefore), &m_cpusetBefore);
  }
  Processors(const Processors&) = delete;
  Processors& operator=(const Processors&) = delete;

private:
  cpu_set_t m_cpusetBefore;
  bool m_bBound = false;
};

COsMem& Memory() {
  static COsMem s_osmem(OS_MEM_METHOD_MALLOC, true);
  return s_osmem;
}

void Report(benchmark::State& a_state, size_t a_sizetIn, size_t a_sizetCoded) {
  a_state.SetBytesProcessed(int64_t(a_state.iterations()) * int64_t(a_sizetIn));
  a_state.counters["ratio"] = a_sizetIn ? double(a_sizetCoded) / double(a_sizetIn) : 0;
}

// Compress with one handler on a_iThreads processors; a_bDecompress times
// the way back instead.
void OsCase(benchmark::State& a_state, int a_iKind, EOSCOMPRESSION a_eoscompression, bool a_bDecompress,
            int a_iThreads) {
  Memory();
  const Processors processors(a_iThreads);
  const Bytes& vIn = Corpus(a_iKind);
  if (vIn.empty()) {
    a_state.SkipWithError("no corpus on this machine");
    return;
  }
  Bytes vOut(OsCompressBound(vIn.size())), vScratch(vIn.size()), vBack(vIn.size());
  OsCompressWork work{};
  size_t sizetStream = 0, sizetBack = 0;
  Compress(vOut.data(), vOut.size(), &sizetStream, vIn.data(), vIn.size(), a_eoscompression, vScratch.data(),
           vScratch.size(), &work);
  for (auto _ : a_state) {
    if (a_bDecompress) {
      Decompress(vBack.data(), vBack.size(), &sizetBack, vOut.data(), sizetStream, vScratch.data(), vScratch.size());
    } else {
      Compress(vOut.data(), vOut.size(), &sizetStream, vIn.data(), vIn.size(), a_eoscompression, vScratch.data(),
               vScratch.size(), &work);
    }
    benchmark::DoNotOptimize(vOut.data());
  }
  OsCompressWorkFree(&work);
  Report(a_state, vIn.size(), sizetStream);
}

void Bz2Case(benchmark::State& a_state, int a_iKind, int a_iLevel, bool a_bDecompress) {
  const Processors processors(1);
  const Bytes& vIn = Corpus(a_iKind);
  if (vIn.empty()) {
    a_state.SkipWithError("no corpus on this machine");
    return;
  }
  std::vector<char> vOut(vIn.size() + vIn.size() / 100 + 600), vBack(vIn.size());
  unsigned uCoded = unsigned(vOut.size());
  BZ2_bzBuffToBuffCompress(vOut.data(), &uCoded, const_cast<char*>(reinterpret_cast<const char*>(vIn.data())),
                           unsigned(vIn.size()), a_iLevel, 0, 0);
  for (auto _ : a_state) {
    if (a_bDecompress) {
      unsigned uBack = unsigned(vBack.size());
      BZ2_bzBuffToBuffDecompress(vBack.data(), &uBack, vOut.data(), uCoded, 0, 0);
    } else {
      uCoded = unsigned(vOut.size());
      BZ2_bzBuffToBuffCompress(vOut.data(), &uCoded, const_cast<char*>(reinterpret_cast<const char*>(vIn.data())),
                               unsigned(vIn.size()), a_iLevel, 0, 0);
    }
    benchmark::DoNotOptimize(vOut.data());
  }
  Report(a_state, vIn.size(), uCoded);
}

// The corpora as files for lbzip2, in a folder made for the run and removed
// at its end: <kind>.raw, and <kind>.bz2 made of it by lbzip2.
class PeerFiles {
public:
  PeerFiles() {
    char szTemplate[] = "/tmp/osbench-compress-XXXXXX";
    if (mkdtemp(szTemplate)) m_dir = szTemplate;
  }
  ~PeerFiles() {
    std::error_code ec;
    if (!m_dir.empty()) fs::remove_all(m_dir, ec);
  }
  // The raw corpus (a_bCoded false) or its bzip2 stream; empty when it cannot
  // be made.
  std::string Path(int a_iKind, bool a_bCoded) {
    if (m_dir.empty()) return {};
    const std::string szRaw = (m_dir / (std::string(kKinds[a_iKind]) + ".raw")).string();
    const std::string szCoded = (m_dir / (std::string(kKinds[a_iKind]) + ".bz2")).string();
    if (!fs::exists(szRaw)) {
      const Bytes& v = Corpus(a_iKind);
      std::ofstream(szRaw, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size()));
      if (!osbench::RunPeer({"lbzip2", "-n", "2", "-c"}, szRaw, szCoded).bGood) fs::remove(szCoded);
    }
    const std::string& sz = a_bCoded ? szCoded : szRaw;
    return fs::exists(sz) ? sz : std::string();
  }
  std::string Output() const { return (m_dir / "out").string(); }

private:
  fs::path m_dir;
};

PeerFiles& ThePeerFiles() {
  static PeerFiles s_peerfiles;
  return s_peerfiles;
}

// lbzip2 on two threads compressing a corpus, or with a_bDecompress
// decompressing it.
void Lbzip2Case(benchmark::State& a_state, int a_iKind, bool a_bDecompress) {
  const std::string szIn = ThePeerFiles().Path(a_iKind, a_bDecompress);
  if (Corpus(a_iKind).empty() || szIn.empty()) {
    a_state.SkipWithError("no corpus or no lbzip2 on this machine");
    return;
  }
  const std::string szOut = ThePeerFiles().Output();
  const Processors processors(2);
  std::vector<std::string> vArgs = {"lbzip2", "-n", "2", "-c"};
  if (a_bDecompress) vArgs.push_back("-d");
  for (auto _ : a_state) {
    if (!osbench::RunPeer(vArgs, szIn, szOut).bGood) a_state.SkipWithError("lbzip2 failed");
  }
  const size_t sizetCoded = fs::file_size(ThePeerFiles().Path(a_iKind, true));
  Report(a_state, Corpus(a_iKind).size(), sizetCoded);
}

// The rotation sort of one 64 KiB block of a kind.
Bytes Block(int a_iKind) {
  Bytes v(65536);
  std::mt19937 rng(9);
  for (size_t i = 0; i < v.size(); i++) {
    switch (a_iKind) {
      case 0: v[i] = 'a'; break;
      case 1: v[i] = "ab"[i % 2]; break;
      case 2: v[i] = "abc"[i % 3]; break;
      case 3: v[i] = uint8_t(i % 1000); break;
      case 4: v[i] = uint8_t(rng()); break;
      case 5: v[i] = Corpus(1)[i]; break;
      default: v[i] = Corpus(0).size() > i ? Corpus(0)[i] : 0; break;
    }
  }
  return v;
}

void SortCase(benchmark::State& a_state, int a_iKind) {
  Memory();
  const Bytes vIn = Block(a_iKind);
  Bytes vOut(vIn.size());
  OsCompressWork work{};
  uNumber_t uPrimary = 0;
  for (auto _ : a_state) {
    BWTTransform(vOut.data(), uNumber_t(vOut.size()), vIn.data(), uNumber_t(vIn.size()), &uPrimary, &work);
    benchmark::DoNotOptimize(vOut.data());
  }
  OsCompressWorkFree(&work);
  a_state.SetBytesProcessed(int64_t(a_state.iterations()) * int64_t(vIn.size()));
}

const bool s_bRegistered = [] {
  for (int iKind = 0; iKind < 3; iKind++) {
    const std::string sz = kKinds[iKind];
    for (int iLevel : {1, 9}) {
      const std::string szCase = "compress/" + sz + "/bz" + std::to_string(iLevel);
      benchmark::RegisterBenchmark(("os/" + szCase).c_str(), OsCase, iKind, OS_COMPRESSION_BWT, false, 1)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("peer/" + szCase).c_str(), Bz2Case, iKind, iLevel, false)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    benchmark::RegisterBenchmark(("os/decompress/" + sz).c_str(), OsCase, iKind, OS_COMPRESSION_BWT, true, 1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("peer/decompress/" + sz).c_str(), Bz2Case, iKind, 9, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("os/packbits/" + sz).c_str(), OsCase, iKind, OS_COMPRESSION_PACKBITS, false, 1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (bool bDecompress : {false, true}) {
      const std::string szCase = (bDecompress ? "decompress/" : "compress/") + sz + "/lbzip2x2";
      benchmark::RegisterBenchmark(("os/" + szCase).c_str(), OsCase, iKind, OS_COMPRESSION_BWT, bDecompress, 2)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("peer/" + szCase).c_str(), Lbzip2Case, iKind, bDecompress)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  const char* aszBlocks[] = {"byte", "period2", "period3", "period1000", "random", "log", "text"};
  for (int iKind = 0; iKind < 7; iKind++) {
    benchmark::RegisterBenchmark((std::string("os/sort64k/") + aszBlocks[iKind]).c_str(), SortCase, iKind)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace

OS_BENCH_MAIN()
