// The configuration handle and its item store: static items by section and
// tag, a program's own item tables, and the configuration file.
#include "cfg/os_coscfg.h"

#include "cfg/os_coscfgimpl.h"
#include "file/os_cosfile.h"
#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"
#include "xml/os_cosxml.h"

#include <atomic>
#include <cstring>

namespace {

// Module name passed to every log line of this file.
constexpr const char* kModule = "os_coscfg";

// The process-wide configuration: the constructor stores it with release order, OsServicesCfg
// loads it with acquire, and the destructor clears it only while it still names that handle.
std::atomic<COsCfg*> s_poscfg{nullptr};

// Shared assert line for COsCfg methods called after the implementation could not be created;
// a_lLine is the caller's __LINE__, so the log points at the method that found it missing.
void LogNoImpl(int32_t a_lLine) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, "m_poscfgimpl is null...");
}

// Entries of a local name table before its end (a null name).
int32_t CountNames(const OsCfgName* a_poscfgname) {
  int32_t lCount = 0;
  while (a_poscfgname[lCount].szName) ++lCount;
  // Needs the null-name end entry: a table without one is read past its end.
  return lCount;
}

// Value 0..15 of a hex digit in either case, else -1; the -1 is what ends OsCfgParseAddress's
// loop.
int HexDigit(char a_c) {
  if (a_c >= '0' && a_c <= '9') return a_c - '0';
  if (a_c >= 'a' && a_c <= 'f') return a_c - 'a' + 10;
  if (a_c >= 'A' && a_c <= 'F') return a_c - 'A' + 10;
  return -1;
}

}  // namespace

// Skips an optional "0x"/"0X" and stops at the first non-hex character, so "0x00ff</x>" gives
// 0xff. Null or an empty text gives 0.
uintptr_t OsCfgParseAddress(const char* a_szText) {
  if (!a_szText) return 0;
  if (a_szText[0] == '0' && (a_szText[1] == 'x' || a_szText[1] == 'X')) a_szText += 2;
  uintptr_t uptr = 0;
  size_t sizetSignificant = 0;
  for (; HexDigit(*a_szText) >= 0; ++a_szText) {
    // Leading zeros do not count as significant digits, so "0x0000000000000000ab" still parses as
    // 0xab.
    if (sizetSignificant == 0 && *a_szText == '0') continue;
    // More significant digits than the pointer holds (17 on a 64-bit build) give 0, which
    // SetLocalItems treats as no address, rather than shifting bits out.
    if (++sizetSignificant > 2 * sizeof(uintptr_t)) return 0;
    uptr = (uptr << 4) | static_cast<uintptr_t>(HexDigit(*a_szText));
  }
  return uptr;
}

COsCfg* OsServicesCfg() { return s_poscfg.load(std::memory_order_acquire); }

// --- COsCfgImpl ----------------------------------------------------------------

COsCfgImpl::COsCfgImpl(const char* a_szUniqueName, EOSCFGENTITY a_eoscfgentity) : m_eoscfgentity(a_eoscfgentity) {
  // A null name is stored as an empty name.
  SStrCpy(m_szUniqueName, sizeof(m_szUniqueName), a_szUniqueName ? a_szUniqueName : "");
}

void COsCfgImpl::SetLocalItems(const char* a_szLocalItems) {
  // Everything is cleared first, so any early return below leaves the program without local items
  // rather than half-set tables.
  m_poscfgnameLocalSection = nullptr;
  m_poscfgnameLocalTag = nullptr;
  m_ppszLocalData = nullptr;
  m_lLocalSections = 0;
  m_lLocalTags = 0;
  if (!a_szLocalItems || !*a_szLocalItems) return;

  char szAddress[64];
  OsXmlGetTagText(a_szLocalItems, "<cfgsectionptr>", "</cfgsectionptr>", szAddress, sizeof(szAddress));
  const uintptr_t uptrSection = OsCfgParseAddress(szAddress);
  OsXmlGetTagText(a_szLocalItems, "<cfgtagptr>", "</cfgtagptr>", szAddress, sizeof(szAddress));
  const uintptr_t uptrTag = OsCfgParseAddress(szAddress);
  OsXmlGetTagText(a_szLocalItems, "<cfgdataptr>", "</cfgdataptr>", szAddress, sizeof(szAddress));
  const uintptr_t uptrData = OsCfgParseAddress(szAddress);
  // A missing tag, a non-hex text or an address with too many digits gives 0 here and disables all
  // three tables together.
  if (!uptrSection || !uptrTag || !uptrData) return;

  const auto* poscfgnameSection = reinterpret_cast<const OsCfgName*>(uptrSection);
  const auto* poscfgnameTag = reinterpret_cast<const OsCfgName*>(uptrTag);
  const int32_t lSections = CountNames(poscfgnameSection);
  const int32_t lTags = CountNames(poscfgnameTag);
  // A table holding only its end entry counts 0 and is refused.
  if (lSections <= 0 || lTags <= 0) return;
  m_poscfgnameLocalSection = poscfgnameSection;
  m_poscfgnameLocalTag = poscfgnameTag;
  m_ppszLocalData = reinterpret_cast<const char**>(uptrData);
  // The +1 counts the end entry. Example: 2 sections and 3 tags give 3 rows of 4; item (1002,
  // 1003) is entry 2 * 4 + 3 = 11 of a 12-entry data table.
  m_lLocalSections = lSections + 1;
  m_lLocalTags = lTags + 1;
}

void COsCfgImpl::InitDebugTexts() {
  const bool bDebugger = IsDebuggerAttached();
  SStrCpy(m_szDebug, sizeof(m_szDebug), "0");
  m_szDebugFilter[0] = '\0';
  SStrCpy(m_szDebugDisplayLength, sizeof(m_szDebugDisplayLength), "512");
  // With a debugger attached the socket, USB and UI timeout texts are "99999" instead of "10",
  // "10" and "0".
  SStrCpy(m_szSocketMonitorTimeout, sizeof(m_szSocketMonitorTimeout), bDebugger ? "99999" : "10");
  SStrCpy(m_szUsbMonitorTimeout, sizeof(m_szUsbMonitorTimeout), bDebugger ? "99999" : "10");
  SStrCpy(m_szUiTimeout, sizeof(m_szUiTimeout), bDebugger ? "99999" : "0");
}

const char* COsCfgImpl::GetItem(int32_t a_lSection, int32_t a_lTag) const {
  // The static store is used when either number is below the base, so a mixed pair such as (1001,
  // 5) ends up out of range and reads as "".
  if (a_lSection < OS_CFG_LOCAL_BASE || a_lTag < OS_CFG_LOCAL_BASE) {
    if (a_lSection < 1 || a_lSection > OS_CFG_SECTION_MAX || a_lTag < 1 || a_lTag > OS_CFG_TAG_MAX) return "";
    // The array is indexed directly by number, so row and column 0 are never read.
    const char* szItem = m_apszItem[a_lSection][a_lTag];
    return szItem ? szItem : "";
  }
  if (!m_ppszLocalData) return "";
  const int32_t lSection = a_lSection - OS_CFG_LOCAL_BASE;
  const int32_t lTag = a_lTag - OS_CFG_LOCAL_BASE;
  // The offsets cannot be negative here; number 1000 reaches row or column 0 of the data table.
  if (lSection >= m_lLocalSections || lTag >= m_lLocalTags) return "";
  // Row-major with rows m_lLocalTags wide; the product is taken in size_t.
  const char* szItem = m_ppszLocalData[static_cast<size_t>(lSection) * static_cast<size_t>(m_lLocalTags) + lTag];
  return szItem ? szItem : "";
}

EOSSTS COsCfgImpl::SetItem(int32_t a_lSection, int32_t a_lTag, const char* a_szText) {
  if (a_lSection < OS_CFG_LOCAL_BASE || a_lTag < OS_CFG_LOCAL_BASE) {
    if (a_lSection < 1 || a_lSection > OS_CFG_SECTION_MAX || a_lTag < 1 || a_lTag > OS_CFG_TAG_MAX) {
      return OS_STS_BADARG;
    }
    // Only the pointer is stored: a_szText must stay valid as long as the item is read.
    m_apszItem[a_lSection][a_lTag] = a_szText;
    return OS_STS_SUCCESS;
  }
  if (!m_ppszLocalData) return OS_STS_BADARG;
  const int32_t lSection = a_lSection - OS_CFG_LOCAL_BASE;
  const int32_t lTag = a_lTag - OS_CFG_LOCAL_BASE;
  if (lSection >= m_lLocalSections || lTag >= m_lLocalTags) return OS_STS_BADARG;
  m_ppszLocalData[static_cast<size_t>(lSection) * static_cast<size_t>(m_lLocalTags) + lTag] = a_szText;
  return OS_STS_SUCCESS;
}

bool COsCfgImpl::ResolveItem(const char* a_szSection, const char* a_szTag, int32_t* a_plSection,
                             int32_t* a_plTag) const {
  // Both names must match in the static tables, or both in the local ones; a static section with a
  // local tag resolves to nothing.
  const int32_t lSection = OsCfgNameNumber(OsCfgSectionNames(), a_szSection);
  const int32_t lTag = OsCfgNameNumber(OsCfgTagNames(), a_szTag);
  if (lSection && lTag) {
    *a_plSection = lSection;
    *a_plTag = lTag;
    return true;
  }
  // Without local tables the table pointers are null, so OsCfgNameNumber gives 0 here.
  const int32_t lLocalSection = OsCfgNameNumber(m_poscfgnameLocalSection, a_szSection);
  const int32_t lLocalTag = OsCfgNameNumber(m_poscfgnameLocalTag, a_szTag);
  if (lLocalSection && lLocalTag) {
    *a_plSection = lLocalSection;
    *a_plTag = lLocalTag;
    return true;
  }
  return false;
}

EOSSTS COsCfgImpl::LoadFile(const char* a_szFilename, char* a_szBuffer, size_t a_sizetBuffer) {
  // No file name is not an error: the items keep their current texts.
  if (!a_szFilename || !*a_szFilename) return OS_STS_SUCCESS;
  if (!a_szBuffer || a_sizetBuffer < 2) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szBuffer is null...<%s>", a_szFilename);
    return OS_STS_BADARG;
  }
  // Skipped when the caller passes m_szConfigFilename itself, so that copy would not overlap.
  if (a_szFilename != m_szConfigFilename) SStrCpy(m_szConfigFilename, sizeof(m_szConfigFilename), a_szFilename);

  COsFile osfile;
  if (osfile.Open(a_szFilename, OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ) != OS_STS_SUCCESS) {
    OsPlatformLastErrorSet(0);
    return OS_STS_NOFILE;
  }
  // A file that does not come from a trusted source is treated like a missing one, and the
  // defaults stay.
  if (!osfile.IsTrustedSource()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR,
                "configuration file of another user, the defaults stay...<%s>", a_szFilename);
    return OS_STS_NOFILE;
  }
  size_t sizetRead = 0;
  // At most one byte less than the capacity, so the terminator at the end always fits; a longer
  // file is parsed only up to that point.
  if (osfile.Read(a_szBuffer, a_sizetBuffer - 1, &sizetRead) != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "ReadFile failed...<%s>", a_szFilename);
    a_szBuffer[0] = '\0';
    OsPlatformLastErrorSet(0);
    return OS_STS_FAILURE;
  }
  osfile.Close();
  // The items set below point into a_szBuffer, so it must outlive them.
  a_szBuffer[sizetRead] = '\0';

  // Lines end at CR or LF; runs of them (empty lines) vanish. Keys, section
  // names and values are ended in place, so the items point into the buffer.
  int32_t lSection = 0;       // static section of the current [section], or 0
  int32_t lLocalSection = 0;  // local section, or 0
  char* pszContext = nullptr;
  for (char* szLine = SStrTok(a_szBuffer, "\r\n", &pszContext); szLine;
       szLine = SStrTok(nullptr, "\r\n", &pszContext)) {
    // Lines starting with ';' are comments.
    if (*szLine == '\0' || *szLine == ';') continue;
    if (*szLine == '[') {
      char* szName = szLine + 1;
      // A header without ']' takes the rest of the line as its name.
      if (char* pszClose = std::strchr(szName, ']')) *pszClose = '\0';
      lSection = OsCfgNameNumber(OsCfgSectionNames(), szName);
      // A name found in both tables sets both sections; an unknown name sets both to 0, so its
      // keys are skipped up to the next header.
      lLocalSection = OsCfgNameNumber(m_poscfgnameLocalSection, szName);
      continue;
    }
    if (!lSection && !lLocalSection) continue;
    char* pszEqual = std::strchr(szLine, '=');
    // The key is the text before '=' exactly as written; only the blanks and tabs at the start of
    // the value are skipped.
    if (!pszEqual) continue;
    *pszEqual = '\0';
    const char* szValue = pszEqual + 1;
    while (*szValue == ' ' || *szValue == '\t') ++szValue;
    if (lSection) {
      // A key repeated later overwrites the earlier item; SetItem's status is not checked.
      if (const int32_t lTag = OsCfgNameNumber(OsCfgTagNames(), szLine)) SetItem(lSection, lTag, szValue);
    }
    if (lLocalSection) {
      if (const int32_t lTag = OsCfgNameNumber(m_poscfgnameLocalTag, szLine)) SetItem(lLocalSection, lTag, szValue);
    }
  }
  return OS_STS_SUCCESS;
}

// --- COsCfg --------------------------------------------------------------------

COsCfg::COsCfg(const char* a_szUniqueName, EOSCFGENTITY a_eoscfgentity, const char* a_szLocalItems,
               const char (*a_aszVersion)[OS_CFG_VERSION_TEXT_MAX])
    : m_poscfgimpl(nullptr) {
  // Defaults and the directory derivation read profiles through the
  // process-wide reference, so it is set before anything else.
  s_poscfg.store(this, std::memory_order_release);
  // On failure the process-wide reference still names this handle, and every method then logs and
  // returns its failure value.
  m_poscfgimpl = OsMemNew<COsCfgImpl>("COsCfgImpl", kModule, __LINE__, a_szUniqueName, a_eoscfgentity);
  if (!m_poscfgimpl) return;
  for (size_t i = 0; i < OS_CFG_VERSION_TEXTS; ++i) {
    if (a_aszVersion) SStrCpy(m_poscfgimpl->m_aszVersion[i], OS_CFG_VERSION_TEXT_MAX, a_aszVersion[i]);
    // Tags 41..47 of section 1 point at the implementation's own copies, even when no version
    // texts are given.
    m_poscfgimpl->m_apszItem[1][OS_CFGTAG_VERSIONMAJORNUM + i] = m_poscfgimpl->m_aszVersion[i];
  }
  // The local tables are set before SetDefaults so that reading the configuration file there can
  // fill local items too.
  m_poscfgimpl->SetLocalItems(a_szLocalItems);
  m_poscfgimpl->InitDebugTexts();
  m_poscfgimpl->SetDefaults();
}

COsCfg::~COsCfg() {
  // The profile cache is process-wide: only the process-wide configuration
  // lets it go (a second handle, say in a test, leaves it alone).
  if (OsServicesCfg() == this) OsCfgProfileCacheFree();
  OsMemDelete(m_poscfgimpl, kModule, __LINE__);
  m_poscfgimpl = nullptr;
  COsCfg* poscfgThis = this;
  // Cleared only when the reference still names this handle, so another handle that registered
  // later stays process-wide.
  s_poscfg.compare_exchange_strong(poscfgThis, nullptr, std::memory_order_acq_rel);
}

const char* COsCfg::GetItem(int32_t a_lSection, int32_t a_lTag) const {
  if (!m_poscfgimpl) {
    LogNoImpl(__LINE__);
    // Null, not "", tells a missing implementation apart from an unset item.
    return nullptr;
  }
  return m_poscfgimpl->GetItem(a_lSection, a_lTag);
}

EOSSTS COsCfg::SetItem(int32_t a_lSection, int32_t a_lTag, const char* a_szText) {
  if (!m_poscfgimpl) {
    LogNoImpl(__LINE__);
    return OS_STS_FAILURE;
  }
  return m_poscfgimpl->SetItem(a_lSection, a_lTag, a_szText);
}

const char* COsCfg::GetItem(const char* a_szSection, const char* a_szTag) const {
  if (!m_poscfgimpl) {
    LogNoImpl(__LINE__);
    return nullptr;
  }
  int32_t lSection = 0, lTag = 0;
  // An unknown name reads as "" without a log line, while SetItem by name logs an assert.
  if (!m_poscfgimpl->ResolveItem(a_szSection, a_szTag, &lSection, &lTag)) return "";
  return m_poscfgimpl->GetItem(lSection, lTag);
}

EOSSTS COsCfg::SetItem(const char* a_szSection, const char* a_szTag, const char* a_szText) {
  if (!m_poscfgimpl) {
    LogNoImpl(__LINE__);
    return OS_STS_FAILURE;
  }
  int32_t lSection = 0, lTag = 0;
  if (!m_poscfgimpl->ResolveItem(a_szSection, a_szTag, &lSection, &lTag)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "unknown item...<%s> <%s>",
                a_szSection ? a_szSection : "", a_szTag ? a_szTag : "");
    return OS_STS_BADARG;
  }
  return m_poscfgimpl->SetItem(lSection, lTag, a_szText);
}

EOSSTS COsCfg::GetProfileText(const char* a_szFile, const char* a_szSection, const char* a_szKey, char* a_szBuffer,
                              size_t a_sizetBuffer) {
  if (!m_poscfgimpl) {
    LogNoImpl(__LINE__);
    return OS_STS_FAILURE;
  }
  // Profiles live in the process-wide cache; the handle only checks that it has an implementation
  // before forwarding.
  return OsCfgProfileGet(a_szFile, a_szSection, a_szKey, a_szBuffer, a_sizetBuffer);
}

EOSSTS COsCfg::SetProfileText(const char* a_szFile, const char* a_szSection, const char* a_szKey,
                              const char* a_szValue) {
  if (!m_poscfgimpl) {
    LogNoImpl(__LINE__);
    return OS_STS_FAILURE;
  }
  return OsCfgProfileSet(a_szFile, a_szSection, a_szKey, a_szValue);
}

EOSSTS COsCfg::WriteProfile(const char* a_szFile) {
  if (!m_poscfgimpl) {
    LogNoImpl(__LINE__);
    return OS_STS_FAILURE;
  }
  return OsCfgProfileWrite(a_szFile);
}

EOSCFGENTITY COsCfg::EntityGet() const { return m_poscfgimpl ? m_poscfgimpl->m_eoscfgentity : OS_CFG_ENTITY_NONE; }

const char* COsCfg::UniqueNameGet() const { return m_poscfgimpl ? m_poscfgimpl->m_szUniqueName : ""; }

void COsCfg::SetDefaults() {
  if (!m_poscfgimpl) {
    LogNoImpl(__LINE__);
    return;
  }
  m_poscfgimpl->SetDefaults();
}

EOSSTS COsCfg::WriteReport(const char* a_szFolder) {
  if (!m_poscfgimpl) {
    LogNoImpl(__LINE__);
    return OS_STS_FAILURE;
  }
  return m_poscfgimpl->WriteReport(a_szFolder);
}
