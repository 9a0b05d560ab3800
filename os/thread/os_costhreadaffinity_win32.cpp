// Affinity on Win32: the process's mask (else the system's) and the thread's
// ideal processor.

#include "thread/os_costhreadplatform.h"

#include <windows.h>

uint64_t OsThreadPlatformProcessAffinity() {
  DWORD_PTR dwProcess = 0;
  DWORD_PTR dwSystem = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &dwProcess, &dwSystem)) return 0;
  return dwProcess ? dwProcess : dwSystem;
}

bool OsThreadPlatformIdealProcessorSet(uint32_t a_u32ThreadId, uint32_t a_u32Processor) {
  HANDLE hThread = OpenThread(THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION, FALSE, a_u32ThreadId);
  if (!hThread) return false;
  const bool bDone = SetThreadIdealProcessor(hThread, a_u32Processor) != static_cast<DWORD>(-1);
  CloseHandle(hThread);
  return bDone;
}
