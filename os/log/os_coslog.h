// The log service: the one place where every module writes diagnostics.
//
// Every module reaches it through the process-wide reference OsServicesLog(),
// which is empty before start-up and after stop; OsLogPrintf does nothing then.
// A log call never changes the caller's last-error value.
//
// The line writer (format, filters, thread slots, the file) is not built yet:
// OsLogPrintfV keeps the caller's last-error value and writes nothing. Its body
// is the one place the writer goes.
#pragma once

#include "platform/ostypes.h"

#include <atomic>
#include <cstdarg>

// Levels: the a_lLevel argument of OsLogPrintf.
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

// Bits of the debug flags word.
enum : int32_t {
  OS_LOG_FLAG_APPEND = 0x2,
  OS_LOG_FLAG_FLUSH = 0x4,
  OS_LOG_FLAG_BRIEF = 0x10,
  OS_LOG_FLAG_NOTIME = 0x20,
  OS_LOG_FLAG_MEMORY = 0x40,
  OS_LOG_FLAG_CFGREPORT = 0x100,
  OS_LOG_FLAG_HEAPCHECK = 0x200,
  OS_LOG_FLAG_EXTRA = 0x400,
  OS_LOG_FLAG_QUIET = 0x800,
};

class COsLogImpl;

class COsLog {
public:
  COsLog(const char* a_szUniqueName, const char* a_szLogFile, int32_t a_lDebug, const char* a_szDebugFilter);
  ~COsLog();
  COsLog(const COsLog&) = delete;
  COsLog& operator=(const COsLog&) = delete;

  void Update(const char* a_szLogFile, int32_t a_lDebug, const char* a_szDebugFilter, uint8_t* a_pbState);
  int32_t DebugGet() const;
  void DebugSet(int32_t a_lDebug);

  // The log file this service writes to ("" when none); used by the writer and tests.
  const char* LogFileName() const;

private:
  friend void OsLogPrintfV(COsLog*, const char*, int32_t, int32_t, const char*, va_list);
  COsLogImpl* m_poslogimpl;
};

// The process-wide log reference; null before start-up and after stop.
COsLog* OsServicesLog();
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
