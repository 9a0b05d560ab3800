// The support report: environment, system information, items, directories.
//
// The report replaces an earlier one whole, and it never shows the values of
// environment variables whose names look like secrets: support cases travel.
#include "cfg/os_coscfgimpl.h"
#include "file/os_cosfile.h"
#include "log/os_coslog.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr const char* kModule = "os_coscfg";

// Words that mark an environment variable's value as a secret, in upper case.
constexpr const char* kaszSecretWords[] = {"PASSWORD", "SECRET", "TOKEN", "KEY", "CREDENTIAL", "AUTH"};

// Folds only ASCII lower-case letters of the text to upper case before comparing, so the word must
// already be upper case. For example, "db_Password" matches "PASSWORD" at offset 3.
bool ContainsNoCase(const std::string& a_szText, const char* a_szWord) {
  const size_t sizetWord = std::strlen(a_szWord);
  if (a_szText.size() < sizetWord) return false;
  for (size_t i = 0; i + sizetWord <= a_szText.size(); ++i) {
    size_t j = 0;
    for (; j < sizetWord; ++j) {
      char c = a_szText[i + j];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != a_szWord[j]) break;
    }
    if (j == sizetWord) return true;
  }
  return false;
}

// The name of an environment entry: up to the first '=' after its first
// character (Win32 keeps entries such as "=C:=C:\dir").
std::string EntryName(const std::string& a_szEntry) {
  // The search starts at index 1, so a leading '=' belongs to the name. For example, "=C:=C:\dir"
  // gives "=C:". An entry with no '=' is its own name.
  const size_t sizetEqual = a_szEntry.find('=', 1);
  return sizetEqual == std::string::npos ? a_szEntry : a_szEntry.substr(0, sizetEqual);
}

// Any name that contains one of the words anywhere counts as secret. For example, "API_TOKEN"
// contains "TOKEN" and "MONKEY" contains "KEY".
bool IsSecretName(const std::string& a_szName) {
  for (const char* szWord : kaszSecretWords) {
    if (ContainsNoCase(a_szName, szWord)) return true;
  }
  return false;
}

// Writes the characters only; the terminator is not written.
void WriteText(COsFile& a_osfile, const char* a_szText) { a_osfile.Write(a_szText, std::strlen(a_szText)); }

// Item texts can be as long as the configuration file, so the lines are
// put together here rather than in the file object's formatting buffer.
void WriteLine(COsFile& a_osfile, const std::string& a_szLine) { a_osfile.Write(a_szLine.data(), a_szLine.size()); }

// "%-48s <%s>\r\n"
void WriteItemLine(COsFile& a_osfile, const char* a_szLabel, const char* a_szItem) {
  std::string szLine(a_szLabel);
  // Pads the label with spaces to 48 columns and never cuts a longer label. For example, "N00"
  // gets 45 spaces before " <".
  if (szLine.size() < 48) szLine.append(48 - szLine.size(), ' ');
  WriteLine(a_osfile, szLine + " <" + (a_szItem ? a_szItem : "") + ">\r\n");
}

const char* TextOrEmpty(const char* a_sz) { return a_sz ? a_sz : ""; }

// One environment entry as the report shows it.
std::string EnvironmentLine(const std::string& a_szEntry) {
  const std::string szName = EntryName(a_szEntry);
  // A name shorter than the entry means an '=' and a value follow. For example, "API_TOKEN=abc"
  // becomes "API_TOKEN=<redacted>". An entry with no '=' is shown unchanged.
  if (szName.size() < a_szEntry.size() && IsSecretName(szName)) return szName + "=<redacted>\r\n";
  return a_szEntry + "\r\n";
}

// Everything after the file is open: the sections in their order. False
// when the environment cannot be read (the report ends there).
bool WriteReportText(const COsCfgImpl& a_impl, COsFile& a_osfile) {
  // Every line ends in CRLF on every platform, and the section headers are written in a fixed
  // order.
  WriteText(a_osfile, "\r\n*** Environmentals ***************************************\r\n\r\n");
  std::vector<std::string> vEntries;
  // The Environmentals header is already written when this returns false, so the report ends right
  // after it.
  if (!OsPlatformEnvList(vEntries)) return false;
  for (const std::string& szEntry : vEntries) WriteLine(a_osfile, EnvironmentLine(szEntry));

  WriteText(a_osfile, "\r\n*** CFG Info *********************************************\r\n\r\n");
  // A CPU count of 0 is taken to mean system information has not been collected yet. It is
  // collected before any value is read.
  if (GetCpuCount() == 0) CollectSystemInfo();
  // Each row gives a label and the item, and cForm chooses the getter: 'S' uses GetCfgInfoString,
  // 'B' uses GetCfgInfoBool, and anything else uses GetCfgInfoInt.
  const struct {
    const char* szLabel;
    EOSCFGINFO eoscfginfo;
    char cForm;  // 'I' number, 'B' flag, 'S' text
  } aInfo[] = {
      {"OS_CFGINFO_CPU_CACHESIZE........", OS_CFGINFO_CPU_CACHESIZE, 'I'},
      {"OS_CFGINFO_CPU_FAMILY...........", OS_CFGINFO_CPU_FAMILY, 'I'},
      {"OS_CFGINFO_CPU_IS_3DNOW.........", OS_CFGINFO_CPU_IS_3DNOW, 'B'},
      {"OS_CFGINFO_CPU_IS_FPU...........", OS_CFGINFO_CPU_IS_FPU, 'B'},
      {"OS_CFGINFO_CPU_IS_MMX...........", OS_CFGINFO_CPU_IS_MMX, 'B'},
      {"OS_CFGINFO_CPU_IS_POPCNT........", OS_CFGINFO_CPU_IS_POPCNT, 'B'},
      {"OS_CFGINFO_CPU_IS_SSE...........", OS_CFGINFO_CPU_IS_SSE, 'B'},
      {"OS_CFGINFO_CPU_IS_SSE2..........", OS_CFGINFO_CPU_IS_SSE2, 'B'},
      {"OS_CFGINFO_CPU_IS_SSE3..........", OS_CFGINFO_CPU_IS_SSE3, 'B'},
      {"OS_CFGINFO_CPU_IS_SSE41.........", OS_CFGINFO_CPU_IS_SSE41, 'B'},
      {"OS_CFGINFO_CPU_IS_SSE41.........", OS_CFGINFO_CPU_IS_SSE41, 'B'},
      {"OS_CFGINFO_CPU_LEVEL............", OS_CFGINFO_CPU_LEVEL, 'I'},
      {"OS_CFGINFO_CPU_MACHINEBITS......", OS_CFGINFO_CPU_MACHINEBITS, 'I'},
      {"OS_CFGINFO_CPU_MHZ..............", OS_CFGINFO_CPU_MHZ, 'I'},
      {"OS_CFGINFO_CPU_MODEL............", OS_CFGINFO_CPU_MODEL, 'I'},
      {"OS_CFGINFO_CPU_MODELSTRING......", OS_CFGINFO_CPU_MODELSTRING, 'S'},
      {"OS_CFGINFO_CPU_PROCESSBITS......", OS_CFGINFO_CPU_PROCESSBITS, 'I'},
      {"OS_CFGINFO_CPU_STEPPING.........", OS_CFGINFO_CPU_STEPPING, 'I'},
      {"OS_CFGINFO_CPU_TOTAL............", OS_CFGINFO_CPU_TOTAL, 'I'},
      {"OS_CFGINFO_CPU_VENDORSTRING.....", OS_CFGINFO_CPU_VENDORSTRING, 'S'},
      {"OS_CFGINFO_OS_BUILDSTRING.......", OS_CFGINFO_OS_BUILDSTRING, 'S'},
      {"OS_CFGINFO_OS_NAMESTRING........", OS_CFGINFO_OS_NAMESTRING, 'S'},
      {"OS_CFGINFO_OS_VERSIONSTRING.....", OS_CFGINFO_OS_VERSIONSTRING, 'S'},
  };
  for (const auto& info : aInfo) {
    std::string szValue;
    if (info.cForm == 'S') {
      // A null string from GetCfgInfoString is shown as empty.
      szValue = TextOrEmpty(GetCfgInfoString(info.eoscfginfo, 0));
    } else {
      // std::to_string prints a flag as 0 or 1.
      szValue =
          std::to_string(info.cForm == 'B' ? GetCfgInfoBool(info.eoscfginfo, 0) : GetCfgInfoInt(info.eoscfginfo, 0));
    }
    WriteLine(a_osfile, info.szLabel + szValue + "\r\n");
  }

  // One label buffer serves all later sections. Each label is formatted into it just before
  // WriteItemLine copies it into the line.
  char szLabel[64];
  WriteText(a_osfile, "\r\n*** OS Library Items *************************************\r\n");
  WriteText(a_osfile, "\r\nOS_CFGSECTION_MAIN\r\n");
  // Section 1 runs over tags 1 to 158 inclusive. A tag with no name in OsCfgTagNames is labelled
  // by its number in hex; for example, tag 12 becomes "0x00000c".
  for (int32_t lTag = 1; lTag <= 158; ++lTag) {
    const char* szName = OsCfgNameText(OsCfgTagNames(), lTag);
    if (!szName) {
      SStrPrintf(szLabel, sizeof(szLabel), "0x%06x", static_cast<unsigned>(lTag));
      szName = szLabel;
    }
    WriteItemLine(a_osfile, szName, a_impl.GetItem(1, lTag));
  }

  WriteText(a_osfile, "\r\nOS_CFGSECTION_SUPPORTEDSIZES\r\n");
  // Section 4 covers tags 202 to 252, labelled by their offset from 202: 202 becomes "N00" and 252
  // becomes "N50".
  for (int32_t lTag = 202; lTag <= 252; ++lTag) {
    SStrPrintf(szLabel, sizeof(szLabel), "N%02d", static_cast<int>(lTag - 202));
    WriteItemLine(a_osfile, szLabel, a_impl.GetItem(4, lTag));
  }

  WriteText(a_osfile, "\r\nOS_CFGSECTION_ZOR_ALL\r\n");
  // In section 5, even tags get the Y_ label and odd tags the CBCR_ label, numbered
  // 5*((tag-160)/2). So 160 gives Y_00, 161 gives CBCR_00, 162 gives Y_05 and 201 gives CBCR_100.
  for (int32_t lTag = 160; lTag <= 201; ++lTag) {
    SStrPrintf(szLabel, sizeof(szLabel), "%s%02d",
               lTag % 2 == 0 ? "OS_CFGTAG_JPEGQUANTIZATION_Y_" : "OS_CFGTAG_JPEGQUANTIZATION_CBCR_",
               static_cast<int>(5 * ((lTag - 160) / 2)));
    WriteItemLine(a_osfile, szLabel, a_impl.GetItem(5, lTag));
  }

  // Local items are reported only when m_ppszLocalData is set. Both loops start at index 1 and
  // stop below m_lLocalSections and m_lLocalTags.
  if (a_impl.m_ppszLocalData) {
    WriteText(a_osfile, "\r\n*** Local Items *************************************\r\n");
    for (int32_t lSection = 1; lSection < a_impl.m_lLocalSections; ++lSection) {
      // Names are looked up at OS_CFG_LOCAL_BASE plus the index. An unnamed section is shown by
      // its bare index in hex, without the base.
      if (const char* szSection = OsCfgNameText(a_impl.m_poscfgnameLocalSection, OS_CFG_LOCAL_BASE + lSection)) {
        a_osfile.Printf("\r\n[%s]\r\n", szSection);
      } else {
        a_osfile.Printf("\r\n[0x%06x]\r\n", static_cast<unsigned>(lSection));
      }
      for (int32_t lTag = 1; lTag < a_impl.m_lLocalTags; ++lTag) {
        // An unnamed tag is likewise labelled by its bare index, while its value is read at the
        // based section and tag.
        const char* szName = OsCfgNameText(a_impl.m_poscfgnameLocalTag, OS_CFG_LOCAL_BASE + lTag);
        if (!szName) {
          SStrPrintf(szLabel, sizeof(szLabel), "0x%06x", static_cast<unsigned>(lTag));
          szName = szLabel;
        }
        WriteItemLine(a_osfile, szName, a_impl.GetItem(OS_CFG_LOCAL_BASE + lSection, OS_CFG_LOCAL_BASE + lTag));
      }
    }
  } else {
    WriteText(a_osfile, "\r\n*** There are no local items ************************\r\n");
  }

  WriteText(a_osfile, "\r\n*** Directories *************************************\r\n");
  WriteText(a_osfile, "\r\n");
  // Each label already ends in "= <", so a line is the label, the member's text and ">".
  const struct {
    const char* szLabel;
    const char* szMember;
  } aMembers[] = {
      {"m_szHomeDirectory          = <", a_impl.m_szHomeDirectory},
      {"m_szProgramFileName        = <", a_impl.m_szProgramFileName},
      {"m_szRootCommonDirectory    = <", a_impl.m_szRootCommonDirectory},
      {"m_szCommonDirectory        = <", a_impl.m_szCommonDirectory},
      {"m_szDesktopDirectory       = <", a_impl.m_szDesktopDirectory},
      {"m_szUserDirectory          = <", a_impl.m_szUserDirectory},
      {"m_szUserRootDirectory      = <", a_impl.m_szUserRootDirectory},
      {"m_szModelDirectory         = <", a_impl.m_szModelDirectory},
      {"m_szModelDirectoryReal     = <", a_impl.m_szModelDirectoryReal},
      {"m_szMultimediaDirectory    = <", a_impl.m_szMultimediaDirectory},
      {"m_szPrettyFamilyName       = <", a_impl.m_szPrettyFamilyName},
      {"m_szLibraryPath            = <", a_impl.m_szLibraryPath},
      {"m_szLibraryName            = <", a_impl.m_szLibraryName},
      {"m_szFileData               = <", a_impl.m_szFileData},
      {"m_szUnitsBehavior          = <", a_impl.m_szUnitsBehavior},
      {"m_szFwDirectory            = <", a_impl.m_szFwDirectory},
      {"m_szPeloxDirectory         = <", a_impl.m_szPeloxDirectory},
      {"m_szUiDirectory            = <", a_impl.m_szUiDirectory},
      {"m_szSystemDirectory        = <", a_impl.m_szSystemDirectory},
      {"m_szLogDirectory           = <", a_impl.m_szLogDirectory},
      {"m_szTmpDirectory           = <", a_impl.m_szTmpDirectory},
      {"m_szLogTimeStamp           = <", a_impl.m_szLogTimeStamp},
      {"m_szDriverDirectory        = <", a_impl.m_szDriverDirectory},
      {"m_szConfigFilename         = <", a_impl.m_szConfigFilename},
      {"m_szConfigFilenameConstIni = <", a_impl.m_szConfigFilenameConstIni},
      {"m_szLogFilename            = <", a_impl.m_szLogFilename},
      {"m_szGuiFilename            = <", a_impl.m_szGuiFilename},
      {"m_szSimulatorFilename      = <", a_impl.m_szSimulatorFilename},
  };
  for (const auto& member : aMembers) {
    // A null member is shown as "<>".
    WriteLine(a_osfile, std::string(member.szLabel) + TextOrEmpty(member.szMember) + ">\r\n");
  }
  return true;
}

}  // namespace

EOSSTS COsCfgImpl::WriteReport(const char* a_szFolder) {
  char szFolder[OS_PATH_MAX];
  // With no folder given, the log directory item is used. OsFilePathCopy fills szFolder in either
  // case.
  OsFilePathCopy(szFolder, sizeof(szFolder), a_szFolder ? a_szFolder : GetItem(1, OS_CFGTAG_LOGDIRECTORY));
  // No folder (no log folder yet) is no place to write: appending the file
  // name to nothing would name the root of the drive.
  const EOSSTS eosstsFolder = *szFolder ? OsFileCreateDirectory(szFolder) : OS_STS_FAILURE;
  // An existing folder is accepted along with a newly created one. Only other results stop the
  // report.
  if (eosstsFolder != OS_STS_SUCCESS && eosstsFolder != OS_STS_EXISTS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Error creating...<%s>", szFolder);
    return OS_STS_CREATEFAILED;
  }

  char szFile[OS_PATH_MAX];
  OsFilePathCopy(szFile, sizeof(szFile), szFolder);
  OsFilePathAppend(szFile, sizeof(szFile), "zoroscfg");
  // For utility and apputility entities, "_" and m_szModelDirectoryReal are added to the name.
  // Each real model directory then gets its own report file, e.g. "zoroscfg_x.txt".
  if (m_eoscfgentity == OS_CFG_ENTITY_UTILITY || m_eoscfgentity == OS_CFG_ENTITY_APPUTILITY) {
    SStrCat(szFile, sizeof(szFile), "_");
    SStrCat(szFile, sizeof(szFile), m_szModelDirectoryReal);
  }
  SStrCat(szFile, sizeof(szFile), ".txt");

  // A shorter report than the last must leave none of the last behind.
  COsFile osfile;
  // Share mode none keeps other opens out while the report is written.
  if (osfile.Open(szFile, OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_NONE) != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Error creating...<%s>", szFile);
    // The last-error value is cleared after logging, so the failure shows only in the return code.
    OsPlatformLastErrorSet(0);
    return OS_STS_CREATEFAILED;
  }

  // Lines are put together in memory; without memory the environment cannot
  // be read, and the report ends there.
  try {
    // False here means the environment list could not be read, which the log message names as
    // GetEnvironmentStrings.
    if (!WriteReportText(*this, osfile)) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "GetEnvironmentStrings failed...<%s>", szFile);
      return OS_STS_FAILURE;
    }
  } catch (const std::bad_alloc&) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "out of memory writing...<%s>", szFile);
    return OS_STS_FAILURE;
  }
  // The file is closed explicitly only on the success path.
  osfile.Close();
  return OS_STS_SUCCESS;
}
