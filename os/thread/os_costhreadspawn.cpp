// Spawned processes: the checks, the argument list and the working folder of
// COsThread::Spawn and the watching of the child, written once; the system's
// few calls are in os_costhreadspawn_posix.cpp and os_costhreadspawn_win32.cpp.

#include "thread/os_costhread.h"

#include "cfg/os_coscfg.h"
#include "log/os_coslog.h"
#include "platform/osplatform.h"
#include "thread/os_costhreadplatform.h"

#include <cstdarg>
#include <cstring>
#include <string>

namespace {

constexpr const char* kModule = "os_costhread";
constexpr int kMaxArgs = 8;             // arguments after a_szArg0 that are passed on
constexpr int32_t kFlagNoWindow = 0x1;  // Spawn's a_lFlags: no console window

// Compares the last four characters, ASCII-lowercased, so "RUN.CMD" and "x.bat" are batch files
// while "bat" (three characters) is not.
bool IsBatchFile(std::string_view a_szProgram) {
  if (a_szProgram.size() < 4) return false;
  std::string szExtension(a_szProgram.substr(a_szProgram.size() - 4));
  for (char& c : szExtension) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
  return szExtension == ".bat" || szExtension == ".cmd";
}

}  // namespace

EOSSTS OsThreadCommandLine(const char* a_szProgram, const std::vector<const char*>& a_vArgs, size_t a_sizetMax,
                           std::string& a_szCommandLine) {
  a_szCommandLine.clear();
  if (std::strchr(a_szProgram, '"')) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Spawn: program path holds a quote...<%s>",
                a_szProgram);
    return OS_STS_BADARG;
  }
  const bool bBatch = IsBatchFile(a_szProgram);
  a_szCommandLine += '"';
  a_szCommandLine += a_szProgram;
  a_szCommandLine += '"';
  // Starts at 1 because a_vArgs[0] is replaced by the quoted program path already written.
  for (size_t i = 1; i < a_vArgs.size(); ++i) {
    const char* szArg = a_vArgs[i];
    if (bBatch && std::strpbrk(szArg, "\"%!^&|<>()\r\n")) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR,
                  "Spawn: argument unsafe for a batch file...<%s> <%s>", a_szProgram, szArg);
      a_szCommandLine.clear();
      return OS_STS_BADARG;
    }
    a_szCommandLine += " \"";
    size_t sizetBackslashes = 0;
    for (const char* pc = szArg;; ++pc) {
      if (*pc == '\\') {
        ++sizetBackslashes;
        continue;
      }
      // Backslashes are literal unless a quote follows them: before an
      // escaped quote and before the closing quote they are doubled.
      if (*pc == '"' || *pc == '\0') sizetBackslashes *= 2;
      a_szCommandLine.append(sizetBackslashes, '\\');
      sizetBackslashes = 0;
      if (*pc == '\0') break;
      if (*pc == '"') a_szCommandLine += '\\';
      a_szCommandLine += *pc;
    }
    a_szCommandLine += '"';
  }
  // The + 1 counts the terminator, so a line of exactly a_sizetMax - 1 characters still passes.
  if (a_szCommandLine.size() + 1 > a_sizetMax) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Spawn: command line too long...%zu <%s>",
                a_szCommandLine.size(), a_szProgram);
    a_szCommandLine.clear();
    return OS_STS_RESOURCE;
  }
  return OS_STS_SUCCESS;
}

// Examples: (null, "WinSta0") gives "WinSta0\Default"; ("", "Sta\Desk") gives "Sta\Desk"
// unchanged; ("X\Y", anything) gives "X\Y".
std::string OsThreadSpawnDesktop(const char* a_szForced, const char* a_szStation) {
  if (a_szForced && *a_szForced) return a_szForced;
  if (!a_szStation || !*a_szStation) return "WinSta0\\Default";
  std::string szDesktop(a_szStation);
  if (szDesktop.find('\\') == std::string::npos) szDesktop += "\\Default";
  return szDesktop;
}

// Checks the object and arguments, refuses while a child is alive, gathers the arguments, derives
// the working folder, releases the previous record's handle, then asks the platform to start the
// child and marks it alive.
EOSSTS COsThread::Spawn(int32_t a_lFlags, const char* a_szProgram, const char* a_szArg0, ...) {
  if (!m_posthreadimpl) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Spawn: m_posthreadimpl is NULL...");
    return OS_STS_FAILURE;
  }
  if (!a_szProgram) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Spawn: a_szProgram is NULL...");
    return OS_STS_FAILURE;
  }
  if (!a_szArg0) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Spawn: a_szArg0 is NULL...");
    return OS_STS_FAILURE;
  }
  // SpawnAlive also clears bAlive for a child that has ended, so an ended child does not block a
  // new Spawn.
  if (SpawnAlive() != OS_HANDLE_NONE) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR,
                "Spawn: This object already has something spawned...");
    return OS_STS_FAILURE;
  }
  // The variadic list must end with a null pointer; at most kMaxArgs arguments after a_szArg0 are
  // kept (nine entries in all), and any further ones are read but dropped.
  std::vector<const char*> vArgs{a_szArg0};
  va_list valist;
  va_start(valist, a_szArg0);
  for (const char* szArg = va_arg(valist, const char*); szArg; szArg = va_arg(valist, const char*)) {
    if (vArgs.size() <= kMaxArgs) vArgs.push_back(szArg);
  }
  va_end(valist);

  // The working folder is the program's own (none when the path names no folder).
  std::string szDirectory(a_szProgram);
  // Example: "/usr/bin/tool" cuts to "/usr/bin/", then to "/usr/bin"; "/tool" keeps "/"; "tool"
  // has no separator, so no folder is passed and the child inherits the caller's.
  size_t sizetCut = szDirectory.size();
  while (sizetCut > 0 && !OsPlatformIsSeparator(szDirectory[sizetCut - 1])) --sizetCut;
  const bool bDirectory = sizetCut > 0;
  if (sizetCut > 1) --sizetCut;  // keep the separator of a root folder only
  szDirectory.resize(sizetCut);
  // A folder reduced to a bare drive prefix such as "C:" gets its backslash back, so it names that
  // drive's root.
  if (bDirectory && szDirectory.size() == OsPlatformDrivePrefixLength(szDirectory)) szDirectory += '\\';

  if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "Spawn: program.......%s", a_szProgram);
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "Spawn: directory.....%s",
                bDirectory ? szDirectory.c_str() : "(none)");
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "Spawn: attributes....0x%08x",
                static_cast<unsigned>(a_lFlags));
  }
  OsSpawnRecord& record = OsThreadSpawnRecord(*m_posthreadimpl);
  // Any handle left from an earlier child is released here; that child is not alive, since
  // SpawnAlive returned none.
  OsThreadPlatformSpawnClose(record);
  PublishServicesArguments();
  const EOSSTS eossts = OsThreadPlatformSpawn((a_lFlags & kFlagNoWindow) != 0, a_szProgram, vArgs,
                                              bDirectory ? szDirectory.c_str() : nullptr, &record);
  if (eossts != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Spawn: Failed to spawn...<%s>", a_szProgram);
    return eossts;
  }
  // bAlive is set only after the platform call succeeded; the POSIX backend may return success
  // with no descriptor for a child that already ended, and the next wait then reports it ended at
  // once.
  record.bAlive = true;
  if (OsLogDebugOn())
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "Spawn: dwProcessId...%lu", record.ulProcessId);
  return OS_STS_SUCCESS;
}

// Polls without waiting; the returned handle stays open after the child ends and is released only
// by the next Spawn.
OsHandle COsThread::SpawnAlive() {
  if (!m_posthreadimpl) return OS_HANDLE_NONE;
  OsSpawnRecord& record = OsThreadSpawnRecord(*m_posthreadimpl);
  if (!record.bAlive) return OS_HANDLE_NONE;
  if (OsThreadPlatformSpawnWait(record, 0) == OS_STS_SUCCESS) {
    record.bAlive = false;
    return OS_HANDLE_NONE;
  }
  return record.hProcess;
}

// Without a live child this returns success at once; any platform result other than OS_STS_TIMEOUT
// is taken as ended.
EOSSTS COsThread::SpawnWait(int32_t a_lTimeout) {
  if (!m_posthreadimpl) return OS_STS_SUCCESS;
  OsSpawnRecord& record = OsThreadSpawnRecord(*m_posthreadimpl);
  if (!record.bAlive) return OS_STS_SUCCESS;
  if (OsThreadPlatformSpawnWait(record, a_lTimeout) == OS_STS_TIMEOUT) return OS_STS_TIMEOUT;
  record.bAlive = false;
  return OS_STS_SUCCESS;
}

bool COsThread::SpawnRunning() { return SpawnWait(0) == OS_STS_TIMEOUT; }

// After the kill it waits up to 5000 ms to reap the child, and marks it not alive even when that
// wait times out.
void COsThread::SpawnTerminate() {
  if (!m_posthreadimpl) return;
  OsSpawnRecord& record = OsThreadSpawnRecord(*m_posthreadimpl);
  if (!record.bAlive) return;
  OsThreadPlatformSpawnTerminate(record);
  SpawnWait(5000);
  record.bAlive = false;
}
