// POSIX: a handle is a descriptor that polls readable once its object is
// signalled (a process descriptor once the process ended, an eventfd once set).
#include "eventually.h"

#include "thread/os_costhread.h"

#include "support/osprocess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The sleeper is started with the argument 30000 so that it is still running when the checks are
// made.
TEST(HandleAlivePosix, ProcessDescriptorIsAliveUntilTheProcessEnds) {
  ostest::Process sleeper;
  ASSERT_TRUE(sleeper.Start(OS_TEST_HELPER_SLEEPER, {"30000"}));
  const pid_t pid = sleeper.Pid();
  const int fdProcess = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  // errno is saved at once, because kill and Wait below may change it before it is used.
  const int iError = errno;
  // On failure the sleeper is killed and reaped first, so that neither the skip nor the failure
  // leaves it running.
  if (fdProcess < 0) {
    kill(pid, SIGKILL);
    sleeper.Wait();
    if (iError == ENOSYS) GTEST_SKIP() << "the kernel has no process descriptors (pidfd_open)";
    FAIL() << "pidfd_open: " << iError;
  }
  EXPECT_TRUE(OsHandleAlive(fdProcess));
  // Its main thread is not one of ours.
  EXPECT_FALSE(OsThreadAlive(static_cast<uint32_t>(pid)));

  ASSERT_EQ(kill(pid, SIGKILL), 0);
  // SIGKILL takes effect asynchronously, so the descriptor becomes readable only once the process
  // has actually ended; hence the wait with Eventually.
  EXPECT_TRUE(Eventually([&] { return !OsHandleAlive(fdProcess); }));
  // After the process is reaped, its descriptor must still count as not alive.
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
  EXPECT_FALSE(OsHandleAlive(fdProcess));
  close(fdProcess);
}

TEST(HandleAlivePosix, EventDescriptorIsAliveUntilSet) {
  const int fdEvent = eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(fdEvent, 0);
  EXPECT_TRUE(OsHandleAlive(fdEvent));
  const uint64_t u64One = 1;
  // Writing 1 raises the eventfd counter from zero, which makes it readable at once, so the next
  // check needs no waiting.
  ASSERT_EQ(write(fdEvent, &u64One, sizeof(u64One)), static_cast<ssize_t>(sizeof(u64One)));
  EXPECT_FALSE(OsHandleAlive(fdEvent));
  close(fdEvent);
}

TEST(HandleAlivePosix, InvalidDescriptorIsNotAlive) {
  // Opening and closing a descriptor gives a number that is known to be closed; -1 and -100 can
  // never be descriptors.
  const int fdClosed = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fdClosed, 0);
  close(fdClosed);
  for (int fd : {-1, -100, fdClosed}) EXPECT_FALSE(OsHandleAlive(fd)) << fd;
}
