// The log service: the one place where every module of the library writes
// diagnostics.
//
// Every module reaches it through the process-wide reference OsServicesLog(),
// which is empty before start-up and after stop; OsLogPrintf does nothing then.
// A log call never changes the caller's last-error value and never reports a
// failure: whatever goes wrong drops the line.
//
// A line. OsLogPrintf decides by level, debug flags and module name whether a
// line is written. If so it opens the log file, appends one line and closes the
// file again, so that several threads and several processes can share one
// file. Each line is
//
//   CCCCC hhmmssmmm module(32 columns)  line error Tnnnn Sn Vm message CR LF
//
// printed with "%05.5d %02.2d%02.2d%02.2d%03.3d %-32.32s %5d %5d T%04d S%d V%c "
// before the message: the line counter, the local time, the module name, the
// caller's source line, the caller's last-error value, the thread id, the state
// byte and the marker (E error, A assert, P pass, '.' anything else). With
// OS_LOG_FLAG_NOTIME the counter, the time and the error are zeros. The module
// name is the last component of the caller's source name, lower-cased, without
// its extension ("..\lib\Os_CosFile.cpp" gives "os_cosfile").
//
// Filters, in order: a suspended log drops everything; OS_LOG_EXTRA needs
// OS_LOG_FLAG_EXTRA; OS_LOG_FLAG_QUIET keeps only errors, asserts and passes;
// errors and asserts pass; OS_LOG_FLAG_BRIEF keeps only OS_LOG_BRIEF,
// OS_LOG_FLAG_MEMORY only the memory levels. Then the module filter (every
// level but OS_LOG_ERROR): blank-separated entries, "~name" excluding modules
// whose name contains it, any other entry including modules that contain it.
//
// Appending. Every line is one append of the whole line: POSIX opens the file
// with O_APPEND and writes it with one write(); Win32 opens it with append
// access only (FILE_APPEND_DATA without FILE_WRITE_DATA) and additionally holds
// an exclusive lock on one byte far beyond any data for the write, because not
// every implementation of the Win32 file calls appends atomically between
// processes (wine emulates it with a size query and a positioned write). So
// lines of several processes never overwrite each other.
//
// Threads. Up to 64 threads write at a time, each in a slot of its own; a
// 65th live thread's lines are dropped until one of the others has ended. A
// line is formatted in the thread's slot; one longer than 4 KB goes through
// one 1 MB buffer of the process, under a lock, and a line longer than that
// cannot be written: it is the prefix alone. A log call made from inside the
// log (a function the writer uses logs) is dropped.
// Asserts are echoed to standard error as "<file> <line> <format>" CR LF, even
// when the line itself is dropped.
//
// The log file. A path "@VAR@suffix" is the value of the environment variable
// VAR followed by the suffix. When the file cannot be opened, its missing
// folders are made and the open is tried again; then the fall-back file is
// used, and when even that fails the log stays suspended until Update or
// SuspendSet resumes it. The fall-back file is "c:\<unique name>.log" on
// Win32, opened without following a reparse point and used only when it is a
// plain file. POSIX has no drive c:, and /tmp is shared with every user, so
// its fall-back is per user: $XDG_STATE_HOME/zor/<unique name>.log, else
// $HOME/.local/state/zor/<unique name>.log (made 0700 when missing), else the
// folder /tmp/zor-<uid> made 0700 and used only while it is ours, not a link
// and closed to others; the file is opened with O_NOFOLLOW and used only when
// it is a plain file with one link.
//
// ZOR_DEBUGDIR, when set, moves the log of each process (and of each Update
// that names a path) into a file of its own in that folder, named after the
// local time: <folder>\YYYYMMDDhhmmssmmm.log.
//
// The header. Before the first line that reaches a file, the writer puts a
// block of lines that identify the run, each with an ordinary prefix and the
// message "### <keyword> ...": the date line with the debug settings and the
// library version (numbered 0), systemInfo, osInfo, appInfo (the program's
// file) and dllInfo (the host module's file), and, once the host supplied
// them, dsIdentity and appIdentity. The first ordinary line of a fresh log
// is numbered 5. The date line empties the file first, unless Update was
// given OS_LOG_FLAG_APPEND; an Update that names another path makes only the
// date line due again, in the new file. The date line and the emptying are
// done under the line lock while the other threads' lines wait, so that no
// line written meanwhile is lost, and the counter starts again at 0 for all.
// Each header line is claimed by one thread only, however many write their
// first lines at once. The osInfo line names Windows with its version numbers
// and service-pack text on Win32; on POSIX it names the system as uname gives
// it ("Os:linux"), the major, minor and patch numbers of the kernel release
// as Major, Minor and Build, platform id 0, and as Info the PRETTY_NAME of
// /etc/os-release followed by the kernel release. The systemInfo line gives
// the values the platform reports for the same quantities (POSIX: the
// architecture and processor type as Windows numbers them, family as level,
// model and stepping as revision, the online processors and the affinity of
// the process). POSIX programs carry no file-version block: appInfo and
// dllInfo show internal=0.0.0.0 there.
//
// Locks. The slot table, the line buffer and the log's settings (path and
// filter) each have a lock; no lock is ever taken while another is held, and
// nothing that logs runs under one.
#pragma once

#include "platform/ostypes.h"

#include <atomic>
#include <cstdarg>

// Levels: the a_lLevel argument of OsLogPrintf. A level is compared as a
// whole, except that bit OS_LOG_FLUSH also flushes the line to disk.
enum : int32_t {
  OS_LOG_ERROR = 1,
  OS_LOG_DEBUG = 4,
  OS_LOG_BRIEF = 8,
  OS_LOG_FLUSH = 16,
  OS_LOG_EXTRA = 32,
  OS_LOG_ASSERT = 64,
  OS_LOG_PASS = 128,
  OS_LOG_MEM_NORMAL = 256,
  OS_LOG_MEM_VIRTUAL = 4352,
  OS_LOG_MEM_8100 = 33024,
  OS_LOG_MEM_8200 = 33280,
};

// Bits of the debug flags word. Any nonzero word means trace logging is on.
enum : int32_t {
  OS_LOG_FLAG_APPEND = 0x2,       // Update only: the log file is not emptied at a restart
  OS_LOG_FLAG_FLUSH = 0x4,        // flush every line (taken out of the word at the first line)
  OS_LOG_FLAG_BRIEF = 0x10,       // only OS_LOG_BRIEF besides errors and asserts
  OS_LOG_FLAG_NOTIME = 0x20,      // counter, time and error of the prefix are zeros
  OS_LOG_FLAG_MEMORY = 0x40,      // only the memory levels besides errors and asserts
  OS_LOG_FLAG_CFGREPORT = 0x100,  // the configuration writes its report at every Update
  OS_LOG_FLAG_HEAPCHECK = 0x200,  // read by the memory manager only
  OS_LOG_FLAG_EXTRA = 0x400,      // OS_LOG_EXTRA lines are written
  OS_LOG_FLAG_QUIET = 0x800,      // only errors, asserts and passes
};

// Size of the process's line buffer: prefix, message and CR LF of one line.
constexpr size_t OS_LOG_LINE_BUFFER = 1048576;
// Threads that can write at a time.
constexpr size_t OS_LOG_SLOTS = 64;

class COsLogImpl;

// The identity of a data source or of the application it talks to, as the
// host hands it to DsIdentitySet or AppIdentitySet.
constexpr size_t OS_LOG_IDENTITY_TEXT = 256;
struct OsLogIdentity {
  char szManufacturer[OS_LOG_IDENTITY_TEXT];
  char szProductFamily[OS_LOG_IDENTITY_TEXT];
  char szProductName[OS_LOG_IDENTITY_TEXT];
  int32_t lVersionMajor;
  int32_t lVersionMinor;
  int32_t lLanguage;
  int32_t lCountry;
  char szInfo[OS_LOG_IDENTITY_TEXT];
  int32_t lProtocolMajor;
  int32_t lProtocolMinor;
  int32_t lSupportedGroups;
};

class COsLog {
public:
  // a_szLogFile: the log file, or "@VAR@suffix" (then the extension of the
  // path is replaced by "_<folder>.log", the folder being the one above the
  // program's own folder); null or "" leaves the log suspended. a_szDebugFilter
  // is taken as it is (not lower-cased).
  COsLog(const char* a_szUniqueName, const char* a_szLogFile, int32_t a_lDebug, const char* a_szDebugFilter);
  ~COsLog();
  COsLog(const COsLog&) = delete;
  COsLog& operator=(const COsLog&) = delete;

  // Reconfigures. Without a path (null or "") while the log has none, the log
  // is suspended and nothing else changes; otherwise it is resumed. A path
  // "@VAR@suffix" becomes the variable's value (default ".") and the suffix.
  // A filter text (not null or "") replaces the filter: cut at blanks and
  // tabs, the words TWAIN, WIRE and XML expanded to their module groups,
  // lower-cased. A_pbState, when not null, becomes the state byte.
  void Update(const char* a_szLogFile, int32_t a_lDebug, const char* a_szDebugFilter, uint8_t* a_pbState);

  // The debug flags word (0 without implementation); DebugSet stores it as given.
  int32_t DebugGet() const;
  void DebugSet(int32_t a_lDebug);
  // Suspends (true) or resumes the log: the previous state (true without
  // implementation).
  bool SuspendSet(bool a_bSuspend);
  // Copies the log file's path: 0; 3 for a null buffer, a size of 0 or a size
  // that cannot hold the path and its terminator; 1 without implementation.
  EOSSTS LogFileGet(char* a_szBuffer, size_t a_sizetSize) const;
  // Copies the path with its separators normalised (nothing for a null buffer).
  void LogFileCopy(char* a_szBuffer, size_t a_sizetSize) const;
  // Flushes the log file to disk, when there is one.
  void Flush();

  // The state byte printed in every line ("S%d"). StateGet: the byte, 1 when
  // the log has no state byte, 0 without implementation. StateQuery: 0 when
  // there is no byte or it is 9 ("not set"), 1 when it is 0, else the byte.
  uint8_t StateGet() const;
  uint8_t StateQuery() const;
  void StateSet(uint8_t a_bState);
  // Points the state at the caller's byte; null: back to the log's own byte.
  void StatePointerSet(uint8_t* a_pbState);
  // Points the state at the caller's byte, null included (then no byte).
  void StatePointerAssign(uint8_t* a_pbState);

  // Echo of asserts to standard error: on (1) after creation.
  void EchoSet(uint8_t a_bEcho);
  // OS_LOG_FLAG_CFGREPORT and OS_LOG_FLAG_EXTRA have been given.
  int32_t CfgReportGet() const;
  int32_t ExtraGet() const;
  // The configured DebugDisplayLength ("0x" hex, leading 0 octal); 0 without
  // implementation or configuration.
  int32_t DisplayLengthGet() const;

  // The identities printed in the header. Set copies the texts (at most 255
  // bytes each; null counts as "") and makes the line due: dsIdentity is
  // written before the next line that reaches the file once its product
  // family is not empty, appIdentity once the state byte is above 2. Get
  // hands out the stored texts (valid until the next Set) and the numbers;
  // null out-arguments are skipped. Nothing happens without implementation.
  void DsIdentitySet(const char* a_szManufacturer, const char* a_szProductFamily, const char* a_szProductName,
                     int32_t a_lVersionMajor, int32_t a_lVersionMinor, int32_t a_lLanguage, int32_t a_lCountry,
                     const char* a_szInfo, int32_t a_lProtocolMajor, int32_t a_lProtocolMinor,
                     int32_t a_lSupportedGroups);
  void DsIdentityGet(const char** a_pszManufacturer, const char** a_pszProductFamily, const char** a_pszProductName,
                     int32_t* a_plVersionMajor, int32_t* a_plVersionMinor, int32_t* a_plLanguage, int32_t* a_plCountry,
                     const char** a_pszInfo, int32_t* a_plProtocolMajor, int32_t* a_plProtocolMinor,
                     int32_t* a_plSupportedGroups) const;
  void AppIdentitySet(const char* a_szManufacturer, const char* a_szProductFamily, const char* a_szProductName,
                      int32_t a_lVersionMajor, int32_t a_lVersionMinor, int32_t a_lLanguage, int32_t a_lCountry,
                      const char* a_szInfo, int32_t a_lProtocolMajor, int32_t a_lProtocolMinor,
                      int32_t a_lSupportedGroups);
  void AppIdentityGet(const char** a_pszManufacturer, const char** a_pszProductFamily, const char** a_pszProductName,
                      int32_t* a_plVersionMajor, int32_t* a_plVersionMinor, int32_t* a_plLanguage, int32_t* a_plCountry,
                      const char** a_pszInfo, int32_t* a_plProtocolMajor, int32_t* a_plProtocolMinor,
                      int32_t* a_plSupportedGroups) const;

  // The log file this service writes to ("" when none). The text changes when
  // the log is reconfigured; tests and the writer's own callers use it.
  const char* LogFileName() const;

private:
  friend void OsLogPrintfV(COsLog*, const char*, int32_t, int32_t, const char*, va_list);
  COsLogImpl* m_poslogimpl;
};

// The process-wide log reference; null before start-up and after stop.
extern std::atomic<COsLog*> g_poslogServices;
// Inline: every failure path of the bounded strings asks it before logging.
inline COsLog* OsServicesLog() { return g_poslogServices.load(std::memory_order_acquire); }
void OsServicesLogSet(COsLog* a_poslog);

// Writes one line through a_poslog; a null log does nothing. a_szFile is the
// module's canonical name ("os_coscfg"), a_lLine the caller's line.
// The directives are ISO C's on both backends (mingw builds with its ISO printf).
#if defined(__MINGW32__)
#define OS_LOG_PRINTF_FORMAT(a_fmt, a_first) __attribute__((format(gnu_printf, a_fmt, a_first)))
#else
#define OS_LOG_PRINTF_FORMAT(a_fmt, a_first) __attribute__((format(printf, a_fmt, a_first)))
#endif
void OsLogPrintf(COsLog* a_poslog, const char* a_szFile, int32_t a_lLine, int32_t a_lLevel, const char* a_szFormat, ...)
    OS_LOG_PRINTF_FORMAT(5, 6);
void OsLogPrintfV(COsLog* a_poslog, const char* a_szFile, int32_t a_lLine, int32_t a_lLevel, const char* a_szFormat,
                  va_list a_valist);

// True while a log service exists and its debug flags are not zero: the
// condition for every OS_LOG_DEBUG call.
bool OsLogDebugOn();

// The configured DebugDisplayLength, asked of the configuration directly
// (whether or not a log exists); 0 without configuration.
int32_t OsLogDisplayLengthGet();
