// Liveness tests, Win32. An opened thread may have ended already (its object
// lives on while any handle to it is open), so both tests ask whether the
// object is signalled.
#include "thread/os_costhread.h"

#include "platform/osplatform.h"

#include <windows.h>

bool OsThreadAlive(uint32_t a_dwThreadId) {
  if (a_dwThreadId == 0) return false;
  OsLastErrorKeeper keeper;
  HANDLE hThread = OpenThread(SYNCHRONIZE, FALSE, a_dwThreadId);
  if (!hThread) return false;
  const bool bAlive = WaitForSingleObject(hThread, 0) == WAIT_TIMEOUT;
  CloseHandle(hThread);
  return bAlive;
}

bool OsHandleAlive(OsHandle a_h) {
  OsLastErrorKeeper keeper;
  return WaitForSingleObject(a_h, 0) == WAIT_TIMEOUT;
}
