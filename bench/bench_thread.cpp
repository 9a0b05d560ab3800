// Spawning and timers against the system's own facilities. The machine may be
// busy with other work, so each pair is measured together: the library and
// its peer take turns, and a changing load falls on both alike. Both sides are measured in the first of the pair's
// cases, and each case reports its own side.
// - spawn: COsThread::Spawn of a program that exits at once against a plain
//   posix_spawn of it, until the call returns with the program running (the
//   child is reaped outside the timed part); the median of 300 turns each.
//   "duties/spawn" is posix_spawn doing what Spawn must do besides (closing
//   the descriptors in the child, changing to the program's folder, opening
//   a process descriptor), taking its turn with them.
//   "fork/spawn" shows fork and exec beside them, timed until the exec, which
//   grows with the parent's memory. --parent-mib=N gives the parent N MiB of
//   touched memory first (default 0, a short run; 2048 for the issue's
//   figure).
// - timer: the 99th percentile of how late the deadlines of a COsTime are
//   served, against a timerfd read loop at the same period, the two by turns;
//   the median of five runs each, with the median lateness as the counter
//   "p50_us".
// - stop: how long TimerStop takes to return after the running callback has
//   ended (the goal is within 1 ms), against a plain thread told to stop by
//   a flag and a condition variable and joined; the median of 20 stops per
//   iteration, the longest as the counter "max_us".
#include "benchratio.h"

#include "thread/os_costhread.h"
#include "time/os_costime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Spawn publishes the services arguments built from the program's document.
const char* g_szOsProgramArguments = "";

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kChild = "/bin/true";

// The a_iPercent-th percentile of a_vValues (0 for none).
double Percentile(std::vector<double> a_vValues, int a_iPercent) {
  if (a_vValues.empty()) return 0;
  std::sort(a_vValues.begin(), a_vValues.end());
  return a_vValues[std::min(a_vValues.size() - 1, a_vValues.size() * a_iPercent / 100)];
}

// The two sides of a pair: the samples of the library and of its peer.
struct Pair {
  std::vector<double> vOs, vPeer;
  std::vector<double> vOsP50, vPeerP50;  // timers: the median lateness of each run
  bool bFailed = false;
};

double Seconds(Clock::duration a_duration) { return std::chrono::duration<double>(a_duration).count(); }

// --- spawn -------------------------------------------------------------------

// posix_spawn with what Spawn must do besides: every descriptor above the
// standard three closed in the child, the program's folder as its working
// folder, and a process descriptor to watch it by. The time until it returns.
double DutiesSpawn(char** a_aszArgv, bool* a_pbFailed) {
  const Clock::time_point t = Clock::now();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawn_file_actions_addchdir_np(&actions, "/bin");
  pid_t pid = -1;
  *a_pbFailed |= posix_spawn(&pid, kChild, &actions, nullptr, a_aszArgv, environ) != 0;
  posix_spawn_file_actions_destroy(&actions);
  const int iPidfd = pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
  const double d = Seconds(Clock::now() - t);
  if (iPidfd >= 0) close(iPidfd);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return d;
}

// Spawn, posix_spawn and the same with Spawn's duties by turns; each sample
// the time until the call returns.
std::vector<double> s_vDuties;

const Pair& SpawnPair() {
  static const Pair s_pair = [] {
    Pair pair;
    COsThread osthread;
    char* aszArgv[] = {const_cast<char*>("true"), nullptr};
    for (int i = 0; i < 300 && !pair.bFailed; ++i) {
      s_vDuties.push_back(DutiesSpawn(aszArgv, &pair.bFailed));
      Clock::time_point t = Clock::now();
      pair.bFailed = osthread.Spawn(0, kChild, "true", nullptr) != OS_STS_SUCCESS;
      pair.vOs.push_back(Seconds(Clock::now() - t));
      osthread.SpawnWait(-1);
      pid_t pid = -1;
      t = Clock::now();
      pair.bFailed |= posix_spawn(&pid, kChild, nullptr, nullptr, aszArgv, environ) != 0;
      pair.vPeer.push_back(Seconds(Clock::now() - t));
      if (pid > 0) waitpid(pid, nullptr, 0);
    }
    return pair;
  }();
  return s_pair;
}

// Reports the median of one side of a pair as the case's time.
void ReportSide(benchmark::State& a_state, const Pair& a_pair, const std::vector<double>& a_vSide,
                const std::vector<double>* a_pvP50) {
  if (a_pair.bFailed) {
    a_state.SkipWithError("a side failed");
    return;
  }
  for (auto _ : a_state) a_state.SetIterationTime(Percentile(a_vSide, 50));
  if (a_pvP50) a_state.counters["p50_us"] = Percentile(*a_pvP50, 50) * 1e6;
}

void OsSpawn(benchmark::State& a_state) { ReportSide(a_state, SpawnPair(), SpawnPair().vOs, nullptr); }
void PeerSpawn(benchmark::State& a_state) { ReportSide(a_state, SpawnPair(), SpawnPair().vPeer, nullptr); }
void DutiesSpawnCase(benchmark::State& a_state) { ReportSide(a_state, SpawnPair(), s_vDuties, nullptr); }

void ForkSpawn(benchmark::State& a_state) {
  char* aszArgv[] = {const_cast<char*>("true"), nullptr};
  for (auto _ : a_state) {
    // As a spawn does, the parent waits until the child has run the program:
    // a pipe closed on exec tells it.
    int aiPipe[2];
    if (pipe2(aiPipe, O_CLOEXEC) != 0) {
      a_state.SkipWithError("pipe2 failed");
      break;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      execve(kChild, aszArgv, environ);
      _exit(127);
    }
    close(aiPipe[1]);
    char c;
    while (read(aiPipe[0], &c, 1) > 0) {
    }
    close(aiPipe[0]);
    a_state.PauseTiming();
    waitpid(pid, nullptr, 0);
    a_state.ResumeTiming();
  }
}

// --- timer period --------------------------------------------------------------

// How late, in seconds, each deadline of a periodic timer was served. Call j
// came at a_vtimes[j] for deadline a_vllDeadline[j] (deadlines counted from 1,
// n periods after the schedule's origin); a deadline skipped while the timer
// was late is served by the next call, as one timerfd read serves every
// expiration it reports. The origin is the latest instant no call came
// before its deadline from, so neither side is charged for its start.
std::vector<double> Lateness(const std::vector<Clock::time_point>& a_vtimes, const std::vector<int64_t>& a_vllDeadline,
                             Clock::duration a_period) {
  if (a_vtimes.empty()) return {};
  Clock::time_point tOrigin = Clock::time_point::max();
  for (size_t i = 0; i < a_vtimes.size(); ++i) tOrigin = std::min(tOrigin, a_vtimes[i] - a_vllDeadline[i] * a_period);
  std::vector<double> vLate;
  int64_t llDeadline = 1;
  for (size_t i = 0; i < a_vtimes.size(); ++i) {
    for (; llDeadline <= a_vllDeadline[i]; ++llDeadline)
      vLate.push_back(std::chrono::duration<double>(a_vtimes[i] - (tOrigin + llDeadline * a_period)).count());
  }
  return vLate;
}

// The deadlines the calls of a COsTime served: the first is deadline 1; after
// each call the next is the first deadline still ahead (the timer skips
// those already past), found against the origin as the calls so far place it.
std::vector<int64_t> TimerDeadlines(const std::vector<Clock::time_point>& a_vtimes, Clock::duration a_period) {
  std::vector<int64_t> vllDeadline;
  Clock::time_point tOrigin = Clock::time_point::max();
  for (size_t i = 0; i < a_vtimes.size(); ++i) {
    int64_t llDeadline = 1;
    if (i > 0) llDeadline = std::max(vllDeadline.back() + 1, (a_vtimes[i - 1] - tOrigin) / a_period + 1);
    vllDeadline.push_back(llDeadline);
    tOrigin = std::min(tOrigin, a_vtimes[i] - llDeadline * a_period);
  }
  return vllDeadline;
}

struct Ticks {
  std::mutex mutex;
  std::condition_variable condition;
  std::vector<Clock::time_point> vtimes;
  size_t sizetWanted = 0;
};

void TickCallback(void* a_pv) {
  const Clock::time_point t = Clock::now();
  Ticks& ticks = *static_cast<Ticks*>(a_pv);
  std::lock_guard<std::mutex> lock(ticks.mutex);
  if (ticks.vtimes.size() < ticks.sizetWanted) {
    ticks.vtimes.push_back(t);
    if (ticks.vtimes.size() == ticks.sizetWanted) ticks.condition.notify_all();
  }
}

// How late the calls of a timerfd read loop of period a_lPeriod ms came, for
// a_sizetTicks calls.
std::vector<double> PeerTimerRun(int32_t a_lPeriod, size_t a_sizetTicks) {
  std::vector<Clock::time_point> vtimes;
  std::vector<int64_t> vllDeadline;  // the last expiration each read reports
  vtimes.reserve(a_sizetTicks);
  vllDeadline.reserve(a_sizetTicks);
  const int iFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  if (iFd < 0) return {};
  itimerspec its{};
  its.it_value.tv_nsec = a_lPeriod * 1000000L;
  its.it_interval = its.it_value;
  timerfd_settime(iFd, 0, &its, nullptr);
  std::thread thread([&] {
    while (vtimes.size() < a_sizetTicks) {
      uint64_t u64Expirations = 0;
      if (read(iFd, &u64Expirations, sizeof(u64Expirations)) != sizeof(u64Expirations)) break;
      vtimes.push_back(Clock::now());
      vllDeadline.push_back((vllDeadline.empty() ? 0 : vllDeadline.back()) + static_cast<int64_t>(u64Expirations));
    }
  });
  thread.join();
  close(iFd);
  return Lateness(vtimes, vllDeadline, std::chrono::milliseconds(a_lPeriod));
}

// How late the calls of a COsTime of period a_lPeriod ms came, for
// a_sizetTicks calls; empty when the timer did not start.
std::vector<double> OsTimerRun(int32_t a_lPeriod, size_t a_sizetTicks) {
  Ticks ticks;
  ticks.vtimes.reserve(a_sizetTicks);
  ticks.sizetWanted = a_sizetTicks;
  COsTime ostime;
  if (ostime.TimerStart(a_lPeriod, TickCallback, &ticks) != OS_STS_SUCCESS) return {};
  {
    std::unique_lock<std::mutex> lock(ticks.mutex);
    ticks.condition.wait(lock, [&] { return ticks.vtimes.size() == a_sizetTicks; });
  }
  ostime.TimerStop();
  const auto period = std::chrono::milliseconds(a_lPeriod);
  return Lateness(ticks.vtimes, TimerDeadlines(ticks.vtimes, period), period);
}

// A COsTime and a timerfd loop of period a_lPeriod ms by turns, a_sizetTicks
// calls each, kTimerRuns times; per run each side's 99th and 50th percentile.
// Run at once, the two would share the processors, and a percentile would
// count the other's wake-ups as much as its own side's.
constexpr int kTimerRuns = 5;

Pair TimerPair(int32_t a_lPeriod, size_t a_sizetTicks) {
  Pair pair;
  for (int iRun = 0; iRun < kTimerRuns && !pair.bFailed; ++iRun) {
    const std::vector<double> vOs = OsTimerRun(a_lPeriod, a_sizetTicks);
    const std::vector<double> vPeer = PeerTimerRun(a_lPeriod, a_sizetTicks);
    pair.bFailed = vOs.empty() || vPeer.empty();
    pair.vOs.push_back(Percentile(vOs, 99));
    pair.vOsP50.push_back(Percentile(vOs, 50));
    pair.vPeer.push_back(Percentile(vPeer, 99));
    pair.vPeerP50.push_back(Percentile(vPeer, 50));
  }
  return pair;
}

// The pair of a period, measured once.
const Pair& TimerPairOf(int32_t a_lPeriod, size_t a_sizetTicks) {
  static std::map<int32_t, Pair> s_mapPairs;
  auto it = s_mapPairs.find(a_lPeriod);
  if (it == s_mapPairs.end()) it = s_mapPairs.emplace(a_lPeriod, TimerPair(a_lPeriod, a_sizetTicks)).first;
  return it->second;
}

void OsTimer(benchmark::State& a_state) {
  const Pair& pair = TimerPairOf(static_cast<int32_t>(a_state.range(0)), static_cast<size_t>(a_state.range(1)));
  ReportSide(a_state, pair, pair.vOs, &pair.vOsP50);
}

void PeerTimer(benchmark::State& a_state) {
  const Pair& pair = TimerPairOf(static_cast<int32_t>(a_state.range(0)), static_cast<size_t>(a_state.range(1)));
  ReportSide(a_state, pair, pair.vPeer, &pair.vPeerP50);
}

// --- stop latency --------------------------------------------------------------

constexpr auto kCallbackRun = std::chrono::milliseconds(2);

struct StopProbe {
  std::atomic<bool> bInside{false};
  std::atomic<Clock::rep> repEnd{0};
};

void StopCallback(void* a_pv) {
  StopProbe& probe = *static_cast<StopProbe*>(a_pv);
  probe.bInside = true;
  const Clock::time_point tEnd = Clock::now() + kCallbackRun;
  while (Clock::now() < tEnd) {
  }
  probe.repEnd = Clock::now().time_since_epoch().count();
}

double StopDelay(const StopProbe& a_probe, Clock::time_point a_tReturned) {
  return std::chrono::duration<double>(a_tReturned - Clock::time_point(Clock::duration(a_probe.repEnd.load()))).count();
}

// Runs a_fnStop (one stop, giving its delay) kStops times per iteration; the
// iteration's time is the median delay, the counter "max_us" the longest.
constexpr int kStops = 20;

template <typename Fn>
void StopRounds(benchmark::State& a_state, Fn a_fnStop) {
  double dMax = 0;
  for (auto _ : a_state) {
    std::vector<double> vDelays;
    for (int i = 0; i < kStops; ++i) vDelays.push_back(a_fnStop());
    dMax = std::max(dMax, Percentile(vDelays, 100));
    a_state.SetIterationTime(Percentile(vDelays, 50));
  }
  a_state.counters["max_us"] = dMax * 1e6;
}

void OsStop(benchmark::State& a_state) {
  StopRounds(a_state, [] {
    StopProbe probe;
    COsTime ostime;
    ostime.TimerStart(1, StopCallback, &probe);
    while (!probe.bInside) std::this_thread::yield();
    ostime.TimerStop();
    return StopDelay(probe, Clock::now());
  });
}

void PeerStop(benchmark::State& a_state) {
  StopRounds(a_state, [] {
    StopProbe probe;
    std::mutex mutex;
    std::condition_variable condition;
    bool bStop = false;
    std::thread thread([&] {
      std::unique_lock<std::mutex> lock(mutex);
      for (auto tNext = Clock::now() + std::chrono::milliseconds(1); !bStop; tNext += std::chrono::milliseconds(1)) {
        if (condition.wait_until(lock, tNext, [&] { return bStop; })) break;
        lock.unlock();
        StopCallback(&probe);
        lock.lock();
      }
    });
    while (!probe.bInside) std::this_thread::yield();
    {
      std::lock_guard<std::mutex> lock(mutex);
      bStop = true;
    }
    condition.notify_all();
    thread.join();
    return StopDelay(probe, Clock::now());
  });
}

// --- registration --------------------------------------------------------------

void Register() {
  benchmark::RegisterBenchmark("os/spawn", OsSpawn)->UseManualTime()->Iterations(1);
  benchmark::RegisterBenchmark("peer/spawn", PeerSpawn)->UseManualTime()->Iterations(1);
  benchmark::RegisterBenchmark("duties/spawn", DutiesSpawnCase)->UseManualTime()->Iterations(1);
  benchmark::RegisterBenchmark("fork/spawn", ForkSpawn)->UseRealTime();
  for (auto [lPeriod, lTicks] : {std::pair{1, 1000}, std::pair{10, 200}}) {
    benchmark::RegisterBenchmark("os/timer_p99_late", OsTimer)->Args({lPeriod, lTicks})->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark("peer/timer_p99_late", PeerTimer)
        ->Args({lPeriod, lTicks})
        ->UseManualTime()
        ->Iterations(1);
  }
  benchmark::RegisterBenchmark("os/timer_stop_after_callback", OsStop)->UseManualTime()->Iterations(5);
  benchmark::RegisterBenchmark("peer/timer_stop_after_callback", PeerStop)->UseManualTime()->Iterations(5);
}

}  // namespace

int main(int argc, char** argv) {
  // --parent-mib=N: the parent's size for the spawn cases, memory it has touched.
  size_t sizetParentMib = 0;
  std::vector<char*> vArgs;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--parent-mib=", 13) == 0) sizetParentMib = std::strtoull(argv[i] + 13, nullptr, 10);
    else vArgs.push_back(argv[i]);
  }
  std::vector<char> vParent(sizetParentMib << 20);
  for (size_t i = 0; i < vParent.size(); i += 4096) vParent[i] = 1;
  if (sizetParentMib) std::printf("parent: %zu MiB touched\n", sizetParentMib);
  int iArgs = static_cast<int>(vArgs.size());
  benchmark::Initialize(&iArgs, vArgs.data());
  Register();
  osbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
