// Timers: COsTime and its timer thread. Portable: a standard-library thread
// and condition variable, measured on the steady clock.

#include "time/os_costime.h"

#include "log/os_coslog.h"
#include "mem/os_cosmem.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

constexpr const char* kModule = "os_costime";

using Clock = std::chrono::steady_clock;

// What the timer thread and the owner share. The thread holds its own
// reference, so a timer destroyed from its callback leaves the thread a state
// that is still there.
struct OsTimerState {
  std::mutex mutex;
  std::condition_variable condition;
  bool bRunning = false;  // the timer thread has been started and not yet ended
  bool bStop = false;     // a stop was asked for the running timer
  int32_t lMilliseconds = 0;
  OsTimerCallback oscallback = nullptr;
  void* pvArg = nullptr;
};

// The implementation whose timer thread this is (null on every other thread):
// lets TimerStop, TimerStart and the destructor know that they were called from
// their own callback.
thread_local const void* s_pvTimerOwner = nullptr;

}  // namespace

class COsTimeImpl {
public:
  std::shared_ptr<OsTimerState> m_pstate;
  std::mutex m_mutexControl;  // start, and the join of a stop, one at a time
  std::thread m_thread;

  bool OnTimerThread() const { return s_pvTimerOwner == this; }
};

namespace {

void LogImplNull(int32_t a_lLine) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, "m_postimeimpl is null...");
}

void LogDebug(int32_t a_lLine, const char* a_szMessage) {
  if (OsLogDebugOn()) OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_DEBUG, "%s", a_szMessage);
}

// The timer thread: waits for each deadline or a stop, calls the callback at
// each deadline, and marks the timer idle when it leaves, whatever the reason.
void OsTimerProcStart(std::shared_ptr<OsTimerState> a_pstate, const void* a_pvOwner) {
  s_pvTimerOwner = a_pvOwner;
  LogDebug(__LINE__, "OsTimerProcStart started...");
  OsTimerState& state = *a_pstate;
  std::unique_lock<std::mutex> lock(state.mutex);
  const auto period = std::chrono::milliseconds(state.lMilliseconds);
  auto tNext = Clock::now() + period;
  try {
    for (;;) {
      // A wait may wake early (spuriously, or where the library measures the
      // wait on the wall clock and that was set): only the steady clock says
      // whether the deadline has come.
      while (!state.bStop && Clock::now() < tNext) state.condition.wait_until(lock, tNext);
      if (state.bStop) break;
      const OsTimerCallback oscallback = state.oscallback;
      void* pvArg = state.pvArg;
      lock.unlock();
      LogDebug(__LINE__, "OsTimerProcStart running callback...");
      oscallback(pvArg);
      lock.lock();
      tNext += period;
      const auto tNow = Clock::now();
      if (tNext <= tNow) tNext += ((tNow - tNext) / period + 1) * period;
    }
    lock.unlock();
    LogDebug(__LINE__, "OsTimerProcStart exiting...");
  } catch (...) {
    if (lock.owns_lock()) lock.unlock();
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Exception in OsTimerProcStart...");
  }
  lock.lock();
  state.lMilliseconds = 0;
  state.oscallback = nullptr;
  state.pvArg = nullptr;
  state.bRunning = false;
}

}  // namespace

COsTime::COsTime() : m_postimeimpl(OsMemNew<COsTimeImpl>("COsTimeImpl", kModule, __LINE__)) {
  if (!m_postimeimpl) return;
  m_postimeimpl->m_pstate = std::shared_ptr<OsTimerState>(new (std::nothrow) OsTimerState);
  if (!m_postimeimpl->m_pstate) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "timer state allocation failed...");
    OsMemDelete(m_postimeimpl, kModule, __LINE__);
    m_postimeimpl = nullptr;
  }
}

COsTime::~COsTime() {
  if (!m_postimeimpl) return;
  if (m_postimeimpl->OnTimerThread()) {
    // Destroyed by its own callback: the thread cannot wait for itself. It
    // keeps its state and ends on its own once the callback returns.
    {
      std::lock_guard<std::mutex> lock(m_postimeimpl->m_pstate->mutex);
      m_postimeimpl->m_pstate->bStop = true;
    }
    m_postimeimpl->m_thread.detach();
  } else {
    TimerStop();
  }
  OsMemDelete(m_postimeimpl, kModule, __LINE__);
}

EOSSTS COsTime::TimerStart(int32_t a_lMilliseconds, OsTimerCallback a_oscallbackTimer, void* a_pvArg) {
  if (!m_postimeimpl) {
    LogImplNull(__LINE__);
    return OS_STS_FAILURE;
  }
  if (a_lMilliseconds <= 0) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT,
                "we don't timetravel, and we don't do a timer of 0...");
    return OS_STS_FAILURE;
  }
  if (!a_oscallbackTimer) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_oscallbackTimer is null");
    return OS_STS_FAILURE;
  }
  COsTimeImpl& impl = *m_postimeimpl;
  OsTimerState& state = *impl.m_pstate;
  // From its own callback the timer is running by definition; asking for the
  // control lock there could wait for a TimerStop that waits for this thread.
  bool bRefused = impl.OnTimerThread();
  std::unique_lock<std::mutex> lockControl(impl.m_mutexControl, std::defer_lock);
  if (!bRefused) {
    lockControl.lock();
    std::lock_guard<std::mutex> lock(state.mutex);
    bRefused = state.bRunning;
  }
  if (bRefused) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "There's already a timer started on this object...");
    return OS_STS_FAILURE;
  }
  // A timer that ended by itself (a stop from its callback, a throwing
  // callback) has left its thread to be joined; it has run its last step.
  if (impl.m_thread.joinable()) impl.m_thread.join();
  // The new thread starts by taking the state's lock, which is held here
  // until this object is done with: its callback may destroy the object.
  std::unique_lock<std::mutex> lockState(state.mutex);
  state.lMilliseconds = a_lMilliseconds;
  state.oscallback = a_oscallbackTimer;
  state.pvArg = a_pvArg;
  state.bStop = false;
  state.bRunning = true;
  try {
    impl.m_thread = std::thread(OsTimerProcStart, impl.m_pstate, static_cast<const void*>(&impl));
  } catch (const std::exception&) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "timer thread could not be started...");
    state.lMilliseconds = 0;
    state.oscallback = nullptr;
    state.pvArg = nullptr;
    state.bRunning = false;
    return OS_STS_FAILURE;
  }
  lockControl.unlock();
  return OS_STS_SUCCESS;
}

EOSSTS COsTime::TimerStop() {
  if (!m_postimeimpl) {
    LogImplNull(__LINE__);
    return OS_STS_SUCCESS;
  }
  COsTimeImpl& impl = *m_postimeimpl;
  OsTimerState& state = *impl.m_pstate;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.bRunning) state.bStop = true;
  }
  state.condition.notify_all();
  if (impl.OnTimerThread()) return OS_STS_SUCCESS;
  std::lock_guard<std::mutex> lockControl(impl.m_mutexControl);
  if (impl.m_thread.joinable()) impl.m_thread.join();
  return OS_STS_SUCCESS;
}

int32_t COsTime::TimerRunning() const {
  if (!m_postimeimpl) return 1;
  std::lock_guard<std::mutex> lock(m_postimeimpl->m_pstate->mutex);
  return m_postimeimpl->m_pstate->bRunning ? 2 : 1;
}

OsTimerCallback COsTime::TimerCallbackGet() const {
  if (!m_postimeimpl) {
    LogImplNull(__LINE__);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(m_postimeimpl->m_pstate->mutex);
  return m_postimeimpl->m_pstate->oscallback;
}

void* COsTime::TimerArgGet() const {
  if (!m_postimeimpl) {
    LogImplNull(__LINE__);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(m_postimeimpl->m_pstate->mutex);
  return m_postimeimpl->m_pstate->pvArg;
}
