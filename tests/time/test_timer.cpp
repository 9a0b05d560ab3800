// COsTime: periodic callbacks on the timer's own thread, refused starts,
// stopping from outside and from the callback, throwing callbacks.

#include "time/os_costime.h"

#include "support/oslogcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

// Every program of the library defines its arguments document (the timer
// thread is the thread module's, which brings the services along).
const char* g_szOsProgramArguments = "";

namespace {

using Clock = std::chrono::steady_clock;

template <typename Fn>
bool WaitFor(Fn a_fnCondition, std::chrono::seconds a_seconds = std::chrono::seconds(20)) {
  const auto tEnd = Clock::now() + a_seconds;
  while (!a_fnCondition()) {
    if (Clock::now() >= tEnd) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// What a callback saw: how often it ran, when, on which thread, and whether
// two calls ever overlapped.
struct Calls {
  std::atomic<int> iCount{0};
  std::atomic<int> iInside{0};
  std::atomic<bool> bOverlap{false};
  std::atomic<int> iSleepMs{0};
  std::mutex mutex;
  std::vector<Clock::time_point> vtimes;
  std::vector<std::thread::id> vthreads;
};

void CountCall(void* a_pv) {
  Calls& calls = *static_cast<Calls*>(a_pv);
  if (calls.iInside.fetch_add(1) != 0) calls.bOverlap = true;
  {
    std::lock_guard<std::mutex> lock(calls.mutex);
    calls.vtimes.push_back(Clock::now());
    calls.vthreads.push_back(std::this_thread::get_id());
  }
  if (calls.iSleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(calls.iSleepMs.load()));
  calls.iInside.fetch_sub(1);
  calls.iCount.fetch_add(1);
}

void OtherCall(void*) {}

TEST(Timer, RefusesBadArgumentsWithAMessage) {
  ostest::LogCapture logcapture("timer");
  Calls calls;
  COsTime ostime;
  struct Case {
    int32_t lMilliseconds;
    OsTimerCallback oscallback;
    const char* szMessage;
  };
  for (const Case& c : {Case{0, CountCall, "we don't timetravel, and we don't do a timer of 0..."},
                        Case{-5, CountCall, "we don't timetravel, and we don't do a timer of 0..."},
                        Case{10, nullptr, "a_oscallbackTimer is null"}}) {
    EXPECT_EQ(OS_STS_FAILURE, ostime.TimerStart(c.lMilliseconds, c.oscallback, &calls)) << c.lMilliseconds;
    EXPECT_TRUE(logcapture.Has(c.szMessage)) << c.szMessage;
    EXPECT_EQ(1, ostime.TimerRunning());
    EXPECT_EQ(nullptr, ostime.TimerCallbackGet());
    EXPECT_EQ(nullptr, ostime.TimerArgGet());
  }
  // Stopping an idle timer does nothing.
  EXPECT_EQ(OS_STS_SUCCESS, ostime.TimerStop());
}

TEST(Timer, CallsBackPeriodicallyOnItsOwnThreadUntilStopped) {
  Calls calls;
  COsTime ostime;
  ASSERT_EQ(OS_STS_SUCCESS, ostime.TimerStart(5, CountCall, &calls));
  EXPECT_EQ(2, ostime.TimerRunning());
  EXPECT_EQ(&CountCall, ostime.TimerCallbackGet());
  EXPECT_EQ(&calls, ostime.TimerArgGet());
  ASSERT_TRUE(WaitFor([&] { return calls.iCount >= 5; }));
  EXPECT_EQ(OS_STS_SUCCESS, ostime.TimerStop());
  // Once TimerStop is back, the thread has ended and no call follows.
  EXPECT_EQ(1, ostime.TimerRunning());
  EXPECT_EQ(nullptr, ostime.TimerCallbackGet());
  EXPECT_EQ(nullptr, ostime.TimerArgGet());
  const int iCount = calls.iCount;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(iCount, calls.iCount);
  EXPECT_FALSE(calls.bOverlap);
  std::lock_guard<std::mutex> lock(calls.mutex);
  for (const auto& id : calls.vthreads) {
    EXPECT_EQ(calls.vthreads.front(), id);
    EXPECT_NE(std::this_thread::get_id(), id);
  }
}

TEST(Timer, StopWaitsForTheRunningCallbackAndWakesALongWait) {
  ostest::LogCapture logcapture("timer");
  // Longer than the 5 s a thread object gives a thread asked to stop: the
  // timer still waits for its callback rather than giving the thread up.
  Calls calls;
  calls.iSleepMs = 5300;
  COsTime ostime;
  ASSERT_EQ(OS_STS_SUCCESS, ostime.TimerStart(1, CountCall, &calls));
  ASSERT_TRUE(WaitFor([&] { return calls.iInside > 0; }));
  ostime.TimerStop();
  EXPECT_EQ(0, calls.iInside);
  EXPECT_FALSE(logcapture.Mentions("isn't terminating")) << "the timer thread was given up";
  const int iCount = calls.iCount;
  EXPECT_GE(iCount, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(iCount, calls.iCount);

  // A stop does not wait out the period.
  Calls callsLong;
  ASSERT_EQ(OS_STS_SUCCESS, ostime.TimerStart(600000, CountCall, &callsLong));
  const auto tStart = Clock::now();
  ostime.TimerStop();
  EXPECT_LT(Clock::now() - tStart, std::chrono::seconds(60));
  EXPECT_EQ(0, callsLong.iCount);
}

TEST(Timer, ARefusedSecondStartChangesNothing) {
  ostest::LogCapture logcapture("timer");
  Calls calls;
  Calls callsOther;
  COsTime ostime;
  ASSERT_EQ(OS_STS_SUCCESS, ostime.TimerStart(5, CountCall, &calls));
  EXPECT_EQ(OS_STS_FAILURE, ostime.TimerStart(5, OtherCall, &callsOther));
  EXPECT_TRUE(logcapture.Has("There's already a timer started on this object..."));
  EXPECT_EQ(&CountCall, ostime.TimerCallbackGet());
  EXPECT_EQ(&calls, ostime.TimerArgGet());
  const int iCount = calls.iCount;
  ASSERT_TRUE(WaitFor([&] { return calls.iCount >= iCount + 3; }));
  ostime.TimerStop();
  // Stopped, the object takes a new timer.
  ASSERT_EQ(OS_STS_SUCCESS, ostime.TimerStart(5, CountCall, &callsOther));
  EXPECT_TRUE(WaitFor([&] { return callsOther.iCount >= 2; }));
  ostime.TimerStop();
}

// Deadlines are n periods after the start: a callback taking most of a period
// does not push the later calls back.
TEST(Timer, CallbackRunTimeDoesNotAddUp) {
  Calls calls;
  calls.iSleepMs = 70;
  COsTime ostime;
  ASSERT_EQ(OS_STS_SUCCESS, ostime.TimerStart(100, CountCall, &calls));
  ASSERT_TRUE(WaitFor([&] { return calls.iCount >= 9; }));
  ostime.TimerStop();
  std::lock_guard<std::mutex> lock(calls.mutex);
  // Measured from a callback's end, every gap between two calls would be at
  // least 170 ms. On the deadlines a call on time follows the one before by
  // 100 ms; a busy machine makes some late, so only the shortest gap counts.
  auto durationShortest = std::chrono::hours(1) + Clock::duration{};
  for (size_t i = 1; i < calls.vtimes.size(); ++i)
    durationShortest = std::min(durationShortest, calls.vtimes[i] - calls.vtimes[i - 1]);
  EXPECT_LT(durationShortest, std::chrono::milliseconds(150));
  EXPECT_FALSE(calls.bOverlap);
}

void ThrowingCall(void* a_pv) {
  static_cast<std::atomic<int>*>(a_pv)->fetch_add(1);
  throw std::runtime_error("callback failed");
}

TEST(Timer, AThrowingCallbackEndsTheTimerCleanly) {
  ostest::LogCapture logcapture("timer");
  std::atomic<int> iCalls{0};
  COsTime ostime;
  ASSERT_EQ(OS_STS_SUCCESS, ostime.TimerStart(5, ThrowingCall, &iCalls));
  ASSERT_TRUE(WaitFor([&] { return ostime.TimerRunning() == 1; }));
  EXPECT_EQ(1, iCalls);
  EXPECT_TRUE(logcapture.Has("Exception in OsTimerProcStart..."));
  EXPECT_EQ(nullptr, ostime.TimerCallbackGet());
  Calls calls;
  ASSERT_EQ(OS_STS_SUCCESS, ostime.TimerStart(5, CountCall, &calls));
  EXPECT_TRUE(WaitFor([&] { return calls.iCount >= 1; }));
}

// A callback that works on its own timer: stops it, tries to restart it, or
// destroys it. None of these may wait for the timer thread, which is the
// caller.
struct SelfCase {
  COsTime* postime = nullptr;
  std::atomic<int> iCalls{0};
  std::atomic<EOSSTS> eosstsRestart{OS_STS_SUCCESS};
  std::atomic<bool> bDone{false};
};

void StoppingCall(void* a_pv) {
  SelfCase& self = *static_cast<SelfCase*>(a_pv);
  self.iCalls.fetch_add(1);
  self.postime->TimerStop();
  self.eosstsRestart = self.postime->TimerStart(5, StoppingCall, a_pv);
  self.bDone = true;
}

void DestroyingCall(void* a_pv) {
  SelfCase& self = *static_cast<SelfCase*>(a_pv);
  self.iCalls.fetch_add(1);
  delete self.postime;
  self.bDone = true;
}

TEST(Timer, ACallbackMayStopOrDestroyItsOwnTimer) {
  {
    SelfCase self;
    COsTime ostime;
    self.postime = &ostime;
    ASSERT_EQ(OS_STS_SUCCESS, ostime.TimerStart(5, StoppingCall, &self));
    ASSERT_TRUE(WaitFor([&] { return self.bDone && ostime.TimerRunning() == 1; }));
    EXPECT_EQ(OS_STS_FAILURE, self.eosstsRestart);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(1, self.iCalls);
  }
  {
    SelfCase self;
    self.postime = new COsTime;
    ASSERT_EQ(OS_STS_SUCCESS, self.postime->TimerStart(5, DestroyingCall, &self));
    ASSERT_TRUE(WaitFor([&] { return self.bDone.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(1, self.iCalls);
  }
}

TEST(Timer, DestroyingARunningTimerStopsIt) {
  Calls calls;
  {
    COsTime ostime;
    ASSERT_EQ(OS_STS_SUCCESS, ostime.TimerStart(2, CountCall, &calls));
    ASSERT_TRUE(WaitFor([&] { return calls.iCount >= 1; }));
  }
  const int iCount = calls.iCount;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(iCount, calls.iCount);
}

}  // namespace
