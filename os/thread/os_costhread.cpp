// Worker threads: COsThread, its control channel (request word and wake-up
// event) and the cooperative stop. Portable: a standard-library thread, a
// condition variable for the event, an atomic request word.

#include "thread/os_costhread.h"

#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"
#include "thread/os_costhreadplatform.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace {

constexpr const char* kModule = "os_costhread";
constexpr int32_t kRequestNone = 1;
constexpr int32_t kRequestStop = 2;
constexpr int32_t kRequestNoneAlso = 5;  // taken by Stop as no request
constexpr int32_t kStateStarted = 1;
constexpr int32_t kStateIdle = 3;

using Clock = std::chrono::steady_clock;

// One run of a thread. The thread holds its own reference, so a thread given
// up by Stop, or one whose object was destroyed, still has it.
struct OsThreadRun {
  std::mutex mutex;
  std::condition_variable condition;
  bool bEvent = false;  // the manual-reset wake-up event
  bool bAlive = true;   // the start routine has not yet returned
  bool bGo = false;     // Start is done with the object: the procedure may run
  bool bReady = false;  // the thread is set up: Start may return
  std::atomic<int32_t> lRequest{kRequestNone};
  std::atomic<int32_t> eosthreadstate{kStateStarted};
  std::atomic<uint32_t> dwThreadId{0};
  std::atomic<void*> pvArg{nullptr};
  OsThreadProc osthreadproc = nullptr;
  COsThread* posthread = nullptr;
  const void* pvOwner = nullptr;  // the implementation that started it
  char szThreadName[260] = {};
};

// The default affinity handed to every thread at its start (0: none).
std::atomic<uint64_t> s_u64AffinityDefault{0};

// The run of the thread that calls (null on threads no COsThread started).
thread_local OsThreadRun* s_prunCurrent = nullptr;

// Thrown by Exit to unwind the thread's stack to its start routine.
struct OsThreadExitUnwind {};

bool WaitEnded(OsThreadRun& a_run, int32_t a_lTimeout) {
  std::unique_lock<std::mutex> lock(a_run.mutex);
  if (a_lTimeout < 0) {
    a_run.condition.wait(lock, [&] { return !a_run.bAlive; });
    return true;
  }
  return a_run.condition.wait_for(lock, std::chrono::milliseconds(a_lTimeout), [&] { return !a_run.bAlive; });
}

void StartRoutine(std::shared_ptr<OsThreadRun> a_prun) {
  OsThreadRun& run = *a_prun;
  s_prunCurrent = &run;
  OsPlatformLastErrorSet(0);
  {
    // The procedure may destroy its object: it waits until Start is done with it.
    std::unique_lock<std::mutex> lock(run.mutex);
    run.condition.wait(lock, [&] { return run.bGo; });
    run.dwThreadId = static_cast<uint32_t>(OsPlatformThreadId());
  }
  const uint64_t u64Default = s_u64AffinityDefault.load();
  if (u64Default != 0 && std::thread::hardware_concurrency() > 1) {
    const uint64_t u64Mask = run.posthread->AffinityGet() & u64Default;
    if (u64Mask != 0) run.posthread->IdealProcessorSet(u64Mask);
  }
  {
    std::lock_guard<std::mutex> lock(run.mutex);
    run.bReady = true;
  }
  run.condition.notify_all();
  try {
    run.osthreadproc(run.posthread);
  } catch (const OsThreadExitUnwind&) {
  } catch (...) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "thr>>> exception thrown...<%s>", run.szThreadName);
  }
  {
    std::lock_guard<std::mutex> lock(run.mutex);
    run.bAlive = false;
  }
  run.condition.notify_all();
}

}  // namespace

class COsThreadImpl {
public:
  std::shared_ptr<OsThreadRun> m_prun;  // the current or last run; null before the first Start
  std::thread m_thread;
  int32_t m_lUser = 0;
  std::atomic<uint64_t> m_u64Affinity{0};  // the affinity, once read
  OsSpawnRecord m_spawn;                   // the last child spawned

  // The run a call works on: the caller's own when a thread calls on itself
  // (so a thread given up by Stop never reaches a newer run), else the current.
  // A thread of this object reads only its own run, never m_prun, which the
  // owner may be replacing meanwhile.
  OsThreadRun* Run() { return OnThread() ? s_prunCurrent : m_prun.get(); }
  bool OnThread() const { return s_prunCurrent && s_prunCurrent->pvOwner == this; }
};

OsSpawnRecord& OsThreadSpawnRecord(COsThreadImpl& a_impl) { return a_impl.m_spawn; }

namespace {

void LogImplNull(int32_t a_lLine) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, "m_posthreadimpl is null...");
}

// Marks a run over and lets its thread go: joined when it has ended, else
// detached with its run kept alive by the thread itself.
void RunRelease(COsThreadImpl& a_impl, bool a_bEnded) {
  if (a_impl.m_thread.joinable()) {
    if (a_bEnded) a_impl.m_thread.join();
    else a_impl.m_thread.detach();
  }
  if (OsThreadRun* prun = a_impl.m_prun.get()) {
    prun->pvArg = nullptr;
    prun->eosthreadstate = kStateIdle;
  }
}

}  // namespace

COsThread::COsThread() : m_posthreadimpl(OsMemNew<COsThreadImpl>("COsThreadImpl", kModule, __LINE__)) {}

COsThread::~COsThread() {
  if (!m_posthreadimpl) return;
  if (m_posthreadimpl->OnThread()) {
    // Destroyed by its own thread: it cannot wait for itself; it ends on its
    // own with its run.
    if (m_posthreadimpl->m_thread.joinable()) m_posthreadimpl->m_thread.detach();
  } else {
    Stop();
    if (m_posthreadimpl->m_thread.joinable()) m_posthreadimpl->m_thread.join();
  }
  OsThreadPlatformSpawnClose(m_posthreadimpl->m_spawn);
  OsMemDelete(m_posthreadimpl, kModule, __LINE__);
}

EOSSTS COsThread::Start(const char* a_szName, OsThreadProc a_osthreadproc, void* a_pvArg) {
  if (!m_posthreadimpl) {
    LogImplNull(__LINE__);
    return OS_STS_FAILURE;
  }
  const char* szName = (a_szName && *a_szName) ? a_szName : "noname";
  if (!a_osthreadproc) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "thr>>> a_osthreadproc is NULL...<%s>", szName);
    return OS_STS_BADARG;
  }
  COsThreadImpl& impl = *m_posthreadimpl;
  if (StateGet() != kStateIdle || impl.OnThread()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "thr>>> you're already running this thread...<%s>",
                szName);
    return OS_STS_FAILURE;
  }
  if (OsLogDebugOn()) OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "thr>>> starting <%s>", szName);
  // A thread that ended through Exit is joined before the next one starts.
  if (impl.m_thread.joinable()) impl.m_thread.join();
  std::shared_ptr<OsThreadRun> prun(new (std::nothrow) OsThreadRun);
  if (!prun) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "thr>>> createEvent failed...<%s>", szName);
    return OS_STS_FAILURE;
  }
  SStrCpy(prun->szThreadName, sizeof(prun->szThreadName), szName);
  prun->pvArg = a_pvArg;
  prun->osthreadproc = a_osthreadproc;
  prun->posthread = this;
  prun->pvOwner = &impl;
  std::shared_ptr<OsThreadRun> prunPrevious = std::move(impl.m_prun);
  impl.m_prun = prun;
  try {
    impl.m_thread = std::thread(StartRoutine, prun);
  } catch (const std::exception&) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "thr>>> _beginthreadex failed...<%s>", szName);
    impl.m_prun = std::move(prunPrevious);
    return OS_STS_FAILURE;
  }
  {
    std::unique_lock<std::mutex> lock(prun->mutex);
    prun->bGo = true;
    prun->condition.notify_all();
    prun->condition.wait(lock, [&] { return prun->bReady; });
  }
  if (OsLogDebugOn())
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "thr>>> id:%u name:<%s>", prun->dwThreadId.load(),
                szName);
  return OS_STS_SUCCESS;
}

EOSSTS COsThread::Stop() {
  if (!m_posthreadimpl) return OS_STS_SUCCESS;
  COsThreadImpl& impl = *m_posthreadimpl;
  OsThreadRun* prun = impl.Run();
  if (!prun || prun->eosthreadstate != kStateStarted || prun->lRequest == kRequestStop) return OS_STS_SUCCESS;
  if (OsLogDebugOn())
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "thr>>> stopping...<%s>", prun->szThreadName);
  if (s_prunCurrent == prun) Exit();
  // A request of the owner's still pending gets a moment to be taken; the
  // stop then goes ahead whether it was or not.
  const auto tRequestEnd = Clock::now() + std::chrono::milliseconds(2000);
  for (int32_t lRequest = prun->lRequest; lRequest != kRequestNone && lRequest != kRequestNoneAlso;
       lRequest = prun->lRequest) {
    if (!prun->bAlive || Clock::now() >= tRequestEnd) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  prun->lRequest = kRequestStop;
  EventSignal(1);
  const bool bEnded = WaitEnded(*prun, 5000);
  if (!bEnded)
    OsLogPrintf(
        OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR,
        "thr>>> something is wrong, a thread we asked to stop isn't terminating, so we're terminating it...<%s>",
        prun->szThreadName);
  RunRelease(impl, bEnded);
  prun->lRequest = bEnded ? kRequestNone : kRequestStop;
  return OS_STS_SUCCESS;
}

void COsThread::Exit() {
  if (!m_posthreadimpl) {
    LogImplNull(__LINE__);
    return;
  }
  OsThreadRun* prun = m_posthreadimpl->Run();
  const uint32_t dwCaller = static_cast<uint32_t>(OsPlatformThreadId());
  if (!prun || s_prunCurrent != prun) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "thr>>> bad exit attempt...<%s> %u %u",
                prun ? prun->szThreadName : "noname", dwCaller, prun ? prun->dwThreadId.load() : 0u);
    return;
  }
  if (OsLogDebugOn())
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "thr>>> Exiting...<%s>", prun->szThreadName);
  prun->pvArg = nullptr;
  // A run given up by Stop keeps reading "stop".
  if (prun->eosthreadstate == kStateStarted) prun->lRequest = kRequestNone;
  prun->eosthreadstate = kStateIdle;
  throw OsThreadExitUnwind{};
}

EOSSTS COsThread::ExitWait(int32_t a_lTimeout) {
  if (!m_posthreadimpl || !m_posthreadimpl->m_prun) return OS_STS_SUCCESS;
  if (!WaitEnded(*m_posthreadimpl->m_prun, a_lTimeout)) return OS_STS_TIMEOUT;
  Stop();
  if (!m_posthreadimpl->OnThread() && m_posthreadimpl->m_thread.joinable()) m_posthreadimpl->m_thread.join();
  return OS_STS_SUCCESS;
}

void COsThread::EventSignal(int32_t a_bSet) {
  if (!m_posthreadimpl) {
    LogImplNull(__LINE__);
    return;
  }
  OsThreadRun* prun = m_posthreadimpl->Run();
  if (!prun) return;
  if (OsLogDebugOn())
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "thr>>> setevent %d <%s>", a_bSet,
                prun->szThreadName);
  {
    std::lock_guard<std::mutex> lock(prun->mutex);
    prun->bEvent = a_bSet != 0;
  }
  prun->condition.notify_all();
}

EOSSTS COsThread::EventWait(int32_t a_lTimeout) {
  if (a_lTimeout < 0) return EventWaitUntil(Clock::time_point::max());
  return EventWaitUntil(Clock::now() + std::chrono::milliseconds(a_lTimeout));
}

EOSSTS COsThread::EventWaitUntil(Clock::time_point a_tDeadline) {
  if (!m_posthreadimpl) {
    LogImplNull(__LINE__);
    return OS_STS_FAILURE;
  }
  OsThreadRun* prun = m_posthreadimpl->Run();
  if (!prun) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "thr>>> m_posthreadimpl->pod.m_hEvent is NULL...");
    return OS_STS_FAILURE;
  }
  // A run given up by Stop waits no more.
  if (prun->eosthreadstate != kStateStarted && prun->lRequest == kRequestStop) return OS_STS_SUCCESS;
  std::unique_lock<std::mutex> lock(prun->mutex);
  auto bSet = [&] { return prun->bEvent; };
  if (a_tDeadline == Clock::time_point::max()) prun->condition.wait(lock, bSet);
  else if (!prun->condition.wait_until(lock, a_tDeadline, bSet)) return OS_STS_TIMEOUT;
  prun->bEvent = false;
  return OS_STS_SUCCESS;
}

EOSSTS COsThread::RequestPost(int32_t a_lRequest, int32_t a_bSignal) {
  if (!m_posthreadimpl) {
    LogImplNull(__LINE__);
    return OS_STS_FAILURE;
  }
  OsThreadRun* prun = m_posthreadimpl->Run();
  if (!prun || prun->eosthreadstate != kStateStarted) return OS_STS_FAILURE;
  int32_t lExpected = kRequestNone;
  if (!prun->lRequest.compare_exchange_strong(lExpected, a_lRequest)) return OS_STS_BUSY;
  if (a_bSignal) EventSignal(1);
  return OS_STS_SUCCESS;
}

int32_t COsThread::RequestTake() {
  if (!m_posthreadimpl) return kRequestNone;
  OsThreadRun* prun = m_posthreadimpl->Run();
  if (!prun) return kRequestNone;
  // A run given up by Stop reads "stop" for good.
  if (prun->eosthreadstate != kStateStarted && prun->lRequest == kRequestStop) return kRequestStop;
  return prun->lRequest.exchange(kRequestNone);
}

void* COsThread::ArgGet() {
  if (!m_posthreadimpl) {
    LogImplNull(__LINE__);
    return nullptr;
  }
  OsThreadRun* prun = m_posthreadimpl->Run();
  return prun ? prun->pvArg.load() : nullptr;
}

uint32_t COsThread::IdGet() {
  if (!m_posthreadimpl) return 0;
  OsThreadRun* prun = m_posthreadimpl->Run();
  return prun && prun->eosthreadstate == kStateStarted ? prun->dwThreadId.load() : 0;
}

int32_t COsThread::StateGet() {
  if (!m_posthreadimpl) return kStateIdle;
  OsThreadRun* prun = m_posthreadimpl->Run();
  return prun ? prun->eosthreadstate.load() : kStateIdle;
}

int32_t COsThread::RunningGet() {
  if (!m_posthreadimpl || !m_posthreadimpl->m_prun) return 1;
  OsThreadRun& run = *m_posthreadimpl->m_prun;
  std::lock_guard<std::mutex> lock(run.mutex);
  return run.bAlive ? 2 : 1;
}

int32_t COsThread::UserGet() { return m_posthreadimpl ? m_posthreadimpl->m_lUser : 0; }

void COsThread::UserSet(int32_t a_lUser) {
  if (m_posthreadimpl) m_posthreadimpl->m_lUser = a_lUser;
}

uint64_t COsThread::AffinityGet() {
  if (!m_posthreadimpl) {
    LogImplNull(__LINE__);
    return 0;
  }
  if (std::thread::hardware_concurrency() <= 1) return 1;
  uint64_t u64Affinity = m_posthreadimpl->m_u64Affinity;
  if (u64Affinity == 0) {
    u64Affinity = OsThreadPlatformProcessAffinity();
    m_posthreadimpl->m_u64Affinity = u64Affinity;
  }
  return u64Affinity;
}

EOSSTS COsThread::IdealProcessorSet(uint64_t a_u64Mask) {
  if (!m_posthreadimpl) {
    LogImplNull(__LINE__);
    return OS_STS_FAILURE;
  }
  if (std::thread::hardware_concurrency() <= 1) return OS_STS_SUCCESS;
  const uint64_t u64Mask = a_u64Mask ? a_u64Mask : AffinityGet();
  const uint32_t u32ThreadId = IdGet();
  uint32_t u32Processor = 0;
  while (u32Processor < 64 && !((u64Mask >> u32Processor) & 1)) ++u32Processor;
  if (u32ThreadId == 0 || u32Processor == 64 || !OsThreadPlatformIdealProcessorSet(u32ThreadId, u32Processor)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "SetThreadIdealProcessor failed...%u",
                static_cast<uint32_t>(a_u64Mask));
    return OS_STS_FAILURE;
  }
  m_posthreadimpl->m_u64Affinity = u64Mask;
  std::this_thread::yield();
  return OS_STS_SUCCESS;
}

void OsThreadAffinityDefaultSet(uint64_t a_u64Mask) { s_u64AffinityDefault = a_u64Mask; }
