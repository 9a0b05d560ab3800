// What the two backends share: the thread's last-error value, the mapping of
// system errors to EOSSTS, and path translation at the system boundary.
//
// Paths inside the library use '\' as separator; '/' is accepted. The POSIX
// backend turns '\' into '/' when a path reaches the system; the Win32 backend
// turns the UTF-8 path into UTF-16. OsNativePath does either.
#pragma once

#include "platform/ostypes.h"

#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
using OsNativeChar = wchar_t;
#else
using OsNativeChar = char;
#endif
using OsNativeString = std::basic_string<OsNativeChar>;

// The calling thread's last-error value: GetLastError on Win32, a thread-local
// value on POSIX that the backend fills from errno after a failed system call.
uint32_t OsPlatformLastErrorGet();
void OsPlatformLastErrorSet(uint32_t a_u32Error);

// Keeps the thread's last-error value across a scope (log calls use it).
class OsLastErrorKeeper {
public:
  OsLastErrorKeeper() : m_u32Error(OsPlatformLastErrorGet()) {}
  ~OsLastErrorKeeper() { OsPlatformLastErrorSet(m_u32Error); }
  OsLastErrorKeeper(const OsLastErrorKeeper&) = delete;
  OsLastErrorKeeper& operator=(const OsLastErrorKeeper&) = delete;

private:
  uint32_t m_u32Error;
};

// Maps a system error value (a Win32 error code, or an errno value on POSIX)
// to the library's status.
EOSSTS OsPlatformStatusFromError(uint32_t a_u32Error);

// POSIX: records errno as the thread's last-error value and returns its status.
// Win32: returns the status of GetLastError.
EOSSTS OsPlatformStatusFromLastError();

// Length of the drive prefix of a library path: 2 for "c:" on Win32, 0 on POSIX.
size_t OsPlatformDrivePrefixLength(std::string_view a_szPath);

// True for the library's path separators, '\' and '/'.
constexpr bool OsPlatformIsSeparator(char a_c) { return a_c == '\\' || a_c == '/'; }

// Replaces every '/' by '\' in place.
void OsPlatformNormaliseSeparators(char* a_szPath);

// A library path (UTF-8, '\' or '/') in the form the system calls take.
// POSIX: '\' becomes '/'. Win32: UTF-16. A null path gives an empty text.
OsNativeString OsPlatformNativePath(const char* a_szPath);

// Ids of the calling process and thread, as the system numbers them.
unsigned long OsPlatformProcessId();
unsigned long OsPlatformThreadId();

// The number of processors the process may run on: its affinity mask (a
// process started under `taskset`, or with a mask set by its parent, counts
// only those), at least 1.
unsigned OsPlatformProcessorsUsable();

// The process environment, read and written straight through the system (so
// a value set here is seen by GetEnvironmentVariable and getenv alike).
// OsPlatformEnvGet is false when the variable is unset; a null value removes it.
// On POSIX one library mutex guards these three calls, since getenv, setenv
// and the environ array are not safe against each other.
bool OsPlatformEnvGet(const char* a_szName, std::string& a_szValue);
bool OsPlatformEnvSet(const char* a_szName, const char* a_szValue);
// Every entry of the environment block as the system keeps it, "name=value"
// in UTF-8, in the system's order (Win32 includes its "=C:=..." entries).
// False (and no entries) when the system cannot hand out the block.
bool OsPlatformEnvList(std::vector<std::string>& a_vEntries);

// The program's command-line arguments as UTF-8, program name first. POSIX
// takes argv as it is; Win32 reads the UTF-16 command line instead, so that
// no argument is squeezed through the ANSI code page.
std::vector<std::string> OsPlatformArguments(int a_iArgc, char** a_aszArgv);

// Removes a folder only when it is empty; false otherwise.
bool OsPlatformRemoveEmptyDirectory(const char* a_szPath);

// A path as the system gave it, back in the library's form ('\', UTF-8).
std::string OsPlatformLibraryPath(const OsNativeChar* a_szNative);
