// Byte helpers of the memory module: address text, byte swapping, the
// folded checksum and the text scrambler.
#include "mem/os_cosmem.h"

#include "log/os_coslog.h"

namespace {
constexpr const char* kModule = "os_cosmem";
}  // namespace

// Writes the value as upper-case hexadecimal into every byte of m_sz but the last. It is
// zero-padded, the least significant digit rightmost, and digits beyond that width are dropped.
// With a 9-byte m_sz, 0x1F gives "0000001F".
OsMemPointerText::OsMemPointerText(uintptr_t a_uptrValue) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  constexpr size_t sizetDigits = sizeof(m_sz) - 1;
  for (size_t i = 0; i < sizetDigits; ++i) {
    m_sz[sizetDigits - 1 - i] = kDigits[a_uptrValue & 0xF];
    a_uptrValue >>= 4;
  }
  m_sz[sizetDigits] = '\0';
}

// Both bytes of a pair are read before either is written, so a_pvDst may equal a_pvSrc. 01 02 03
// becomes 02 01 03, and a length of zero or less does nothing.
void SwapBytes(void* a_pvDst, const void* a_pvSrc, ptrdiff_t a_lLength) {
  if (a_lLength <= 0) return;
  if (!a_pvDst || !a_pvSrc) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> SwapBytes null argument...");
    return;
  }
  unsigned char* pbDst = static_cast<unsigned char*>(a_pvDst);
  const unsigned char* pbSrc = static_cast<const unsigned char*>(a_pvSrc);
  ptrdiff_t i = 0;
  for (; i + 1 < a_lLength; i += 2) {
    const unsigned char b0 = pbSrc[i];
    const unsigned char b1 = pbSrc[i + 1];
    pbDst[i] = b1;
    pbDst[i + 1] = b0;
  }
  // An odd last byte has no partner within the length: it stays as it is.
  if (i < a_lLength) pbDst[i] = pbSrc[i];
}

// *a_pu32Accumulator keeps the unfolded 32-bit sum, so calls over consecutive pieces chain; only
// the returned value is folded to 16 bits.
uint32_t Checksum(const void* a_pvData, size_t a_sizetLength, uint32_t* a_pu32Accumulator) {
  if (!a_pu32Accumulator || (!a_pvData && a_sizetLength)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> Checksum null argument...");
    return 0;
  }
  const unsigned char* pb = static_cast<const unsigned char*>(a_pvData);
  uint32_t u32Sum = *a_pu32Accumulator;
  for (size_t i = 0; i < a_sizetLength; ++i) u32Sum += pb[i];
  *a_pu32Accumulator = u32Sum;
  // There are two folds because the first can carry into bit 16: 0x0001FFFF gives 0xFFFF + 1 =
  // 0x10000, and then 0 + 1 = 1.
  u32Sum = (u32Sum & 0xFFFF) + (u32Sum >> 16);
  u32Sum = (u32Sum & 0xFFFF) + (u32Sum >> 16);
  return u32Sum;
}

// The key is the smallest value from 1 up that no text byte has, so no XORed byte is zero and
// Unscramble can stop at the first zero. "ab" with key 1 becomes 01 60 63 01 00 00.
EOSSTS Scramble(char* a_szText, size_t a_sizetCapacity) {
  if (!a_szText) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> a_szText is NULL...");
    return OS_STS_BADARG;
  }
  unsigned char* pb = reinterpret_cast<unsigned char*>(a_szText);
  // The text ends at the first pair of zero bytes within the capacity.
  size_t sizetLength = 0;
  while (sizetLength + 1 < a_sizetCapacity && !(pb[sizetLength] == 0 && pb[sizetLength + 1] == 0)) ++sizetLength;
  if (sizetLength + 1 >= a_sizetCapacity) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT,
                "mem>>> text does not end with two zero bytes within %zu...", a_sizetCapacity);
    return OS_STS_RESOURCE;
  }
  // Key, text, key again at k, then one or two zero bytes.
  const size_t sizetKey = sizetLength + 1;
  // Key, text and trailing key take sizetKey + 1 bytes. The zeros add two more, or one when
  // sizetKey is 54 or more.
  const size_t sizetNeeded = sizetKey + (sizetKey < 54 ? 3 : 2);
  if (sizetNeeded > a_sizetCapacity) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> scrambled text needs %zu of %zu bytes...",
                sizetNeeded, a_sizetCapacity);
    return OS_STS_RESOURCE;
  }
  bool abSeen[256] = {};
  abSeen[pb[0]] = true;
  for (size_t i = 0; i < sizetLength; ++i) abSeen[pb[i]] = true;
  unsigned uKey = 1;
  while (uKey < 256 && abSeen[uKey]) ++uKey;
  if (uKey == 256) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> no key left for the text...");
    return OS_STS_NOTFOUND;
  }
  const unsigned char bKey = static_cast<unsigned char>(uKey);
  // The loop runs backwards because each byte moves one place right onto the next; going forwards
  // would overwrite bytes not yet read.
  for (size_t i = sizetLength; i-- > 0;) pb[i + 1] = static_cast<unsigned char>(pb[i] ^ bKey);
  pb[0] = bKey;
  pb[sizetKey] = bKey;
  pb[sizetKey + 1] = 0;
  if (sizetKey < 54) pb[sizetKey + 2] = 0;
  return OS_STS_SUCCESS;
}

// Expects Scramble's output, whose body holds no zero byte; the trailing key then decodes to the
// zero that ends the text.
EOSSTS Unscramble(char* a_szText) {
  if (!a_szText) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> a_szText is NULL...");
    return OS_STS_BADARG;
  }
  unsigned char* pb = reinterpret_cast<unsigned char*>(a_szText);
  const unsigned char bKey = pb[0];
  size_t i = 1;
  if (bKey != 0) {
    for (; pb[i] != 0; ++i) pb[i - 1] = static_cast<unsigned char>(pb[i] ^ bKey);
  }
  // Both zero bytes fall on bytes already read: the last one moved and the end.
  pb[i - 1] = 0;
  if (bKey != 0) pb[i] = 0;
  return OS_STS_SUCCESS;
}
