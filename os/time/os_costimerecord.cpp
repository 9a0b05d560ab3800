// Time records: the calendar arithmetic both backends share. A record is
// turned into milliseconds since 1970-01-01 and back with our own day count,
// so local time, UTC and differences come out the same on every platform; the
// platform files only read the clock and name the local offset.
#include "time/os_costime.h"

#include "log/os_coslog.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"
#include "time/os_costimeplatform.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr const char* kModule = "os_costime";

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kMsPerDay = 86400 * kMsPerSecond;

constexpr uint16_t kYearFirst = 1601;
constexpr uint16_t kYearLast = 9999;

// Division and remainder rounding toward minus infinity, for instants before 1970.
constexpr int64_t FloorDiv(int64_t a_i64, int64_t a_i64Divisor) {
  const int64_t i64Quotient = a_i64 / a_i64Divisor;
  return (a_i64 % a_i64Divisor < 0) ? i64Quotient - 1 : i64Quotient;
}
constexpr int64_t FloorMod(int64_t a_i64, int64_t a_i64Divisor) {
  return a_i64 - FloorDiv(a_i64, a_i64Divisor) * a_i64Divisor;
}

constexpr bool IsLeapYear(int64_t a_i64Year) {
  return (a_i64Year % 4 == 0 && a_i64Year % 100 != 0) || a_i64Year % 400 == 0;
}

constexpr unsigned DaysInMonth(int64_t a_i64Year, unsigned a_uMonth) {
  constexpr unsigned kauDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (a_uMonth == 2 && IsLeapYear(a_i64Year)) ? 29 : kauDays[a_uMonth - 1];
}

// The calendar is counted in years that begin on 1 March, so that a leap day
// is the last day of its year and every month before it has a fixed start:
// the months March..February start (153 * m + 2) / 5 days into the year.
constexpr int64_t MarchDayCount(int64_t a_i64Year, unsigned a_uMonth, unsigned a_uDay) {
  const int64_t i64MarchYear = a_uMonth > 2 ? a_i64Year : a_i64Year - 1;
  const int64_t i64MarchMonth = a_uMonth > 2 ? a_uMonth - 3 : a_uMonth + 9;
  return 365 * i64MarchYear + FloorDiv(i64MarchYear, 4) - FloorDiv(i64MarchYear, 100) + FloorDiv(i64MarchYear, 400) +
         (153 * i64MarchMonth + 2) / 5 + a_uDay - 1;
}

constexpr int64_t kMarchDaysTo1970 = MarchDayCount(1970, 1, 1);

// Days since 1970-01-01 of a date of the Gregorian calendar.
constexpr int64_t DaysFromDate(int64_t a_i64Year, unsigned a_uMonth, unsigned a_uDay) {
  return MarchDayCount(a_i64Year, a_uMonth, a_uDay) - kMarchDaysTo1970;
}

// The date of a day counted from 1970-01-01: the inverse of DaysFromDate.
void DateFromDays(int64_t a_i64Days, OsTimeRecord* a_ptimerecord) {
  constexpr int64_t kDays400 = 146097;  // 400 years: 97 leap days
  constexpr int64_t kDays100 = 36524;   // 100 years from March: 24 leap days (the last of four has 25)
  constexpr int64_t kDays4 = 1461;      // 4 years from March: the leap day ends them
  int64_t i64Rest = a_i64Days + kMarchDaysTo1970;
  const int64_t i64Cycles400 = FloorDiv(i64Rest, kDays400);
  i64Rest -= i64Cycles400 * kDays400;
  int64_t i64Cycles100 = i64Rest / kDays100;
  if (i64Cycles100 > 3) i64Cycles100 = 3;  // the last day of the 400 years
  i64Rest -= i64Cycles100 * kDays100;
  const int64_t i64Cycles4 = i64Rest / kDays4;
  i64Rest -= i64Cycles4 * kDays4;
  int64_t i64Years = i64Rest / 365;
  if (i64Years > 3) i64Years = 3;  // the leap day of the four years
  i64Rest -= i64Years * 365;
  const int64_t i64MarchYear = 400 * i64Cycles400 + 100 * i64Cycles100 + 4 * i64Cycles4 + i64Years;
  const int64_t i64MarchMonth = (5 * i64Rest + 2) / 153;
  const int64_t i64Day = i64Rest - (153 * i64MarchMonth + 2) / 5 + 1;
  const int64_t i64Month = i64MarchMonth < 10 ? i64MarchMonth + 3 : i64MarchMonth - 9;
  a_ptimerecord->wYear = static_cast<uint16_t>(i64Month <= 2 ? i64MarchYear + 1 : i64MarchYear);
  a_ptimerecord->wMonth = static_cast<uint16_t>(i64Month);
  a_ptimerecord->wDay = static_cast<uint16_t>(i64Day);
  // 1970-01-01 was a Thursday.
  a_ptimerecord->wDayOfWeek = static_cast<uint16_t>(FloorMod(a_i64Days + 4, 7));
}

// Fills a record from milliseconds since 1970-01-01 (of whichever zone).
void RecordFromMilliseconds(int64_t a_i64Ms, OsTimeRecord* a_ptimerecord) {
  OsTimeRecord timerecord;
  DateFromDays(FloorDiv(a_i64Ms, kMsPerDay), &timerecord);
  int64_t i64MsOfDay = FloorMod(a_i64Ms, kMsPerDay);
  timerecord.wMilliseconds = static_cast<uint16_t>(i64MsOfDay % 1000);
  i64MsOfDay /= 1000;
  timerecord.wSecond = static_cast<uint16_t>(i64MsOfDay % 60);
  i64MsOfDay /= 60;
  timerecord.wMinute = static_cast<uint16_t>(i64MsOfDay % 60);
  timerecord.wHour = static_cast<uint16_t>(i64MsOfDay / 60);
  *a_ptimerecord = timerecord;
}

bool RecordValid(const OsTimeRecord& a_timerecord) {
  return a_timerecord.wYear >= kYearFirst && a_timerecord.wYear <= kYearLast && a_timerecord.wMonth >= 1 &&
         a_timerecord.wMonth <= 12 && a_timerecord.wDay >= 1 &&
         a_timerecord.wDay <= DaysInMonth(a_timerecord.wYear, a_timerecord.wMonth) && a_timerecord.wHour <= 23 &&
         a_timerecord.wMinute <= 59 && a_timerecord.wSecond <= 59 && a_timerecord.wMilliseconds <= 999;
}

// Milliseconds since 1970-01-01 of a valid record; the day of week is ignored.
int64_t MillisecondsFromRecord(const OsTimeRecord& a_timerecord) {
  const int64_t i64Days = DaysFromDate(a_timerecord.wYear, a_timerecord.wMonth, a_timerecord.wDay);
  const int64_t i64Seconds = (int64_t{a_timerecord.wHour} * 60 + a_timerecord.wMinute) * 60 + a_timerecord.wSecond;
  return i64Days * kMsPerDay + i64Seconds * kMsPerSecond + a_timerecord.wMilliseconds;
}

// Logs a record that fails RecordValid, with its fields.
void LogInvalidRecord(int32_t a_lLine, const OsTimeRecord& a_timerecord) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, "time record is not valid...<%u-%u-%u %u:%u:%u.%u>",
              unsigned{a_timerecord.wYear}, unsigned{a_timerecord.wMonth}, unsigned{a_timerecord.wDay},
              unsigned{a_timerecord.wHour}, unsigned{a_timerecord.wMinute}, unsigned{a_timerecord.wSecond},
              unsigned{a_timerecord.wMilliseconds});
}

// Local time at a_i64Ms (milliseconds since 1970-01-01 UTC) into a_ptimerecord.
bool LocalRecordAt(int64_t a_i64Ms, OsTimeRecord* a_ptimerecord) {
  int32_t lOffset = 0;
  if (!OsTimePlatformLocalOffset(FloorDiv(a_i64Ms, kMsPerSecond), &lOffset)) return false;
  RecordFromMilliseconds(a_i64Ms + int64_t{lOffset} * kMsPerSecond, a_ptimerecord);
  return true;
}

}  // namespace

EOSSTS TimeGetLocal(OsTimeRecord* a_ptimerecord, int64_t a_i64Time) {
  if (!a_ptimerecord) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_ptimerecord is NULL...");
    return OS_STS_BADARG;
  }
  if (a_i64Time == 0) {
    if (LocalRecordAt(OsTimePlatformNowMilliseconds(), a_ptimerecord)) return OS_STS_SUCCESS;
  } else if (a_i64Time > 0 && a_i64Time <= OS_TIME_VALUE_MAX) {
    if (LocalRecordAt(a_i64Time * kMsPerSecond, a_ptimerecord)) return OS_STS_SUCCESS;
  } else {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "localtime failed...");
    return OS_STS_FAILURE;
  }
  // The system refused the conversion: report it and clear its error value.
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "localtime failed...");
  OsPlatformLastErrorSet(0);
  return OS_STS_FAILURE;
}

EOSSTS TimeGetSystem(OsTimeRecord* a_ptimerecord) {
  if (!a_ptimerecord) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_ptimerecord is NULL...");
    return OS_STS_BADARG;
  }
  RecordFromMilliseconds(OsTimePlatformNowMilliseconds(), a_ptimerecord);
  return OS_STS_SUCCESS;
}

int64_t TimeNow() { return FloorDiv(OsTimePlatformNowMilliseconds(), kMsPerSecond); }

void OsSleep(int32_t a_lMilliseconds) {
  if (a_lMilliseconds > 0) OsTimePlatformSleep(static_cast<uint32_t>(a_lMilliseconds));
}

EOSSTS TimeToString(const OsTimeRecord* a_ptimerecord, char* a_szTime, int32_t a_lTimeSize) {
  if (!a_szTime) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szTime is null...");
    return OS_STS_FAILURE;
  }
  if (a_lTimeSize < OS_TIME_TEXT_SIZE) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_lTimeSize must be at least 18...%d", a_lTimeSize);
    return OS_STS_FAILURE;
  }
  if (!a_ptimerecord) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_ptimerecord is NULL...");
    return OS_STS_FAILURE;
  }
  if (!RecordValid(*a_ptimerecord)) {
    LogInvalidRecord(__LINE__, *a_ptimerecord);
    return OS_STS_FAILURE;
  }
  std::memset(a_szTime, 0, static_cast<size_t>(a_lTimeSize));
  // A valid record always gives exactly 17 digits, which fit any accepted size.
  SStrPrintf(a_szTime, static_cast<size_t>(a_lTimeSize), "%04d%02d%02d%02d%02d%02d%03d", int{a_ptimerecord->wYear},
             int{a_ptimerecord->wMonth}, int{a_ptimerecord->wDay}, int{a_ptimerecord->wHour},
             int{a_ptimerecord->wMinute}, int{a_ptimerecord->wSecond}, int{a_ptimerecord->wMilliseconds});
  return OS_STS_SUCCESS;
}

int64_t TimeCompare(const OsTimeRecord* a_ptimerecord1, const OsTimeRecord* a_ptimerecord2) {
  if (!a_ptimerecord1 || !a_ptimerecord2) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "argument is null...");
    return -1;
  }
  for (const OsTimeRecord* ptimerecord : {a_ptimerecord1, a_ptimerecord2}) {
    if (!RecordValid(*ptimerecord)) {
      LogInvalidRecord(__LINE__, *ptimerecord);
      return -1;
    }
  }
  // Records hold whole milliseconds, so one 64-bit count serves the same day
  // and different days alike.
  return MillisecondsFromRecord(*a_ptimerecord1) - MillisecondsFromRecord(*a_ptimerecord2);
}

EOSSTS TimeRecordToMilliseconds(const OsTimeRecord* a_ptimerecord, int64_t* a_pi64Milliseconds) {
  if (!a_ptimerecord || !a_pi64Milliseconds) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "argument is null...");
    return OS_STS_BADARG;
  }
  if (!RecordValid(*a_ptimerecord)) {
    LogInvalidRecord(__LINE__, *a_ptimerecord);
    return OS_STS_BADARG;
  }
  *a_pi64Milliseconds = MillisecondsFromRecord(*a_ptimerecord);
  return OS_STS_SUCCESS;
}

EOSSTS TimeRecordFromMilliseconds(int64_t a_i64Milliseconds, OsTimeRecord* a_ptimerecord) {
  constexpr int64_t kMsFirst = DaysFromDate(kYearFirst, 1, 1) * kMsPerDay;
  constexpr int64_t kMsEnd = DaysFromDate(kYearLast + 1, 1, 1) * kMsPerDay;
  if (!a_ptimerecord) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_ptimerecord is NULL...");
    return OS_STS_BADARG;
  }
  if (a_i64Milliseconds < kMsFirst || a_i64Milliseconds >= kMsEnd) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "time is outside the years 1601 to 9999...%lld",
                static_cast<long long>(a_i64Milliseconds));
    return OS_STS_BADARG;
  }
  RecordFromMilliseconds(a_i64Milliseconds, a_ptimerecord);
  return OS_STS_SUCCESS;
}
