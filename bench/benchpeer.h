// Peers that are programs, and the library's side run the same way: a job in
// a process of its own, timed on the wall clock by the benchmark around it,
// with that process's peak resident memory. A peer is started by fork and
// exec (never through a shell), its standard input and output optionally
// taken from and sent to files; the library's job runs in a forked copy of
// the benchmark. Either starts charged with the benchmark's resident memory
// at the fork, so a benchmark that reports memory keeps its own small.
// Native builds only.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace osbench {

// How a process ended and how much memory it held at most.
struct ProcessEnd {
  bool bGood = false;   // exit code 0
  double dPeakMiB = 0;  // peak resident memory
};

inline ProcessEnd WaitProcess(pid_t a_pid) {
  ProcessEnd end;
  int iStatus = 0;
  struct rusage rusage {};
  pid_t pid = 0;
  do {
    pid = wait4(a_pid, &iStatus, 0, &rusage);
  } while (pid < 0 && errno == EINTR);
  end.bGood = pid == a_pid && WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0;
  end.dPeakMiB = double(rusage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  return end;
}

// Runs a_vArgs (the program first, found on PATH) to its end; standard input
// from a_szIn and output to a_szOut (made or emptied) when given, standard
// error to /dev/null. Started by fork and exec rather than posix_spawn: a
// process that shares the benchmark's memory until its exec (vfork) is
// charged the benchmark's own peak.
inline ProcessEnd RunPeer(const std::vector<std::string>& a_vArgs, const std::string& a_szIn = {},
                          const std::string& a_szOut = {}) {
  std::vector<char*> vArgv;
  for (const std::string& sz : a_vArgs) vArgv.push_back(const_cast<char*>(sz.c_str()));
  vArgv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    auto fnRedirect = [](int a_iFd, const char* a_szPath, int a_iFlags) {
      const int iFd = open(a_szPath, a_iFlags, 0644);
      if (iFd < 0 || dup2(iFd, a_iFd) < 0) _exit(127);
      close(iFd);
    };
    if (!a_szIn.empty()) fnRedirect(0, a_szIn.c_str(), O_RDONLY);
    if (!a_szOut.empty()) fnRedirect(1, a_szOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    fnRedirect(2, "/dev/null", O_WRONLY);
    execvp(vArgv[0], vArgv.data());
    _exit(127);
  }
  return WaitProcess(pid);
}

// Runs a_fnJob (returning true on success) in a forked copy of this process.
template <typename Job>
ProcessEnd RunForked(Job a_fnJob) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) _exit(a_fnJob() ? 0 : 1);
  return WaitProcess(pid);
}

// Whether a program can be found on PATH.
inline bool HavePeer(const std::string& a_szProgram) {
  const char* szPath = std::getenv("PATH");
  std::string szDirs = szPath ? szPath : "/usr/bin:/bin";
  for (size_t sizetStart = 0; sizetStart <= szDirs.size();) {
    size_t sizetEnd = szDirs.find(':', sizetStart);
    if (sizetEnd == std::string::npos) sizetEnd = szDirs.size();
    const std::string szCandidate = szDirs.substr(sizetStart, sizetEnd - sizetStart) + "/" + a_szProgram;
    if (access(szCandidate.c_str(), X_OK) == 0) return true;
    sizetStart = sizetEnd + 1;
  }
  return false;
}

}  // namespace osbench
