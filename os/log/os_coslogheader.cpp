// The header block at the top of a log file: the lines that identify the run
// (date and debug settings, machine, system, program and host module, and the
// identities the host supplies). The writer calls WriteHeaderLines with the
// slot of the line it is writing, once the log file is open and before the
// line itself goes in; each due line goes through the same open file.
//
// Every due mark is claimed by one atomic step, so one thread writes each
// line. The date line is more: it empties the file (unless in append mode)
// and starts the counter again, so while one thread writes it the lines of
// the others wait at its gate, and it is written under the line lock;
// otherwise a line another thread appended between the claim and the
// emptying would be lost, and a counter taken meanwhile would run on from
// the old file. The thread that claims the date line writes the rest of the
// block before it opens the gate, so a fresh file begins with the whole block.
#include "log/os_coslog.h"

#include "cfg/os_coscfg.h"
#include "cfg/os_coscfginfoplatform.h"
#include "log/os_coslogimpl.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"
#include "sync/os_cossync.h"

#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr const char* kVersion = "3.24.0.0";
constexpr const char* kNone = "(none provided)";

// The texts appInfo and dllInfo share: the version resource (null when there
// is none) and the configured version numbers.
struct VersionTexts {
  char szPackage[64] = {};
  char szBuild[24] = {};
  const char* pszPackage = nullptr;
  const char* pszBuild = nullptr;
};

class HeaderWriter {
public:
  HeaderWriter(COsLogImpl& a_poslogimpl, OsLogSlot& a_oslogslot) : m_log(a_poslogimpl), m_slot(a_oslogslot) {}

  // Formats one line into the slot after the prefix with this counter; its
  // length, CR LF included.
  size_t Format(int32_t a_lCounter, const char* a_szFormat, ...) OS_LOG_PRINTF_FORMAT(3, 4);

  void DateLine();
  void SystemLines();
  void ModuleLines();
  void IdentityLine(std::atomic<int32_t>& a_bDone, const OsLogIdentity& a_oslogidentity, const char* a_szKeyword,
                    bool a_bIsDs);

private:
  void Append(size_t a_sizetLine) { m_log.AppendLine(m_slot, m_slot.szLine, a_sizetLine); }
  int32_t NextCounter() { return m_log.m_lCounter.fetch_add(1) + 1; }
  void ModuleLine(const char* a_szKeyword, const char* a_szPath, const char* a_pszBuild, const char* a_pszPackage);

  COsLogImpl& m_log;
  OsLogSlot& m_slot;
};

size_t HeaderWriter::Format(int32_t a_lCounter, const char* a_szFormat, ...) {
  uint8_t* pbState = m_log.m_pbState.load(std::memory_order_acquire);
  const uint32_t u32State = pbState ? std::atomic_ref<uint8_t>(*pbState).load(std::memory_order_relaxed) : 1;
  const size_t sizetPrefix =
      oslog::FormatPrefix(m_slot.szLine, a_lCounter, m_slot.ostimerecord, m_slot.szModule, m_slot.lLine,
                          static_cast<int32_t>(m_slot.u32LastError), m_slot.u32ThreadId.load(std::memory_order_relaxed),
                          u32State, m_slot.cMarker);
  va_list valist;
  va_start(valist, a_szFormat);
  const int32_t lMessage =
      SStrVprintf(m_slot.szLine + sizetPrefix, sizeof(m_slot.szLine) - sizetPrefix - 2, a_szFormat, valist);
  va_end(valist);
  size_t sizetLine = sizetPrefix + (lMessage > 0 ? static_cast<size_t>(lMessage) : 0);
  m_slot.szLine[sizetLine++] = '\r';
  m_slot.szLine[sizetLine++] = '\n';
  return sizetLine;
}

void HeaderWriter::DateLine() {
  int32_t lDebugGiven = m_log.m_lDebugGiven.load();
  char szFilter[OS_LOG_FILTER_TEXT];
  OsSyncLock(&m_log.m_lLockSettings);
  oslog::CopyText(szFilter, sizeof(szFilter), m_log.m_szDebugFilter);
  OsSyncUnlock(&m_log.m_lLockSettings);
  // The zero flags of the fixed texts (%04.04d, %08.8x) mean nothing beside
  // a precision: the precision alone prints the same digits.
  const OsTimeRecord& t = m_slot.ostimerecord;
  const size_t sizetLine =
      Format(0, "### (%.4d/%.2d/%.2d %.2d:%.2d:%.2d.%.3d) Debug=%d DebugFilter=<%s> Version=~%s", t.wYear, t.wMonth,
             t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, lDebugGiven, szFilter, kVersion);
  m_log.RestartLine(m_slot, m_slot.szLine, sizetLine);
}

void HeaderWriter::SystemLines() {
  if (m_log.m_bSystemDone.exchange(1) != 0) return;
  OsLogSystemInfo& si = m_slot.oslogsysteminfo;
  OsLogPlatformSystemInfo(&si);
  const long long llTotalPhys = GetCfgInfoInt64(OS_CFGINFO_MEM_TOTALPHYS, 0);
  const long long llAvailPhys = GetCfgInfoInt64(OS_CFGINFO_MEM_AVAILPHYS, 0);
  const long long llTotalVirtual = GetCfgInfoInt64(OS_CFGINFO_MEM_TOTALVIRTUAL, 0);
  const long long llAvailVirtual = GetCfgInfoInt64(OS_CFGINFO_MEM_AVAILVIRTUAL, 0);
  size_t sizetLine =
      Format(NextCounter(),
             "### systemInfo <arch:%d ps:%d pmask:0x%.8x ncpu:%d cputype:%d cpulevel:%d cpurev:%d bits:proc-%d/mach-%d "
             "spd:~%d pid:%d pmem:%lld/%lld vmem:%lld/%lld memload:%d proc-affinity:0x%08x sys-affinity:0x%08x>",
             si.lArchitecture, si.lPageSize, si.u32ActiveMask, si.lProcessors, si.lProcessorType, si.lProcessorLevel,
             si.lProcessorRevision, GetCfgInfoInt(OS_CFGINFO_CPU_PROCESSBITS, 0),
             GetCfgInfoInt(OS_CFGINFO_CPU_MACHINEBITS, 0), GetCfgInfoInt(OS_CFGINFO_CPU_MHZ, 0),
             static_cast<int>(OsPlatformProcessId()), llTotalPhys, llAvailPhys, llTotalVirtual, llAvailVirtual,
             GetCfgInfoInt(OS_CFGINFO_MEM_LOAD, 0), si.u32ProcessAffinity, si.u32SystemAffinity);
  Append(sizetLine);

  OsLogOsInfo& oi = m_slot.oslogosinfo;
  OsLogPlatformOsInfo(&oi);
  sizetLine = Format(NextCounter(), "### osInfo <Os:%s Major:%u Minor:%u Build:%u/0x%.8x Platform:%u Info:[%s]>",
                     oi.szOs, oi.u32Major, oi.u32Minor, oi.u32Build, oi.u32Build, oi.u32Platform, oi.szInfo);
  Append(sizetLine);
}

void HeaderWriter::ModuleLine(const char* a_szKeyword, const char* a_szPath, const char* a_pszBuild,
                              const char* a_pszPackage) {
  uint16_t au16Version[4] = {};
  OsLogPlatformFileVersion(a_szPath, m_slot.au8VersionBlock, sizeof(m_slot.au8VersionBlock), au16Version);
  const size_t sizetLine =
      Format(NextCounter(), "### %s <%s> internal=%d.%d.%d.%d build=%s package=%s", a_szKeyword, a_szPath,
             au16Version[0], au16Version[1], au16Version[2], au16Version[3], a_pszBuild, a_pszPackage);
  Append(sizetLine);
}

void HeaderWriter::ModuleLines() {
  const bool bAppDue = m_log.m_bAppInfoDone.load() == 0;
  const bool bDllDue = m_log.m_bDllInfoDone.load() == 0;
  if (!bAppDue && !bDllDue) return;

  VersionTexts texts;
  if (COsCfg* poscfg = OsServicesCfg()) {
    if (OsCfgVersionResource(texts.szPackage, sizeof(texts.szPackage))) texts.pszPackage = texts.szPackage;
    long alNumber[4];
    for (int i = 0; i < 4; ++i) {
      const char* szItem = poscfg->GetItem(1, OS_CFGTAG_VERSIONMAJORNUM + i);
      alNumber[i] = szItem ? std::strtol(szItem, nullptr, 0) : 0;
    }
    SStrPrintf(texts.szBuild, sizeof(texts.szBuild), "%02ld%02ld%02ld%02ld", alNumber[0], alNumber[1], alNumber[2],
               alNumber[3]);
    texts.pszBuild = texts.szBuild;
  } else {
    texts.pszPackage = "";
    texts.pszBuild = "";
  }
  const bool bHost = GetModule() != nullptr;

  if (bAppDue && m_log.m_bAppInfoDone.exchange(1) == 0) {
    OsLogPlatformProgramPath(m_slot.szScratch, sizeof(m_slot.szScratch));
    ModuleLine("appInfo", m_slot.szScratch, bHost && texts.pszBuild ? texts.pszBuild : kNone,
               bHost && texts.pszPackage ? texts.pszPackage : kNone);
  }
  if (bDllDue && bHost && m_log.m_bDllInfoDone.exchange(1) == 0) {
    OsLogPlatformHostModulePath(m_slot.szScratch, sizeof(m_slot.szScratch));
    ModuleLine("dllInfo", m_slot.szScratch, texts.pszBuild ? texts.pszBuild : kNone,
               texts.pszPackage ? texts.pszPackage : kNone);
  }
}

// dsIdentity needs a product family, appIdentity a state byte above 2; until
// then the line stays due. The record is copied under the settings lock, so
// a Set running meanwhile gives either the old or the new record whole.
void HeaderWriter::IdentityLine(std::atomic<int32_t>& a_bDone, const OsLogIdentity& a_oslogidentity,
                                const char* a_szKeyword, bool a_bIsDs) {
  if (a_bDone.load() != 0) return;
  if (!a_bIsDs) {
    uint8_t* pbState = m_log.m_pbState.load(std::memory_order_acquire);
    if (!pbState || std::atomic_ref<uint8_t>(*pbState).load(std::memory_order_relaxed) <= 2) return;
  }
  OsLogIdentity id;
  bool bClaimed = false;
  OsSyncLock(&m_log.m_lLockSettings);
  if ((!a_bIsDs || a_oslogidentity.szProductFamily[0]) && a_bDone.exchange(1) == 0) {
    id = a_oslogidentity;
    bClaimed = true;
  }
  OsSyncUnlock(&m_log.m_lLockSettings);
  if (!bClaimed) return;
  const size_t sizetLine = Format(NextCounter(),
                                  "### %s <Mnft:'%s'  Prdfm:'%s'  Prdnm:'%s'  v%d.%d  Lang:%d  Ctry:%d  Info:'%s'  "
                                  "TWAIN:%d.%d  Grps:0x%x>",
                                  a_szKeyword, id.szManufacturer, id.szProductFamily, id.szProductName,
                                  id.lVersionMajor, id.lVersionMinor, id.lLanguage, id.lCountry, id.szInfo,
                                  id.lProtocolMajor, id.lProtocolMinor, static_cast<unsigned>(id.lSupportedGroups));
  Append(sizetLine);
}

}  // namespace

void COsLogImpl::WriteHeaderLines(size_t a_sizetSlot) {
  OsLogSlot& oslogslot = m_aoslogslot[a_sizetSlot];
  HeaderWriter writer(*this, oslogslot);
  // The date line's gate: claim it, or wait while another thread writes it.
  bool bClaimed = false;
  for (;;) {
    int32_t lState = m_bRestart.load(std::memory_order_acquire);
    if (lState == 0) break;
    if (lState == 1 && m_bRestart.compare_exchange_strong(lState, 2, std::memory_order_acquire)) {
      bClaimed = true;
      break;
    }
    std::this_thread::yield();
  }
  if (bClaimed) writer.DateLine();
  writer.SystemLines();
  writer.ModuleLines();
  writer.IdentityLine(m_bDsIdentityDone, m_oslogidentityDs, "dsIdentity", true);
  writer.IdentityLine(m_bAppIdentityDone, m_oslogidentityApp, "appIdentity", false);
  if (bClaimed) {
    // Unless an Update has made the date line due again meanwhile.
    int32_t lWriting = 2;
    m_bRestart.compare_exchange_strong(lWriting, 0, std::memory_order_release);
  }
}

// --- Identities ---------------------------------------------------------------------

namespace {

void IdentityStore(COsLogImpl& a_poslogimpl, OsLogIdentity& a_oslogidentity, std::atomic<int32_t>& a_bDone,
                   const char* a_szManufacturer, const char* a_szProductFamily, const char* a_szProductName,
                   int32_t a_lVersionMajor, int32_t a_lVersionMinor, int32_t a_lLanguage, int32_t a_lCountry,
                   const char* a_szInfo, int32_t a_lProtocolMajor, int32_t a_lProtocolMinor,
                   int32_t a_lSupportedGroups) {
  OsSyncLock(&a_poslogimpl.m_lLockSettings);
  oslog::CopyText(a_oslogidentity.szManufacturer, OS_LOG_IDENTITY_TEXT, a_szManufacturer ? a_szManufacturer : "");
  oslog::CopyText(a_oslogidentity.szProductFamily, OS_LOG_IDENTITY_TEXT, a_szProductFamily ? a_szProductFamily : "");
  oslog::CopyText(a_oslogidentity.szProductName, OS_LOG_IDENTITY_TEXT, a_szProductName ? a_szProductName : "");
  a_oslogidentity.lVersionMajor = a_lVersionMajor;
  a_oslogidentity.lVersionMinor = a_lVersionMinor;
  a_oslogidentity.lLanguage = a_lLanguage;
  a_oslogidentity.lCountry = a_lCountry;
  oslog::CopyText(a_oslogidentity.szInfo, OS_LOG_IDENTITY_TEXT, a_szInfo ? a_szInfo : "");
  a_oslogidentity.lProtocolMajor = a_lProtocolMajor;
  a_oslogidentity.lProtocolMinor = a_lProtocolMinor;
  a_oslogidentity.lSupportedGroups = a_lSupportedGroups;
  a_bDone.store(0);
  OsSyncUnlock(&a_poslogimpl.m_lLockSettings);
}

void IdentityLoad(const OsLogIdentity& a_oslogidentity, const char** a_pszManufacturer, const char** a_pszProductFamily,
                  const char** a_pszProductName, int32_t* a_plVersionMajor, int32_t* a_plVersionMinor,
                  int32_t* a_plLanguage, int32_t* a_plCountry, const char** a_pszInfo, int32_t* a_plProtocolMajor,
                  int32_t* a_plProtocolMinor, int32_t* a_plSupportedGroups) {
  if (a_pszManufacturer) *a_pszManufacturer = a_oslogidentity.szManufacturer;
  if (a_pszProductFamily) *a_pszProductFamily = a_oslogidentity.szProductFamily;
  if (a_pszProductName) *a_pszProductName = a_oslogidentity.szProductName;
  if (a_plVersionMajor) *a_plVersionMajor = a_oslogidentity.lVersionMajor;
  if (a_plVersionMinor) *a_plVersionMinor = a_oslogidentity.lVersionMinor;
  if (a_plLanguage) *a_plLanguage = a_oslogidentity.lLanguage;
  if (a_plCountry) *a_plCountry = a_oslogidentity.lCountry;
  if (a_pszInfo) *a_pszInfo = a_oslogidentity.szInfo;
  if (a_plProtocolMajor) *a_plProtocolMajor = a_oslogidentity.lProtocolMajor;
  if (a_plProtocolMinor) *a_plProtocolMinor = a_oslogidentity.lProtocolMinor;
  if (a_plSupportedGroups) *a_plSupportedGroups = a_oslogidentity.lSupportedGroups;
}

}  // namespace

void COsLog::DsIdentitySet(const char* a_szManufacturer, const char* a_szProductFamily, const char* a_szProductName,
                           int32_t a_lVersionMajor, int32_t a_lVersionMinor, int32_t a_lLanguage, int32_t a_lCountry,
                           const char* a_szInfo, int32_t a_lProtocolMajor, int32_t a_lProtocolMinor,
                           int32_t a_lSupportedGroups) {
  if (!m_poslogimpl) return;
  IdentityStore(*m_poslogimpl, m_poslogimpl->m_oslogidentityDs, m_poslogimpl->m_bDsIdentityDone, a_szManufacturer,
                a_szProductFamily, a_szProductName, a_lVersionMajor, a_lVersionMinor, a_lLanguage, a_lCountry, a_szInfo,
                a_lProtocolMajor, a_lProtocolMinor, a_lSupportedGroups);
}

void COsLog::DsIdentityGet(const char** a_pszManufacturer, const char** a_pszProductFamily,
                           const char** a_pszProductName, int32_t* a_plVersionMajor, int32_t* a_plVersionMinor,
                           int32_t* a_plLanguage, int32_t* a_plCountry, const char** a_pszInfo,
                           int32_t* a_plProtocolMajor, int32_t* a_plProtocolMinor, int32_t* a_plSupportedGroups) const {
  if (!m_poslogimpl) return;
  IdentityLoad(m_poslogimpl->m_oslogidentityDs, a_pszManufacturer, a_pszProductFamily, a_pszProductName,
               a_plVersionMajor, a_plVersionMinor, a_plLanguage, a_plCountry, a_pszInfo, a_plProtocolMajor,
               a_plProtocolMinor, a_plSupportedGroups);
}

void COsLog::AppIdentitySet(const char* a_szManufacturer, const char* a_szProductFamily, const char* a_szProductName,
                            int32_t a_lVersionMajor, int32_t a_lVersionMinor, int32_t a_lLanguage, int32_t a_lCountry,
                            const char* a_szInfo, int32_t a_lProtocolMajor, int32_t a_lProtocolMinor,
                            int32_t a_lSupportedGroups) {
  if (!m_poslogimpl) return;
  IdentityStore(*m_poslogimpl, m_poslogimpl->m_oslogidentityApp, m_poslogimpl->m_bAppIdentityDone, a_szManufacturer,
                a_szProductFamily, a_szProductName, a_lVersionMajor, a_lVersionMinor, a_lLanguage, a_lCountry, a_szInfo,
                a_lProtocolMajor, a_lProtocolMinor, a_lSupportedGroups);
}

void COsLog::AppIdentityGet(const char** a_pszManufacturer, const char** a_pszProductFamily,
                            const char** a_pszProductName, int32_t* a_plVersionMajor, int32_t* a_plVersionMinor,
                            int32_t* a_plLanguage, int32_t* a_plCountry, const char** a_pszInfo,
                            int32_t* a_plProtocolMajor, int32_t* a_plProtocolMinor,
                            int32_t* a_plSupportedGroups) const {
  if (!m_poslogimpl) return;
  IdentityLoad(m_poslogimpl->m_oslogidentityApp, a_pszManufacturer, a_pszProductFamily, a_pszProductName,
               a_plVersionMajor, a_plVersionMinor, a_plLanguage, a_plCountry, a_pszInfo, a_plProtocolMajor,
               a_plProtocolMinor, a_plSupportedGroups);
}
