// The sync benchmark on Win32, run under wine: a plain program (Google
// Benchmark is not built for mingw) that hands a named event back and forth
// between two threads and between two processes (the program starts itself
// as the other side) against two raw named Win32 events (CreateEventW,
// SetEvent, WaitForSingleObject); five runs of each side, taking turns, the
// best of each kept, and their ratio:
//   /usr/lib/wine/wine64 build/win64/bench/win32/bench_sync_win32.exe
#include "sync/os_cossync.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr int kRounds = 5000;
constexpr int kRuns = 5;
using Clock = std::chrono::steady_clock;

std::string Name(const char* a_szSide, const char* a_szTag) {
  return std::string("zor_bench_") + a_szSide + "_" + a_szTag + "_" + std::to_string(GetCurrentProcessId());
}

std::wstring Wide(const std::string& a_sz) { return std::wstring(a_sz.begin(), a_sz.end()); }

// The answering sides: wait on ping, set pong, a_iRounds times.
void OsAnswer(const std::string& a_szPing, const std::string& a_szPong, int a_iRounds) {
  COsSync ossyncPing, ossyncPong;
  if (ossyncPing.EventOpen(a_szPing.c_str()) != OS_STS_SUCCESS ||
      ossyncPong.EventOpen(a_szPong.c_str()) != OS_STS_SUCCESS)
    return;
  ossyncPong.EventSet();  // ready
  for (int i = 0; i < a_iRounds; ++i) {
    if (ossyncPing.EventWait(-1) != OS_STS_SUCCESS) return;
    ossyncPong.EventSet();
  }
}

void PeerAnswer(const std::string& a_szPing, const std::string& a_szPong, int a_iRounds) {
  HANDLE hPing = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, Wide("Global\\" + a_szPing).c_str());
  HANDLE hPong = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, Wide("Global\\" + a_szPong).c_str());
  if (hPong) SetEvent(hPong);  // ready
  for (int i = 0; hPing && hPong && i < a_iRounds; ++i) {
    if (WaitForSingleObject(hPing, INFINITE) != WAIT_OBJECT_0) break;
    SetEvent(hPong);
  }
  if (hPing) CloseHandle(hPing);
  if (hPong) CloseHandle(hPong);
}

// This program again, as the answering side of a_szSide.
HANDLE StartAnswer(const char* a_szSide, const std::string& a_szPing, const std::string& a_szPong) {
  wchar_t wszProgram[MAX_PATH];
  if (GetModuleFileNameW(nullptr, wszProgram, MAX_PATH) == 0) return nullptr;
  std::wstring wszLine = L"\"" + std::wstring(wszProgram) + L"\" " + Wide(a_szSide) + L" " + Wide(a_szPing) + L" " +
                         Wide(a_szPong) + L" " + std::to_wstring(kRounds);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, wszLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

// Nanoseconds per round trip.
double OsRoundTrip(bool a_bProcess) {
  const std::string szPing = Name("os", "ping"), szPong = Name("os", "pong");
  COsSync ossyncPing, ossyncPong;
  if (ossyncPing.EventCreate(szPing.c_str(), nullptr) != OS_STS_SUCCESS ||
      ossyncPong.EventCreate(szPong.c_str(), nullptr) != OS_STS_SUCCESS)
    return -1;
  HANDLE hProcess = nullptr;
  std::thread thread;
  if (a_bProcess) {
    if (!(hProcess = StartAnswer("os", szPing, szPong))) return -1;
  } else {
    thread = std::thread(OsAnswer, szPing, szPong, kRounds);
  }
  ossyncPong.EventWait(-1);  // the other side is ready
  const Clock::time_point tStart = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    ossyncPing.EventSet();
    ossyncPong.EventWait(-1);
  }
  const double dNs = std::chrono::duration<double, std::nano>(Clock::now() - tStart).count() / kRounds;
  if (a_bProcess) {
    WaitForSingleObject(hProcess, INFINITE);
    CloseHandle(hProcess);
  } else {
    thread.join();
  }
  return dNs;
}

double PeerRoundTrip(bool a_bProcess) {
  const std::string szPing = Name("peer", "ping"), szPong = Name("peer", "pong");
  HANDLE hPing = CreateEventW(nullptr, FALSE, FALSE, Wide("Global\\" + szPing).c_str());
  HANDLE hPong = CreateEventW(nullptr, FALSE, FALSE, Wide("Global\\" + szPong).c_str());
  if (!hPing || !hPong) return -1;
  HANDLE hProcess = nullptr;
  std::thread thread;
  if (a_bProcess) {
    if (!(hProcess = StartAnswer("peer", szPing, szPong))) return -1;
  } else {
    thread = std::thread(PeerAnswer, szPing, szPong, kRounds);
  }
  WaitForSingleObject(hPong, INFINITE);  // the other side is ready
  const Clock::time_point tStart = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    SetEvent(hPing);
    WaitForSingleObject(hPong, INFINITE);
  }
  const double dNs = std::chrono::duration<double, std::nano>(Clock::now() - tStart).count() / kRounds;
  if (a_bProcess) {
    WaitForSingleObject(hProcess, INFINITE);
    CloseHandle(hProcess);
  } else {
    thread.join();
  }
  CloseHandle(hPing);
  CloseHandle(hPong);
  return dNs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5) {  // the answering side of a run between processes
    const int iRounds = std::atoi(argv[4]);
    if (std::strcmp(argv[1], "os") == 0) OsAnswer(argv[2], argv[3], iRounds);
    if (std::strcmp(argv[1], "peer") == 0) PeerAnswer(argv[2], argv[3], iRounds);
    return 0;
  }
  // The two sides take turns, and each keeps its best run: the machine's
  // other load (and wine's server) only ever adds time.
  std::printf("%-24s %14s %14s %12s\n", "case (ns per round trip)", "os", "peer", "os / peer");
  for (const bool bProcess : {false, true}) {
    double dOs = 0, dPeer = 0;
    for (int iRun = 0; iRun < kRuns; ++iRun) {
      const double dOsRun = OsRoundTrip(bProcess);
      const double dPeerRun = PeerRoundTrip(bProcess);
      if (iRun == 0 || dOsRun < dOs) dOs = dOsRun;
      if (iRun == 0 || dPeerRun < dPeer) dPeer = dPeerRun;
    }
    std::printf("%-24s %14.0f %14.0f %12.3f\n", bProcess ? "wake/processes" : "wake/threads", dOs, dPeer,
                dPeer > 0 ? dOs / dPeer : 0.0);
  }
  return 0;
}
