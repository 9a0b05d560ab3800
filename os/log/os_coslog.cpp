// The log service: creation, reconfiguration and the small operations of the
// handle. The line writer is in os_coslogwrite.cpp.
#include "log/os_coslog.h"

#include "cfg/os_coscfg.h"
#include "file/os_cosfile.h"
#include "log/os_coslogimpl.h"
#include "mem/os_cosmem.h"
#include "sync/os_cossync.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The module name this file's own log lines carry; only the destructor's deletion line uses it.
constexpr const char* kModule = "os_coslog";

// The settings lock, held for a copy of a few hundred bytes at most.
class SettingsLock {
public:
  // Locks the log's settings word on construction and unlocks it when the scope ends, so every
  // exit from a block releases it, including the early return in Update. Copying is deleted so
  // that no second object can unlock the same word.
  explicit SettingsLock(COsLogImpl& a_poslogimpl) : m_plLock(&a_poslogimpl.m_lLockSettings) { OsSyncLock(m_plLock); }
  ~SettingsLock() { OsSyncUnlock(m_plLock); }
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

private:
  // The impl's m_lLockSettings word; the impl must outlive the lock object.
  int32_t* m_plLock;
};

// The name of the folder above the host module's folder: for c:\a\b\c\x.exe
// it is b.
void HostFolderName(char* a_szName, size_t a_sizetName) {
  char szModule[OS_PATH_MAX];
  OsLogPlatformHostModulePath(szModule, sizeof(szModule));
  // The path is normalised with backslash as the separator and then lower-cased, so the searches
  // below need only look for '\\' and the name comes out in lower case.
  OsFilePathNormalize(szModule, '\\');
  oslog::LowerText(szModule);
  // Two passes cut off the last two components: c:\a\b\c\x.exe becomes c:\a\b\c, then c:\a\b, and
  // the last component left, b, is the result.
  for (int i = 0; i < 2; ++i) {
    char* pszLast = std::strrchr(szModule, '\\');
    if (pszLast) {
      *pszLast = '\0';
    } else {
      // With no separator left the text is emptied, so a path with fewer than three components
      // gives an empty name.
      szModule[0] = '\0';
    }
  }
  const char* pszLast = std::strrchr(szModule, '\\');
  oslog::CopyText(a_szName, a_sizetName, pszLast ? pszLast + 1 : szModule);
}

// "@VAR@suffix": false when the path is not of that form. Otherwise the value
// of VAR (".", when it is unset or cannot be read) followed by the suffix.
// The variable's name ends at the last '@'.
bool ExpandVariablePath(const char* a_szLogFile, char* a_szPath, size_t a_sizetPath) {
  // A path that does not start with '@' is not a variable path, and the callers then use it as
  // given.
  if (!a_szLogFile || a_szLogFile[0] != '@') return false;
  char szCopy[OS_PATH_MAX];
  oslog::CopyText(szCopy, sizeof(szCopy), a_szLogFile + 1);
  // The last '@' ends the variable's name, so "@A@B@x" reads variable "A@B" with suffix "x";
  // "@abc" has no second '@' and is not a variable path at all.
  char* pszAt = std::strrchr(szCopy, '@');
  if (!pszAt) return false;
  *pszAt = '\0';
  char szValue[OS_PATH_MAX] = {};
  // A failing read also gives ".", whatever GetEnv left in the buffer. With TEMP set to c:\t,
  // "@TEMP@\zor.log" yields c:\t\zor.log; every copy is cut at the capacity.
  if (GetEnv(szCopy, ".", sizeof(szValue), szValue) != OS_STS_SUCCESS) oslog::CopyText(szValue, sizeof(szValue), ".");
  oslog::CopyText(a_szPath, a_sizetPath, szValue);
  oslog::AppendText(a_szPath, a_sizetPath, pszAt + 1);
  return true;
}

// The log path of a new log. "@VAR@suffix" also loses the extension of its
// last component and gets "_<folder>.log", the folder named after the host
// module's place (HostFolderName).
void CreationPath(const char* a_szLogFile, char* a_szPath, size_t a_sizetPath) {
  // A null path leaves the result empty, which the constructor takes to mean a suspended log.
  a_szPath[0] = '\0';
  if (!a_szLogFile) return;
  if (!ExpandVariablePath(a_szLogFile, a_szPath, a_sizetPath)) {
    // A plain path is kept as it is, without the folder suffix.
    OsFilePathCopy(a_szPath, a_sizetPath, a_szLogFile);
    return;
  }
  OsFilePathNormalize(a_szPath, '\\');
  // Only a dot of the last component starts an extension; a dot in a folder
  // name does not.
  char* pszName = std::strrchr(a_szPath, '\\');
  pszName = pszName ? pszName + 1 : a_szPath;
  // With host c:\a\b\c\x.exe and TEMP=c:\t, "@TEMP@\zor.log" becomes c:\t\zor and then
  // c:\t\zor_b.log. A last component without a dot loses nothing, so "@TEMP@\zor" gives the same
  // result.
  if (char* pszDot = std::strrchr(pszName, '.')) *pszDot = '\0';
  char szFolder[OS_PATH_MAX];
  HostFolderName(szFolder, sizeof(szFolder));
  oslog::AppendText(a_szPath, a_sizetPath, "_");
  oslog::AppendText(a_szPath, a_sizetPath, szFolder);
  oslog::AppendText(a_szPath, a_sizetPath, ".log");
}

// Cuts the filter text at blanks (runs of them count as one) into at most
// OS_LOG_FILTER_ENTRIES - 1 entries; the rest of the list is null.
void SplitFilter(char* a_szTokens, const char** a_apszFilter) {
  // Blanks are overwritten with NULs in place, so each entry is a terminated piece of a_szTokens,
  // and the list stays valid only while that buffer is unchanged. Only ' ' separates here; a tab
  // stays inside an entry. Entries past the limit are skipped, which leaves at least the last slot
  // null as the end mark. "a  b" gives "a", "b", then nulls.
  size_t sizetEntries = 0;
  char* psz = a_szTokens;
  while (*psz) {
    while (*psz == ' ') *psz++ = '\0';
    if (!*psz) break;
    if (sizetEntries < OS_LOG_FILTER_ENTRIES - 1) a_apszFilter[sizetEntries++] = psz;
    while (*psz && *psz != ' ') ++psz;
  }
  for (size_t i = sizetEntries; i < OS_LOG_FILTER_ENTRIES; ++i) a_apszFilter[i] = nullptr;
}

bool EqualsIgnoringCase(const char* a_sz, size_t a_sizetLen, const char* a_szWord) {
  // Only the text side is folded to lower case, so a_szWord must already be lower case. The length
  // test comes first, so "twains" does not match "twain".
  if (std::strlen(a_szWord) != a_sizetLen) return false;
  for (size_t i = 0; i < a_sizetLen; ++i) {
    char c = a_sz[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != a_szWord[i]) return false;
  }
  return true;
}

// An Update's filter text: cut at blanks and tabs, the group words replaced by
// their modules, joined by blanks, lower-cased, at most 127 characters.
void UpdateFilterText(const char* a_szFilter, char* a_szText, size_t a_sizetText) {
  a_szText[0] = '\0';
  const char* psz = a_szFilter;
  // Each word is a run without blanks or tabs. A group word adds its fixed module list; any other
  // word is copied, followed by a blank. "TWAIN  Foo\tbar" becomes "zordat twn_ db_cdbdatum foo
  // bar".
  while (*psz) {
    while (*psz == ' ' || *psz == '\t') ++psz;
    if (!*psz) break;
    const char* pszEnd = psz;
    while (*pszEnd && *pszEnd != ' ' && *pszEnd != '\t') ++pszEnd;
    const size_t sizetLen = static_cast<size_t>(pszEnd - psz);
    if (EqualsIgnoringCase(psz, sizetLen, "twain")) {
      oslog::AppendText(a_szText, a_sizetText, "zordat twn_ db_cdbdatum ");
    } else if (EqualsIgnoringCase(psz, sizetLen, "wire")) {
      oslog::AppendText(a_szText, a_sizetText, "zorhal zorprot ");
    } else if (EqualsIgnoringCase(psz, sizetLen, "xml")) {
      oslog::AppendText(a_szText, a_sizetText, "twn_ctwngui img_cimgpelox ");
    } else {
      const size_t sizetUsed = std::strlen(a_szText);
      size_t sizetCopy = sizetLen;
      // The copy is shortened to the room left before the terminator, so a long word is cut rather
      // than running past the buffer.
      if (sizetCopy > a_sizetText - 1 - sizetUsed) sizetCopy = a_sizetText - 1 - sizetUsed;
      std::memcpy(a_szText + sizetUsed, psz, sizetCopy);
      a_szText[sizetUsed + sizetCopy] = '\0';
      oslog::AppendText(a_szText, a_sizetText, " ");
    }
    psz = pszEnd;
  }
  const size_t sizetUsed = std::strlen(a_szText);
  // Only the one trailing blank that every word leaves is dropped. Lower-casing comes last, so
  // copied words are folded too.
  if (sizetUsed > 0 && a_szText[sizetUsed - 1] == ' ') a_szText[sizetUsed - 1] = '\0';
  oslog::LowerText(a_szText);
}

// The configuration service writes its report into its default folder (the
// log folder). The report only reads the configuration and writes its own
// file, so asking from inside Update cannot come back here.
void RequestCfgReport() {
  // Without a configuration service nothing is asked.
  if (COsCfg* poscfg = OsServicesCfg()) poscfg->WriteReport(nullptr);
}

int32_t DisplayLength() {
  COsCfg* poscfg = OsServicesCfg();
  const char* sz = poscfg ? poscfg->GetItem(1, OS_CFGTAG_DEBUGDISPLAYLENGTH) : nullptr;
  if (!sz || !*sz) return 0;
  // Base 0 reads "0x10" as 16 and "010" as 8. Text that is not a number gives 0, and values beyond
  // 32 bits are clamped to the int32_t range.
  const long long ll = std::strtoll(sz, nullptr, 0);
  return static_cast<int32_t>(ll < INT32_MIN ? INT32_MIN : ll > INT32_MAX ? INT32_MAX : ll);
}

}  // namespace

// --- Helpers shared by the files of the module -------------------------------

namespace oslog {

void CopyText(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) {
  // Copies at most capacity - 1 bytes and always terminates when there is room for one byte; a
  // null source gives "". Capacity 4 and "hello" give "hel".
  if (!a_szDst || a_sizetCapacity == 0) return;
  size_t i = 0;
  if (a_szSrc) {
    for (; i + 1 < a_sizetCapacity && a_szSrc[i]; ++i) a_szDst[i] = a_szSrc[i];
  }
  a_szDst[i] = '\0';
}

void AppendText(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) {
  if (!a_szDst || a_sizetCapacity == 0) return;
  // strnlen keeps the scan within the capacity. A buffer that is already full, or unterminated
  // within its capacity, gets nothing appended.
  const size_t sizetUsed = strnlen(a_szDst, a_sizetCapacity);
  if (sizetUsed >= a_sizetCapacity) return;
  CopyText(a_szDst + sizetUsed, a_sizetCapacity - sizetUsed, a_szSrc);
}

void LowerText(char* a_sz) {
  for (; a_sz && *a_sz; ++a_sz) {
    // Folds ASCII letters only; other bytes stay as they are.
    if (*a_sz >= 'A' && *a_sz <= 'Z') *a_sz = static_cast<char>(*a_sz - 'A' + 'a');
  }
}

void ModuleName(const char* a_szFile, char* a_szModule, size_t a_sizetCapacity) {
  const char* pszName = a_szFile ? a_szFile : "";
  // Both separators count, so the name starts after the last '\\' or '/' and ends before its last
  // dot. "..\lib\Os_CosFile.cpp" gives "os_cosfile", "a.b.c" gives "a.b", and a name without a dot
  // is kept whole. At most capacity - 1 characters are written.
  for (const char* psz = pszName; *psz; ++psz) {
    if (*psz == '\\' || *psz == '/') pszName = psz + 1;
  }
  const char* pszEnd = std::strrchr(pszName, '.');
  if (!pszEnd) pszEnd = pszName + std::strlen(pszName);
  size_t i = 0;
  for (; pszName + i < pszEnd && i + 1 < a_sizetCapacity; ++i) {
    const char c = pszName[i];
    a_szModule[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  a_szModule[i] = '\0';
}

namespace {

// The decimal digits of a_u32, at least a_iMinDigits of them (zeros in
// front), written backwards from a_pszEnd: the first character written.
char* Digits(char* a_pszEnd, uint32_t a_u32, int a_iMinDigits) {
  int iDigits = 0;
  // The do-while writes one digit even for 0. Digits(end, 7, 3) writes "007" and returns a pointer
  // to the first '0'; no terminator is written.
  do {
    *--a_pszEnd = static_cast<char>('0' + a_u32 % 10);
    a_u32 /= 10;
    ++iDigits;
  } while (a_u32);
  for (; iDigits < a_iMinDigits; ++iDigits) *--a_pszEnd = '0';
  return a_pszEnd;
}

// The negation is done in unsigned arithmetic, so INT32_MIN gives 2147483648 without signed
// overflow.
uint32_t Magnitude(int32_t a_l) { return a_l < 0 ? 0u - static_cast<uint32_t>(a_l) : static_cast<uint32_t>(a_l); }

// "%0W.Pd" and "%Wd" alike: a sign, at least a_iMinDigits digits, the whole
// right-aligned in a_iWidth with a_cPad (blanks; zeros go between sign and
// digits).
char* Number(char* a_psz, int32_t a_l, int a_iMinDigits, int a_iWidth, char a_cPad) {
  char szDigits[16];
  char* const pszEnd = szDigits + sizeof(szDigits);
  const char* pszDigits = Digits(pszEnd, Magnitude(a_l), a_iMinDigits);
  const int iDigits = static_cast<int>(pszEnd - pszDigits);
  const int iSign = a_l < 0 ? 1 : 0;
  // iPad is what the width leaves after the digits and the sign, and a number wider than its
  // column is written in full, never cut. With width 5, -42 gives "  -42" when padded with blanks
  // and "-0042" when padded with zeros. The result points past the last character; no terminator
  // is written.
  int iPad = a_iWidth - iDigits - iSign;
  if (a_cPad == ' ') {
    for (; iPad > 0; --iPad) *a_psz++ = ' ';
  }
  if (iSign) *a_psz++ = '-';
  for (; iPad > 0; --iPad) *a_psz++ = '0';
  std::memcpy(a_psz, pszDigits, static_cast<size_t>(iDigits));
  return a_psz + iDigits;
}

}  // namespace

size_t FormatPrefix(char* a_szLine, int32_t a_lCounter, const OsTimeRecord& a_ostimerecord, const char* a_szModule,
                    int32_t a_lLine, int32_t a_lError, uint32_t a_u32ThreadId, uint32_t a_u32State, char a_cMarker) {
  char* psz = a_szLine;
  // The counter always has at least five digits, so 7 prints as "00007".
  psz = Number(psz, a_lCounter, 5, 5, ' ');
  *psz++ = ' ';
  // The time fields are joined without separators, so 9:05:03.007 prints as 090503007.
  psz = Number(psz, a_ostimerecord.wHour, 2, 2, ' ');
  psz = Number(psz, a_ostimerecord.wMinute, 2, 2, ' ');
  psz = Number(psz, a_ostimerecord.wSecond, 2, 2, ' ');
  psz = Number(psz, a_ostimerecord.wMilliseconds, 3, 3, ' ');
  *psz++ = ' ';
  size_t i = 0;
  // The module name is cut or padded to exactly 32 columns.
  for (; i < 32 && a_szModule[i]; ++i) *psz++ = a_szModule[i];
  for (; i < 32; ++i) *psz++ = ' ';
  *psz++ = ' ';
  psz = Number(psz, a_lLine, 1, 5, ' ');
  *psz++ = ' ';
  psz = Number(psz, a_lError, 1, 5, ' ');
  *psz++ = ' ';
  *psz++ = 'T';
  // The thread id is printed as a signed number, zero-padded to four digits: 12 gives T0012, and
  // an id above INT32_MAX prints negative.
  psz = Number(psz, static_cast<int32_t>(a_u32ThreadId), 1, 4, '0');
  *psz++ = ' ';
  *psz++ = 'S';
  char szDigits[16];
  char* const pszEnd = szDigits + sizeof(szDigits);
  // The state is printed unsigned, with no padding.
  const char* pszState = Digits(pszEnd, a_u32State, 1);
  std::memcpy(psz, pszState, static_cast<size_t>(pszEnd - pszState));
  psz += pszEnd - pszState;
  *psz++ = ' ';
  *psz++ = 'V';
  *psz++ = a_cMarker;
  *psz++ = ' ';
  *psz = '\0';
  // The length excludes the terminator. With every number within its width the prefix is 73
  // characters, so a_szLine needs at least 74 bytes, and more when a number is wider.
  return static_cast<size_t>(psz - a_szLine);
}

}  // namespace oslog

// --- Creation and reconfiguration ----------------------------------------------

COsLogImpl::COsLogImpl(const char* a_szUniqueName, const char* a_szLogFile, int32_t a_lDebug,
                       const char* a_szDebugFilter) {
  // Every slot starts without a file and with its path not yet worked out.
  for (OsLogSlot& oslogslot : m_aoslogslot) {
    oslogslot.hFile = OS_LOG_NO_FILE;
    oslogslot.bPathReady = false;
  }
  // The state starts as the log's own byte, so StateGet and StateSet work before any caller
  // supplies one.
  m_pbState.store(&m_bStateInternal);
  oslog::CopyText(m_szUniqueName, sizeof(m_szUniqueName), a_szUniqueName);

  int32_t lDebug = a_lDebug;
  // m_lDebugGiven keeps the word exactly as passed. The word stored in m_lDebug loses the
  // CFGREPORT and EXTRA bits, which live in their own fields. QUIET and every other bit,
  // OS_LOG_FLAG_APPEND included, stay in it.
  m_lDebugGiven.store(a_lDebug);
  if (lDebug & OS_LOG_FLAG_CFGREPORT) {
    m_bCfgReport.store(1);
    lDebug &= ~OS_LOG_FLAG_CFGREPORT;
  }

  CreationPath(a_szLogFile, m_szLogFile, sizeof(m_szLogFile));

  if (a_szDebugFilter) {
    oslog::CopyText(m_szFilterTokens, sizeof(m_szFilterTokens), a_szDebugFilter);
    oslog::CopyText(m_szDebugFilter, sizeof(m_szDebugFilter), a_szDebugFilter);
    SplitFilter(m_szFilterTokens, m_apszFilter);
  }

  // Without a path the log starts suspended.
  m_bSuspended.store(m_szLogFile[0] == '\0' ? 1 : 0);
  if (lDebug & OS_LOG_FLAG_EXTRA) {
    m_bExtra.store(1);
    lDebug &= ~OS_LOG_FLAG_EXTRA;
  }
  if (lDebug & OS_LOG_FLAG_QUIET) m_bQuiet.store(1);
  m_lDebug.store(lDebug);
}

void COsLogImpl::Update(const char* a_szLogFile, int32_t a_lDebug, const char* a_szDebugFilter, uint8_t* a_pbState) {
  const bool bPath = a_szLogFile && *a_szLogFile;
  const bool bFilter = a_szDebugFilter && *a_szDebugFilter;

  // Everything that may log is done before the settings lock is taken.
  char szPath[OS_PATH_MAX] = {};
  // The expanded path and the filter text are prepared before the lock is taken, since reading the
  // environment may log. Unlike creation, a variable path gets no "_<folder>.log" here.
  if (bPath && !ExpandVariablePath(a_szLogFile, szPath, sizeof(szPath))) {
    oslog::CopyText(szPath, sizeof(szPath), a_szLogFile);
  }
  char szFilter[OS_LOG_FILTER_TEXT] = {};
  if (bFilter) UpdateFilterText(a_szDebugFilter, szFilter, sizeof(szFilter));

  {
    SettingsLock lock(*this);
    // When no path is given and none is stored, only the suspension happens; the filter, the flags
    // and the state pointer are left as they were.
    if (!bPath && !m_szLogFile[0]) {
      m_bSuspended.store(1);
      return;
    }
    m_bSuspended.store(0);
    // A date line being written (2) is left to its writer.
    if (!bPath) {
      // m_bRestart is 0 (nothing due), 1 (date line due) or 2 (being written). An Update without a
      // path withdraws the date line only when it is 1. A new path, compared as given rather than
      // as expanded, makes the date line due unless it already is.
      int32_t lDue = 1;
      m_bRestart.compare_exchange_strong(lDue, 0);
    } else if (m_bRestart.load() != 1 && std::strcmp(a_szLogFile, m_szLogFile) != 0) {
      m_bRestart.store(1);
    }

    // The stored filter text is emptied even when no new filter comes. In that case the entries
    // split earlier stay in force, and only the first of them is lower-cased in place.
    m_szDebugFilter[0] = '\0';
    if (bFilter) {
      oslog::CopyText(m_szDebugFilter, sizeof(m_szDebugFilter), szFilter);
      oslog::CopyText(m_szFilterTokens, sizeof(m_szFilterTokens), szFilter);
      SplitFilter(m_szFilterTokens, m_apszFilter);
    } else if (m_apszFilter[0]) {
      oslog::LowerText(const_cast<char*>(m_apszFilter[0]));
    }

    if (bPath) {
      oslog::CopyText(m_szLogFile, sizeof(m_szLogFile), szPath);
      // A newly given path is no longer a fall-back path.
      m_bLogFileFallback = false;
    }
  }

  // The flags are handled after the lock is released. CFGREPORT, APPEND and EXTRA stay set through
  // later Updates once given, since nothing here clears them.
  int32_t lDebug = a_lDebug;
  m_lDebugGiven.store(a_lDebug);
  const bool bCfgReport = m_bCfgReport.load() || (lDebug & OS_LOG_FLAG_CFGREPORT);
  if (bCfgReport) {
    m_bCfgReport.store(1);
    lDebug &= ~OS_LOG_FLAG_CFGREPORT;
  }
  if (lDebug & OS_LOG_FLAG_APPEND) {
    m_bAppend.store(1);
    lDebug &= ~OS_LOG_FLAG_APPEND;
  }
  if (lDebug & OS_LOG_FLAG_EXTRA) {
    m_bExtra.store(1);
    lDebug &= ~OS_LOG_FLAG_EXTRA;
  }
  if (lDebug & OS_LOG_FLAG_QUIET) m_bQuiet.store(1);
  m_lDebug.store(lDebug);

  // Only an Update that names a path asks for the debug-directory handling again.
  if (bPath) OsLogDebugDirectoryPending();
  // A null a_pbState keeps the current state pointer.
  if (a_pbState) m_pbState.store(a_pbState);
  // The report is requested last, after every setting is in place and while no lock is held.
  if (bCfgReport) RequestCfgReport();
}

void COsLogImpl::LogFilePathGet(char* a_szPath, size_t a_sizetPath, bool* a_pbFallback) {
  // The copy is made under the settings lock, so a concurrent Update or LogFilePathSet never hands
  // out a half-written path; a null a_pbFallback is skipped.
  SettingsLock lock(*this);
  oslog::CopyText(a_szPath, a_sizetPath, m_szLogFile);
  if (a_pbFallback) *a_pbFallback = m_bLogFileFallback;
}

void COsLogImpl::LogFilePathSet(const char* a_szPath, bool a_bFallback) {
  SettingsLock lock(*this);
  oslog::CopyText(m_szLogFile, sizeof(m_szLogFile), a_szPath);
  m_bLogFileFallback = a_bFallback;
}

// --- The handle ------------------------------------------------------------------

std::atomic<COsLog*> g_poslogServices{nullptr};

// The release store pairs with the acquire load in OsServicesLog, so a thread that finds the log
// also sees it fully built.
void OsServicesLogSet(COsLog* a_poslog) { g_poslogServices.store(a_poslog, std::memory_order_release); }

COsLog::COsLog(const char* a_szUniqueName, const char* a_szLogFile, int32_t a_lDebug, const char* a_szDebugFilter)
    : m_poslogimpl(nullptr) {
  // The debug-directory handling is requested before the implementation exists.
  OsLogDebugDirectoryPending();
  // With nothrow, a failed allocation leaves m_poslogimpl null, and every method below checks for
  // that.
  m_poslogimpl = new (std::nothrow) COsLogImpl(a_szUniqueName, a_szLogFile, a_lDebug, a_szDebugFilter);
}

COsLog::~COsLog() {
  // The deletion line is written while the implementation still exists, and only when debug flags
  // are on.
  if (m_poslogimpl && m_poslogimpl->m_lDebug.load() != 0) {
    OsLogPrintf(this, kModule, __LINE__, OS_LOG_DEBUG, "mem>>> addr:%s delete-object",
                OsMemPointerText(m_poslogimpl).c_str());
  }
  COsLog* poslogThis = this;
  // The process-wide reference is cleared only if it still names this log, so a log registered
  // since then stays registered. This happens before the implementation is freed.
  g_poslogServices.compare_exchange_strong(poslogThis, nullptr);
  delete m_poslogimpl;
  m_poslogimpl = nullptr;
}

void COsLog::Update(const char* a_szLogFile, int32_t a_lDebug, const char* a_szDebugFilter, uint8_t* a_pbState) {
  if (m_poslogimpl) m_poslogimpl->Update(a_szLogFile, a_lDebug, a_szDebugFilter, a_pbState);
}

// A relaxed load; the word can change at any time through DebugSet or Update.
int32_t COsLog::DebugGet() const { return m_poslogimpl ? m_poslogimpl->m_lDebug.load(std::memory_order_relaxed) : 0; }

void COsLog::DebugSet(int32_t a_lDebug) {
  if (m_poslogimpl) m_poslogimpl->m_lDebug.store(a_lDebug);
}

bool COsLog::SuspendSet(bool a_bSuspend) {
  if (!m_poslogimpl) return true;
  // The exchange returns the previous state, so suspending twice reports true the second time.
  return m_poslogimpl->m_bSuspended.exchange(a_bSuspend ? 1 : 0) != 0;
}

EOSSTS COsLog::LogFileGet(char* a_szBuffer, size_t a_sizetSize) const {
  if (!m_poslogimpl) return OS_STS_FAILURE;
  if (!a_szBuffer || a_sizetSize == 0) return OS_STS_BADARG;
  char szPath[OS_PATH_MAX];
  // The path is copied into a local first, so the settings lock is never held while the caller's
  // buffer is written.
  m_poslogimpl->LogFilePathGet(szPath, sizeof(szPath));
  // a_sizetSize is known to be above 0 here; a path of 10 characters needs a size of at least 11.
  if (a_sizetSize - 1 < std::strlen(szPath)) return OS_STS_BADARG;
  oslog::CopyText(a_szBuffer, a_sizetSize, szPath);
  return OS_STS_SUCCESS;
}

void COsLog::LogFileCopy(char* a_szBuffer, size_t a_sizetSize) const {
  if (!m_poslogimpl || !a_szBuffer) return;
  char szPath[OS_PATH_MAX];
  m_poslogimpl->LogFilePathGet(szPath, sizeof(szPath));
  // The separator handling is left to OsFilePathCopy, which works on a snapshot taken under the
  // lock.
  OsFilePathCopy(a_szBuffer, a_sizetSize, szPath);
}

void COsLog::Flush() {
  if (m_poslogimpl) m_poslogimpl->FlushFile(nullptr);
}

uint8_t COsLog::StateGet() const {
  if (!m_poslogimpl) return 0;
  uint8_t* pbState = m_poslogimpl->m_pbState.load();
  // atomic_ref is used because the byte may be the caller's and written by other threads. After
  // StatePointerAssign(nullptr) there is no byte, and the result is 1.
  return pbState ? std::atomic_ref<uint8_t>(*pbState).load(std::memory_order_relaxed) : 1;
}

uint8_t COsLog::StateQuery() const {
  if (!m_poslogimpl) return 0;
  uint8_t* pbState = m_poslogimpl->m_pbState.load();
  if (!pbState) return 0;
  const uint8_t bState = std::atomic_ref<uint8_t>(*pbState).load(std::memory_order_relaxed);
  // A byte of 9 gives 0, a byte of 0 gives 1, and any other byte is returned as it is.
  if (bState == 9) return 0;
  return bState == 0 ? 1 : bState;
}

void COsLog::StateSet(uint8_t a_bState) {
  if (!m_poslogimpl) return;
  if (uint8_t* pbState = m_poslogimpl->m_pbState.load()) {
    // Without a byte the value is dropped.
    std::atomic_ref<uint8_t>(*pbState).store(a_bState, std::memory_order_relaxed);
  }
}

void COsLog::StatePointerSet(uint8_t* a_pbState) {
  // Null goes back to the log's own byte, whereas StatePointerAssign below stores null as it is.
  if (m_poslogimpl) m_poslogimpl->m_pbState.store(a_pbState ? a_pbState : &m_poslogimpl->m_bStateInternal);
}

void COsLog::StatePointerAssign(uint8_t* a_pbState) {
  if (m_poslogimpl) m_poslogimpl->m_pbState.store(a_pbState);
}

void COsLog::EchoSet(uint8_t a_bEcho) {
  if (m_poslogimpl) m_poslogimpl->m_bEcho.store(a_bEcho);
}

int32_t COsLog::CfgReportGet() const { return m_poslogimpl ? m_poslogimpl->m_bCfgReport.load() : 0; }

int32_t COsLog::ExtraGet() const { return m_poslogimpl ? m_poslogimpl->m_bExtra.load() : 0; }

// The configuration is asked at every call; the implementation only decides whether the answer is
// 0.
int32_t COsLog::DisplayLengthGet() const { return m_poslogimpl ? DisplayLength() : 0; }

// Returns a pointer into the implementation's buffer, read without the settings lock, so its text
// can change under a concurrent Update.
const char* COsLog::LogFileName() const { return m_poslogimpl ? m_poslogimpl->m_szLogFile : ""; }

bool OsLogDebugOn() {
  COsLog* poslog = OsServicesLog();
  // Logging counts as on when a log exists and its stored word is not 0.
  return poslog && poslog->DebugGet() != 0;
}

// Needs no log, only the configuration service.
int32_t OsLogDisplayLengthGet() { return DisplayLength(); }
