// The compression stream: the block pipeline, its three stages and their
// inverses. Portable; the only system it needs is the memory manager.
//
// Compress codes every block into a slot of its own (the place the block
// would take if every block before it were stored) and then moves the blocks
// down into one stream, so that blocks can be coded on several threads and
// still give the same bytes. Decompress reads and checks every block header
// first, then decodes the blocks into their places, also on several threads.
#include "file/os_cosfile.h"

#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "platform/osplatform.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Move-to-front has a form for processors with AVX2, chosen when the program
// runs; the compilers that build for x86-64 can compile it on its own. A
// build without it (OS_COMPRESS_NO_AVX2) tests the list coder that other
// processors take.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(OS_COMPRESS_NO_AVX2)
#define OS_COMPRESS_AVX2 1
#include <immintrin.h>
#endif

namespace {

constexpr const char* kModule = "os_cosfile";
constexpr char kTag[] = "ZORCMP01";
constexpr size_t kTagLength = 8;
constexpr size_t kSlot = OS_COMPRESS_BLOCK_HEADER + OS_COMPRESS_BLOCK;
// A buffer is split over threads only when each gets this many blocks.
constexpr size_t kBlocksPerThread = 4;
constexpr unsigned kThreadsMax = 16;

uint32_t Read32(const uint8_t* a_pu8) {
  return uint32_t(a_pu8[0]) | uint32_t(a_pu8[1]) << 8 | uint32_t(a_pu8[2]) << 16 | uint32_t(a_pu8[3]) << 24;
}

void Write32(uint8_t* a_pu8, uint32_t a_u32) {
  for (int i = 0; i < 4; i++) a_pu8[i] = uint8_t(a_u32 >> (8 * i));
}

uint64_t Read64(const uint8_t* a_pu8) { return Read32(a_pu8) | uint64_t(Read32(a_pu8 + 4)) << 32; }

void Write64(uint8_t* a_pu8, uint64_t a_u64) {
  Write32(a_pu8, uint32_t(a_u64));
  Write32(a_pu8 + 4, uint32_t(a_u64 >> 32));
}

// Little-endian 32-bit fields of a header of which only a_sizetKnown bytes
// exist: a field beyond them reads as 0.
uint32_t Field32(const uint8_t* a_pu8, size_t a_sizetKnown, size_t a_sizetOffset) {
  return a_sizetOffset + 4 <= a_sizetKnown ? Read32(a_pu8 + a_sizetOffset) : 0;
}

bool TooSmall(uNumber_t a_uCapacity, uNumber_t a_uLength, int32_t a_lLine) {
  if (a_uCapacity >= a_uLength) return false;
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, "Output buffer is too small...%u < %u", a_uCapacity,
              a_uLength);
  return true;
}

EOSSTS UnpackOverflow(uNumber_t a_uCapacity, int32_t a_lLine) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ERROR, "Code decodes beyond the output buffer...%u",
              a_uCapacity);
  return OS_STS_FAILURE;
}

uNumber_t* Allocate(size_t a_sizetEntries, int32_t a_lLine) {
  COsMem* posmem = OsServicesMem();
  void* pv = posmem ? posmem->OsMemAlloc(a_sizetEntries * sizeof(uNumber_t), kModule, a_lLine, OS_LOG_MEM_NORMAL, true)
                    : nullptr;
  if (!pv) OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, "OsMemAlloc failed...");
  return static_cast<uNumber_t*>(pv);
}

void Free(uNumber_t* a_pu, int32_t a_lLine) {
  COsMem* posmem = OsServicesMem();
  if (a_pu && posmem) posmem->OsMemFree(a_pu, kModule, a_lLine, OS_LOG_MEM_NORMAL, true);
}

// Runs a_fnBlock(block) for blocks 0 to a_sizetBlocks - 1, on several threads
// when there are enough blocks: thread t calls a_fnThread(t) first, which
// returns false when the thread cannot work (its blocks go to the others). The
// first failing status in block order is the result; thread 0 must always be
// able to work.
EOSSTS ForEachBlock(size_t a_sizetBlocks, const std::function<bool(unsigned)>& a_fnThread,
                    const std::function<EOSSTS(unsigned, size_t)>& a_fnBlock) {
  const unsigned uProcessors = OsPlatformProcessorsUsable();
  const unsigned uThreads =
      unsigned(std::min<size_t>({uProcessors, kThreadsMax, std::max<size_t>(1, a_sizetBlocks / kBlocksPerThread)}));
  std::atomic<size_t> sizetNext{0};
  std::atomic<size_t> sizetFailed{a_sizetBlocks};
  std::vector<EOSSTS> veossts(a_sizetBlocks, OS_STS_SUCCESS);
  auto fnWork = [&](unsigned a_uThread) {
    if (!a_fnThread(a_uThread)) return;
    for (size_t sizetBlock; (sizetBlock = sizetNext++) < a_sizetBlocks;) {
      if (sizetBlock > sizetFailed.load()) break;
      veossts[sizetBlock] = a_fnBlock(a_uThread, sizetBlock);
      if (veossts[sizetBlock] != OS_STS_SUCCESS) {
        size_t sizetSeen = sizetFailed.load();
        while (sizetBlock < sizetSeen && !sizetFailed.compare_exchange_weak(sizetSeen, sizetBlock)) {
        }
      }
    }
  };
  std::vector<std::thread> vthread;
  for (unsigned u = 1; u < uThreads; u++) {
    try {
      vthread.emplace_back(fnWork, u);
    } catch (const std::system_error&) {
      break;  // fewer threads; the others take the blocks
    }
  }
  fnWork(0);
  for (std::thread& thread : vthread) thread.join();
  for (EOSSTS eossts : veossts) {
    if (eossts != OS_STS_SUCCESS) return eossts;
  }
  return OS_STS_SUCCESS;
}

#if defined(__SSE2__)
// Move-to-front codes a byte that repeats the one before it as 0 and leaves
// the list as it is; after the rotation sort that is half the bytes or more.
// The coders take their input in steps of 16 (a_uCount, 16 but for the
// last, from a_uAt): the step is copied to a_au8Step and its output set to
// 0 before anything is coded (the output may be the input), and the bytes
// that differ from the one before them are returned as bits, for the coder
// to visit. a_ru8Last is the byte before the step, then its last.
uint32_t Changes(uint8_t* a_pu8Out, const uint8_t* a_pu8In, uNumber_t a_uAt, uNumber_t a_uCount, uint8_t& a_ru8Last,
                 uint8_t (&a_au8Step)[16]) {
  __m128i* const pvStep = reinterpret_cast<__m128i*>(a_au8Step);
  __m128i vStep;
  if (a_uCount == 16) {
    vStep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a_pu8In + a_uAt));
    _mm_store_si128(pvStep, vStep);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a_pu8Out + a_uAt), _mm_setzero_si128());
  } else {
    _mm_store_si128(pvStep, _mm_setzero_si128());
    std::memcpy(a_au8Step, a_pu8In + a_uAt, a_uCount);
    vStep = _mm_load_si128(pvStep);
    std::memset(a_pu8Out + a_uAt, 0, a_uCount);
  }
  const __m128i vBefore = _mm_or_si128(_mm_slli_si128(vStep, 1), _mm_cvtsi32_si128(a_ru8Last));
  a_ru8Last = a_au8Step[a_uCount - 1];
  return ~uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(vStep, vBefore))) & ((uint32_t(1) << a_uCount) - 1);
}
#endif

// The list of byte values both move-to-front directions keep: ascending at
// first, each byte used moved to the front.
class ByteList {
public:
  ByteList() {
    for (int i = 0; i < 256; i++) m_au8[i] = uint8_t(i);
  }
  // Each byte of a_pu8In (n bytes) as its position, which moves it to the
  // front; a_pu8Out may be a_pu8In.
  void Front(uint8_t* a_pu8Out, const uint8_t* a_pu8In, uNumber_t n) {
#if defined(OS_COMPRESS_AVX2)
    static const bool s_bAvx2 = __builtin_cpu_supports("avx2");
    if (s_bAvx2) {
      FrontByPlaces(a_pu8Out, a_pu8In, n);
      return;
    }
#endif
    FrontInList(a_pu8Out, a_pu8In, n);
  }
  // The byte at a position, moved to the front.
  uint8_t Take(uint8_t a_u8Position) {
    const uint8_t u8 = m_au8[a_u8Position];
#if defined(__SSE2__)
    // Most positions lie within the first 16 bytes: those up to the position
    // move on by one in a single step.
    if (a_u8Position < 16) {
      __m128i* const pv = reinterpret_cast<__m128i*>(m_au8);
      const __m128i v = _mm_load_si128(pv);
      const __m128i vMoved = _mm_or_si128(_mm_slli_si128(v, 1), _mm_cvtsi32_si128(u8));
      const __m128i vLanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      const __m128i vUpTo = _mm_cmplt_epi8(vLanes, _mm_set1_epi8(char(a_u8Position + 1)));
      _mm_store_si128(pv, _mm_or_si128(_mm_and_si128(vUpTo, vMoved), _mm_andnot_si128(vUpTo, v)));
      return u8;
    }
#endif
    std::memmove(m_au8 + 1, m_au8, a_u8Position);
    m_au8[0] = u8;
    return u8;
  }

private:
  void FrontInList(uint8_t* a_pu8Out, const uint8_t* a_pu8In, uNumber_t n);
#if defined(OS_COMPRESS_AVX2)
  void FrontByPlaces(uint8_t* a_pu8Out, const uint8_t* a_pu8In, uNumber_t n);
#endif

  alignas(16) uint8_t m_au8[256];
};

#if defined(OS_COMPRESS_AVX2)
// With AVX2 the list is kept as the place of each byte value, 256 places in
// eight registers. A byte's position is read from the table in memory, with
// no search; moving it to the front adds one to every place before its own
// and makes its own 0, 32 places an instruction, with no branch on where it
// lay. The position is read from the table as it was before the last move
// (the other of two copies in memory) and put right for that move, so that
// the read does not wait for the last table to be written. Changes passes
// over the bytes that repeat the one before them.
__attribute__((target("avx2"))) void ByteList::FrontByPlaces(uint8_t* a_pu8Out, const uint8_t* a_pu8In, uNumber_t n) {
  alignas(32) uint8_t aau8Place[2][256];
  for (unsigned u = 0; u < 256; u++) aau8Place[0][m_au8[u]] = uint8_t(u);
  std::memcpy(aau8Place[1], aau8Place[0], 256);
  __m256i av[8];
  for (int k = 0; k < 8; k++) av[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(aau8Place[0] + 32 * k));
  unsigned uMoves = 0;  // aau8Place[uMoves % 2] is the table now
  unsigned uLast = 0;   // the position of the last move; nothing lies before 0
  uint8_t u8Last = m_au8[0];
  for (uNumber_t i = 0; i < n; i += 16) {
    alignas(16) uint8_t au8Step[16];
    for (uint32_t u = Changes(a_pu8Out, a_pu8In, i, std::min<uNumber_t>(16, n - i), u8Last, au8Step); u; u &= u - 1) {
      const unsigned k = unsigned(std::countr_zero(u));
      const unsigned uPlace = aau8Place[(uMoves + 1) % 2][au8Step[k]];
      const unsigned uPosition = uPlace + unsigned(uPlace < uLast);
      a_pu8Out[i + k] = uint8_t(uPosition);
      uLast = uPosition;
      uMoves++;
      const __m256i vPosition = _mm256_set1_epi8(char(uPosition));
      uint8_t* const pu8Table = aau8Place[uMoves % 2];
      for (int w = 0; w < 8; w++) {
        const __m256i vUpTo = _mm256_cmpeq_epi8(_mm256_max_epu8(av[w], vPosition), vPosition);
        const __m256i vMoved = _mm256_cmpeq_epi8(av[w], vPosition);
        av[w] = _mm256_andnot_si256(vMoved, _mm256_sub_epi8(av[w], vUpTo));
        _mm256_store_si256(reinterpret_cast<__m256i*>(pu8Table + 32 * w), av[w]);
      }
    }
  }
  for (unsigned u = 0; u < 256; u++) m_au8[aau8Place[uMoves % 2][u]] = uint8_t(u);
}
#endif

#if defined(__SSE2__)
// After the rotation sort most positions are below 16 (four in five on
// programs, more on text), and half are 0: a byte repeated, which leaves the
// list as it is; Changes passes over those 16 at a time. The first 16 bytes
// of the list stay in a register: the byte is found by one compare, and the
// bytes up to it move on by one while those after it stay, with no branch on
// where it lies. Only a byte further on takes the loop over the rest of the
// list in memory, which searches and moves 16 bytes at a step, the last byte
// of each step moving on into the next.
void ByteList::FrontInList(uint8_t* a_pu8Out, const uint8_t* a_pu8In, uNumber_t n) {
  // The bytes of a step after the one a_vEqual marks (none when it marks
  // none): the mark spread upwards, moved on by one.
  auto fnAfter = [](__m128i a_vEqual) {
    __m128i v = _mm_or_si128(a_vEqual, _mm_slli_si128(a_vEqual, 1));
    v = _mm_or_si128(v, _mm_slli_si128(v, 2));
    v = _mm_or_si128(v, _mm_slli_si128(v, 4));
    v = _mm_or_si128(v, _mm_slli_si128(v, 8));
    return _mm_slli_si128(v, 1);
  };
  __m128i vFirst = _mm_load_si128(reinterpret_cast<const __m128i*>(m_au8));
  // The position of a byte that is not at the front, which moves there.
  auto fnMove = [&](uint8_t u8) -> uint8_t {
    const __m128i vByte = _mm_set1_epi8(char(u8));
    const __m128i vEqual = _mm_cmpeq_epi8(vFirst, vByte);
    const unsigned uEqual = unsigned(_mm_movemask_epi8(vEqual));
    const __m128i vMoved = _mm_or_si128(_mm_slli_si128(vFirst, 1), _mm_cvtsi32_si128(u8));
    const __m128i vAfter = fnAfter(vEqual);
    __m128i vCarry = _mm_srli_si128(vFirst, 15);
    vFirst = _mm_or_si128(_mm_and_si128(vAfter, vFirst), _mm_andnot_si128(vAfter, vMoved));
    if (uEqual) return uint8_t(std::countr_zero(uEqual));
    for (unsigned uStep = 16;; uStep += 16) {
      __m128i* pv = reinterpret_cast<__m128i*>(m_au8 + uStep);
      const __m128i v = _mm_load_si128(pv);
      const __m128i vEqualHere = _mm_cmpeq_epi8(v, vByte);
      const unsigned uEqualHere = unsigned(_mm_movemask_epi8(vEqualHere));
      const __m128i vMovedHere = _mm_or_si128(_mm_slli_si128(v, 1), vCarry);
      if (uEqualHere) {
        const __m128i vAfterHere = fnAfter(vEqualHere);
        _mm_store_si128(pv, _mm_or_si128(_mm_and_si128(vAfterHere, v), _mm_andnot_si128(vAfterHere, vMovedHere)));
        return uint8_t(uStep + unsigned(std::countr_zero(uEqualHere)));
      }
      _mm_store_si128(pv, vMovedHere);
      vCarry = _mm_srli_si128(v, 15);
    }
  };
  uint8_t u8Last = m_au8[0];
  for (uNumber_t i = 0; i < n; i += 16) {
    alignas(16) uint8_t au8Step[16];
    for (uint32_t u = Changes(a_pu8Out, a_pu8In, i, std::min<uNumber_t>(16, n - i), u8Last, au8Step); u; u &= u - 1) {
      const unsigned k = unsigned(std::countr_zero(u));
      a_pu8Out[i + k] = fnMove(au8Step[k]);
    }
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(m_au8), vFirst);
}
#else
// After the rotation sort most positions are small: the first few are
// searched and moved in one loop, the rest by the C library's search and
// move.
void ByteList::FrontInList(uint8_t* a_pu8Out, const uint8_t* a_pu8In, uNumber_t n) {
  constexpr unsigned kNear = 8;
  for (uNumber_t i = 0; i < n; i++) {
    const uint8_t u8Wanted = a_pu8In[i];
    uint8_t u8Before = m_au8[0];
    if (u8Before == u8Wanted) {
      a_pu8Out[i] = 0;
      continue;
    }
    unsigned u = 1;
    for (; u < kNear; u++) {
      const uint8_t u8 = m_au8[u];
      m_au8[u] = u8Before;
      if (u8 == u8Wanted) break;
      u8Before = u8;
    }
    if (u == kNear) {
      // Positions 1 to kNear - 1 hold what 0 to kNear - 2 held; u8Before
      // is the byte that was at kNear - 1.
      u = unsigned(static_cast<const uint8_t*>(std::memchr(m_au8 + kNear, u8Wanted, 256 - kNear)) - m_au8);
      std::memmove(m_au8 + kNear + 1, m_au8 + kNear, u - kNear);
      m_au8[kNear] = u8Before;
    }
    m_au8[0] = u8Wanted;
    a_pu8Out[i] = uint8_t(u);
  }
}
#endif

// --- Runs for the run-length coder ----------------------------------------

// The first position from i at which three equal bytes begin, or n when
// there is none. Where the second and third bytes differ, neither the first
// nor the second begins three equal ones. After move-to-front, half the
// bytes are 0 in short runs, which makes a test per byte as good as random:
// with SSE2, 16 positions are tested at once.
uNumber_t RunStart(const uint8_t* a_pu8, uNumber_t n, uNumber_t i) {
#if defined(__SSE2__)
  for (; n - i >= 18; i += 16) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a_pu8 + i));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a_pu8 + i + 1));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a_pu8 + i + 2));
    const unsigned u = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(v0, v1), _mm_cmpeq_epi8(v1, v2))));
    if (u) return i + unsigned(std::countr_zero(u));
  }
#endif
  while (n - i >= 3) {
    if (a_pu8[i + 1] != a_pu8[i + 2]) {
      i += 2;
    } else if (a_pu8[i + 1] != a_pu8[i]) {
      i++;
    } else {
      return i;
    }
  }
  return n;
}

// The end of the run of bytes equal to a_pu8[i] from i, at most a_uLimit.
uNumber_t RunEnd(const uint8_t* a_pu8, uNumber_t i, uNumber_t a_uLimit) {
  const uint8_t u8 = a_pu8[i];
#if defined(__SSE2__)
  const __m128i vByte = _mm_set1_epi8(char(u8));
  for (; a_uLimit - i >= 16; i += 16) {
    const unsigned u = unsigned(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a_pu8 + i)), vByte)));
    if (u != 0xFFFF) return i + unsigned(std::countr_zero(~u));
  }
#endif
  while (i < a_uLimit && a_pu8[i] == u8) i++;
  return i;
}

// --- Rotation sort ------------------------------------------------------------
//
// Turned to begin at its least rotation, a block is a power of a word that is
// smaller than each of its other rotations (a Lyndon word), and the rotations
// of such a block sort as its suffixes do when a suffix that begins another
// one sorts first: where the shorter suffix ends, its rotation goes on with
// the block's start, which is smaller than what the longer one goes on with,
// or else the two rotations are equal. So the rows are the suffix order of
// the turned block, which induced sorting finds in time linear in the block
// whatever its content.
//
// Induced sorting of a string with an end marker after it (smaller than every
// symbol, not stored):
// - A suffix is of type S when it is smaller than the suffix after it, L when
//   it is larger (equal first symbols: the type of the next one); the suffix
//   before the marker is L. An S suffix with an L suffix before it starts at a
//   leftmost-S position.
// - With the leftmost-S suffixes in their order at the ends of their first
//   symbol's buckets, one pass left to right puts every L suffix at the head
//   of its bucket, after the suffix that follows it, and one pass right to
//   left every S suffix at the end of its bucket.
// - The same passes started from the leftmost-S positions in any order sort
//   the substrings from each such position to the next. Equal substrings get
//   one name; when a name repeats, the names in text order form a string of
//   at most half the length whose suffix order, sorted the same way, is the
//   order of the leftmost-S suffixes.
//
// The passes need no table of types: a row holds its suffix complemented
// (negative) when the suffix before it is not to be placed by the pass that
// reads the row. The left-to-right pass complements every row it has read,
// which leaves positive exactly the L suffixes with an S suffix before them,
// the rows the right-to-left pass places from; that pass turns the others
// back. Suffix 0, which has none before it, is stored as 0 (like a free
// row) or complemented so that it ends as 0.
//
// Rows are 32-bit signed, so a block is shorter than 2^31 - 1 bytes. The work
// of one sort is its rows, the turned block and, at each level, two bucket
// entries per symbol value and one bit per position (the leftmost-S ones),
// all in the work arrays the caller keeps from block to block.

using Index = int32_t;

constexpr uNumber_t kSortLengthMax = INT32_MAX - 1;

// Work entries the sort needs beyond the rows: the turned block with a word of
// room on either side (n / 4 + 6), and at each level two entries per symbol
// value and one more, and a bit per position: 513 + n / 32 + 1 at the first,
// at most 2 m + m / 32 + 2 below it, where the length m at least halves from
// one level to the next: below 2.35 n + 600 in all. A string sorted by
// prefix doubling instead needs 2 m + 2 and ends the levels: 2.7 n are free
// for it below the first level (where m is at most n / 2), at least 0.6 n
// below the others (m at most n / 4).
size_t SortWorkEntries(uNumber_t n) { return 3 * size_t(n) + 1024; }

// The turned block lies in the work after a word that the passes may read
// (a symbol before the string) and before a word's room after its end; its
// entries are even in number so that the levels after it stay aligned.
constexpr size_t kTurnedOffset = 8;
size_t TurnedEntries(uNumber_t n) { return (kTurnedOffset + size_t(n) + 8 + 7) / 8 * 2; }
uint8_t* Turned(const OsCompressWork* a_pwork) { return reinterpret_cast<uint8_t*>(a_pwork->puWork) + kTurnedOffset; }

// How far the rotations of a_pu8In (length n) at a and b (both below n)
// agree, up to a_u64Limit: a word at a time where neither wraps. The first
// byte that differs in a word is its lowest in memory, which is the word's
// low end on a little-endian machine and its high end on a big-endian one.
uint64_t Agreement(const uint8_t* a_pu8In, uint64_t n, uint64_t a, uint64_t b, uint64_t a_u64Limit) {
  uint64_t d = 0;
  while (d < a_u64Limit) {
    const uint64_t u64A = a + d < n ? a + d : a + d - n, u64B = b + d < n ? b + d : b + d - n;
    const uint64_t u64Span = std::min({n - u64A, n - u64B, a_u64Limit - d});
    const uint8_t* pu8A = a_pu8In + u64A;
    const uint8_t* pu8B = a_pu8In + u64B;
    uint64_t e = 0;
    for (; e + 8 <= u64Span; e += 8) {
      uint64_t u64WordA, u64WordB;
      std::memcpy(&u64WordA, pu8A + e, 8);
      std::memcpy(&u64WordB, pu8B + e, 8);
      if (u64WordA != u64WordB) {
        const uint64_t u64Differ = u64WordA ^ u64WordB;
        return d + e +
               unsigned(std::endian::native == std::endian::little ? std::countr_zero(u64Differ)
                                                                   : std::countl_zero(u64Differ)) /
                   8;
      }
    }
    for (; e < u64Span; e++) {
      if (pu8A[e] != pu8B[e]) return d + e;
    }
    d += u64Span;
  }
  return a_u64Limit;
}

// The start of the least rotation of a_pu8In (n >= 1), the first one when
// several are equal. i and j are the candidates; one that is larger after
// agreeing for k bytes is not the least, nor is any of the k positions after
// it. Only a position holding the block's least byte can start the least
// rotation, so the candidates skip to those. In programs the least byte is
// a 0, which is everywhere: the next candidate is looked for, and two
// candidates compared, a word at a time, where the block does not wrap.
uNumber_t LeastRotation(const uint8_t* a_pu8In, uNumber_t n) {
  constexpr bool kLittle = std::endian::native == std::endian::little;
  constexpr uint64_t kOnes = 0x0101010101010101;
  uint8_t u8Least = 0xFF;
  for (uNumber_t u = 0; u < n; u++) u8Least = std::min(u8Least, a_pu8In[u]);
  const uint64_t u64Least = kOnes * u8Least;
  auto fnCandidate = [&](uint64_t a_u64) -> uint64_t {
    if (kLittle && a_u64 + 8 <= n) {
      // The lowest byte equal to the least one: its bits are the lowest
      // set in the test (a borrow only ever marks bytes above it).
      uint64_t u64;
      std::memcpy(&u64, a_pu8In + a_u64, 8);
      u64 ^= u64Least;
      const uint64_t u64Found = (u64 - kOnes) & ~u64 & (kOnes << 7);
      if (u64Found) return a_u64 + unsigned(std::countr_zero(u64Found)) / 8;
      a_u64 += 8;
    } else {
      for (const uint64_t u64Near = std::min<uint64_t>(n, a_u64 + 8); a_u64 < u64Near; a_u64++) {
        if (a_pu8In[a_u64] == u8Least) return a_u64;
      }
    }
    if (a_u64 >= n) return a_u64;
    const void* pv = std::memchr(a_pu8In + a_u64, u8Least, n - a_u64);
    return pv ? uint64_t(static_cast<const uint8_t*>(pv) - a_pu8In) : n;
  };
  uint64_t i = fnCandidate(0);
  uint64_t j = fnCandidate(i + 1);
  auto fnAt = [&](uint64_t a_u64) { return a_pu8In[a_u64 < n ? a_u64 : a_u64 - n]; };
  while (i < n && j < n) {
    // Most candidates part within a few bytes.
    uint64_t k = 0;
    if (kLittle && i + 8 <= n && j + 8 <= n) {
      uint64_t u64I, u64J;
      std::memcpy(&u64I, a_pu8In + i, 8);
      std::memcpy(&u64J, a_pu8In + j, 8);
      k = u64I != u64J ? unsigned(std::countr_zero(u64I ^ u64J)) / 8 : Agreement(a_pu8In, n, i, j, n);
    } else {
      const uint64_t u64Near = std::min<uint64_t>(n, 8);
      while (k < u64Near && fnAt(i + k) == fnAt(j + k)) k++;
      if (k == u64Near) k = Agreement(a_pu8In, n, i, j, n);
    }
    if (k == n) break;  // equal rotations: a periodic block
    uint64_t& ru64Larger = fnAt(i + k) > fnAt(j + k) ? i : j;
    ru64Larger = fnCandidate(ru64Larger + k + 1);
    if (i == j) j = fnCandidate(j + 1);
  }
  return uNumber_t(std::min(i, j));
}

// Prefix doubling, for the short strings of the deeper levels, where it is
// quicker than another level of induced sorting: the suffixes of s (n
// symbols below a_iSymbols, then an end that sorts first) go into sa. The
// suffixes are sorted by their first symbol, then each group that shares a
// prefix of h symbols is sorted by the group of the suffix h further on, h
// doubling each round. Only groups not yet sorted are visited: a row of
// sa that is sorted reads as the negated length of the run of sorted rows it
// begins. A suffix's rank is the last row of its group, so a rank changed
// within a round still orders the suffixes as their prefixes do. The rounds
// are as many as the longest repeat needs, each a quicksort of what is left
// to sort; a_piFree has room for n + a_iSymbols + 2 entries.
class Doubling {
public:
  Doubling(const Index* s, Index n, Index* sa, Index* a_piFree) : m_s(s), m_n(n), m_sa(sa), m_piRank(a_piFree) {}

  void Sort(Index a_iSymbols) {
    const Index n = m_n;
    Index* const sa = m_sa;
    Index* const piRank = m_piRank;
    Index* const piCount = piRank + n + 1;
    std::fill(piCount, piCount + a_iSymbols + 1, 0);
    for (Index i = 0; i < n; i++) piCount[m_s[i] + 1]++;
    for (Index c = 0; c < a_iSymbols; c++) piCount[c + 1] += piCount[c];
    for (Index i = 0; i < n; i++) sa[piCount[m_s[i]]++] = i;
    for (Index i = 0; i < n; i++) piRank[i] = piCount[m_s[i]] - 1;
    piRank[n] = -1;  // the end
    for (Index c = 0, iStart = 0; c < a_iSymbols; iStart = piCount[c++]) {
      if (piCount[c] - iStart == 1) sa[iStart] = -1;
    }
    for (m_h = 1; sa[0] > -n; m_h *= 2) {
      Index i = 0, iSorted = 0;  // iSorted: minus the sorted rows just passed
      while (i < n) {
        const Index p = sa[i];
        if (p < 0) {
          i -= p;
          iSorted += p;
          continue;
        }
        if (iSorted) {
          sa[i + iSorted] = iSorted;
          iSorted = 0;
        }
        const Index iEnd = piRank[p] + 1;
        Split(i, iEnd - i);
        i = iEnd;
      }
      if (iSorted) sa[i + iSorted] = iSorted;
    }
    for (Index i = 0; i < n; i++) sa[piRank[i]] = i;
  }

private:
  // The rank of the suffix h on from p, which a suffix in a group not yet
  // sorted always has (or the end's).
  Index Key(Index p) const { return m_piRank[p + m_h]; }

  // Rows a_iFirst to a_iLast make a group.
  void Settle(Index a_iFirst, Index a_iLast) {
    for (Index k = a_iFirst; k <= a_iLast; k++) m_piRank[m_sa[k]] = a_iLast;
    if (a_iFirst == a_iLast) m_sa[a_iFirst] = -1;
  }

  // Sorts the group at a_iFirst by key and settles the groups that come of
  // it: a three-way quicksort, the smallest groups by taking the least keys
  // out in turn. Every rank, whenever it is read as a key, is the last row
  // of a group that holds the suffix.
  void Split(Index a_iFirst, Index a_iCount) {
    Index* const sa = m_sa;
    while (a_iCount > 0) {
      if (a_iCount < 8) {
        const Index iEnd = a_iFirst + a_iCount;
        Index a = a_iFirst;
        while (a < iEnd - 1) {
          Index iLeast = Key(sa[a]);
          Index b = a + 1;  // rows a to b - 1 hold the least key so far
          for (Index k = a + 1; k < iEnd; k++) {
            const Index iKey = Key(sa[k]);
            if (iKey < iLeast) {
              iLeast = iKey;
              std::swap(sa[k], sa[a]);
              b = a + 1;
            } else if (iKey == iLeast) {
              std::swap(sa[k], sa[b++]);
            }
          }
          Settle(a, b - 1);
          a = b;
        }
        if (a == iEnd - 1) Settle(a, a);
        return;
      }
      Index iLow = Key(sa[a_iFirst]), iHigh = Key(sa[a_iFirst + a_iCount - 1]);
      if (iLow > iHigh) std::swap(iLow, iHigh);
      const Index iPivot = std::clamp(Key(sa[a_iFirst + a_iCount / 2]), iLow, iHigh);
      Index iLess = a_iFirst, i = a_iFirst, iMore = a_iFirst + a_iCount;
      while (i < iMore) {
        const Index iKey = Key(sa[i]);
        if (iKey < iPivot) {
          std::swap(sa[iLess++], sa[i++]);
        } else if (iKey > iPivot) {
          std::swap(sa[i], sa[--iMore]);
        } else {
          i++;
        }
      }
      // The parts below and equal to the pivot become groups of their own
      // (the part above keeps the group's last row), so the parts can be
      // sorted in either order: the smaller in a call of its own, so calls
      // nest at most 13 deep.
      Settle(a_iFirst, iLess - 1);
      Settle(iLess, iMore - 1);
      const Index iLessCount = iLess - a_iFirst, iMoreCount = a_iFirst + a_iCount - iMore;
      if (iLessCount < iMoreCount) {
        if (iLessCount > 1) Split(a_iFirst, iLessCount);
        a_iFirst = iMore;
        a_iCount = iMoreCount;
      } else {
        Split(iMore, iMoreCount);
        a_iCount = iLessCount > 1 ? iLessCount : 0;
      }
    }
  }

  const Index* m_s;
  Index m_n;
  Index* m_sa;
  Index* m_piRank;  // n + 1 entries, then the symbol counts
  Index m_h = 1;
};

// Reduced strings up to this length are sorted by prefix doubling when at
// least half their symbols differ (those of real data do: few differ only
// where the block repeats itself, which is what induced sorting is quick at).
constexpr Index kDoublingLength = 8192;

// One string's suffix sort: a_piRows (n entries) receives the n suffixes in
// order. a_puFree has room for this level and the levels below: the bucket
// starts of a_iSymbols values and the end of the last, the buckets, then one
// bit per position.
template <typename Symbol>
class SuffixSort {
public:
  SuffixSort(const Symbol* a_pS, Index n, Index a_iSymbols, uint32_t* a_puFree)
      : m_pS(a_pS),
        m_n(n),
        m_iSymbols(a_iSymbols),
        m_piStart(reinterpret_cast<Index*>(a_puFree)),
        m_piBucket(m_piStart + a_iSymbols + 1),
        m_puLeftmost(a_puFree + 2 * size_t(a_iSymbols) + 1),
        m_sizetWords((size_t(n) + 31) / 32),
        m_puFree(m_puLeftmost + m_sizetWords) {}

  void Sort(Index* sa) {
    const Symbol* const s = m_pS;
    const Index n = m_n;
    Count();
    std::fill(sa, sa + n, 0);
    const Index m = Seed(sa);
    Induce(sa);
    if (m == 0) return;  // nothing but L suffixes: the passes sorted them all

    // The leftmost-S substrings in order at the front; then the length of
    // each at m + position / 2 (the positions are at least two apart), the
    // last one (which meets the end marker) a length no other has.
    for (Index i = 0, j = 0; i < n; i++) {
      const Index p = sa[i];
      sa[j] = p;
      j += Index(Leftmost(p));
    }
    std::fill(sa + m, sa + n, 0);
    Index iBefore = -1;
    ForEachLeftmost([&](Index p) {
      if (iBefore >= 0) sa[m + iBefore / 2] = p - iBefore + 1;
      iBefore = p;
    });
    sa[m + iBefore / 2] = n + 1;

    // Names from 1 in place of the lengths, then all of them (less 1) in
    // text order at the end.
    Index iNames = 0;
    for (Index i = 0, iLength = 0, q = 0; i < m; i++) {
      const Index p = sa[i];
      const Index iHere = sa[m + p / 2];
      iNames += Index(iHere != iLength || !Same(s + p, s + q, iHere));
      sa[m + p / 2] = iNames;
      iLength = iHere;
      q = p;
    }
    Index* const s1 = sa + n - m;
    for (Index i = m + (n - 1) / 2, j = n; i >= m; i--) {
      const Index iName = sa[i];
      sa[j - 1] = iName - 1;
      j -= Index(iName != 0);
    }

    // The leftmost-S suffixes' order as indexes into s1, then as positions.
    if (iNames < m) {
      if (m <= kDoublingLength && iNames >= m / 2) {
        Doubling(s1, m, sa, reinterpret_cast<Index*>(m_puFree)).Sort(iNames);
      } else {
        SuffixSort<Index>(s1, m, iNames, m_puFree).Sort(sa);
      }
    } else {
      for (Index i = 0; i < m; i++) sa[s1[i]] = i;
    }
    Index iNext = 0;
    ForEachLeftmost([&](Index p) { s1[iNext++] = p; });
    for (Index i = 0; i < m; i++) sa[i] = s1[sa[i]];

    // Sorted into the ends of their buckets (from the last, each slot at or
    // beyond its index), and everything else induced from them.
    std::fill(sa + m, sa + n, 0);
    Buckets(true);
    for (Index i = m; i-- > 0;) {
      const Index p = sa[i];
      sa[i] = 0;
      sa[--m_piBucket[s[p]]] = p;
    }
    Induce(sa);
  }

private:
  // The bucket starts from the symbol counts.
  void Count() {
    Index* const piStart = m_piStart;
    std::fill(piStart, piStart + m_iSymbols + 1, 0);
    if constexpr (sizeof(Symbol) == 1) {
      // Blocks of programs hold long runs of one byte, whose counts would
      // each wait for the one before: four tables, a byte to each in turn.
      Index aaiCount[4][256] = {};
      Index i = 0;
      for (; i + 4 <= m_n; i += 4) {
        for (int k = 0; k < 4; k++) aaiCount[k][m_pS[i + k]]++;
      }
      for (; i < m_n; i++) aaiCount[0][m_pS[i]]++;
      for (int c = 0; c < 256; c++) piStart[c + 1] = aaiCount[0][c] + aaiCount[1][c] + aaiCount[2][c] + aaiCount[3][c];
    } else {
      for (Index i = 0; i < m_n; i++) piStart[m_pS[i] + 1]++;
    }
    for (Index c = 0; c < m_iSymbols; c++) piStart[c + 1] += piStart[c];
  }

  // The buckets at their heads (a_bEnd false) or ends.
  void Buckets(bool a_bEnd) {
    std::memcpy(m_piBucket, m_piStart + (a_bEnd ? 1 : 0), size_t(m_iSymbols) * sizeof(Index));
  }

  bool Leftmost(Index p) const { return (m_puLeftmost[size_t(p) / 32] >> (p % 32)) & 1; }

  // Calls a_fn with each leftmost-S position in text order.
  template <typename Fn>
  void ForEachLeftmost(Fn a_fn) const {
    for (size_t w = 0; w < m_sizetWords; w++) {
      for (uint32_t u = m_puLeftmost[w]; u; u &= u - 1) a_fn(Index(w * 32 + std::countr_zero(u)));
    }
  }

  // Marks the leftmost-S positions and puts them at the ends of their
  // buckets (in text order); their number. The marks come right to left,
  // with the type of the suffix after the one at hand (the last suffix is L);
  // the bits of a word gather in u32Bits until the loop leaves the word.
  // Below the last 64 positions, symbols are typed 64 at a time (Wide).
  Index Seed(Index* sa) {
    Index m = 0;
    Index iWide = 0;
#if defined(__SSE2__)
    iWide = (m_n - 1) / 64 * 64;
#endif
    int64_t iAfter = m_pS[m_n - 1], iAfterS = 0;
    uint32_t u32Bits = 0;
    for (Index i = m_n - 1; i-- > iWide;) {
      const int64_t iHere = m_pS[i];
      const int64_t iHereS = iHere < iAfter + iAfterS;  // smaller, or equal and the next is S
      const Index iLeftmost = Index(iAfterS > iHereS);
      const Index p = i + 1;
      u32Bits |= uint32_t(iLeftmost) << (p % 32);
      if (p % 32 == 0) {
        m_puLeftmost[size_t(p) / 32] = u32Bits;
        u32Bits = 0;
      }
      m += iLeftmost;
      iAfter = iHere;
      iAfterS = iHereS;
    }
    m_puLeftmost[size_t(iWide) / 32] = u32Bits;  // position 0 is never leftmost-S
#if defined(__SSE2__)
    m += Wide(iWide, uint64_t(iAfterS));
#endif
    Buckets(true);
    ForEachLeftmost([&](Index p) { sa[--m_piBucket[m_pS[p]]] = p; });
    return m;
  }

#if defined(__SSE2__)
  // The types of the positions below a_iWide (a multiple of 64), a_u64S the
  // type of a_iWide (1 for S), and their leftmost-S marks, those of a_iWide
  // too; the number of marks. A word of 64 positions compares each symbol
  // with the next, 16 bytes or 4 names at a time: a position is S where it
  // is smaller (G) or equal (P) and the next is S, which the word works out
  // in six steps, each passing the type on through twice as many equal
  // symbols as the last. The loop over symbols waits at every position for
  // the type of the one after.
  Index Wide(Index a_iWide, uint64_t a_u64S) {
    Index m = 0;
    for (size_t w = size_t(a_iWide) / 64; w-- > 0;) {
      uint64_t u64G = 0, u64P = 0;
      constexpr unsigned kLanes = 16 / sizeof(Symbol);
      for (unsigned k = 0; k < 64 / kLanes; k++) {
        const Symbol* pS = m_pS + 64 * w + kLanes * k;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pS));
        const __m128i vNext = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pS + 1));
        unsigned uSmaller, uEqual;
        if constexpr (sizeof(Symbol) == 1) {
          uSmaller = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, vNext), v))) & 0xFFFF;
          uEqual = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vNext)));
        } else {
          // Names are never negative, so the signed compare serves.
          uSmaller = unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(v, vNext))));
          uEqual = unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, vNext))));
        }
        u64G |= uint64_t(uSmaller) << (kLanes * k);
        u64P |= uint64_t(uEqual) << (kLanes * k);
      }
      u64G |= u64P & (a_u64S << 63);
      for (unsigned uShift = 1; uShift < 64; uShift *= 2) {
        u64G |= u64P & (u64G >> uShift);
        u64P &= u64P >> uShift;
      }
      // The word above begins leftmost-S when it begins S after an L.
      const uint32_t u32Above = uint32_t(a_u64S & ~(u64G >> 63));
      m_puLeftmost[2 * w + 2] |= u32Above;
      const uint64_t u64Leftmost = u64G & ~(u64G << 1) & ~uint64_t(1);
      m_puLeftmost[2 * w] = uint32_t(u64Leftmost);
      m_puLeftmost[2 * w + 1] = uint32_t(u64Leftmost >> 32);
      m += Index(u32Above) + std::popcount(u64Leftmost);
      a_u64S = u64G & 1;
    }
    return m;
  }
#endif

  // Whether the leftmost-S substrings at a and b, both a_iLength long (not
  // the one that meets the end marker), are equal. Equal symbols make equal
  // types too: both end in a leftmost-S position.
  static bool Same(const Symbol* a, const Symbol* b, Index a_iLength) {
    Index d = 0;
    if constexpr (sizeof(Symbol) == 1) {
      // A word at a time, the last one cut to the bytes that count: neither
      // substring ends after the block, which has a word of room after it.
      uint64_t u64A, u64B;
      for (; d + 8 <= a_iLength; d += 8) {
        std::memcpy(&u64A, a + d, 8);
        std::memcpy(&u64B, b + d, 8);
        if (u64A != u64B) return false;
      }
      if (d == a_iLength) return true;
      std::memcpy(&u64A, a + d, 8);
      std::memcpy(&u64B, b + d, 8);
      const unsigned uBits = 8 * unsigned(a_iLength - d);
      const uint64_t u64Counted =
          std::endian::native == std::endian::little ? (uint64_t(1) << uBits) - 1 : ~(~uint64_t(0) >> uBits);
      return ((u64A ^ u64B) & u64Counted) == 0;
    }
    for (; d < a_iLength; d++) {
      if (a[d] != b[d]) return false;
    }
    return true;
  }

  // Bytes have the largest value before the string (s[-1]), which makes the
  // tests for suffix 0 needless: it has no suffix before it to place, and it
  // is S only when its byte is not the largest.
  static constexpr bool kGuarded = sizeof(Symbol) == 1;

  // The two passes; see above for the complemented rows. Whether a row
  // places a suffix is as good as random on most blocks, so each row is
  // worked the same way: a row that places nothing reads suffix 0's symbols
  // and writes to its own slot, which is then written as it should be, and
  // moves no bucket. A symbol read before the string (s[-1]) is one the
  // caller has in its memory.
  void Induce(Index* sa) {
    const Symbol* const s = m_pS;
    const Index n = m_n;
    Index* const piBucket = m_piBucket;
    Buckets(false);
    {
      const Index j = n - 1;  // placed by the end marker
      sa[piBucket[s[j]]++] = j > 0 && s[j - 1] < s[j] ? ~j : j;
    }
    for (Index i = 0; i < n; i++) {
      const Index j = sa[i];
      const Index iPlace = Index(j > 0);
      const Index p = (j - 1) & -iPlace;
      const Symbol c = s[p];
      const Index iMark = -Index((p > 0 || kGuarded) & (s[p - 1] < c));
      Index& riBucket = piBucket[c];
      sa[iPlace ? riBucket : i] = p ^ iMark;
      sa[i] = ~j;
      riBucket += iPlace;
    }
    Buckets(true);
    for (Index i = n; i-- > 0;) {
      const Index j = sa[i];
      const Index iPlace = Index(j > 0);
      const Index p = (j - 1) & -iPlace;
      const Symbol c = s[p];
      const Index iMark = -Index((p == 0 && !kGuarded) | (s[p - 1] > c));
      Index& riBucket = piBucket[c];
      riBucket -= iPlace;
      sa[iPlace ? riBucket : i] = p ^ iMark;
      sa[i] = iPlace ? j : ~j;
    }
  }

  const Symbol* m_pS;
  Index m_n;
  Index m_iSymbols;
  Index* m_piStart;
  Index* m_piBucket;
  uint32_t* m_puLeftmost;  // one bit per position
  size_t m_sizetWords;
  uint32_t* m_puFree;  // for the level below
};

// Sorts the rotations of a_pu8In (length n >= 2) into the work's rows as the
// suffixes of the block turned to its least rotation, which is left in the
// work; the start of that rotation.
uNumber_t SortRotations(const uint8_t* a_pu8In, uNumber_t n, OsCompressWork* a_pwork) {
  const uNumber_t uStart = LeastRotation(a_pu8In, n);
  uint8_t* pu8Turned = Turned(a_pwork);
  pu8Turned[-1] = 0xFF;
  std::memcpy(pu8Turned, a_pu8In + uStart, n - uStart);
  std::memcpy(pu8Turned + (n - uStart), a_pu8In, uStart);
  std::memset(pu8Turned + n, 0, 8);
  SuffixSort<uint8_t>(pu8Turned, Index(n), 256, a_pwork->puWork + TurnedEntries(n))
      .Sort(reinterpret_cast<Index*>(a_pwork->puRows));
  return uStart;
}

bool WorkFits(OsCompressWork* a_pwork, uNumber_t n) {
  if (a_pwork->puRows && a_pwork->puWork && a_pwork->uEntries >= n) return true;
  OsCompressWorkFree(a_pwork);
  if (n > kSortLengthMax || 3 * uint64_t(n) + 1024 > SIZE_MAX / sizeof(uNumber_t)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Block too long for the work arrays...%u", n);
    return false;
  }
  a_pwork->puRows = Allocate(size_t(n) + 1, __LINE__);
  a_pwork->puWork = a_pwork->puRows ? Allocate(SortWorkEntries(n), __LINE__) : nullptr;
  if (!a_pwork->puWork) {
    OsCompressWorkFree(a_pwork);
    return false;
  }
  a_pwork->uEntries = n;
  return true;
}

// --- The block pipeline -------------------------------------------------------

struct BlockCode {
  EOSCOMPRESSION eoscompression;
  uNumber_t uPrimary;
  uNumber_t uStored;
};

// Codes one block into a_pu8Data (room for the block's length), with
// a_pu8Scratch (as much room) for the stages between. A code not smaller than
// the block stores the block.
EOSSTS CodeBlock(const uint8_t* a_pu8In, uNumber_t n, EOSCOMPRESSION a_eoscompression, uint8_t* a_pu8Data,
                 uint8_t* a_pu8Scratch, OsCompressWork* a_pwork, BlockCode* a_pcode) {
  uNumber_t uPrimary = 0;
  const uint8_t* pu8Pack = a_pu8In;
  if (a_eoscompression == OS_COMPRESSION_BWT) {
    if (BWTTransform(a_pu8Scratch, n, a_pu8In, n, &uPrimary, a_pwork) != OS_STS_SUCCESS) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "BWTTransform failed...");
      return OS_STS_FAILURE;
    }
    if (MoveToFront(a_pu8Scratch, n, a_pu8Scratch, n) != OS_STS_SUCCESS) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "MoveToFront failed...");
      return OS_STS_FAILURE;
    }
    pu8Pack = a_pu8Scratch;
  }
  uNumber_t uCoded = 0;
  const EOSSTS eossts = PackBits(a_pu8Data, n - 1, pu8Pack, n, &uCoded);
  if (eossts == OS_STS_SUCCESS) {
    *a_pcode = {a_eoscompression, uPrimary, uCoded};
  } else if (eossts == OS_STS_RESOURCE) {
    std::memcpy(a_pu8Data, a_pu8In, n);
    *a_pcode = {OS_COMPRESSION_NONE, 0, n};
  } else {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "PackBits failed...");
    return OS_STS_FAILURE;
  }
  return OS_STS_SUCCESS;
}

// A block as its header declares it, checked against the stream and the
// output.
struct BlockPlan {
  EOSCOMPRESSION eoscompression;
  uNumber_t uPrimary;
  uNumber_t uLength;
  uNumber_t uStored;
  size_t sizetData;    // offset of the stored bytes in the stream
  size_t sizetOutput;  // offset of the block's bytes in the output
};

EOSSTS Corrupt(int32_t a_lLine, const char* a_szWhat, uint64_t a_u64Offset) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ERROR, "Corrupt compression stream: %s at offset %llu...",
              a_szWhat, static_cast<unsigned long long>(a_u64Offset));
  return OS_STS_FAILURE;
}

EOSSTS DecodeBlock(const BlockPlan& a_plan, const uint8_t* a_pu8Stream, uint8_t* a_pu8Output, uint8_t* a_pu8Scratch) {
  const uint8_t* pu8Data = a_pu8Stream + a_plan.sizetData;
  uint8_t* pu8Out = a_pu8Output + a_plan.sizetOutput;
  if (a_plan.eoscompression == OS_COMPRESSION_NONE) {
    std::memcpy(pu8Out, pu8Data, a_plan.uLength);
    return OS_STS_SUCCESS;
  }
  uNumber_t uDecoded = 0;
  if (UnpackBits(pu8Out, a_plan.uLength, pu8Data, a_plan.uStored, &uDecoded) != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "PackBits failed...");
    return OS_STS_FAILURE;
  }
  if (uDecoded != a_plan.uLength) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "PackBits failed: error unpacking...");
    return OS_STS_FAILURE;
  }
  if (a_plan.eoscompression == OS_COMPRESSION_PACKBITS) return OS_STS_SUCCESS;
  uint8_t* pu8Scratch = a_pu8Scratch + a_plan.sizetOutput;
  if (UnmoveToFront(pu8Scratch, a_plan.uLength, pu8Out, a_plan.uLength) != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "UnmoveToFront failed...");
    return OS_STS_FAILURE;
  }
  if (BWTUntransform(pu8Out, a_plan.uLength, pu8Scratch, a_plan.uLength, a_plan.uPrimary) != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "BWTUntransform failed...");
    return OS_STS_FAILURE;
  }
  return OS_STS_SUCCESS;
}

// Reads and checks the stream's headers into a_vplan; a_psizetTotal receives
// the bytes the blocks stand for.
EOSSTS PlanBlocks(const uint8_t* a_pu8Stream, size_t a_sizetStream, size_t a_sizetOutput, size_t a_sizetScratch,
                  std::vector<BlockPlan>& a_vplan) {
  if (a_sizetStream < kTagLength || std::memcmp(a_pu8Stream, kTag, kTagLength) != 0) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Not a compression file...");
    return OS_STS_FAILURE;
  }
  if (a_sizetStream < 12) return Corrupt(__LINE__, "header cut short", a_sizetStream);
  const uint64_t u64Header = Read32(a_pu8Stream + 8);
  const size_t sizetKnown = size_t(std::min<uint64_t>(u64Header, OS_COMPRESS_HEADER));
  if (u64Header > a_sizetStream) return Corrupt(__LINE__, "header beyond the stream", u64Header);
  const uint64_t u64BlockHeader = Field32(a_pu8Stream, sizetKnown, 12);
  const uint64_t u64Length = sizetKnown >= 24 ? Read64(a_pu8Stream + 16) : 0;
  if (u64Length == 0) return OS_STS_SUCCESS;
  if (u64BlockHeader < OS_COMPRESS_BLOCK_HEADER) return Corrupt(__LINE__, "block header size below 16", 12);

  const size_t sizetCapacity = std::min(a_sizetOutput, a_sizetScratch);
  size_t sizetProduced = 0;
  for (uint64_t u64Offset = u64Header; u64Offset < a_sizetStream;) {
    if (u64BlockHeader > a_sizetStream - u64Offset) return Corrupt(__LINE__, "block header cut short", u64Offset);
    const uint8_t* pu8Block = a_pu8Stream + u64Offset;
    BlockPlan plan{static_cast<EOSCOMPRESSION>(Read32(pu8Block)),
                   Read32(pu8Block + 4),
                   Read32(pu8Block + 8),
                   Read32(pu8Block + 12),
                   size_t(u64Offset + u64BlockHeader),
                   sizetProduced};
    if (plan.eoscompression != OS_COMPRESSION_NONE && plan.eoscompression != OS_COMPRESSION_BWT &&
        plan.eoscompression != OS_COMPRESSION_PACKBITS) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT,
                  "Looks like we need to add a new decompression handler...%d", int(plan.eoscompression));
      return OS_STS_FAILURE;
    }
    if (plan.uStored > a_sizetStream - plan.sizetData)
      return Corrupt(__LINE__, "stored length beyond the stream", u64Offset);
    if (plan.uLength == 0 || plan.uLength > OS_COMPRESS_BLOCK) return Corrupt(__LINE__, "bad block length", u64Offset);
    if (plan.uLength > sizetCapacity - sizetProduced) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR,
                  "Output buffer is too small...block at offset %llu needs %zu bytes",
                  static_cast<unsigned long long>(u64Offset), sizetProduced + plan.uLength);
      return OS_STS_RESOURCE;
    }
    if (plan.eoscompression == OS_COMPRESSION_NONE && plan.uStored != plan.uLength) {
      return Corrupt(__LINE__, "stored block of another length", u64Offset);
    }
    a_vplan.push_back(plan);
    sizetProduced += plan.uLength;
    u64Offset = plan.sizetData + uint64_t(plan.uStored);
  }
  return OS_STS_SUCCESS;
}

}  // namespace

size_t OsCompressBound(size_t a_sizetInput) {
  const size_t sizetBlocks = (a_sizetInput + OS_COMPRESS_BLOCK - 1) / OS_COMPRESS_BLOCK;
  return OS_COMPRESS_HEADER + sizetBlocks * OS_COMPRESS_BLOCK_HEADER + a_sizetInput;
}

void OsCompressWorkFree(OsCompressWork* a_poscompresswork) {
  if (!a_poscompresswork) return;
  Free(a_poscompresswork->puRows, __LINE__);
  Free(a_poscompresswork->puWork, __LINE__);
  *a_poscompresswork = {};
}

EOSSTS BWTTransform(uint8_t* a_szOutput, uNumber_t a_uCapacity, const uint8_t* a_pu8Input, uNumber_t a_uLength,
                    uNumber_t* a_puPrimary, OsCompressWork* a_poscompresswork) {
  if (!a_puPrimary || !a_poscompresswork || (a_uLength && (!a_szOutput || !a_pu8Input))) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Programmer goofed...");
    return OS_STS_BADARG;
  }
  if (a_uCapacity < a_uLength) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szOutput buffer is too small...");
    return OS_STS_RESOURCE;
  }
  if (a_uLength == UINT32_MAX) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Buffer overflow, need a bigger uNumber_t...");
    return OS_STS_FAILURE;
  }
  *a_puPrimary = a_uLength == 1 ? 1 : 0;
  if (a_uLength < 2) {
    if (a_uLength == 1) a_szOutput[0] = a_pu8Input[0];
    return OS_STS_SUCCESS;
  }
  if (!WorkFits(a_poscompresswork, a_uLength)) return OS_STS_FAILURE;
  // Row i is the rotation of the turned block at puRows[i]; the byte before
  // it is the turned block's, and the unrotated block is the turned one's
  // rotation at n - start.
  const uNumber_t uStart = SortRotations(a_pu8Input, a_uLength, a_poscompresswork);
  const uNumber_t* puRows = a_poscompresswork->puRows;
  const uint8_t* pu8Turned = Turned(a_poscompresswork);
  const uNumber_t uPrimary = uStart ? a_uLength - uStart : 0;
  for (uNumber_t i = 0; i < a_uLength; i++) {
    const uNumber_t r = puRows[i];
    a_szOutput[i] = pu8Turned[(r ? r : a_uLength) - 1];
    if (r == uPrimary) *a_puPrimary = i;
  }
  return OS_STS_SUCCESS;
}

EOSSTS BWTUntransform(uint8_t* a_szOutput, uNumber_t a_uCapacity, const uint8_t* a_pu8Last, uNumber_t a_uLength,
                      uNumber_t a_uPrimary) {
  if (a_uLength && (!a_szOutput || !a_pu8Last)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Programmer goofed...");
    return OS_STS_BADARG;
  }
  if (TooSmall(a_uCapacity, a_uLength, __LINE__)) return OS_STS_RESOURCE;
  if (a_uLength < 2) {
    if (a_uLength == 1) a_szOutput[0] = a_pu8Last[0];
    return OS_STS_SUCCESS;
  }
  if (a_uPrimary >= a_uLength) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Primary index outside the block...%u >= %u",
                a_uPrimary, a_uLength);
    return OS_STS_FAILURE;
  }
  uNumber_t* puNext = Allocate(size_t(a_uLength) + 1, __LINE__);
  if (!puNext) return OS_STS_FAILURE;
  // puNext[i]: the position in the last column of the i-th byte of the first
  // column, equal bytes keeping their order.
  uNumber_t auStart[256] = {};
  for (uNumber_t i = 0; i < a_uLength; i++) auStart[a_pu8Last[i]]++;
  for (uNumber_t u = 0, uSum = 0; u < 256; u++) {
    const uNumber_t uHere = auStart[u];
    auStart[u] = uSum;
    uSum += uHere;
  }
  for (uNumber_t i = 0; i < a_uLength; i++) puNext[auStart[a_pu8Last[i]]++] = i;
  uNumber_t q = puNext[a_uPrimary];
  for (uNumber_t i = 0; i < a_uLength; i++) {
    a_szOutput[i] = a_pu8Last[q];
    q = puNext[q];
  }
  Free(puNext, __LINE__);
  return OS_STS_SUCCESS;
}

EOSSTS MoveToFront(uint8_t* a_szOutput, uNumber_t a_uCapacity, const uint8_t* a_pu8Input, uNumber_t a_uLength) {
  if (TooSmall(a_uCapacity, a_uLength, __LINE__)) return OS_STS_RESOURCE;
  ByteList().Front(a_szOutput, a_pu8Input, a_uLength);
  return OS_STS_SUCCESS;
}

EOSSTS UnmoveToFront(uint8_t* a_szOutput, uNumber_t a_uCapacity, const uint8_t* a_pu8Input, uNumber_t a_uLength) {
  if (TooSmall(a_uCapacity, a_uLength, __LINE__)) return OS_STS_RESOURCE;
  ByteList list;
  for (uNumber_t i = 0; i < a_uLength; i++) a_szOutput[i] = list.Take(a_pu8Input[i]);
  return OS_STS_SUCCESS;
}

EOSSTS PackBits(uint8_t* a_szOutput, uNumber_t a_uCapacity, const uint8_t* a_pu8Input, uNumber_t a_uLength,
                uNumber_t* a_puCoded) {
  if (!a_puCoded || (a_uLength && (!a_szOutput || !a_pu8Input))) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Programmer goofed...");
    return OS_STS_BADARG;
  }
  *a_puCoded = 0;
  // Groups as the coder writes them: from each position where three equal
  // bytes begin, a run of all the equal bytes but the last, at most 127; the
  // bytes between runs as literal groups of 127 and one of the rest. Each
  // group is checked against the capacity before it is written.
  const uint8_t* const pu8In = a_pu8Input;
  const uNumber_t n = a_uLength;
  uNumber_t w = 0;
  uNumber_t uLiteral = 0;  // the first byte not yet written
  auto fnLiterals = [&](uNumber_t a_uEnd) {
    while (uLiteral < a_uEnd) {
      const uNumber_t uGroup = std::min<uNumber_t>(a_uEnd - uLiteral, 0x7F);
      if (uGroup >= a_uCapacity - w) return false;
      a_szOutput[w] = uint8_t(uGroup);
      std::memcpy(a_szOutput + w + 1, pu8In + uLiteral, uGroup);
      w += 1 + uGroup;
      uLiteral += uGroup;
    }
    return true;
  };
  bool bFits = true;
  for (uNumber_t i = RunStart(pu8In, n, 0); bFits && i < n; i = RunStart(pu8In, n, i)) {
    const uNumber_t uEnd = RunEnd(pu8In, i, std::min<uNumber_t>(n, i + 0x80));
    const uNumber_t uCopies = uEnd - i - 1;  // at most 0x7F
    bFits = fnLiterals(i) && a_uCapacity - w >= 2;
    if (bFits) {
      a_szOutput[w] = uint8_t(0x80 + uCopies);
      a_szOutput[w + 1] = pu8In[i];
      w += 2;
      i += uCopies;
      uLiteral = i;
    }
  }
  if (!bFits || !fnLiterals(n)) {
    if (OsLogDebugOn()) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "Output buffer is too small...%u", a_uCapacity);
    }
    return OS_STS_RESOURCE;
  }
  *a_puCoded = w;
  return OS_STS_SUCCESS;
}

EOSSTS UnpackBits(uint8_t* a_szOutput, uNumber_t a_uCapacity, const uint8_t* a_pu8Code, uNumber_t a_uLength,
                  uNumber_t* a_puDecoded) {
  if (!a_puDecoded || (a_uLength && !a_pu8Code) || (a_uCapacity && !a_szOutput)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Programmer goofed...");
    return OS_STS_BADARG;
  }
  *a_puDecoded = 0;
  uNumber_t w = 0;
  // A group's data starts after its header; a header in the last byte has
  // none and ends the code.
  for (uNumber_t uHeader = 0; a_uLength >= 2 && uHeader < a_uLength - 1;) {
    const uNumber_t d = uHeader + 1;
    const uint8_t u8Header = a_pu8Code[uHeader];
    if (u8Header <= 0x7F) {
      if (u8Header > a_uLength - d) {
        OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Literal group cut short at %u...", uHeader);
        return OS_STS_FAILURE;
      }
      if (u8Header > a_uCapacity - w) return UnpackOverflow(a_uCapacity, __LINE__);
      if (u8Header) std::memcpy(a_szOutput + w, a_pu8Code + d, u8Header);
      w += u8Header;
      uHeader = d + u8Header;
    } else {
      const uNumber_t uCount = u8Header - 0x80u;
      if (uCount > a_uCapacity - w) return UnpackOverflow(a_uCapacity, __LINE__);
      if (uCount) std::memset(a_szOutput + w, a_pu8Code[d], uCount);
      w += uCount;
      uHeader = d + 1;
    }
  }
  *a_puDecoded = w;
  return OS_STS_SUCCESS;
}

EOSSTS Compress(uint8_t* a_pu8Output, size_t a_sizetOutput, size_t* a_psizetStream, const uint8_t* a_pu8Input,
                size_t a_sizetInput, EOSCOMPRESSION a_eoscompression, uint8_t* a_pu8Scratch, size_t a_sizetScratch,
                OsCompressWork* a_poscompresswork) {
  if (!a_pu8Output || !a_psizetStream || !a_pu8Input || a_sizetInput == 0 || !a_pu8Scratch || !a_poscompresswork) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Programmer goofed...");
    return OS_STS_BADARG;
  }
  *a_psizetStream = 0;
  if (a_eoscompression != OS_COMPRESSION_BWT && a_eoscompression != OS_COMPRESSION_PACKBITS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT,
                "Looks like we need to add a new compression handler...%d", int(a_eoscompression));
    return OS_STS_BADARG;
  }
  if (a_sizetInput > UINT32_MAX || a_sizetOutput < OsCompressBound(a_sizetInput) || a_sizetScratch < a_sizetInput) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT,
                "Output buffer is too small...%zu bytes in, %zu out, %zu scratch", a_sizetInput, a_sizetOutput,
                a_sizetScratch);
    return OS_STS_RESOURCE;
  }
  std::memcpy(a_pu8Output, kTag, kTagLength);
  Write32(a_pu8Output + 8, OS_COMPRESS_HEADER);
  Write32(a_pu8Output + 12, OS_COMPRESS_BLOCK_HEADER);
  Write64(a_pu8Output + 16, a_sizetInput);

  // Block i is coded into its slot at OS_COMPRESS_HEADER + i * kSlot, where
  // it would lie if every block before it were stored; the slots then move
  // down into one stream. Thread 0 uses the caller's work arrays, the others
  // arrays of their own.
  const size_t sizetBlocks = (a_sizetInput + OS_COMPRESS_BLOCK - 1) / OS_COMPRESS_BLOCK;
  std::vector<BlockCode> vcode(sizetBlocks);
  std::vector<OsCompressWork> vwork(std::min<size_t>(sizetBlocks, kThreadsMax));
  vwork[0] = *a_poscompresswork;
  const EOSSTS eossts = ForEachBlock(
      sizetBlocks,
      [&](unsigned a_uThread) {
        return a_eoscompression != OS_COMPRESSION_BWT || a_uThread == 0 ||
               WorkFits(&vwork[a_uThread], OS_COMPRESS_BLOCK);
      },
      [&](unsigned a_uThread, size_t a_sizetBlock) {
        const size_t sizetIn = a_sizetBlock * OS_COMPRESS_BLOCK;
        const uNumber_t n = uNumber_t(std::min(OS_COMPRESS_BLOCK, a_sizetInput - sizetIn));
        return CodeBlock(a_pu8Input + sizetIn, n, a_eoscompression,
                         a_pu8Output + OS_COMPRESS_HEADER + a_sizetBlock * kSlot + OS_COMPRESS_BLOCK_HEADER,
                         a_pu8Scratch + sizetIn, &vwork[a_uThread], &vcode[a_sizetBlock]);
      });
  *a_poscompresswork = vwork[0];
  for (size_t i = 1; i < vwork.size(); i++) OsCompressWorkFree(&vwork[i]);
  if (eossts != OS_STS_SUCCESS) return eossts;

  size_t sizetStream = OS_COMPRESS_HEADER;
  for (size_t i = 0; i < sizetBlocks; i++) {
    uint8_t* pu8Slot = a_pu8Output + OS_COMPRESS_HEADER + i * kSlot;
    const uNumber_t n = uNumber_t(std::min(OS_COMPRESS_BLOCK, a_sizetInput - i * OS_COMPRESS_BLOCK));
    Write32(pu8Slot, uint32_t(vcode[i].eoscompression));
    Write32(pu8Slot + 4, vcode[i].uPrimary);
    Write32(pu8Slot + 8, n);
    Write32(pu8Slot + 12, vcode[i].uStored);
    const size_t sizetBlock = OS_COMPRESS_BLOCK_HEADER + vcode[i].uStored;
    std::memmove(a_pu8Output + sizetStream, pu8Slot, sizetBlock);
    sizetStream += sizetBlock;
  }
  *a_psizetStream = sizetStream;
  return OS_STS_SUCCESS;
}

EOSSTS Decompress(uint8_t* a_pu8Output, size_t a_sizetOutput, size_t* a_psizetProduced, const uint8_t* a_pu8Stream,
                  size_t a_sizetStream, uint8_t* a_pu8Scratch, size_t a_sizetScratch) {
  if (!a_pu8Output || !a_psizetProduced || !a_pu8Stream || a_sizetStream == 0 || !a_pu8Scratch) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Programmer goofed...");
    return OS_STS_BADARG;
  }
  *a_psizetProduced = 0;
  std::vector<BlockPlan> vplan;
  EOSSTS eossts = PlanBlocks(a_pu8Stream, a_sizetStream, a_sizetOutput, a_sizetScratch, vplan);
  if (eossts != OS_STS_SUCCESS) return eossts;
  eossts = ForEachBlock(
      vplan.size(), [](unsigned) { return true; },
      [&](unsigned, size_t a_sizetBlock) {
        return DecodeBlock(vplan[a_sizetBlock], a_pu8Stream, a_pu8Output, a_pu8Scratch);
      });
  if (eossts != OS_STS_SUCCESS) return eossts;
  *a_psizetProduced = vplan.empty() ? 0 : vplan.back().sizetOutput + vplan.back().uLength;
  return OS_STS_SUCCESS;
}
