/*
 * Tests the time functions on fixed records and on the live clock. TimeCompare gives later minus
 * earlier in milliseconds and -1 for a null or invalid record, so every refusal case uses partners
 * far enough apart that a real difference could not be -1. TimeToString writes the record as
 * seventeen digits. TimeGetLocal and TimeGetSystem fill records from a time value or the clock,
 * and are checked through TimeCompare. OsSleep is timed with steady_clock.
 */
#include "time/os_costime.h"

#include "timerecords.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// The widest zone offset from UTC is 14 hours, here 14 × 3,600,000 = 50,400,000 ms; the local-time
// tests allow that much either way.
constexpr int64_t kMaxZoneOffsetMs = 14 * kMsPerHour;

// The record's date at midnight, to count whole days between two records.
OsTimeRecord DateOnly(const OsTimeRecord& a_timerecord) {
  // Only year, month and day are kept, so hour through millisecond are zero, and the weekday is
  // dropped; TimeCompare does not read the weekday.
  return Rec(a_timerecord.wYear, a_timerecord.wMonth, a_timerecord.wDay);
}

}  // namespace

// Each case is checked both ways and against itself, so the result must change sign when the
// arguments swap and be zero for equal records. 1900 and 2100 are not leap years (divisible by 100
// but not 400), while 2000 is. 146097 days is 400 × 365 plus 97 leap days, and 11644473600 s is
// 134774 days × 86400.
TEST(TimeCompare, CountsAcrossDayMonthYearAndLeapBoundaries) {
  const struct {
    OsTimeRecord later;
    OsTimeRecord earlier;
    int64_t i64Ms;
  } cases[] = {
      {Rec(2000, 1, 1), Rec(1999, 12, 31, 23, 59, 59, 999), 1},
      {Rec(2000, 1, 1), Rec(1999, 12, 31), kMsPerDay},
      {Rec(1900, 3, 1), Rec(1900, 2, 28), kMsPerDay},      // 1900: no leap day
      {Rec(2000, 3, 1), Rec(2000, 2, 28), 2 * kMsPerDay},  // 2000: leap day
      {Rec(2024, 3, 1), Rec(2024, 2, 28), 2 * kMsPerDay},
      {Rec(2100, 3, 1), Rec(2100, 2, 28), kMsPerDay},
      {Rec(2000, 3, 1), Rec(2000, 2, 29, 23, 59, 59, 999), 1},
      {Rec(2024, 2, 1), Rec(2024, 1, 31, 12), 12 * kMsPerHour},
      {Rec(2023, 5, 1), Rec(2023, 4, 30), kMsPerDay},
      {Rec(2023, 7, 1), Rec(2023, 6, 30), kMsPerDay},
      {Rec(2023, 10, 1), Rec(2023, 9, 30), kMsPerDay},
      {Rec(2023, 12, 1), Rec(2023, 11, 30), kMsPerDay},
      {Rec(2001, 1, 1), Rec(2000, 1, 1), 366 * kMsPerDay},
      {Rec(2101, 1, 1), Rec(2100, 1, 1), 365 * kMsPerDay},
      {Rec(2001, 1, 1), Rec(1601, 1, 1), 146097 * kMsPerDay},  // 400 years
      {Rec(1970, 1, 1), Rec(1601, 1, 1), 11644473600LL * 1000},
      {Rec(9999, 12, 31, 23, 59, 59, 999), Rec(1601, 1, 1), 265046774399999LL},
      {Rec(2024, 3, 15, 14, 23, 5, 7), Rec(1970, 1, 1), 1710512585007LL},
      // Same day: hours, minutes, seconds and milliseconds only.
      {Rec(2024, 3, 15, 14, 23, 5, 7), Rec(2024, 3, 15, 9, 0, 0, 0), 19385007},
      {Rec(2024, 3, 15, 23, 59, 59, 999), Rec(2024, 3, 15), kMsPerDay - 1},
  };
  // Traced for the same-day case: 5 h 23 min 5.007 s is 18,000,000 + 1,380,000 + 5,007 =
  // 19,385,007 ms.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.later.wYear << "-" << c.later.wMonth << "-" << c.later.wDay);
    EXPECT_EQ(TimeCompare(&c.later, &c.earlier), c.i64Ms);
    EXPECT_EQ(TimeCompare(&c.earlier, &c.later), -c.i64Ms);
    EXPECT_EQ(TimeCompare(&c.later, &c.later), 0);
  }
}

// A real difference of -1 looks the same as a refusal, so this valid pair shows that -1 can still
// be a true result. The weekday arguments 5, 6 and 2 show that a wrong weekday does not make a
// record invalid.
TEST(TimeCompare, MidnightIsMinusOneAndWeekdayIsIgnored) {
  const OsTimeRecord before = Rec(2024, 3, 15, 23, 59, 59, 999, 5);
  const OsTimeRecord after = Rec(2024, 3, 16, 0, 0, 0, 0, 6);
  EXPECT_EQ(TimeCompare(&before, &after), -1);
  EXPECT_EQ(TimeCompare(&after, &before), 1);

  const OsTimeRecord sameWrongWeekday = Rec(2024, 3, 16, 0, 0, 0, 0, 2);
  EXPECT_EQ(TimeCompare(&after, &sameWrongWeekday), 0);
}

TEST(TimeCompare, RefusesNullAndInvalidRecords) {
  // The partner is far away, so that any difference actually computed is not -1.
  const OsTimeRecord partner = Rec(2000, 1, 1);
  EXPECT_EQ(TimeCompare(nullptr, &partner), -1);
  EXPECT_EQ(TimeCompare(&partner, nullptr), -1);
  EXPECT_EQ(TimeCompare(nullptr, nullptr), -1);

  // Each record breaks one rule: month 0 or 13, day 0 or 32, a 31st of April, 29 February in 1900
  // and 2023, 30 February in a leap year, hour 24, minute 60, second 60, millisecond 1000, a year
  // outside 1601 to 9999, and 65535 in hour and minute.
  const OsTimeRecord invalid[] = {
      Rec(2024, 0, 1),
      Rec(2024, 13, 1),
      Rec(2024, 1, 0),
      Rec(2024, 1, 32),
      Rec(2024, 4, 31),
      Rec(1900, 2, 29),
      Rec(2023, 2, 29),
      Rec(2024, 2, 30),
      Rec(2024, 1, 1, 24),
      Rec(2024, 1, 1, 0, 60),
      Rec(2024, 1, 1, 0, 0, 60),
      Rec(2024, 1, 1, 0, 0, 0, 1000),
      Rec(1600, 12, 31),
      Rec(10000, 1, 1),
      Rec(0, 1, 1),
      Rec(2024, 1, 1, 65535, 65535),
  };
  for (const OsTimeRecord& r : invalid) {
    SCOPED_TRACE(testing::Message() << r.wYear << "-" << r.wMonth << "-" << r.wDay << " " << r.wHour << ":" << r.wMinute
                                    << ":" << r.wSecond << "." << r.wMilliseconds);
    EXPECT_EQ(TimeCompare(&r, &partner), -1);
    EXPECT_EQ(TimeCompare(&partner, &r), -1);
  }

  // The edges of the valid range are accepted.
  const OsTimeRecord first = Rec(1601, 1, 1);
  // The last millisecond of a leap day and 1601-01-01 sit on the edges of the valid range, and
  // both must compare without being refused.
  const OsTimeRecord leap = Rec(2024, 2, 29, 23, 59, 59, 999);
  EXPECT_GT(TimeCompare(&partner, &first), 0);
  EXPECT_LT(TimeCompare(&partner, &leap), 0);
}

// The buffer is first filled with '#', so the loop shows that every byte after the seventeen
// digits becomes '\0', not just the one after the last digit. The weekday 5 does not appear in the
// text.
TEST(TimeToString, WritesSeventeenDigitsAndZeroesTheRest) {
  const OsTimeRecord record = Rec(2024, 3, 15, 14, 23, 5, 7, 5);
  char szTime[32];
  std::memset(szTime, '#', sizeof szTime);
  ASSERT_EQ(TimeToString(&record, szTime, sizeof szTime), OS_STS_SUCCESS);
  EXPECT_STREQ(szTime, "20240315142305007");
  for (size_t i = 17; i < sizeof szTime; ++i) EXPECT_EQ(szTime[i], '\0') << i;

  const struct {
    OsTimeRecord record;
    const char* szText;
  } cases[] = {
      {Rec(1601, 1, 1), "16010101000000000"},
      {Rec(9999, 12, 31, 23, 59, 59, 999), "99991231235959999"},
      {Rec(2000, 2, 29, 0, 0, 0, 10), "20000229000000010"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(TimeToString(&c.record, szTime, sizeof szTime), OS_STS_SUCCESS);
    EXPECT_STREQ(szTime, c.szText);
  }
}

// A buffer of OS_TIME_TEXT_SIZE holds the seventeen digits plus the terminator; building the
// std::string stops at that terminator.
TEST(TimeToString, SizeEighteenIsEnough) {
  const OsTimeRecord record = Rec(2024, 3, 15, 14, 23, 5, 7);
  char szTime[OS_TIME_TEXT_SIZE];
  std::memset(szTime, '#', sizeof szTime);
  ASSERT_EQ(TimeToString(&record, szTime, sizeof szTime), OS_STS_SUCCESS);
  EXPECT_EQ(std::string(szTime), "20240315142305007");
}

// Size 17 leaves no room for the terminator. Sizes 0, -1 and INT32_MIN must not be treated as
// large unsigned values. Each refused case must leave the buffer all '#', so the checks come
// before any byte is written.
TEST(TimeToString, RefusesBadArgumentsAndLeavesTheBufferAlone) {
  const OsTimeRecord record = Rec(2024, 3, 15, 14, 23, 5, 7);
  const OsTimeRecord year10000 = Rec(10000, 1, 1);
  const OsTimeRecord hour24 = Rec(2024, 3, 15, 24);
  const struct {
    const OsTimeRecord* precord;
    int32_t lSize;
  } cases[] = {
      {&record, 10},        {&record, 17}, {&record, 0},     {&record, -1},
      {&record, INT32_MIN}, {nullptr, 32}, {&year10000, 32}, {&hour24, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lSize);
    char szTime[32];
    std::memset(szTime, '#', sizeof szTime);
    EXPECT_EQ(TimeToString(c.precord, szTime, c.lSize), OS_STS_FAILURE);
    EXPECT_EQ(std::string(szTime, sizeof szTime), std::string(sizeof szTime, '#'));
  }
  EXPECT_EQ(TimeToString(&record, nullptr, 32), OS_STS_FAILURE);
}

// A null record gives OS_STS_BADARG, while an out-of-range time value gives OS_STS_FAILURE. The
// record is filled in advance so that a partial write would show in SameRecord.
TEST(TimeGetLocal, RefusesNullRecordAndValuesOutOfRange) {
  EXPECT_EQ(TimeGetLocal(nullptr, 0), OS_STS_BADARG);
  EXPECT_EQ(TimeGetLocal(nullptr, 1234567890), OS_STS_BADARG);
  EXPECT_EQ(TimeGetSystem(nullptr), OS_STS_BADARG);

  for (const int64_t i64Time : {int64_t{-1}, int64_t{-86400}, OS_TIME_VALUE_MAX + 1, INT64_MAX, INT64_MIN}) {
    SCOPED_TRACE(i64Time);
    OsTimeRecord record = Rec(1234, 5, 6, 7, 8, 9, 10, 1);
    const OsTimeRecord untouched = record;
    EXPECT_EQ(TimeGetLocal(&record, i64Time), OS_STS_FAILURE);
    EXPECT_TRUE(SameRecord(record, untouched));
  }
}

// Whatever the machine's zone, local time is the UTC record shifted by at most
// 14 hours, whole seconds, with the weekday following the date.
TEST(TimeGetLocal, KnownInstantsLieWithinAZoneOffsetOfUtc) {
  // Known instants are whole seconds, so the local offset from UTC must be a multiple of 1000 and
  // within ±14 h.
  for (const KnownInstant& known : kKnownInstants) {
    SCOPED_TRACE(known.i64Time);
    OsTimeRecord local{};
    ASSERT_EQ(TimeGetLocal(&local, known.i64Time), OS_STS_SUCCESS);
    EXPECT_EQ(local.wMilliseconds, 0);
    const int64_t i64Offset = TimeCompare(&local, &known.utc);
    EXPECT_LE(i64Offset, kMaxZoneOffsetMs);
    EXPECT_GE(i64Offset, -kMaxZoneOffsetMs);
    EXPECT_EQ(i64Offset % 1000, 0);

    const OsTimeRecord localDate = DateOnly(local);
    const OsTimeRecord utcDate = DateOnly(known.utc);
    const int64_t i64DayShift = TimeCompare(&localDate, &utcDate) / kMsPerDay;
    ASSERT_GE(i64DayShift, -1);
    ASSERT_LE(i64DayShift, 1);
    // Adding 7 keeps the left operand non-negative before %. For example, with a UTC weekday of 0
    // and a local date one day earlier: (0 + 7 - 1) % 7 = 6.
    EXPECT_EQ(local.wDayOfWeek, (known.utc.wDayOfWeek + 7 + i64DayShift) % 7);
  }
}

// Zero means now, with milliseconds: the local reading lies between two UTC
// readings once the zone's offset (whole minutes) is taken off.
TEST(TimeGetLocal, ZeroIsNowWithMilliseconds) {
  // The two UTC readings bracket the local reading in the order they are taken.
  OsTimeRecord before{};
  OsTimeRecord local{};
  OsTimeRecord after{};
  ASSERT_EQ(TimeGetSystem(&before), OS_STS_SUCCESS);
  ASSERT_EQ(TimeGetLocal(&local, 0), OS_STS_SUCCESS);
  ASSERT_EQ(TimeGetSystem(&after), OS_STS_SUCCESS);

  const int64_t i64SinceBefore = TimeCompare(&local, &before);
  // The offset is rounded to whole minutes. For example, a zone 60 min ahead read 3 ms after
  // before gives 3,600,003 / 60000 ≈ 60.00005, which rounds to 3,600,000, leaving 3 ms that must
  // lie between the two UTC readings.
  const int64_t i64Offset = std::llround(static_cast<double>(i64SinceBefore) / 60000.0) * 60000;
  EXPECT_LE(i64Offset, kMaxZoneOffsetMs);
  EXPECT_GE(i64Offset, -kMaxZoneOffsetMs);
  EXPECT_GE(i64SinceBefore - i64Offset, 0);
  EXPECT_LE(TimeCompare(&local, &after) - i64Offset, 0);
}

// TimeNow counts whole seconds since 1970, so the record's milliseconds are dropped by the / 1000
// before comparing.
TEST(TimeGetSystem, AgreesWithTimeNowAndItsWeekday) {
  const int64_t i64Before = TimeNow();
  OsTimeRecord utc{};
  ASSERT_EQ(TimeGetSystem(&utc), OS_STS_SUCCESS);
  const int64_t i64After = TimeNow();

  const OsTimeRecord epoch = Rec(1970, 1, 1);
  const int64_t i64Seconds = TimeCompare(&utc, &epoch) / 1000;
  EXPECT_GE(i64Seconds, i64Before);
  EXPECT_LE(i64Seconds, i64After);

  const OsTimeRecord utcDate = DateOnly(utc);
  const int64_t i64Days = TimeCompare(&utcDate, &epoch) / kMsPerDay;
  // Weekday 0 is Sunday. For example, 1970-01-02 is 1 day after the epoch, and (1 + 4) % 7 = 5 is
  // Friday.
  EXPECT_EQ(utc.wDayOfWeek, (i64Days + 4) % 7);  // 1970-01-01 was a Thursday

  // Formatting the reading confirms that the clock gave a record TimeToString accepts as valid.
  char szTime[OS_TIME_TEXT_SIZE];
  EXPECT_EQ(TimeToString(&utc, szTime, sizeof szTime), OS_STS_SUCCESS);
}

// Zero and negative times must return without sleeping.
TEST(OsSleep, SleepsAtLeastTheTimeAndIgnoresZeroAndNegative) {
  OsSleep(0);
  OsSleep(-1);
  OsSleep(INT32_MIN);  // must not become an endless wait

  const auto start = std::chrono::steady_clock::now();
  OsSleep(50);
  const auto elapsed = std::chrono::steady_clock::now() - start;
#ifdef _WIN32
  // Windows wakes a sleeper on its clock tick, which may fall just before the
  // full time as another clock counts it.
  EXPECT_GE(elapsed, std::chrono::milliseconds(50 - 16));
#else
  // Elsewhere the full 50 ms must have passed on steady_clock.
  EXPECT_GE(elapsed, std::chrono::milliseconds(50));
#endif
}
