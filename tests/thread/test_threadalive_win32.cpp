// Win32: ended threads and processes are not alive while handles to them are
// still open.
#include "thread/os_costhread.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace {

DWORD WINAPI WaitForEvent(void* a_pvEvent) {
  WaitForSingleObject(static_cast<HANDLE>(a_pvEvent), INFINITE);
  return 0;
}

}  // namespace

TEST(ThreadAliveWin32, EndedThreadWithItsHandleOpenIsNotAlive) {
  HANDLE hRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(hRelease, nullptr);
  DWORD dwId = 0;
  HANDLE hThread = CreateThread(nullptr, 0, WaitForEvent, hRelease, 0, &dwId);
  ASSERT_NE(hThread, nullptr);
  EXPECT_TRUE(OsThreadAlive(dwId));
  EXPECT_TRUE(OsHandleAlive(hThread));

  SetEvent(hRelease);
  ASSERT_EQ(WaitForSingleObject(hThread, 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(OsThreadAlive(dwId));
  EXPECT_FALSE(OsHandleAlive(hThread));
  CloseHandle(hThread);
  CloseHandle(hRelease);
}

TEST(HandleAliveWin32, ProcessHandleIsAliveUntilTheProcessEnds) {
  std::string szPath = OS_TEST_HELPER_SLEEPER;
  if (!szPath.empty() && szPath[0] == '/') szPath = "Z:" + szPath;  // a Unix path under wine
  for (char& c : szPath)
    if (c == '/') c = '\\';
  const std::string szLine = "\"" + szPath + "\" 30000";
  std::wstring wszLine(szLine.begin(), szLine.end());
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, wszLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_TRUE(OsHandleAlive(pi.hProcess));
  EXPECT_TRUE(OsThreadAlive(pi.dwThreadId));

  ASSERT_TRUE(TerminateProcess(pi.hProcess, 0));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(OsHandleAlive(pi.hProcess));
  EXPECT_FALSE(OsThreadAlive(pi.dwThreadId));  // pi.hThread is still open
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST(HandleAliveWin32, EventIsAliveUntilSetAndNullHandleIsNot) {
  HANDLE hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(hEvent, nullptr);
  EXPECT_TRUE(OsHandleAlive(hEvent));
  SetEvent(hEvent);
  EXPECT_FALSE(OsHandleAlive(hEvent));
  CloseHandle(hEvent);
  EXPECT_FALSE(OsHandleAlive(nullptr));
}
