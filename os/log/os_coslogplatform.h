// What the log writer asks of each platform (os_coslog_posix.cpp,
// os_coslog_win32.cpp): the per-line file calls, the echo to standard error,
// the fall-back file and the host module's path. None of these functions logs
// or allocates on the path of an ordinary line. Internal to the log module.
#pragma once

#include "platform/osplatform.h"
#include "time/os_costime.h"

#include <cstddef>
#include <cstdint>

// A log file open for one line: a HANDLE on Win32, a descriptor on POSIX.
// OS_LOG_NO_FILE when none is open.
#ifdef _WIN32
inline OsHandle const OS_LOG_NO_FILE = nullptr;
#else
constexpr OsHandle OS_LOG_NO_FILE = -1;
#endif

// The file-version block read for a header line, at most this many bytes.
constexpr size_t OS_LOG_VERSION_BLOCK = 512;

// The machine as the systemInfo header line shows it, in the Win32 system
// information's terms (masks cut to the first 32 processors).
struct OsLogSystemInfo {
  int32_t lArchitecture;
  int32_t lPageSize;
  uint32_t u32ActiveMask;
  int32_t lProcessors;
  int32_t lProcessorType;
  int32_t lProcessorLevel;
  int32_t lProcessorRevision;
  uint32_t u32ProcessAffinity;
  uint32_t u32SystemAffinity;
};

// The system as the osInfo header line shows it.
constexpr size_t OS_LOG_OS_TEXT = 256;
struct OsLogOsInfo {
  char szOs[32];
  uint32_t u32Major;
  uint32_t u32Minor;
  uint32_t u32Build;
  uint32_t u32Platform;
  char szInfo[OS_LOG_OS_TEXT];
};

// Room for a path in the system's form, terminator included.
constexpr size_t OS_LOG_NATIVE_PATH = 2 * OS_PATH_MAX;

// The calling thread's id as the system numbers threads (OsPlatformThreadId),
// cheap to ask again.
uint32_t OsLogPlatformThreadId();

// The local time of day, milliseconds included, as TimeGetLocal gives it but
// cheaper: POSIX converts the minute once per thread and adds the seconds
// (zone changes fall on whole minutes), Win32 asks GetLocalTime.
void OsLogPlatformLocalTime(OsTimeRecord* a_ptimerecord);

// A library path in the form the system calls take: false when it does not
// fit. No allocation.
bool OsLogPlatformNativePath(const char* a_szPath, OsNativeChar* a_szNative, size_t a_sizetNative);

// Opens the file for appending, creating it when missing, shared for reading
// and writing with every other opener. With a_bPlainFileOnly the last
// component is not followed when it is a link (reparse point), and anything
// but a plain file with one name is refused. POSIX does so for every file,
// and walks the path as the library does everywhere (a link only in a folder
// no one else can write, never blocking on a FIFO, a new file made
// exclusively). OS_LOG_NO_FILE on failure (the thread's last-error value then
// says why).
OsHandle OsLogPlatformOpen(const OsNativeChar* a_szNative, bool a_bPlainFileOnly);

// True when the log may move into the folder ZOR_DEBUGDIR names (it exists).
// POSIX: a process running as root or set-id takes only a folder owned by
// root or its effective user, reached without a link someone else made.
bool OsLogPlatformDebugFolderAccepted(const char* a_szFolder);

// Appends the bytes at the end of the file in one write that no other writer
// of the file (in any process) can come between. The byte count written.
uint32_t OsLogPlatformAppend(OsHandle a_hFile, const char* a_pData, size_t a_sizetData);

// Flushes the file's data to disk.
void OsLogPlatformFlush(OsHandle a_hFile);

void OsLogPlatformClose(OsHandle a_hFile);

// Writes the pieces to standard error, as they are, in one write when the
// system allows.
void OsLogPlatformEcho(const char* const* a_apszPieces, size_t a_sizetPieces);

// The fall-back log file of a program with this unique name, in the library's
// form. POSIX makes (and checks) its per-user folder here. False when there is
// no safe place.
bool OsLogPlatformFallbackPath(const char* a_szUniqueName, char* a_szPath, size_t a_sizetPath);

// Empties the open log file (a_hFile, opened for appending from a_szNative);
// Win32 opens the file once more with write access for it and holds the
// append lock meanwhile.
void OsLogPlatformTruncate(OsHandle a_hFile, const OsNativeChar* a_szNative, bool a_bPlainFileOnly);

// The machine and the system for the header lines; fields the platform cannot
// tell are 0 (texts empty).
void OsLogPlatformSystemInfo(OsLogSystemInfo* a_poslogsysteminfo);
void OsLogPlatformOsInfo(OsLogOsInfo* a_poslogosinfo);

// The four parts of the file version of the file (most significant first),
// read through a_pBlock; zeros when it has none (always on POSIX).
void OsLogPlatformFileVersion(const char* a_szPath, uint8_t* a_pBlock, size_t a_sizetBlock, uint16_t a_au16Version[4]);

// The full path of the running program's file, in the library's form; ""
// when it cannot be read.
void OsLogPlatformProgramPath(char* a_szPath, size_t a_sizetPath);

// The full path of the module the library works for (the program itself by
// default), in the library's form; "" when it cannot be read.
void OsLogPlatformHostModulePath(char* a_szPath, size_t a_sizetPath);
