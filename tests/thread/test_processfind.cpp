// OsProcessFind: a part of an image name, in any case, finds a process; a
// name nobody runs or a null name finds none.

#include "thread/os_costhread.h"

#include "support/oslogcapture.h"

#include <gtest/gtest.h>

namespace {

TEST(ProcessFind, FindsByAnyPartOfTheImageNameInAnyCase) {
  // This test program runs under the image name test_thread(.exe); another
  // run of it may be found instead of this one, so only the finding counts.
  for (const char* szName : {"test_thread", "TEST_Thread", "st_thr"}) {
    uint64_t u64ProcessId = 0;
    EXPECT_EQ(OS_STS_SUCCESS, OsProcessFind(szName, false, &u64ProcessId)) << szName;
    EXPECT_NE(0u, u64ProcessId) << szName;
  }
  EXPECT_EQ(OS_STS_SUCCESS, OsProcessFind("test_thread", false, nullptr));
}

TEST(ProcessFind, FindsNothingForAnUnknownOrNullName) {
  ostest::LogCapture logcapture("processfind");
  uint64_t u64ProcessId = 99;
  EXPECT_EQ(OS_STS_FAILURE, OsProcessFind("zor-nobody-runs-this-qx", false, &u64ProcessId));
  EXPECT_EQ(0u, u64ProcessId);
  u64ProcessId = 99;
  EXPECT_EQ(OS_STS_FAILURE, OsProcessFind(nullptr, false, &u64ProcessId));
  EXPECT_EQ(0u, u64ProcessId);
  EXPECT_TRUE(logcapture.Has("a_szName is null..."));
  // The still-image service: POSIX has none; elsewhere it may or may not run.
  u64ProcessId = 99;
  const EOSSTS eossts = OsProcessFind("ignored", true, &u64ProcessId);
#ifdef _WIN32
  EXPECT_EQ(eossts == OS_STS_SUCCESS, u64ProcessId != 0);
#else
  EXPECT_EQ(OS_STS_FAILURE, eossts);
  EXPECT_EQ(0u, u64ProcessId);
#endif
}

}  // namespace
