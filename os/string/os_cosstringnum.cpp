// Numbers to text and back: digits in any radix, fixed hex, hex parsing and
// the dotted version.
#include "string/os_cosstring.h"

#include "log/os_coslog.h"
#include "string/os_cosstringimpl.h"

#include <climits>
#include <cstring>

using namespace osstring;

namespace {

// Writes the digits of a_u64Magnitude, after a '-' when a_bNegative. False
// (buffer emptied when it has a valid capacity) for a bad radix or when the
// text and its terminator do not fit.
bool FromNum(uint64_t a_u64Magnitude, bool a_bNegative, char* a_szBuffer, size_t a_sizetCapacity, int32_t a_lRadix) {
  if (!a_szBuffer || !CapacityValid(a_sizetCapacity)) return false;
  // The buffer is emptied before the radix and size checks, so each later failure leaves "", which
  // is what Shown then displays.
  a_szBuffer[0] = '\0';
  if (a_lRadix < 2 || a_lRadix > 36) return false;
  // Radix 2 needs 64 digits for a 64-bit magnitude, the most any radix here takes.
  char acDigits[64];  // reversed; 64 binary digits at most
  size_t sizetDigits = 0;
  do {
    acDigits[sizetDigits++] = "0123456789abcdefghijklmnopqrstuvwxyz"[a_u64Magnitude % static_cast<uint32_t>(a_lRadix)];
    a_u64Magnitude /= static_cast<uint32_t>(a_lRadix);
  } while (a_u64Magnitude);
  const size_t sizetSign = a_bNegative ? 1 : 0;
  // For example, -255 in radix 10 needs 1 + 3 + 1 = 5 characters, so a capacity of 4 fails and
  // leaves "".
  if (sizetSign + sizetDigits + 1 > a_sizetCapacity) return false;
  char* p = a_szBuffer;
  if (a_bNegative) *p++ = '-';
  while (sizetDigits) *p++ = acDigits[--sizetDigits];
  *p = '\0';
  return true;
}

// What a failure message shows of the buffer: only what this call left there.
const char* Shown(const char* a_szBuffer, size_t a_sizetCapacity) {
  // With a null buffer or an invalid capacity FromNum could not empty the buffer, so the message
  // shows "" instead of reading it.
  return (a_szBuffer && CapacityValid(a_sizetCapacity)) ? a_szBuffer : "";
}

bool FromNum32(int32_t a_lValue, char* a_szBuffer, size_t a_sizetCapacity, int32_t a_lRadix) {
  const uint32_t u32 = static_cast<uint32_t>(a_lValue);
  // Only radix 10 gets a sign; other radixes show the two's complement bits, so -1 in radix 16 is
  // "ffffffff". Unsigned negation maps INT32_MIN to 2147483648 without overflow.
  const bool bNegative = a_lRadix == 10 && a_lValue < 0;
  return FromNum(bNegative ? 0u - u32 : u32, bNegative, a_szBuffer, a_sizetCapacity, a_lRadix);
}

}  // namespace

char* SStrFromNum(int32_t a_lValue, char* a_szBuffer, size_t a_sizetCapacity, int32_t a_lRadix) {
  if (!FromNum32(a_lValue, a_szBuffer, a_sizetCapacity, a_lRadix)) {
    LogText(__LINE__, "SStrFromNum failed...<%s>", Shown(a_szBuffer, a_sizetCapacity));
  }
  return a_szBuffer;
}

char* SMbsFromNum(int32_t a_lValue, char* a_szBuffer, size_t a_sizetCapacity, int32_t a_lRadix) {
  if (!FromNum32(a_lValue, a_szBuffer, a_sizetCapacity, a_lRadix)) {
    LogText(__LINE__, "SMbsFromNum failed...<%s>", Shown(a_szBuffer, a_sizetCapacity));
  }
  return a_szBuffer;
}

char* SStrFromNum64(int64_t a_s64Value, char* a_szBuffer, size_t a_sizetCapacity, int32_t a_lRadix) {
  const uint64_t u64 = static_cast<uint64_t>(a_s64Value);
  // Same rule with 64 bits: -1 in radix 16 gives sixteen 'f' characters.
  const bool bNegative = a_lRadix == 10 && a_s64Value < 0;
  if (!FromNum(bNegative ? 0u - u64 : u64, bNegative, a_szBuffer, a_sizetCapacity, a_lRadix)) {
    LogText(__LINE__, "SStrFromNum64 failed...<%s>", Shown(a_szBuffer, a_sizetCapacity));
  }
  return a_szBuffer;
}

int32_t SStrHexFromNum(char* a_szBuffer, size_t a_lValueSizeInBytes, uint32_t a_u32Value) {
  if (!a_szBuffer || a_lValueSizeInBytes < 9 || a_lValueSizeInBytes > OS_STR_CAPACITY_MAX) {
    if (a_szBuffer && CapacityValid(a_lValueSizeInBytes)) a_szBuffer[0] = '\0';
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_lValueSizeInBytes too small...");
    return 0;
  }
  // The result is always exactly eight lowercase digits, zero-filled: 0x1A gives "0000001a" and a
  // return of 8.
  for (int i = 7; i >= 0; --i) {
    a_szBuffer[i] = "0123456789abcdef"[a_u32Value & 0xF];
    a_u32Value >>= 4;
  }
  a_szBuffer[8] = '\0';
  return 8;
}

namespace {

inline int HexDigit(char a_c) {
  if (a_c >= '0' && a_c <= '9') return a_c - '0';
  if (a_c >= 'a' && a_c <= 'f') return a_c - 'a' + 10;
  if (a_c >= 'A' && a_c <= 'F') return a_c - 'A' + 10;
  return -1;
}

uint32_t HexToNum(const char* a_szText, size_t a_sizetCount) {
  // The prefix is skipped before counting, so a_sizetCount counts digits only.
  if (a_szText[0] == '0' && (a_szText[1] == 'x' || a_szText[1] == 'X')) a_szText += 2;
  uint32_t u32 = 0;
  for (size_t i = 0; i < a_sizetCount; ++i) {
    const int iDigit = HexDigit(a_szText[i]);
    // The first character that is not a hex digit ends the number, the terminator included: "12g4"
    // reads as 0x12.
    if (iDigit < 0) break;
    // Beyond eight digits the higher bits shift out, so only the last eight count: "123456789"
    // gives 0x23456789.
    u32 = (u32 << 4) | static_cast<uint32_t>(iDigit);
  }
  return u32;
}

}  // namespace

uint32_t SStrHexToNum(const char* a_szText) {
  if (!a_szText) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szText is null...");
    return 0;
  }
  return HexToNum(a_szText, SIZE_MAX);
}

uint32_t SStrNhexToNum(const char* a_szText, size_t a_sizetCount) {
  if (!a_szText) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szText is null...");
    return 0;
  }
  return HexToNum(a_szText, a_sizetCount);
}

namespace {

// The decimal value of a text as atoi reads it (white space, a sign, digits),
// clamped to the 32-bit range so that every backend agrees on overflow.
int32_t DecimalValue(const char* a_szText) {
  const char* p = a_szText;
  while (OsStrIsSpace(*p)) ++p;
  const bool bNegative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  const uint64_t u64Limit = bNegative ? 0x80000000ull : 0x7FFFFFFFull;
  uint64_t u64 = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    u64 = u64 * 10 + static_cast<uint64_t>(*p - '0');
    // For example, "99999999999" stops at 2147483647, and "-99999999999" stops at 2147483648,
    // which line below turns into INT32_MIN.
    if (u64 > u64Limit) u64 = u64Limit;  // stays clamped for every later digit
  }
  return bNegative ? static_cast<int32_t>(0u - static_cast<uint32_t>(u64)) : static_cast<int32_t>(u64);
}

}  // namespace

void SStrVersionFromNum(char* a_szDst, size_t a_sizetCapacity, const char* a_szText) {
  const int32_t lValue = a_szText ? DecimalValue(a_szText) : 0;
  // A zero value, from a null text or one without digits, is logged but still formatted, giving
  // "0.0".
  if (lValue == 0) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "version is zero...<%s>",
                a_szText ? a_szText : kNullText);
  }
  const long lMajor = lValue / 1000000;
  const long lMinor = (lValue % 1000000) / 10000;
  const long lThird = (lValue % 10000) / 100;
  const long lFourth = lValue % 100;
  if (lFourth != 0) {
    SStrPrintf(a_szDst, a_sizetCapacity, "%ld.%ld.%ld.%ld", lMajor, lMinor, lThird, lFourth);
  } else if (lThird != 0) {
    SStrPrintf(a_szDst, a_sizetCapacity, "%ld.%ld.%ld", lMajor, lMinor, lThird);
  } else {
    SStrPrintf(a_szDst, a_sizetCapacity, "%ld.%ld", lMajor, lMinor);
  }
}
