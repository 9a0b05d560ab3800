// POSIX lines of the time records: clock_gettime for the clock, localtime_r
// (the TZ rules of the process) for the local offset, nanosleep for the sleep;
// the timer threads' least timer slack (prctl).
#include "time/os_costimeplatform.h"

#include "platform/osplatform.h"

#include <cerrno>
#include <ctime>
#include <sys/prctl.h>

int64_t OsTimePlatformNowMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

bool OsTimePlatformLocalOffset(int64_t a_i64Seconds, int32_t* a_plOffset) {
  const time_t t = static_cast<time_t>(a_i64Seconds);
  tm tmLocal{};
  if (static_cast<int64_t>(t) != a_i64Seconds) {
    OsPlatformLastErrorSet(EOVERFLOW);
    return false;
  }
  if (!localtime_r(&t, &tmLocal)) {
    OsPlatformLastErrorSet(static_cast<uint32_t>(errno));
    return false;
  }
  *a_plOffset = static_cast<int32_t>(tmLocal.tm_gmtoff);
  return true;
}

void OsTimePlatformSleep(uint32_t a_u32Milliseconds) {
  timespec tsRest{static_cast<time_t>(a_u32Milliseconds / 1000), static_cast<long>(a_u32Milliseconds % 1000) * 1000000};
  // A signal cuts the sleep short; sleep on for what is left.
  while (nanosleep(&tsRest, &tsRest) != 0 && errno == EINTR) {
  }
}

void OsTimePlatformTimerThreadPrecise() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }
