// Records and milliseconds since 1970, both ways, as modules taking records
// from outside use them.
#include "time/os_costime.h"

#include "timerecords.h"

#include <gtest/gtest.h>

namespace {

// 1601-01-01 and 10000-01-01 in milliseconds since 1970-01-01.
constexpr int64_t kMsFirst = -11644473600000;
// The end is exclusive: 9999-12-31 23:59:59.999 converts to kMsEnd - 1, and kMsEnd itself is
// refused.
constexpr int64_t kMsEnd = 253402300800000;

}  // namespace

// Each known instant goes to milliseconds and back with 250 ms added, so the millisecond field
// takes part: second 1 must give 1250.
TEST(TimeRecordMilliseconds, KnownInstantsBothWays) {
  for (const KnownInstant& known : kKnownInstants) {
    int64_t i64Ms = 0;
    // Built without a weekday (Rec leaves it 0), so the conversion to milliseconds must not depend
    // on it, while the way back must supply the weekday that known.utc carries.
    const OsTimeRecord timerecord = Rec(known.utc.wYear, known.utc.wMonth, known.utc.wDay, known.utc.wHour,
                                        known.utc.wMinute, known.utc.wSecond, 250);
    ASSERT_EQ(TimeRecordToMilliseconds(&timerecord, &i64Ms), OS_STS_SUCCESS);
    EXPECT_EQ(i64Ms, known.i64Time * 1000 + 250);
    OsTimeRecord timerecordBack{};
    ASSERT_EQ(TimeRecordFromMilliseconds(i64Ms, &timerecordBack), OS_STS_SUCCESS);
    OsTimeRecord timerecordExpected = known.utc;
    timerecordExpected.wMilliseconds = 250;
    EXPECT_TRUE(SameRecord(timerecordBack, timerecordExpected)) << known.i64Time;
  }
}

TEST(TimeRecordMilliseconds, ValidYearsOnly) {
  int64_t i64Ms = 0;
  OsTimeRecord timerecord = Rec(1601, 1, 1);
  ASSERT_EQ(TimeRecordToMilliseconds(&timerecord, &i64Ms), OS_STS_SUCCESS);
  EXPECT_EQ(i64Ms, kMsFirst);
  timerecord = Rec(9999, 12, 31, 23, 59, 59, 999);
  ASSERT_EQ(TimeRecordToMilliseconds(&timerecord, &i64Ms), OS_STS_SUCCESS);
  EXPECT_EQ(i64Ms, kMsEnd - 1);

  EXPECT_EQ(TimeRecordFromMilliseconds(kMsFirst, &timerecord), OS_STS_SUCCESS);
  EXPECT_TRUE(SameRecord(timerecord, Rec(1601, 1, 1, 0, 0, 0, 0, 1)));  // a Monday
  EXPECT_EQ(TimeRecordFromMilliseconds(kMsEnd - 1, &timerecord), OS_STS_SUCCESS);
  // Outside: refused, the record left as it was.
  EXPECT_EQ(TimeRecordFromMilliseconds(kMsFirst - 1, &timerecord), OS_STS_BADARG);
  EXPECT_EQ(TimeRecordFromMilliseconds(kMsEnd, &timerecord), OS_STS_BADARG);
  // The year is still 9999 from the conversion of kMsEnd - 1 above, so the two refused calls wrote
  // nothing.
  EXPECT_EQ(timerecord.wYear, 9999);
  EXPECT_EQ(TimeRecordFromMilliseconds(0, nullptr), OS_STS_BADARG);

  // Each record breaks one rule: year below 1601 or above 9999, February 29 in a non-leap year,
  // month 0, day 0, hour 24, millisecond 1000.
  const OsTimeRecord abad[] = {Rec(1600, 12, 31),
                               Rec(10000, 1, 1),
                               Rec(2023, 2, 29),
                               Rec(2023, 0, 1),
                               Rec(2023, 1, 0),
                               Rec(2023, 1, 1, 24),
                               Rec(2023, 1, 1, 0, 0, 0, 1000)};
  for (const OsTimeRecord& timerecordBad : abad) {
    // A sentinel that a refused conversion must leave in place.
    i64Ms = 7;
    EXPECT_EQ(TimeRecordToMilliseconds(&timerecordBad, &i64Ms), OS_STS_BADARG);
    EXPECT_EQ(i64Ms, 7);
  }
  EXPECT_EQ(TimeRecordToMilliseconds(nullptr, &i64Ms), OS_STS_BADARG);
  EXPECT_EQ(TimeRecordToMilliseconds(&timerecord, nullptr), OS_STS_BADARG);
}
