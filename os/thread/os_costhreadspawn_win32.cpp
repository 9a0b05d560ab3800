// Spawned processes on Win32: CreateProcessW with the quoted command line, no
// handle inherited, on the desktop of the ForceDesktop setting or else the
// default desktop of the process's window station; the child is watched
// through its process handle.

#include "thread/os_costhreadplatform.h"

#include "cfg/os_coscfg.h"
#include "log/os_coslog.h"
#include "platform/osplatform.h"
#include "platform/osutf.h"

#include <windows.h>

namespace {
constexpr const char* kModule = "os_costhread";
constexpr size_t kCommandLineMax = 8192;  // characters, terminator included
// The name of the process's window station; empty when it cannot be read.
std::string WindowStationName() {
  HWINSTA hwinsta = GetProcessWindowStation();
  if (!hwinsta) return {};
  // Asked for its size first: a long name is read whole, never cut.
  DWORD dwNeeded = 0;
  // The first call passes no buffer and only reports the name's size in bytes in dwNeeded; its
  // failure return is expected and not checked.
  GetUserObjectInformationW(hwinsta, UOI_NAME, nullptr, 0, &dwNeeded);
  if (dwNeeded == 0) return {};
  // dwNeeded is in bytes, so 16 bytes gives 8 characters plus one spare, 9 char16_t, which keeps
  // room for a terminator.
  std::u16string wszName(dwNeeded / sizeof(char16_t) + 1, u'\0');
  if (!GetUserObjectInformationW(hwinsta, UOI_NAME, wszName.data(),
                                 static_cast<DWORD>(wszName.size() * sizeof(char16_t)), &dwNeeded))
    return {};
  // The buffer was sized from a byte count, so it is cut back at the first terminator to drop
  // trailing zeros.
  wszName.resize(std::char_traits<char16_t>::length(wszName.c_str()));
  return OsUtf8FromUtf16(wszName);
}

}  // namespace

EOSSTS OsThreadPlatformSpawn(bool a_bNoWindow, const char* a_szProgram, const std::vector<const char*>& a_vArgs,
                             const char* a_szDirectory, OsSpawnRecord* a_precord) {
  // Copied because the separators are rewritten in place and a_szProgram is const.
  std::string szProgram(a_szProgram);
  OsPlatformNormaliseSeparators(szProgram.data());
  std::string szCommandLine;
  const EOSSTS eossts = OsThreadCommandLine(szProgram.c_str(), a_vArgs, kCommandLineMax, szCommandLine);
  if (eossts != OS_STS_SUCCESS) return eossts;
  if (OsLogDebugOn())
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "Spawn: command.......%s", szCommandLine.c_str());
  const COsCfg* poscfg = OsServicesCfg();
  const std::string szDesktop =
      OsThreadSpawnDesktop(poscfg ? poscfg->GetItem(1, OS_CFGTAG_FORCEDESKTOP) : nullptr, WindowStationName().c_str());
  if (OsLogDebugOn())
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "Spawn: desktop.......%s", szDesktop.c_str());
  // Both wide strings must outlive CreateProcessW: lpDesktop points into wszDesktop, and
  // CreateProcessW requires a writable command-line buffer.
  std::u16string wszCommandLine = OsUtf16FromUtf8(szCommandLine);
  std::u16string wszDesktop = OsUtf16FromUtf8(szDesktop);
  const OsNativeString wszDirectory = OsPlatformNativePath(a_szDirectory);
  STARTUPINFOW startupinfo = {};
  startupinfo.cb = sizeof(startupinfo);
  startupinfo.lpDesktop = reinterpret_cast<wchar_t*>(wszDesktop.data());
  PROCESS_INFORMATION processinformation = {};
  const DWORD dwFlags = NORMAL_PRIORITY_CLASS | (a_bNoWindow ? CREATE_NO_WINDOW : 0);
  // With no application name the program is the first token of the command line; FALSE keeps the
  // child from inheriting handles.
  if (!CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(wszCommandLine.data()), nullptr, nullptr, FALSE, dwFlags,
                      nullptr, a_szDirectory ? wszDirectory.c_str() : nullptr, &startupinfo, &processinformation)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Spawn: CreateProcess failed...%lu <%s>",
                GetLastError(), a_szProgram);
    return OS_STS_FAILURE;
  }
  // Only the process handle is needed to wait, terminate and close, so the thread handle is
  // released at once.
  CloseHandle(processinformation.hThread);
  a_precord->hProcess = processinformation.hProcess;
  a_precord->ulProcessId = processinformation.dwProcessId;
  return OS_STS_SUCCESS;
}

EOSSTS OsThreadPlatformSpawnWait(OsSpawnRecord& a_record, int32_t a_lTimeout) {
  if (!a_record.hProcess) return OS_STS_SUCCESS;
  const DWORD dwWait =
      WaitForSingleObject(a_record.hProcess, a_lTimeout < 0 ? INFINITE : static_cast<DWORD>(a_lTimeout));
  return dwWait == WAIT_TIMEOUT ? OS_STS_TIMEOUT : OS_STS_SUCCESS;
}

void OsThreadPlatformSpawnTerminate(OsSpawnRecord& a_record) {
  // The handle stays open, so a later close is still needed.
  if (a_record.hProcess) TerminateProcess(a_record.hProcess, 0);
}

void OsThreadPlatformSpawnClose(OsSpawnRecord& a_record) {
  if (a_record.hProcess) CloseHandle(a_record.hProcess);
  // The record is reset, so later waits and closes see no handle and do nothing.
  a_record = OsSpawnRecord{};
}
