// Events, mutexes and waits on Win32: kernel objects in the global namespace
// with the access lists start-up built, WaitForMultipleObjects.

#include "sync/os_cossyncplatform.h"

#include "cfg/os_coscfg.h"
#include "platform/osplatform.h"
#include "platform/osutf.h"
#include "sync/os_cossync.h"

#include <windows.h>

namespace {

// Widens each UTF-16 code unit into a wchar_t, which is 16 bits on Windows, so surrogate pairs
// pass through unchanged.
std::wstring Wide(const char* a_sz) {
  const std::u16string wsz = OsUtf16FromUtf8(a_sz);
  return std::wstring(wsz.begin(), wsz.end());
}

// The set start-up built, or default security while there is none.
SECURITY_ATTRIBUTES* SecurityOf(const OsSecurityAttributes* a_possecurity) {
  return a_possecurity && a_possecurity->lpSecurityDescriptor ? const_cast<SECURITY_ATTRIBUTES*>(a_possecurity)
                                                              : nullptr;
}

HANDLE HandleOf(OsSyncHandle a_hSync) { return static_cast<HANDLE>(a_hSync); }

}  // namespace

// Without a kernel name the result is an unnamed auto-reset event with default security, whatever
// type is asked. Named events are also auto-reset and start unsignalled, and named mutexes start
// unowned. A name that already exists opens that object.
EOSSTS OsSyncPlatformCreate(int32_t a_eossynctype, const char* a_szKernelName, OsSyncHandle* a_phSync) {
  HANDLE h = nullptr;
  if (!a_szKernelName) {
    h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  } else if (a_eossynctype == OS_SYNC_TYPE_EVENT) {
    h = CreateEventW(SecurityOf(OsServicesSecurityEvents()), FALSE, FALSE, Wide(a_szKernelName).c_str());
  } else {
    h = CreateMutexW(SecurityOf(OsServicesSecurityMutexes()), FALSE, Wide(a_szKernelName).c_str());
  }
  *a_phSync = h;
  // On failure *a_phSync is set to nullptr.
  return h ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

EOSSTS OsSyncPlatformOpen(int32_t a_eossynctype, const char* a_szKernelName, OsSyncHandle* a_phSync,
                          int32_t* a_peossynctype) {
  const std::wstring wszName = Wide(a_szKernelName);
  HANDLE h = nullptr;
  int32_t eossynctype = OS_SYNC_TYPE_UNDEFINED;
  DWORD dwError = ERROR_FILE_NOT_FOUND;
  // The requested type decides what is tried: MUTEX skips the event, EVENT skips the mutex, and
  // any other value tries the event first. For example, UNDEFINED with a mutex's name fails
  // OpenEventW, then succeeds with OpenMutexW and reports MUTEX.
  if (a_eossynctype != OS_SYNC_TYPE_MUTEX) {
    h = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, wszName.c_str());
    eossynctype = OS_SYNC_TYPE_EVENT;
    if (!h) dwError = GetLastError();
  }
  // A name of the other type reads as "invalid handle": no such object.
  if (!h && a_eossynctype != OS_SYNC_TYPE_EVENT && dwError != ERROR_ACCESS_DENIED) {
    h = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, wszName.c_str());
    eossynctype = OS_SYNC_TYPE_MUTEX;
    if (!h) dwError = GetLastError();
  }
  *a_phSync = h;
  // Errors map as follows: denied gives ACCESSDENIED; not found, invalid handle or path not found
  // give NOFILE; anything else gives FAILURE.
  if (!h) {
    if (dwError == ERROR_ACCESS_DENIED) return OS_STS_ACCESSDENIED;
    if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_INVALID_HANDLE || dwError == ERROR_PATH_NOT_FOUND)
      return OS_STS_NOFILE;
    return OS_STS_FAILURE;
  }
  // The type is reported only on success.
  if (a_peossynctype) *a_peossynctype = eossynctype;
  return OS_STS_SUCCESS;
}

void OsSyncPlatformClose(OsSyncHandle a_hSync) {
  if (a_hSync) CloseHandle(HandleOf(a_hSync));
}

uint32_t OsSyncPlatformToken(OsSyncHandle a_hSync) {
  // Handle values are significant in their low 32 bits on every Windows.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a_hSync));
}

bool OsSyncPlatformEventSet(OsSyncHandle a_hSync) { return SetEvent(HandleOf(a_hSync)) != FALSE; }

void OsSyncPlatformEventReset(OsSyncHandle a_hSync) { ResetEvent(HandleOf(a_hSync)); }

bool OsSyncPlatformMutexRelease(OsSyncHandle a_hSync) { return ReleaseMutex(HandleOf(a_hSync)) != FALSE; }

// nullptr means no process was given, while INVALID_HANDLE_VALUE means one was given but cannot be
// used.
bool OsSyncPlatformProcessGiven(OsHandle a_hProcess) { return a_hProcess != nullptr; }

bool OsSyncPlatformProcessUsable(OsHandle a_hProcess) { return a_hProcess != INVALID_HANDLE_VALUE; }

// SYNCHRONIZE is the only access asked for, which is enough to wait for the process to end.
bool OsSyncPlatformProcessOpen(uint32_t a_u32ProcessId, OsHandle* a_phProcess) {
  *a_phProcess = OpenProcess(SYNCHRONIZE, FALSE, a_u32ProcessId);
  return *a_phProcess != nullptr;
}

void OsSyncPlatformProcessClose(OsHandle a_hProcess) {
  if (a_hProcess) CloseHandle(a_hProcess);
}

OsSyncWaitResult OsSyncPlatformWait(bool a_bProcess, OsHandle a_hProcess, const OsSyncHandle* a_ahSync,
                                    size_t a_sizetCount, int32_t a_lTimeout, size_t* a_psizetIndex,
                                    uint32_t* a_pu32Raw) {
  // One extra slot holds the process handle, which goes first, so with a_bProcess the members'
  // indices shift up by one.
  HANDLE ah[OS_SYNC_GROUP_SLOTS + 1] = {};
  DWORD dwCount = 0;
  if (a_bProcess) ah[dwCount++] = a_hProcess;
  // Members past OS_SYNC_GROUP_SLOTS are not waited on.
  for (size_t i = 0; i < a_sizetCount && i < OS_SYNC_GROUP_SLOTS; ++i) ah[dwCount++] = HandleOf(a_ahSync[i]);
  // Returns when any one handle is signalled, reporting the lowest such index. A negative timeout
  // such as -1 casts to 0xFFFFFFFF, which is INFINITE.
  const DWORD dwResult = WaitForMultipleObjects(dwCount, ah, FALSE, static_cast<DWORD>(a_lTimeout));
  *a_pu32Raw = dwResult;
  // WAIT_OBJECT_0 is 0, so this test covers the whole signalled range. With a process and two
  // members, dwCount is 3, and a result of 2 gives index 2, the second member.
  if (dwResult < WAIT_OBJECT_0 + dwCount) {
    *a_psizetIndex = dwResult - WAIT_OBJECT_0;
    return OsSyncWaitResult::kSignalled;
  }
  // An abandoned mutex, whose owner ended without releasing it, is still acquired by this wait.
  if (dwResult >= WAIT_ABANDONED_0 && dwResult < WAIT_ABANDONED_0 + dwCount) {
    *a_psizetIndex = dwResult - WAIT_ABANDONED_0;
    return OsSyncWaitResult::kAbandoned;
  }
  // WAIT_FAILED and any other value give kFailed, and the raw value stays in *a_pu32Raw.
  return dwResult == WAIT_TIMEOUT ? OsSyncWaitResult::kTimeout : OsSyncWaitResult::kFailed;
}
