// Shared memory, bit copies and the system memory report.
//
// - shared/<bytes>: a block made by one side, written whole, reached by name
//   by the other side and read whole, then let go. The library's page-file
//   block (memory file, link file, /proc) against the same done by hand: a
//   memory file from memfd_create, its process id and descriptor published
//   in a small file, reopened through /proc and mapped. Goal: at most 1.1.
// - cpybits/<bytes>: OsMemCpyBits of byte-aligned runs against memcpy (goal:
//   within 1.5), and of runs shifted by 3 bits against a bit-at-a-time copy.
// - dumpsystem/1GiB: DumpSystem of this process with 1 GiB mapped and
//   touched (goal: under a second; no peer).
#include "benchratio.h"

#include "cfg/os_coscfg.h"
#include "mem/os_cosmem.h"
#include "platform/osplatform.h"

#include "support/ossandbox.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

ostest::Sandbox& Sandbox() {
  static ostest::Sandbox s_sandbox("bench_memshared");
  return s_sandbox;
}

COsMem& Mem() {
  static COsMem* s_posmem = new COsMem(OS_MEM_METHOD_MALLOC, true);
  return *s_posmem;
}

uint64_t Sum(const char* a_pc, size_t a_sizet) {
  uint64_t u64 = 0;
  // Reads one byte in every 64, so a 4 KiB block takes 64 reads and every page of the block is
  // touched; the returned total goes to DoNotOptimize so the reads cannot be dropped.
  for (size_t i = 0; i < a_sizet; i += 64) u64 += static_cast<unsigned char>(a_pc[i]);
  return u64;
}

void OsShared(benchmark::State& a_state) {
  const size_t sizetBytes = static_cast<size_t>(a_state.range(0));
  COsMem& osmem = Mem();
  // The mode is set each time the benchmark function starts, that is, once per size, before any
  // block is created.
  osmem.SharedModeSet(OS_SHAREDMODE_MAPPAGEFILEASNEEDED, "bench", __LINE__);
  const std::string szName = ostest::Sandbox::Library(Sandbox().Path() / "os.link");
  for (auto _ : a_state) {
    // The writer creates the block under the link name, and the reader then reaches it by that
    // same name. The open call passes no size of its own.
    char* pcWrite = static_cast<char*>(osmem.OsMemSharedAlloc(OS_SHAREDALLOC_CREATE, szName.c_str(), sizetBytes, 0,
                                                              static_cast<int64_t>(sizetBytes), OS_SHAREDLOCK_NONE, 0,
                                                              "bench", __LINE__));
    if (!pcWrite) {
      a_state.SkipWithError("OsMemSharedAlloc failed");
      break;
    }
    std::memset(pcWrite, 7, sizetBytes);
    char* pcRead = static_cast<char*>(osmem.OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, szName.c_str(), 0, 0, -1,
                                                             OS_SHAREDLOCK_NONE, 0, "bench", __LINE__));
    if (!pcRead) {
      a_state.SkipWithError("open failed");
      break;
    }
    benchmark::DoNotOptimize(Sum(pcRead, sizetBytes));
    // Both mappings are freed in every round, so the next round creates the block anew rather than
    // reusing it.
    osmem.OsMemFree(pcRead, "bench", __LINE__, OS_LOG_MEM_NORMAL, true);
    osmem.OsMemFree(pcWrite, "bench", __LINE__, OS_LOG_MEM_NORMAL, true);
  }
  // Each round writes the block and reads it, but the bytes are counted once. For example, 100
  // rounds of 4 KiB report 409,600 bytes.
  a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * sizetBytes));
}

void PeerShared(benchmark::State& a_state) {
  const size_t sizetBytes = static_cast<size_t>(a_state.range(0));
  const std::string szLink = (Sandbox().Path() / "peer.link").string();
  for (auto _ : a_state) {
    // The writer: memory, its content, and where to find it.
    const int iFd = memfd_create("peer", MFD_CLOEXEC);
    // The memory file starts empty. Sizing it first lets every page of the whole-size mapping be
    // touched; touching pages past the end of a file raises SIGBUS.
    posix_fallocate(iFd, 0, static_cast<off_t>(sizetBytes));
    char* pcWrite = static_cast<char*>(mmap(nullptr, sizetBytes, PROT_READ | PROT_WRITE, MAP_SHARED, iFd, 0));
    std::memset(pcWrite, 7, sizetBytes);
    char szText[64];
    // The published text is the process id and the descriptor, separated by a space, for example
    // "4321 5". The reader parses it back with the same format.
    const int iText = std::snprintf(szText, sizeof(szText), "%d %d", static_cast<int>(getpid()), iFd);
    const int iLink = open(szLink.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    benchmark::DoNotOptimize(write(iLink, szText, static_cast<size_t>(iText)));
    close(iLink);
    // The reader.
    char szRead[64] = {};
    const int iRead = open(szLink.c_str(), O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(read(iRead, szRead, sizeof(szRead) - 1));
    close(iRead);
    int iPid = 0, iRemote = 0;
    std::sscanf(szRead, "%d %d", &iPid, &iRemote);
    char szProc[64];
    std::snprintf(szProc, sizeof(szProc), "/proc/%d/fd/%d", iPid, iRemote);
    // Opening /proc/<pid>/fd/<fd> makes a new open of the same memory file. A reader that did not
    // inherit the descriptor can reach the file this way.
    const int iMapped = open(szProc, O_RDWR | O_CLOEXEC);
    char* pcRead = static_cast<char*>(mmap(nullptr, sizetBytes, PROT_READ | PROT_WRITE, MAP_SHARED, iMapped, 0));
    benchmark::DoNotOptimize(Sum(pcRead, sizetBytes));
    munmap(pcRead, sizetBytes);
    close(iMapped);
    munmap(pcWrite, sizetBytes);
    close(iFd);
    // The link file is removed, so each round publishes it from scratch.
    unlink(szLink.c_str());
  }
  a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * sizetBytes));
}

// --- Bit copies ----------------------------------------------------------------

struct Bits {
  // Both buffers are one byte longer than the run. The aligned peer writes from offset 1. The
  // shifted copy writes bits 5 through 8n+4 of the destination, which spans n+1 bytes.
  std::vector<unsigned char> vSrc, vDst;
  explicit Bits(size_t a_sizet) : vSrc(a_sizet + 1, 0x5A), vDst(a_sizet + 1) {}
};

void OsCpyBitsAligned(benchmark::State& a_state) {
  const size_t sizet = static_cast<size_t>(a_state.range(0));
  Bits bits(sizet);
  for (auto _ : a_state) {
    // A destination bit offset of 8 with a source offset of 0 moves the same bytes as the peer's
    // memcpy to data()+1.
    OsMemCpyBits(bits.vDst.data(), bits.vDst.size(), 8, bits.vSrc.data(), bits.vSrc.size(), 0, sizet * 8);
    // ClobberMemory keeps the stores to the destination from being dropped as unused.
    benchmark::ClobberMemory();
  }
  a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * sizet));
}

void PeerCpyBitsAligned(benchmark::State& a_state) {
  const size_t sizet = static_cast<size_t>(a_state.range(0));
  Bits bits(sizet);
  for (auto _ : a_state) {
    std::memcpy(bits.vDst.data() + 1, bits.vSrc.data(), sizet);
    benchmark::ClobberMemory();
  }
  a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * sizet));
}

void OsCpyBitsShifted(benchmark::State& a_state) {
  const size_t sizet = static_cast<size_t>(a_state.range(0));
  Bits bits(sizet);
  for (auto _ : a_state) {
    // The offsets are 5 bits into the destination and 3 into the source, the same as the
    // bit-at-a-time peer uses.
    OsMemCpyBits(bits.vDst.data(), bits.vDst.size(), 5, bits.vSrc.data(), bits.vSrc.size(), 3, sizet * 8);
    benchmark::ClobberMemory();
  }
  a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * sizet));
}

// A straightforward copy, one bit at a time, most significant bit first.
void PeerCpyBitsShifted(benchmark::State& a_state) {
  const size_t sizet = static_cast<size_t>(a_state.range(0));
  Bits bits(sizet);
  for (auto _ : a_state) {
    unsigned char* pbDst = bits.vDst.data();
    const unsigned char* pbSrc = bits.vSrc.data();
    for (uint64_t i = 0; i < sizet * 8; ++i) {
      const uint64_t u64Src = 3 + i, u64Dst = 5 + i;
      // Bit k of the run sits at bit 7 - k%8 of byte k/8. For i = 0, source bit 3 is (0x5A >> 4) &
      // 1 = 1, and destination bit 5 uses the mask 0x80 >> 5 = 0x04.
      const bool b = (pbSrc[u64Src / 8] >> (7 - u64Src % 8)) & 1;
      const unsigned char bMask = static_cast<unsigned char>(0x80 >> (u64Dst % 8));
      // Each destination bit is either set or cleared, so what the previous round left has no
      // effect on the result.
      pbDst[u64Dst / 8] = b ? (pbDst[u64Dst / 8] | bMask) : (pbDst[u64Dst / 8] & ~bMask);
    }
    benchmark::ClobberMemory();
  }
  a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * sizet));
}

// --- The system report -----------------------------------------------------------

void OsDumpSystem(benchmark::State& a_state) {
  Sandbox().Arm();
  // The configuration is static, so it is created only once even if the benchmark function runs
  // again.
  static COsCfg* s_poscfg = new COsCfg("bench", OS_CFG_ENTITY_APPLICATION, nullptr, nullptr);
  const std::filesystem::path pathLog = Sandbox().Path() / "log";
  std::filesystem::create_directories(pathLog);
  // The string is static so that the pointer handed to SetItem stays valid after this function
  // returns.
  static const std::string s_szLog = pathLog.string();
  s_poscfg->SetItem(1, 9, s_szLog.c_str());  // the log directory (the item keeps the pointer)
  const size_t sizetMapped = size_t(1) << 30;
  void* pv = mmap(nullptr, sizetMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pv == MAP_FAILED) {
    a_state.SkipWithError("no 1 GiB to map");
    return;
  }
  // Writing every page makes the whole 1 GiB resident while DumpSystem runs.
  std::memset(pv, 1, sizetMapped);
  for (auto _ : a_state) {
    Mem().DumpSystem("bench.txt");
    // Counting and removing the reports is left out of the timing. Emptying the folder also means
    // the next round must find exactly one new report.
    a_state.PauseTiming();
    size_t sizetReports = 0;
    for (const auto& entry : std::filesystem::directory_iterator(pathLog)) {
      // Only non-empty files count as reports.
      sizetReports += std::filesystem::file_size(entry.path()) > 0;
      std::filesystem::remove(entry.path());
    }
    if (sizetReports != 1) {
      a_state.SkipWithError("no report written");
      break;
    }
    a_state.ResumeTiming();
  }
  munmap(pv, sizetMapped);
}

}  // namespace

// A multiplier of 16 from 4 KiB to 64 MiB gives the sizes 4 KiB, 64 KiB, 1 MiB, 16 MiB and 64 MiB,
// each timed on the wall clock.
BENCHMARK(OsShared)->Name("os/shared")->RangeMultiplier(16)->Range(4 << 10, 64 << 20)->UseRealTime();
BENCHMARK(PeerShared)->Name("peer/shared")->RangeMultiplier(16)->Range(4 << 10, 64 << 20)->UseRealTime();
// These ranges stop at 4 MiB, which gives the sizes 4 KiB, 64 KiB, 1 MiB and 4 MiB.
BENCHMARK(OsCpyBitsAligned)->Name("os/cpybits-aligned")->RangeMultiplier(16)->Range(4 << 10, 4 << 20);
BENCHMARK(PeerCpyBitsAligned)->Name("peer/cpybits-aligned")->RangeMultiplier(16)->Range(4 << 10, 4 << 20);
BENCHMARK(OsCpyBitsShifted)->Name("os/cpybits-shifted")->RangeMultiplier(16)->Range(4 << 10, 4 << 20);
BENCHMARK(PeerCpyBitsShifted)->Name("peer/cpybits-shifted")->RangeMultiplier(16)->Range(4 << 10, 4 << 20);
// The fixed 3 iterations keep the 1 GiB mapping and its memset from repeating more often than
// that.
BENCHMARK(OsDumpSystem)->Name("os/dumpsystem-1GiB")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

OS_BENCH_MAIN()
