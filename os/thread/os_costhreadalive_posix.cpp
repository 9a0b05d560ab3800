// Liveness tests, POSIX: a thread id is asked for with a null signal to that
// thread of this process; a handle is a descriptor polled without waiting.
#include "thread/os_costhread.h"

#include <cerrno>
#include <climits>
#include <csignal>

#include <poll.h>
#include <unistd.h>

namespace {

// errno is the caller's; these queries leave it as it was.
class ErrnoKeeper {
public:
  ErrnoKeeper() : m_iErrno(errno) {}
  ~ErrnoKeeper() { errno = m_iErrno; }
  ErrnoKeeper(const ErrnoKeeper&) = delete;
  ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

private:
  int m_iErrno;
};

}  // namespace

bool OsThreadAlive(uint32_t a_dwThreadId) {
  if (a_dwThreadId == 0 || a_dwThreadId > static_cast<uint32_t>(INT_MAX)) return false;
  ErrnoKeeper keeper;
  return tgkill(getpid(), static_cast<pid_t>(a_dwThreadId), 0) == 0;
}

bool OsHandleAlive(OsHandle a_h) {
  if (a_h < 0) return false;
  ErrnoKeeper keeper;
  pollfd pfd{a_h, POLLIN, 0};
  int iReady;
  do {
    iReady = poll(&pfd, 1, 0);
  } while (iReady < 0 && errno == EINTR);
  return iReady == 0;
}
