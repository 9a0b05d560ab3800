// The services-arguments document: how a process hands its root folder, log
// folder and log level to the child processes and libraries it starts.
#include "cfg/os_coscfg.h"

#include "cfg/os_coscfgimpl.h"
#include "cfg/os_cosservicesstate.h"
#include "log/os_coslog.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kModule = "os_coscfg";
constexpr const char* kVariable = "ZOR_OSSERVICESARGUMENTS";
constexpr const char* kVariableUnicode = "ZOR_OSSERVICESARGUMENTSUNICODE";

// The variable for a library loaded by this thread of this process.
std::string ThreadVariableName() {
  char szName[64];
  SStrPrintf(szName, sizeof(szName), "ZOR_OSSERVICESARGUMENTS_%lx_%lx", OsPlatformProcessId(), OsPlatformThreadId());
  return szName;
}

// Reads a variable into the buffer; a value that does not fit leaves it empty.
void ReadVariable(const std::string& a_szName, char* a_szBuffer, size_t a_sizetBuffer) {
  std::string szValue;
  a_szBuffer[0] = '\0';
  if (OsPlatformEnvGet(a_szName.c_str(), szValue) && szValue.size() < a_sizetBuffer) {
    std::memcpy(a_szBuffer, szValue.c_str(), szValue.size() + 1);
  }
}

}  // namespace

char* OsServicesArgumentsBuffer() { return g_osservicesstate.szServicesArguments; }

void BuildServicesArguments(const char* a_szLogPath, const char* a_szLogModel, const char* a_szLevel,
                            const char* a_szRootPath) {
  if (g_szOsProgramArguments && std::strstr(g_szOsProgramArguments, "<inherit>false</inherit>")) return;

  COsCfg* poscfg = OsServicesCfg();
  COsLog* poslog = OsServicesLog();
  if (poscfg) {
    if (a_szLogPath) poscfg->SetItem(1, OS_CFGTAG_LOGDIRECTORY, a_szLogPath);
    if (a_szLogModel) poscfg->SetItem(1, OS_CFGTAG_MODELDIRECTORY, a_szLogModel);
  }
  // The level text is the configuration's Debug item at start-up: a number
  // as every item is read (decimal or 0x hexadecimal).
  if (a_szLevel && poslog) poslog->DebugSet(OsCfgItemNumber(a_szLevel));

  const int32_t lLevel = poslog ? poslog->DebugGet() : (a_szLevel ? OsCfgItemNumber(a_szLevel) : 0);
  const char* szModel = a_szLogModel;
  const char* szPath = a_szLogPath;
  const char* szRoot = a_szRootPath;
  if (poscfg) {
    szModel = poscfg->GetItem(1, OS_CFGTAG_MODELDIRECTORY);
    szPath = poscfg->GetItem(1, OS_CFGTAG_LOGDIRECTORY);
    szRoot = poscfg->GetItem(1, OS_CFGTAG_ROOTPATH);
  }
  // A value holding '<' would change what a child reads out of the
  // document: it is left out, with a log line.
  auto text = [](const char* sz) -> const char* {
    if (!sz) return "";
    if (!std::strchr(sz, '<')) return sz;
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a value with '<' is not handed on...<%s>", sz);
    return "";
  };

  char* szBuffer = g_osservicesstate.szServicesArguments;
  if (a_szLogModel && *a_szLogModel) {
    SStrPrintf(szBuffer, OS_CFG_SERVICESARGUMENTS_MAX,
               "<arguments>\n\t<rootpath>%s</rootpath>\n\t<logpath>%s</logpath>\n\t<logmodel>%s</logmodel>\n"
               "\t<loglevel>%d</loglevel>\n\t<callersuniquename>%s</callersuniquename>\n</arguments>",
               text(szRoot), text(szPath), text(szModel), static_cast<int>(lLevel),
               text(g_osservicesstate.szUniqueName));
  } else {
    SStrPrintf(szBuffer, OS_CFG_SERVICESARGUMENTS_MAX,
               "<arguments>\n\t<rootpath>%s</rootpath>\n\t<logpath>%s</logpath>\n"
               "\t<loglevel>%d</loglevel>\n\t<callersuniquename>%s</callersuniquename>\n</arguments>",
               text(szRoot), text(szPath), static_cast<int>(lLevel), text(g_osservicesstate.szUniqueName));
  }
}

void PublishServicesArguments() {
  const char* szBuffer = g_osservicesstate.szServicesArguments;
  if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "ZOR_OSSERVICESARGUMENTS set...<%s>", szBuffer);
  }
  for (const std::string& szName : {ThreadVariableName(), std::string(kVariable), std::string(kVariableUnicode)}) {
    if (!OsPlatformEnvSet(szName.c_str(), szBuffer)) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "SetEnv failed...<%s>", szName.c_str());
    }
  }
}

void ReadServicesArguments(char* a_szBuffer, size_t a_sizetBuffer) {
  if (!a_szBuffer || a_sizetBuffer == 0) {
    a_szBuffer = g_osservicesstate.szServicesArguments;
    a_sizetBuffer = OS_CFG_SERVICESARGUMENTS_MAX;
  }
  // The per-thread variable first, then the general one, then its copy that
  // the system keeps as UTF-16 (read back as UTF-8 on both backends).
  ReadVariable(ThreadVariableName(), a_szBuffer, a_sizetBuffer);
  if (!*a_szBuffer) ReadVariable(kVariable, a_szBuffer, a_sizetBuffer);
  if (!*a_szBuffer) ReadVariable(kVariableUnicode, a_szBuffer, a_sizetBuffer);
  a_szBuffer[a_sizetBuffer - 1] = '\0';
}

void ClearServicesArguments() {
  OsPlatformEnvSet(ThreadVariableName().c_str(), nullptr);
  if (g_osservicesstate.bArgumentsOwner) {
    OsPlatformEnvSet(kVariable, nullptr);
    OsPlatformEnvSet(kVariableUnicode, nullptr);
  }
}
