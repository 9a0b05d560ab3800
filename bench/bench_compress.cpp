// The compression stream against bzip2's library. Corpora of 4 MB each: text
// from the machine's own documentation (copyright files and README texts
// below /usr/share/doc), a generated log, and binary data (the programs in
// /usr/bin). Compress with the rotation sort (handler 2) is set against
// libbz2 at levels 1 and 9, Decompress against libbz2's decompression; the
// run-length handler 3 is measured alone. Each case reports MB/s and the
// ratio of coded to original size ("ratio"). A separate set times the
// rotation sort of single 64 KiB blocks of each kind, the worst cases of a
// comparison sort. The library codes a buffer's blocks on every processor, so
// the cases are timed by the clock on the wall.
#include "file/os_cosfile.h"
#include "mem/os_cosmem.h"

#include "benchratio.h"

#include <bzlib.h>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kCorpus = 4 << 20;

using Bytes = std::vector<uint8_t>;

Bytes Collect(const fs::path& a_dir, bool (*a_pfnTake)(const fs::path&)) {
  Bytes v;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(a_dir, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator() && v.size() < kCorpus; it.increment(ec)) {
    if (ec || !it->is_regular_file(ec) || it->is_symlink(ec) || !a_pfnTake(it->path())) continue;
    std::ifstream in(it->path(), std::ios::binary);
    v.insert(v.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  v.resize(std::min(v.size(), kCorpus));
  return v;
}

Bytes LogText() {
  std::string sz;
  std::mt19937 rng(5);
  const char* aszWords[] = {"scan", "page", "feeder", "lamp", "warm", "buffer", "read", "retry", "done", "motor"};
  while (sz.size() < kCorpus) {
    char szLine[160];
    const unsigned auWords[5] = {unsigned(rng() % 10), unsigned(rng() % 10), unsigned(rng() % 10),
                                 unsigned(rng() % 10), unsigned(rng() % 10)};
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
      Collect("/usr/share/doc",
              [](const fs::path& p) {
                const std::string sz = p.filename().string();
                return sz == "copyright" || sz.rfind("README", 0) == 0 || p.extension() == ".txt";
              }),
      LogText(),
      Collect("/usr/bin", [](const fs::path&) { return true; }),
  };
  return s_av[a_iKind];
}

const char* const kKinds[] = {"text", "log", "binary"};

COsMem& Memory() {
  static COsMem s_osmem(OS_MEM_METHOD_MALLOC, true);
  return s_osmem;
}

void Report(benchmark::State& a_state, size_t a_sizetIn, size_t a_sizetCoded) {
  a_state.SetBytesProcessed(int64_t(a_state.iterations()) * int64_t(a_sizetIn));
  a_state.counters["ratio"] = a_sizetIn ? double(a_sizetCoded) / double(a_sizetIn) : 0;
}

// Compress with one handler; a_bDecompress times the way back instead.
void OsCase(benchmark::State& a_state, int a_iKind, EOSCOMPRESSION a_eoscompression, bool a_bDecompress) {
  Memory();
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
      default: v[i] = Corpus(1)[i]; break;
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
      benchmark::RegisterBenchmark(("os/" + szCase).c_str(), OsCase, iKind, OS_COMPRESSION_BWT, false)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("peer/" + szCase).c_str(), Bz2Case, iKind, iLevel, false)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    benchmark::RegisterBenchmark(("os/decompress/" + sz).c_str(), OsCase, iKind, OS_COMPRESSION_BWT, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("peer/decompress/" + sz).c_str(), Bz2Case, iKind, 9, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("os/packbits/" + sz).c_str(), OsCase, iKind, OS_COMPRESSION_PACKBITS, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  const char* aszBlocks[] = {"byte", "period2", "period3", "period1000", "random", "log"};
  for (int iKind = 0; iKind < 6; iKind++) {
    benchmark::RegisterBenchmark((std::string("os/sort64k/") + aszBlocks[iKind]).c_str(), SortCase, iKind)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace

OS_BENCH_MAIN()
