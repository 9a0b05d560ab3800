// A second process for the tests: a program of the build started with its
// arguments (never through a shell), optionally with its standard output and
// error in files, and waited for. Under wine the build's Unix paths are
// reached through drive Z:.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace ostest {

// A program's path as the system starts it: on Windows a Unix path of the
// build becomes "Z:\..."; elsewhere it stays as it is.
inline std::string NativeProgramPath(std::string a_szPath) {
#ifdef _WIN32
  if (!a_szPath.empty() && a_szPath[0] == '/') a_szPath = "Z:" + a_szPath;
  for (char& c : a_szPath) {
    if (c == '/') c = '\\';
  }
#endif
  return a_szPath;
}

class Process {
public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { Wait(); }

  // Starts a_szProgram with a_vArgs. With a_szOut / a_szErr given, its
  // standard output / error go to those files (created or truncated).
  bool Start(const std::string& a_szProgram, const std::vector<std::string>& a_vArgs, const std::string& a_szOut = {},
             const std::string& a_szErr = {}) {
    Wait();
    const std::string szProgram = NativeProgramPath(a_szProgram);
#ifdef _WIN32
    namespace fs = std::filesystem;
    std::wstring wszLine = L"\"" + fs::path(szProgram).wstring() + L"\"";
    for (const std::string& szArg : a_vArgs) wszLine += L" \"" + fs::path(szArg).wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    // Redirected output needs inheritable handles, handed over as the
    // standard ones.
    const bool bRedirect = !a_szOut.empty() || !a_szErr.empty();
    HANDLE hOut = nullptr;
    HANDLE hErr = nullptr;
    if (bRedirect) {
      SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
      if (!a_szOut.empty())
        hOut = CreateFileW(fs::path(a_szOut).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
      if (!a_szErr.empty())
        hErr = CreateFileW(fs::path(a_szErr).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdInput = nullptr;
      si.hStdOutput = hOut;
      si.hStdError = hErr;
    }
    PROCESS_INFORMATION pi{};
    const BOOL bStarted = CreateProcessW(nullptr, wszLine.data(), nullptr, nullptr, bRedirect ? TRUE : FALSE, 0,
                                         nullptr, nullptr, &si, &pi);
    if (hOut && hOut != INVALID_HANDLE_VALUE) CloseHandle(hOut);
    if (hErr && hErr != INVALID_HANDLE_VALUE) CloseHandle(hErr);
    if (!bStarted) return false;
    m_hProcess = pi.hProcess;
    m_hThread = pi.hThread;
    m_dwThreadId = pi.dwThreadId;
    return true;
#else
    std::vector<std::string> vArgs{szProgram};
    vArgs.insert(vArgs.end(), a_vArgs.begin(), a_vArgs.end());
    std::vector<char*> vpszArgv;
    for (std::string& szArg : vArgs) vpszArgv.push_back(szArg.data());
    vpszArgv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!a_szOut.empty())
      posix_spawn_file_actions_addopen(&actions, 1, a_szOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!a_szErr.empty())
      posix_spawn_file_actions_addopen(&actions, 2, a_szErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int iSpawn = posix_spawn(&pid, szProgram.c_str(), &actions, nullptr, vpszArgv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (iSpawn != 0) return false;
    m_pid = pid;
    return true;
#endif
  }

  // Waits for the end of the process: its exit code, or -1 when none was
  // started, it ended by a signal or the caller already collected it.
  int Wait() {
#ifdef _WIN32
    if (!m_hProcess) return -1;
    WaitForSingleObject(m_hProcess, INFINITE);
    DWORD dwExit = 0;
    const BOOL bCode = GetExitCodeProcess(m_hProcess, &dwExit);
    CloseHandle(m_hThread);
    CloseHandle(m_hProcess);
    m_hProcess = nullptr;
    m_hThread = nullptr;
    m_dwThreadId = 0;
    return bCode ? static_cast<int>(dwExit) : -1;
#else
    if (m_pid <= 0) return -1;
    int iStatus = 0;
    pid_t pid = 0;
    do {
      pid = waitpid(m_pid, &iStatus, 0);
    } while (pid < 0 && errno == EINTR);
    m_pid = 0;
    return pid > 0 && WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
#endif
  }

#ifdef _WIN32
  // The process handle and its main thread's id (the thread handle stays
  // open until Wait).
  HANDLE Handle() const { return m_hProcess; }
  DWORD ThreadId() const { return m_dwThreadId; }
#else
  pid_t Pid() const { return m_pid; }
#endif

private:
#ifdef _WIN32
  HANDLE m_hProcess = nullptr;
  HANDLE m_hThread = nullptr;
  DWORD m_dwThreadId = 0;
#else
  pid_t m_pid = 0;
#endif
};

// Runs a program to its end: its exit code, or -1 when it cannot start.
inline int RunProgram(const std::string& a_szProgram, const std::vector<std::string>& a_vArgs,
                      const std::string& a_szOut = {}, const std::string& a_szErr = {}) {
  Process process;
  return process.Start(a_szProgram, a_vArgs, a_szOut, a_szErr) ? process.Wait() : -1;
}

}  // namespace ostest
