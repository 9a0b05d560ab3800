// The hosted interface: a hosting program prepares the services of a
// component of the suite with an interface-open task, and a component asks
// the optional interface library "brenlet" for its reply to that task.
#include "cfg/os_coscfg.h"

#include "cfg/os_coscfgimpl.h"
#include "cfg/os_cosservicesstate.h"
#include "file/os_cosfile.h"
#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"
#include "time/os_costime.h"
#include "xml/os_cosxml.h"
#include "xmltask/os_cosxmltask.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kModule = "os_coscfg";
constexpr size_t kCallerNameMax = 64;
constexpr size_t kAboveMax = 64;
constexpr size_t kReplyMax = 2048;

// The texts the document's configuration items point at after an
// interface-open task: they live as long as the process, so items of a
// configuration that exists already never point at texts that are gone.
char s_szLogPath[OS_PATH_MAX];
char s_szLogModel[OS_PATH_MAX];

// The level a caller's const.ini asks for: "debug=" and a non-zero decimal
// number in its first 127 bytes, in any case; 0 otherwise.
int32_t ConstIniLevel(const char* a_szFolder) {
  char szFile[OS_PATH_MAX];
  OsFilePathCopy(szFile, sizeof(szFile), a_szFolder);
  OsFilePathAppend(szFile, sizeof(szFile), "const.ini");
  COsFile osfile;
  if (osfile.Open(szFile, OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READWRITE) != OS_STS_SUCCESS ||
      !osfile.IsTrustedSource()) {
    OsPlatformLastErrorSet(0);
    return 0;
  }
  char szText[128] = {};
  size_t sizetRead = 0;
  osfile.Read(szText, sizeof(szText) - 1, &sizetRead);
  szText[sizetRead] = '\0';
  for (char* psz = szText; *psz; ++psz) *psz = OsCfgLowerAscii(*psz);
  const char* pszDebug = std::strstr(szText, "debug=");
  return pszDebug ? static_cast<int32_t>(std::strtol(pszDebug + 6, nullptr, 10)) : 0;
}

}  // namespace

void InterfaceOpen(const char* a_szTask) {
  if (!a_szTask || !std::strstr(a_szTask, "<interfaceopen>")) return;
  if (*OsServicesArgumentsBuffer()) {
    char szInherit[16];
    OsXmlGetTagText(a_szTask, "<inherit>", "</inherit>", szInherit, sizeof(szInherit));
    if (!OsCfgEqualNoCase(szInherit, "false")) return;
    ClearServicesArguments();
  }
  // The caller's name becomes a folder below the root and a configuration's
  // name: one plain folder name only.
  char szCaller[OS_PATH_MAX];
  OsXmlGetTagText(a_szTask, "<callername>", "</callername>", szCaller, sizeof(szCaller));
  if (!OsFilePathIsPlainName(szCaller) || std::strlen(szCaller) > kCallerNameMax) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "callername is not a plain folder name...<%s>",
                szCaller);
    return;
  }
  char szLogging[16];
  OsXmlGetTagText(a_szTask, "<logging>", "</logging>", szLogging, sizeof(szLogging));
  int32_t lLevel = 0;
  if (OsCfgEqualNoCase(szLogging, "on")) {
    lLevel = 1;
  } else if (!OsCfgEqualNoCase(szLogging, "off")) {
    char szLevel[16];
    OsXmlGetTagText(a_szTask, "<logginglevel>", "</logginglevel>", szLevel, sizeof(szLevel));
    lLevel = static_cast<int32_t>(std::strtol(szLevel, nullptr, 10));
  }

  char szRoot[OS_PATH_MAX] = {};
  char szFamily[OS_PATH_MAX] = {};
  char szAbove[kAboveMax] = {};
  char szBrandRoot[OS_PATH_MAX] = {};
  {
    COsCfgImpl* pimpl = OsMemNew<COsCfgImpl>("COsCfgImpl", kModule, __LINE__, szCaller, OS_CFG_ENTITY_UTILITY);
    if (!pimpl) return;
    const EOSSTS eossts = pimpl->SetDirectories(szRoot, sizeof(szRoot), szFamily, sizeof(szFamily), szAbove,
                                                sizeof(szAbove), szBrandRoot, sizeof(szBrandRoot));
    OsMemDelete(pimpl, kModule, __LINE__);
    if (eossts != OS_STS_SUCCESS) return;
  }
  if (OsCfgEqualNoCase(szAbove, "vexor")) SStrCpy(szAbove, sizeof(szAbove), "zor_vexor");

  OsTimeRecord ostimerecord{};
  TimeGetSystem(&ostimerecord);
  char szStamp[OS_TIME_TEXT_SIZE] = {};
  TimeToString(&ostimerecord, szStamp, sizeof(szStamp));

  char szCallerFolder[OS_PATH_MAX];
  OsFilePathCopy(szCallerFolder, sizeof(szCallerFolder), szRoot);
  for (const char* szPart :
       {static_cast<const char*>(szAbove), static_cast<const char*>(szFamily), static_cast<const char*>(szCaller)}) {
    OsFilePathAppend(szCallerFolder, sizeof(szCallerFolder), szPart);
  }
  char szLogName[OS_TIME_TEXT_SIZE + 8];
  SStrPrintf(szLogName, sizeof(szLogName), "log.%s", szStamp);
  OsFilePathCopy(s_szLogPath, sizeof(s_szLogPath), szCallerFolder);
  OsFilePathAppend(s_szLogPath, sizeof(s_szLogPath), szLogName);
  SStrCpy(s_szLogModel, sizeof(s_szLogModel), szFamily);

  if (const int32_t lConstLevel = ConstIniLevel(szCallerFolder)) lLevel = lConstLevel;
  char szLevel[16];
  SStrPrintf(szLevel, sizeof(szLevel), "%d", static_cast<int>(lLevel));
  BuildServicesArguments(s_szLogPath, s_szLogModel, szLevel, szBrandRoot);
  PublishServicesArguments();
  g_osservicesstate.bArgumentsOwner = true;
}

const char* COsCfg::OpenInterfaceLibrary() {
  COsCfgImpl* pimpl = m_poscfgimpl;
  if (!pimpl) return nullptr;
  if (pimpl->m_szInterfaceReply) return pimpl->m_szInterfaceReply;
  COsMem* posmem = OsServicesMem();
  char* szReply =
      posmem ? static_cast<char*>(posmem->OsMemAlloc(kReplyMax, kModule, __LINE__, OS_LOG_MEM_NORMAL, true)) : nullptr;
  if (!szReply) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "OsMemAlloc failed...");
    return nullptr;
  }
  szReply[0] = '\0';
  pimpl->m_szInterfaceReply = szReply;
  pimpl->m_posfileInterface = OsMemNew<COsFile>("COsFile", kModule, __LINE__);
  if (!pimpl->m_posfileInterface) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "OsMemNew failed...");
    pimpl->InterfaceLibraryRelease();
    return nullptr;
  }

  // Beside the driver, else in the system folder's model library folder.
  char szLibrary[OS_PATH_MAX];
  OsFilePathCopy(szLibrary, sizeof(szLibrary), GetItem(1, OS_CFGTAG_DRIVERPATH));
  size_t sizetFolder = 0;
  OsFilePathSplit(szLibrary, &sizetFolder, nullptr);
  szLibrary[sizetFolder] = '\0';
  OsFilePathAppend(szLibrary, sizeof(szLibrary), "brenlet");
  EOSSTS eossts = pimpl->m_posfileInterface->SharedLibraryOpen(szLibrary, OS_FILE_OPEN_CREATE);
  if (eossts != OS_STS_SUCCESS) {
    OsFilePathCopy(szLibrary, sizeof(szLibrary), GetItem(1, OS_CFGTAG_SYSTEMDIRECTORY));
    for (const char* szPart : {GetItem(1, OS_CFGTAG_MODELDIRECTORY), "lib", "brenlet"}) {
      OsFilePathAppend(szLibrary, sizeof(szLibrary), szPart);
    }
    eossts = pimpl->m_posfileInterface->SharedLibraryOpen(szLibrary, OS_FILE_OPEN_CREATE);
  }
  if (eossts == OS_STS_SUCCESS) {
    void* pvEntry = pimpl->m_posfileInterface->SharedLibraryGetProc("BrenletEntry", OsFileOwnModule(), OS_PROC_PLAIN);
    if (!pvEntry) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "SharedLibraryGetProc failed...");
      pimpl->InterfaceLibraryRelease();  // unloaded and its reply block freed, once
      return nullptr;
    }
    pimpl->m_pfnInterfaceEntry = reinterpret_cast<const char* (*)(const char*)>(pvEntry);
    COsXmlTask osxmltask;
    osxmltask.TaskBegin(1, 0, nullptr);
    osxmltask.TagOpen("interfaceopen", 1);
    osxmltask.TagClose("interfaceopen");
    osxmltask.TaskEnd();
    // A null reply counts as an empty one.
    const char* szEntryReply = osxmltask.TextGet() ? pimpl->m_pfnInterfaceEntry(osxmltask.TextGet()) : nullptr;
    SStrCpy(szReply, kReplyMax, szEntryReply ? szEntryReply : "");
  }
  if (!*szReply) SStrCpy(szReply, kReplyMax, OsXmlTaskSuccess());
  return szReply;
}
