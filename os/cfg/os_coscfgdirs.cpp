// The directory model: the data tree of the program, its brand, and the
// rotation of old log folders.
//
// The tree: <root>\<family>\<program> below the machine's common
// application-data folder, the root being that folder (or an override root
// in front of it, or a root inherited from the parent process) and the brand
// folder. Each run logs into <program>\log.<UTC time stamp>; a run holds the
// file log.lock there open, unshared, for its whole life, so that the
// rotation of another process never deletes the folder of a live run.
//
// The brand folder name becomes a path component of the root, below which
// folders are created and old log folders deleted. A brand that is not one
// plain folder name (a separator, a drive, "..", a control character ...)
// is refused wherever it comes from, and the default brand folder applies.
#include "cfg/os_coscfgdirsplatform.h"
#include "cfg/os_coscfgimpl.h"
#include "file/os_cosfile.h"
#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "platform/osplatform.h"
#include "resource/os_cosresource.h"
#include "string/os_cosstring.h"
#include "time/os_costime.h"
#include "xml/os_cosxml.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr const char* kModule = "os_coscfg";
constexpr const char* kBrandDefault = "zor_vexor";
constexpr size_t kBrandTextMax = 1024;  // the BRAND resource is read into this many bytes
constexpr size_t kBrandValueMax = 256;
constexpr size_t kFamilyMax = 64;  // a family name handed out in root-only mode
constexpr size_t kLogSlots = 16;   // old log folders looked at per rotation
constexpr int64_t kLogMinimumAgeMs = 10000;

std::atomic<const OsCfgDirsSeam*> s_poscfgdirsseam{nullptr};

bool StartsWithNoCase(const char* a_sz, const char* a_szPrefix) {
  for (; *a_szPrefix; ++a_sz, ++a_szPrefix) {
    if (OsCfgLowerAscii(*a_sz) != *a_szPrefix) return false;
  }
  return true;
}

// The last component of a path (the whole path without a separator).
const char* LastComponent(const char* a_szPath) {
  const char* psz = std::strrchr(a_szPath, '\\');
  return psz ? psz + 1 : a_szPath;
}

// Cuts the last component off (normalising the path first): false, with the
// path unchanged but normalised, when it has no separator.
bool CutLast(char* a_szPath) {
  size_t sizetDirectory = 0;
  char* pszName = nullptr;
  OsFilePathSplit(a_szPath, &sizetDirectory, &pszName);
  if (pszName == a_szPath) return false;
  a_szPath[sizetDirectory] = '\0';
  return true;
}

void LogSlashNotFound(int32_t a_lLine, const char* a_szPath) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, "slash not found...<%s>", a_szPath);
}

// The path of a_szBase followed by a_szPath without its drive: the override
// root in front of a folder of the machine.
void AppendBehind(char* a_szPath, size_t a_sizetPath, const char* a_szFolder) {
  OsFilePathAppend(a_szPath, a_sizetPath, a_szFolder + OsPlatformDrivePrefixLength(a_szFolder));
}

EOSSTS KnownFolder(EOSCFGFOLDER a_eoscfgfolder, char* a_szPath, size_t a_sizetPath) {
  const OsCfgDirsSeam* poscfgdirsseam = s_poscfgdirsseam.load(std::memory_order_acquire);
  if (poscfgdirsseam && poscfgdirsseam->abUnknown[a_eoscfgfolder]) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "SHGetFolderPath failed...%d",
                static_cast<int>(a_eoscfgfolder));
    return OS_STS_NOFILE;
  }
  if (poscfgdirsseam && poscfgdirsseam->aszFolder[a_eoscfgfolder]) {
    if (!*poscfgdirsseam->aszFolder[a_eoscfgfolder]) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "LoadLibrary failed...");
      return OS_STS_FAILURE;
    }
    OsFilePathCopy(a_szPath, a_sizetPath, poscfgdirsseam->aszFolder[a_eoscfgfolder]);
    return OS_STS_SUCCESS;
  }
  const EOSSTS eossts = OsCfgDirsPlatformFolder(a_eoscfgfolder, a_szPath, a_sizetPath);
  if (eossts == OS_STS_SUCCESS) OsFilePathNormalize(a_szPath, '\\');
  return eossts;
}

// A folder of the machine the root does not depend on: false only when the
// shell's folder library is missing; a folder the system cannot tell leaves
// the path empty, and the members built on it stay empty.
bool OptionalFolder(EOSCFGFOLDER a_eoscfgfolder, char* a_szPath, size_t a_sizetPath) {
  const EOSSTS eossts = KnownFolder(a_eoscfgfolder, a_szPath, a_sizetPath);
  if (eossts != OS_STS_SUCCESS) a_szPath[0] = '\0';
  return eossts != OS_STS_FAILURE;
}

// True (and logged) when a derived path filled its whole buffer: it may
// have been cut.
bool PathFilled(const char* a_szPath) {
  if (std::strlen(a_szPath) < OS_PATH_MAX - 1) return false;
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "path too long...<%s>", a_szPath);
  return true;
}

// M: the module's file, absolute, in the case the rules compare in.
EOSSTS ModulePath(EOSCFGENTITY a_eoscfgentity, char* a_szPath, size_t a_sizetPath) {
  char szModule[OS_PATH_MAX] = {};
  const OsCfgDirsSeam* poscfgdirsseam = s_poscfgdirsseam.load(std::memory_order_acquire);
  if (poscfgdirsseam && poscfgdirsseam->szModule) {
    SStrCpy(szModule, sizeof(szModule), poscfgdirsseam->szModule);
  } else if (OsCfgDirsPlatformModule(a_eoscfgentity, szModule, sizeof(szModule)) != OS_STS_SUCCESS) {
    return OS_STS_FAILURE;
  }
  if (OsFileFullPath(a_szPath, a_sizetPath, szModule) != OS_STS_SUCCESS) return OS_STS_FAILURE;
  OsCfgDirsPlatformFoldCase(a_szPath);
  return OS_STS_SUCCESS;
}

// The log service's current log file, separators normalised ("" without one).
void CurrentLogFile(char* a_szPath, size_t a_sizetPath) {
  a_szPath[0] = '\0';
  if (COsLog* poslog = OsServicesLog()) poslog->LogFileCopy(a_szPath, a_sizetPath);
  OsFilePathNormalize(a_szPath, '\\');
}

// The value of [main] root= in the profile: true and the root, normalised.
bool OverrideRoot(const char* a_szProfile, char* a_szRoot, size_t a_sizetRoot) {
  COsCfg* poscfg = OsServicesCfg();
  if (!poscfg) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "m_poscfgimpl is null...");
    return false;
  }
  char szValue[OS_PATH_MAX] = {};
  if (poscfg->GetProfileText(a_szProfile, "main", "root", szValue, sizeof(szValue)) != OS_STS_SUCCESS || !*szValue) {
    return false;
  }
  OsFilePathCopy(a_szRoot, a_sizetRoot, szValue);
  return true;
}

// True when the profile is a regular file this process may take
// configuration from (a profile without the key still names no root).
bool ProfileReadable(const char* a_szProfile) {
  COsFile osfile;
  const bool bReadable =
      osfile.Open(a_szProfile, OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READWRITE) == OS_STS_SUCCESS &&
      osfile.IsTrustedSource();
  OsPlatformLastErrorSet(0);
  return bReadable;
}

}  // namespace

void OsCfgDirsSeamSet(const OsCfgDirsSeam* a_poscfgdirsseam) {
  s_poscfgdirsseam.store(a_poscfgdirsseam, std::memory_order_release);
}

COsCfgImpl::~COsCfgImpl() {
  InterfaceLibraryRelease();
  OsMemDelete(m_posfileLogLock, kModule, __LINE__);
}

// Here beside the destructor, so that a program that never opens the
// interface library links none of the loading (OpenInterfaceLibrary).
void COsCfgImpl::InterfaceLibraryRelease() {
  if (m_posfileInterface) {
    if (m_pfnInterfaceEntry) m_pfnInterfaceEntry("<task><interfaceclose></interfaceclose></task>");
    m_posfileInterface->SharedLibraryClose();
    OsMemDelete(m_posfileInterface, kModule, __LINE__);
    m_posfileInterface = nullptr;
  }
  m_pfnInterfaceEntry = nullptr;
  if (m_szInterfaceReply) {
    if (COsMem* posmem = OsServicesMem()) {
      posmem->OsMemFree(m_szInterfaceReply, kModule, __LINE__, OS_LOG_MEM_NORMAL, true);
    }
    m_szInterfaceReply = nullptr;
  }
}

EOSSTS COsCfgImpl::SetDirectories(char* a_szRoot, size_t a_sizetRoot, char* a_szFamily, size_t a_sizetFamily,
                                  char* a_szAbove, size_t a_sizetAbove, char* a_szBrandRoot, size_t a_sizetBrandRoot) {
  const bool bRootOnly = a_szRoot != nullptr;
  if (a_szRoot && a_sizetRoot) a_szRoot[0] = '\0';
  if (a_szFamily && a_sizetFamily) a_szFamily[0] = '\0';
  if (a_szAbove && a_sizetAbove) a_szAbove[0] = '\0';
  if (a_szBrandRoot && a_sizetBrandRoot) a_szBrandRoot[0] = '\0';
  const bool bUtility = m_eoscfgentity == OS_CFG_ENTITY_UTILITY || m_eoscfgentity == OS_CFG_ENTITY_APPUTILITY;

  // M, its folder MD and its file name MF.
  char szModule[OS_PATH_MAX];
  if (ModulePath(m_eoscfgentity, szModule, sizeof(szModule)) != OS_STS_SUCCESS) return OS_STS_FAILURE;
  char szModuleDir[OS_PATH_MAX];
  OsFilePathCopy(szModuleDir, sizeof(szModuleDir), szModule);
  CutLast(szModuleDir);
  const char* szModuleFile = LastComponent(szModule);

  char szOverride[OS_PATH_MAX] = {};  // O
  char szFamily[OS_PATH_MAX] = {};    // F
  char szWork[OS_PATH_MAX];

  if (bRootOnly) {
    // The family is the folder the module lies in; a "lib" folder counts as
    // the folder above it.
    OsFilePathCopy(szWork, sizeof(szWork), szModuleDir);
    OsFilePathStripSeparator(szWork);
    if (std::strchr(szWork, '\\') == nullptr) {
      LogSlashNotFound(__LINE__, szWork);
      return OS_STS_FAILURE;
    }
    if (OsCfgEqualNoCase(LastComponent(szWork), "lib")) CutLast(szWork);
    SStrCpy(szFamily, kFamilyMax, LastComponent(szWork));
    if (a_szFamily && a_sizetFamily) SStrCpy(a_szFamily, a_sizetFamily, szFamily);
    if (a_szAbove && a_sizetAbove) {
      if (!CutLast(szWork)) szWork[0] = '\0';
      if (std::strchr(szWork, '\\') == nullptr) {
        LogSlashNotFound(__LINE__, szWork);
        return OS_STS_FAILURE;
      }
      SStrCpy(a_szAbove, a_sizetAbove, LastComponent(szWork));
    }
  } else {
    // The override root: the profile next to the module, handed on to child
    // processes through ZOR_OVERRIDEINI, else the profile that names.
    char szProfile[OS_PATH_MAX];
    OsFilePathCopy(szProfile, sizeof(szProfile), szModule);
    if (char* pszDot = std::strrchr(const_cast<char*>(LastComponent(szProfile)), '.')) *pszDot = '\0';
    SStrCat(szProfile, sizeof(szProfile), "_override.ini");
    if (OverrideRoot(szProfile, szOverride, sizeof(szOverride))) {
      SetEnv("ZOR_OVERRIDEINI", szProfile);
    } else {
      char szEnvProfile[OS_PATH_MAX] = {};
      GetEnv("ZOR_OVERRIDEINI", "", sizeof(szEnvProfile), szEnvProfile);
      if (!*szEnvProfile || !OverrideRoot(szEnvProfile, szOverride, sizeof(szOverride))) szOverride[0] = '\0';
      if (*szEnvProfile && !*szOverride && !ProfileReadable(szEnvProfile)) {
        // The tree was meant to go elsewhere: never the machine's folders then.
        OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT,
                    "ZOR_OVERRIDEINI names no profile that can be read, no folders made...<%s>", szEnvProfile);
        return OS_STS_FAILURE;
      }
    }

    switch (m_eoscfgentity) {
      case OS_CFG_ENTITY_APPLICATION:
      case OS_CFG_ENTITY_DLL: SStrCpy(szFamily, sizeof(szFamily), m_szUniqueName); break;
      case OS_CFG_ENTITY_DRIVER: SStrCpy(szFamily, sizeof(szFamily), LastComponent(szModuleDir)); break;
      case OS_CFG_ENTITY_UTILITY:
      case OS_CFG_ENTITY_APPUTILITY:
        // The fourth folder above the log file: <root>\<family>\isis\log\<name>\<file>.
        CurrentLogFile(szWork, sizeof(szWork));
        for (int i = 0; i < 4; ++i) {
          if (!CutLast(szWork)) {
            LogSlashNotFound(__LINE__, szWork);
            return OS_STS_FAILURE;
          }
        }
        SStrCpy(szFamily, sizeof(szFamily), LastComponent(szWork));
        break;
      default:
        OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Unsupported m_eoscfgentity...%d",
                    static_cast<int>(m_eoscfgentity));
        return OS_STS_FAILURE;
    }
  }

  // The root: an inherited root, else the common application-data folder and
  // the brand folder; either behind the override root when there is one.
  char szRoot[OS_PATH_MAX];
  SStrCpy(szRoot, sizeof(szRoot), szOverride);
  const char* szInherited = OsServicesInheritedRootPath();
  if (*szInherited) {
    if (*szOverride) {
      AppendBehind(szRoot, sizeof(szRoot), szInherited);
    } else {
      OsFilePathCopy(szRoot, sizeof(szRoot), szInherited);
    }
  } else {
    char szAppData[OS_PATH_MAX];
    if (KnownFolder(OS_CFG_FOLDER_COMMONAPPDATA, szAppData, sizeof(szAppData)) != OS_STS_SUCCESS) {
      return OS_STS_FAILURE;
    }
    if (*szOverride) {
      AppendBehind(szRoot, sizeof(szRoot), szAppData);
    } else {
      OsFilePathCopy(szRoot, sizeof(szRoot), szAppData);
    }
    if (*m_szBrand) OsFilePathAppend(szRoot, sizeof(szRoot), m_szBrand);
  }
  if (PathFilled(szRoot)) return OS_STS_FAILURE;
  SStrCpy(m_szRootPath, sizeof(m_szRootPath), szRoot);
  if (a_szBrandRoot && a_sizetBrandRoot) {
    OsFilePathCopy(a_szBrandRoot, a_sizetBrandRoot, szRoot);
    OsFilePathAppend(a_szBrandRoot, a_sizetBrandRoot, kBrandDefault);
  }
  if (bRootOnly) {
    SStrCpy(a_szRoot, a_sizetRoot, szRoot);
    return OS_STS_SUCCESS;
  }

  // --- The whole tree ---------------------------------------------------------
  char szFolder[OS_PATH_MAX];
  if (!OptionalFolder(OS_CFG_FOLDER_SYSTEM, szFolder, sizeof(szFolder))) return OS_STS_FAILURE;
  m_szSystemDirectory[0] = '\0';
  if (*szFolder) {
    if (*szOverride) {
      SStrCpy(m_szSystemDirectory, sizeof(m_szSystemDirectory), szOverride);
      AppendBehind(m_szSystemDirectory, sizeof(m_szSystemDirectory), szFolder);
    } else {
      OsFilePathCopy(m_szSystemDirectory, sizeof(m_szSystemDirectory), szFolder);
    }
    // The company's short name is a folder here too: only a plain name is used.
    OsFilePathAppend(m_szSystemDirectory, sizeof(m_szSystemDirectory),
                     OsFilePathIsPlainName(m_szCompanyNameShort) ? m_szCompanyNameShort : "vexor");
  }

  OsTimeRecord ostimerecord{};
  TimeGetSystem(&ostimerecord);
  TimeToString(&ostimerecord, m_szLogTimeStamp, static_cast<int32_t>(sizeof(m_szLogTimeStamp)));

  if (!OptionalFolder(OS_CFG_FOLDER_COMMONDESKTOP, m_szDesktopDirectory, sizeof(m_szDesktopDirectory))) {
    return OS_STS_FAILURE;
  }

  OsFilePathCopy(m_szHomeDirectory, sizeof(m_szHomeDirectory), szModuleDir);
  SStrCpy(m_szProgramFileName, sizeof(m_szProgramFileName), szModuleFile);

  OsFilePathCopy(m_szRootCommonDirectory, sizeof(m_szRootCommonDirectory), szRoot);
  OsFilePathAppend(m_szRootCommonDirectory, sizeof(m_szRootCommonDirectory), "common");

  OsFilePathCopy(m_szUserRootDirectory, sizeof(m_szUserRootDirectory), szRoot);
  OsFilePathAppend(m_szUserRootDirectory, sizeof(m_szUserRootDirectory), szFamily);

  // A utility's common folder is named by its name up to the first
  // underscore (zodo_tool uses <family>\zodo).
  OsFilePathCopy(m_szCommonDirectory, sizeof(m_szCommonDirectory), m_szUserRootDirectory);
  if (bUtility) {
    char szName[sizeof(m_szUniqueName)];
    SStrCpy(szName, sizeof(szName), m_szUniqueName);
    if (char* pszUnderscore = std::strchr(szName, '_')) *pszUnderscore = '\0';
    OsFilePathAppend(m_szCommonDirectory, sizeof(m_szCommonDirectory), szName);
  } else {
    OsFilePathAppend(m_szCommonDirectory, sizeof(m_szCommonDirectory), "common");
  }

  char szLogFile[OS_PATH_MAX] = {};
  if (bUtility) {
    CurrentLogFile(szLogFile, sizeof(szLogFile));
    OsFilePathCopy(m_szUserDirectory, sizeof(m_szUserDirectory), szLogFile);
    CutLast(m_szUserDirectory);
  } else {
    OsFilePathCopy(m_szUserDirectory, sizeof(m_szUserDirectory), m_szUserRootDirectory);
    OsFilePathAppend(m_szUserDirectory, sizeof(m_szUserDirectory),
                     std::strcmp(m_szUniqueName, "zor") == 0 ? "twain" : m_szUniqueName);
  }

  SStrCpy(m_szModelDirectory, sizeof(m_szModelDirectory), szFamily);
  switch (m_eoscfgentity) {
    case OS_CFG_ENTITY_DRIVER:
      SStrCpy(m_szModelDirectoryReal, sizeof(m_szModelDirectoryReal), LastComponent(szModuleDir));
      break;
    case OS_CFG_ENTITY_UTILITY:
    case OS_CFG_ENTITY_APPUTILITY:
      OsFilePathCopy(szWork, sizeof(szWork), szModuleDir);
      SStrCpy(m_szModelDirectoryReal, sizeof(m_szModelDirectoryReal), CutLast(szWork) ? LastComponent(szWork) : "");
      break;
    default: SStrCpy(m_szModelDirectoryReal, sizeof(m_szModelDirectoryReal), szFamily); break;
  }

  if (!OptionalFolder(OS_CFG_FOLDER_WINDOWS, m_szMultimediaDirectory, sizeof(m_szMultimediaDirectory))) {
    return OS_STS_FAILURE;
  }
  if (*m_szMultimediaDirectory) OsFilePathAppend(m_szMultimediaDirectory, sizeof(m_szMultimediaDirectory), "media");

  SStrCpy(m_szLibraryPath, sizeof(m_szLibraryPath), szModule);
  m_szLibraryName = LastComponent(m_szLibraryPath);

  // The log folder of this run, and H, the folder the component logs go below.
  char szLogBase[OS_PATH_MAX];
  if (bUtility) {
    OsFilePathCopy(m_szLogDirectory, sizeof(m_szLogDirectory), szLogFile);
    CutLast(m_szLogDirectory);
    OsFilePathCopy(szLogBase, sizeof(szLogBase), m_szLogDirectory);
    CutLast(szLogBase);
  } else {
    char szLogName[OS_PATH_MAX];
    SStrPrintf(szLogName, sizeof(szLogName), "log.%s", m_szLogTimeStamp);
    OsFilePathCopy(m_szLogDirectory, sizeof(m_szLogDirectory), m_szUserDirectory);
    OsFilePathAppend(m_szLogDirectory, sizeof(m_szLogDirectory), szLogName);
    OsFilePathCopy(szLogBase, sizeof(szLogBase), m_szLogDirectory);
  }
  OsFilePathCopy(m_szTmpDirectory, sizeof(m_szTmpDirectory), m_szLogDirectory);
  OsFilePathAppend(m_szTmpDirectory, sizeof(m_szTmpDirectory), "tmp");
  const struct {
    char* szMember;
    const char* szName;
  } kComponentLogs[] = {{m_szFwDirectory, "firmware"}, {m_szPeloxDirectory, "pelox"}, {m_szUiDirectory, "ui"}};
  for (const auto& componentlog : kComponentLogs) {
    OsFilePathCopy(componentlog.szMember, OS_PATH_MAX, szLogBase);
    OsFilePathAppend(componentlog.szMember, OS_PATH_MAX, componentlog.szName);
  }
  OsFilePathCopy(m_szDriverDirectory, sizeof(m_szDriverDirectory), m_szUserDirectory);

  // The configuration file: const.ini when it exists, else <name>.ini.
  const char* szConfigFolder = bUtility ? m_szCommonDirectory : m_szUserDirectory;
  char szConfigName[sizeof(m_szUniqueName) + 8];
  SStrPrintf(szConfigName, sizeof(szConfigName), "%s.ini",
             !bUtility && std::strcmp(m_szUniqueName, "zor") == 0 ? "const" : m_szUniqueName);
  OsFilePathCopy(m_szConfigFilenameConstIni, sizeof(m_szConfigFilenameConstIni), szConfigFolder);
  OsFilePathAppend(m_szConfigFilenameConstIni, sizeof(m_szConfigFilenameConstIni), "const.ini");
  OsFilePathCopy(m_szConfigFilename, sizeof(m_szConfigFilename), szConfigFolder);
  OsFilePathAppend(m_szConfigFilename, sizeof(m_szConfigFilename), szConfigName);
  if (OsFileExists(m_szConfigFilenameConstIni)) {
    SStrCpy(m_szConfigFilename, sizeof(m_szConfigFilename), m_szConfigFilenameConstIni);
  }

  if (bUtility) {
    SStrCpy(m_szLogFilename, sizeof(m_szLogFilename), szLogFile);
  } else {
    char szLogName[sizeof(m_szUniqueName) + 8];
    SStrPrintf(szLogName, sizeof(szLogName), "%s.log", m_szUniqueName);
    OsFilePathCopy(m_szLogFilename, sizeof(m_szLogFilename), szLogBase);
    OsFilePathAppend(m_szLogFilename, sizeof(m_szLogFilename), szLogName);
  }
  OsFilePathCopy(m_szGuiFilename, sizeof(m_szGuiFilename), m_szUserDirectory);
  OsFilePathAppend(m_szGuiFilename, sizeof(m_szGuiFilename), "setup001.ini");
  OsFilePathCopy(m_szSimulatorFilename, sizeof(m_szSimulatorFilename), m_szCommonDirectory);
  OsFilePathAppend(m_szSimulatorFilename, sizeof(m_szSimulatorFilename), "ramscan.txt");

  // A path that filled its buffer may have been cut, and a cut path names
  // another folder (one a program may later delete): the tree is refused
  // whole, before anything is created.
  for (const char* szPath :
       {m_szRootPath, m_szRootCommonDirectory, m_szCommonDirectory, m_szUserDirectory, m_szUserRootDirectory,
        m_szLogDirectory, m_szTmpDirectory, m_szFwDirectory, m_szPeloxDirectory, m_szUiDirectory, m_szSystemDirectory,
        m_szMultimediaDirectory, m_szConfigFilename, m_szConfigFilenameConstIni, m_szLogFilename, m_szGuiFilename,
        m_szSimulatorFilename}) {
    if (PathFilled(szPath)) return OS_STS_FAILURE;
  }

  SetItem(1, OS_CFGTAG_HOMEDIRECTORY, m_szHomeDirectory);
  SetItem(1, OS_CFGTAG_HOMENAME, m_szProgramFileName);
  SetItem(1, OS_CFGTAG_USERDIRECTORY, m_szUserDirectory);
  SetItem(1, OS_CFGTAG_DRIVERDIRECTORY, m_szDriverDirectory);
  SetItem(1, OS_CFGTAG_ROOTPATH, m_szRootPath);
  SetItem(1, OS_CFGTAG_LOGDIRECTORY, m_szLogDirectory);
  SetItem(1, OS_CFGTAG_USERROOTDIRECTORY, m_szUserRootDirectory);
  SetItem(1, OS_CFGTAG_MODELDIRECTORY, m_szModelDirectory);
  SetItem(1, OS_CFGTAG_TMPDIRECTORY, m_szTmpDirectory);

  // The folders. The root gets the all-users access list; ZOR_FORCESETACCESS
  // "1..." opens an existing root to all users as well.
  OsFileCreateDirectory(m_szRootPath, OsServicesSecurityFiles());
  char szForce[32] = {};
  GetEnv("ZOR_FORCESETACCESS", "0", sizeof(szForce), szForce);
  if (szForce[0] == '1') OsFileSetAccessRights(m_szRootPath, OS_FILE_ACCESS_READWRITE);
  OsFileCreateDirectory(m_szRootCommonDirectory);
  OsFileCreateDirectory(m_szCommonDirectory);
  OsFileCreateDirectory(m_szUserDirectory);
  if (m_lLogDirectoryStatus == OS_STS_EXISTS + 1) m_lLogDirectoryStatus = OsFileCreateDirectory(m_szLogDirectory);
  return OS_STS_SUCCESS;
}

void COsCfgImpl::SetBrand() {
  char szBrand[OS_PATH_MAX] = {};
  GetEnv("ZOR_COMPANYNAMESHORT", "", sizeof(szBrand), szBrand);
  if (*szBrand && !OsFilePathIsPlainName(szBrand)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT,
                "ZOR_COMPANYNAMESHORT is not a plain folder name, ignored...<%s>", szBrand);
    szBrand[0] = '\0';
  }
  if (*szBrand) {
    SStrCpy(m_szBrand, sizeof(m_szBrand), szBrand);
    SStrCpy(m_szCompanyName, sizeof(m_szCompanyName), szBrand);
    SStrCpy(m_szCompanyNameShort, sizeof(m_szCompanyNameShort), szBrand);
    SetItem(2, OS_CFGTAG_COMPANYNAME, m_szCompanyName);
    SetItem(2, OS_CFGTAG_COMPANYNAMESHORT, m_szCompanyNameShort);
    return;
  }

  SStrCpy(m_szBrand, sizeof(m_szBrand), kBrandDefault);
  char szText[kBrandTextMax] = {};
  {
    COsResource osresource;
    if (osresource.Load(OS_RESOURCE_LOCAL, "BRAND", OS_RESOURCE_TYPE_RCDATA) != OS_STS_SUCCESS) return;
    size_t sizetText = osresource.Size();
    if (sizetText >= sizeof(szText)) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "szBrand too small...");
      sizetText = sizeof(szText) - 1;
    }
    if (sizetText) std::memcpy(szText, osresource.Data(), sizetText);
    szText[sizetText] = '\0';
  }

  char szValue[kBrandValueMax];
  OsXmlGetTagText(szText, "<companyname>", "</companyname>", szValue, sizeof(szValue));
  if (*szValue) {
    SStrCpy(m_szCompanyName, sizeof(m_szCompanyName), szValue);
    SetItem(2, OS_CFGTAG_COMPANYNAME, m_szCompanyName);
    SStrCpy(m_szProductFamily, sizeof(m_szProductFamily), "Norvane");
    SetItem(2, OS_CFGTAG_PRODUCTFAMILY, m_szProductFamily);
  }
  OsXmlGetTagText(szText, "<companynameshort>", "</companynameshort>", szValue, sizeof(szValue));
  if (*szValue) {
    // Always the display text; the brand folder only when it is a plain name.
    SStrCpy(m_szCompanyNameShort, sizeof(m_szCompanyNameShort), szValue);
    SetItem(2, OS_CFGTAG_COMPANYNAMESHORT, m_szCompanyNameShort);
    if (OsCfgEqualNoCase(szValue, "Vexor")) {
      SStrCpy(m_szBrand, sizeof(m_szBrand), kBrandDefault);
    } else if (!OsFilePathIsPlainName(szValue)) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT,
                  "companynameshort is not a plain folder name, brand folder left...<%s>", szValue);
    } else {
      SStrCpy(m_szBrand, sizeof(m_szBrand), szValue);
    }
  }
  OsXmlGetTagText(szText, "<copyright>", "</copyright>", szValue, sizeof(szValue));
  SStrCpy(m_szCopyright, sizeof(m_szCopyright), szValue);
  SetItem(2, OS_CFGTAG_COPYRIGHT, m_szCopyright);
  OsXmlGetTagText(szText, "<productname>", "</productname>", szValue, sizeof(szValue));
  SStrCpy(m_szProductName, sizeof(m_szProductName), szValue);
  SetItem(2, OS_CFGTAG_PRODUCTNAME, m_szProductName);
}

void COsCfgImpl::RotateLogDirectories() {
  // C: the log folder of this run, or the log.* folder it lies in.
  char szCurrent[OS_PATH_MAX];
  OsFilePathCopy(szCurrent, sizeof(szCurrent), m_szLogDirectory);
  OsFilePathStripSeparator(szCurrent);
  {
    char szWalk[OS_PATH_MAX];
    SStrCpy(szWalk, sizeof(szWalk), szCurrent);
    for (;;) {
      if (StartsWithNoCase(LastComponent(szWalk), "log.")) {
        SStrCpy(szCurrent, sizeof(szCurrent), szWalk);
        break;
      }
      if (!CutLast(szWalk)) break;
    }
  }
  // Without a folder above C there is nothing to lock or rotate: the lock
  // and the listing would land in the root of a drive.
  char szParent[OS_PATH_MAX];
  SStrCpy(szParent, sizeof(szParent), szCurrent);
  if (!CutLast(szParent) || !*LastComponent(szCurrent) || !*szParent) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "no log folder to rotate...<%s>", szCurrent);
    return;
  }

  // A lock this object holds already (a second run of the defaults) is let
  // go only once the new one is held: the folder it guards is still the one
  // the log writes into when the new one cannot be made.
  COsFile* posfileLock = OsMemNew<COsFile>("COsFile", kModule, __LINE__);
  if (posfileLock) {
    char szLock[OS_PATH_MAX];
    OsFilePathCopy(szLock, sizeof(szLock), szCurrent);
    OsFilePathAppend(szLock, sizeof(szLock), "log.lock");
    if (posfileLock->Open(szLock, OS_FILE_OPEN_TEMPORARY, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_NONE) ==
            OS_STS_SUCCESS ||
        !m_posfileLogLock) {
      std::swap(posfileLock, m_posfileLogLock);
    }
    OsMemDelete(posfileLock, kModule, __LINE__);
  }

  int32_t lBackup = OsCfgItemNumber(GetItem(1, OS_CFGTAG_LOGBACKUP));
  if (lBackup == -1) return;
  const int32_t lDebugFlags = OsServicesLog() ? OsServicesLog()->DebugGet() : 0;
  if (lBackup != 0 && (lDebugFlags != 0 || OsCfgItemNumber(GetItem(1, OS_CFGTAG_DEBUG)) != 0)) lBackup += 2;

  // C compared as an absolute path.
  char szCurrentFull[OS_PATH_MAX];
  if (OsFileFullPath(szCurrentFull, sizeof(szCurrentFull), szCurrent) != OS_STS_SUCCESS) {
    SStrCpy(szCurrentFull, sizeof(szCurrentFull), szCurrent);
  }
  OsFilePathStripSeparator(szCurrentFull);

  // The old log folders, at most kLogSlots of them (later ones take the
  // slots again from the first).
  char aszSlot[kLogSlots][OS_PATH_MAX] = {};
  size_t sizetTaken = 0;
  char szPattern[OS_PATH_MAX];
  OsFilePathCopy(szPattern, sizeof(szPattern), szParent);
  OsFilePathAppend(szPattern, sizeof(szPattern), "log.*");
  OsTimeRecord ostimerecordNow{};
  TimeGetSystem(&ostimerecordNow);
  OsFileInfo osfileinfo{};
  // A found path that does not fit is skipped; the search goes on.
  for (EOSSTS eossts = OsFileFindFirst(szPattern, &osfileinfo);
       eossts == OS_STS_SUCCESS || (eossts == OS_STS_BADARG && osfileinfo.hFind);
       eossts = OsFileFindNext(&osfileinfo)) {
    if (eossts != OS_STS_SUCCESS || osfileinfo.eosfiletype != OS_FILE_TYPE_DIRECTORY) continue;
    // Only folders this library would itself have made are ever deleted.
    if (!OsCfgIsLogFolderName(osfileinfo.szName)) continue;
    if (TimeCompare(&ostimerecordNow, &osfileinfo.ostimerecordModified) < kLogMinimumAgeMs) continue;
    char szPath[OS_PATH_MAX];
    OsFilePathCopy(szPath, sizeof(szPath), osfileinfo.szPath);
    OsFilePathStripSeparator(szPath);
    if (OsCfgEqualNoCase(szPath, szCurrentFull)) continue;
    SStrCpy(aszSlot[sizetTaken % kLogSlots], OS_PATH_MAX, szPath);
    ++sizetTaken;
  }
  OsFileFindClose(&osfileinfo);

  // Newest first: the names carry the time stamp.
  const size_t sizetSlots = std::min(sizetTaken, kLogSlots);
  const char* apszSlot[kLogSlots] = {};
  for (size_t i = 0; i < sizetSlots; ++i) apszSlot[i] = aszSlot[i];
  std::sort(apszSlot, apszSlot + sizetSlots,
            [](const char* a_sz1, const char* a_sz2) { return std::strcmp(a_sz1, a_sz2) > 0; });
  for (size_t i = 0; i < sizetSlots; ++i) {
    if (static_cast<int64_t>(i) < lBackup) continue;  // the newest LogBackup stay
    if (OsCfgLogFolderHeld(apszSlot[i])) continue;    // a live run holds it
    OsFileDelete(apszSlot[i], OS_FILE_TYPE_DIRECTORY, true);
  }
  OsPlatformLastErrorSet(0);
}

bool OsCfgIsLogFolderName(const char* a_szName) {
  if (!a_szName || std::strncmp(a_szName, "log.", 4) != 0) return false;
  const char* pszStamp = a_szName + 4;
  return std::strlen(pszStamp) == OS_TIME_TEXT_SIZE - 1 && std::strspn(pszStamp, "0123456789") == OS_TIME_TEXT_SIZE - 1;
}

bool OsCfgLogFolderHeld(const char* a_szLogFolder) {
  char szLock[OS_PATH_MAX];
  OsFilePathCopy(szLock, sizeof(szLock), a_szLogFolder);
  OsFilePathAppend(szLock, sizeof(szLock), "log.lock");
  COsFile osfile;
  const bool bHeld = osfile.Open(szLock, OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_NONE) ==
                     OS_STS_SHARINGVIOLATION;
  OsPlatformLastErrorSet(0);
  return bHeld;
}
