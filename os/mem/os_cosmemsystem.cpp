// The system memory report, written by DumpSystem and, as "ZorMemCrash.txt",
// by every failed allocation.
//
// The file goes into the configured log directory. Its name is the given one
// with the local time stamp "_hhmmssmmm" before its extension (or after it,
// without one); without a name it is "ZorMem<stamp>.txt". No log directory
// means no report.
//
// So far the report holds its title line; its body (memory figures, free and
// used stretches, modules, page map) belongs in this file as well. Since the crash report runs
// under the manager's lock, nothing here allocates through the manager: the
// texts live on the stack and the file is written straight through the system.
#include "cfg/os_coscfg.h"
#include "log/os_coslog.h"
#include "mem/os_cosmemimpl.h"
#include "mem/os_cosmemplatform.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"
#include "time/os_costime.h"

#include <cstring>

namespace {

constexpr const char* kModule = "os_cosmem";
constexpr int32_t kSectionMain = 1;
constexpr int32_t kTagLogDirectory = 9;

// a_szDirectory, a separator and a_szName with a_szStamp before the name's
// extension. False when it does not fit.
bool ReportPath(char* a_szPath, size_t a_sizetCapacity, const char* a_szDirectory, const char* a_szName,
                const char* a_szStamp) {
  const char* szBase = a_szName;
  for (const char* pc = a_szName; *pc; ++pc) {
    if (OsPlatformIsSeparator(*pc)) szBase = pc + 1;
  }
  const char* szExtension = std::strrchr(szBase, '.');
  const size_t sizetStem = szExtension ? static_cast<size_t>(szExtension - a_szName) : std::strlen(a_szName);
  const size_t sizetDirectory = std::strlen(a_szDirectory);
  const bool bSeparator = sizetDirectory > 0 && !OsPlatformIsSeparator(a_szDirectory[sizetDirectory - 1]);
  const int32_t lLength = SStrPrintf(a_szPath, a_sizetCapacity, "%s%s%.*s%s%s", a_szDirectory, bSeparator ? "\\" : "",
                                     static_cast<int>(sizetStem), a_szName, a_szStamp,
                                     szExtension ? szExtension : "");
  return lLength >= 0;
}

}  // namespace

void OsMemSystemReport(const char* a_szName) {
  if (OsLogDebugOn()) OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "mem>>> DumpSystem running...");
  COsCfg* poscfg = OsServicesCfg();
  const char* szDirectory = poscfg ? poscfg->GetItem(kSectionMain, kTagLogDirectory) : nullptr;
  if (!szDirectory || !*szDirectory) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "mem>>> no log directory for the report...");
    return;
  }
  OsTimeRecord ostimerecord{};
  TimeGetLocal(&ostimerecord, 0);
  char szStamp[32];
  SStrPrintf(szStamp, sizeof(szStamp), "_%02d%02d%02d%03d", ostimerecord.wHour, ostimerecord.wMinute,
             ostimerecord.wSecond, ostimerecord.wMilliseconds);
  char szPath[OS_PATH_MAX];
  const bool bNamed = a_szName && *a_szName;
  if (!ReportPath(szPath, sizeof(szPath), szDirectory, bNamed ? a_szName : "ZorMem.txt", szStamp)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "mem>>> error creating...<%s>", szPath);
    return;
  }
  char szReport[128];
  const int32_t lLength =
      SStrPrintf(szReport, sizeof(szReport), "ZOR Memory Dump (%04d/%02d/%02d %02d:%02d:%02d.%03d)\r\n\r\n",
                 ostimerecord.wYear, ostimerecord.wMonth, ostimerecord.wDay, ostimerecord.wHour, ostimerecord.wMinute,
                 ostimerecord.wSecond, ostimerecord.wMilliseconds);
  if (!OsMemPlatformFileWrite(szPath, szReport, lLength > 0 ? static_cast<size_t>(lLength) : 0)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "mem>>> error creating...<%s>", szPath);
  }
}
