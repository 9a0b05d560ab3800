// The line writer: filters, the thread's slot, the log file's folders, the
// prefix and the one append of the whole line.
//
// A line costs, besides its formatting, one open, one write and one close of
// the log file; nothing is allocated. Lines dropped by their level cost no slot
// and no system call. The settings lock is taken once per line, to read the
// module filter and copy the path. A line that fits the thread's slot (4 KB)
// is formatted there and appended without a lock: the append is whole by
// itself. A longer one goes through the process's 1 MB line buffer, whose
// lock covers the formatting of the message and the write. No lock is taken
// while another is held, and nothing that logs runs under one: a log call
// made from inside the writer is dropped before it could take a lock.
#include "log/os_coslog.h"

#include "cfg/os_coscfg.h"
#include "file/os_cosfile.h"
#include "log/os_coslogimpl.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"
#include "sync/os_cossync.h"
#include "thread/os_costhread.h"
#include "time/os_costime.h"

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// The process's line buffer and its lock: one line at a time, whichever log
// object writes it.
alignas(64) char s_szLineBuffer[OS_LOG_LINE_BUFFER];
alignas(64) int32_t s_lLockLine = 0;

// The ZOR_DEBUGDIR check is due (creation, Update with a path).
std::atomic<bool> s_bDebugDirPending{false};

bool IsMemoryLevel(int32_t a_lLevel) {
  return a_lLevel == OS_LOG_MEM_NORMAL || a_lLevel == OS_LOG_MEM_VIRTUAL || a_lLevel == OS_LOG_MEM_8200 ||
         a_lLevel == OS_LOG_MEM_8100;
}

char Marker(int32_t a_lLevel) {
  switch (a_lLevel) {
    case OS_LOG_ERROR: return 'E';
    case OS_LOG_ASSERT: return 'A';
    case OS_LOG_PASS: return 'P';
    default: return '.';
  }
}

// Everything before the last separator of the path, normalised.
void DirectoryPart(const char* a_szPath, char* a_szDirectory, size_t a_sizetDirectory) {
  oslog::CopyText(a_szDirectory, a_sizetDirectory, a_szPath);
  OsFilePathNormalize(a_szDirectory, '\\');
  char* pszLast = std::strrchr(a_szDirectory, '\\');
  if (pszLast) {
    *pszLast = '\0';
  } else {
    a_szDirectory[0] = '\0';
  }
}

}  // namespace

void OsLogDebugDirectoryPending() { s_bDebugDirPending.store(true); }

namespace {

class LineWriter {
public:
  LineWriter(COsLogImpl& a_poslogimpl, OsLogSlot& a_oslogslot, size_t a_sizetSlot)
      : m_log(a_poslogimpl), m_slot(a_oslogslot), m_sizetSlot(a_sizetSlot) {}

  void Write(const char* a_szFile, int32_t a_lLine, int32_t a_lLevel, const char* a_szFormat, va_list a_valist,
             uint32_t a_u32LastError);

private:
  bool ModulePasses(int32_t a_lLevel) const;
  void CopyPath();
  bool FolderSteps();
  bool CheckDirectory();
  void DebugDirectory();
  bool PreparePath();
  bool OpenAfterFailure();

  COsLogImpl& m_log;
  OsLogSlot& m_slot;
  size_t m_sizetSlot;
};

// The module filter, under the settings lock: entries "~x" drop modules whose
// name contains x; when there are other entries, the name must contain one.
bool LineWriter::ModulePasses(int32_t a_lLevel) const {
  if (a_lLevel == OS_LOG_ERROR || !m_log.m_apszFilter[0]) return true;
  bool bIncluded = true;
  for (const char* const* ppsz = m_log.m_apszFilter; *ppsz; ++ppsz) {
    if ((*ppsz)[0] == '~') continue;
    bIncluded = false;
    if (std::strstr(m_slot.szModule, *ppsz)) {
      bIncluded = true;
      break;
    }
  }
  if (!bIncluded) return false;
  for (const char* const* ppsz = m_log.m_apszFilter; *ppsz; ++ppsz) {
    if ((*ppsz)[0] == '~' && std::strstr(m_slot.szModule, *ppsz + 1)) return false;
  }
  return true;
}

void LineWriter::CopyPath() {
  OsSyncLock(&m_log.m_lLockSettings);
  oslog::CopyText(m_slot.szPath, sizeof(m_slot.szPath), m_log.m_szLogFile);
  m_slot.bPlainFileOnly = m_log.m_bLogFileFallback;
  OsSyncUnlock(&m_log.m_lLockSettings);
}

// The folder steps that run once (the folder check, until it has succeeded)
// or when due (ZOR_DEBUGDIR). One thread runs them at a time; the lines of
// other threads wait meanwhile and then take the path as the steps left it.
// False when this line is dropped.
bool LineWriter::FolderSteps() {
  bool bWaited = false;
  for (;;) {
    if (m_log.m_bDirectoryChecked.load(std::memory_order_acquire) &&
        !s_bDebugDirPending.load(std::memory_order_acquire)) {
      break;
    }
    int32_t lFree = 0;
    if (!m_log.m_lFolderSteps.compare_exchange_strong(lFree, 1, std::memory_order_acquire)) {
      bWaited = true;
      std::this_thread::yield();
      continue;
    }
    if (bWaited) CopyPath();
    bool bPasses = m_log.m_bDirectoryChecked.load() || CheckDirectory();
    if (bPasses && s_bDebugDirPending.exchange(false)) DebugDirectory();
    m_log.m_lFolderSteps.store(0, std::memory_order_release);
    return bPasses;
  }
  if (bWaited) CopyPath();
  return true;
}

// The log file's folder must exist; the check counts once it has succeeded.
bool LineWriter::CheckDirectory() {
  if (m_log.m_bSuspended.load()) return false;
  DirectoryPart(m_slot.szPath, m_slot.szScratch, sizeof(m_slot.szScratch));
  if (!m_slot.szScratch[0] || !OsFileExists(m_slot.szScratch)) return false;
  m_log.m_bDirectoryChecked.store(1, std::memory_order_release);
  return true;
}

// ZOR_DEBUGDIR: the log moves into a file of its own in that folder, named
// after this line's local time.
void LineWriter::DebugDirectory() {
  char* szDirectory = m_slot.szScratch;
  if (GetEnv("ZOR_DEBUGDIR", "", sizeof(m_slot.szScratch), szDirectory) != OS_STS_SUCCESS) szDirectory[0] = '\0';
  if (!szDirectory[0]) return;
  OsFileCreateDirectory(szDirectory);
  if (!OsLogPlatformDebugFolderAccepted(szDirectory)) {
    // A folder someone else controls would let them choose what this
    // process writes to: the log stays where it is.
    const char* const apszPieces[] = {"ZOR_DEBUGDIR is not a folder of this user or root, ignored...<", szDirectory,
                                      ">\n"};
    OsLogPlatformEcho(apszPieces, 3);
    return;
  }
  char szTime[OS_TIME_TEXT_SIZE];
  if (TimeToString(&m_slot.ostimerecord, szTime, sizeof(szTime)) != OS_STS_SUCCESS) return;
  OsFilePathAppend(szDirectory, sizeof(m_slot.szScratch), szTime);
  oslog::AppendText(szDirectory, sizeof(m_slot.szScratch), ".log");
  m_log.LogFilePathSet(szDirectory, false);
  oslog::CopyText(m_slot.szPath, sizeof(m_slot.szPath), szDirectory);
  m_slot.bPlainFileOnly = false;
}

bool LineWriter::PreparePath() {
  m_slot.bPathReady = m_slot.szPath[0] && OsLogPlatformNativePath(m_slot.szPath, m_slot.szNative, OS_LOG_NATIVE_PATH);
  return m_slot.bPathReady;
}

// The open failed: make the missing folders and try again, then the fall-back
// file; when that fails too the log stays suspended.
bool LineWriter::OpenAfterFailure() {
  DirectoryPart(m_slot.szPath, m_slot.szScratch, sizeof(m_slot.szScratch));
  if (m_slot.szScratch[0]) OsFileCreateDirectory(m_slot.szScratch);
  m_slot.hFile = OsLogPlatformOpen(m_slot.szNative, m_slot.bPlainFileOnly);
  if (m_slot.hFile != OS_LOG_NO_FILE) return true;

  if (OsLogPlatformFallbackPath(m_log.m_szUniqueName, m_slot.szScratch, sizeof(m_slot.szScratch))) {
    m_log.LogFilePathSet(m_slot.szScratch, true);
    oslog::CopyText(m_slot.szPath, sizeof(m_slot.szPath), m_slot.szScratch);
    m_slot.bPlainFileOnly = true;
    if (PreparePath()) {
      m_slot.hFile = OsLogPlatformOpen(m_slot.szNative, true);
      if (m_slot.hFile != OS_LOG_NO_FILE) return true;
    }
  }
  m_log.m_bSuspended.store(1);
  return false;
}

void LineWriter::Write(const char* a_szFile, int32_t a_lLine, int32_t a_lLevel, const char* a_szFormat,
                       va_list a_valist, uint32_t a_u32LastError) {
  m_slot.u32LastError = a_u32LastError;
  m_slot.cMarker = Marker(a_lLevel);
  oslog::ModuleName(a_szFile, m_slot.szModule, sizeof(m_slot.szModule));
  m_slot.lLine = a_lLine;

  bool bPasses;
  {
    OsSyncLock(&m_log.m_lLockSettings);
    bPasses = ModulePasses(a_lLevel);
    if (bPasses) {
      oslog::CopyText(m_slot.szPath, sizeof(m_slot.szPath), m_log.m_szLogFile);
      m_slot.bPlainFileOnly = m_log.m_bLogFileFallback;
    }
    OsSyncUnlock(&m_log.m_lLockSettings);
  }
  if (!bPasses) return;

  if (m_log.m_lDebug.load(std::memory_order_relaxed) & OS_LOG_FLAG_FLUSH) {
    m_log.m_bFlushAlways.store(1);
    m_log.m_lDebug.fetch_and(~OS_LOG_FLAG_FLUSH);
  }
  OsLogPlatformLocalTime(&m_slot.ostimerecord);

  if (!FolderSteps()) return;

  if (!PreparePath()) return;
  m_slot.hFile = OsLogPlatformOpen(m_slot.szNative, m_slot.bPlainFileOnly);
  if (m_slot.hFile == OS_LOG_NO_FILE && !OpenAfterFailure()) return;

  m_log.WriteHeaderLines(m_sizetSlot);

  int32_t lCounter = m_log.m_lCounter.fetch_add(1) + 1;
  int32_t lError = static_cast<int32_t>(m_slot.u32LastError);
  if (m_log.m_lDebug.load(std::memory_order_relaxed) & OS_LOG_FLAG_NOTIME) {
    m_log.m_lCounter.store(0);
    lCounter = 0;
    m_slot.ostimerecord.wHour = m_slot.ostimerecord.wMinute = m_slot.ostimerecord.wSecond = 0;
    m_slot.ostimerecord.wMilliseconds = 0;
    m_slot.u32LastError = 0;
    lError = 0;
  }
  uint8_t* pbState = m_log.m_pbState.load(std::memory_order_acquire);
  const uint32_t u32State = pbState ? std::atomic_ref<uint8_t>(*pbState).load(std::memory_order_relaxed) : 1;
  const size_t sizetPrefix =
      oslog::FormatPrefix(m_slot.szLine, lCounter, m_slot.ostimerecord, m_slot.szModule, m_slot.lLine, lError,
                          m_slot.u32ThreadId.load(std::memory_order_relaxed), u32State, m_slot.cMarker);

  const bool bFlush = m_log.m_bFlushAlways.load(std::memory_order_relaxed) || (a_lLevel & OS_LOG_FLUSH);
  // Most lines fit the slot: formatted there and appended without a lock, as
  // the append itself is whole. Room is kept for CR LF behind the message.
  const size_t sizetRoom = sizeof(m_slot.szLine) - sizetPrefix - 2;
  va_list valistSlot;
  va_copy(valistSlot, a_valist);
  const int iMessage = std::vsnprintf(m_slot.szLine + sizetPrefix, sizetRoom, a_szFormat, valistSlot);
  va_end(valistSlot);
  if (iMessage >= 0 && static_cast<size_t>(iMessage) < sizetRoom) {
    size_t sizetLine = sizetPrefix + static_cast<size_t>(iMessage);
    m_slot.szLine[sizetLine++] = '\r';
    m_slot.szLine[sizetLine++] = '\n';
    m_slot.u32Written = OsLogPlatformAppend(m_slot.hFile, m_slot.szLine, sizetLine);
    if (bFlush) OsLogPlatformFlush(m_slot.hFile);
  } else {
    // A longer line goes through the process's line buffer, under its lock.
    OsSyncLock(&s_lLockLine);
    std::memcpy(s_szLineBuffer, m_slot.szLine, sizetPrefix);
    const int32_t lMessage =
        SStrVprintf(s_szLineBuffer + sizetPrefix, OS_LOG_LINE_BUFFER - sizetPrefix - 2, a_szFormat, a_valist);
    // A message that cannot be formatted leaves the prefix without its last blank.
    size_t sizetLine = lMessage < 0 ? sizetPrefix - 1 : sizetPrefix + static_cast<size_t>(lMessage);
    s_szLineBuffer[sizetLine++] = '\r';
    s_szLineBuffer[sizetLine++] = '\n';
    m_slot.u32Written = OsLogPlatformAppend(m_slot.hFile, s_szLineBuffer, sizetLine);
    if (bFlush) OsLogPlatformFlush(m_slot.hFile);
    OsSyncUnlock(&s_lLockLine);
  }

  OsLogPlatformClose(m_slot.hFile);
  m_slot.hFile = OS_LOG_NO_FILE;
}

// The level filter: true when a line of this level may be written.
bool LevelPasses(const COsLogImpl& a_poslogimpl, int32_t a_lLevel) {
  if (a_poslogimpl.m_bSuspended.load(std::memory_order_relaxed)) return false;
  if (a_lLevel == OS_LOG_EXTRA) return a_poslogimpl.m_bExtra.load(std::memory_order_relaxed) != 0;
  if (a_poslogimpl.m_bQuiet.load(std::memory_order_relaxed)) {
    if (a_lLevel == OS_LOG_ERROR) return true;
    if (a_lLevel != OS_LOG_ASSERT && a_lLevel != OS_LOG_PASS) return false;
  }
  if (a_lLevel == OS_LOG_ERROR || a_lLevel == OS_LOG_ASSERT) return true;
  const int32_t lDebug = a_poslogimpl.m_lDebug.load(std::memory_order_relaxed);
  if (lDebug & OS_LOG_FLAG_BRIEF) return a_lLevel == OS_LOG_BRIEF;
  if (lDebug & OS_LOG_FLAG_MEMORY) return IsMemoryLevel(a_lLevel);
  return true;
}

// The thread's slot, found without a lock; -1 when it has none.
int32_t FindSlot(const COsLogImpl& a_poslogimpl, uint32_t a_u32ThreadId) {
  for (size_t i = 0; i < OS_LOG_SLOTS; ++i) {
    if (a_poslogimpl.m_aoslogslot[i].u32ThreadId.load(std::memory_order_acquire) == a_u32ThreadId) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// The thread's slot, claimed under the slot lock when it has none yet: a free
// slot, else the slot of a thread that has ended. -1 when all belong to live
// threads.
int32_t ClaimSlot(COsLogImpl& a_poslogimpl, uint32_t a_u32ThreadId) {
  int32_t lSlot = FindSlot(a_poslogimpl, a_u32ThreadId);
  if (lSlot >= 0) return lSlot;
  OsSyncLock(&a_poslogimpl.m_lLockSlot);
  for (size_t i = 0; i < OS_LOG_SLOTS && lSlot < 0; ++i) {
    if (a_poslogimpl.m_aoslogslot[i].u32ThreadId.load(std::memory_order_relaxed) == 0) lSlot = static_cast<int32_t>(i);
  }
  for (size_t i = 0; i < OS_LOG_SLOTS && lSlot < 0; ++i) {
    if (!OsThreadAlive(a_poslogimpl.m_aoslogslot[i].u32ThreadId.load(std::memory_order_relaxed))) {
      lSlot = static_cast<int32_t>(i);
    }
  }
  if (lSlot >= 0) a_poslogimpl.m_aoslogslot[lSlot].u32ThreadId.store(a_u32ThreadId, std::memory_order_release);
  OsSyncUnlock(&a_poslogimpl.m_lLockSlot);
  return lSlot;
}

// The slot of the line this thread is writing, in whichever log: set while
// the thread is inside the writer, so that a log call made from there (to
// this log or any other) is dropped before it takes a lock.
thread_local OsLogSlot* t_poslogslotActive = nullptr;

}  // namespace

void COsLogImpl::Write(const char* a_szFile, int32_t a_lLine, int32_t a_lLevel, const char* a_szFormat,
                       va_list a_valist, uint32_t a_u32LastError) {
  OsLogSlot* const poslogslotOuter = t_poslogslotActive;
  if (!poslogslotOuter && LevelPasses(*this, a_lLevel)) {
    const uint32_t u32ThreadId = OsLogPlatformThreadId();
    const int32_t lSlot = ClaimSlot(*this, u32ThreadId);
    if (lSlot >= 0) {
      OsLogSlot& oslogslot = m_aoslogslot[lSlot];
      uint8_t bFree = 0;
      // The busy mark also keeps the slot to one thread in the moment when
      // the system has given a new thread the id of one that ended, and
      // another thread is taking over that one's slot.
      if (oslogslot.bBusy.compare_exchange_strong(bFree, 1, std::memory_order_acquire)) {
        if (oslogslot.u32ThreadId.load(std::memory_order_relaxed) == u32ThreadId) {
          t_poslogslotActive = &oslogslot;
          oslogslot.bPathReady = false;
          LineWriter(*this, oslogslot, static_cast<size_t>(lSlot))
              .Write(a_szFile, a_lLine, a_lLevel, a_szFormat, a_valist, a_u32LastError);
          t_poslogslotActive = nullptr;
        }
        oslogslot.bBusy.store(0, std::memory_order_release);
      }
    }
  }

  if (a_lLevel == OS_LOG_ASSERT && m_bEcho.load(std::memory_order_relaxed)) {
    char szLine[16];
    SStrFromNum(a_lLine, szLine, sizeof(szLine), 10);
    const char* const apszPieces[] = {"<", a_szFile ? a_szFile : "(null)", "> <", szLine, "> <", a_szFormat, ">\r\n"};
    OsLogPlatformEcho(apszPieces, sizeof(apszPieces) / sizeof(apszPieces[0]));
    // A call made from inside the writer flushes through the path of the
    // line being written and takes no lock.
    if (poslogslotOuter) {
      if (poslogslotOuter->bPathReady) FlushFile(poslogslotOuter);
    } else {
      FlushFile(nullptr);
    }
  }
}

void COsLogImpl::AppendLine(OsLogSlot& a_oslogslot, const char* a_pLine, size_t a_sizetLine) {
  OsSyncLock(&s_lLockLine);
  a_oslogslot.u32Written = OsLogPlatformAppend(a_oslogslot.hFile, a_pLine, a_sizetLine);
  if (m_bFlushAlways.load(std::memory_order_relaxed)) OsLogPlatformFlush(a_oslogslot.hFile);
  OsSyncUnlock(&s_lLockLine);
}

void COsLogImpl::RestartLine(OsLogSlot& a_oslogslot, const char* a_pLine, size_t a_sizetLine) {
  OsSyncLock(&s_lLockLine);
  m_lCounter.store(0);
  if (!m_bAppend.load()) OsLogPlatformTruncate(a_oslogslot.hFile, a_oslogslot.szNative, a_oslogslot.bPlainFileOnly);
  a_oslogslot.u32Written = OsLogPlatformAppend(a_oslogslot.hFile, a_pLine, a_sizetLine);
  if (m_bFlushAlways.load(std::memory_order_relaxed)) OsLogPlatformFlush(a_oslogslot.hFile);
  OsSyncUnlock(&s_lLockLine);
}

void COsLogImpl::FlushFile(OsLogSlot* a_poslogslot) {
  if (a_poslogslot) {
    const OsHandle hFile = OsLogPlatformOpen(a_poslogslot->szNative, a_poslogslot->bPlainFileOnly);
    if (hFile == OS_LOG_NO_FILE) return;
    OsLogPlatformFlush(hFile);
    OsLogPlatformClose(hFile);
    return;
  }
  char szPath[OS_PATH_MAX];
  bool bFallback = false;
  LogFilePathGet(szPath, sizeof(szPath), &bFallback);
  OsNativeChar szNative[OS_LOG_NATIVE_PATH];
  if (!szPath[0] || !OsLogPlatformNativePath(szPath, szNative, OS_LOG_NATIVE_PATH)) return;
  const OsHandle hFile = OsLogPlatformOpen(szNative, bFallback);
  if (hFile == OS_LOG_NO_FILE) return;
  OsLogPlatformFlush(hFile);
  OsLogPlatformClose(hFile);
}

void OsLogPrintfV(COsLog* a_poslog, const char* a_szFile, int32_t a_lLine, int32_t a_lLevel, const char* a_szFormat,
                  va_list a_valist) {
  if (!a_poslog || !a_szFormat) return;
  COsLogImpl* poslogimpl = a_poslog->m_poslogimpl;
  if (!poslogimpl) return;
  const uint32_t u32LastError = OsPlatformLastErrorGet();
  poslogimpl->Write(a_szFile, a_lLine, a_lLevel, a_szFormat, a_valist, u32LastError);
  OsPlatformLastErrorSet(u32LastError);
}

void OsLogPrintf(COsLog* a_poslog, const char* a_szFile, int32_t a_lLine, int32_t a_lLevel, const char* a_szFormat,
                 ...) {
  va_list valist;
  va_start(valist, a_szFormat);
  OsLogPrintfV(a_poslog, a_szFile, a_lLine, a_lLevel, a_szFormat, valist);
  va_end(valist);
}
