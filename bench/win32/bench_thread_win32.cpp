// Spawning on Win32 (under wine here): COsThread::Spawn of a program that
// ends at once against a plain CreateProcessW of it, by turns, so that a
// changing load falls on both alike; each sample is the time until the call
// returns (the child is waited for outside it). Prints the median of each
// side and their ratio (library over peer). Arguments: --turns=N (default
// 40), --parent-mib=N (the parent's touched memory first, default 0).
#include "thread/os_costhread.h"

#include "support/osprocess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

// Spawn publishes the services arguments built from the program's document.
const char* g_szOsProgramArguments = "";

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> a_vValues) {
  if (a_vValues.empty()) return 0;
  std::sort(a_vValues.begin(), a_vValues.end());
  return a_vValues[a_vValues.size() / 2];
}

double Microseconds(Clock::duration a_duration) {
  return std::chrono::duration<double, std::micro>(a_duration).count();
}

}  // namespace

int main(int argc, char** argv) {
  int iTurns = 40;
  size_t sizetParentMib = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--turns=", 8) == 0) iTurns = std::max(1, std::atoi(argv[i] + 8));
    if (std::strncmp(argv[i], "--parent-mib=", 13) == 0) sizetParentMib = std::strtoull(argv[i] + 13, nullptr, 10);
  }
  std::vector<char> vParent(sizetParentMib << 20);
  for (size_t i = 0; i < vParent.size(); i += 4096) vParent[i] = 1;

  const std::string szChild = ostest::NativeProgramPath(OS_BENCH_SPAWNCHILD);
  std::wstring wszCommandLine = L"\"" + std::filesystem::path(szChild).wstring() + L"\"";
  std::vector<double> vOs, vPeer;
  COsThread osthread;
  for (int i = 0; i < iTurns; ++i) {
    Clock::time_point t = Clock::now();
    if (osthread.Spawn(0, szChild.c_str(), "child", nullptr) != OS_STS_SUCCESS) {
      std::fprintf(stderr, "Spawn failed\n");
      return 1;
    }
    vOs.push_back(Microseconds(Clock::now() - t));
    osthread.SpawnWait(-1);

    STARTUPINFOW startupinfo = {};
    startupinfo.cb = sizeof(startupinfo);
    PROCESS_INFORMATION processinformation = {};
    std::wstring wszLine = wszCommandLine;  // CreateProcessW may write to it
    t = Clock::now();
    if (!CreateProcessW(nullptr, wszLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                        &startupinfo, &processinformation)) {
      std::fprintf(stderr, "CreateProcessW failed: %lu\n", GetLastError());
      return 1;
    }
    vPeer.push_back(Microseconds(Clock::now() - t));
    WaitForSingleObject(processinformation.hProcess, INFINITE);
    CloseHandle(processinformation.hThread);
    CloseHandle(processinformation.hProcess);
  }
  if (sizetParentMib) std::printf("parent: %zu MiB touched\n", sizetParentMib);
  std::printf("%-24s %12s %12s\n", "case (median, us)", "os", "peer");
  std::printf("%-24s %12.1f %12.1f\n", "spawn", Median(vOs), Median(vPeer));
  std::printf("\n%-24s %12s\n", "case", "os / peer");
  std::printf("%-24s %12.3f\n", "spawn", Median(vOs) / Median(vPeer));
  return 0;
}
