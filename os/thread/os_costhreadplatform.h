// What spawning and watching a child process asks of each platform
// (os_costhreadspawn_posix.cpp, os_costhreadspawn_win32.cpp). The checks, the
// argument list and the working folder are portable (os_costhreadspawn.cpp).
// Internal to the thread module.
#pragma once

#include "platform/ostypes.h"

#include <string>
#include <vector>

class COsThreadImpl;

// The spawned child. POSIX: a process descriptor (pidfd_open) and the id, -1
// for none. Win32: the process handle, null for none.
struct OsSpawnRecord {
#ifdef _WIN32
  OsHandle hProcess = nullptr;
#else
  OsHandle hProcess = -1;
#endif
  unsigned long ulProcessId = 0;
  bool bAlive = false;  // started and not yet seen ended
};

// The thread object's spawn record.
OsSpawnRecord& OsThreadSpawnRecord(COsThreadImpl& a_impl);

// Starts a_szProgram (a library path) with a_vArgs (a_vArgs[0] is the
// program's own name, as the child's first argument) in a_szDirectory (null:
// the caller's), never through a shell. a_bNoWindow: no console window
// (Win32). On success fills a_precord. OS_STS_BADARG for what cannot be passed
// faithfully, OS_STS_RESOURCE for a command line too long, OS_STS_FAILURE when
// the system refuses; each logged.
EOSSTS OsThreadPlatformSpawn(bool a_bNoWindow, const char* a_szProgram, const std::vector<const char*>& a_vArgs,
                             const char* a_szDirectory, OsSpawnRecord* a_precord);

// Waits up to a_lTimeout ms (negative: no limit) for the child to end:
// OS_STS_SUCCESS once it has ended (and is reaped on POSIX), OS_STS_TIMEOUT.
EOSSTS OsThreadPlatformSpawnWait(OsSpawnRecord& a_record, int32_t a_lTimeout);

// Ends the child at once (exit code 0 on Win32, SIGKILL on POSIX).
void OsThreadPlatformSpawnTerminate(OsSpawnRecord& a_record);

// Lets go of the record's handle; the child is not touched.
void OsThreadPlatformSpawnClose(OsSpawnRecord& a_record);

// The Win32 command line for a program and its arguments (a_vArgs[0] is left
// out: the quoted program takes its place), quoted so that the C run time's
// and CommandLineToArgvW's rules give back exactly these arguments: each is
// put in double quotes, a double quote inside is escaped with a backslash,
// and backslashes are doubled where a quote follows them. Portable, so both
// backends test it. OS_STS_BADARG for a program holding a double quote (the
// first word knows no escapes), or, for a batch file (".bat", ".cmd", which
// the command interpreter reads by other rules), an argument holding one of
// "%!^&|<>()" or a line break; OS_STS_RESOURCE when the line, terminator
// included, would exceed a_sizetMax characters. Logged.
EOSSTS OsThreadCommandLine(const char* a_szProgram, const std::vector<const char*>& a_vArgs, size_t a_sizetMax,
                           std::string& a_szCommandLine);

// The desktop a spawned child is started on (Win32): a_szForced (the
// ForceDesktop setting) when it is not empty or null; otherwise a_szStation,
// the name of the process's window station, followed by "\Default" unless it
// already names a desktop (holds a backslash); "WinSta0\Default" when the
// station's name could not be read (null or empty). The name is passed on in
// full, never cut. Portable, so both backends test it.
std::string OsThreadSpawnDesktop(const char* a_szForced, const char* a_szStation);

// The running processes, as the system lists them: each one's id and image
// name (the file name of its program). False when the list cannot be read.
struct OsProcessEntry {
  uint64_t u64ProcessId;
  std::string szImageName;
};
bool OsThreadPlatformProcessList(std::vector<OsProcessEntry>& a_vprocesses);

// The id of the process running the still-image service. OS_STS_FAILURE
// (logged) when it does not run or cannot be asked.
EOSSTS OsThreadPlatformStillImageService(uint64_t* a_pu64ProcessId);

// The processors the process may run on, one bit each (the first 64); 0 when
// the system does not say.
uint64_t OsThreadPlatformProcessAffinity();

// Asks the system to prefer processor a_u32Processor (numbered from 0) for
// the thread a_u32ThreadId of this process. False (last-error value set) when
// the system refuses.
bool OsThreadPlatformIdealProcessorSet(uint32_t a_u32ThreadId, uint32_t a_u32Processor);
