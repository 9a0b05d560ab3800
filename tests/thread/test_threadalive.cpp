#include "eventually.h"

#include "platform/osplatform.h"
#include "thread/os_costhread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(ThreadAlive, OwnThreadIsAliveAndNoThreadIdsAreNot) {
  EXPECT_TRUE(OsThreadAlive(static_cast<uint32_t>(OsPlatformThreadId())));
  for (uint32_t dwId : {0u, 0x7FFFFFF0u, 0x80000000u, 0xFFFFFFFFu}) EXPECT_FALSE(OsThreadAlive(dwId)) << dwId;
}

TEST(ThreadAlive, LeavesTheLastErrorValueAlone) {
  OsPlatformLastErrorSet(1234);
  OsThreadAlive(0x7FFFFFF0u);
  OsThreadAlive(static_cast<uint32_t>(OsPlatformThreadId()));
  EXPECT_EQ(OsPlatformLastErrorGet(), 1234u);
  OsPlatformLastErrorSet(0);
}

// The thread is checked after it ended but before it is joined: the thread
// library still holds its handle then (Win32), or has not yet collected it
// (POSIX), and neither makes it alive.
TEST(ThreadAlive, RunningThreadIsAliveAndEndedThreadIsNot) {
  std::atomic<uint32_t> dwId{0};
  std::atomic<bool> bRelease{false};
  std::atomic<bool> bEnded{false};
  std::thread worker([&] {
    dwId = static_cast<uint32_t>(OsPlatformThreadId());
    while (!bRelease) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bEnded = true;
  });
  ASSERT_TRUE(Eventually([&] { return dwId != 0; }));
  EXPECT_TRUE(OsThreadAlive(dwId));
  bRelease = true;
  ASSERT_TRUE(Eventually([&] { return bEnded.load(); }));
  EXPECT_TRUE(Eventually([&] { return !OsThreadAlive(dwId); }));
  worker.join();
  EXPECT_FALSE(OsThreadAlive(dwId));
}
