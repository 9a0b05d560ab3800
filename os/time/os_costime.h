// Time: one record type for calendar time, filled from the local clock, the
// UTC clock or a 64-bit time value; its fixed 17-digit text; the difference of
// two records in milliseconds; and a guarded sleep. These functions keep no
// state and need no service object, so they work before start-up and after
// stop, from any thread.
//
// The calendar arithmetic (dates to day counts and back, weekdays, leap years)
// is our own and the same on both backends. The system supplies only the
// current time and the local zone's offset from UTC at a given instant: on
// Win32 through file times and SystemTimeToTzSpecificLocalTime, on POSIX
// through clock_gettime and localtime_r (the TZ rules of the process).
//
// Valid records. A record is valid when wYear is 1601 to 9999 (file times
// start in 1601; the text form has four year digits), wMonth 1 to 12, wDay 1
// to the length of that month (29 February only in leap years), wHour 0 to 23,
// wMinute and wSecond 0 to 59 and wMilliseconds 0 to 999. wDayOfWeek is
// filled by TimeGetLocal and TimeGetSystem and ignored everywhere else.
// TimeToString and TimeCompare refuse an invalid record as a bad argument.
//
// Timers. A COsTime calls a callback on a thread of its own every given number
// of milliseconds until it is stopped; see COsTime below.
#pragma once

#include "platform/ostypes.h"

#include <cstdint>

// Calendar time, field for field the layout of the Win32 system-time record.
struct OsTimeRecord {
  uint16_t wYear;          // full year, e.g. 2024
  uint16_t wMonth;         // 1 to 12
  uint16_t wDayOfWeek;     // 0 to 6, 0 = Sunday
  uint16_t wDay;           // 1 to 31
  uint16_t wHour;          // 0 to 23
  uint16_t wMinute;        // 0 to 59
  uint16_t wSecond;        // 0 to 59
  uint16_t wMilliseconds;  // 0 to 999
};
static_assert(sizeof(OsTimeRecord) == 16, "OsTimeRecord is eight 16-bit fields without gaps");

// Time values are seconds since 1970-01-01 00:00:00 UTC. TimeGetLocal converts
// the values 1 to OS_TIME_VALUE_MAX (3000-12-31 23:59:59 UTC) on both backends
// and refuses every other non-zero value, negative ones included.
constexpr int64_t OS_TIME_VALUE_MAX = 32535215999;

// Buffer size TimeToString needs: 17 digits and the terminator.
constexpr int32_t OS_TIME_TEXT_SIZE = 18;

// Fills a_ptimerecord with local time. A_i64Time 0 means now (milliseconds
// included); any other value is converted with milliseconds 0.
// OS_STS_BADARG for a null record ("a_ptimerecord is NULL..."), OS_STS_FAILURE
// for a value outside 1..OS_TIME_VALUE_MAX or one the system cannot convert
// ("localtime failed..."); the record is then left as it was.
EOSSTS TimeGetLocal(OsTimeRecord* a_ptimerecord, int64_t a_i64Time);

// Fills a_ptimerecord with the current UTC time, milliseconds included.
// OS_STS_BADARG for a null record.
EOSSTS TimeGetSystem(OsTimeRecord* a_ptimerecord);

// The current time in seconds since 1970-01-01 00:00:00 UTC.
int64_t TimeNow();

// Sleeps a_lMilliseconds when it is greater than zero; zero and negative
// values return at once.
void OsSleep(int32_t a_lMilliseconds);

// Writes the record as 17 digits, YYYYMMDDhhmmssmmm (the day of week is not
// written), after zeroing all a_lTimeSize bytes of a_szTime. A_lTimeSize must
// be at least OS_TIME_TEXT_SIZE (18). OS_STS_FAILURE for a null text, a size
// below 18, or a null or invalid record; a_szTime is then left unchanged.
EOSSTS TimeToString(const OsTimeRecord* a_ptimerecord, char* a_szTime, int32_t a_lTimeSize);

// A record and the milliseconds since 1970-01-01 00:00:00 of the same zone
// (no zone is applied: a UTC record gives UTC milliseconds). These let other
// modules take records from outside, such as file times, without trusting
// their fields.
// - TimeRecordToMilliseconds: OS_STS_BADARG for a null argument or a record
//   that is not valid (logged); the day of week is ignored.
// - TimeRecordFromMilliseconds: OS_STS_BADARG for a null record or an instant
//   outside the valid years 1601 to 9999; the day of week is filled.
EOSSTS TimeRecordToMilliseconds(const OsTimeRecord* a_ptimerecord, int64_t* a_pi64Milliseconds);
EOSSTS TimeRecordFromMilliseconds(int64_t a_i64Milliseconds, OsTimeRecord* a_ptimerecord);

// The first record minus the second, in milliseconds. A null or invalid
// record is a bad argument: it is logged and the result is -1. Note that -1 is
// also a true difference (23:59:59.999 of one day compared with 00:00:00.000
// of the next gives -1); a caller who must tell the two apart passes records
// that TimeGetLocal or TimeGetSystem filled, or that it has checked against
// the rule above.
int64_t TimeCompare(const OsTimeRecord* a_ptimerecord1, const OsTimeRecord* a_ptimerecord2);

// A timer's callback: called with the argument given to TimerStart.
using OsTimerCallback = void (*)(void* a_pvArg);

class COsTimeImpl;

// A periodic timer. TimerStart starts a thread of the timer's own, which calls
// the callback every a_lMilliseconds until TimerStop; the object can then be
// started anew. The callbacks run on that thread, one after the other, never
// overlapping.
//
// Periods are kept on the monotonic clock against absolute deadlines: the
// n-th call is due n periods after the start, so the callback's own run time
// does not add up, and setting the wall clock moves nothing. A callback that
// runs longer than a period makes the timer skip the deadlines already past
// (no burst of calls to catch up); the next call is due at the first deadline
// still ahead.
//
// - TimerStart: OS_STS_SUCCESS when the timer thread was started; otherwise
//   OS_STS_FAILURE with a log line: a period of 0 or less ("we don't
//   timetravel, and we don't do a timer of 0..."), a null callback
//   ("a_oscallbackTimer is null"), a timer already running on this object
//   ("There's already a timer started on this object..."; the running timer
//   keeps its period, callback and argument), or no thread to be had.
// - TimerStop: asks the timer thread to end and wakes it at once. Called from
//   any other thread it returns once the timer thread has ended, so no
//   callback runs after it returns and the callback's argument may be freed.
//   Called from the timer's own callback it only asks: the thread ends when
//   the callback returns. Always OS_STS_SUCCESS; without a running timer it
//   does nothing.
// - TimerRunning: 2 while the timer thread runs, else 1.
// - TimerCallbackGet, TimerArgGet: what the running timer calls; null while
//   none runs.
// A callback that throws ends its timer: the exception is caught on the timer
// thread and logged ("Exception in OsTimerProcStart..."), and the object is
// idle again. The destructor stops the timer as TimerStop does; a callback may
// also destroy its own timer (the thread then ends on its own once the
// callback returns).
//
// The timer thread is a COsThread (the thread module's worker thread) whose
// procedure follows that module's request protocol: TimerStop posts the stop
// request and sets the wake-up event, and the procedure waits for each
// deadline with EventWaitUntil, measured on std::chrono::steady_clock on both
// backends.
class COsTime {
public:
  COsTime();
  ~COsTime();
  COsTime(const COsTime&) = delete;
  COsTime& operator=(const COsTime&) = delete;

  EOSSTS TimerStart(int32_t a_lMilliseconds, OsTimerCallback a_oscallbackTimer, void* a_pvArg);
  EOSSTS TimerStop();
  int32_t TimerRunning() const;
  OsTimerCallback TimerCallbackGet() const;
  void* TimerArgGet() const;

private:
  COsTimeImpl* m_postimeimpl;
};
