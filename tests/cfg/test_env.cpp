// Environment variables: reads with defaults and their boundaries, typed
// reads, setting and removing, the snapshot, and the version text.
#include "cfg/os_coscfg.h"
#include "mem/os_cosmem.h"
#include "platform/osplatform.h"

#include "support/oslogcapture.h"
#include "support/ossandbox.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr const char* kVar = "OS_TEST_ENV_VALUE";

// Gives a variable a value (null: unset) for one test and restores it after.
class EnvFixture : public ::testing::Test {
protected:
  void SetUp() override { SetEnv(kVar, nullptr); }
  void TearDown() override { SetEnv(kVar, nullptr); }
};

}  // namespace

TEST_F(EnvFixture, GetEnvBoundaries) {
  const struct {
    const char* szValue;  // null: unset
    const char* szDefault;
    size_t sizetBytes;
    EOSSTS eossts;
    const char* szResult;
  } cases[] = {
      {"abc", "zz", 4, OS_STS_SUCCESS, "abc"},  // fits exactly
      {"abc", "zz", 3, OS_STS_RESOURCE, ""},    // one too long: an error, not the default
      {"abc", nullptr, 3, OS_STS_RESOURCE, ""},
      {"", "zz", 2, OS_STS_SUCCESS, ""},  // set but empty is not missing
      {nullptr, "abc", 4, OS_STS_SUCCESS, "abc"},
      {nullptr, "abc", 3, OS_STS_RESOURCE, ""},  // the default does not fit
      {nullptr, nullptr, 2, OS_STS_SUCCESS, ""},
      {"v\xC3\xA9", "zz", 3, OS_STS_RESOURCE, ""},  // UTF-8 bytes count: 3 of them
      {"v\xC3\xA9", "zz", 4, OS_STS_SUCCESS, "v\xC3\xA9"},
  };
  for (const auto& c : cases) {
    for (bool bWide : {false, true}) {
      SCOPED_TRACE(std::string(c.szValue ? c.szValue : "(unset)") + " bytes " + std::to_string(c.sizetBytes) +
                   (bWide ? " wide" : " narrow"));
      ASSERT_EQ(SetEnv(kVar, c.szValue), OS_STS_SUCCESS);
      char szBuffer[16];
      std::memset(szBuffer, 'x', sizeof(szBuffer));
      EXPECT_EQ(GetEnv(kVar, c.szDefault, c.sizetBytes, szBuffer, bWide), c.eossts);
      EXPECT_STREQ(szBuffer, c.szResult);
    }
  }
}

TEST(Env, GetEnvBadArguments) {
  char szBuffer[8] = "keep";
  EXPECT_EQ(GetEnv(nullptr, "d", sizeof(szBuffer), szBuffer), OS_STS_BADARG);
  EXPECT_EQ(GetEnv("", "d", sizeof(szBuffer), szBuffer), OS_STS_BADARG);
  EXPECT_EQ(GetEnv("PATH", "d", sizeof(szBuffer), nullptr), OS_STS_BADARG);
  EXPECT_EQ(GetEnv("PATH", "d", 1, szBuffer), OS_STS_BADARG);
  EXPECT_EQ(GetEnv("PATH", "d", 0, szBuffer), OS_STS_BADARG);
  EXPECT_STREQ(szBuffer, "keep");
}

TEST_F(EnvFixture, GetEnvBool) {
  const struct {
    const char* szValue;
    bool bDefault;
    bool bResult;
  } cases[] = {
      {nullptr, true, true},
      {nullptr, false, false},
      {"TRUE", false, true},
      {"true", false, true},
      {"1", false, true},
      {"False", true, false},
      {"0", true, false},
      {"yes", false, false},
      {"yes", true, true},  // unrecognized: the default
      {"10", true, true},
      {"10", false, false},
      {"truetruetruetrue", false, false},  // does not fit 16 characters: the default
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.szValue ? c.szValue : "(unset)") + (c.bDefault ? " default 1" : " default 0"));
    ASSERT_EQ(SetEnv(kVar, c.szValue), OS_STS_SUCCESS);
    EXPECT_EQ(GetEnvBool(kVar, c.bDefault), c.bResult);
  }
  EXPECT_FALSE(GetEnvBool(nullptr, true));
}

TEST_F(EnvFixture, GetEnvInt) {
  const struct {
    const char* szValue;
    int32_t lDefault;
    int32_t lResult;
  } cases[] = {
      {nullptr, 9, 9},
      {nullptr, -2147483647 - 1, -2147483647 - 1},  // the default survives its text form
      {"42", 9, 42},
      {"-7", 9, -7},
      {"12abc", 9, 12},
      {"abc", 9, 0},
      {"99999999999", 9, INT32_MAX},
      {"1234567890123456789012345678901234567890", 9, 9},  // does not fit: the default
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szValue ? c.szValue : "(unset)");
    ASSERT_EQ(SetEnv(kVar, c.szValue), OS_STS_SUCCESS);
    EXPECT_EQ(GetEnvInt(kVar, c.lDefault), c.lResult);
  }
  EXPECT_EQ(GetEnvInt(nullptr, 9), 0);
}

TEST_F(EnvFixture, SetRemoveAndMissing) {
  EXPECT_TRUE(IsEnvMissing(kVar));
  EXPECT_EQ(SetEnv(kVar, nullptr), OS_STS_SUCCESS);  // removing what is not there
  EXPECT_EQ(SetEnv(kVar, "1"), OS_STS_SUCCESS);
  EXPECT_FALSE(IsEnvMissing(kVar));
  std::string szValue;
  ASSERT_TRUE(OsPlatformEnvGet(kVar, szValue));  // seen by the system itself
  EXPECT_EQ(szValue, "1");
  EXPECT_EQ(SetEnv(kVar, nullptr), OS_STS_SUCCESS);
  EXPECT_TRUE(IsEnvMissing(kVar));
  EXPECT_TRUE(IsEnvMissing(nullptr));

  EXPECT_EQ(SetEnv(nullptr, "x"), OS_STS_BADARG);
  EXPECT_EQ(SetEnv("", "x"), OS_STS_BADARG);
  EXPECT_EQ(SetEnv("OS_TEST=BAD", "x"), OS_STS_RESOURCE);  // the system refuses a name with '='
}

// The snapshot's text block and pair array come from the memory manager: two
// blocks held while it lives, the previous two released by the next snapshot,
// none left when the configuration goes.
TEST_F(EnvFixture, Snapshot) {
  ostest::Sandbox sandbox("env");  // the configuration derives its data tree there
  sandbox.Arm();
  COsMem osmem(OS_MEM_METHOD_MALLOC, true);
  ASSERT_EQ(OsServicesMem(), &osmem);
  const uint32_t u32Before = osmem.CountersGet().u32CC;
  auto poscfg = std::make_unique<COsCfg>("envtest", OS_CFG_ENTITY_NONE, nullptr, nullptr);
  COsCfg& oscfg = *poscfg;
  const uint32_t u32Held = osmem.CountersGet().u32CC;
  ASSERT_EQ(SetEnv(kVar, "a=b"), OS_STS_SUCCESS);
  const OsCfgEnvPair* penvpair = oscfg.GetEnvironment();
  ASSERT_NE(penvpair, nullptr);
  EXPECT_EQ(osmem.CountersGet().u32CC, u32Held + 2);
  OsMemSettings osmemsettings{};
  EXPECT_EQ(osmem.SettingsGet(const_cast<OsCfgEnvPair*>(penvpair), &osmemsettings, true), OS_STS_SUCCESS);
  int iFound = 0;
  size_t sizetCount = 0;
  for (; penvpair->szName; ++penvpair, ++sizetCount) {
    ASSERT_NE(penvpair->szValue, nullptr);
    EXPECT_NE(penvpair->szName[0], '\0');  // entries without a name are left out
    if (std::strcmp(penvpair->szName, kVar) == 0) {
      ++iFound;
      EXPECT_STREQ(penvpair->szValue, "a=b");  // cut at the first '='
    }
  }
  EXPECT_EQ(iFound, 1);
  EXPECT_EQ(penvpair->szValue, nullptr);

  // A second snapshot replaces the first and sees the change.
  ASSERT_EQ(SetEnv(kVar, nullptr), OS_STS_SUCCESS);
  penvpair = oscfg.GetEnvironment();
  ASSERT_NE(penvpair, nullptr);
  size_t sizetCount2 = 0;
  for (; penvpair->szName; ++penvpair, ++sizetCount2) EXPECT_STRNE(penvpair->szName, kVar);
  EXPECT_EQ(sizetCount2 + 1, sizetCount);
  EXPECT_EQ(osmem.CountersGet().u32CC, u32Held + 2);
  poscfg.reset();
  EXPECT_EQ(osmem.CountersGet().u32CC, u32Before);
}

// Without a memory manager there is no snapshot, as when it has no room.
TEST_F(EnvFixture, SnapshotWithoutAMemoryManager) {
  ostest::Sandbox sandbox("env");
  sandbox.Arm();
  ASSERT_EQ(OsServicesMem(), nullptr);
  COsCfg oscfg("envtest", OS_CFG_ENTITY_NONE, nullptr, nullptr);
  ostest::LogCapture logcapture("env");
  EXPECT_EQ(oscfg.GetEnvironment(), nullptr);
  EXPECT_TRUE(logcapture.Has("OsMemAlloc failed..."));
}

TEST(VersionText, FromTheVersionItems) {
  const char aszVersion[OS_CFG_VERSION_TEXTS][OS_CFG_VERSION_TEXT_MAX] = {"04", "05", "01", "00", "", "", ""};
  ostest::Sandbox sandbox("env");
  sandbox.Arm();
  COsCfg oscfg("versiontest", OS_CFG_ENTITY_NONE, nullptr, aszVersion);
  EXPECT_STREQ(oscfg.GetVersionText(false), "04050100");
  EXPECT_STREQ(oscfg.GetVersionText(true), "4.5.1");
  ASSERT_EQ(oscfg.SetItem(1, 44, "0x0c"), OS_STS_SUCCESS);  // items are numbers in base 0
  EXPECT_STREQ(oscfg.GetVersionText(false), "04050112");
  EXPECT_STREQ(oscfg.GetVersionText(true), "4.5.1.12");
}
