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

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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
  const unsigned uProcessors = std::max(1u, std::thread::hardware_concurrency());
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

// The list of byte values both move-to-front directions keep: ascending at
// first, each byte used moved to the front.
class ByteList {
public:
  ByteList() {
    for (int i = 0; i < 256; i++) m_au8[i] = uint8_t(i);
  }
  // The position of a byte in the list.
  uint8_t Find(uint8_t a_u8) const {
    uint8_t u8Position = 0;
    while (m_au8[u8Position] != a_u8) u8Position++;
    return u8Position;
  }
  // The byte at a position, moved to the front.
  uint8_t Take(uint8_t a_u8Position) {
    const uint8_t u8 = m_au8[a_u8Position];
    std::memmove(m_au8 + 1, m_au8, a_u8Position);
    m_au8[0] = u8;
    return u8;
  }

private:
  uint8_t m_au8[256];
};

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

constexpr uNumber_t kEmpty = UINT32_MAX;  // a free slot of the rows

// Work entries the sort needs beyond the rows: the turned block, and at each
// level one type byte per symbol and two entries per symbol value.
size_t SortWorkEntries(uNumber_t n) { return 3 * size_t(n) + 1024; }

// The start of the least rotation of a_pu8In (n >= 1). i and j are the
// candidates, k the length they are known to agree on; a candidate that is
// larger at k is not the least, nor is any of the k positions after it.
uNumber_t LeastRotation(const uint8_t* a_pu8In, uNumber_t n) {
  uint64_t i = 0, j = 1, k = 0;
  auto fnAt = [&](uint64_t a_u64) { return a_pu8In[a_u64 < n ? a_u64 : a_u64 - n]; };
  while (i < n && j < n && k < n) {
    const uint8_t u8I = fnAt(i + k), u8J = fnAt(j + k);
    if (u8I == u8J) {
      k++;
      continue;
    }
    (u8I > u8J ? i : j) += k + 1;
    if (i == j) j++;
    k = 0;
  }
  return uNumber_t(std::min(i, j));
}

// Bucket heads (a_bEnd false) or ends from the symbol counts.
void Buckets(const uNumber_t* a_puCount, uNumber_t* a_puBucket, uNumber_t a_uSymbols, bool a_bEnd) {
  for (uNumber_t c = 0, uSum = 0; c < a_uSymbols; c++) {
    uSum += a_puCount[c];
    a_puBucket[c] = a_bEnd ? uSum : uSum - a_puCount[c];
  }
}

// One string's suffix sort: a_puRows (room for n + 1 entries) receives the n
// suffixes in order. a_puFree has room for this level and the levels below.
template <typename Symbol>
class SuffixSort {
public:
  SuffixSort(const Symbol* a_pS, uNumber_t n, uNumber_t a_uSymbols, uNumber_t* a_puFree)
      : m_pS(a_pS),
        m_n(n),
        m_uSymbols(a_uSymbols),
        m_pbS(reinterpret_cast<uint8_t*>(a_puFree) + 1),
        m_puCount(a_puFree + (size_t(n) + 4) / 4),
        m_puBucket(m_puCount + a_uSymbols),
        m_puFree(m_puBucket + a_uSymbols) {}

  void Sort(uNumber_t* a_puRows) {
    uNumber_t* const sa = a_puRows;
    const uNumber_t n = m_n;
    m_pbS[-1] = 1;  // so that 0 is never leftmost-S
    m_pbS[n - 1] = 0;
    for (uNumber_t i = n - 1, bS = 0; i > 0; i--) {
      bS = (m_pS[i - 1] < m_pS[i]) | ((m_pS[i - 1] == m_pS[i]) & bS);
      m_pbS[i - 1] = uint8_t(bS);
    }
    std::fill(m_puCount, m_puCount + m_uSymbols, 0);
    for (uNumber_t i = 0; i < n; i++) m_puCount[m_pS[i]]++;

    // The leftmost-S substrings in order, then their positions in that order
    // at the front.
    uNumber_t* const puLeftmost = m_puFree;  // free until the level below
    uNumber_t n1 = Positions(puLeftmost);
    std::fill(sa, sa + n, kEmpty);
    Buckets(m_puCount, m_puBucket, m_uSymbols, true);
    for (uNumber_t i = 0; i < n1; i++) sa[--m_puBucket[m_pS[puLeftmost[i]]]] = puLeftmost[i];
    Induce(sa);
    if (n1 == 0) return;  // nothing but L suffixes: the passes sorted them all
    n1 = 0;
    for (uNumber_t i = 0; i < n; i++) {
      const uNumber_t p = sa[i];
      sa[n1] = p;
      n1 += Leftmost(p);
    }

    // Names: each position's name at n1 + position / 2 (the positions are at
    // least two apart), then all of them in text order at the end (a slot
    // written out of turn is one already read).
    std::fill(sa + n1, sa + n, kEmpty);
    uNumber_t uNames = 0;
    for (uNumber_t i = 0; i < n1; i++) {
      if (i == 0 || !SameSubstring(sa[i], sa[i - 1])) uNames++;
      sa[n1 + sa[i] / 2] = uNames - 1;
    }
    uNumber_t* const s1 = sa + n - n1;
    for (uNumber_t i = n, j = n; i-- > n1;) {
      const uNumber_t uName = sa[i];
      sa[j - 1] = uName;
      j -= uName != kEmpty;
    }

    // The leftmost-S suffixes' order as indexes into s1, then as positions.
    if (uNames < n1) {
      SuffixSort<uNumber_t>(s1, n1, uNames, m_puFree).Sort(sa);
    } else {
      for (uNumber_t i = 0; i < n1; i++) sa[s1[i]] = i;
    }
    Positions(s1);
    for (uNumber_t i = 0; i < n1; i++) sa[i] = s1[sa[i]];

    // Sorted into the ends of their buckets (from the last, each slot at or
    // beyond its index), and everything else induced from them.
    std::fill(sa + n1, sa + n, kEmpty);
    Buckets(m_puCount, m_puBucket, m_uSymbols, true);
    for (uNumber_t i = n1; i-- > 0;) {
      const uNumber_t p = sa[i];
      sa[i] = kEmpty;
      sa[--m_puBucket[m_pS[p]]] = p;
    }
    Induce(sa);
  }

private:
  // Whether position a_u (below n) is leftmost-S.
  bool Leftmost(uNumber_t a_u) const {
    const uint8_t* pbS = m_pbS + a_u;
    return pbS[0] > pbS[-1];
  }

  // The leftmost-S positions in text order into a_pu (room for one more);
  // their number.
  uNumber_t Positions(uNumber_t* a_pu) const {
    uNumber_t j = 0;
    for (uNumber_t i = 1; i < m_n; i++) {
      a_pu[j] = i;
      j += Leftmost(i);
    }
    return j;
  }

  // Whether the substrings from leftmost-S positions a and b to the next such
  // position are equal in symbols and types. The one that meets the end
  // marker is unique.
  bool SameSubstring(uNumber_t a, uNumber_t b) const {
    for (uNumber_t d = 0;; d++) {
      if (a + d == m_n || b + d == m_n) return false;
      if (m_pS[a + d] != m_pS[b + d] || m_pbS[a + d] != m_pbS[b + d]) return false;
      if (d > 0 && Leftmost(a + d)) return true;  // b + d is one too: same types so far
    }
  }

  // Both passes decide by masks rather than branches (whether a slot
  // induces is as good as random on most blocks). A slot that induces
  // nothing (empty, or suffix 0: a position of n or more before it, or a
  // suffix of the other type before it) writes to sa[n], which no pass reads.
  void Induce(uNumber_t* sa) {
    const uNumber_t n = m_n;
    Buckets(m_puCount, m_puBucket, m_uSymbols, false);
    sa[m_puBucket[m_pS[n - 1]]++] = n - 1;  // induced by the end marker
    for (uNumber_t i = 0; i < n; i++) {
      const uNumber_t p = sa[i] - 1;
      const uNumber_t q = p & (0 - uNumber_t(p < n));
      const uNumber_t uInduce = uNumber_t(p < n) & (m_pbS[q] ^ 1u);
      uNumber_t& ruBucket = m_puBucket[m_pS[q]];
      sa[n + ((ruBucket - n) & (0 - uInduce))] = q;
      ruBucket += uInduce;
    }
    Buckets(m_puCount, m_puBucket, m_uSymbols, true);
    for (uNumber_t i = n; i-- > 0;) {
      const uNumber_t p = sa[i] - 1;
      const uNumber_t q = p & (0 - uNumber_t(p < n));
      const uNumber_t uInduce = uNumber_t(p < n) & m_pbS[q];
      uNumber_t& ruBucket = m_puBucket[m_pS[q]];
      ruBucket -= uInduce;
      sa[n + ((ruBucket - n) & (0 - uInduce))] = q;
    }
  }

  const Symbol* m_pS;
  uNumber_t m_n;
  uNumber_t m_uSymbols;
  uint8_t* m_pbS;  // 1 for an S suffix
  uNumber_t* m_puCount;
  uNumber_t* m_puBucket;
  uNumber_t* m_puFree;  // for the level below
};

// Sorts the rotations of a_pu8In (length n >= 2) into the work's rows: the
// block turned to its least rotation, suffix-sorted, the rows turned back.
void SortRotations(const uint8_t* a_pu8In, uNumber_t n, OsCompressWork* a_pwork) {
  uNumber_t* puRows = a_pwork->puRows;
  const uNumber_t uStart = LeastRotation(a_pu8In, n);
  uint8_t* pu8Turned = reinterpret_cast<uint8_t*>(a_pwork->puWork);
  std::memcpy(pu8Turned, a_pu8In + uStart, n - uStart);
  std::memcpy(pu8Turned + (n - uStart), a_pu8In, uStart);
  SuffixSort<uint8_t>(pu8Turned, n, 256, a_pwork->puWork + (size_t(n) + 3) / 4).Sort(puRows);
  for (uNumber_t i = 0; i < n; i++) {
    puRows[i] = puRows[i] < n - uStart ? puRows[i] + uStart : puRows[i] - (n - uStart);
  }
}

bool WorkFits(OsCompressWork* a_pwork, uNumber_t n) {
  if (a_pwork->puRows && a_pwork->puWork && a_pwork->uEntries >= n) return true;
  OsCompressWorkFree(a_pwork);
  if (3 * uint64_t(n) + 1024 > SIZE_MAX / sizeof(uNumber_t)) {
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
  SortRotations(a_pu8Input, a_uLength, a_poscompresswork);
  const uNumber_t* puRows = a_poscompresswork->puRows;
  for (uNumber_t i = 0; i < a_uLength; i++) {
    const uNumber_t r = puRows[i];
    a_szOutput[i] = a_pu8Input[r ? r - 1 : a_uLength - 1];
    if (r == 0) *a_puPrimary = i;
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
  ByteList list;
  for (uNumber_t i = 0; i < a_uLength; i++) {
    const uint8_t u8Position = list.Find(a_pu8Input[i]);
    list.Take(u8Position);
    a_szOutput[i] = u8Position;
  }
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
  if (a_uLength == 0) return OS_STS_SUCCESS;
  uNumber_t w = 0;
  uNumber_t uHeader = 0;
  // Starts a group: a header byte 0 at the write position.
  auto fnHeader = [&]() {
    if (w >= a_uCapacity) return false;
    uHeader = w;
    a_szOutput[w++] = 0;
    return true;
  };
  auto fnByte = [&](uint8_t a_u8) {
    if (w >= a_uCapacity) return false;
    a_szOutput[w++] = a_u8;
    return true;
  };
  bool bFits = fnHeader();
  for (uNumber_t i = 0; bFits && i < a_uLength;) {
    if (a_uLength - i >= 3 && a_pu8Input[i] == a_pu8Input[i + 1] && a_pu8Input[i] == a_pu8Input[i + 2]) {
      if (a_szOutput[uHeader] != 0 && !fnHeader()) {
        bFits = false;
        break;
      }
      a_szOutput[uHeader] = 0x81;
      bFits = fnByte(a_pu8Input[i++]);
      while (a_szOutput[uHeader] < 0xFF && i + 1 < a_uLength && a_pu8Input[i] == a_pu8Input[i + 1]) {
        a_szOutput[uHeader]++;
        i++;
      }
      bFits = bFits && fnHeader();
    } else {
      bFits = fnByte(a_pu8Input[i++]);
      if (bFits && ++a_szOutput[uHeader] == 0x7F) bFits = fnHeader();
    }
  }
  if (!bFits) {
    if (OsLogDebugOn()) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "Output buffer is too small...%u", a_uCapacity);
    }
    return OS_STS_RESOURCE;
  }
  if (a_szOutput[uHeader] == 0) w--;  // an empty group at the end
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
