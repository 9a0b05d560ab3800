// Timers: COsTime and its timer procedure, run by a thread object of the
// thread module and following its request protocol. Portable: the schedule is
// kept on the steady clock.

#include "time/os_costime.h"

#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "thread/os_costhread.h"
#include "time/os_costimeplatform.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <new>

namespace {

constexpr const char* kModule = "os_costime";
constexpr int32_t kRequestNone = 1;
constexpr int32_t kRequestStop = 2;

using Clock = std::chrono::steady_clock;

// What the timer procedure and the owner share. The procedure holds its own
// reference, so a timer destroyed from its callback leaves the procedure a
// state that is still there, telling it so.
struct OsTimerState {
  std::mutex mutex;
  bool bRunning = false;    // started, and the procedure has not yet left
  bool bDestroyed = false;  // the COsTime is gone: the thread object with it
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
  COsThread m_osthread;
  std::shared_ptr<OsTimerState> m_pstate;
  std::mutex m_mutexControl;  // a start, and the wait of a stop, one at a time

  bool OnTimerThread() const { return s_pvTimerOwner == this; }
};

namespace {

void LogImplNull(int32_t a_lLine) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, "m_postimeimpl is null...");
}

void LogDebug(int32_t a_lLine, const char* a_szMessage) {
  if (OsLogDebugOn()) OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_DEBUG, "%s", a_szMessage);
}

// The timer procedure: waits for each deadline or a request, calls the
// callback at each deadline, and marks the timer idle when it leaves, whatever
// the reason. The n-th call is due n periods after the start; deadlines
// already past when a callback returns are skipped.
uint32_t OsTimerProcStart(COsThread* a_posthread) {
  COsTimeImpl* postimeimpl = static_cast<COsTimeImpl*>(a_posthread->ArgGet());
  if (!postimeimpl) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_pvArg is NULL...");
    a_posthread->Exit();
    return 0;
  }
  s_pvTimerOwner = postimeimpl;
  OsTimePlatformTimerThreadPrecise();
  const std::shared_ptr<OsTimerState> pstate = postimeimpl->m_pstate;
  OsTimerState& state = *pstate;
  // TimerStart holds the lock until it is done with the object.
  std::unique_lock<std::mutex> lock(state.mutex);
  const auto period = std::chrono::milliseconds(state.lMilliseconds);
  auto tNext = Clock::now() + period;
  lock.unlock();
  LogDebug(__LINE__, "OsTimerProcStart started...");
  try {
    for (;;) {
      if (a_posthread->RequestTake() != kRequestNone) {
        LogDebug(__LINE__, "OsTimerProcStart exiting...");
        break;
      }
      const EOSSTS eossts = a_posthread->EventWaitUntil(tNext);
      if (a_posthread->RequestTake() != kRequestNone || eossts == OS_STS_SUCCESS) {
        LogDebug(__LINE__, "OsTimerProcStart exiting...");
        break;
      }
      if (eossts == OS_STS_FAILURE) {
        OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "OsTimerProcStart failed...");
        break;
      }
      if (eossts != OS_STS_TIMEOUT) {
        OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "OsTimerProcStart unknown error...%d",
                    static_cast<int>(eossts));
        break;
      }
      lock.lock();
      const OsTimerCallback oscallback = state.oscallback;
      void* pvArg = state.pvArg;
      lock.unlock();
      LogDebug(__LINE__, "OsTimerProcStart running callback...");
      oscallback(pvArg);
      lock.lock();
      const bool bDestroyed = state.bDestroyed;
      lock.unlock();
      if (bDestroyed) break;
      tNext += period;
      const auto tNow = Clock::now();
      if (tNext <= tNow) tNext += ((tNow - tNext) / period + 1) * period;
    }
  } catch (...) {
    if (lock.owns_lock()) lock.unlock();
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Exception in OsTimerProcStart...");
  }
  lock.lock();
  state.lMilliseconds = 0;
  state.oscallback = nullptr;
  state.pvArg = nullptr;
  state.bRunning = false;
  const bool bDestroyed = state.bDestroyed;
  lock.unlock();
  s_pvTimerOwner = nullptr;
  // A timer destroyed by its callback took its thread object along: the
  // thread just ends.
  if (!bDestroyed) a_posthread->Exit();
  return 0;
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
    std::lock_guard<std::mutex> lock(m_postimeimpl->m_pstate->mutex);
    m_postimeimpl->m_pstate->bDestroyed = true;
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
  // callback) may still be taking its last step: it is waited for.
  impl.m_osthread.ExitWait(-1);
  // The procedure starts by taking the state's lock, which is held here until
  // this object is done with: its callback may destroy the object.
  std::lock_guard<std::mutex> lock(state.mutex);
  state.lMilliseconds = a_lMilliseconds;
  state.oscallback = a_oscallbackTimer;
  state.pvArg = a_pvArg;
  state.bRunning = true;
  if (impl.m_osthread.Start("Timer", OsTimerProcStart, &impl) != OS_STS_SUCCESS) {
    state.lMilliseconds = 0;
    state.oscallback = nullptr;
    state.pvArg = nullptr;
    state.bRunning = false;
    return OS_STS_FAILURE;
  }
  // The control lock lives in the object, which the first callback may
  // destroy once the state's lock is let go.
  lockControl.unlock();
  return OS_STS_SUCCESS;
}

EOSSTS COsTime::TimerStop() {
  if (!m_postimeimpl) {
    LogImplNull(__LINE__);
    return OS_STS_SUCCESS;
  }
  COsTimeImpl& impl = *m_postimeimpl;
  if (impl.OnTimerThread()) {
    impl.m_osthread.RequestPost(kRequestStop, 1);
    return OS_STS_SUCCESS;
  }
  std::lock_guard<std::mutex> lockControl(impl.m_mutexControl);
  // Busy when a stop is already pending: the thread leaves all the same.
  impl.m_osthread.RequestPost(kRequestStop, 1);
  impl.m_osthread.ExitWait(-1);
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
