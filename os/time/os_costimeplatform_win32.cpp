// Win32 lines of the time records: the system time as a file time for the
// clock, SystemTimeToTzSpecificLocalTime for the local offset (the zone's
// rules for that instant, daylight saving included), Sleep for the sleep.
// Timer threads have no precision of their own to set.
#include "time/os_costimeplatform.h"

#include <windows.h>

namespace {

// File times count 100-nanosecond intervals from 1601-01-01 UTC.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerMillisecond = 10000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

int64_t TicksFromFileTime(const FILETIME& a_filetime) {
  ULARGE_INTEGER uli;
  uli.LowPart = a_filetime.dwLowDateTime;
  uli.HighPart = a_filetime.dwHighDateTime;
  return static_cast<int64_t>(uli.QuadPart);
}

}  // namespace

int64_t OsTimePlatformNowMilliseconds() {
  FILETIME filetime;
  GetSystemTimeAsFileTime(&filetime);
  return TicksFromFileTime(filetime) / kTicksPerMillisecond - kSecondsFrom1601To1970 * 1000;
}

bool OsTimePlatformLocalOffset(int64_t a_i64Seconds, int32_t* a_plOffset) {
  ULARGE_INTEGER uli;
  uli.QuadPart = static_cast<ULONGLONG>((a_i64Seconds + kSecondsFrom1601To1970) * kTicksPerSecond);
  FILETIME filetimeUtc;
  filetimeUtc.dwLowDateTime = uli.LowPart;
  filetimeUtc.dwHighDateTime = uli.HighPart;
  SYSTEMTIME systemtimeUtc;
  SYSTEMTIME systemtimeLocal;
  FILETIME filetimeLocal;
  if (!FileTimeToSystemTime(&filetimeUtc, &systemtimeUtc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &systemtimeUtc, &systemtimeLocal) ||
      !SystemTimeToFileTime(&systemtimeLocal, &filetimeLocal)) {
    return false;
  }
  const int64_t i64Ticks = TicksFromFileTime(filetimeLocal) - TicksFromFileTime(filetimeUtc);
  *a_plOffset = static_cast<int32_t>(i64Ticks / kTicksPerSecond);
  return true;
}

void OsTimePlatformSleep(uint32_t a_u32Milliseconds) { Sleep(a_u32Milliseconds); }

void OsTimePlatformTimerThreadPrecise() {}
