// Start-up and stop of the library's services.
#include "cfg/os_coscfg.h"

#include "cfg/os_coscfgimpl.h"
#include "cfg/os_coscfginfoplatform.h"
#include "cfg/os_cosservicesplatform.h"
#include "cfg/os_cosservicesstate.h"
#include "file/os_cosfile.h"
#include "locale/os_coslocale.h"
#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"
#include "xml/os_cosxml.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr const char* kModule = "os_coscfg";
// A longer ZOR_DEBUG value is ignored entirely rather than cut.
constexpr size_t kZorDebugMax = 62;  // longest ZOR_DEBUG value read

// A number as strtol reads it in the given base, clamped to 32 bits.
int32_t NumberValue(const char* a_sz, int a_iBase) {
  if (!a_sz) return 0;
  // strtoll reads the leading number and gives 0 for text that does not start with one. The result
  // is then clamped; for example, "5000000000" becomes 2147483647.
  const long long ll = std::strtoll(a_sz, nullptr, a_iBase);
  return static_cast<int32_t>(ll < INT32_MIN ? INT32_MIN : ll > INT32_MAX ? INT32_MAX : ll);
}

// One element of a tag-and-text document: <name>text</name>.
void TagText(const char* a_szXml, const char* a_szName, char* a_szText, size_t a_sizetText) {
  // For example, "logfile" gives "<logfile>" and "</logfile>".
  const std::string szOpen = std::string("<") + a_szName + ">";
  const std::string szClose = std::string("</") + a_szName + ">";
  OsXmlGetTagText(a_szXml, szOpen.c_str(), szClose.c_str(), a_szText, a_sizetText);
}

// The value conventions of logfile, logfilter, logmodel and logpath: a value
// in the macro form _T("...") is unwrapped; "0" and "NULL" (any case) are empty.
void ApplyValueConventions(char* a_szValue) {
  const size_t sizetLen = std::strlen(a_szValue);
  // Needs at least six characters: the four-character prefix and two at the end are removed. For
  // example, _T("app.log"), which is 13 characters, keeps the 7 characters app.log.
  if (sizetLen >= 6 && std::strncmp(a_szValue, "_T(\"", 4) == 0) {
    std::memmove(a_szValue, a_szValue + 4, sizetLen - 6);
    a_szValue[sizetLen - 6] = '\0';
  }
  // OR-ing with 0x20 folds ASCII capitals to lower case, so "NULL", "Null" and "null" all match.
  const bool bNull = std::strlen(a_szValue) == 4 && (a_szValue[0] | 0x20) == 'n' && (a_szValue[1] | 0x20) == 'u' &&
                     (a_szValue[2] | 0x20) == 'l' && (a_szValue[3] | 0x20) == 'l';
  if (std::strcmp(a_szValue, "0") == 0 || bNull) a_szValue[0] = '\0';
}

// The match is exact and case-sensitive. Unknown or empty text gives OS_CFG_ENTITY_NONE.
EOSCFGENTITY EntityFromText(const char* a_szEntity) {
  static constexpr struct {
    const char* szText;
    EOSCFGENTITY eoscfgentity;
  } kEntities[] = {
      {"application", OS_CFG_ENTITY_APPLICATION}, {"driver", OS_CFG_ENTITY_DRIVER}, {"utility", OS_CFG_ENTITY_UTILITY},
      {"apputility", OS_CFG_ENTITY_APPUTILITY},   {"dll", OS_CFG_ENTITY_DLL},
  };
  for (const auto& entity : kEntities) {
    if (std::strcmp(a_szEntity, entity.szText) == 0) return entity.eoscfgentity;
  }
  return OS_CFG_ENTITY_NONE;
}

// The seven version texts: from the <version> element when the document has
// one, else from the program module's version block.
void ReadVersionTexts(const char* a_szXml, char (*a_aszVersion)[OS_CFG_VERSION_TEXT_MAX]) {
  // When <version> is present, only elements with text overwrite their slot, and the others keep
  // what a_aszVersion held. The year gets four digits and the rest two; for example, "7" becomes
  // "07".
  if (a_szXml && std::strstr(a_szXml, "<version>")) {
    static constexpr const char* kElements[OS_CFG_VERSION_TEXTS] = {"major", "minor", "patch", "build",
                                                                    "day",   "month", "year"};
    for (size_t i = 0; i < OS_CFG_VERSION_TEXTS; ++i) {
      char szText[OS_CFG_NAME_MAX];
      TagText(a_szXml, kElements[i], szText, sizeof(szText));
      if (*szText) {
        SStrPrintf(a_aszVersion[i], OS_CFG_VERSION_TEXT_MAX, i == 6 ? "%04d" : "%02d",
                   static_cast<int>(NumberValue(szText, 10)));
      }
    }
    return;
  }
  uint16_t au16Version[4] = {};
  // The four block numbers go to major, minor, patch and build. Day, month and year are set to
  // zeros.
  OsServicesVersionBlock(au16Version);  // without a block all four stay 0
  for (size_t i = 0; i < 4; ++i) {
    SStrPrintf(a_aszVersion[i], OS_CFG_VERSION_TEXT_MAX, "%02d", static_cast<int>(au16Version[i]));
  }
  SStrCpy(a_aszVersion[4], OS_CFG_VERSION_TEXT_MAX, "00");
  SStrCpy(a_aszVersion[5], OS_CFG_VERSION_TEXT_MAX, "00");
  SStrCpy(a_aszVersion[6], OS_CFG_VERSION_TEXT_MAX, "0000");
}

}  // namespace

void OsServicesReadStartSettings(const char* a_szXml, OsStartSettings& a_settings) {
  const char* szXml = a_szXml;
  char szText[OS_CFG_NAME_MAX];

  std::string szDebug;
  // ZOR_DEBUG, when set, non-empty and at most 62 characters, gives the starting level. <loglevel>
  // is ORed in later, so ZOR_DEBUG=4 with <loglevel>1</loglevel> gives 5.
  if (OsPlatformEnvGet("ZOR_DEBUG", szDebug) && !szDebug.empty() && szDebug.size() <= kZorDebugMax) {
    a_settings.lLevel = NumberValue(szDebug.c_str(), 10);
  }

  TagText(szXml, "uniquename", szText, sizeof(szText));
  // The unique name goes into the shared state only when the element has text. Otherwise the state
  // keeps its value, which OsServicesStart clears beforehand.
  if (*szText) SStrCpy(g_osservicesstate.szUniqueName, OS_CFG_NAME_MAX, szText);

  TagText(szXml, "entity", szText, sizeof(szText));
  a_settings.eoscfgentity = EntityFromText(szText);

  TagText(szXml, "logfile", a_settings.szLogFile, sizeof(a_settings.szLogFile));
  ApplyValueConventions(a_settings.szLogFile);

  TagText(szXml, "loglevel", szText, sizeof(szText));
  if (*szText) a_settings.lLevel |= NumberValue(szText, 10);

  TagText(szXml, "logfilter", a_settings.szLogFilter, sizeof(a_settings.szLogFilter));
  ApplyValueConventions(a_settings.szLogFilter);

  TagText(szXml, "memorymethod", szText, sizeof(szText));
  // Only this exact text changes the method. Any other text leaves lMethod as the settings object
  // set it.
  if (std::strcmp(szText, "OS_MEM_METHOD_MALLOC") == 0) a_settings.lMethod = OS_MEM_METHOD_MALLOC;

  ReadVersionTexts(szXml, a_settings.aszVersion);
}

namespace {

// A utility takes over the document of the process it runs in (an apputility
// first reads one inherited from its parent), or starts a new one. False when
// the root cannot be derived: start-up then ends without services.
bool TakeOverServicesArguments(OsStartSettings& a_settings) {
  OsServicesState& state = g_osservicesstate;
  // An apputility reads the inherited arguments first. If there are still none, this process owns
  // the arguments, and at stop it removes an empty log folder.
  if (a_settings.eoscfgentity == OS_CFG_ENTITY_APPUTILITY) ReadServicesArguments(nullptr, 0);
  if (!*state.szServicesArguments) state.bArgumentsOwner = true;

  char szRoot[OS_PATH_MAX];
  char szFamily[OS_CFG_NAME_MAX];
  // A temporary utility object is used only to derive the root and family, and is deleted right
  // away. An allocation failure counts as OS_STS_RESOURCE.
  COsCfgImpl* poscfgimplTemp = new (std::nothrow) COsCfgImpl("isis", OS_CFG_ENTITY_UTILITY);
  const EOSSTS eossts = poscfgimplTemp
                            ? poscfgimplTemp->SetDirectoriesRootOnly(szRoot, sizeof(szRoot), szFamily, sizeof(szFamily))
                            : OS_STS_RESOURCE;
  delete poscfgimplTemp;
  if (eossts != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "SetDirectories failed...");
    return false;
  }

  // With no inherited document, a new one is built with log path root\family\isis\log and debug
  // "0", then published.
  if (!*state.szServicesArguments) {
    char szLogPath[OS_PATH_MAX];
    OsFilePathCopy(szLogPath, sizeof(szLogPath), szRoot);
    OsFilePathAppend(szLogPath, sizeof(szLogPath), szFamily);
    OsFilePathAppend(szLogPath, sizeof(szLogPath), "isis");
    OsFilePathAppend(szLogPath, sizeof(szLogPath), "log");
    BuildServicesArguments(szLogPath, szFamily, "0", nullptr);
    PublishServicesArguments();
  }

  char szLogModel[OS_CFG_NAME_MAX];
  TagText(state.szServicesArguments, "logmodel", szLogModel, sizeof(szLogModel));
  ApplyValueConventions(szLogModel);

  // A utility logs into <logpath>\name\name_family.log (or name_model.log).
  TagText(state.szServicesArguments, "logpath", a_settings.szLogFile, sizeof(a_settings.szLogFile));
  ApplyValueConventions(a_settings.szLogFile);
  if (*a_settings.szLogFile) {
    char* szLogFile = a_settings.szLogFile;
    OsFilePathAppend(szLogFile, OS_PATH_MAX, state.szUniqueName);
    OsFileCreateDirectory(szLogFile);
    OsFilePathAppend(szLogFile, OS_PATH_MAX, state.szUniqueName);
    if (*szFamily) {
      SStrCat(szLogFile, OS_PATH_MAX, "_");
      SStrCat(szLogFile, OS_PATH_MAX, szFamily);
    } else if (*szLogModel) {
      SStrCat(szLogFile, OS_PATH_MAX, "_");
      SStrCat(szLogFile, OS_PATH_MAX, szLogModel);
    }
    SStrCat(szLogFile, OS_PATH_MAX, ".log");
  }

  // Only a level still 0 is taken from the arguments, as the number that directly follows
  // "<loglevel>".
  if (a_settings.lLevel == 0) {
    if (const char* szLevel = std::strstr(state.szServicesArguments, "<loglevel>")) {
      a_settings.lLevel = NumberValue(szLevel + std::strlen("<loglevel>"), 10);
    }
  }
  TagText(state.szServicesArguments, "rootpath", state.szInheritedRootPath, sizeof(state.szInheritedRootPath));
  TagText(state.szServicesArguments, "callersuniquename", state.szCallersUniqueName, sizeof(state.szCallersUniqueName));
  return true;
}

// A missing configuration or a missing item both give "".
const char* ItemText(COsCfg* a_poscfg, int32_t a_lTag) {
  const char* sz = a_poscfg ? a_poscfg->GetItem(1, a_lTag) : nullptr;
  return sz ? sz : "";
}

}  // namespace

void OsServicesStart(const char* a_szLocalItems) {
  OsServicesState& state = g_osservicesstate;
  // Starting over would replace services that other code holds, with part of
  // the state of the first start-up left in place.
  if (state.bStarted) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT,
                "OsServicesStart called again without OsServicesStop, refused...<%s>", state.szUniqueName);
    return;
  }
  // The flag is set before any work, so a start that returns early still counts as started until
  // OsServicesStop resets the state.
  state.bStarted = true;
  state.szUniqueName[0] = '\0';
  state.szCallersUniqueName[0] = '\0';

  OsStartSettings settings;
  OsServicesReadStartSettings(g_szOsProgramArguments, settings);

  switch (settings.eoscfgentity) {
    case OS_CFG_ENTITY_APPLICATION:
    case OS_CFG_ENTITY_DRIVER:
    case OS_CFG_ENTITY_DLL:
      // These entities start with an empty arguments document and own it.
      state.szServicesArguments[0] = '\0';
      state.bArgumentsOwner = true;
      break;
    case OS_CFG_ENTITY_UTILITY:
    case OS_CFG_ENTITY_APPUTILITY:
      // If the root cannot be derived, the function returns before security and before any service
      // is created.
      if (!TakeOverServicesArguments(settings)) return;
      break;
    default: break;
  }

  OsServicesSecurityBuild(state.szUniqueName);

  // The services, in the order log, memory manager, configuration, locale.
  // A service that cannot be created leaves its reference empty.
  OsServicesLogSet(new (std::nothrow)
                       COsLog(state.szUniqueName, settings.szLogFile, settings.lLevel, settings.szLogFilter));
  // The results of these three allocations are not kept here. Later steps reach the services
  // through OsServicesLog and OsServicesCfg.
  new (std::nothrow) COsMem(settings.lMethod, true);
  new (std::nothrow) COsCfg(state.szUniqueName, settings.eoscfgentity, a_szLocalItems, settings.aszVersion);
  new (std::nothrow) COsLocale();

  COsLog* poslog = OsServicesLog();
  COsCfg* poscfg = OsServicesCfg();
  // The log takes the configuration's log name and filter. Its level is the DEBUG item's number
  // ORed with the level it already has.
  if (poslog) {
    poslog->Update(ItemText(poscfg, OS_CFGTAG_ZORLOG),
                   OsCfgItemNumber(ItemText(poscfg, OS_CFGTAG_DEBUG)) | poslog->DebugGet(),
                   ItemText(poscfg, OS_CFGTAG_DEBUGFILTER), nullptr);
  }
  // When the start settings asked for a level but the DEBUG item says "0", the item is set to "1"
  // to match.
  if (poscfg && std::strcmp(ItemText(poscfg, OS_CFGTAG_DEBUG), "0") == 0 && settings.lLevel != 0) {
    poscfg->SetItem(1, OS_CFGTAG_DEBUG, "1");
  }

  if (OsLogDebugOn()) {
    OsLogPrintf(poslog, kModule, __LINE__, OS_LOG_DEBUG, "ZOR_OSSERVICESARGUMENTS before...<%s>",
                state.szServicesArguments);
  }
  // Applications and DLLs pass an empty second argument, while drivers pass the real model
  // directory. Utilities keep the document they took over.
  switch (settings.eoscfgentity) {
    case OS_CFG_ENTITY_APPLICATION:
    case OS_CFG_ENTITY_DLL:
      BuildServicesArguments(ItemText(poscfg, OS_CFGTAG_LOGDIRECTORY), "", ItemText(poscfg, OS_CFGTAG_DEBUG),
                             ItemText(poscfg, OS_CFGTAG_ROOTPATH));
      break;
    case OS_CFG_ENTITY_DRIVER:
      BuildServicesArguments(ItemText(poscfg, OS_CFGTAG_LOGDIRECTORY), ItemText(poscfg, OS_CFGTAG_MODELDIRECTORYREAL),
                             ItemText(poscfg, OS_CFGTAG_DEBUG), ItemText(poscfg, OS_CFGTAG_ROOTPATH));
      break;
    default: break;
  }
  if (OsLogDebugOn()) {
    OsLogPrintf(poslog, kModule, __LINE__, OS_LOG_DEBUG, "ZOR_OSSERVICESARGUMENTS after...<%s>",
                state.szServicesArguments);
  }
}

void OsServicesStop() {
  OsServicesState& state = g_osservicesstate;

  // The log directory text is copied before the configuration that holds it is deleted.
  char szLogDirectory[OS_PATH_MAX] = {};
  SStrCpy(szLogDirectory, sizeof(szLogDirectory), ItemText(OsServicesCfg(), OS_CFGTAG_LOGDIRECTORY));

  // Services are deleted in the order locale, configuration, memory manager, and log last.
  delete OsServicesLocale();
  OsServicesLocaleSet(nullptr);
  delete OsServicesCfg();
  delete OsServicesMem();
  OsServicesMemSet(nullptr);

  if (COsLog* poslog = OsServicesLog()) {
    if (poslog->DebugGet()) {
      OsLogPrintf(poslog, kModule, __LINE__, OS_LOG_DEBUG, "mem>>> addr:%s delete-object",
                  OsMemPointerText(poslog).c_str());
      OsLogPrintf(poslog, kModule, __LINE__, OS_LOG_DEBUG, "### OsServicesStop...");
    }
    // The log reference is cleared before the object is deleted, so OsServicesLog returns null
    // during and after the delete.
    OsServicesLogSet(nullptr);
    delete poslog;
  }

  OsServicesSecurityRelease();
  OsFileSoundFree();

  // Only the process that owns the arguments removes the log directory, and only when that
  // directory is empty.
  if (*szLogDirectory && state.bArgumentsOwner) OsPlatformRemoveEmptyDirectory(szLogDirectory);
  ClearServicesArguments();
  OsPlatformEnvSet("ZOR_OVERRIDEINI", nullptr);

  // Resetting the whole state also clears bStarted, so OsServicesStart may run again.
  state = OsServicesState{};
  OsCfgZeduVuvivVersionClear();
  OsCfgInfoClear();
}
