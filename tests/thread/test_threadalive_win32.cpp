// Win32: ended threads and processes are not alive while handles to them are
// still open.
#include "thread/os_costhread.h"

#include "support/osprocess.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace {

// Blocks until the event passed as its argument is set, so the test decides when the thread ends.
DWORD WINAPI WaitForEvent(void* a_pvEvent) {
  WaitForSingleObject(static_cast<HANDLE>(a_pvEvent), INFINITE);
  return 0;
}

}  // namespace

TEST(ThreadAliveWin32, EndedThreadWithItsHandleOpenIsNotAlive) {
  // A manual-reset event that starts unset stays set once SetEvent is called.
  HANDLE hRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(hRelease, nullptr);
  DWORD dwId = 0;
  HANDLE hThread = CreateThread(nullptr, 0, WaitForEvent, hRelease, 0, &dwId);
  ASSERT_NE(hThread, nullptr);
  // The thread is blocked on the unset event, so both checks must see it alive.
  EXPECT_TRUE(OsThreadAlive(dwId));
  EXPECT_TRUE(OsHandleAlive(hThread));

  SetEvent(hRelease);
  // The wait confirms the thread ended before the checks, while hThread stays open, so an open
  // handle must not count as alive.
  ASSERT_EQ(WaitForSingleObject(hThread, 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(OsThreadAlive(dwId));
  EXPECT_FALSE(OsHandleAlive(hThread));
  CloseHandle(hThread);
  CloseHandle(hRelease);
}

TEST(HandleAliveWin32, ProcessHandleIsAliveUntilTheProcessEnds) {
  ostest::Process sleeper;
  ASSERT_TRUE(sleeper.Start(OS_TEST_HELPER_SLEEPER, {"30000"}));
  EXPECT_TRUE(OsHandleAlive(sleeper.Handle()));
  EXPECT_TRUE(OsThreadAlive(sleeper.ThreadId()));

  // TerminateProcess only starts the termination, so the wait below confirms the process has ended
  // before it is checked.
  ASSERT_TRUE(TerminateProcess(sleeper.Handle(), 0));
  ASSERT_EQ(WaitForSingleObject(sleeper.Handle(), 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(OsHandleAlive(sleeper.Handle()));
  EXPECT_FALSE(OsThreadAlive(sleeper.ThreadId()));  // its thread handle is still open
}

TEST(HandleAliveWin32, EventIsAliveUntilSetAndNullHandleIsNot) {
  // Manual reset keeps the event set after SetEvent for the check that follows.
  HANDLE hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(hEvent, nullptr);
  EXPECT_TRUE(OsHandleAlive(hEvent));
  SetEvent(hEvent);
  EXPECT_FALSE(OsHandleAlive(hEvent));
  CloseHandle(hEvent);
  // A null handle counts as not alive.
  EXPECT_FALSE(OsHandleAlive(nullptr));
}
