// COsThread: start and stop under the request/event protocol, requests,
// threads that ignore the stop, and threads that end on their own.

#include "thread/os_costhread.h"

#include "support/oslogcapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template <typename Fn>
bool WaitFor(Fn a_fnCondition) {
  const auto tEnd = Clock::now() + std::chrono::seconds(20);
  while (!a_fnCondition()) {
    if (Clock::now() >= tEnd) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// What a procedure did: its periods, the owner's requests it took (anything
// but "none" and "stop"), and whether it left.
struct Work {
  int32_t lPeriod = 5;
  std::atomic<int> iPeriods{0};
  std::atomic<int> iRequests{0};
  std::atomic<int> iLastRequest{0};
  std::atomic<bool> bLeft{false};
  std::atomic<bool> bRelease{false};
  std::atomic<int> iFinalRequest{0};
};

// Follows the protocol; the owner's own requests are counted and the loop
// goes on.
uint32_t ProtocolProc(COsThread* a_posthread) {
  Work& work = *static_cast<Work*>(a_posthread->ArgGet());
  for (;;) {
    int32_t lRequest = a_posthread->RequestTake();
    if (lRequest == 2) break;
    if (lRequest != 1) {
      work.iRequests.fetch_add(1);
      work.iLastRequest = lRequest;
      continue;
    }
    const EOSSTS eossts = a_posthread->EventWait(work.lPeriod);
    lRequest = a_posthread->RequestTake();
    if (lRequest == 2) break;
    if (lRequest != 1) {
      work.iRequests.fetch_add(1);
      work.iLastRequest = lRequest;
      continue;
    }
    if (eossts == OS_STS_TIMEOUT) work.iPeriods.fetch_add(1);
  }
  work.bLeft = true;
  a_posthread->Exit();
  return 0;
}

TEST(Thread, StartsOnceStopsAndStartsAgain) {
  ostest::LogCapture logcapture("thread");
  Work work;
  COsThread osthread;
  EXPECT_EQ(3, osthread.StateGet());
  EXPECT_EQ(OS_STS_BADARG, osthread.Start("worker", nullptr, &work));
  EXPECT_TRUE(logcapture.Has("thr>>> a_osthreadproc is NULL...<worker>"));
  ASSERT_EQ(OS_STS_SUCCESS, osthread.Start("worker", ProtocolProc, &work));
  EXPECT_EQ(1, osthread.StateGet());
  EXPECT_EQ(2, osthread.RunningGet());
  EXPECT_NE(0u, osthread.IdGet());
  EXPECT_EQ(OS_STS_FAILURE, osthread.Start("worker", ProtocolProc, &work));
  EXPECT_TRUE(logcapture.Has("thr>>> you're already running this thread...<worker>"));
  ASSERT_TRUE(WaitFor([&] { return work.iPeriods >= 3; }));

  // Exit belongs to the thread: from the owner it changes nothing.
  osthread.Exit();
  EXPECT_TRUE(logcapture.Mentions("thr>>> bad exit attempt...<worker> "));
  EXPECT_EQ(1, osthread.StateGet());

  EXPECT_EQ(OS_STS_SUCCESS, osthread.Stop());
  EXPECT_TRUE(work.bLeft);
  EXPECT_EQ(3, osthread.StateGet());
  EXPECT_TRUE(WaitFor([&] { return osthread.RunningGet() == 1; }));
  EXPECT_EQ(OS_STS_FAILURE, osthread.RequestPost(7, 1));

  Work workAgain;
  ASSERT_EQ(OS_STS_SUCCESS, osthread.Start(nullptr, ProtocolProc, &workAgain));
  EXPECT_TRUE(WaitFor([&] { return workAgain.iPeriods >= 1; }));
  osthread.Stop();
  EXPECT_TRUE(workAgain.bLeft);
}

// Looks at its requests only when woken.
uint32_t WakeOnlyProc(COsThread* a_posthread) {
  Work& work = *static_cast<Work*>(a_posthread->ArgGet());
  for (;;) {
    a_posthread->EventWait(-1);
    const int32_t lRequest = a_posthread->RequestTake();
    if (lRequest == 2) break;
    if (lRequest != 1) {
      work.iLastRequest = lRequest;
      work.iRequests.fetch_add(1);
    }
  }
  work.bLeft = true;
  a_posthread->Exit();
  return 0;
}

TEST(Thread, ARequestIsRefusedWhileAnotherIsPending) {
  Work work;
  COsThread osthread;
  ASSERT_EQ(OS_STS_SUCCESS, osthread.Start("requests", WakeOnlyProc, &work));
  EXPECT_EQ(OS_STS_SUCCESS, osthread.RequestPost(7, 0));
  EXPECT_EQ(OS_STS_BUSY, osthread.RequestPost(8, 1));
  osthread.EventSignal(1);
  ASSERT_TRUE(WaitFor([&] { return work.iRequests == 1; }));
  EXPECT_EQ(7, work.iLastRequest);
  EXPECT_TRUE(WaitFor([&] { return osthread.RequestPost(8, 1) == OS_STS_SUCCESS; }));
  EXPECT_TRUE(WaitFor([&] { return work.iRequests == 2; }));
  EXPECT_EQ(8, work.iLastRequest);
  osthread.Stop();
}

// Owners posting at once: every accepted request is taken exactly once.
TEST(Thread, NoRequestIsLostUnderContention) {
  Work work;
  work.lPeriod = 1;
  COsThread osthread;
  ASSERT_EQ(OS_STS_SUCCESS, osthread.Start("contention", ProtocolProc, &work));
  std::atomic<int> iAccepted{0};
  std::vector<std::thread> vposters;
  for (int i = 0; i < 4; ++i) {
    vposters.emplace_back([&, i] {
      for (int j = 0; j < 200; ++j) {
        if (osthread.RequestPost(10 + i, 1) == OS_STS_SUCCESS) iAccepted.fetch_add(1);
        else std::this_thread::yield();
      }
    });
  }
  for (auto& poster : vposters) poster.join();
  EXPECT_GT(iAccepted, 0);
  EXPECT_TRUE(WaitFor([&] { return work.iRequests == iAccepted; })) << work.iRequests << " of " << iAccepted;
  osthread.Stop();
  EXPECT_EQ(iAccepted, work.iRequests);
}

// A pending request nobody takes does not keep Stop from stopping.
TEST(Thread, StopGoesAheadPastAnUntakenRequest) {
  Work work;
  COsThread osthread;
  ASSERT_EQ(OS_STS_SUCCESS, osthread.Start("untaken", WakeOnlyProc, &work));
  ASSERT_EQ(OS_STS_SUCCESS, osthread.RequestPost(7, 0));
  EXPECT_EQ(OS_STS_SUCCESS, osthread.Stop());
  EXPECT_TRUE(work.bLeft);
  EXPECT_EQ(0, work.iRequests);
  EXPECT_EQ(3, osthread.StateGet());
  EXPECT_TRUE(WaitFor([&] { return osthread.RunningGet() == 1; }));
}

// Never looks at its requests until released; then reports what it is told.
uint32_t DeafProc(COsThread* a_posthread) {
  Work& work = *static_cast<Work*>(a_posthread->ArgGet());
  while (!work.bRelease) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  work.iFinalRequest = a_posthread->RequestTake();
  work.bLeft = true;
  return 0;
}

TEST(Thread, AThreadIgnoringTheStopIsGivenUpAfterFiveSeconds) {
  ostest::LogCapture logcapture("thread");
  Work work;
  COsThread osthread;
  ASSERT_EQ(OS_STS_SUCCESS, osthread.Start("deaf", DeafProc, &work));
  const auto tStart = Clock::now();
  EXPECT_EQ(OS_STS_SUCCESS, osthread.Stop());
  EXPECT_GE(Clock::now() - tStart, std::chrono::milliseconds(4900));
  EXPECT_TRUE(logcapture.Has(
      "thr>>> something is wrong, a thread we asked to stop isn't terminating, so we're terminating it...<deaf>"));
  EXPECT_EQ(3, osthread.StateGet());

  // The object is free for another thread while the given-up one runs on.
  Work workNext;
  ASSERT_EQ(OS_STS_SUCCESS, osthread.Start("next", ProtocolProc, &workNext));
  work.bRelease = true;
  ASSERT_TRUE(WaitFor([&] { return work.bLeft.load(); }));
  EXPECT_EQ(2, work.iFinalRequest);
  EXPECT_TRUE(WaitFor([&] { return workNext.iPeriods >= 1; }));
  osthread.Stop();
  EXPECT_TRUE(workNext.bLeft);
}

// Returns without Exit, with the exit code a Win32 thread reports while it runs.
uint32_t ReturningProc(COsThread*) { return 259; }

TEST(Thread, AThreadThatReturnedIsNotRunning) {
  COsThread osthread;
  EXPECT_EQ(OS_STS_SUCCESS, osthread.ExitWait(0));
  ASSERT_EQ(OS_STS_SUCCESS, osthread.Start("returns", ReturningProc, nullptr));
  EXPECT_EQ(OS_STS_SUCCESS, osthread.ExitWait(20000));
  EXPECT_EQ(1, osthread.RunningGet());
  EXPECT_EQ(OS_STS_SUCCESS, osthread.ExitWait(0));
  EXPECT_EQ(3, osthread.StateGet());
  ASSERT_EQ(OS_STS_SUCCESS, osthread.Start("again", ReturningProc, nullptr));
  EXPECT_EQ(OS_STS_SUCCESS, osthread.ExitWait(-1));
}

}  // namespace

namespace {

TEST(Thread, AffinityAndIdealProcessor) {
  ostest::LogCapture logcapture("thread");
  const bool bSeveral = std::thread::hardware_concurrency() > 1;
  Work work;
  COsThread osthread;
  const uint64_t u64Affinity = osthread.AffinityGet();
  ASSERT_NE(0u, u64Affinity);
  if (!bSeveral) GTEST_SKIP() << "one processor: the preference has no effect";
  // Without a running thread there is nothing to prefer a processor for.
  EXPECT_EQ(OS_STS_FAILURE, osthread.IdealProcessorSet(0));
  EXPECT_TRUE(logcapture.Has("SetThreadIdealProcessor failed...0"));

  // The default reaches every thread at its start.
  OsThreadAffinityDefaultSet(u64Affinity);
  ASSERT_EQ(OS_STS_SUCCESS, osthread.Start("affinity", ProtocolProc, &work));
  OsThreadAffinityDefaultSet(0);
  EXPECT_EQ(OS_STS_SUCCESS, osthread.IdealProcessorSet(0));
  const uint64_t u64Highest = uint64_t{1} << (63 - __builtin_clzll(u64Affinity));
  EXPECT_EQ(OS_STS_SUCCESS, osthread.IdealProcessorSet(u64Highest));
  EXPECT_EQ(u64Highest, osthread.AffinityGet());
#ifndef _WIN32
  // POSIX checks the processor against the process's mask.
  if (~u64Affinity != 0) {
    const uint64_t u64Outside = ~u64Affinity & (u64Affinity + 1);  // the lowest processor outside
    EXPECT_EQ(OS_STS_FAILURE, osthread.IdealProcessorSet(u64Outside));
  }
#endif
  osthread.Stop();
  EXPECT_TRUE(work.bLeft);
}

}  // namespace
