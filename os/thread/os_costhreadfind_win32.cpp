// Process lookup on Win32: the process list from a tool-help snapshot, and
// the still-image service ("stisvc") from the service manager.

#include "thread/os_costhreadplatform.h"

#include "log/os_coslog.h"
#include "platform/osutf.h"

#include <windows.h>
#include <tlhelp32.h>

namespace {
constexpr const char* kModule = "os_costhread";
}  // namespace

// Appends one entry per process in the snapshot without clearing a_vprocesses first, widening each
// id to 64 bits and converting each UTF-16 image name to UTF-8; if Process32FirstW finds no entry
// the list gains nothing and the result is still true.
bool OsThreadPlatformProcessList(std::vector<OsProcessEntry>& a_vprocesses) {
  HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (hSnapshot == INVALID_HANDLE_VALUE) return false;
  // dwSize must hold the structure's size before Process32FirstW is called, or the call fails.
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL bMore = Process32FirstW(hSnapshot, &entry); bMore; bMore = Process32NextW(hSnapshot, &entry)) {
    a_vprocesses.push_back(
        OsProcessEntry{entry.th32ProcessID, OsUtf8FromUtf16(reinterpret_cast<const char16_t*>(entry.szExeFile))});
  }
  CloseHandle(hSnapshot);
  return true;
}

// Writes *a_pu64ProcessId only when the service reports SERVICE_RUNNING; a stopped or pending
// service, or a failed query, leaves it untouched and returns OS_STS_FAILURE, and every handle
// opened is closed before returning.
EOSSTS OsThreadPlatformStillImageService(uint64_t* a_pu64ProcessId) {
  SC_HANDLE hManager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
  if (!hManager) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "OpenSCManager failed...");
    return OS_STS_FAILURE;
  }
  EOSSTS eossts = OS_STS_FAILURE;
  SC_HANDLE hService = OpenServiceW(hManager, L"stisvc", SERVICE_QUERY_STATUS);
  if (!hService) {
    if (OsLogDebugOn()) OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "OpenService failed...");
  } else {
    SERVICE_STATUS_PROCESS status = {};
    DWORD dwNeeded = 0;
    if (!QueryServiceStatusEx(hService, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                              &dwNeeded)) {
      if (OsLogDebugOn())
        OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "QueryServiceStatusEx failed...");
    } else if (status.dwCurrentState == SERVICE_RUNNING) {
      *a_pu64ProcessId = status.dwProcessId;
      eossts = OS_STS_SUCCESS;
    }
    CloseServiceHandle(hService);
  }
  CloseServiceHandle(hManager);
  return eossts;
}
