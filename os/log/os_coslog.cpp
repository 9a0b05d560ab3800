#include "log/os_coslog.h"

#include "platform/osplatform.h"

#include <new>
#include <string>

namespace {
std::atomic<COsLog*> s_poslog{nullptr};
}

class COsLogImpl {
public:
  std::string m_szUniqueName;
  std::string m_szLogFile;
  std::string m_szDebugFilter;
  std::atomic<int32_t> m_lDebug{0};
};

COsLog* OsServicesLog() { return s_poslog.load(std::memory_order_acquire); }

void OsServicesLogSet(COsLog* a_poslog) { s_poslog.store(a_poslog, std::memory_order_release); }

COsLog::COsLog(const char* a_szUniqueName, const char* a_szLogFile, int32_t a_lDebug, const char* a_szDebugFilter)
    : m_poslogimpl(new (std::nothrow) COsLogImpl) {
  if (!m_poslogimpl) return;
  m_poslogimpl->m_szUniqueName = a_szUniqueName ? a_szUniqueName : "";
  m_poslogimpl->m_szLogFile = a_szLogFile ? a_szLogFile : "";
  m_poslogimpl->m_szDebugFilter = a_szDebugFilter ? a_szDebugFilter : "";
  m_poslogimpl->m_lDebug = a_lDebug;
}

COsLog::~COsLog() {
  if (OsServicesLog() == this) OsServicesLogSet(nullptr);
  delete m_poslogimpl;
}

void COsLog::Update(const char* a_szLogFile, int32_t a_lDebug, const char* a_szDebugFilter, uint8_t*) {
  if (!m_poslogimpl) return;
  m_poslogimpl->m_szLogFile = a_szLogFile ? a_szLogFile : "";
  m_poslogimpl->m_szDebugFilter = a_szDebugFilter ? a_szDebugFilter : "";
  m_poslogimpl->m_lDebug = a_lDebug;
}

int32_t COsLog::DebugGet() const { return m_poslogimpl ? m_poslogimpl->m_lDebug.load() : 0; }

void COsLog::DebugSet(int32_t a_lDebug) {
  if (m_poslogimpl) m_poslogimpl->m_lDebug = a_lDebug;
}

const char* COsLog::LogFileName() const { return m_poslogimpl ? m_poslogimpl->m_szLogFile.c_str() : ""; }

void OsLogPrintfV(COsLog* a_poslog, const char* a_szFile, int32_t a_lLine, int32_t a_lLevel, const char* a_szFormat,
                  va_list a_valist) {
  if (!a_poslog || !a_poslog->m_poslogimpl || !a_szFormat) return;
  OsLastErrorKeeper keeper;
  // The line writer comes with the log writer; nothing is written yet.
  (void)a_szFile;
  (void)a_lLine;
  (void)a_lLevel;
  (void)a_valist;
}

void OsLogPrintf(COsLog* a_poslog, const char* a_szFile, int32_t a_lLine, int32_t a_lLevel, const char* a_szFormat,
                 ...) {
  va_list valist;
  va_start(valist, a_szFormat);
  OsLogPrintfV(a_poslog, a_szFile, a_lLine, a_lLevel, a_szFormat, valist);
  va_end(valist);
}

bool OsLogDebugOn() {
  COsLog* poslog = OsServicesLog();
  return poslog && poslog->DebugGet() != 0;
}
