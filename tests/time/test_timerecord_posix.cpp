// POSIX only: the process's zone can be chosen through TZ, so local times can
// be checked to the second. (Win32 takes the zone from the system settings.)
#include "time/os_costime.h"

#include "timerecords.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Sets TZ for one test and puts the previous value back.
class ZoneScope {
public:
  explicit ZoneScope(const char* a_szZone) {
    if (const char* szOld = std::getenv("TZ")) m_old = szOld;
    setenv("TZ", a_szZone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (m_old) {
      setenv("TZ", m_old->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

private:
  std::optional<std::string> m_old;
};

std::string Text(const OsTimeRecord& a_r) {
  char sz[64];
  snprintf(sz, sizeof sz, "%04u-%02u-%02u %02u:%02u:%02u.%03u dow %u", unsigned{a_r.wYear}, unsigned{a_r.wMonth},
           unsigned{a_r.wDay}, unsigned{a_r.wHour}, unsigned{a_r.wMinute}, unsigned{a_r.wSecond},
           unsigned{a_r.wMilliseconds}, unsigned{a_r.wDayOfWeek});
  return sz;
}

}  // namespace

TEST(TimeGetLocalPosixOnly, UtcZoneGivesTheCalendarExactly) {
  ZoneScope zone("UTC0");
  for (const KnownInstant& known : kKnownInstants) {
    OsTimeRecord local{};
    ASSERT_EQ(TimeGetLocal(&local, known.i64Time), OS_STS_SUCCESS);
    EXPECT_EQ(Text(local), Text(known.utc)) << known.i64Time;
  }
}

TEST(TimeGetLocalPosixOnly, FollowsTheZoneOffsetAndDaylightSaving) {
  const struct {
    const char* szZone;
    int64_t i64Time;
    OsTimeRecord local;
  } cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", 946684799, Rec(2000, 1, 1, 0, 59, 59, 0, 6)},  // into the next year
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1705320000, Rec(2024, 1, 15, 13, 0, 0, 0, 1)},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1719835200, Rec(2024, 7, 1, 14, 0, 0, 0, 1)},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1711846799, Rec(2024, 3, 31, 1, 59, 59, 0, 0)},  // last second of winter time
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1711846800, Rec(2024, 3, 31, 3, 0, 0, 0, 0)},
      {"CET-1CEST,M3.5.0,M10.5.0/3", OS_TIME_VALUE_MAX, Rec(3001, 1, 1, 0, 59, 59, 0, 4)},
      {"EST5EDT,M3.2.0,M11.1.0", 1, Rec(1969, 12, 31, 19, 0, 1, 0, 3)},  // back before 1970
      {"EST5EDT,M3.2.0,M11.1.0", 1719835200, Rec(2024, 7, 1, 8, 0, 0, 0, 1)},
      {"<+0530>-5:30", 1719835200, Rec(2024, 7, 1, 17, 30, 0, 0, 1)},
      {"<+14>-14", 4107499200, Rec(2100, 3, 1, 2, 0, 0, 0, 1)},  // over a non-leap February end
  };
  for (const auto& c : cases) {
    ZoneScope zone(c.szZone);
    OsTimeRecord local{};
    ASSERT_EQ(TimeGetLocal(&local, c.i64Time), OS_STS_SUCCESS);
    EXPECT_EQ(Text(local), Text(c.local)) << c.szZone << " " << c.i64Time;
  }
}
