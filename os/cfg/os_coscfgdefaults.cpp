// The defaults of every configuration item, the overlay of the configuration
// file, and the items that depend on the program and its entity kind.
#include "cfg/os_coscfgdefaultsplatform.h"
#include "cfg/os_coscfgimpl.h"
#include "file/os_cosfile.h"
#include "log/os_coslog.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kModule = "os_coscfg";

// Section 5, the JPEG quantisation tables: luminance at 160 + 2k and
// chrominance at 161 + 2k for the quality 5k.
constexpr int32_t kTagJpegFirst = 160;
constexpr int32_t kTagJpegLast = 201;

// One constant default: the item (section, tag) points at the text.
struct DefaultText {
  int32_t lSection;
  int32_t lTag;
  const char* szText;
};

constexpr char kJpegOnes[] =
    "01010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101"
    "010101010101010101010101";
static_assert(sizeof(kJpegOnes) == 129, "a quantisation table is 64 bytes in hex");

// clang-format off
constexpr DefaultText kaDefaults[] = {
    // Debugging (the configuration's own texts are pointed at in code)
    {1, 30, "0"},  // DebugRequest
    // Version and identity
    {1, 48, ""}, {1, 49, ""}, {1, 50, "00000000"},
    // Component logging
    {1, 51, "0"}, {1, 52, ""}, {1, 53, "0"}, {1, 54, ""},  // FW_
    {1, 55, "0"}, {1, 56, ""}, {1, 57, "0"}, {1, 58, ""},  // PELOX_
    {1, 59, "0"}, {1, 60, ""}, {1, 61, "0"}, {1, 62, ""},  // UI_
    {1, 64, "3"},                                          // LogBackup
    // Events and device
    {1, 65, "500"}, {1, 66, ""}, {1, 67, ""}, {1, 68, "-1"}, {1, 69, ""}, {1, 70, ""}, {1, 71, "0"},
    {1, 72, ""}, {1, 73, "-1"}, {1, 74, "5"}, {1, 75, "177592500"}, {1, 76, "0"}, {1, 77, ""}, {1, 78, ""},
    {1, 79, "0"}, {1, 80, "1"}, {1, 81, "1"}, {1, 82, "1"},
    // Forced behaviours (none for ForceDownloadCallBacks, ForcePortData, ForcePortNegotiate)
    {1, 83, "0"}, {1, 84, "0"}, {1, 85, "1"}, {1, 86, "0"}, {1, 87, "0"}, {1, 88, "WinSta0\\Default"},
    {1, 89, "0"}, {1, 90, "0"}, {1, 91, "0"}, {1, 92, "1"}, {1, 94, "1"}, {1, 95, "0"}, {1, 96, "0"},
    {1, 97, ""}, {1, 98, ""}, {1, 99, "-1"}, {1, 100, "1800000000"}, {1, 101, "0"}, {1, 102, "0"},
    {1, 103, "0"}, {1, 104, "0"}, {1, 105, "0"}, {1, 106, "0"}, {1, 107, ""}, {1, 108, "0"}, {1, 109, "2"},
    {1, 110, "5000"}, {1, 111, "70000"}, {1, 112, "40000"}, {1, 113, "10000"}, {1, 114, "1"}, {1, 115, ""},
    {1, 117, "0"}, {1, 119, "0"}, {1, 120, ""}, {1, 121, ""}, {1, 122, "0"}, {1, 123, "0"}, {1, 124, "0"},
    {1, 125, "1"}, {1, 126, "1"}, {1, 127, "1"}, {1, 128, "0"}, {1, 129, "0"}, {1, 131, "0"}, {1, 132, "7"},
    {1, 133, "2"}, {1, 134, "1"}, {1, 136, "2"}, {1, 137, "0"}, {1, 138, "1"}, {1, 139, "0"}, {1, 140, "0"},
    {1, 141, "0"},
    // Calling application (none for Application and ApplicationWhql)
    {1, 143, "0"}, {1, 144, "0"}, {1, 145, "0"}, {1, 146, "0"}, {1, 148, "0"}, {1, 149, "0"}, {1, 150, "0"},
    {1, 151, "0"}, {1, 152, "0"}, {1, 153, "0"},
    // Brand
    {2, OS_CFGTAG_COMPANYNAME, "Corlane Vexor Company"}, {2, OS_CFGTAG_COMPANYNAMESHORT, "Vexor"},
    {2, OS_CFGTAG_COPYRIGHT, "Corlane Vexor Company"}, {2, OS_CFGTAG_PRODUCTFAMILY, "Lumarise"},
    {2, OS_CFGTAG_PRODUCTNAME, "Vexor Scanner"},
    // Simulation
    {3, 32, "0"}, {3, 33, "0"}, {3, 34, "false"},
    // JPEG quantisation, 8 rows of 8 coefficients; the other qualities are empty
    {5, 176, "29292929323C4A5C2929292D353F4D6029292F363E4A586B292D36424E5B6C8032353E4E6072879F3C3F4A5B728CA9CA4A4D586C"
             "87A9D1FF5C606B809FCAFFFF"},
    {5, 177, "0C202020252B343F202023282E353E4A20272E3945505C6934373E4B5C70859B4D4F57657893B3D86E717A89A0C1EBFF9EA2ACBF"
             "DBFFFFFFE5EAF7FFFFFFFFFF"},
    {5, 180, "0C1114212A354356111421252D38475A1421272E3743536721252E3B4856677D2A2D37485A6E839D353843566E89A7CA434753"
             "6783A7D1FF565A677D9DCAFFFF"},
    {5, 181, "0C1818181B21273018181A1E22282F37181D222B343C454F27292F3845546474393B414B5A6E86A253555B677890B1DA777981"
             "8FA4C2ECFFACAFB9CBE6FFFFFF"},
    {5, 192, "0C0D0E12181E26310D0E1215192028330E12161A1F262F3A12151A2128303A4618191F28333E4A591E2026303E4D5E7226282F3A"
             "4A5E769231333A46597292B9"},
    {5, 193, "0C12121215181E24121214171A1E232A12161A20272D343C1E1F232A343F4B582B2D31394453657A3E40454E5B6D85A45A5B61"
             "6C7C92B2DB82848C99ADCAF3FF"},
    {5, 196, "08090A0B0E12171D090A0B0D0F13181F0A0B0D1013171C230B0D1014181D232A0E0F13181F252D351213171D252F394517181C"
             "232D3947581D1F232A3545586F"},
    {5, 197, "0B0B0B0B0C0F12160B0B0C0E101215190B0D1013171B1F241213151A1F262D351A1B1E2229323D4A2627292F3641506336373B"
             "414A586B844E4F545C687A92B3"},
    {5, 200, kJpegOnes},
    {5, 201, kJpegOnes},
};
// clang-format on

// Programs that get an item of their own, by executable file name (any case).
struct KnownProgram {
  const char* szFileName;
  int32_t lTag;
  bool bUnitsBehavior;  // also ForceUnitsBehavior "1"
};
// clang-format off
constexpr KnownProgram kaKnownPrograms[] = {
    {"dunmere.exe", 143, false},       {"quellin.exe", 144, true},    {"vexorimg.exe", 144, true},
    {"zortst.exe", 145, false},        {"vorskcheck.exe", 146, false}, {"throughput_test_32", 147, false},
    {"harrow.exe", 148, false},        {"psp.exe", 149, false},       {"paint shop pro", 149, false},
    {"tessel.exe", 150, false},        {"orfin.exe", 151, false},     {"photoshop.exe", 152, false},
};
// clang-format on

// The ZEDUVUVIV_VERSION value the item of the same name points at when the
// configuration file gives none. Process-wide; stop empties it.
char s_szZeduVuvivVersion[32];

// The last component of a path; the whole path without a separator.
const char* FileNamePart(const char* a_szPath) {
  const char* szName = a_szPath;
  for (const char* psz = a_szPath; *psz; ++psz) {
    if (OsPlatformIsSeparator(*psz)) szName = psz + 1;
  }
  return szName;
}

}  // namespace

void OsCfgZeduVuvivVersionClear() { s_szZeduVuvivVersion[0] = '\0'; }

void COsCfgImpl::SetDefaults() {
  CollectSystemInfo();
  SetBrand();
  if (SetDirectories(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0) != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "SetDirectories failed...");
    return;
  }
  const bool bDebug = OsLogDebugOn();
  if (bDebug) OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "Setting configuration defaults...");

  // Nothing of an earlier run survives: not the items, not the file's text.
  for (auto& apszSection : m_apszItem) {
    for (const char*& pszItem : apszSection) pszItem = nullptr;
  }
  std::memset(m_szFileData, 0, sizeof(m_szFileData));

  for (const DefaultText& def : kaDefaults) m_apszItem[def.lSection][def.lTag] = def.szText;
  for (int32_t lTag = kTagJpegFirst; lTag <= kTagJpegLast; ++lTag) {
    if (!m_apszItem[5][lTag]) m_apszItem[5][lTag] = "";
  }
  m_apszItem[1][OS_CFGTAG_DEBUG] = m_szDebug;
  m_apszItem[1][OS_CFGTAG_DEBUGFILTER] = m_szDebugFilter;
  m_apszItem[1][OS_CFGTAG_DEBUGDISPLAYLENGTH] = m_szDebugDisplayLength;
  for (size_t i = 0; i < OS_CFG_VERSION_TEXTS; ++i) m_apszItem[1][OS_CFGTAG_VERSIONMAJORNUM + i] = m_aszVersion[i];
  m_apszItem[1][OS_CFGTAG_UI_TIMEOUT] = m_szUiTimeout;
  m_apszItem[1][OS_CFGTAG_FORCESOCKETMONITORTIMEOUT] = m_szSocketMonitorTimeout;
  m_apszItem[1][OS_CFGTAG_FORCEUSBMONITORTIMEOUT] = m_szUsbMonitorTimeout;

  // The configuration file overlays the defaults.
  const int32_t lMajor = OsCfgItemNumber(GetItem(1, OS_CFGTAG_VERSIONMAJORNUM));
  const int32_t lMinor = OsCfgItemNumber(GetItem(1, OS_CFGTAG_VERSIONMINORNUM));
  const EOSSTS eossts = LoadFile(m_szConfigFilename, m_szFileData, sizeof(m_szFileData));
  if (eossts != OS_STS_SUCCESS && eossts != OS_STS_NOFILE) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "LoadFile failed...");
  }
  if (bDebug) OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "Done setting configuration defaults...");
  if (OsCfgItemNumber(GetItem(1, OS_CFGTAG_VERSIONMAJORNUM)) != lMajor ||
      OsCfgItemNumber(GetItem(1, OS_CFGTAG_VERSIONMINORNUM)) != lMinor) {
    m_bVersionChanged = true;
  }

  // The directories are the derived ones, whatever the file said; only the
  // desktop may come from the file.
  const char* szDesktop = GetItem(1, OS_CFGTAG_DESKTOPDIRECTORY);
  if (*szDesktop && szDesktop != m_szDesktopDirectory) {
    SStrCpy(m_szDesktopDirectory, sizeof(m_szDesktopDirectory), szDesktop);
  }
  // clang-format off
  const struct {
    int32_t lTag;
    const char* szMember;
  } aDirectories[] = {
      {OS_CFGTAG_HOMEDIRECTORY, m_szHomeDirectory},         {OS_CFGTAG_HOMENAME, m_szProgramFileName},
      {OS_CFGTAG_ROOTCOMMONDIRECTORY, m_szRootCommonDirectory}, {OS_CFGTAG_COMMONDIRECTORY, m_szCommonDirectory},
      {OS_CFGTAG_USERDIRECTORY, m_szUserDirectory},         {OS_CFGTAG_ROOTPATH, m_szRootPath},
      {OS_CFGTAG_LOGDIRECTORY, m_szLogDirectory},           {OS_CFGTAG_USERROOTDIRECTORY, m_szUserRootDirectory},
      {OS_CFGTAG_MODELDIRECTORY, m_szModelDirectory},       {OS_CFGTAG_MODELDIRECTORYREAL, m_szModelDirectoryReal},
      {OS_CFGTAG_MULTIMEDIADIRECTORY, m_szMultimediaDirectory}, {OS_CFGTAG_DRIVERNAME, m_szLibraryName},
      {OS_CFGTAG_DRIVERPATH, m_szLibraryPath},              {OS_CFGTAG_SYSTEMDIRECTORY, m_szSystemDirectory},
      {OS_CFGTAG_TMPDIRECTORY, m_szTmpDirectory},           {OS_CFGTAG_DESKTOPDIRECTORY, m_szDesktopDirectory},
  };
  // clang-format on
  for (const auto& dir : aDirectories) m_apszItem[1][dir.lTag] = dir.szMember;

  // The brand found at start-up wins over the defaults and the file.
  if (*m_szCompanyName) {
    m_apszItem[2][OS_CFGTAG_COMPANYNAME] = m_szCompanyName;
    m_apszItem[1][OS_CFGTAG_MANUFACTURER] = m_szCompanyName;
  }
  if (*m_szCompanyNameShort) m_apszItem[2][OS_CFGTAG_COMPANYNAMESHORT] = m_szCompanyNameShort;
  if (*m_szCopyright) m_apszItem[2][OS_CFGTAG_COPYRIGHT] = m_szCopyright;
  if (*m_szProductFamily) m_apszItem[2][OS_CFGTAG_PRODUCTFAMILY] = m_szProductFamily;
  if (*m_szProductName) m_apszItem[2][OS_CFGTAG_PRODUCTNAME] = m_szProductName;

  // Log paths. The component folders end with a separator; a driver's
  // component logs go there unless the file named a path.
  m_apszItem[1][OS_CFGTAG_ZORLOG] = m_szLogFilename;
  OsFilePathAppend(m_szFwDirectory, sizeof(m_szFwDirectory), "");
  OsFilePathAppend(m_szPeloxDirectory, sizeof(m_szPeloxDirectory), "");
  OsFilePathAppend(m_szUiDirectory, sizeof(m_szUiDirectory), "");
  if (m_eoscfgentity == OS_CFG_ENTITY_DRIVER) {
    if (!*GetItem(1, OS_CFGTAG_FW_LOGPATH)) m_apszItem[1][OS_CFGTAG_FW_LOGPATH] = m_szFwDirectory;
    if (!*GetItem(1, OS_CFGTAG_PELOX_LOGPATH)) m_apszItem[1][OS_CFGTAG_PELOX_LOGPATH] = m_szPeloxDirectory;
    if (!*GetItem(1, OS_CFGTAG_UI_LOGPATH)) m_apszItem[1][OS_CFGTAG_UI_LOGPATH] = m_szUiDirectory;
  }

  // setup001.ini and ramscan.txt: the file's path, else the program's folder
  // (a utility's family common folder); a missing ramscan.txt is looked for
  // beside the program.
  const char* szDataFolder = m_eoscfgentity == OS_CFG_ENTITY_UTILITY ? m_szCommonDirectory : m_szUserDirectory;
  const char* szGui = GetItem(1, OS_CFGTAG_SETUP001INI);
  if (*szGui) {
    if (szGui != m_szGuiFilename) OsFilePathCopy(m_szGuiFilename, sizeof(m_szGuiFilename), szGui);
  } else {
    OsFilePathCopy(m_szGuiFilename, sizeof(m_szGuiFilename), szDataFolder);
    OsFilePathAppend(m_szGuiFilename, sizeof(m_szGuiFilename), "setup001.ini");
  }
  m_apszItem[1][OS_CFGTAG_SETUP001INI] = m_szGuiFilename;
  const char* szSimulator = GetItem(1, OS_CFGTAG_RAMSCANTXT);
  if (*szSimulator) {
    if (szSimulator != m_szSimulatorFilename) {
      OsFilePathCopy(m_szSimulatorFilename, sizeof(m_szSimulatorFilename), szSimulator);
    }
  } else {
    OsFilePathCopy(m_szSimulatorFilename, sizeof(m_szSimulatorFilename), szDataFolder);
    OsFilePathAppend(m_szSimulatorFilename, sizeof(m_szSimulatorFilename), "ramscan.txt");
  }
  if (!OsFileExists(m_szSimulatorFilename)) {
    OsFilePathCopy(m_szSimulatorFilename, sizeof(m_szSimulatorFilename), m_szHomeDirectory);
    OsFilePathAppend(m_szSimulatorFilename, sizeof(m_szSimulatorFilename), "ramscan.txt");
  }
  m_apszItem[1][OS_CFGTAG_RAMSCANTXT] = m_szSimulatorFilename;

  const char* szOsName = GetCfgInfoString(OS_CFGINFO_OS_NAMESTRING, 0);
  m_apszItem[1][OS_CFGTAG_OSNAME] = szOsName ? szOsName : "";
  m_apszItem[1][OS_CFGTAG_CONSTINI] = m_szConfigFilename;

  if (OsCfgItemNumber(GetItem(1, OS_CFGTAG_ZEDUVUVIVVERSION)) == 0) {
    GetEnv("ZEDUVUVIV_VERSION", "00000000", sizeof(s_szZeduVuvivVersion), s_szZeduVuvivVersion);
    m_apszItem[1][OS_CFGTAG_ZEDUVUVIVVERSION] = s_szZeduVuvivVersion;
  }

  // The running program, or the one the file pretends it is.
  OsCfgProgramPath(m_szApplicationPath, sizeof(m_szApplicationPath));
  OsFilePathNormalize(m_szApplicationPath, '\\');
  const char* szForced = GetItem(1, OS_CFGTAG_FORCEPROGRAMNAME);
  if (*szForced) {
    if (bDebug) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "Real program is...<%s>", m_szApplicationPath);
    }
    OsFilePathCopy(m_szApplicationPath, sizeof(m_szApplicationPath), szForced);
  }
  if (bDebug) OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "Program is...<%s>", m_szApplicationPath);
  m_apszItem[1][OS_CFGTAG_APPLICATION] = m_szApplicationPath;
  const char* szProgram = FileNamePart(m_szApplicationPath);
  for (const KnownProgram& known : kaKnownPrograms) {
    if (!OsCfgEqualNoCase(szProgram, known.szFileName)) continue;
    m_apszItem[1][known.lTag] = "1";
    if (known.bUnitsBehavior) {
      SStrPrintf(m_szUnitsBehavior, sizeof(m_szUnitsBehavior), "%d", 1);
      m_apszItem[1][OS_CFGTAG_FORCEUNITSBEHAVIOR] = m_szUnitsBehavior;
    }
    break;
  }

  if (OsServicesArgumentsOwner()) RotateLogDirectories();
}
