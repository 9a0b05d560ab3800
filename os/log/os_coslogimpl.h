// The log service's implementation object and the per-thread slots of the line
// writer. Internal to the log module.
//
// Shared fields that the writer reads without a lock are atomics. The texts
// that Update and the writer may change while other threads log (the path,
// the filter) are read and written only under the settings lock, which is
// never held together with another lock and under which nothing logs.
#pragma once

#include "log/os_coslog.h"
#include "log/os_coslogplatform.h"
#include "time/os_costime.h"

#include <atomic>
#include <cstdint>

constexpr size_t OS_LOG_FILTER_ENTRIES = 32;  // 31 entries and the null that ends them
constexpr size_t OS_LOG_FILTER_TEXT = 128;
constexpr size_t OS_LOG_UNIQUE_NAME = 64;
constexpr size_t OS_LOG_SLOT_TEXT = 4096;

// Everything one writing thread needs, so that the writer uses no large stack
// buffers. A slot belongs to the thread whose id it holds; only that thread
// touches the rest of it, inside the writer (bBusy set).
struct OsLogSlot {
  uint32_t u32LastError;                          // the caller's last-error value, printed
  char szModule[OS_PATH_MAX];                     // module name derived from the caller's source name
  int32_t lLine;                                  // caller's source line
  OsTimeRecord ostimerecord;                      // local time of the line
  char szPath[OS_PATH_MAX];                       // the log file as this line uses it
  char szScratch[OS_PATH_MAX];                    // folder steps
  OsNativeChar szNative[OS_LOG_NATIVE_PATH];      // szPath in the system's form
  bool bPathReady;                                // szPath and szNative are filled for this line
  bool bPlainFileOnly;                            // szPath is the fall-back file: no links followed
  char szLine[OS_LOG_SLOT_TEXT];                  // the formatted prefix (or one header line)
  uint8_t au8VersionBlock[OS_LOG_VERSION_BLOCK];  // a file-version block (header lines)
  OsLogSystemInfo oslogsysteminfo;                // header lines: the machine
  OsLogOsInfo oslogosinfo;                        // header lines: the system
  std::atomic<uint32_t> u32ThreadId;              // owner thread; 0 = free
  std::atomic<uint8_t> bBusy;                     // the owner is inside the writer
  char cMarker;                                   // E, A, P or '.'
  OsHandle hFile;                                 // the log file while a line is written
  uint32_t u32Written;                            // bytes of the last write
};

class COsLogImpl {
public:
  COsLogImpl(const char* a_szUniqueName, const char* a_szLogFile, int32_t a_lDebug, const char* a_szDebugFilter);

  void Update(const char* a_szLogFile, int32_t a_lDebug, const char* a_szDebugFilter, uint8_t* a_pbState);

  // The writer (os_coslogwrite.cpp).
  void Write(const char* a_szFile, int32_t a_lLine, int32_t a_lLevel, const char* a_szFormat, va_list a_valist,
             uint32_t a_u32LastError);
  // Opens, flushes and closes the log file (Flush, and after an echoed assert).
  void FlushFile(OsLogSlot* a_poslogslot);

  // The header block, written before the line that finds it due, through that
  // line's open file (os_coslogheader.cpp).
  void WriteHeaderLines(size_t a_sizetSlot);
  // Appends one whole line through the slot's open file under the line lock,
  // flushing it when every line is flushed.
  void AppendLine(OsLogSlot& a_oslogslot, const char* a_pLine, size_t a_sizetLine);
  // The same for the date line: under the line lock the counter starts again
  // and, unless in append mode, the file is emptied before the line goes in.
  void RestartLine(OsLogSlot& a_oslogslot, const char* a_pLine, size_t a_sizetLine);

  // Copies the log file's path under the settings lock; a_pbFallback (may be
  // null) tells whether it is the fall-back file.
  void LogFilePathGet(char* a_szPath, size_t a_sizetPath, bool* a_pbFallback = nullptr);
  // Sets the log file's path under the settings lock.
  void LogFilePathSet(const char* a_szPath, bool a_bFallback);

  // Locks: slot table, settings (path and filter). The line buffer's lock is
  // the process's, as the buffer is (os_coslogwrite.cpp).
  alignas(4) int32_t m_lLockSlot = 0;
  alignas(4) int32_t m_lLockSettings = 0;

  std::atomic<int32_t> m_lDebug{0};
  std::atomic<uint8_t*> m_pbState{nullptr};
  std::atomic<uint8_t> m_bEcho{1};

  // Settings, under m_lLockSettings.
  const char* m_apszFilter[OS_LOG_FILTER_ENTRIES] = {};
  char m_szFilterTokens[OS_LOG_FILTER_TEXT] = {};
  char m_szLogFile[OS_PATH_MAX] = {};
  char m_szDebugFilter[OS_LOG_FILTER_TEXT] = {};
  bool m_bLogFileFallback = false;               // m_szLogFile is the fall-back file
  char m_szUniqueName[OS_LOG_UNIQUE_NAME] = {};  // set at creation only

  std::atomic<int32_t> m_lDebugGiven{0};
  std::atomic<int32_t> m_bCfgReport{0};

  // Header-line state. m_bRestart: 0 nothing due, 1 the date line is due,
  // 2 a thread is writing it (the other threads' lines wait meanwhile).
  std::atomic<int32_t> m_bSystemDone{0};
  std::atomic<int32_t> m_bAppend{0};
  std::atomic<int32_t> m_bAppInfoDone{0};
  std::atomic<int32_t> m_bDllInfoDone{0};
  std::atomic<int32_t> m_bDsIdentityDone{1};
  OsLogIdentity m_oslogidentityDs{};  // under m_lLockSettings
  std::atomic<int32_t> m_bAppIdentityDone{1};
  OsLogIdentity m_oslogidentityApp{};  // under m_lLockSettings
  std::atomic<int32_t> m_bRestart{1};

  std::atomic<int32_t> m_lCounter{-1};
  std::atomic<int32_t> m_bFlushAlways{0};
  std::atomic<int32_t> m_bSuspended{0};
  // 1 while a thread runs the folder steps (the folder check, ZOR_DEBUGDIR);
  // the lines of other threads wait for them.
  std::atomic<int32_t> m_lFolderSteps{0};
  std::atomic<int32_t> m_bExtra{0};
  std::atomic<uint8_t> m_bDirectoryChecked{0};
  std::atomic<uint8_t> m_bQuiet{0};

  OsLogSlot m_aoslogslot[OS_LOG_SLOTS];
  uint8_t m_bStateInternal = 9;  // 9: not set
};

// Makes the process's ZOR_DEBUGDIR check due again: at creation and at every
// Update that names a path; the next line written performs it.
void OsLogDebugDirectoryPending();

// Module-internal helpers shared by the files of the log module.
namespace oslog {

// Copies at most a_sizetCapacity - 1 bytes and terminates; never logs.
void CopyText(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc);
// Appends within the capacity and terminates; never logs.
void AppendText(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc);
// ASCII lower case in place.
void LowerText(char* a_sz);

// The module name of a source name: its last component ('\' or '/'), without
// its extension, lower-cased, at most a_sizetCapacity - 1 bytes.
void ModuleName(const char* a_szFile, char* a_szModule, size_t a_sizetCapacity);

// A line prefix exactly as "%05.5d %02.2d%02.2d%02.2d%03.3d %-32.32s %5d %5d
// T%04d S%d V%c " prints it; the length written (the buffer holds at least
// OS_LOG_PREFIX_MAX bytes).
constexpr size_t OS_LOG_PREFIX_MAX = 160;
size_t FormatPrefix(char* a_szLine, int32_t a_lCounter, const OsTimeRecord& a_ostimerecord, const char* a_szModule,
                    int32_t a_lLine, int32_t a_lError, uint32_t a_u32ThreadId, uint32_t a_u32State, char a_cMarker);

}  // namespace oslog
