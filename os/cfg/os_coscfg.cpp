#include "cfg/os_coscfg.h"

#include "cfg/os_coscfgimpl.h"
#include "log/os_coslog.h"
#include "string/os_cosstring.h"

#include <atomic>
#include <new>

namespace {

constexpr const char* kModule = "os_coscfg";
constexpr int32_t kTagDebug = 28;
constexpr int32_t kTagVersionMajor = 41;  // items 41..47: Version.MajorNum .. Version.Year

std::atomic<COsCfg*> s_poscfg{nullptr};

bool ItemInRange(int32_t a_lSection, int32_t a_lTag) {
  return a_lSection >= 1 && a_lSection <= OS_CFG_SECTION_MAX && a_lTag >= 1 && a_lTag <= OS_CFG_TAG_MAX;
}

void LogNoImpl(int32_t a_lLine) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, "m_poscfgimpl is null...");
}

}  // namespace

COsCfg* OsServicesCfg() { return s_poscfg.load(std::memory_order_acquire); }

COsCfgImpl::COsCfgImpl(const char* a_szUniqueName, EOSCFGENTITY a_eoscfgentity) : m_eoscfgentity(a_eoscfgentity) {
  SStrCpy(m_szUniqueName, sizeof(m_szUniqueName), a_szUniqueName ? a_szUniqueName : "");
}

EOSSTS COsCfgImpl::SetDirectoriesRootOnly(char* a_szRoot, size_t a_sizetRoot, char* a_szFamily,
                                          size_t a_sizetFamily) {
  // The directory model derives the root and the family folder; until it
  // exists there is nothing to derive them from.
  if (a_szRoot && a_sizetRoot) a_szRoot[0] = '\0';
  if (a_szFamily && a_sizetFamily) a_szFamily[0] = '\0';
  return OS_STS_FAILURE;
}

COsCfg::COsCfg(const char* a_szUniqueName, EOSCFGENTITY a_eoscfgentity, const char*,
               const char (*a_aszVersion)[OS_CFG_VERSION_TEXT_MAX])
    : m_poscfgimpl(nullptr) {
  s_poscfg.store(this, std::memory_order_release);
  m_poscfgimpl = new (std::nothrow) COsCfgImpl(a_szUniqueName, a_eoscfgentity);
  if (!m_poscfgimpl) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "OsMemNew failed...");
    return;
  }
  if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "mem>>> addr:%p  size:%7d  new %s",
                static_cast<void*>(m_poscfgimpl), static_cast<int>(sizeof(COsCfgImpl)), "COsCfgImpl");
  }
  for (size_t i = 0; i < OS_CFG_VERSION_TEXTS; ++i) {
    if (a_aszVersion) SStrCpy(m_poscfgimpl->m_aszVersion[i], OS_CFG_VERSION_TEXT_MAX, a_aszVersion[i]);
    m_poscfgimpl->m_apszItem[1][kTagVersionMajor + i] = m_poscfgimpl->m_aszVersion[i];
  }
  m_poscfgimpl->m_apszItem[1][kTagDebug] = m_poscfgimpl->m_szDebug;
}

COsCfg::~COsCfg() {
  if (m_poscfgimpl && OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "mem>>> addr:%p delete-object",
                static_cast<void*>(m_poscfgimpl));
  }
  delete m_poscfgimpl;
  if (OsServicesCfg() == this) s_poscfg.store(nullptr, std::memory_order_release);
}

const char* COsCfg::GetItem(int32_t a_lSection, int32_t a_lTag) const {
  if (!m_poscfgimpl) {
    LogNoImpl(__LINE__);
    return nullptr;
  }
  if (!ItemInRange(a_lSection, a_lTag)) return "";
  const char* szItem = m_poscfgimpl->m_apszItem[a_lSection][a_lTag];
  return szItem ? szItem : "";
}

EOSSTS COsCfg::SetItem(int32_t a_lSection, int32_t a_lTag, const char* a_szText) {
  if (!m_poscfgimpl) {
    LogNoImpl(__LINE__);
    return OS_STS_FAILURE;
  }
  if (!ItemInRange(a_lSection, a_lTag)) return OS_STS_BADARG;
  m_poscfgimpl->m_apszItem[a_lSection][a_lTag] = a_szText;
  return OS_STS_SUCCESS;
}

EOSCFGENTITY COsCfg::EntityGet() const { return m_poscfgimpl ? m_poscfgimpl->m_eoscfgentity : OS_CFG_ENTITY_NONE; }

const char* COsCfg::UniqueNameGet() const { return m_poscfgimpl ? m_poscfgimpl->m_szUniqueName : ""; }
