// The support report: its whole text, its name, its replacement of an older
// report, secrets kept out of it, folders that cannot be made, and the log
// asking for it.
#include "cfg/os_coscfg.h"
#include "cfg/os_coscfgimpl.h"
#include "cfgsandbox.h"
#include "log/os_coslog.h"
#include "platform/osplatform.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

namespace {

using cfgtest::ReadFile;
using cfgtest::Sandbox;
using cfgtest::ScopedEnv;
using cfgtest::WriteFile;

// Both headers carry CR LF line ends. WholeText asserts that the report begins with
// kEnvironmentHead at offset 0.
constexpr char kEnvironmentHead[] = "\r\n*** Environmentals ***************************************\r\n\r\n";
constexpr char kCfgInfoHead[] = "\r\n*** CFG Info *********************************************\r\n\r\n";

// The report of the fixture below with the machine's parts taken out: the
// environment lines are gone and each system-information value is "#".
// Lines end with LF here and CR LF in the file.
constexpr char kGolden[] = R"golden(
*** Environmentals ***************************************


*** CFG Info *********************************************

OS_CFGINFO_CPU_CACHESIZE........#
OS_CFGINFO_CPU_FAMILY...........#
OS_CFGINFO_CPU_IS_3DNOW.........#
OS_CFGINFO_CPU_IS_FPU...........#
OS_CFGINFO_CPU_IS_MMX...........#
OS_CFGINFO_CPU_IS_POPCNT........#
OS_CFGINFO_CPU_IS_SSE...........#
OS_CFGINFO_CPU_IS_SSE2..........#
OS_CFGINFO_CPU_IS_SSE3..........#
OS_CFGINFO_CPU_IS_SSE41.........#
OS_CFGINFO_CPU_IS_SSE41.........#
OS_CFGINFO_CPU_LEVEL............#
OS_CFGINFO_CPU_MACHINEBITS......#
OS_CFGINFO_CPU_MHZ..............#
OS_CFGINFO_CPU_MODEL............#
OS_CFGINFO_CPU_MODELSTRING......#
OS_CFGINFO_CPU_PROCESSBITS......#
OS_CFGINFO_CPU_STEPPING.........#
OS_CFGINFO_CPU_TOTAL............#
OS_CFGINFO_CPU_VENDORSTRING.....#
OS_CFGINFO_OS_BUILDSTRING.......#
OS_CFGINFO_OS_NAMESTRING........#
OS_CFGINFO_OS_VERSIONSTRING.....#

*** OS Library Items *************************************

OS_CFGSECTION_MAIN
HomeDirectory                                    <c:\zor\home>
HomeName                                         <>
RootCommonDirectory                              <>
CommonDirectory                                  <>
DesktopDirectory                                 <>
UserDirectory                                    <>
DriverDirectory                                  <>
RootPath                                         <>
LogDirectory                                     <>
UserRootDirectory                                <>
ModelDirectory                                   <>
ModelDirectoryReal                               <>
MultimediaDirectory                              <>
DriverName                                       <>
DriverPath                                       <>
SystemDirectory                                  <>
TmpDirectory                                     <>
PrettyFamilyName                                 <>
OsName                                           <>
OsPlatform                                       <>
OsVersion                                        <>
OsBuild                                          <>
DefaultLanguage                                  <>
CONST.INI                                        <>
ZOR.LOG                                          <>
SETUP001.INI                                     <>
RAMSCAN.TXT                                      <>
Debug                                            <0>
DebugFilter                                      <>
DebugRequest                                     <>
DebugDisplayLength                               <>
simflatbed                                       <>
simmodel                                         <>
simulation                                       <>
simprinter                                       <>
simprinterhires                                  <>
simiasupported                                   <>
simbackgroundwhite                               <>
simaddborder                                     <>
simallowsmallerbwres                             <>
Version.MajorNum                                 <>
Version.MinorNum                                 <>
Version.PatchNum                                 <>
Version.BuildNum                                 <>
Version.Day                                      <>
Version.Month                                    <>
Version.Year                                     <>
Version.Info                                     <>
Manufacturer                                     <>
ZeduVuvivVersion                                 <>
FW_LOGDEBUG                                      <>
FW_LOGFILTER                                     <>
FW_LOGFLUSH                                      <>
FW_LOGPATH                                       <>
PELOX_LOGDEBUG                                   <>
PELOX_LOGFILTER                                  <>
PELOX_LOGFLUSH                                   <>
PELOX_LOGPATH                                    <>
UI_LOGDEBUG                                      <>
UI_LOGFILTER                                     <>
UI_LOGFLUSH                                      <>
UI_LOGPATH                                       <>
UI_TIMEOUT                                       <>
LogBackup                                        <3>
EventsSaved                                      <>
EventsFilename                                   <>
EventsLogpath                                    <>
EventsRelativeTime                               <>
FirmwareDirectory                                <>
FirmwareFilename                                 <>
FixTwBool                                        <>
ForceGUI                                         <>
ForceGuiModal                                    <>
ForceGuiSockets                                  <>
ForceImageCacheMemory                            <>
ForceImageCacheSize                              <>
ForceInquiryProduct                              <>
ForceInquiryVendor                               <>
Magic                                            <>
OldPolarity                                      <>
Orientation                                      <>
UndefinedImageSize                               <>
ForceAccess                                      <>
ForceAllowCrash                                  <>
ForceAllowRearOnly                               <>
ForceAutoScanTrue                                <>
ForceCompression                                 <>
ForceDesktop                                     <>
ForceDeviceFilename                              <>
ForceDeviceSelect                                <>
ForceDisconnectPass                              <>
ForceDisplayWarmupProgress                       <>
ForceDownloadCallBacks                           <>
ForceFeederLoaded                                <>
ForcePeloxCall                                   <>
ForcePeloxOff                                    <>
ForceImageDump                                   <>
ForceImageDump2                                  <>
ForceLanguage                                    <>
ForceTarvinMaxMemory                             <>
ForceMaxChunkUsb                                 <>
ForceMaxChunkSocket                              <>
ForceMaxChunk1394                                <>
ForceMemoryAllocateHeight                        <>
ForceMemoryMap                                   <>
ForceMemSetAccess                                <>
ForceModelName                                   <>
ForceModelNumber                                 <>
ForceNetRetry                                    <>
ForceNetTimeoutCommand                           <>
ForceNetTimeoutImageFirstCcd                     <>
ForceNetTimeoutImageFirstCis                     <>
ForceNetTimeoutImageNext                         <>
ForceOasisStream                                 <>
ForcePlaySound                                   <>
ForcePortData                                    <>
ForcePortGui                                     <>
ForcePortNegotiate                               <>
ForcePortTwain                                   <>
ForceProductName                                 <>
ForceProgramName                                 <>
ForceRawTiffFiles                                <>
ForceRememberPageCount                           <>
ForceRepeatPlaten                                <>
ForceSetup001                                    <>
ForceShowUi                                      <>
ForceSimulatePattern                             <>
SkipIAValidation                                 <>
ForceSkipUsbStrings                              <>
ForceSocketMonitorTimeout                        <>
ForceStartDelay                                  <>
ForceTiffVersion                                 <>
ForceUnitsBehavior                               <>
ForceUnitsInches                                 <>
ForceUsbMonitorTimeout                           <>
ForceUsbPipeBulkIn                               <>
ForceUsbPipeBulkOut                              <>
ForceUsbPipeInterrupt                            <>
ForceUsbWire                                     <>
ForceVersion                                     <>
ForceMeasurement                                 <>
Application                                      <c:\apps\photoshop.exe>
ApplicationMarlo                                 <>
ApplicationQuellin                               <>
ApplicationZortst                                <>
ApplicationVorsk                                 <>
ApplicationWhql                                  <>
ApplicationHarrow                                <>
ApplicationPsp                                   <>
ApplicationTessel                                <>
ApplicationOrfin                                 <>
ApplicationPhotoshop                             <1>
ApplicationXsane                                 <>
CompanyName                                      <>
CompanyNameShort                                 <>
Copyright                                        <>
ProductFamily                                    <>
ProductName                                      <>

OS_CFGSECTION_SUPPORTEDSIZES
N00                                              <A4>
N01                                              <>
N02                                              <>
N03                                              <>
N04                                              <>
N05                                              <>
N06                                              <>
N07                                              <>
N08                                              <>
N09                                              <>
N10                                              <>
N11                                              <>
N12                                              <>
N13                                              <>
N14                                              <>
N15                                              <>
N16                                              <>
N17                                              <>
N18                                              <>
N19                                              <>
N20                                              <>
N21                                              <>
N22                                              <>
N23                                              <>
N24                                              <>
N25                                              <>
N26                                              <>
N27                                              <>
N28                                              <>
N29                                              <>
N30                                              <>
N31                                              <>
N32                                              <>
N33                                              <>
N34                                              <>
N35                                              <>
N36                                              <>
N37                                              <>
N38                                              <>
N39                                              <>
N40                                              <>
N41                                              <>
N42                                              <>
N43                                              <>
N44                                              <>
N45                                              <>
N46                                              <>
N47                                              <>
N48                                              <>
N49                                              <>
N50                                              <Legal>

OS_CFGSECTION_ZOR_ALL
OS_CFGTAG_JPEGQUANTIZATION_Y_00                  <00>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_00               <>
OS_CFGTAG_JPEGQUANTIZATION_Y_05                  <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_05               <05>
OS_CFGTAG_JPEGQUANTIZATION_Y_10                  <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_10               <>
OS_CFGTAG_JPEGQUANTIZATION_Y_15                  <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_15               <>
OS_CFGTAG_JPEGQUANTIZATION_Y_20                  <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_20               <>
OS_CFGTAG_JPEGQUANTIZATION_Y_25                  <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_25               <>
OS_CFGTAG_JPEGQUANTIZATION_Y_30                  <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_30               <>
OS_CFGTAG_JPEGQUANTIZATION_Y_35                  <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_35               <>
OS_CFGTAG_JPEGQUANTIZATION_Y_40                  <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_40               <>
OS_CFGTAG_JPEGQUANTIZATION_Y_45                  <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_45               <>
OS_CFGTAG_JPEGQUANTIZATION_Y_50                  <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_50               <>
OS_CFGTAG_JPEGQUANTIZATION_Y_55                  <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_55               <>
OS_CFGTAG_JPEGQUANTIZATION_Y_60                  <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_60               <>
OS_CFGTAG_JPEGQUANTIZATION_Y_65                  <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_65               <>
OS_CFGTAG_JPEGQUANTIZATION_Y_70                  <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_70               <>
OS_CFGTAG_JPEGQUANTIZATION_Y_75                  <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_75               <>
OS_CFGTAG_JPEGQUANTIZATION_Y_80                  <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_80               <>
OS_CFGTAG_JPEGQUANTIZATION_Y_85                  <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_85               <>
OS_CFGTAG_JPEGQUANTIZATION_Y_90                  <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_90               <>
OS_CFGTAG_JPEGQUANTIZATION_Y_95                  <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_95               <>
OS_CFGTAG_JPEGQUANTIZATION_Y_100                 <>
OS_CFGTAG_JPEGQUANTIZATION_CBCR_100              <FF>

*** Local Items *************************************

[Mine]
Alpha                                            <one>
0x000002                                         <>

[0x000002]
Alpha                                            <>
0x000002                                         <two>

*** Directories *************************************

m_szHomeDirectory          = <c:\zor\home>
m_szProgramFileName        = <app.exe>
m_szRootCommonDirectory    = <>
m_szCommonDirectory        = <>
m_szDesktopDirectory       = <>
m_szUserDirectory          = <>
m_szUserRootDirectory      = <>
m_szModelDirectory         = <>
m_szModelDirectoryReal     = <>
m_szMultimediaDirectory    = <>
m_szPrettyFamilyName       = <>
m_szLibraryPath            = <c:\zor\home\app.exe>
m_szLibraryName            = <app.exe>
m_szFileData               = <[dsIdentity]>
m_szUnitsBehavior          = <1>
m_szFwDirectory            = <c:\zor\log\firmware\>
m_szPeloxDirectory         = <>
m_szUiDirectory            = <>
m_szSystemDirectory        = <>
m_szLogDirectory           = <>
m_szTmpDirectory           = <>
m_szLogTimeStamp           = <20240101120000000>
m_szDriverDirectory        = <>
m_szConfigFilename         = <>
m_szConfigFilenameConstIni = <>
m_szLogFilename            = <>
m_szGuiFilename            = <>
m_szSimulatorFilename      = <>
)golden";

// The raw golden string starts with a newline right after its opening delimiter, so after
// conversion it begins with "\r\n*** Environmentals", matching kEnvironmentHead at offset 0.
std::string Crlf(const char* a_sz) { return std::regex_replace(std::string(a_sz), std::regex("\n"), "\r\n"); }

// Drops the environment lines and masks the system-information values.
std::string Masked(const std::string& a_szReport) {
  std::string sz = a_szReport;
  const size_t sizetEnv = sz.find(kEnvironmentHead);
  const size_t sizetInfo = sz.find("\r\n*** CFG Info");
  // The environment is cut only when the report begins with its header and a CFG Info header
  // follows. The erase keeps both headers and removes what lies between them. kEnvironmentHead
  // ends in two line breaks and the CFG Info header begins with one, which gives the two blank
  // lines seen in the golden text.
  if (sizetEnv == 0 && sizetInfo != std::string::npos) {
    sz.erase(std::strlen(kEnvironmentHead), sizetInfo - std::strlen(kEnvironmentHead));
  }
  // The label and its dots are kept, and the rest of the line up to CR becomes "#". Because [^\r]*
  // stops at CR, each line is masked on its own.
  return std::regex_replace(sz, std::regex("(OS_CFGINFO_[A-Z0-9_]+\\.+)[^\r]*"), "$1#");
}

// The value of the report line that starts with a_szLabel; "(none)" without one.
std::string LineValue(const std::string& a_szReport, const std::string& a_szLabel) {
  // The label is searched after "\r\n", so it must start a line. The value runs from the label's
  // end to the next CR LF; for example, the LogBackup line yields "<3>". When no CR LF follows,
  // substr takes the rest of the text.
  const size_t sizetAt = a_szReport.find("\r\n" + a_szLabel);
  if (sizetAt == std::string::npos) return "(none)";
  const size_t sizetValue = sizetAt + 2 + a_szLabel.size();
  return a_szReport.substr(sizetValue, a_szReport.find("\r\n", sizetValue) - sizetValue);
}

// "<text>", as the report quotes a value.
std::string Angled(const std::string& a_sz) {
  std::string sz(1, '<');
  sz += a_sz;
  sz += '>';
  return sz;
}

// Builds the text SetLocalItems parses: the three table addresses of this process in hex, without
// a 0x prefix, each inside its own tag. The tables must stay in place for as long as the
// configuration uses them.
std::string LocalItemsText(const void* a_pvSections, const void* a_pvTags, const void* a_pvData) {
  char sz[256];
  std::snprintf(sz, sizeof(sz),
                "<cfgsectionptr>%" PRIxPTR "</cfgsectionptr><cfgtagptr>%" PRIxPTR "</cfgtagptr><cfgdataptr>%" PRIxPTR
                "</cfgdataptr>",
                reinterpret_cast<uintptr_t>(a_pvSections), reinterpret_cast<uintptr_t>(a_pvTags),
                reinterpret_cast<uintptr_t>(a_pvData));
  return sz;
}

// Local tables with gaps: section 1002 and tag 1002 have no names.
const OsCfgName kaoscfgnameSections[] = {{"Mine", 1001}, {"Third", 1003}, {nullptr, 1000}};
// Each table ends with a null-named entry holding 1000. As the golden text shows, the unnamed id
// 1002 is printed as 0x000002, two above that 1000.
const OsCfgName kaoscfgnameTags[] = {{"Alpha", 1001}, {"Gamma", 1003}, {nullptr, 1000}};

// A configuration whose every reported text is chosen here, without any
// directory derivation.
class ReportFixture : public ::testing::Test {
protected:
  // The report is built only from what is set here: local items through the address text, items by
  // section and tag number, and directory fields copied straight into the public members.
  void SetUp() override {
    m_poscfgimpl = std::make_unique<COsCfgImpl>("report", OS_CFG_ENTITY_APPLICATION);
    COsCfgImpl& impl = *m_poscfgimpl;
    impl.SetLocalItems(LocalItemsText(kaoscfgnameSections, kaoscfgnameTags, m_apszLocal).c_str());
    // Items 1001 and 1002 below can be stored only after the text has been parsed into three local
    // sections.
    ASSERT_EQ(impl.m_lLocalSections, 3);
    // The golden text shows "one" under [Mine] Alpha and "two" under [0x000002] 0x000002.
    impl.SetItem(1001, 1001, "one");
    impl.SetItem(1002, 1002, "two");
    const struct {
      int32_t lSection, lTag;
      const char* szText;
    } items[] = {{1, 1, "c:\\zor\\home"},
                 {1, 28, "0"},
                 {1, 64, "3"},
                 {1, 142, "c:\\apps\\photoshop.exe"},
                 {1, 152, "1"},
                 {2, 154, "not reported"},
                 {4, 202, "A4"},
                 {4, 252, "Legal"},
                 {5, 160, "00"},
                 {5, 163, "05"},
                 {5, 201, "FF"}};
    // Every store must succeed. In the golden text, section 1 tags 1, 28, 64, 142 and 152 are
    // HomeDirectory, Debug, LogBackup, Application and ApplicationPhotoshop. Section 4 tags 202
    // and 252 are N00 and N50, and section 5 tags 160, 163 and 201 are Y_00, CBCR_05 and CBCR_100.
    // Section 2 has no block in the report, so "not reported" never appears.
    for (const auto& item : items) ASSERT_EQ(impl.SetItem(item.lSection, item.lTag, item.szText), OS_STS_SUCCESS);
    std::strcpy(impl.m_szHomeDirectory, "c:\\zor\\home");
    std::strcpy(impl.m_szProgramFileName, "app.exe");
    std::strcpy(impl.m_szLibraryPath, "c:\\zor\\home\\app.exe");
    // m_szLibraryName points into m_szLibraryPath just past the folder part, so it reads "app.exe"
    // and lives only as long as that buffer.
    impl.m_szLibraryName = impl.m_szLibraryPath + std::strlen("c:\\zor\\home\\");
    // The loaded file's text shows up to the first place a line was ended.
    std::memcpy(impl.m_szFileData, "[dsIdentity]\0Debug=1", sizeof("[dsIdentity]\0Debug=1"));
    std::strcpy(impl.m_szUnitsBehavior, "1");
    std::strcpy(impl.m_szFwDirectory, "c:\\zor\\log\\firmware\\");
    std::strcpy(impl.m_szLogTimeStamp, "20240101120000000");
  }

  // Writes into the sandbox folder and reads zoroscfg.txt back. The status is handed out only when
  // the caller asks for it.
  std::string Report(EOSSTS* a_peossts = nullptr) {
    const EOSSTS eossts = m_poscfgimpl->WriteReport(m_sandbox.Folder().c_str());
    if (a_peossts) *a_peossts = eossts;
    return ReadFile(m_sandbox.Path() / "zoroscfg.txt");
  }

  Sandbox m_sandbox;
  // Nine null pointers whose address serves as the local data table.
  const char* m_apszLocal[9] = {};
  // Declared after m_apszLocal, so it is destroyed first, while the table it points at still
  // exists.
  std::unique_ptr<COsCfgImpl> m_poscfgimpl;
};

}  // namespace

TEST_F(ReportFixture, WholeText) {
  EOSSTS eossts = OS_STS_FAILURE;
  const std::string szReport = Report(&eossts);
  ASSERT_EQ(eossts, OS_STS_SUCCESS);
  // The whole text must match once the machine-dependent parts are masked, with the golden text's
  // LF turned into CR LF.
  EXPECT_EQ(Masked(szReport), Crlf(kGolden));

  // What the mask hid: the environment, one entry a line, and the values of
  // the system information as the queries give them.
  ASSERT_EQ(szReport.find(kEnvironmentHead), 0u);
  // The environment part of the first report, cut from between the two headers.
  const std::string szEnvironment =
      szReport.substr(std::strlen(kEnvironmentHead), szReport.find(kCfgInfoHead) - std::strlen(kEnvironmentHead));
  // The variable is set only after the first report and before the second. Its presence in the
  // second report and absence from the first show that the environment is read at each
  // WriteReport, one NAME=value entry per line.
  ScopedEnv env("ZORTEST_REPORT_PLAIN", "visible value");
  const std::string szAgain = Report();
  EXPECT_NE(szAgain.find("\r\nZORTEST_REPORT_PLAIN=visible value\r\n"), std::string::npos);
  EXPECT_EQ(szEnvironment.find("ZORTEST_REPORT_PLAIN"), std::string::npos);
  // The masked values must equal what the query functions return. A bool appears as 0 or 1, as
  // std::to_string prints it.
  EXPECT_EQ(LineValue(szReport, "OS_CFGINFO_CPU_TOTAL............"), std::to_string(GetCpuCount()));
  EXPECT_EQ(LineValue(szReport, "OS_CFGINFO_OS_NAMESTRING........"), GetCfgInfoString(OS_CFGINFO_OS_NAMESTRING, 0));
  EXPECT_EQ(LineValue(szReport, "OS_CFGINFO_CPU_PROCESSBITS......"),
            std::to_string(GetCfgInfoInt(OS_CFGINFO_CPU_PROCESSBITS, 0)));
  EXPECT_EQ(LineValue(szReport, "OS_CFGINFO_CPU_IS_SSE2.........."),
            std::to_string(GetCfgInfoBool(OS_CFGINFO_CPU_IS_SSE2, 0)));
}

TEST_F(ReportFixture, WithoutLocalItems) {
  // A null text clears the local items. The report then puts a fixed notice directly after the
  // last section-5 line, <FF>, in place of the Local Items block.
  m_poscfgimpl->SetLocalItems(nullptr);
  const std::string szReport = Report();
  EXPECT_EQ(szReport.find("*** Local Items"), std::string::npos);
  EXPECT_NE(szReport.find("<FF>\r\n\r\n*** There are no local items ************************\r\n\r\n*** Directories"),
            std::string::npos);
}

TEST_F(ReportFixture, ReplacesAnOlderReportWhole) {
  const std::filesystem::path pathReport = m_sandbox.Path() / "zoroscfg.txt";
  // An older file of 300000 'x' bytes stands where the report goes.
  WriteFile(pathReport, std::string(300000, 'x'));
  const std::string szReport = Report();
  // The new report is shorter than the old file. It must hold no run of 21 x's and must end with
  // the last directory line, so no tail of the old content is left behind.
  EXPECT_LT(szReport.size(), 300000u);
  EXPECT_EQ(szReport.find('x' + std::string(20, 'x')), std::string::npos);
  const std::string szEnd = "\r\nm_szSimulatorFilename      = <>\r\n";
  ASSERT_GT(szReport.size(), szEnd.size());
  EXPECT_EQ(szReport.substr(szReport.size() - szEnd.size()), szEnd);
}

// Redaction goes by the variable's name, whatever its case: PASSWORD, SECRET, TOKEN, APIKEY,
// CREDENTIALS, OAUTH and KEY all match, and KEY also matches inside KEYBOARD. A value that merely
// contains such a word is printed unchanged.
TEST_F(ReportFixture, SecretsAreRedacted) {
  const struct {
    const char* szName;
    const char* szValue;
    const char* szLine;
  } cases[] = {
      {"ZORTEST_DB_PASSWORD", "hunter2", "ZORTEST_DB_PASSWORD=<redacted>"},
      {"zortest_client_secret", "s3", "zortest_client_secret=<redacted>"},
      {"ZorTest_Token", "t0k", "ZorTest_Token=<redacted>"},
      {"ZORTEST_APIKEY", "k", "ZORTEST_APIKEY=<redacted>"},
      {"ZORTEST_CREDENTIALS", "c", "ZORTEST_CREDENTIALS=<redacted>"},
      {"ZORTEST_OAUTH_URL", "https://a", "ZORTEST_OAUTH_URL=<redacted>"},
      {"ZORTEST_KEYBOARD", "de", "ZORTEST_KEYBOARD=<redacted>"},  // the rule is by name only
      {"ZORTEST_NOTE", "PASSWORD=x", "ZORTEST_NOTE=PASSWORD=x"},  // a value never makes a secret
      {"ZORTEST_PLAIN", "1", "ZORTEST_PLAIN=1"},
  };
  std::vector<std::unique_ptr<ScopedEnv>> vEnv;
  // The vector keeps every ScopedEnv alive until the test ends, so all the variables are set at
  // once while the report is written.
  for (const auto& c : cases) vEnv.push_back(std::make_unique<ScopedEnv>(c.szName, c.szValue));
  const std::string szReport = Report();
  for (const auto& c : cases) {
    EXPECT_NE(szReport.find(std::string("\r\n") + c.szLine + "\r\n"), std::string::npos) << c.szName;
  }
  // Only longer values are searched across the whole report, since texts such as "k", "c" or "1"
  // could occur in other lines by chance.
  for (const char* szSecret : {"hunter2", "t0k", "https://a"}) {
    EXPECT_EQ(szReport.find(szSecret), std::string::npos) << szSecret;
  }
}

TEST_F(ReportFixture, FileNameByEntity) {
  // Utility entities add this model folder to the file name; every other entity uses the plain
  // name.
  std::strcpy(m_poscfgimpl->m_szModelDirectoryReal, "i1000");
  const struct {
    EOSCFGENTITY eoscfgentity;
    const char* szFile;
  } cases[] = {{OS_CFG_ENTITY_APPLICATION, "zoroscfg.txt"},
               {OS_CFG_ENTITY_DRIVER, "zoroscfg.txt"},
               {OS_CFG_ENTITY_DLL, "zoroscfg.txt"},
               {OS_CFG_ENTITY_UTILITY, "zoroscfg_i1000.txt"},
               {OS_CFG_ENTITY_APPUTILITY, "zoroscfg_i1000.txt"}};
  for (const auto& c : cases) {
    m_poscfgimpl->m_eoscfgentity = c.eoscfgentity;
    // Each entity gets its own folder, named after its enum value. The folder does not exist yet,
    // so WriteReport must create it and put exactly one file in it.
    const std::filesystem::path pathFolder = m_sandbox.Path() / ("kind" + std::to_string(c.eoscfgentity));
    ASSERT_EQ(m_poscfgimpl->WriteReport(pathFolder.string().c_str()), OS_STS_SUCCESS) << c.szFile;
    EXPECT_TRUE(std::filesystem::is_regular_file(pathFolder / c.szFile)) << pathFolder / c.szFile;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pathFolder), {}), 1);
  }

  // Without a folder the report goes into the log folder, made when missing.
  const std::filesystem::path pathLog = m_sandbox.Path() / "log" / "log.20240101120000000";
  const std::string szLog = pathLog.string();
  m_poscfgimpl->m_eoscfgentity = OS_CFG_ENTITY_APPLICATION;
  // Section 1 tag 9 is LogDirectory, the ninth row of section 1. A folder two levels below the
  // sandbox is missing and must be made.
  m_poscfgimpl->SetItem(1, 9, szLog.c_str());
  ASSERT_EQ(m_poscfgimpl->WriteReport(nullptr), OS_STS_SUCCESS);
  EXPECT_TRUE(std::filesystem::is_regular_file(pathLog / "zoroscfg.txt"));
}

TEST_F(ReportFixture, FolderOrFileThatCannotBeMade) {
  // A folder below a file cannot be made; nor can a report where a folder
  // of its name stands.
  WriteFile(m_sandbox.Path() / "plainfile", "x");
  // A folder named zoroscfg.txt stands where the report file would go.
  std::filesystem::create_directories(m_sandbox.Path() / "taken" / "zoroscfg.txt");
  for (const std::filesystem::path& path : {m_sandbox.Path() / "plainfile" / "sub", m_sandbox.Path() / "taken"}) {
    EXPECT_EQ(m_poscfgimpl->WriteReport(path.string().c_str()), OS_STS_CREATEFAILED) << path;
  }
  // The failed write leaves that folder in place rather than replacing it.
  EXPECT_TRUE(std::filesystem::is_directory(m_sandbox.Path() / "taken" / "zoroscfg.txt"));
  // Without any log folder there is nowhere to write.
  m_poscfgimpl->SetItem(1, 9, nullptr);
  EXPECT_EQ(m_poscfgimpl->WriteReport(nullptr), OS_STS_CREATEFAILED);
}

TEST(ReportRequest, TheLogAsksTheConfigurationForIt) {
  Sandbox sandbox;
  COsCfg oscfg("reportrequest", OS_CFG_ENTITY_APPLICATION, nullptr, nullptr);
  // Constructing a COsCfg makes it the object that OsServicesCfg returns, which is how the log
  // finds the configuration.
  ASSERT_EQ(OsServicesCfg(), &oscfg);
  const std::filesystem::path pathLog = sandbox.Path() / "requested";
  const std::string szLog = pathLog.string();
  ASSERT_EQ(oscfg.SetItem(1, 9, szLog.c_str()), OS_STS_SUCCESS);

  const std::string szLogFile = (sandbox.Path() / "request.log").string();
  COsLog oslog("reportrequest", szLogFile.c_str(), 0, nullptr);
  // An Update without OS_LOG_FLAG_CFGREPORT must not write any report.
  oslog.Update(szLogFile.c_str(), 0, nullptr, nullptr);
  EXPECT_FALSE(std::filesystem::exists(pathLog / "zoroscfg.txt"));
  oslog.Update(szLogFile.c_str(), OS_LOG_FLAG_CFGREPORT, nullptr, nullptr);
  ASSERT_TRUE(std::filesystem::exists(pathLog / "zoroscfg.txt"));
  // The report holds the log folder in angle brackets, which shows it came from this
  // configuration's items.
  EXPECT_NE(ReadFile(pathLog / "zoroscfg.txt").find(Angled(szLog)), std::string::npos);

  // The flag stays latched: every later Update writes it again.
  std::filesystem::remove(pathLog / "zoroscfg.txt");
  oslog.Update(szLogFile.c_str(), 0, nullptr, nullptr);
  EXPECT_TRUE(std::filesystem::exists(pathLog / "zoroscfg.txt"));
}

TEST(ReportOfAConfiguration, DefaultsAndDirectoriesIntoTheLogFolder) {
  Sandbox sandbox;
  COsCfg oscfg("reported", OS_CFG_ENTITY_APPLICATION, nullptr, nullptr);
  // A COsCfg built from its defaults has a log folder set in section 1 tag 9.
  const std::string szLogDirectory = oscfg.GetItem(1, 9);
  ASSERT_FALSE(szLogDirectory.empty());
  ASSERT_EQ(oscfg.WriteReport(nullptr), OS_STS_SUCCESS);
  // The stored folder text is converted with OsPlatformNativePath before the file is opened.
  const std::string szReport =
      ReadFile(std::filesystem::path(OsPlatformNativePath(szLogDirectory.c_str())) / "zoroscfg.txt");
  const struct {
    const char* szLabel;
    std::string szValue;
  } cases[] = {
      {"LogBackup                                        ", "<3>"},
      {"ForceTiffVersion                                 ", "<7>"},
      {"OS_CFGTAG_JPEGQUANTIZATION_Y_100                 ", Angled(oscfg.GetItem(5, 200))},
      {"m_szLogDirectory           = ", Angled(szLogDirectory)},
      {"m_szConfigFilename         = ", Angled(oscfg.GetItem(1, 24))},
      {"m_szSimulatorFilename      = ", Angled(oscfg.GetItem(1, 27))},
  };
  // Item labels are padded to 49 columns and directory labels end in "= ". The cases check
  // LogBackup 3 and ForceTiffVersion 7 as defaults, and that the directory fields equal items 9,
  // 24 and 27.
  for (const auto& c : cases) EXPECT_EQ(LineValue(szReport, c.szLabel), c.szValue) << c.szLabel;
  // No local items were set, so the fixed notice appears.
  EXPECT_NE(szReport.find("\r\n*** There are no local items"), std::string::npos);
}
