#include "platform/osplatform.h"
#include "sync/os_cossync.h"

#include "support/oslogcapture.h"
#include "support/osprocess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

// A name no other run of the tests uses.
std::string UniqueName(const std::string& a_szTag) {
  static std::atomic<int> s_iCounter{0};
  return "zor_sync_" + a_szTag + "_" + std::to_string(OsPlatformProcessId()) + "_" + std::to_string(s_iCounter++);
}

uint32_t ProcessIdOf(const ostest::Process& a_process) {
#ifdef _WIN32
  return GetProcessId(a_process.Handle());
#else
  return static_cast<uint32_t>(a_process.Pid());
#endif
}

}  // namespace

TEST(Sync, CreateAndOpenRefuseWhatCannotBeMade) {
  ostest::LogCapture logcapture("sync");
  COsSync ossync;
  EXPECT_EQ(ossync.MutexCreate(nullptr, nullptr), OS_STS_FAILURE);
  EXPECT_EQ(ossync.MutexCreate("", nullptr), OS_STS_FAILURE);
  EXPECT_TRUE(logcapture.Has("sync>>> a mutex must have a name..."));
  EXPECT_EQ(ossync.EventCreate("", "group"), OS_STS_FAILURE);
  EXPECT_TRUE(logcapture.Has("sync>>> cannot specify a group for an unnamed event..."));
  EXPECT_EQ(ossync.EventOpen(nullptr), OS_STS_FAILURE);
  EXPECT_EQ(ossync.MutexOpen(""), OS_STS_FAILURE);
  EXPECT_TRUE(logcapture.Has("sync>>> a_szName is null or empty..."));
  for (const char* szGroup : {"..", "a\\b", "a/b", "x:y"}) EXPECT_EQ(ossync.EventCreate("e", szGroup), OS_STS_BADARG);
  EXPECT_EQ(ossync.TypeGet(), OS_SYNC_TYPE_UNDEFINED);

  ASSERT_EQ(ossync.EventCreate(nullptr, nullptr), OS_STS_SUCCESS);
  EXPECT_EQ(ossync.TypeGet(), OS_SYNC_TYPE_EVENT);
  EXPECT_EQ(ossync.EventCreate(nullptr, nullptr), OS_STS_FAILURE);
  EXPECT_TRUE(logcapture.Has("sync>>> this object is already in use..."));
  // The mutex operations refuse an event, and the other way round.
  EXPECT_EQ(ossync.MutexWait(0), OS_STS_FAILURE);
  EXPECT_TRUE(logcapture.Has("sync>>> sync type isn't a mutex...1"));
  ossync.MutexClose();
  EXPECT_EQ(ossync.TypeGet(), OS_SYNC_TYPE_EVENT);
  ossync.EventClose();
  EXPECT_EQ(ossync.TypeGet(), OS_SYNC_TYPE_UNDEFINED);
  EXPECT_EQ(ossync.EventSet(), OS_STS_FAILURE);
  EXPECT_TRUE(logcapture.Has("sync>>> sync type isn't an event...0"));

  // A name belongs to one object of one type.
  const std::string szName = UniqueName("type");
  COsSync ossyncMutex;
  ASSERT_EQ(ossyncMutex.MutexCreate(szName.c_str(), nullptr), OS_STS_SUCCESS);
  EXPECT_EQ(ossync.EventCreate(szName.c_str(), nullptr), OS_STS_FAILURE);
  EXPECT_EQ(ossync.EventOpen(szName.c_str()), OS_STS_NOFILE);
}

TEST(Sync, EventIsAutoResetAndReportsItsName) {
  const std::string szName = UniqueName("auto");
  COsSync ossync;
  ASSERT_EQ(ossync.EventCreate(szName.c_str(), nullptr), OS_STS_SUCCESS);
  char szFired[OS_PATH_MAX] = "x";
  EXPECT_EQ(ossync.EventWait(0, szFired, sizeof(szFired)), OS_STS_TIMEOUT);
  EXPECT_STREQ(szFired, "x");
  ASSERT_EQ(ossync.EventSet(), OS_STS_SUCCESS);
  EXPECT_EQ(ossync.EventSet(), OS_STS_SUCCESS);
  EXPECT_EQ(ossync.EventWait(0, szFired, sizeof(szFired)), OS_STS_SUCCESS);
  EXPECT_EQ(szFired, szName);
  EXPECT_EQ(ossync.EventWait(0), OS_STS_TIMEOUT);  // taken by the wait: two sets are one
  ossync.EventSet();
  ossync.EventReset();
  EXPECT_EQ(ossync.EventWait(0), OS_STS_TIMEOUT);
  EXPECT_EQ(ossync.EventWait(0, szFired, 0), OS_STS_FAILURE);

  char szGot[OS_PATH_MAX];
  EXPECT_EQ(ossync.NameGet(szGot, sizeof(szGot)), OS_STS_SUCCESS);
  EXPECT_EQ(szGot, szName);
  EXPECT_EQ(ossync.GroupGet(szGot, sizeof(szGot)), OS_STS_SUCCESS);
  EXPECT_STREQ(szGot, "");
}

// A waiter asleep on an event wakes for a set from another thread; of two
// waiters one takes each set.
TEST(Sync, SetWakesOneSleepingWaiterPerSet) {
  COsSync ossync;
  ASSERT_EQ(ossync.EventCreate(nullptr, nullptr), OS_STS_SUCCESS);
  std::atomic<int> iWoken{0};
  auto waiter = [&] {
    if (ossync.EventWait(20000) == OS_STS_SUCCESS) ++iWoken;
  };
  std::thread thread1(waiter);
  std::thread thread2(waiter);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(iWoken.load(), 0);
  ossync.EventSet();
  while (iWoken.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(iWoken.load(), 1);
  ossync.EventSet();
  thread1.join();
  thread2.join();
  EXPECT_EQ(iWoken.load(), 2);
  EXPECT_EQ(ossync.EventWait(0), OS_STS_TIMEOUT);
}

// Open never makes an object: a name no one made stays unmade, and an object
// whose last user has gone cannot be opened any more.
TEST(Sync, OpenAttachesOnlyToAnExistingObject) {
  ostest::LogCapture logcapture("sync");
  for (const bool bMutex : {false, true}) {
    const std::string szName = UniqueName("open");
    COsSync ossyncOpener;
    auto open = [&] {
      return bMutex ? ossyncOpener.MutexOpen(szName.c_str()) : ossyncOpener.EventOpen(szName.c_str());
    };
    EXPECT_EQ(open(), OS_STS_NOFILE);
    EXPECT_EQ(ossyncOpener.TypeGet(), OS_SYNC_TYPE_UNDEFINED);
    EXPECT_EQ(open(), OS_STS_NOFILE);  // the first attempt left nothing behind
    {
      COsSync ossyncCreator;
      ASSERT_EQ(bMutex ? ossyncCreator.MutexCreate(szName.c_str(), nullptr)
                       : ossyncCreator.EventCreate(szName.c_str(), nullptr),
                OS_STS_SUCCESS);
      ASSERT_EQ(open(), OS_STS_SUCCESS);
      if (!bMutex) {
        ossyncCreator.EventSet();
        EXPECT_EQ(ossyncOpener.EventWait(0), OS_STS_SUCCESS);
      }
      bMutex ? ossyncOpener.MutexClose() : ossyncOpener.EventClose();
    }
    EXPECT_EQ(open(), OS_STS_NOFILE);
  }
  EXPECT_TRUE(logcapture.Has("sync>>> CreateEvent failed..."));
  EXPECT_TRUE(logcapture.Has("sync>>> CreateMutex failed..."));
}

// "abc", "Global\abc" and "global\abc" are one object; a last user's close
// ends it, and a new Create starts it unset.
TEST(Sync, NamesWithAndWithoutTheGlobalPrefixAreOneObject) {
  const std::string szName = UniqueName("prefix");
  COsSync ossyncCreated, ossyncUpper, ossyncLower;
  ASSERT_EQ(ossyncCreated.EventCreate(("Global\\" + szName).c_str(), nullptr), OS_STS_SUCCESS);
  ASSERT_EQ(ossyncUpper.EventOpen(szName.c_str()), OS_STS_SUCCESS);
  ASSERT_EQ(ossyncLower.EventCreate(("global\\" + szName).c_str(), nullptr), OS_STS_SUCCESS);
  ossyncLower.EventSet();
  char szFired[OS_PATH_MAX];
  EXPECT_EQ(ossyncUpper.EventWait(0, szFired, sizeof(szFired)), OS_STS_SUCCESS);
  EXPECT_EQ(szFired, szName);  // each object reports its name as given
  ossyncUpper.EventSet();
  EXPECT_EQ(ossyncCreated.EventWait(0), OS_STS_SUCCESS);
  EXPECT_EQ(ossyncLower.EventWait(0), OS_STS_TIMEOUT);

  ossyncCreated.EventSet();
  ossyncCreated.EventClose();
  ossyncUpper.EventClose();
  ossyncLower.EventClose();
  ASSERT_EQ(ossyncCreated.EventCreate(szName.c_str(), nullptr), OS_STS_SUCCESS);
  EXPECT_EQ(ossyncCreated.EventWait(0), OS_STS_TIMEOUT);
}

TEST(Sync, MutexIsOwnedByOneThreadAndUsedOnlyOnItsOwn) {
  ostest::LogCapture logcapture("sync");
  const std::string szName = UniqueName("mutex");
  COsSync ossync;
  ASSERT_EQ(ossync.MutexCreate(szName.c_str(), nullptr), OS_STS_SUCCESS);
  ASSERT_EQ(ossync.MutexWait(0), OS_STS_SUCCESS);
  EXPECT_EQ(ossync.MutexWait(0), OS_STS_SUCCESS);  // the owner may wait again

  EOSSTS eosstsForeign = OS_STS_SUCCESS;
  EOSSTS eosstsBusy = OS_STS_SUCCESS;
  EOSSTS eosstsLater = OS_STS_FAILURE;
  std::atomic<bool> bTry{false};
  std::atomic<bool> bTried{false};
  std::thread other([&] {
    eosstsForeign = ossync.MutexWait(0);  // another thread's object
    COsSync ossyncOwn;
    if (ossyncOwn.MutexOpen(szName.c_str()) != OS_STS_SUCCESS) return;
    eosstsBusy = ossyncOwn.MutexWait(0);
    bTried = true;
    while (!bTry) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    eosstsLater = ossyncOwn.MutexWait(20000);
    ossyncOwn.MutexRelease(szName.c_str());
  });
  while (!bTried) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(eosstsForeign, OS_STS_FAILURE);
  EXPECT_TRUE(logcapture.Mentions("sync>>> a mutex can only be used in the thread that created it..."));
  EXPECT_EQ(eosstsBusy, OS_STS_TIMEOUT);
  bTry = true;
  ossync.MutexRelease(szName.c_str());  // still held once
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ossync.MutexRelease(szName.c_str());
  other.join();
  EXPECT_EQ(eosstsLater, OS_STS_SUCCESS);
  EXPECT_EQ(ossync.MutexWait(0), OS_STS_SUCCESS);
  ossync.MutexRelease(szName.c_str());
  ossync.MutexRelease("someone else");
  EXPECT_TRUE(logcapture.Has("sync>>> mutex not found...<someone else>"));
}

TEST(Sync, AnotherProcessSetsAnEvent) {
  const std::string szName = UniqueName("peer");
  COsSync ossync;
  ASSERT_EQ(ossync.EventCreate(szName.c_str(), nullptr), OS_STS_SUCCESS);
  ostest::Process helper;
  ASSERT_TRUE(helper.Start(OS_TEST_HELPER_SYNCPEER, {"set", szName}));
  EXPECT_EQ(ossync.EventWait(30000), OS_STS_SUCCESS);
  EXPECT_EQ(helper.Wait(), 0);
}

// The child acquires the mutex and ends without releasing it: the next waiter
// gets it, told that it was abandoned, and owns it as usual from then on.
TEST(Sync, MutexOfADyingChildIsAbandoned) {
  ostest::LogCapture logcapture("sync");
  const std::string szMutex = UniqueName("abandon");
  const std::string szReady = UniqueName("ready");
  COsSync ossyncMutex, ossyncReady;
  ASSERT_EQ(ossyncMutex.MutexCreate(szMutex.c_str(), nullptr), OS_STS_SUCCESS);
  ASSERT_EQ(ossyncReady.EventCreate(szReady.c_str(), nullptr), OS_STS_SUCCESS);
  ostest::Process helper;
  ASSERT_TRUE(helper.Start(OS_TEST_HELPER_SYNCPEER, {"own", szMutex, szReady}));
  ASSERT_EQ(ossyncReady.EventWait(30000), OS_STS_SUCCESS);
  char szFired[OS_PATH_MAX] = "";
  EXPECT_EQ(ossyncMutex.MutexWait(30000, szFired, sizeof(szFired)), OS_STS_ABANDONED);
  EXPECT_EQ(szFired, szMutex);
  EXPECT_TRUE(logcapture.Has("sync>>> WaitForSingleObject returned WAIT_ABANDONED..."));
  EXPECT_EQ(helper.Wait(), 0);
  ossyncMutex.MutexRelease(szMutex.c_str());
  EXPECT_EQ(ossyncMutex.MutexWait(0), OS_STS_SUCCESS);
  ossyncMutex.MutexRelease(szMutex.c_str());
}

// A wait ends when the watched process ends, whatever it waits on; an id of
// 0 stops the watch.
TEST(Sync, WatchedProcessEndsTheWait) {
  ostest::LogCapture logcapture("sync");
  COsSync ossync;
  EXPECT_EQ(ossync.EventWatchProcess(1, OsHandle{}), OS_STS_FAILURE);
  EXPECT_TRUE(logcapture.Has("sync>>> sync type isn't an event...0"));
  ASSERT_EQ(ossync.EventCreate(nullptr, nullptr), OS_STS_SUCCESS);
  ostest::Process helper;
  ASSERT_TRUE(helper.Start(OS_TEST_HELPER_SYNCPEER, {"sleep", "300"}));
#ifdef _WIN32
  const OsHandle hNone = nullptr;
#else
  const OsHandle hNone = -1;
#endif
  ASSERT_EQ(ossync.EventWatchProcess(ProcessIdOf(helper), hNone), OS_STS_SUCCESS);
  EXPECT_EQ(ossync.EventWait(0), OS_STS_TIMEOUT);
  EXPECT_EQ(ossync.EventWait(30000), OS_STS_ABANDONED);
  EXPECT_EQ(ossync.EventWait(0), OS_STS_ABANDONED);  // it stays ended
  EXPECT_EQ(helper.Wait(), 0);
  ASSERT_EQ(ossync.EventWatchProcess(0, hNone), OS_STS_SUCCESS);
  EXPECT_EQ(ossync.EventWait(0), OS_STS_TIMEOUT);
  ossync.EventSet();
  EXPECT_EQ(ossync.EventWait(0), OS_STS_SUCCESS);
}
