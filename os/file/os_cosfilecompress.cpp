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

// Sorts the rotations of a_pu8In (length n >= 2) into a_puRows by prefix
// doubling: after round k the rows are sorted by their first 2^k bytes and
// a_puRank holds each rotation's rank among those prefixes. A round whose
// ranks equal the ones before ends the sort: rotations that still share a rank
// then share it for every length, so they are equal.
void SortRotations(const uint8_t* a_pu8In, uNumber_t n, OsCompressWork* a_pwork) {
  uNumber_t* puRows = a_pwork->puRows;
  uNumber_t* puNext = puRows + n;
  uNumber_t* puRank = a_pwork->puWork;
  uNumber_t* puRankNext = puRank + n;
  uNumber_t* puCount = puRankNext + n;  // max(n, 256) entries

  // Round 0: by the first byte.
  std::fill(puCount, puCount + 256, 0);
  for (uNumber_t i = 0; i < n; i++) puCount[a_pu8In[i]]++;
  for (uNumber_t u = 0, uSum = 0; u < 256; u++) {
    const uNumber_t uHere = puCount[u];
    puCount[u] = uSum;
    uSum += uHere;
  }
  for (uNumber_t i = 0; i < n; i++) puRows[puCount[a_pu8In[i]]++] = i;
  uNumber_t uRanks = 1;
  puRank[puRows[0]] = 0;
  for (uNumber_t i = 1; i < n; i++) {
    if (a_pu8In[puRows[i]] != a_pu8In[puRows[i - 1]]) uRanks++;
    puRank[puRows[i]] = uRanks - 1;
  }

  for (uNumber_t k = 1; k < n && uRanks < n; k <<= 1) {
    // The rows sorted by their second half, rotation r + k, are the rows
    // shifted back by k; a stable counting sort by the first half's rank
    // finishes the order by 2k bytes.
    for (uNumber_t i = 0; i < n; i++) puNext[i] = puRows[i] >= k ? puRows[i] - k : puRows[i] + n - k;
    std::fill(puCount, puCount + uRanks, 0);
    for (uNumber_t i = 0; i < n; i++) puCount[puRank[puNext[i]]]++;
    for (uNumber_t u = 1; u < uRanks; u++) puCount[u] += puCount[u - 1];
    for (uNumber_t i = n; i-- > 0;) puRows[--puCount[puRank[puNext[i]]]] = puNext[i];

    uNumber_t uRanksNext = 1;
    puRankNext[puRows[0]] = 0;
    auto fnSecond = [&](uNumber_t r) { return puRank[r + k < n ? r + k : r + k - n]; };
    for (uNumber_t i = 1; i < n; i++) {
      const uNumber_t r = puRows[i];
      const uNumber_t rPrev = puRows[i - 1];
      if (puRank[r] != puRank[rPrev] || fnSecond(r) != fnSecond(rPrev)) uRanksNext++;
      puRankNext[r] = uRanksNext - 1;
    }
    std::swap(puRank, puRankNext);
    if (uRanksNext == uRanks) break;
    uRanks = uRanksNext;
  }
}

bool WorkFits(OsCompressWork* a_pwork, uNumber_t n) {
  if (a_pwork->puRows && a_pwork->puWork && a_pwork->uEntries >= n) return true;
  OsCompressWorkFree(a_pwork);
  const size_t sizetEntries = size_t(n) + 1;
  a_pwork->puRows = Allocate(2 * sizetEntries, __LINE__);
  a_pwork->puWork = a_pwork->puRows ? Allocate(3 * sizetEntries + 256, __LINE__) : nullptr;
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
    BlockPlan plan{static_cast<EOSCOMPRESSION>(Read32(pu8Block)), Read32(pu8Block + 4), Read32(pu8Block + 8),
                   Read32(pu8Block + 12), size_t(u64Offset + u64BlockHeader), sizetProduced};
    if (plan.eoscompression != OS_COMPRESSION_NONE && plan.eoscompression != OS_COMPRESSION_BWT &&
        plan.eoscompression != OS_COMPRESSION_PACKBITS) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT,
                  "Looks like we need to add a new decompression handler...%d", int(plan.eoscompression));
      return OS_STS_FAILURE;
    }
    if (plan.uStored > a_sizetStream - plan.sizetData) return Corrupt(__LINE__, "stored length beyond the stream", u64Offset);
    if (plan.uLength == 0 || plan.uLength > OS_COMPRESS_BLOCK) return Corrupt(__LINE__, "bad block length", u64Offset);
    if (plan.uLength > sizetCapacity - sizetProduced) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR,
                  "Output buffer is too small...block at offset %llu needs %zu bytes", static_cast<unsigned long long>(u64Offset),
                  sizetProduced + plan.uLength);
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
        return a_eoscompression != OS_COMPRESSION_BWT || a_uThread == 0 || WorkFits(&vwork[a_uThread], OS_COMPRESS_BLOCK);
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
