// Small helpers shared by the time tests.
#pragma once

#include "time/os_costime.h"

#include <cstdint>

constexpr int64_t kMsPerHour = 3600 * 1000;
constexpr int64_t kMsPerDay = 24 * kMsPerHour;

// Takes the fields in calendar order and reorders them for the OsTimeRecord aggregate, whose third
// member is the weekday; the time fields and the weekday default to 0.
inline OsTimeRecord Rec(uint16_t a_wYear, uint16_t a_wMonth, uint16_t a_wDay, uint16_t a_wHour = 0,
                        uint16_t a_wMinute = 0, uint16_t a_wSecond = 0, uint16_t a_wMs = 0, uint16_t a_wDayOfWeek = 0) {
  return OsTimeRecord{a_wYear, a_wMonth, a_wDayOfWeek, a_wDay, a_wHour, a_wMinute, a_wSecond, a_wMs};
}

// Compares all eight fields, weekday and milliseconds included.
inline bool SameRecord(const OsTimeRecord& a_a, const OsTimeRecord& a_b) {
  return a_a.wYear == a_b.wYear && a_a.wMonth == a_b.wMonth && a_a.wDayOfWeek == a_b.wDayOfWeek &&
         a_a.wDay == a_b.wDay && a_a.wHour == a_b.wHour && a_a.wMinute == a_b.wMinute && a_a.wSecond == a_b.wSecond &&
         a_a.wMilliseconds == a_b.wMilliseconds;
}

// Known instants: seconds since 1970-01-01 UTC and the UTC record, weekday included.
struct KnownInstant {
  int64_t i64Time;
  OsTimeRecord utc;
};

// Inline, so every test file that includes the header shares one table. Its pairs check leap days:
// 951868799 - 951782400 = 86399 keeps both in 2000-02-29, and 4107542400 - 4107499200 = 43200
// steps from February 28 noon straight to March 1 in 2100.
inline const KnownInstant kKnownInstants[] = {
    {1, Rec(1970, 1, 1, 0, 0, 1, 0, 4)},
    {946684799, Rec(1999, 12, 31, 23, 59, 59, 0, 5)},
    {951782400, Rec(2000, 2, 29, 0, 0, 0, 0, 2)},
    {951868799, Rec(2000, 2, 29, 23, 59, 59, 0, 2)},
    {1234567890, Rec(2009, 2, 13, 23, 31, 30, 0, 5)},
    {1709251200, Rec(2024, 3, 1, 0, 0, 0, 0, 5)},
    {4107499200, Rec(2100, 2, 28, 12, 0, 0, 0, 0)},
    {4107542400, Rec(2100, 3, 1, 0, 0, 0, 0, 1)},
    {5897318400, Rec(2156, 11, 17, 0, 0, 0, 0, 3)},
    {OS_TIME_VALUE_MAX, Rec(3000, 12, 31, 23, 59, 59, 0, 3)},
};
