#include "cfg/os_coscfg.h"
#include "platform/osplatform.h"
#include "sync/os_cossync.h"

#include "support/oslogcapture.h"
#include "support/osprocess.h"
#include "support/ossandbox.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

// The program's own arguments document, which start-up reads.
const char* g_szOsProgramArguments = "<uniquename>test_sync</uniquename><entity>application</entity>";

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

// A handle the caller gives is waited on as it is and left to the caller;
// the ended process is reported before a free mutex.
TEST(Sync, WatchUsesTheCallersHandleAndLeavesItOpen) {
  COsSync ossync;
  ASSERT_EQ(ossync.MutexCreate(UniqueName("watch").c_str(), nullptr), OS_STS_SUCCESS);
  ostest::Process helper;
  ASSERT_TRUE(helper.Start(OS_TEST_HELPER_SYNCPEER, {"sleep", "200"}));
#ifdef _WIN32
  const OsHandle hProcess = OpenProcess(SYNCHRONIZE, FALSE, ProcessIdOf(helper));
  ASSERT_NE(hProcess, nullptr);
  EXPECT_EQ(ossync.MutexWatchProcess(ProcessIdOf(helper), INVALID_HANDLE_VALUE), OS_STS_FAILURE);
#else
  const OsHandle hProcess = static_cast<int>(syscall(SYS_pidfd_open, helper.Pid(), 0));
  ASSERT_GE(hProcess, 0);
#endif
  ASSERT_EQ(ossync.MutexWatchProcess(ProcessIdOf(helper), hProcess), OS_STS_SUCCESS);
  EXPECT_EQ(helper.Wait(), 0);
  // The process comes first in the wait's list, before the mutex that is free.
  EXPECT_EQ(ossync.MutexWait(0), OS_STS_ABANDONED);
  ossync.MutexClose();
#ifdef _WIN32
  DWORD dwFlags = 0;
  EXPECT_TRUE(GetHandleInformation(hProcess, &dwFlags));
  CloseHandle(hProcess);
#else
  EXPECT_NE(fcntl(hProcess, F_GETFD), -1);
  close(hProcess);
#endif
}

// Sync groups need the services: the table lies below the RootCommonDirectory
// of a sandbox.
class SyncGroup : public ::testing::Test {
protected:
  void SetUp() override {
    m_sandbox.Arm();
    OsServicesStart(nullptr);
    ASSERT_NE(OsServicesCfg(), nullptr);
  }
  void TearDown() override { OsServicesStop(); }

  // The table file of a group, as the system names it.
  static std::filesystem::path TablePath(const std::string& a_szGroup) {
    std::string szPath = OsServicesCfg()->GetItem(1, 3);
    szPath += "\\" + a_szGroup;
    return std::filesystem::path(OsPlatformNativePath(szPath.c_str()));
  }

  ostest::Sandbox m_sandbox{"syncgroup"};
};

// Eight members at most; a wait on any member reports whichever was set, its
// own included; a closed member's slot is taken by the next.
TEST_F(SyncGroup, EightMembersAndAWaitOnAnyReportsTheOneSet) {
  ostest::LogCapture logcapture("sync");
  const std::string szGroup = UniqueName("group");
  COsSync aossync[OS_SYNC_GROUP_SLOTS];
  for (int i = 0; i < OS_SYNC_GROUP_SLOTS; ++i)
    ASSERT_EQ(aossync[i].EventCreate((szGroup + "_" + std::to_string(i)).c_str(), szGroup.c_str()), OS_STS_SUCCESS);
  COsSync ossyncNinth;
  const std::string szNinth = szGroup + "_9";
  EXPECT_EQ(ossyncNinth.EventCreate(szNinth.c_str(), szGroup.c_str()), OS_STS_FAILURE);
  EXPECT_TRUE(logcapture.Has("sync>>> m_possyncgroupShared is full...<" + szNinth + "> <" + szGroup + ">"));
  EXPECT_EQ(ossyncNinth.TypeGet(), OS_SYNC_TYPE_UNDEFINED);

  char szFired[OS_PATH_MAX];
  for (const int iSet : {5, 0, 7}) {
    aossync[iSet].EventSet();
    ASSERT_EQ(aossync[0].EventWait(10000, szFired, sizeof(szFired)), OS_STS_SUCCESS);
    EXPECT_EQ(szFired, szGroup + "_" + std::to_string(iSet));
  }
  // Of two set at once the first slot's is taken, and only that one.
  aossync[6].EventSet();
  aossync[2].EventSet();
  ASSERT_EQ(aossync[3].EventWait(0, szFired, sizeof(szFired)), OS_STS_SUCCESS);
  EXPECT_EQ(szFired, szGroup + "_2");
  ASSERT_EQ(aossync[3].EventWait(0, szFired, sizeof(szFired)), OS_STS_SUCCESS);
  EXPECT_EQ(szFired, szGroup + "_6");
  EXPECT_EQ(aossync[3].EventWait(0), OS_STS_TIMEOUT);

  char szGot[OS_PATH_MAX];
  aossync[4].GroupGet(szGot, sizeof(szGot));
  EXPECT_EQ(szGot, szGroup);
  aossync[4].EventClose();
  ASSERT_EQ(ossyncNinth.EventCreate(szNinth.c_str(), szGroup.c_str()), OS_STS_SUCCESS);
  ossyncNinth.EventSet();
  ASSERT_EQ(aossync[1].EventWait(0, szFired, sizeof(szFired)), OS_STS_SUCCESS);
  EXPECT_EQ(szFired, szNinth);
}

// Mutexes in a group: a wait acquires the member that is free, and Release
// with that member's name lets it go again.
TEST_F(SyncGroup, AWaitAcquiresAFreeMutexMemberAndReleasesItByName) {
  const std::string szGroup = UniqueName("mgroup");
  const std::string szOwn = szGroup + "_own", szOther = szGroup + "_other";
  COsSync ossyncOwn;
  ASSERT_EQ(ossyncOwn.MutexCreate(szOwn.c_str(), szGroup.c_str()), OS_STS_SUCCESS);
  std::atomic<int> iStep{0};
  std::thread holder([&] {
    COsSync ossyncOther;
    if (ossyncOther.MutexCreate(szOther.c_str(), szGroup.c_str()) != OS_STS_SUCCESS) return;
    COsSync ossyncMine;
    ossyncMine.MutexOpen(szOwn.c_str());
    ossyncMine.MutexWait(0);  // holds the first member
    iStep = 1;
    while (iStep != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ossyncMine.MutexRelease(szOwn.c_str());
    iStep = 3;
    while (iStep != 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (iStep != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  char szFired[OS_PATH_MAX];
  ASSERT_EQ(ossyncOwn.MutexWait(0, szFired, sizeof(szFired)), OS_STS_SUCCESS);
  EXPECT_EQ(szFired, szOther);
  iStep = 2;
  while (iStep != 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(ossyncOwn.MutexWait(0, szFired, sizeof(szFired)), OS_STS_SUCCESS);
  EXPECT_EQ(szFired, szOwn);
  ossyncOwn.MutexRelease(szOwn.c_str());
  ossyncOwn.MutexRelease(szOther.c_str());
  iStep = 4;
  holder.join();
}

// Members in two processes: each reaches the other's member by its name. The
// helper then ends without closing its member; its name no longer opens and
// the waits here leave it out.
TEST_F(SyncGroup, MembersInTwoProcessesReachEachOtherByName) {
  const std::string szGroup = UniqueName("xgroup");
  const std::string szHere = szGroup + "_here", szThere = szGroup + "_there";
  const std::string szReady = UniqueName("ready"), szDone = UniqueName("done");
  COsSync ossyncHere, ossyncReady, ossyncDone;
  ASSERT_EQ(ossyncHere.EventCreate(szHere.c_str(), szGroup.c_str()), OS_STS_SUCCESS);
  ASSERT_EQ(ossyncReady.EventCreate(szReady.c_str(), nullptr), OS_STS_SUCCESS);
  ASSERT_EQ(ossyncDone.EventCreate(szDone.c_str(), nullptr), OS_STS_SUCCESS);
  ostest::Process helper;
  ASSERT_TRUE(helper.Start(OS_TEST_HELPER_SYNCPEER, {"group", szGroup, szThere, szReady, szHere, szDone}));
  ASSERT_EQ(ossyncReady.EventWait(30000), OS_STS_SUCCESS);
  ossyncHere.EventSet();  // taken by the helper's wait
  ASSERT_EQ(ossyncReady.EventWait(30000), OS_STS_SUCCESS);
  char szFired[OS_PATH_MAX] = "";
  EXPECT_EQ(ossyncHere.EventWait(30000, szFired, sizeof(szFired)), OS_STS_SUCCESS);
  EXPECT_EQ(szFired, szThere);
  ossyncDone.EventSet();
  EXPECT_EQ(helper.Wait(), 0);
  EXPECT_EQ(ossyncHere.EventWait(0), OS_STS_TIMEOUT);
  ossyncHere.EventSet();
  ASSERT_EQ(ossyncHere.EventWait(0, szFired, sizeof(szFired)), OS_STS_SUCCESS);
  EXPECT_EQ(szFired, szHere);
}

// The table file lies where every user can write: a stored size too small is
// refused, names that are not terminated are passed over.
TEST_F(SyncGroup, TableFileIsCheckedBeforeUse) {
  ostest::LogCapture logcapture("sync");
  const std::string szSmall = UniqueName("small"), szBroken = UniqueName("broken");
  OsSyncGroup osgroup{};
  osgroup.u64Size = 100;
  std::ofstream(TablePath(szSmall), std::ios::binary).write(reinterpret_cast<const char*>(&osgroup), sizeof(osgroup));
  COsSync ossync;
  EXPECT_EQ(ossync.EventCreate((szSmall + "_a").c_str(), szSmall.c_str()), OS_STS_FAILURE);
  EXPECT_TRUE(logcapture.Has("sync>>> mismatch detected in OsSyncGroup...100 < 2128"));

  osgroup.u64Size = OS_SYNC_GROUP_SIZE;
  for (int i = 0; i < OS_SYNC_GROUP_SLOTS - 1; ++i) {
    osgroup.ahSync[i] = 0x77;
    std::memset(osgroup.aszName[i], 'x', OS_PATH_MAX);  // no terminator
  }
  std::ofstream(TablePath(szBroken), std::ios::binary).write(reinterpret_cast<const char*>(&osgroup), sizeof(osgroup));
  ASSERT_EQ(ossync.EventCreate((szBroken + "_a").c_str(), szBroken.c_str()), OS_STS_SUCCESS);
  EXPECT_EQ(ossync.EventWait(0), OS_STS_TIMEOUT);
  ossync.EventSet();
  char szFired[OS_PATH_MAX];
  ASSERT_EQ(ossync.EventWait(0, szFired, sizeof(szFired)), OS_STS_SUCCESS);
  EXPECT_EQ(szFired, szBroken + "_a");
  // Slots whose members exist nowhere are freed for new members.
  COsSync ossyncSecond;
  EXPECT_EQ(ossyncSecond.EventCreate((szBroken + "_b").c_str(), szBroken.c_str()), OS_STS_SUCCESS);
}
