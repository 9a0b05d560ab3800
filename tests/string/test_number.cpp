// Numbers to text and back.
#include "string/os_cosstring.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

TEST(StringFromNum, DigitsSignRadixAndCapacity) {
  // The capacity counts the terminator: "-5" needs 3, so capacity 2 fails. INT_MIN needs 12 in
  // radix 10 and 33 in radix 2. Outside radix 10 a negative value prints as its 32-bit
  // two's-complement digits without a sign (-5 gives "fffffffb"). Radixes outside 2..36 fail.
  const struct {
    int32_t lValue;
    int32_t lRadix;
    size_t sizetCapacity;
    const char* szExpected;  // "" when it fails
  } cases[] = {
      {-5, 10, 16, "-5"},
      {-5, 16, 16, "fffffffb"},
      {-5, 10, 2, ""},
      {-5, 10, 3, "-5"},
      {0, 10, 2, "0"},
      {0, 10, 1, ""},
      {INT_MIN, 10, 12, "-2147483648"},
      {INT_MIN, 10, 11, ""},
      {INT_MAX, 10, 11, "2147483647"},
      {INT_MIN, 2, 33, "10000000000000000000000000000000"},
      {INT_MIN, 2, 32, ""},
      {-1, 8, 12, "37777777777"},
      {35, 36, 4, "z"},
      {36, 36, 4, "10"},
      {-1, 36, 16, "1z141z3"},
      {5, 2, 4, "101"},
      {5, 1, 16, ""},
      {5, 37, 16, ""},
      {5, 0, 16, ""},
      {5, -10, 16, ""},
  };
  using Fn = char* (*)(int32_t, char*, size_t, int32_t);
  for (Fn fn : {SStrFromNum, SMbsFromNum}) {
    for (const auto& c : cases) {
      char szBuffer[40] = "zzzz";
      // The buffer comes back on success and on failure alike; a failure leaves an empty text.
      EXPECT_EQ(fn(c.lValue, szBuffer, c.sizetCapacity, c.lRadix), szBuffer);
      EXPECT_STREQ(szBuffer, c.szExpected) << c.lValue << " radix " << c.lRadix << " capacity " << c.sizetCapacity;
    }
  }
}

TEST(StringFromNum, ZeroCapacityWritesNothing) {
  char szBuffer[4] = "zz";
  SStrFromNum(5, szBuffer, 0, 10);
  // Zero capacity writes nothing, even with the invalid radix 99.
  SMbsFromNum(5, szBuffer, 0, 99);
  SStrFromNum64(5, szBuffer, 0, 10);
  EXPECT_STREQ(szBuffer, "zz");
  // A null buffer gives a null return.
  EXPECT_EQ(SStrFromNum(5, nullptr, 4, 10), nullptr);
}

TEST(StringFromNum, SixtyFourBits) {
  const std::string szOnes(64, '1');
  // The same rules on 64 bits: INT64_MIN needs 21 characters with the sign and terminator, and -1
  // in radix 2 is 64 ones needing 65.
  const struct {
    int64_t s64Value;
    int32_t lRadix;
    size_t sizetCapacity;
    const char* szExpected;
  } cases[] = {
      {INT64_MIN, 10, 21, "-9223372036854775808"},
      {INT64_MIN, 10, 20, ""},
      {INT64_MAX, 10, 20, "9223372036854775807"},
      {-1, 16, 17, "ffffffffffffffff"},
      {-1, 2, 65, szOnes.c_str()},
      {-1, 2, 64, ""},
      {1234567890123LL, 36, 16, "fr5hugnf"},
      {7, 37, 16, ""},
  };
  for (const auto& c : cases) {
    char szBuffer[80] = "zzzz";
    EXPECT_EQ(SStrFromNum64(c.s64Value, szBuffer, c.sizetCapacity, c.lRadix), szBuffer);
    EXPECT_STREQ(szBuffer, c.szExpected) << c.s64Value << " radix " << c.lRadix;
  }
}

TEST(StringHexFromNum, EightDigitsOrNothing) {
  char szBuffer[12] = "zzzzzzzzzzz";
  // Output is always eight lower-case digits, zero padded, so 9 is the smallest capacity that
  // works.
  EXPECT_EQ(SStrHexFromNum(szBuffer, 9, 31), 8);
  EXPECT_STREQ(szBuffer, "0000001f");
  EXPECT_EQ(SStrHexFromNum(szBuffer, sizeof(szBuffer), 0xDEADBEEF), 8);
  EXPECT_STREQ(szBuffer, "deadbeef");
  // Capacity 8 has no room for the terminator: it returns 0 and leaves an empty text.
  EXPECT_EQ(SStrHexFromNum(szBuffer, 8, 31), 0);
  EXPECT_STREQ(szBuffer, "");
  std::string szGuarded("zz");
  // With capacity 0 even the "zz" stays.
  EXPECT_EQ(SStrHexFromNum(szGuarded.data(), 0, 31), 0);
  EXPECT_EQ(szGuarded, "zz");
  EXPECT_EQ(SStrHexFromNum(nullptr, 9, 31), 0);
}

TEST(StringHexToNum, PrefixDigitsAndOverflow) {
  const struct {
    const char* szText;
    uint32_t u32Expected;
  } cases[] = {
      {"0x1fz", 31}, {"123456789", 0x23456789}, {"", 0},      {"0x", 0},   {"0XAbC", 0xABC},          {" 1", 0},
      {"-1", 0},     {"ffffffff", 0xFFFFFFFF},  {"0x0x1", 0}, {"00x1", 0}, {"FfFfFfFfF", 0xFFFFFFFF},
  };
  // Per the table: an optional 0x or 0X, then hex digits up to the first other character. A
  // leading space or sign gives 0. Of more than eight digits only the low 32 bits are kept, so
  // "123456789" gives 0x23456789.
  for (const auto& c : cases) EXPECT_EQ(SStrHexToNum(c.szText), c.u32Expected) << c.szText;
  EXPECT_EQ(SStrHexToNum(nullptr), 0u);
}

TEST(StringHexToNum, CountedDigits) {
  const struct {
    const char* szText;
    size_t sizetCount;
    uint32_t u32Expected;
  } cases[] = {
      {"0xABCD", 2, 0xAB}, {"0xABCD", 0, 0}, {"12345", 3, 0x123}, {"0x", 5, 0}, {"1g2", 3, 1}, {"ABCD", 99, 0xABCD},
  };
  // The count covers the digits after the prefix ("0xABCD", 2 gives 0xAB), and reading stops early
  // at a non-digit ("1g2" gives 1).
  for (const auto& c : cases) EXPECT_EQ(SStrNhexToNum(c.szText, c.sizetCount), c.u32Expected) << c.szText;
  // Digits beyond the count are never read.
  const char acDigits[2] = {'4', '2'};
  // acDigits has no terminator, so a count of 2 must be the only bound.
  EXPECT_EQ(SStrNhexToNum(acDigits, 2), 0x42u);
}

TEST(StringVersionFromNum, FieldsAndClamping) {
  const struct {
    const char* szText;
    const char* szExpected;
  } cases[] = {
      {"4050102", "4.5.1.2"},
      {"4050100", "4.5.1"},
      {"4050000", "4.5"},
      {"4000002", "4.0.0.2"},
      {"12030405", "12.3.4.5"},
      {"no digits", "0.0"},
      {"", "0.0"},
      {" \t+4050102xyz", "4.5.1.2"},
      {"-4050102", "-4.-5.-1.-2"},
      // Out of range the value sticks at the 32-bit limit, the same everywhere.
      {"99999999999999999999", "2147.48.36.47"},
      {"-99999999999999999999", "-2147.-48.-36.-48"},
  };
  for (const auto& c : cases) {
    char szVersion[32] = "zz";
    SStrVersionFromNum(szVersion, sizeof(szVersion), c.szText);
    EXPECT_STREQ(szVersion, c.szExpected) << c.szText;
  }
  char szShort[4];
  // Capacity 4 holds "4.5" and its terminator.
  SStrVersionFromNum(szShort, sizeof(szShort), "4050102");
  EXPECT_STREQ(szShort, "4.5");
  char szZero[4] = "zz";
  // Zero capacity writes nothing.
  SStrVersionFromNum(szZero, 0, "4050102");
  EXPECT_STREQ(szZero, "zz");
}
