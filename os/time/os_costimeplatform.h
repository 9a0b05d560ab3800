// What the time records ask of each platform (os_costimeplatform_posix.cpp,
// os_costimeplatform_win32.cpp): the clock, the local zone's offset and the
// sleep; and for the timers, the wake-up precision of their threads. Everything else is calendar arithmetic in
// os_costimerecord.cpp. Internal to the time module.
#pragma once

#include <cstdint>

// Milliseconds since 1970-01-01 00:00:00 UTC from the system's real-time clock.
int64_t OsTimePlatformNowMilliseconds();

// The local zone's offset from UTC (local minus UTC, in seconds) in force at
// the instant a_i64Seconds (seconds since 1970-01-01 UTC, 0 to
// OS_TIME_VALUE_MAX). False when the system cannot convert that instant; the
// thread's last-error value then holds the system's reason.
bool OsTimePlatformLocalOffset(int64_t a_i64Seconds, int32_t* a_plOffset);

// Sleeps for a_u32Milliseconds (greater than zero), as the system measures it.
void OsTimePlatformSleep(uint32_t a_u32Milliseconds);

// Asks that the calling thread, a timer thread, be woken as close to its
// deadlines as the system can: POSIX sets the thread's timer slack (by
// default 50 microseconds that a wait may be prolonged by) to its least;
// Win32 has no such setting per thread and does nothing.
void OsTimePlatformTimerThreadPrecise();
