// The log writer against two peers, all writing into files of one folder on
// disk in the same run:
//
// - floor: a loop making the system calls a line needs and nothing else
//   (open with O_APPEND, one write of the same bytes, close). The writer's
//   own work per line is what it costs above this.
// - spdlog: the logger a user would pick, basic_file_sink_mt flushing every
//   line. It keeps its file open, so it makes one write per line where the
//   log opens and closes the file (which is what lets several processes share
//   one file); the ratio shows that price.
//
// Cases:
//   line80_floor, line80_spdlog   one line with an 80-character message
//   dropped_spdlog                a call dropped by its level
//   threads_floor/threads:N       lines from 1, 4 and 16 threads (items/s = lines/s)
//   processes_floor               4 processes writing 20000 lines each into one file
//
// Without spdlog (its package missing at configure time) the spdlog cases are
// left out.
#include "benchratio.h"

#include "log/os_coslog.h"
#include "platform/osplatform.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#ifdef OS_BENCH_HAVE_SPDLOG
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

namespace fs = std::filesystem;

namespace {

const std::string kMessage(80, 'm');

fs::path FolderPath() { return fs::temp_directory_path() / ("zor_bench_log_" + std::to_string(OsPlatformProcessId())); }

const fs::path& BenchFolder() {
  static const fs::path s_path = [] {
    fs::path path = FolderPath();
    fs::create_directories(path);
    return path;
  }();
  return s_path;
}

std::string BenchFile(const char* a_szName) { return (BenchFolder() / a_szName).string(); }

void Empty(const std::string& a_szPath) { truncate(a_szPath.c_str(), 0); }

// The log the os cases write through: trace on, echo off.
COsLog& BenchLog() {
  static COsLog* s_poslog = [] {
    COsLog* poslog = new COsLog("bench_log", BenchFile("os.log").c_str(), 1, nullptr);
    poslog->EchoSet(0);
    return poslog;
  }();
  return *s_poslog;
}

void WriteLine(COsLog& a_oslog) {
  OsLogPrintf(&a_oslog, "os_cosbench", __LINE__, OS_LOG_DEBUG, "%s", kMessage.c_str());
}

// The bytes of one line of the log, as the floor writes them.
const std::string& FloorLine() {
  static const std::string s_szLine =
      "00042 123456789 os_cosbench                          61     0 T1234 S9 V. " + kMessage + "\r\n";
  return s_szLine;
}

void FloorWriteLine(const char* a_szPath) {
  const int iFd = open(a_szPath, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (iFd < 0) return;
  if (write(iFd, FloorLine().data(), FloorLine().size()) < 0) std::perror("write");
  close(iFd);
}

// --- One line ----------------------------------------------------------------

void OsLine(benchmark::State& a_state) {
  Empty(BenchFile("os.log"));
  COsLog& oslog = BenchLog();
  for (auto _ : a_state) WriteLine(oslog);
  a_state.SetItemsProcessed(a_state.iterations());
}

void FloorLineCase(benchmark::State& a_state) {
  const std::string szPath = BenchFile("floor.log");
  Empty(szPath);
  for (auto _ : a_state) FloorWriteLine(szPath.c_str());
  a_state.SetItemsProcessed(a_state.iterations());
}

BENCHMARK(OsLine)->Name("os/line80_floor");
BENCHMARK(FloorLineCase)->Name("peer/line80_floor");

#ifdef OS_BENCH_HAVE_SPDLOG
std::shared_ptr<spdlog::logger> SpdLogger() {
  static std::shared_ptr<spdlog::logger> s_plogger = [] {
    auto plogger = spdlog::basic_logger_mt("bench", BenchFile("spdlog.log"), true);
    plogger->set_level(spdlog::level::trace);
    plogger->flush_on(spdlog::level::trace);
    return plogger;
  }();
  return s_plogger;
}

void SpdlogLine(benchmark::State& a_state) {
  auto plogger = SpdLogger();
  for (auto _ : a_state) plogger->debug("{}", kMessage);
  a_state.SetItemsProcessed(a_state.iterations());
}

BENCHMARK(OsLine)->Name("os/line80_spdlog");
BENCHMARK(SpdlogLine)->Name("peer/line80_spdlog");

// --- A call dropped by its level ---------------------------------------------

void OsDropped(benchmark::State& a_state) {
  static COsLog* s_poslog = new COsLog("bench_log", BenchFile("dropped.log").c_str(), OS_LOG_FLAG_BRIEF, nullptr);
  for (auto _ : a_state) WriteLine(*s_poslog);
}

void SpdlogDropped(benchmark::State& a_state) {
  static std::shared_ptr<spdlog::logger> s_plogger = [] {
    auto plogger = spdlog::basic_logger_mt("dropped", BenchFile("spdlog_dropped.log"), true);
    plogger->set_level(spdlog::level::info);
    return plogger;
  }();
  for (auto _ : a_state) s_plogger->debug("{}", kMessage);
}

BENCHMARK(OsDropped)->Name("os/dropped_spdlog");
BENCHMARK(SpdlogDropped)->Name("peer/dropped_spdlog");
#endif

// --- Threads -------------------------------------------------------------------

void OsThreads(benchmark::State& a_state) {
  if (a_state.thread_index() == 0) Empty(BenchFile("os.log"));
  COsLog& oslog = BenchLog();
  for (auto _ : a_state) WriteLine(oslog);
  a_state.SetItemsProcessed(a_state.iterations());
}

void FloorThreads(benchmark::State& a_state) {
  const std::string szPath = BenchFile("floor.log");
  if (a_state.thread_index() == 0) Empty(szPath);
  for (auto _ : a_state) FloorWriteLine(szPath.c_str());
  a_state.SetItemsProcessed(a_state.iterations());
}

BENCHMARK(OsThreads)->Name("os/threads_floor")->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK(FloorThreads)->Name("peer/threads_floor")->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

// --- Processes -----------------------------------------------------------------

constexpr int kProcesses = 4;
constexpr int kProcessLines = 20000;

// Runs a_fnWrite(path) kProcessLines times in each of kProcesses children at once.
template <typename Fn>
void RunProcesses(const std::string& a_szPath, Fn a_fnWrite) {
  pid_t apid[kProcesses];
  for (pid_t& pid : apid) {
    pid = fork();
    if (pid == 0) {
      a_fnWrite(a_szPath);
      _exit(0);
    }
  }
  for (pid_t pid : apid) {
    int iStatus = 0;
    if (pid > 0) waitpid(pid, &iStatus, 0);
  }
}

void OsProcesses(benchmark::State& a_state) {
  const std::string szPath = BenchFile("processes.log");
  Empty(szPath);
  for (auto _ : a_state) {
    RunProcesses(szPath, [](const std::string& a_szPath) {
      COsLog oslog("bench_log", a_szPath.c_str(), 1, nullptr);
      for (int i = 0; i < kProcessLines; ++i) WriteLine(oslog);
    });
  }
  a_state.SetItemsProcessed(a_state.iterations() * kProcesses * kProcessLines);
}

void FloorProcesses(benchmark::State& a_state) {
  const std::string szPath = BenchFile("processes_floor.log");
  Empty(szPath);
  for (auto _ : a_state) {
    RunProcesses(szPath, [](const std::string& a_szPath) {
      for (int i = 0; i < kProcessLines; ++i) FloorWriteLine(a_szPath.c_str());
    });
  }
  a_state.SetItemsProcessed(a_state.iterations() * kProcesses * kProcessLines);
}

BENCHMARK(OsProcesses)->Name("os/processes_floor")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FloorProcesses)->Name("peer/processes_floor")->UseRealTime()->Unit(benchmark::kMillisecond);

// Removes the folder when the program ends.
struct FolderCleanup {
  ~FolderCleanup() {
    std::error_code ec;
    fs::remove_all(FolderPath(), ec);
  }
} s_foldercleanup;

}  // namespace

OS_BENCH_MAIN();
