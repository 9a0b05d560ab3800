// Spawned processes on POSIX: posix_spawn with the argument vector, the
// working folder set and every descriptor but the standard three closed in the
// child; the child is watched through a process descriptor (pidfd_open).

#include "thread/os_costhreadplatform.h"

#include "log/os_coslog.h"
#include "platform/osplatform.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
constexpr const char* kModule = "os_costhread";
}  // namespace

EOSSTS OsThreadPlatformSpawn(bool, const char* a_szProgram, const std::vector<const char*>& a_vArgs,
                             const char* a_szDirectory, OsSpawnRecord* a_precord) {
  const OsNativeString szProgram = OsPlatformNativePath(a_szProgram);
  const OsNativeString szDirectory = OsPlatformNativePath(a_szDirectory);
  std::vector<char*> vArgv;
  for (const char* szArg : a_vArgs) vArgv.push_back(const_cast<char*>(szArg));
  vArgv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return OS_STS_RESOURCE;
  int iError = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (iError == 0 && a_szDirectory) iError = posix_spawn_file_actions_addchdir_np(&actions, szDirectory.c_str());
  pid_t pid = -1;
  if (iError == 0) iError = posix_spawn(&pid, szProgram.c_str(), &actions, nullptr, vArgv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (iError != 0) {
    errno = iError;
    OsPlatformStatusFromLastError();  // keeps the reason as the last-error value
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Spawn: posix_spawn failed...%d <%s>", iError,
                a_szProgram);
    return OS_STS_FAILURE;
  }
  const int iPidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (iPidfd < 0 && errno == ESRCH) {
    // The program ran and has already been reaped, which happens when this
    // process ignores SIGCHLD: it was spawned, and it has ended. Its number
    // may already belong to another process, so nothing is sent to it.
    if (OsLogDebugOn())
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "Spawn: ended before it was watched...%d",
                  static_cast<int>(pid));
    a_precord->hProcess = -1;
    a_precord->ulProcessId = static_cast<unsigned long>(pid);
    return OS_STS_SUCCESS;
  }
  if (iPidfd < 0) {
    // Without a descriptor the child could not be watched: end it.
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Spawn: pidfd_open failed...%d", errno);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return OS_STS_FAILURE;
  }
  a_precord->hProcess = iPidfd;
  a_precord->ulProcessId = static_cast<unsigned long>(pid);
  return OS_STS_SUCCESS;
}

EOSSTS OsThreadPlatformSpawnWait(OsSpawnRecord& a_record, int32_t a_lTimeout) {
  if (a_record.hProcess < 0) return OS_STS_SUCCESS;
  pollfd pfd{a_record.hProcess, POLLIN, 0};
  int iReady;
  do {
    iReady = poll(&pfd, 1, a_lTimeout < 0 ? -1 : a_lTimeout);
  } while (iReady < 0 && errno == EINTR);
  if (iReady == 0) return OS_STS_TIMEOUT;
  // Ended: reap it, so that no zombie is left (someone else may have already).
  waitpid(static_cast<pid_t>(a_record.ulProcessId), nullptr, WNOHANG);
  return OS_STS_SUCCESS;
}

void OsThreadPlatformSpawnTerminate(OsSpawnRecord& a_record) {
  if (a_record.hProcess >= 0) syscall(SYS_pidfd_send_signal, a_record.hProcess, SIGKILL, nullptr, 0);
}

void OsThreadPlatformSpawnClose(OsSpawnRecord& a_record) {
  if (a_record.hProcess >= 0) close(a_record.hProcess);
  a_record = OsSpawnRecord{};
}
