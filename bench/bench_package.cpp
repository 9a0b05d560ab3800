// Packages against bsdtar and GNU tar with bzip2, on a tree of 5,000 files
// (300 MB unless OS_BENCH_PACKAGE_MB says otherwise): half text (generated
// log lines in .log files, generated tags in .xml files, pieces of the
// machine's documentation in .txt files), half binary (pieces of the
// programs in /usr/bin, .bin), of 1 KB to eight times the mean size, in 50
// folders two levels down.
//
//   create/<peer>   OsFilePackageCreate, the handler chosen per file, against
//                   `bsdtar -cjf` or `tar -cjf` (tar runs the bzip2 program)
//   extract/<peer>  OsFilePackageExtract of that package into an empty
//                   folder against `bsdtar -xjf` or `tar -xjf`
//
// Each side runs once per case in a process of its own (the library's in a
// forked copy of this program), timed on the wall clock, with counters for
// the process's peak resident memory ("peak_MiB") and the archive's size
// over the tree's ("ratio"). The library packs one file at a time, reading
// and coding at most a 32 MiB piece at once, so its memory does not grow
// with the tree. The tree and the archives live in a folder below /tmp made
// for the run and removed at its end. Run: build/<dir>/bench/bench_package
#include "benchcorpus.h"
#include "benchpeer.h"
#include "benchratio.h"

#include "file/os_cosfile.h"
#include "mem/os_cosmem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 5000;
constexpr int kTop = 10;   // folders below the tree
constexpr int kInner = 5;  // folders below each of them

COsMem& Memory() {
  static COsMem s_osmem(OS_MEM_METHOD_MALLOC, true);
  return s_osmem;
}

// a_sizet bytes of a kind of content (0 log, 1 tags, 2 documentation, 3
// binary), from a_rng.
std::string Content(int a_iKind, size_t a_sizet, std::mt19937& a_rng, const std::string& a_szDoc,
                    const std::string& a_szBinary) {
  static const char* const s_aszWords[] = {"scan", "page",  "feeder", "lamp",  "warm",   "buffer",
                                           "read", "retry", "done",   "motor", "duplex", "calibrate"};
  std::string sz;
  sz.reserve(a_sizet + 200);
  char szLine[200];
  switch (a_iKind) {
    case 0:
      while (sz.size() < a_sizet) {
        std::snprintf(szLine, sizeof(szLine), "2026/12/16 %02u:%02u:%02u.%03u os_cosfile [%u] %s %s %s <%u>...\r\n",
                      unsigned(a_rng() % 24), unsigned(a_rng() % 60), unsigned(a_rng() % 60), unsigned(a_rng() % 1000),
                      unsigned(a_rng() % 4), s_aszWords[a_rng() % 12], s_aszWords[a_rng() % 12],
                      s_aszWords[a_rng() % 12], unsigned(a_rng() % 100000));
        sz += szLine;
      }
      break;
    case 1:
      while (sz.size() < a_sizet) {
        std::snprintf(szLine, sizeof(szLine), "  <%s id=\"%u\" dpi=\"%u\">%s</%s>\r\n", s_aszWords[a_rng() % 12],
                      unsigned(a_rng() % 5000), 75u << (a_rng() % 4), s_aszWords[a_rng() % 12], "item");
        sz += szLine;
      }
      break;
    default: {
      const std::string& szFrom = a_iKind == 2 ? a_szDoc : a_szBinary;
      if (szFrom.size() <= a_sizet) return std::string(a_sizet, 'x');
      sz = szFrom.substr(a_rng() % (szFrom.size() - a_sizet), a_sizet);
      break;
    }
  }
  sz.resize(a_sizet);
  return sz;
}

// The bytes of the files below a folder, and their number.
std::pair<uint64_t, int> Files(const fs::path& a_dir) {
  uint64_t u64 = 0;
  int iFiles = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(a_dir, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) {
      u64 += it->file_size(ec);
      iFiles++;
    }
  }
  return {u64, iFiles};
}

// The run's folder: tree/ with the files, and the archives and extractions.
struct Scratch {
  fs::path dir;
  fs::path tree;
  uint64_t u64Bytes = 0;

  Scratch() {
    char szTemplate[] = "/tmp/osbench-package-XXXXXX";
    if (!mkdtemp(szTemplate)) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    dir = szTemplate;
    tree = dir / "tree";
    // Made in a forked copy, so that this process stays small.
    if (!osbench::RunForked([this] {
           Generate();
           return true;
         }).bGood) {
      std::fprintf(stderr, "could not make the tree in %s\n", dir.string().c_str());
      std::exit(1);
    }
    u64Bytes = Files(tree).first;
  }

  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

private:
  void Generate() const {
    const char* szMegabytes = std::getenv("OS_BENCH_PACKAGE_MB");
    const double dMean = (szMegabytes ? std::atof(szMegabytes) : 300.0) * 1e6 / kFiles;
    const std::string szDoc = osbench::Collect("/usr/share/doc", 8 << 20, osbench::DocumentationText);
    const std::string szBinary = osbench::Collect("/usr/bin", 32 << 20, [](const fs::path&) { return true; });
    std::mt19937 rng(11);
    std::exponential_distribution<double> exponential(1.0);
    const char* const aszExtensions[] = {".log", ".xml", ".txt", ".bin"};
    for (int i = 0; i < kFiles; i++) {
      // Half the files binary, the other half the three kinds of text.
      const int iKind = i % 2 ? 3 : i / 2 % 3;
      char szName[64];
      std::snprintf(szName, sizeof(szName), "d%d/e%d/f%d%s", i % kTop, i / kTop % kInner, i, aszExtensions[iKind]);
      const fs::path path = tree / szName;
      fs::create_directories(path.parent_path());
      const size_t sizet = size_t(std::clamp(dMean * exponential(rng), 1000.0, 8 * dMean));
      const std::string sz = Content(iKind, sizet, rng, szDoc, szBinary);
      std::ofstream(path, std::ios::binary).write(sz.data(), std::streamsize(sz.size()));
    }
  }
};

Scratch& TheScratch() {
  static Scratch s_scratch;
  return s_scratch;
}

enum Side { kOs, kBsdtar, kTar };
const char* const kSideNames[] = {"os", "bsdtar", "tar"};

fs::path Archive(Side a_side) {
  const char* const aszNames[] = {"tree.pkg", "tree-bsdtar.tar.bz2", "tree-tar.tar.bz2"};
  return TheScratch().dir / aszNames[a_side];
}

// Makes the side's archive of the tree.
osbench::ProcessEnd Create(Side a_side) {
  const Scratch& scratch = TheScratch();
  const std::string szArchive = Archive(a_side).string();
  fs::remove(szArchive);
  if (a_side == kOs) {
    const std::string szTree = scratch.tree.string();
    return osbench::RunForked([&] {
      return OsFilePackageCreate(szArchive.c_str(), szTree.c_str(), true, OS_FILE_PACKAGE_CREATE, true,
                                 OS_COMPRESSION_AUTO, nullptr) == OS_STS_SUCCESS;
    });
  }
  return osbench::RunPeer({kSideNames[a_side], "-cjf", szArchive, "-C", scratch.dir.string(), "tree"});
}

// Extracts the side's archive into a new folder: that folder.
osbench::ProcessEnd Extract(Side a_side, const fs::path& a_dirTo) {
  const std::string szArchive = Archive(a_side).string();
  const std::string szTo = a_dirTo.string();
  if (a_side == kOs) {
    return osbench::RunForked(
        [&] { return OsFilePackageExtract(szTo.c_str(), szArchive.c_str(), false, nullptr, false) == OS_STS_SUCCESS; });
  }
  return osbench::RunPeer({kSideNames[a_side], "-xjf", szArchive, "-C", szTo});
}

void Report(benchmark::State& a_state, const osbench::ProcessEnd& a_end, Side a_side) {
  std::error_code ec;
  const uint64_t u64Bytes = TheScratch().u64Bytes;
  a_state.SetBytesProcessed(int64_t(a_state.iterations() * u64Bytes));
  a_state.counters["peak_MiB"] = a_end.dPeakMiB;
  a_state.counters["ratio"] = double(fs::file_size(Archive(a_side), ec)) / double(u64Bytes);
}

// Packs the tree with a_side.
void CreateCase(benchmark::State& a_state, Side a_side) {
  Memory();
  if (a_side != kOs && !osbench::HavePeer(kSideNames[a_side])) {
    a_state.SkipWithError("peer not installed");
    return;
  }
  TheScratch();
  osbench::ProcessEnd end;
  for (auto _ : a_state) {
    end = Create(a_side);
    if (!end.bGood) a_state.SkipWithError("create failed");
  }
  Report(a_state, end, a_side);
}

void ExtractCase(benchmark::State& a_state, Side a_side) {
  Memory();
  if (a_side != kOs && !osbench::HavePeer(kSideNames[a_side])) {
    a_state.SkipWithError("peer not installed");
    return;
  }
  const Scratch& scratch = TheScratch();
  if (!fs::exists(Archive(a_side)) && !Create(a_side).bGood) {
    a_state.SkipWithError("create failed");
    return;
  }
  const fs::path dirTo = scratch.dir / (std::string("out-") + kSideNames[a_side]);
  osbench::ProcessEnd end;
  for (auto _ : a_state) {
    a_state.PauseTiming();
    std::error_code ec;
    fs::remove_all(dirTo, ec);
    fs::create_directories(dirTo);
    a_state.ResumeTiming();
    end = Extract(a_side, dirTo);
    if (!end.bGood) a_state.SkipWithError("extract failed");
  }
  if (Files(dirTo / "tree") != Files(scratch.tree)) a_state.SkipWithError("the extracted tree differs in size");
  std::error_code ec;
  fs::remove_all(dirTo, ec);
  Report(a_state, end, a_side);
}

const bool s_bRegistered = [] {
  for (const char* szStep : {"create", "extract"}) {
    for (Side sidePeer : {kBsdtar, kTar}) {
      const std::string szCase = std::string(szStep) + "/" + kSideNames[sidePeer];
      auto pfnCase = szStep[0] == 'c' ? CreateCase : ExtractCase;
      benchmark::RegisterBenchmark(("os/" + szCase).c_str(), pfnCase, kOs)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(1);
      benchmark::RegisterBenchmark(("peer/" + szCase).c_str(), pfnCase, sidePeer)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(1);
    }
  }
  return true;
}();

}  // namespace

OS_BENCH_MAIN()
