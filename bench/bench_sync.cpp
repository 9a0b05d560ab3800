// Named events and mutexes against what a program would use without the
// library.
//
// POSIX (Google Benchmark; the peer is a process-shared pthread condition
// variable with its mutex and a flag, and a process-shared robust pthread
// mutex):
// - wake/threads, wake/processes: ping-pong between two threads, or between
//   this process and a child made by fork; one iteration is a round trip of
//   two set -> wake hand-overs (the library: two named events; the peer: two
//   flags, each with a condition variable, in shared memory).
// - abandon/mutex: a child owns the mutex and is killed with SIGKILL while
//   this process waits on it; the time from the kill to the wait's return
//   (OS_STS_ABANDONED; the peer: EOWNERDEAD from pthread_mutex_lock). Goal:
//   within 10 ms.
// - abandon/process (library only): the same for a wait on an event that
//   watches the child.
//
// Win32: bench/win32/bench_sync_win32.cpp.
#include "benchratio.h"

#include "sync/os_cossync.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string Name(const char* a_szTag) { return std::string("zor_bench_") + a_szTag + "_" + std::to_string(getpid()); }

// --- the library ------------------------------------------------------------

// The answering side: waits on ping, sets pong, until a_lRounds are done.
void OsAnswer(const std::string& a_szPing, const std::string& a_szPong, int64_t a_llRounds) {
  COsSync ossyncPing, ossyncPong;
  if (ossyncPing.EventOpen(a_szPing.c_str()) != OS_STS_SUCCESS ||
      ossyncPong.EventOpen(a_szPong.c_str()) != OS_STS_SUCCESS)
    return;
  for (int64_t i = 0; i < a_llRounds; ++i) {
    if (ossyncPing.EventWait(-1) != OS_STS_SUCCESS) return;
    ossyncPong.EventSet();
  }
}

void OsWake(benchmark::State& a_state, bool a_bProcess) {
  const std::string szPing = Name("ping"), szPong = Name("pong");
  COsSync ossyncPing, ossyncPong;
  if (ossyncPing.EventCreate(szPing.c_str(), nullptr) != OS_STS_SUCCESS ||
      ossyncPong.EventCreate(szPong.c_str(), nullptr) != OS_STS_SUCCESS) {
    a_state.SkipWithError("EventCreate failed");
    return;
  }
  const int64_t llRounds = a_state.max_iterations;
  pid_t pid = -1;
  std::thread thread;
  if (a_bProcess) {
    pid = fork();
    if (pid == 0) {
      OsAnswer(szPing, szPong, llRounds);
      _exit(0);
    }
  } else {
    thread = std::thread(OsAnswer, szPing, szPong, llRounds);
  }
  for (auto _ : a_state) {
    ossyncPing.EventSet();
    ossyncPong.EventWait(-1);
  }
  if (a_bProcess) {
    waitpid(pid, nullptr, 0);
  } else {
    thread.join();
  }
}

// --- the peer: pthread condition variables in shared memory ---------------

struct PeerFlag {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int iSet;
};
struct PeerPair {
  PeerFlag ping, pong;
};

void PeerInit(PeerFlag& a_flag) {
  pthread_mutexattr_t mattr;
  pthread_mutexattr_init(&mattr);
  pthread_mutexattr_setpshared(&mattr, PTHREAD_PROCESS_SHARED);
  pthread_mutex_init(&a_flag.mutex, &mattr);
  pthread_mutexattr_destroy(&mattr);
  pthread_condattr_t cattr;
  pthread_condattr_init(&cattr);
  pthread_condattr_setpshared(&cattr, PTHREAD_PROCESS_SHARED);
  pthread_condattr_setclock(&cattr, CLOCK_MONOTONIC);
  pthread_cond_init(&a_flag.cond, &cattr);
  pthread_condattr_destroy(&cattr);
  a_flag.iSet = 0;
}

void PeerSet(PeerFlag& a_flag) {
  pthread_mutex_lock(&a_flag.mutex);
  a_flag.iSet = 1;
  pthread_cond_signal(&a_flag.cond);
  pthread_mutex_unlock(&a_flag.mutex);
}

void PeerWait(PeerFlag& a_flag) {
  pthread_mutex_lock(&a_flag.mutex);
  while (!a_flag.iSet) pthread_cond_wait(&a_flag.cond, &a_flag.mutex);
  a_flag.iSet = 0;
  pthread_mutex_unlock(&a_flag.mutex);
}

void PeerWake(benchmark::State& a_state, bool a_bProcess) {
  void* pv = mmap(nullptr, sizeof(PeerPair), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (pv == MAP_FAILED) {
    a_state.SkipWithError("mmap failed");
    return;
  }
  PeerPair& pair = *static_cast<PeerPair*>(pv);
  PeerInit(pair.ping);
  PeerInit(pair.pong);
  const int64_t llRounds = a_state.max_iterations;
  auto answer = [&pair, llRounds] {
    for (int64_t i = 0; i < llRounds; ++i) {
      PeerWait(pair.ping);
      PeerSet(pair.pong);
    }
  };
  pid_t pid = -1;
  std::thread thread;
  if (a_bProcess) {
    pid = fork();
    if (pid == 0) {
      answer();
      _exit(0);
    }
  } else {
    thread = std::thread(answer);
  }
  for (auto _ : a_state) {
    PeerSet(pair.ping);
    PeerWait(pair.pong);
  }
  if (a_bProcess) {
    waitpid(pid, nullptr, 0);
  } else {
    thread.join();
  }
  munmap(pv, sizeof(PeerPair));
}

// --- abandonment -------------------------------------------------------------

// A child that takes what a_fnTake takes, says so through a pipe and then
// sleeps until it is killed.
template <typename Fn>
pid_t ChildHolding(Fn a_fnTake) {
  int aiPipe[2];
  if (pipe(aiPipe) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(aiPipe[0]);
    a_fnTake();
    const char c = 1;
    if (write(aiPipe[1], &c, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(aiPipe[1]);
  char c = 0;
  const bool bReady = pid > 0 && read(aiPipe[0], &c, 1) == 1;
  close(aiPipe[0]);
  if (!bReady && pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

// The waiter runs a_fnWait on a thread of its own (which is asleep in it by
// the time of the kill); the time from the kill to its return.
template <typename Fn>
double KillToReturn(pid_t a_pid, Fn a_fnWait, bool* a_pbReported) {
  std::atomic<int64_t> llReturned{0};
  std::thread waiter([&] {
    *a_pbReported = a_fnWait();
    llReturned = Clock::now().time_since_epoch().count();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const Clock::time_point tKill = Clock::now();
  kill(a_pid, SIGKILL);
  waiter.join();
  waitpid(a_pid, nullptr, 0);
  return std::chrono::duration<double>(Clock::duration(llReturned.load()) - tKill.time_since_epoch()).count();
}

void OsAbandonMutex(benchmark::State& a_state) {
  const std::string szName = Name("abandon");
  for (auto _ : a_state) {
    const pid_t pid = ChildHolding([&] {
      COsSync* possync = new COsSync;  // never closed: the child dies owning the mutex
      if (possync->MutexCreate(szName.c_str(), nullptr) != OS_STS_SUCCESS || possync->MutexWait(-1) != OS_STS_SUCCESS)
        _exit(1);
    });
    if (pid < 0) {
      a_state.SkipWithError("no child");
      return;
    }
    bool bAbandoned = false;
    COsSync ossync;  // closed after the time is taken
    const double dSeconds = KillToReturn(
        pid,
        [&] { return ossync.MutexOpen(szName.c_str()) == OS_STS_SUCCESS && ossync.MutexWait(-1) == OS_STS_ABANDONED; },
        &bAbandoned);
    if (!bAbandoned) {
      a_state.SkipWithError("not reported as abandoned");
      return;
    }
    a_state.SetIterationTime(dSeconds);
  }
}

void PeerAbandonMutex(benchmark::State& a_state) {
  void* pv = mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (pv == MAP_FAILED) {
    a_state.SkipWithError("mmap failed");
    return;
  }
  pthread_mutex_t* pmutex = static_cast<pthread_mutex_t*>(pv);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(pmutex, &attr);
  pthread_mutexattr_destroy(&attr);
  for (auto _ : a_state) {
    const pid_t pid = ChildHolding([&] { pthread_mutex_lock(pmutex); });
    if (pid < 0) {
      a_state.SkipWithError("no child");
      break;
    }
    bool bAbandoned = false;
    const double dSeconds = KillToReturn(
        pid,
        [&] {
          const int iResult = pthread_mutex_lock(pmutex);
          if (iResult == EOWNERDEAD) pthread_mutex_consistent(pmutex);
          if (iResult == 0 || iResult == EOWNERDEAD) pthread_mutex_unlock(pmutex);
          return iResult == EOWNERDEAD;
        },
        &bAbandoned);
    if (!bAbandoned) {
      a_state.SkipWithError("not reported as abandoned");
      break;
    }
    a_state.SetIterationTime(dSeconds);
  }
  munmap(pv, sizeof(pthread_mutex_t));
}

void OsAbandonProcess(benchmark::State& a_state) {
  for (auto _ : a_state) {
    const pid_t pid = ChildHolding([] {});
    if (pid < 0) {
      a_state.SkipWithError("no child");
      return;
    }
    bool bAbandoned = false;
    COsSync ossync;
    const double dSeconds = KillToReturn(
        pid,
        [pid, &ossync] {
          return ossync.EventCreate(nullptr, nullptr) == OS_STS_SUCCESS &&
                 ossync.EventWatchProcess(static_cast<uint32_t>(pid), -1) == OS_STS_SUCCESS &&
                 ossync.EventWait(-1) == OS_STS_ABANDONED;
        },
        &bAbandoned);
    if (!bAbandoned) {
      a_state.SkipWithError("not reported as abandoned");
      return;
    }
    a_state.SetIterationTime(dSeconds);
  }
}

const bool g_bRegistered = [] {
  benchmark::RegisterBenchmark("os/wake/threads", OsWake, false)->UseRealTime();
  benchmark::RegisterBenchmark("peer/wake/threads", PeerWake, false)->UseRealTime();
  benchmark::RegisterBenchmark("os/wake/processes", OsWake, true)->UseRealTime();
  benchmark::RegisterBenchmark("peer/wake/processes", PeerWake, true)->UseRealTime();
  benchmark::RegisterBenchmark("os/abandon/mutex", OsAbandonMutex)
      ->UseManualTime()
      ->Iterations(20)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("peer/abandon/mutex", PeerAbandonMutex)
      ->UseManualTime()
      ->Iterations(20)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("os/abandon/process", OsAbandonProcess)
      ->UseManualTime()
      ->Iterations(20)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

OS_BENCH_MAIN()
