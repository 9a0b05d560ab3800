// Environment variables: typed reads with defaults, setting and removing, and
// the snapshot of the whole environment (its blocks from the memory manager;
// without one the snapshot fails as an allocation does).
//
// Every read and write goes through the platform layer, which on Win32 uses
// the wide-character environment (UTF-8 <-> UTF-16 at the boundary) and on
// POSIX guards getenv/setenv/environ with one library mutex. The narrow and
// wide forms of GetEnv therefore return the same UTF-8 text; the flag is kept
// for the callers that name the form they want.
#include "cfg/os_coscfg.h"

#include "cfg/os_coscfgimpl.h"
#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kModule = "os_coscfg";
constexpr size_t kBoolText = 16;  // room for a boolean variable's text
constexpr size_t kIntText = 32;   // room for a number variable's text

int ClampInt(size_t a_sizet) { return a_sizet > INT_MAX ? INT_MAX : static_cast<int>(a_sizet); }

}  // namespace

EOSSTS GetEnv(const char* a_szEnvName, const char* a_szDefault, size_t a_sizetBytes, char* a_szValue, bool) {
  if (!a_szEnvName) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szEnvName is null");
    return OS_STS_BADARG;
  }
  if (!*a_szEnvName) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szEnvName is empty");
    return OS_STS_BADARG;
  }
  if (!a_szValue) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szValue is null...<%s>", a_szEnvName);
    return OS_STS_BADARG;
  }
  if (a_sizetBytes <= 1) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_sizetBytes <= 1...<%s> %d", a_szEnvName,
                ClampInt(a_sizetBytes));
    return OS_STS_BADARG;
  }

  std::string szFound;
  const bool bFound = OsPlatformEnvGet(a_szEnvName, szFound);
  OsPlatformLastErrorSet(0);
  a_szValue[0] = '\0';

  if (bFound) {
    // A value that does not fit is an error, never a reason to use the default.
    if (szFound.size() >= a_sizetBytes) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "GetEnv error, buffer too small...<%s> (%d > %d)",
                  a_szEnvName, ClampInt(szFound.size() + 1), ClampInt(a_sizetBytes));
      return OS_STS_RESOURCE;
    }
    std::memcpy(a_szValue, szFound.c_str(), szFound.size() + 1);
    return OS_STS_SUCCESS;
  }

  if (!a_szDefault) return OS_STS_SUCCESS;
  if (std::strlen(a_szDefault) >= a_sizetBytes) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "GetEnv error...<%s> <%s> %d", a_szEnvName,
                a_szDefault, ClampInt(a_sizetBytes));
    return OS_STS_RESOURCE;
  }
  SStrCpy(a_szValue, a_sizetBytes, a_szDefault);
  return OS_STS_SUCCESS;
}

bool GetEnvBool(const char* a_szEnvName, bool a_bDefault) {
  if (!a_szEnvName) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szEnvName is null...");
    return false;
  }
  char szValue[kBoolText];
  if (GetEnv(a_szEnvName, a_bDefault ? "true" : "false", sizeof(szValue), szValue) != OS_STS_SUCCESS) {
    return a_bDefault;
  }
  if (OsCfgEqualNoCase(szValue, "false") || std::strcmp(szValue, "0") == 0) return false;
  if (OsCfgEqualNoCase(szValue, "true") || std::strcmp(szValue, "1") == 0) return true;
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "unrecognized value...<%s>, returning default...%d",
              szValue, a_bDefault ? 1 : 0);
  return a_bDefault;
}

int32_t GetEnvInt(const char* a_szEnvName, int32_t a_lDefault) {
  if (!a_szEnvName) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szEnvName is null...");
    return 0;
  }
  char szDefault[kIntText];
  SStrPrintf(szDefault, sizeof(szDefault), "%d", static_cast<int>(a_lDefault));
  char szValue[kIntText];
  if (GetEnv(a_szEnvName, szDefault, sizeof(szValue), szValue) != OS_STS_SUCCESS) return a_lDefault;
  const long long ll = std::strtoll(szValue, nullptr, 10);
  return static_cast<int32_t>(ll < INT32_MIN ? INT32_MIN : ll > INT32_MAX ? INT32_MAX : ll);
}

bool IsEnvMissing(const char* a_szEnvName) {
  if (!a_szEnvName) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szEnvName is null...");
    return true;
  }
  std::string szValue;
  return !OsPlatformEnvGet(a_szEnvName, szValue);
}

EOSSTS SetEnv(const char* a_szEnvName, const char* a_szValue) {
  if (!a_szEnvName || !*a_szEnvName) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "SetEnv bad arg...");
    return OS_STS_BADARG;
  }
  if (!a_szValue) {
    OsPlatformEnvSet(a_szEnvName, nullptr);  // removing what is not there is no error
    OsPlatformLastErrorSet(0);
    return OS_STS_SUCCESS;
  }
  if (!OsPlatformEnvSet(a_szEnvName, a_szValue)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "SetEnv error...<%s> <%s>", a_szEnvName, a_szValue);
    OsPlatformLastErrorSet(0);
    return OS_STS_RESOURCE;
  }
  return OS_STS_SUCCESS;
}

void OsCfgEnvSnapshot::Release() {
  // The manager that gave the blocks goes only after the configuration (stop
  // destroys the configuration first); one that is no longer the process-wide
  // manager may be gone, and its blocks went with it.
  if (posmem && posmem == OsServicesMem()) {
    if (penvpair) posmem->OsMemFree(penvpair, kModule, __LINE__, OS_LOG_MEM_NORMAL, true);
    if (pszBlock) posmem->OsMemFree(pszBlock, kModule, __LINE__, OS_LOG_MEM_NORMAL, true);
  }
  posmem = nullptr;
  penvpair = nullptr;
  pszBlock = nullptr;
}

const OsCfgEnvPair* COsCfg::GetEnvironment() {
  if (!m_poscfgimpl) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "m_poscfgimpl is null...");
    return nullptr;
  }
  OsCfgEnvSnapshot& snapshot = m_poscfgimpl->m_envsnapshot;
  snapshot.Release();

  // Entries with an empty name (Win32's "=C:=C:\..." drive entries) are left out.
  std::vector<std::string> vEntries;
  if (!OsPlatformEnvList(vEntries)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "GetEnvironmentStrings failed...");
    return nullptr;
  }
  size_t sizetText = 0, sizetCount = 0;
  for (const std::string& szEntry : vEntries) {
    if (szEntry.empty() || szEntry[0] == '=') continue;
    sizetText += szEntry.size() + 1;
    ++sizetCount;
  }

  // Without a memory manager there is nothing to allocate from.
  snapshot.posmem = OsServicesMem();
  if (snapshot.posmem) {
    snapshot.pszBlock =
        static_cast<char*>(snapshot.posmem->OsMemAlloc(sizetText + 1, kModule, __LINE__, OS_LOG_MEM_NORMAL, true));
    snapshot.penvpair =
        static_cast<OsCfgEnvPair*>(snapshot.posmem->OsMemAlloc((sizetCount + 1) * sizeof(OsCfgEnvPair), kModule,
                                                               __LINE__, OS_LOG_MEM_NORMAL, true));
  }
  if (!snapshot.pszBlock || !snapshot.penvpair) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "OsMemAlloc failed...");
    snapshot.Release();
    return nullptr;
  }

  char* psz = snapshot.pszBlock;
  OsCfgEnvPair* penvpair = snapshot.penvpair;
  for (const std::string& szEntry : vEntries) {
    if (szEntry.empty() || szEntry[0] == '=') continue;
    std::memcpy(psz, szEntry.c_str(), szEntry.size() + 1);
    penvpair->szName = psz;
    char* pszEqual = std::strchr(psz, '=');
    if (pszEqual) {
      *pszEqual = '\0';
      penvpair->szValue = pszEqual + 1;
    } else {
      penvpair->szValue = psz + szEntry.size();  // no '=': an empty value
    }
    psz += szEntry.size() + 1;
    ++penvpair;
  }
  *psz = '\0';
  *penvpair = OsCfgEnvPair{nullptr, nullptr};
  return snapshot.penvpair;
}
