// SStrCpy and SStrCat against the plain bounded copy they stand for: strnlen
// to measure within the capacity, memcpy, and the terminator (cut to
// capacity - 1 characters when the source does not fit). Each size runs a
// copy that fits and one that is cut. The peer is called out of line, as the
// library's functions are, so the ratio compares the work and not the call.
#include "benchratio.h"

#include "string/os_cosstring.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const size_t kSizes[] = {16, 260, 4096, 65536};

__attribute__((noinline)) bool PeerCopy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) {
  const size_t sizetLen = strnlen(a_szSrc, a_sizetCapacity);
  if (sizetLen < a_sizetCapacity) {
    std::memcpy(a_szDst, a_szSrc, sizetLen);
    a_szDst[sizetLen] = '\0';
    return true;
  }
  std::memcpy(a_szDst, a_szSrc, a_sizetCapacity - 1);
  a_szDst[a_sizetCapacity - 1] = '\0';
  return false;
}

__attribute__((noinline)) bool PeerCat(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) {
  const size_t sizetUsed = strnlen(a_szDst, a_sizetCapacity);
  if (sizetUsed == a_sizetCapacity) return false;
  return PeerCopy(a_szDst + sizetUsed, a_sizetCapacity - sizetUsed, a_szSrc);
}

// A source of a_sizetLen characters and a destination of a_sizetCapacity.
struct Buffers {
  Buffers(size_t a_sizetLen, size_t a_sizetCapacity) : szSrc(a_sizetLen, 'x'), vDst(a_sizetCapacity, '\0') {}
  std::string szSrc;
  std::vector<char> vDst;
};

template <bool kOs>
void Copy(benchmark::State& a_state, size_t a_sizetCapacity, size_t a_sizetLen) {
  Buffers buffers(a_sizetLen, a_sizetCapacity);
  for (auto _ : a_state) {
    if constexpr (kOs) {
      SStrCpy(buffers.vDst.data(), a_sizetCapacity, buffers.szSrc.c_str());
    } else {
      benchmark::DoNotOptimize(PeerCopy(buffers.vDst.data(), a_sizetCapacity, buffers.szSrc.c_str()));
    }
    benchmark::ClobberMemory();
  }
  a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * a_sizetCapacity));
}

// The destination holds half its capacity; each round cuts it back to that.
template <bool kOs>
void Append(benchmark::State& a_state, size_t a_sizetCapacity, size_t a_sizetLen) {
  Buffers buffers(a_sizetLen, a_sizetCapacity);
  const size_t sizetHalf = a_sizetCapacity / 2;
  std::memset(buffers.vDst.data(), 'y', sizetHalf);
  for (auto _ : a_state) {
    buffers.vDst[sizetHalf] = '\0';
    if constexpr (kOs) {
      SStrCat(buffers.vDst.data(), a_sizetCapacity, buffers.szSrc.c_str());
    } else {
      benchmark::DoNotOptimize(PeerCat(buffers.vDst.data(), a_sizetCapacity, buffers.szSrc.c_str()));
    }
    benchmark::ClobberMemory();
  }
  a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * a_sizetCapacity));
}

const int s_iRegistered = [] {
  for (size_t sizetSize : kSizes) {
    const std::string szSize = std::to_string(sizetSize);
    const size_t sizetHalf = sizetSize / 2;
    // Fits exactly (capacity - 1 characters), and twice too long.
    benchmark::RegisterBenchmark(("os/cpy/" + szSize).c_str(), Copy<true>, sizetSize, sizetSize - 1);
    benchmark::RegisterBenchmark(("peer/cpy/" + szSize).c_str(), Copy<false>, sizetSize, sizetSize - 1);
    benchmark::RegisterBenchmark(("os/cpy_cut/" + szSize).c_str(), Copy<true>, sizetSize, 2 * sizetSize);
    benchmark::RegisterBenchmark(("peer/cpy_cut/" + szSize).c_str(), Copy<false>, sizetSize, 2 * sizetSize);
    benchmark::RegisterBenchmark(("os/cat/" + szSize).c_str(), Append<true>, sizetSize, sizetSize - sizetHalf - 1);
    benchmark::RegisterBenchmark(("peer/cat/" + szSize).c_str(), Append<false>, sizetSize, sizetSize - sizetHalf - 1);
    benchmark::RegisterBenchmark(("os/cat_cut/" + szSize).c_str(), Append<true>, sizetSize, sizetSize);
    benchmark::RegisterBenchmark(("peer/cat_cut/" + szSize).c_str(), Append<false>, sizetSize, sizetSize);
  }
  return 0;
}();

}  // namespace

OS_BENCH_MAIN()
