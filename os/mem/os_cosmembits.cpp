// Runs of bits inside byte buffers: set or clear, copy, show in the log.
// Bit n is bit 7 - n % 8 of byte n / 8. Whole bytes are filled or copied at
// once; the bits at the ends of a run one at a time, and the bytes of a copy
// whose runs start at different bit positions are built from two source
// bytes each.
#include "mem/os_cosmem.h"

#include "log/os_coslog.h"

#include <cstring>
#include <string>

namespace {

constexpr const char* kModule = "os_cosmem";

// The number of bits of a buffer, saturated instead of wrapping.
uint64_t BitsOf(uint64_t a_u64Size) { return a_u64Size > UINT64_MAX / 8 ? UINT64_MAX : a_u64Size * 8; }

// A run of a_u64Count bits from a_u64First fits a buffer of a_u64Size bytes.
bool RunFits(uint64_t a_u64Size, uint64_t a_u64First, uint64_t a_u64Count) {
  const uint64_t u64Bits = BitsOf(a_u64Size);
  return a_u64First <= u64Bits && a_u64Count <= u64Bits - a_u64First;
}

inline bool BitGet(const uint8_t* a_pb, uint64_t a_u64Bit) { return (a_pb[a_u64Bit >> 3] >> (7 - (a_u64Bit & 7))) & 1; }

inline void BitPut(uint8_t* a_pb, uint64_t a_u64Bit, bool a_bValue) {
  const uint8_t bMask = static_cast<uint8_t>(0x80 >> (a_u64Bit & 7));
  if (a_bValue) {
    a_pb[a_u64Bit >> 3] |= bMask;
  } else {
    a_pb[a_u64Bit >> 3] &= static_cast<uint8_t>(~bMask);
  }
}

}  // namespace

int32_t OsMemSetBits(void* a_pvBuffer, uint64_t a_u64Size, uint64_t a_u64First, uint64_t a_u64Count, uint8_t a_bValue) {
  if (!a_pvBuffer || a_u64Size == 0 || a_u64Count == 0 || !RunFits(a_u64Size, a_u64First, a_u64Count)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "OsMemCpyBits failed...%s %llu %llu %llu %d",
                OsMemPointerText(a_pvBuffer).c_str(), static_cast<unsigned long long>(a_u64Size),
                static_cast<unsigned long long>(a_u64First), static_cast<unsigned long long>(a_u64Count),
                static_cast<int>(a_bValue));
    return 1;
  }
  uint8_t* pb = static_cast<uint8_t*>(a_pvBuffer);
  const bool bValue = a_bValue != 0;
  uint64_t u64Bit = a_u64First;
  uint64_t u64Left = a_u64Count;
  for (; u64Left > 0 && (u64Bit & 7); ++u64Bit, --u64Left) BitPut(pb, u64Bit, bValue);
  const uint64_t u64Bytes = u64Left / 8;
  std::memset(pb + u64Bit / 8, bValue ? 0xFF : 0x00, static_cast<size_t>(u64Bytes));
  u64Bit += u64Bytes * 8;
  u64Left -= u64Bytes * 8;
  for (; u64Left > 0; ++u64Bit, --u64Left) BitPut(pb, u64Bit, bValue);
  return 0;
}

int32_t OsMemCpyBits(void* a_pvDst, uint64_t a_u64DstSize, uint64_t a_u64DstFirst, const void* a_pvSrc,
                     uint64_t a_u64SrcSize, uint64_t a_u64SrcFirst, uint64_t a_u64Count) {
  if (!a_pvDst || !a_pvSrc || a_u64DstSize == 0 || a_u64SrcSize == 0 || a_u64Count == 0 ||
      !RunFits(a_u64DstSize, a_u64DstFirst, a_u64Count) || !RunFits(a_u64SrcSize, a_u64SrcFirst, a_u64Count)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT,
                "OsMemCpyBits failed...%s %llu %llu %s %llu %llu %llu", OsMemPointerText(a_pvDst).c_str(),
                static_cast<unsigned long long>(a_u64DstSize), static_cast<unsigned long long>(a_u64DstFirst),
                OsMemPointerText(a_pvSrc).c_str(), static_cast<unsigned long long>(a_u64SrcSize),
                static_cast<unsigned long long>(a_u64SrcFirst), static_cast<unsigned long long>(a_u64Count));
    return 1;
  }
  uint8_t* pbDst = static_cast<uint8_t*>(a_pvDst);
  const uint8_t* pbSrc = static_cast<const uint8_t*>(a_pvSrc);
  uint64_t u64Dst = a_u64DstFirst;
  uint64_t u64Src = a_u64SrcFirst;
  uint64_t u64Left = a_u64Count;
  // Bit by bit up to a byte boundary of the destination.
  for (; u64Left > 0 && (u64Dst & 7); ++u64Dst, ++u64Src, --u64Left) BitPut(pbDst, u64Dst, BitGet(pbSrc, u64Src));
  const uint64_t u64Bytes = u64Left / 8;
  const unsigned uShift = static_cast<unsigned>(u64Src & 7);
  uint8_t* pbOut = pbDst + u64Dst / 8;
  const uint8_t* pbIn = pbSrc + u64Src / 8;
  if (uShift == 0) {
    std::memmove(pbOut, pbIn, static_cast<size_t>(u64Bytes));
  } else {
    // Eight bits from a shifted source span two of its bytes, both inside
    // the source run.
    for (uint64_t i = 0; i < u64Bytes; ++i) {
      pbOut[i] = static_cast<uint8_t>((pbIn[i] << uShift) | (pbIn[i + 1] >> (8 - uShift)));
    }
  }
  u64Dst += u64Bytes * 8;
  u64Src += u64Bytes * 8;
  u64Left -= u64Bytes * 8;
  for (; u64Left > 0; ++u64Dst, ++u64Src, --u64Left) BitPut(pbDst, u64Dst, BitGet(pbSrc, u64Src));
  return 0;
}

int32_t OsMemDspBits(const void* a_pvBuffer, uint64_t a_u64Size, uint64_t a_u64First, uint64_t a_u64Count,
                     uint8_t a_bHeader) {
  const uint64_t u64Bits = BitsOf(a_u64Size);
  const uint64_t u64Count = a_u64Count == 0 && a_u64First <= u64Bits ? u64Bits - a_u64First : a_u64Count;
  if (!a_pvBuffer || a_u64Size == 0 || u64Count == 0 || !RunFits(a_u64Size, a_u64First, u64Count)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "OsMemDspBits failed...%s %llu %llu %llu",
                OsMemPointerText(a_pvBuffer).c_str(), static_cast<unsigned long long>(a_u64Size),
                static_cast<unsigned long long>(a_u64First), static_cast<unsigned long long>(a_u64Count));
    return 1;
  }
  const uint8_t* pb = static_cast<const uint8_t*>(a_pvBuffer);
  std::string szRow;
  // One row: a character per bit, a blank after every 8.
  auto Row = [&](auto a_fnChar) {
    szRow.assign("dspbits>>> ");
    for (uint64_t i = 0; i < u64Count; ++i) {
      szRow.push_back(a_fnChar(i));
      if ((i & 7) == 7) szRow.push_back(' ');
    }
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "%s", szRow.c_str());
  };
  if (a_bHeader) {
    if (u64Count >= 100) Row([](uint64_t i) { return static_cast<char>('0' + (i / 100) % 10); });
    if (u64Count >= 10) Row([](uint64_t i) { return static_cast<char>('0' + (i / 10) % 10); });
    Row([](uint64_t i) { return static_cast<char>('0' + i % 10); });
    Row([](uint64_t) { return '~'; });
  }
  Row([&](uint64_t i) { return BitGet(pb, a_u64First + i) ? '1' : '0'; });
  return 0;
}
