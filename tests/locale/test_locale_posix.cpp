// POSIX only: the user's language and measurement system come from the
// locale environment.
#include "locale/os_coslocale.h"
#include "locale/os_coslocaleplatform.h"
#include "platform/osplatform.h"
#include "support/osenv.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ostest::ScopedEnv;

// Each case sets LC_ALL alone, with LC_MESSAGES and LANG cleared, so SetLanguage("auto") can take
// the language only from LC_ALL. GetLanguage then reports a row number. The C locale and the
// unknown "xx_YY" land on the same row, 49.
TEST(LocaleEnvironmentPosix, AutomaticSelectionReadsTheLocaleEnvironment) {
  const struct {
    const char* szLcAll;
    int32_t lRow;
  } cases[] = {{"de_AT.UTF-8", 59}, {"pt_PT.UTF-8", 92}, {"en_AU", 48}, {"ja_JP.eucJP", 74}, {"C", 49}, {"xx_YY", 49}};
  // These stay cleared for the whole test, so settings inherited from the host cannot decide any
  // case.
  ScopedEnv lcMessages("LC_MESSAGES", nullptr);
  ScopedEnv lang("LANG", nullptr);
  // One object serves every case, so each SetLanguage("auto") call has to read the environment
  // again rather than keep an earlier answer.
  COsLocale oslocale;
  for (const auto& c : cases) {
    ScopedEnv lcAll("LC_ALL", c.szLcAll);
    EXPECT_EQ(oslocale.SetLanguage("auto"), OS_STS_SUCCESS);
    EXPECT_EQ(oslocale.GetLanguage(), c.lRow) << c.szLcAll;
  }
}

// The cases trace precedence. A non-empty LC_ALL wins over LC_MEASUREMENT ("en_GB.UTF-8@euro"
// beats "en_US" and gives metric). An empty LC_ALL counts as unset, so LC_MEASUREMENT "en_US"
// beats LANG "en_GB". LANG alone decides the "fr_CA" case. Both "C" and no variable at all give
// US.
TEST(LocaleEnvironmentPosix, MeasurementFollowsTheTerritory) {
  const struct {
    const char* szLcAll;
    const char* szLcMeasurement;
    const char* szLang;
    int32_t lExpected;
  } cases[] = {
      {"de_DE.UTF-8", nullptr, nullptr, OS_MEASUREMENT_METRIC},
      {"en_US.UTF-8", nullptr, nullptr, OS_MEASUREMENT_US},
      {"en_GB.UTF-8@euro", "en_US", nullptr, OS_MEASUREMENT_METRIC},
      {"", "en_US", "en_GB", OS_MEASUREMENT_US},
      {nullptr, nullptr, "fr_CA", OS_MEASUREMENT_METRIC},
      {"C", nullptr, nullptr, OS_MEASUREMENT_US},
      {nullptr, nullptr, nullptr, OS_MEASUREMENT_US},
  };
  COsLocale oslocale;
  for (const auto& c : cases) {
    ScopedEnv lcAll("LC_ALL", c.szLcAll);
    ScopedEnv lcMeasurement("LC_MEASUREMENT", c.szLcMeasurement);
    ScopedEnv lang("LANG", c.szLang);
    // A null LC_ALL is printed as "-" in the failure message, since streaming a null char pointer
    // is undefined.
    EXPECT_EQ(oslocale.GetMeasurementSystem(), c.lExpected) << (c.szLcAll ? c.szLcAll : "-");
  }
}

}  // namespace
