/*
 * Tests service start-up and the handing on of the arguments document. Start settings are read
 * from an arguments document, and start-up creates the log, memory, configuration and locale
 * services, which stop clears again. The finished document is published through environment
 * variables for child processes, and an interface open task builds one for a caller. The Services
 * and Interface fixtures keep folders in sandboxes and redirect folder lookup through the dirs
 * seam. The global g_szOsProgramArguments and the shared arguments buffer carry state between
 * calls, so a sandbox is armed before each start-up and tests empty the buffer before they end.
 */
#include "cfg/os_coscfg.h"
#include "cfg/os_coscfgdirsplatform.h"
#include "cfg/os_cosservicesstate.h"
#include "locale/os_coslocale.h"
#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "platform/osplatform.h"
#include "xmltask/os_cosxmltask.h"

#include "support/osenv.h"
#include "support/osprocess.h"
#include "support/oslogcapture.h"
#include "support/ossandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#endif

// The test program's own arguments document; each test points it where it needs.
const char* g_szOsProgramArguments = "";

namespace {

// Smallest document a start-up accepts here: unique name "app" and the application entity; SetUp
// restores it before every Services test.
constexpr const char* kApplication =
    "<arguments>\n\t<uniquename>app</uniquename>\n\t<entity>application</entity>\n</arguments>";

using ostest::ScopedEnv;

// Start-up derives and creates the data tree: each test keeps it in a
// sandbox, armed again before every start-up (stop clears the variable).
class Services : public ::testing::Test {
protected:
  // The document is set before arming, because each OsServicesStart reads g_szOsProgramArguments
  // at the moment it runs.
  void SetUp() override {
    g_szOsProgramArguments = kApplication;
    m_sandbox.Arm();
  }
  void TearDown() override {
    // Runs even when the test already stopped, which StopWithoutStartIsHarmless shows is allowed;
    // the seam is reset afterwards so later tests derive folders from the real platform.
    OsServicesStop();
    OsCfgDirsSeamSet(nullptr);
    g_szOsProgramArguments = "";
  }
  ostest::Sandbox m_sandbox{"services"};
};

// The log folder's time stamp, which differs from run to run, as "*".
std::string MaskStamps(const std::string& a_sz) {
  // Masks only "log." followed by exactly 17 digits and then a non-digit, since find_first_not_of
  // must land at i+21; for example "...\log.20240101120000000</logpath>" becomes
  // "...\log.*</logpath>".
  std::string szOut;
  size_t i = 0;
  while (i < a_sz.size()) {
    if (a_sz.compare(i, 4, "log.") == 0 && a_sz.find_first_not_of("0123456789", i + 4) == i + 4 + 17) {
      szOut += "log.*";
      i += 4 + 17;
    } else {
      szOut += a_sz[i++];
    }
  }
  return szOut;
}

bool SecurityIsZero(const OsSecurityAttributes* p) {
  // Stop, and the state before any start, leave the attribute sets byte for byte equal to a
  // value-initialised one, so memcmp against a static zero object is the test.
  static const OsSecurityAttributes zero{};
  return std::memcmp(p, &zero, sizeof(zero)) == 0;
}

std::vector<std::string> VersionTexts(const OsStartSettings& s) {
  // Each fixed-size text in aszVersion becomes a string up to its terminator, giving one entry per
  // version field in declaration order.
  return std::vector<std::string>(std::begin(s.aszVersion), std::end(s.aszVersion));
}

}  // namespace

TEST(ArgumentsDocument, Rules) {
  // ZOR_DEBUG is removed for the table so it cannot be ORed into the expected levels.
  ScopedEnv debug("ZOR_DEBUG", nullptr);
  const struct {
    const char* szXml;
    EOSCFGENTITY eoscfgentity;
    int32_t lLevel;
    const char* szLogFile;
    const char* szLogFilter;
    int32_t lMethod;
  } cases[] = {
      {"<entity>application</entity>", OS_CFG_ENTITY_APPLICATION, 0, "", "", 2},
      {"<entity>Application</entity>", OS_CFG_ENTITY_NONE, 0, "", "", 2},  // compared exactly
      {"<entity>driver</entity><entity>dll</entity>", OS_CFG_ENTITY_DRIVER, 0, "", "", 2},
      {"<entity>apputility</entity>", OS_CFG_ENTITY_APPUTILITY, 0, "", "", 2},
      {"<entity>dll</entity>", OS_CFG_ENTITY_DLL, 0, "", "", 2},
      {"<logfile>_T(\"c:\\x.log\")</logfile>", OS_CFG_ENTITY_NONE, 0, "c:\\x.log", "", 2},
      {"<logfile>c:\\y.log</logfile>", OS_CFG_ENTITY_NONE, 0, "c:\\y.log", "", 2},
      {"<logfile>NuLL</logfile><logfilter>0</logfilter>", OS_CFG_ENTITY_NONE, 0, "", "", 2},
      {"<logfilter>_T(\"os_cosfile os_cosmem\")</logfilter>", OS_CFG_ENTITY_NONE, 0, "", "os_cosfile os_cosmem", 2},
      {"<logfilter>_T(\"\")</logfilter>", OS_CFG_ENTITY_NONE, 0, "", "", 2},
      {"<loglevel>12</loglevel>", OS_CFG_ENTITY_NONE, 12, "", "", 2},
      {"<memorymethod>OS_MEM_METHOD_MALLOC</memorymethod>", OS_CFG_ENTITY_NONE, 0, "", "", 1},
      {"<memorymethod>OS_MEM_METHOD_GLOBALALLOC</memorymethod>", OS_CFG_ENTITY_NONE, 0, "", "", 2},
      {"<memorymethod>malloc</memorymethod>", OS_CFG_ENTITY_NONE, 0, "", "", 2},
      {"", OS_CFG_ENTITY_NONE, 0, "", "", 2},
      {nullptr, OS_CFG_ENTITY_NONE, 0, "", "", 2},
  };
  // A fresh OsStartSettings per case, so no value from an earlier document survives into the next
  // check.
  for (const auto& c : cases) {
    OsStartSettings settings;
    OsServicesReadStartSettings(c.szXml, settings);
    // A null document is printed as "(null)" so the failure message stays printable.
    const char* szXml = c.szXml ? c.szXml : "(null)";
    EXPECT_EQ(settings.eoscfgentity, c.eoscfgentity) << szXml;
    EXPECT_EQ(settings.lLevel, c.lLevel) << szXml;
    EXPECT_STREQ(settings.szLogFile, c.szLogFile) << szXml;
    EXPECT_STREQ(settings.szLogFilter, c.szLogFilter) << szXml;
    EXPECT_EQ(settings.lMethod, c.lMethod) << szXml;
  }
}

// ZOR_DEBUG is ORed, not added: 4 | 1 gives 5.
TEST(ArgumentsDocument, ZorDebugIsOredWithLogLevel) {
  ScopedEnv debug("ZOR_DEBUG", "4");
  OsStartSettings settings;
  OsServicesReadStartSettings("<loglevel>1</loglevel>", settings);
  EXPECT_EQ(settings.lLevel, 5);

  // 63 characters exceed the 62 that are read, so the variable is ignored and the empty document
  // leaves the level at 0.
  ScopedEnv tooLong("ZOR_DEBUG", std::string(63, '1').c_str());  // over 62 characters: not read
  OsStartSettings settingsLong;
  OsServicesReadStartSettings("", settingsLong);
  EXPECT_EQ(settingsLong.lLevel, 0);
}

// Version texts are zero-padded: "3" becomes "03", "9" becomes "09", "24" becomes "0024" for the
// year, "45" stays; fields the document leaves out stay empty rather than "00".
TEST(ArgumentsDocument, VersionTexts) {
  OsStartSettings onlyMajor;
  OsServicesReadStartSettings("<version><major>3</major></version>", onlyMajor);
  EXPECT_EQ(VersionTexts(onlyMajor), (std::vector<std::string>{"03", "", "", "", "", "", ""}));

  OsStartSettings all;
  OsServicesReadStartSettings(
      "<version><major>1</major><minor>2</minor><patch>3</patch><build>45</build>"
      "<day>9</day><month>12</month><year>24</year></version>",
      all);
  EXPECT_EQ(VersionTexts(all), (std::vector<std::string>{"01", "02", "03", "45", "09", "12", "0024"}));

  // Without a version element the program module's version block is read:
  // this test program carries 7.3.12.345 on Windows, and POSIX has none.
  OsStartSettings block;
  // With no version element every field gets a padded value, so missing parts of the module's
  // block read "00" or "0000".
  OsServicesReadStartSettings("<entity>application</entity>", block);
#ifdef _WIN32
  EXPECT_EQ(VersionTexts(block), (std::vector<std::string>{"07", "03", "12", "345", "00", "00", "0000"}));
#else
  EXPECT_EQ(VersionTexts(block), (std::vector<std::string>{"00", "00", "00", "00", "00", "00", "0000"}));
#endif
}

// ZOR_DEBUG 4 with loglevel 1 gives level 5, which is not 0 and so turns the Debug item on.
TEST_F(Services, StartCreatesTheFourServices) {
  ScopedEnv debug("ZOR_DEBUG", "4");
  g_szOsProgramArguments =
      "<arguments><uniquename>app</uniquename><entity>application</entity><loglevel>1</loglevel>"
      "<memorymethod>OS_MEM_METHOD_MALLOC</memorymethod><version><major>2</major></version></arguments>";
  OsServicesStart(nullptr);
  ASSERT_NE(OsServicesLog(), nullptr);
  ASSERT_NE(OsServicesMem(), nullptr);
  ASSERT_NE(OsServicesCfg(), nullptr);
  ASSERT_NE(OsServicesLocale(), nullptr);
  // Level 5 reaches the log; since it is not 0 the Debug item "0" becomes "1",
  // and handing on the document sets the log's flags to that item.
  EXPECT_STREQ(OsServicesCfg()->GetItem(1, 28), "1");
  EXPECT_EQ(OsServicesLog()->DebugGet(), 1);
  EXPECT_EQ(OsServicesMem()->MethodGet(), OS_MEM_METHOD_MALLOC);
  EXPECT_EQ(OsServicesCfg()->EntityGet(), OS_CFG_ENTITY_APPLICATION);
  EXPECT_STREQ(OsServicesCfg()->UniqueNameGet(), "app");
  EXPECT_STREQ(OsServicesCfg()->GetItem(1, 41), "02");  // Version.MajorNum
  EXPECT_STREQ(OsServicesCfg()->GetItem(1, 42), "");
  EXPECT_EQ(OsServicesLocale()->GetLanguage(), COsLocale::OS_LANGUAGE_ENGLISH);
  EXPECT_STREQ(OsServicesUniqueName(), "app");
  EXPECT_TRUE(OsServicesArgumentsOwner());
  // An application hands on a document without a log model: its root and
  // its log folder, both in the sandbox.
  const std::string szRoot = OsServicesCfg()->GetItem(1, 8);
  const std::string szLogFolder = OsServicesCfg()->GetItem(1, 9);
  // rfind with position 0 returns 0 only when the string starts with the given text, which makes
  // it a prefix test.
  EXPECT_EQ(szRoot.rfind(ostest::Sandbox::Library(m_sandbox.Path()), 0), 0u) << szRoot;
  // The log folder repeats the unique name twice below the root and ends in a time stamp.
  EXPECT_EQ(szLogFolder.rfind(szRoot + "\\app\\app\\log.", 0), 0u) << szLogFolder;
  // The handed-on loglevel is the Debug item in decimal (1 here), not the start level 5; an
  // application writes no logmodel element.
  EXPECT_EQ(std::string(OsServicesArgumentsBuffer()),
            "<arguments>\n\t<rootpath>" + szRoot + "</rootpath>\n\t<logpath>" + szLogFolder +
                "</logpath>\n\t<loglevel>1</loglevel>\n\t<callersuniquename>app</callersuniquename>\n</arguments>");
}

TEST_F(Services, StopClearsEverythingAndStartAgainGivesTheSameState) {
  // Captures every observable piece of state; absent services give -1 or "-" so a snapshot still
  // compares when they are missing.
  auto snapshot = [] {
    std::vector<std::string> v;
    v.push_back(OsServicesUniqueName());
    v.push_back(OsServicesCallersUniqueName());
    // Each start-up makes a new stamped log folder, so stamps are masked before comparing.
    v.push_back(MaskStamps(OsServicesArgumentsBuffer()));
    v.push_back(std::to_string(OsServicesArgumentsOwner()));
    v.push_back(std::to_string(OsServicesLog() ? OsServicesLog()->DebugGet() : -1));
    v.push_back(std::to_string(OsServicesCfg() ? OsServicesCfg()->EntityGet() : -1));
    // Tags 41 to 47 are the seven version items.
    for (int32_t lTag = 41; lTag <= 47; ++lTag) v.push_back(OsServicesCfg() ? OsServicesCfg()->GetItem(1, lTag) : "-");
    v.push_back(std::to_string(SecurityIsZero(OsServicesSecurityFiles())));
    v.push_back(std::to_string(SecurityIsZero(OsServicesSecurityEvents())));
    v.push_back(std::to_string(SecurityIsZero(OsServicesSecurityMutexes())));
    return v;
  };
  OsServicesStart(nullptr);
  const auto first = snapshot();
  OsServicesStop();
  EXPECT_EQ(OsServicesLog(), nullptr);
  EXPECT_EQ(OsServicesMem(), nullptr);
  EXPECT_EQ(OsServicesCfg(), nullptr);
  EXPECT_EQ(OsServicesLocale(), nullptr);
  EXPECT_STREQ(OsServicesUniqueName(), "");
  EXPECT_STREQ(OsServicesArgumentsBuffer(), "");
  EXPECT_FALSE(OsServicesArgumentsOwner());
  EXPECT_TRUE(SecurityIsZero(OsServicesSecurityFiles()));
  // Stop clears the sandbox variable, so it must be armed again before the second start-up.
  m_sandbox.Arm();
  OsServicesStart(nullptr);
  // An equal snapshot shows stop leaves nothing behind that changes a later start-up.
  EXPECT_EQ(snapshot(), first);
}

// A second start-up without a stop would replace services that callers hold;
// it is refused with an assert (echoed to standard error) and changes nothing.
TEST_F(Services, ASecondStartWithoutStopIsRefused) {
  OsServicesStart(nullptr);
  ASSERT_NE(OsServicesCfg(), nullptr);
  // Service addresses are recorded so the refused start-up can be shown to have replaced none of
  // them.
  const void* apvServices[] = {OsServicesLog(), OsServicesMem(), OsServicesCfg(), OsServicesLocale()};
  const std::string szArguments = OsServicesArgumentsBuffer();
  // Had this document been accepted, the unique name would read "other" and the entity would be
  // driver.
  g_szOsProgramArguments = "<uniquename>other</uniquename><entity>driver</entity>";
  m_sandbox.Arm();
  ostest::StderrCapture stderrcapture;
  OsServicesStart(nullptr);
  const std::string szEcho = stderrcapture.Stop();
  // The assert text is matched in captured standard error as it is echoed.
  EXPECT_NE(szEcho.find("<OsServicesStart called again without OsServicesStop, refused...<%s>>"), std::string::npos)
      << szEcho;
  const void* apvAfter[] = {OsServicesLog(), OsServicesMem(), OsServicesCfg(), OsServicesLocale()};
  EXPECT_TRUE(std::equal(std::begin(apvServices), std::end(apvServices), std::begin(apvAfter)));
  EXPECT_STREQ(OsServicesUniqueName(), "app");
  EXPECT_EQ(OsServicesCfg()->EntityGet(), OS_CFG_ENTITY_APPLICATION);
  EXPECT_EQ(OsServicesArgumentsBuffer(), szArguments);

  // After a stop, start-up runs again.
  OsServicesStop();
  m_sandbox.Arm();
  // After the stop the document set above is read, so the name now becomes "other".
  OsServicesStart(nullptr);
  EXPECT_STREQ(OsServicesUniqueName(), "other");
}

// The configuration's Debug item is a number as every item is (decimal or
// 0x hexadecimal), also where start-up hands it on to child processes.
TEST_F(Services, AHexadecimalDebugItemKeepsTracingOn) {
  // A first start-up only learns the configuration file path (item 24); the stop comes before the
  // rewrite so the next start-up reads the new file.
  OsServicesStart(nullptr);
  ASSERT_NE(OsServicesCfg(), nullptr);
  const std::string szConfigFile = OsServicesCfg()->GetItem(1, 24);
  OsServicesStop();
  {
    const std::filesystem::path path(OsPlatformNativePath(szConfigFile.c_str()));
    std::ofstream ofs(path, std::ios::binary | std::ios::trunc);
    // Debug written in hexadecimal: the item keeps the text "0x11", the log flags become 17, and
    // the buffer carries 17 in decimal.
    ofs << "[dsIdentity]\r\nDebug=0x11\r\n";
  }
  m_sandbox.Arm();
  OsServicesStart(nullptr);
  ASSERT_NE(OsServicesLog(), nullptr);
  EXPECT_STREQ(OsServicesCfg()->GetItem(1, 28), "0x11");
  EXPECT_EQ(OsServicesLog()->DebugGet(), 0x11);
  EXPECT_NE(std::string(OsServicesArgumentsBuffer()).find("<loglevel>17</loglevel>"), std::string::npos)
      << OsServicesArgumentsBuffer();
}

TEST_F(Services, StopWithoutStartIsHarmless) {
  // Two stops in a row without any start.
  OsServicesStop();
  OsServicesStop();
  EXPECT_EQ(OsServicesCfg(), nullptr);
}

TEST_F(Services, AccessListSetsAreZeroUntilStartUp) {
  // Before any start-up all three sets are zero.
  EXPECT_TRUE(SecurityIsZero(OsServicesSecurityFiles()));
  EXPECT_TRUE(SecurityIsZero(OsServicesSecurityEvents()));
  EXPECT_TRUE(SecurityIsZero(OsServicesSecurityMutexes()));
  OsServicesStart(nullptr);
#ifdef _WIN32
  // Expected access masks in the same order as apsa: files, events, mutexes.
  const DWORD adwRights[3] = {0x10010000, 0x1F0003, 0x1F0001};
  const OsSecurityAttributes* apsa[3] = {OsServicesSecurityFiles(), OsServicesSecurityEvents(),
                                         OsServicesSecurityMutexes()};
  for (int i = 0; i < 3; ++i) {
    // On Windows the attribute type is used directly as SECURITY_ATTRIBUTES.
    const SECURITY_ATTRIBUTES* psa = apsa[i];
    EXPECT_EQ(psa->nLength, sizeof(SECURITY_ATTRIBUTES));
    EXPECT_FALSE(psa->bInheritHandle);
    ASSERT_NE(psa->lpSecurityDescriptor, nullptr);
    // Initial values are the opposite of those expected, so the checks pass only if the call sets
    // them.
    BOOL bPresent = FALSE, bDefaulted = TRUE;
    PACL pacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(psa->lpSecurityDescriptor, &bPresent, &pacl, &bDefaulted));
    EXPECT_TRUE(bPresent);
    EXPECT_FALSE(bDefaulted);
    ASSERT_NE(pacl, nullptr);
    ASSERT_EQ(pacl->AceCount, 2);
    const char* aszSids[2] = {"S-1-1-0", "S-1-5-32-545"};
    for (DWORD j = 0; j < 2; ++j) {
      ACCESS_ALLOWED_ACE* pace = nullptr;
      ASSERT_TRUE(GetAce(pacl, j, reinterpret_cast<void**>(&pace)));
      EXPECT_EQ(pace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
      // Only the two inherit flags are checked; other ACE flags are ignored.
      EXPECT_EQ(pace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
                OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
      EXPECT_EQ(pace->Mask, adwRights[i]);
      LPSTR szSid = nullptr;
      // The SID text is allocated by the call and freed with LocalFree.
      ASSERT_TRUE(ConvertSidToStringSidA(&pace->SidStart, &szSid));
      EXPECT_STREQ(szSid, aszSids[j]);
      LocalFree(szSid);
    }
  }
#else
  // POSIX keeps only a mode: 0777 for files and 0666 for events and mutexes.
  EXPECT_EQ(OsServicesSecurityFiles()->u32Mode, 0777u);
  EXPECT_EQ(OsServicesSecurityEvents()->u32Mode, 0666u);
  EXPECT_EQ(OsServicesSecurityMutexes()->u32Mode, 0666u);
#endif
  OsServicesStop();
  // Stop zeroes the sets again.
  EXPECT_TRUE(SecurityIsZero(OsServicesSecurityFiles()));
}

// A utility that inherits nothing starts its own document: it logs below
// the machine's application-data folder, in the family of its module's folder.
TEST_F(Services, AUtilityLogsIntoTheFamilyOfItsModulesFolder) {
  const std::string szSandbox = ostest::Sandbox::Library(m_sandbox.Path());
  // The module lies in prog\i1000, so "i1000" is the folder whose family the utility joins.
  const std::string szModule = szSandbox + "\\prog\\i1000\\tool.exe";
  const std::string szData = szSandbox + "\\data";
  // All four folder slots point at the same data folder, so whichever one start-up picks lands in
  // the sandbox.
  OsCfgDirsSeam seam{szModule.c_str(), {szData.c_str(), szData.c_str(), szData.c_str(), szData.c_str()}, {}};
  OsCfgDirsSeamSet(&seam);
  g_szOsProgramArguments = "<uniquename>tool</uniquename><entity>utility</entity>";
  OsServicesStart(nullptr);
  ASSERT_NE(OsServicesLog(), nullptr);
  ASSERT_NE(OsServicesCfg(), nullptr);
  EXPECT_TRUE(OsServicesArgumentsOwner());  // it inherited nothing
  // The expected log folder is data\i1000\isis\log\tool, made from the family name and the unique
  // name.
  std::string szFolded = szData + "\\i1000\\isis\\log\\tool";
#ifdef _WIN32
  // Windows paths are lower-cased on both sides so the comparison ignores case there.
  for (char& c : szFolded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
  std::string szLogFile = OsServicesLog()->LogFileName();
#ifdef _WIN32
  for (char& c : szLogFile) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
  // The log file is named from the unique name and the family: tool_i1000.log.
  EXPECT_EQ(szLogFile, szFolded + "\\tool_i1000.log");
  std::string szFolder = szFolded;
#ifndef _WIN32
  // LogFileName gives backslashes even on POSIX, so only the folder used for the filesystem check
  // is converted.
  std::replace(szFolder.begin(), szFolder.end(), '\\', '/');
#endif
  EXPECT_TRUE(std::filesystem::is_directory(szFolder));
  // Item 11, ModelDirectory, is taken from the log file's family.
  EXPECT_STREQ(OsServicesCfg()->GetItem(1, 11), "i1000");  // ModelDirectory, from the log file
}

TEST_F(Services, UtilityWithoutADerivableRootStartsNothing) {
#ifdef _WIN32
  // A module at the drive or filesystem root leaves no parent folder to derive a family from, so
  // start-up creates no service and leaves the sets zero.
  OsCfgDirsSeam seam{"c:\\tool.exe", {}, {}};  // no folder above the module's
#else
  OsCfgDirsSeam seam{"/tool", {}, {}};
#endif
  OsCfgDirsSeamSet(&seam);
  g_szOsProgramArguments = "<uniquename>tool</uniquename><entity>utility</entity>";
  OsServicesStart(nullptr);
  EXPECT_EQ(OsServicesLog(), nullptr);
  EXPECT_EQ(OsServicesCfg(), nullptr);
  EXPECT_TRUE(SecurityIsZero(OsServicesSecurityFiles()));
  EXPECT_TRUE(OsServicesArgumentsOwner());  // it inherited nothing
}

TEST(ConfigurationItems, RangesAndReferences) {
  // No fixture here, so this test arms its own sandbox.
  ostest::Sandbox sandbox("items");
  sandbox.Arm();
  const char aszVersion[OS_CFG_VERSION_TEXTS][OS_CFG_VERSION_TEXT_MAX] = {"1", "2", "3", "4", "5", "6", "7"};
  // Constructing a COsCfg registers it as the services configuration; deleting it below
  // unregisters it.
  COsCfg* poscfg = new COsCfg("x", OS_CFG_ENTITY_APPLICATION, nullptr, aszVersion);
  EXPECT_EQ(OsServicesCfg(), poscfg);
  const char* szValue = "v";
  EXPECT_EQ(poscfg->SetItem(1, 10, szValue), OS_STS_SUCCESS);
  // Pointer equality shows the item stores the caller's pointer, so the string must outlive the
  // item.
  EXPECT_EQ(poscfg->GetItem(1, 10), szValue);  // a reference, not a copy
  EXPECT_STREQ(poscfg->GetItem(1, 18), "");    // PrettyFamilyName: no default
  EXPECT_STREQ(poscfg->GetItem(1, 47), "7");
  // Section 0, 6 and -1 and tag 0 and 253 lie outside the accepted ranges: SetItem returns
  // OS_STS_BADARG and GetItem gives an empty text.
  for (auto [lSection, lTag] : {std::pair{0, 1}, {6, 1}, {1, 0}, {1, 253}, {-1, 5}}) {
    EXPECT_EQ(poscfg->SetItem(lSection, lTag, szValue), OS_STS_BADARG);
    EXPECT_STREQ(poscfg->GetItem(lSection, lTag), "");
  }
  delete poscfg;
  EXPECT_EQ(OsServicesCfg(), nullptr);
}

TEST(ServicesArguments, BuildWithoutServicesWritesTheArgumentsAsGiven) {
  // No fixture restores the global, so the test saves it and puts it back at the end.
  const char* szSaved = g_szOsProgramArguments;
  g_szOsProgramArguments = kApplication;
  // Arguments are log path, log model, level and root; with no services running callersuniquename
  // is empty.
  BuildServicesArguments("c:\\data\\zor_vexor\\app\\app\\log.20240101120000000", nullptr, "0", "c:\\data\\zor_vexor");
  EXPECT_STREQ(OsServicesArgumentsBuffer(),
               "<arguments>\n\t<rootpath>c:\\data\\zor_vexor</rootpath>\n"
               "\t<logpath>c:\\data\\zor_vexor\\app\\app\\log.20240101120000000</logpath>\n"
               "\t<loglevel>0</loglevel>\n\t<callersuniquename></callersuniquename>\n</arguments>");
  // A non-null model adds a logmodel element between logpath and loglevel.
  BuildServicesArguments("l", "model", "3", "r");
  EXPECT_STREQ(OsServicesArgumentsBuffer(),
               "<arguments>\n\t<rootpath>r</rootpath>\n\t<logpath>l</logpath>\n\t<logmodel>model</logmodel>\n"
               "\t<loglevel>3</loglevel>\n\t<callersuniquename></callersuniquename>\n</arguments>");

  // A program that does not hand on its document leaves the buffer alone.
  g_szOsProgramArguments = "<inherit>false</inherit>";
  // The document says not to hand on, so the buffer still holds the "l" document from the call
  // above.
  BuildServicesArguments("other", nullptr, "0", nullptr);
  EXPECT_NE(std::strstr(OsServicesArgumentsBuffer(), "<logpath>l</logpath>"), nullptr);
  // The shared buffer is emptied so the next test starts without a document.
  OsServicesArgumentsBuffer()[0] = '\0';
  g_szOsProgramArguments = szSaved;
}

TEST(ServicesArguments, PublishReadAndClear) {
  ScopedEnv general("ZOR_OSSERVICESARGUMENTS", "<arguments><logpath>c:\\logs</logpath></arguments>");
  char sz[256];
  // No per-thread variable is set, so the general ZOR_OSSERVICESARGUMENTS is read.
  ReadServicesArguments(sz, sizeof(sz));  // no per-thread variable: the general one
  EXPECT_STREQ(sz, "<arguments><logpath>c:\\logs</logpath></arguments>");

  char szSmall[8];
  // A value that does not fit the buffer yields an empty string, not a truncated one.
  ReadServicesArguments(szSmall, sizeof(szSmall));  // does not fit: empty
  EXPECT_STREQ(szSmall, "");

  std::strcpy(OsServicesArgumentsBuffer(), "<arguments>mine</arguments>");
  // Publishing also sets a ZOR_OSSERVICESARGUMENTSUNICODE variable next to the per-thread and
  // general ones.
  PublishServicesArguments();
  ReadServicesArguments(sz, sizeof(sz));
  EXPECT_STREQ(sz, "<arguments>mine</arguments>");
  std::string szValue;
  EXPECT_TRUE(OsPlatformEnvGet("ZOR_OSSERVICESARGUMENTSUNICODE", szValue));

  // Not the owner: only the per-thread variable goes; the parent's stay.
  ClearServicesArguments();
  ReadServicesArguments(sz, sizeof(sz));
  EXPECT_STREQ(sz, "<arguments>mine</arguments>");
  OsServicesArgumentsBuffer()[0] = '\0';
}

// A parent's document reaches a child process whole, non-ASCII paths too.
TEST(ServicesArguments, AChildProcessReadsWhatItsParentPublished) {
  ostest::Sandbox sandbox("handover");
  // The paths contain multi-byte UTF-8 sequences, which must reach the child byte for byte.
  const std::string szDocument =
      "<arguments>\n\t<rootpath>c:\\donn\xC3\xA9"
      "es\\zor_vexor</rootpath>\n\t<logpath>c:\\\xE6\x97\xA5\\log</logpath>\n"
      "\t<loglevel>5</loglevel>\n\t<callersuniquename>app</callersuniquename>\n</arguments>";
  std::strcpy(OsServicesArgumentsBuffer(), szDocument.c_str());
  PublishServicesArguments();
  const std::filesystem::path pathOut = sandbox.Path() / "child.txt";
  // The helper program, given "arguments" and an output path, writes the document it read and must
  // exit with 0.
  ASSERT_EQ(ostest::RunProgram(OS_TEST_HELPER_DIRS, {"arguments", ostest::NativeProgramPath(pathOut.string())}), 0);
  std::ifstream in(pathOut, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), szDocument);
  // Nothing scoped restores these variables here, so both are removed by hand.
  OsPlatformEnvSet("ZOR_OSSERVICESARGUMENTS", nullptr);
  OsPlatformEnvSet("ZOR_OSSERVICESARGUMENTSUNICODE", nullptr);
  ClearServicesArguments();
  OsServicesArgumentsBuffer()[0] = '\0';
}

// A value that holds '<' would change what a child reads: it is left out.
TEST(ServicesArguments, AValueWithAnAngleBracketIsNotHandedOn) {
  ostest::LogCapture logcapture("arguments");
  // The log path contains '<', so it is dropped and written empty while the root, free of '<', is
  // kept.
  BuildServicesArguments("c:\\logs</logpath><rootpath>c:\\elsewhere", nullptr, "0", "c:\\root");
  EXPECT_EQ(std::strstr(OsServicesArgumentsBuffer(), "elsewhere"), nullptr);
  EXPECT_NE(std::strstr(OsServicesArgumentsBuffer(), "<logpath></logpath>"), nullptr);
  EXPECT_NE(std::strstr(OsServicesArgumentsBuffer(), "<rootpath>c:\\root</rootpath>"), nullptr);
  // The dropped value is logged whole.
  EXPECT_TRUE(logcapture.Has("a value with '<' is not handed on...<c:\\logs</logpath><rootpath>c:\\elsewhere>"));
  OsServicesArgumentsBuffer()[0] = '\0';
}

namespace {

// A hosted component's folders: the module lies in <sandbox>\Prog\Zor\fam,
// the machine's common application data is <sandbox>\data.
class Interface : public ::testing::Test {
protected:
  // Only the common application data slot is set in the seam; the module's folder "fam" becomes
  // the log model.
  void SetUp() override {
    m_szModule = ostest::Sandbox::Library(m_sandbox.Path() / "prog" / "zor" / "fam" / "host.exe");
    m_szData = ostest::Sandbox::Library(m_sandbox.Path() / "data");
    m_seam.szModule = m_szModule.c_str();
    m_seam.aszFolder[OS_CFG_FOLDER_COMMONAPPDATA] = m_szData.c_str();
    OsCfgDirsSeamSet(&m_seam);
    OsServicesArgumentsBuffer()[0] = '\0';
  }
  void TearDown() override {
    OsCfgDirsSeamSet(nullptr);
    // The owner flag is reset first, so ClearServicesArguments removes only the per-thread
    // variable.
    g_osservicesstate.bArgumentsOwner = false;
    ClearServicesArguments();
    OsServicesArgumentsBuffer()[0] = '\0';
  }
  static std::string Tag(const char* a_szTag) {
    const char* szDocument = OsServicesArgumentsBuffer();
    const std::string szOpen = std::string("<") + a_szTag + ">";
    const char* psz = std::strstr(szDocument, szOpen.c_str());
    if (!psz) return "<none>";
    psz += szOpen.size();
    return std::string(psz, std::strcspn(psz, "<"));
  }

  ostest::Sandbox m_sandbox{"interface"};
  std::string m_szModule, m_szData;
  OsCfgDirsSeam m_seam{};
  // Captures the log under the "interface" name so tests can look for logged messages.
  ostest::LogCapture m_logcapture{"interface"};
};

}  // namespace

TEST_F(Interface, OpenTaskPreparesTheCallersFolders) {
  // Logging off gives level 0 and on gives 1 in any case, logginglevel gives its own number, and
  // ".." or names with a separator or drive are refused.
  const struct {
    const char* szTask;
    const char* szLevel;  // null: nothing published
  } kCases[] = {
      {"<task><callername>tool</callername></task>", nullptr},  // no interfaceopen
      {"<task><interfaceopen/><interfaceopen><callername>tool</callername><logging>off</logging></task>", "0"},
      {"<task><interfaceopen><callername>tool</callername><logging>ON</logging></task>", "1"},
      {"<task><interfaceopen><callername>tool</callername><logginglevel>9</logginglevel></task>", "9"},
      {"<task><interfaceopen><callername>..</callername></task>", nullptr},
      {"<task><interfaceopen><callername>a\\b</callername></task>", nullptr},
      {"<task><interfaceopen><callername>c:x</callername></task>", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.szTask);
    // Buffer and owner flag are reset for each case, so one case cannot pass because of another.
    OsServicesArgumentsBuffer()[0] = '\0';
    g_osservicesstate.bArgumentsOwner = false;
    InterfaceOpen(c.szTask);
    if (!c.szLevel) {
      EXPECT_STREQ(OsServicesArgumentsBuffer(), "");
      EXPECT_FALSE(OsServicesArgumentsOwner());
      continue;
    }
    EXPECT_EQ(Tag("loglevel"), c.szLevel);
    // The root is data\zor_vexor, independent of the caller name.
    EXPECT_EQ(Tag("rootpath"), m_szData + "\\zor_vexor");
    EXPECT_EQ(Tag("logmodel"), "fam");
    const std::string szLog = Tag("logpath");
    const std::string szFolder = m_szData + "\\zor\\fam\\tool\\log.";
    EXPECT_EQ(szLog.substr(0, szFolder.size()), szFolder);
    // The log folder is data\zor\fam\<callername>\log. followed by a stamp of exactly 17
    // characters.
    EXPECT_EQ(szLog.size(), szFolder.size() + 17);
    EXPECT_TRUE(OsServicesArgumentsOwner());
  }
  EXPECT_TRUE(m_logcapture.Has("callername is not a plain folder name...<..>"));
  // A caller name of 65 characters is also refused and publishes nothing.
  const std::string sz65(65, 'n');
  OsServicesArgumentsBuffer()[0] = '\0';
  InterfaceOpen(("<interfaceopen><callername>" + sz65 + "</callername>").c_str());
  EXPECT_STREQ(OsServicesArgumentsBuffer(), "");
}

TEST_F(Interface, AnExistingDocumentIsReplacedOnlyWhenTheTaskSaysSo) {
  // An existing document counts as inherited, so a plain open task keeps it.
  std::strcpy(OsServicesArgumentsBuffer(), "<arguments>parent</arguments>");
  InterfaceOpen("<interfaceopen><callername>tool</callername>");
  EXPECT_STREQ(OsServicesArgumentsBuffer(), "<arguments>parent</arguments>");
  // inherit is compared without regard to case: "FALSE" makes the task build a new document.
  InterfaceOpen("<interfaceopen><inherit>FALSE</inherit><callername>tool</callername>");
  EXPECT_EQ(Tag("logmodel"), "fam");

  // The caller's const.ini asks for a level of its own, in any case.
  const std::filesystem::path pathCaller = m_sandbox.Path() / "data" / "zor" / "fam" / "tool";
  std::filesystem::create_directories(pathCaller);
  // DEBUG=7 in the caller's const.ini overrides the level 1 that logging on would give.
  std::ofstream(pathCaller / "const.ini", std::ios::binary) << "[main]\r\nDEBUG=7\r\n";
  InterfaceOpen("<interfaceopen><inherit>false</inherit><callername>tool</callername><logging>on</logging>");
  EXPECT_EQ(Tag("loglevel"), "7");
}

// The interface library answers the open task once and hears the close task
// exactly once, when the configuration ends.
TEST_F(Interface, TheInterfaceLibraryIsOpenedAndClosedOnce) {
  // The reply block is allocated through this memory manager, so it must exist for the whole test.
  COsMem osmem(OS_MEM_METHOD_MALLOC, true);  // the reply block comes from the memory manager
  ostest::Sandbox sandbox("brenlet");
  sandbox.Arm();
  const std::filesystem::path pathLog = sandbox.Path() / "brenlet.log";
  // The test library writes one line per open and close call to this file.
  ostest::ScopedEnv envLog("ZOR_TEST_BRENLET_LOG", pathLog.string().c_str());
  const std::string szDriver = ostest::NativeProgramPath(std::string(OS_TEST_BRENLET_DIR) + "/brenlet_entry/driver");
  {
    // The seam is cleared so driver lookup uses the real path given in the item.
    OsCfgDirsSeamSet(nullptr);
    COsCfg oscfg("host", OS_CFG_ENTITY_APPLICATION, nullptr, nullptr);
    oscfg.SetItem(1, OS_CFGTAG_DRIVERPATH, szDriver.c_str());
    const char* szReply = oscfg.OpenInterfaceLibrary();
    ASSERT_NE(szReply, nullptr);
    EXPECT_NE(std::strstr(szReply, "<status>brenlet</status>"), nullptr) << szReply;
    // A second call returns the same pointer, so the library is not opened again.
    EXPECT_EQ(oscfg.OpenInterfaceLibrary(), szReply);  // kept
  }
  std::ifstream in(pathLog, std::ios::binary);
  // Exactly one open and one close: the close comes from the configuration ending at the end of
  // the block above.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "open\nclose\n");

  // A null reply counts as empty: the ready-made success reply.
  {
    // Makes the test library return a null reply.
    ostest::ScopedEnv envNull("ZOR_TEST_BRENLET_NULL", "1");
    COsCfg oscfg("host", OS_CFG_ENTITY_APPLICATION, nullptr, nullptr);
    oscfg.SetItem(1, OS_CFGTAG_DRIVERPATH, szDriver.c_str());
    const char* szReply = oscfg.OpenInterfaceLibrary();
    ASSERT_NE(szReply, nullptr);
    EXPECT_STREQ(szReply, OsXmlTaskSuccess());
  }
  // No library at all: the success reply; a library without the entry: null.
  {
    COsCfg oscfg("host", OS_CFG_ENTITY_APPLICATION, nullptr, nullptr);
    // The path names nothing on disk; the string lives to the end of the block because the item
    // keeps only its pointer.
    const std::string szNowhere = ostest::Sandbox::Library(sandbox.Path() / "driver");  // the item keeps a reference
    oscfg.SetItem(1, OS_CFGTAG_DRIVERPATH, szNowhere.c_str());
    const char* szReply = oscfg.OpenInterfaceLibrary();
    ASSERT_NE(szReply, nullptr);
    EXPECT_STREQ(szReply, OsXmlTaskSuccess());
  }
  {
    COsCfg oscfg("host", OS_CFG_ENTITY_APPLICATION, nullptr, nullptr);
    const std::string szNoEntry =
        ostest::NativeProgramPath(std::string(OS_TEST_BRENLET_DIR) + "/brenlet_noentry/driver");
    oscfg.SetItem(1, OS_CFGTAG_DRIVERPATH, szNoEntry.c_str());
    // A library without the entry point gives a null reply, and the failed lookup is logged.
    EXPECT_EQ(oscfg.OpenInterfaceLibrary(), nullptr);
    EXPECT_TRUE(m_logcapture.Has("SharedLibraryGetProc failed..."));
  }
}
