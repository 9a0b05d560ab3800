// Configuration defaults: the built-in values, the configuration file laid
// over them, the items that follow the derived directories and the brand,
// and those that depend on the program and its entity kind.
#include "cfg/os_coscfg.h"
#include "cfg/os_coscfgimpl.h"
#include "cfgsandbox.h"
#include "file/os_cosfile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using cfgtest::Sandbox;
using cfgtest::ScopedEnv;
using cfgtest::WriteFile;

// The expected text of item 5,176; it is compared as an exact string, so a change to the built-in
// value must be mirrored here.
constexpr char kY40[] =
    "29292929323C4A5C2929292D353F4D6029292F363E4A586B292D36424E5B6C8032353E4E6072879F3C3F4A5B728CA9CA4A4D586C87A9D1FF"
    "5C606B809FCAFFFF";

// A configuration made in a sandbox; Reload writes its configuration file
// and runs the defaults again, as construction did.
class Defaults : public ::testing::Test {
protected:
  // An empty item 1,9 means construction derived no directories; this is reported as a failure but
  // not fatal, so the test goes on with the object as built.
  std::unique_ptr<COsCfg> Make(const char* a_szUniqueName, EOSCFGENTITY a_eoscfgentity) {
    auto poscfg = std::make_unique<COsCfg>(a_szUniqueName, a_eoscfgentity, nullptr, nullptr);
    if (!*poscfg->GetItem(1, 9)) ADD_FAILURE() << "no directories were derived";
    return poscfg;
  }
  // Item 1,24 is the configuration file's path as construction derived it; writing there and
  // calling SetDefaults replays the defaults with the new file laid over them, so each Reload
  // replaces the previous file's effect rather than adding to it.
  static void Reload(COsCfg& a_oscfg, const std::string& a_szFile) {
    WriteFile(OsPlatformNativePath(a_oscfg.GetItem(1, 24)), a_szFile);
    a_oscfg.SetDefaults();
  }

  // Members are built before any test body runs, so every COsCfg these tests make sees the
  // sandboxed tree with the brand variable unset; m_envZedu likewise keeps item 1,50 at its
  // default unless a test sets the variable itself.
  Sandbox m_sandbox;
  ScopedEnv m_envZedu{"ZEDUVUVIV_VERSION", nullptr};
};

// A shorter text never matches; the size check also keeps compare from getting a position past the
// end.
bool EndsWith(const std::string& a_sz, const std::string& a_szEnd) {
  return a_sz.size() >= a_szEnd.size() && a_sz.compare(a_sz.size() - a_szEnd.size(), a_szEnd.size(), a_szEnd) == 0;
}

// Goes through unsigned char because std::tolower is undefined for negative char values; the path
// checks use it so they do not depend on the case the system reports.
std::string Lower(std::string a_sz) {
  for (char& c : a_sz) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return a_sz;
}

}  // namespace

TEST_F(Defaults, WithoutAConfigurationFile) {
  auto poscfg = Make("defs", OS_CFG_ENTITY_APPLICATION);
  COsCfg& oscfg = *poscfg;
  const struct {
    int32_t lSection, lTag;
    const char* szText;
  } cases[] = {
      {1, 28, "0"},
      {1, 31, "512"},
      {1, 64, "3"},
      {1, 132, "7"},
      {1, 88, "WinSta0\\Default"},
      {1, 100, "1800000000"},
      {1, 133, "2"},
      {1, 152, "0"},
      {1, 147, ""},
      {1, 50, "00000000"},
      {1, 54, ""},
      {2, 155, "Vexor"},
      {2, 157, "Lumarise"},
      {3, 34, "false"},
      {3, 35, ""},
      {5, 178, ""},
      {5, 176, kY40},
  };
  for (const auto& c : cases) EXPECT_STREQ(oscfg.GetItem(c.lSection, c.lTag), c.szText) << c.lSection << "," << c.lTag;
  std::string szOnes;
  for (int i = 0; i < 64; ++i) szOnes += "01";
  // Items 5,200 and 5,201 both default to "01" repeated 64 times, a 128-character text.
  EXPECT_EQ(oscfg.GetItem(5, 200), szOnes);
  EXPECT_EQ(oscfg.GetItem(5, 201), szOnes);

  // The items that follow the program and the derived tree.
  const std::string szUser = oscfg.GetItem(1, 6);
  const std::string szHome = oscfg.GetItem(1, 1);
  // Item 1,26 is built under the user folder (item 1,6), item 1,27 under the home folder (item
  // 1,1).
  EXPECT_EQ(std::string(oscfg.GetItem(1, 26)), szUser + "\\setup001.ini");
  EXPECT_EQ(std::string(oscfg.GetItem(1, 27)), szHome + "\\ramscan.txt");  // none in the program's folder
  // The file is named after the unique name, so "defs" gives a path ending in "\defs.ini".
  EXPECT_TRUE(EndsWith(Lower(oscfg.GetItem(1, 24)), "\\defs.ini")) << oscfg.GetItem(1, 24);
  EXPECT_STREQ(oscfg.GetItem(1, 19), GetCfgInfoString(OS_CFGINFO_OS_NAMESTRING, 0));
  EXPECT_STREQ(oscfg.GetItem(1, 7), "");  // DriverDirectory holds only what a file gives
  // Item 1,142 names the running test binary, with or without ".exe", and is expected to use
  // backslashes only.
  const std::string szProgram = Lower(oscfg.GetItem(1, 142));
  EXPECT_TRUE(EndsWith(szProgram, "\\test_cfg") || EndsWith(szProgram, "\\test_cfg.exe")) << szProgram;
  EXPECT_NE(szProgram.find('\\'), std::string::npos);
  EXPECT_EQ(szProgram.find('/'), std::string::npos);
}

TEST_F(Defaults, ZeduVuvivVersionFromTheEnvironment) {
  ScopedEnv env("ZEDUVUVIV_VERSION", "01020304");
  auto poscfg = Make("zedu", OS_CFG_ENTITY_APPLICATION);
  EXPECT_STREQ(poscfg->GetItem(1, 50), "01020304");
  // A file that names a version wins; one that gives 0 does not.
  Reload(*poscfg, "[dsIdentity]\r\nZeduVuvivVersion=0x10\r\n");
  EXPECT_STREQ(poscfg->GetItem(1, 50), "0x10");
  // A version of 0 counts as none, so the environment's value comes back.
  Reload(*poscfg, "[dsIdentity]\r\nZeduVuvivVersion=0\r\n");
  EXPECT_STREQ(poscfg->GetItem(1, 50), "01020304");
  // Stop empties the process-wide text.
  OsCfgZeduVuvivVersionClear();
  // The item follows the process-wide text rather than a value taken at construction, so clearing
  // it shows through this existing object.
  EXPECT_STREQ(poscfg->GetItem(1, 50), "");
}

TEST_F(Defaults, TheFileOverlaysTheDefaultsButNotTheDirectories) {
  auto poscfg = Make("overlay", OS_CFG_ENTITY_APPLICATION);
  COsCfg& oscfg = *poscfg;
  const std::string szHome = oscfg.GetItem(1, 1);
  EXPECT_STREQ(oscfg.GetVersionText(false), "00000000");
  // The file mixes a comment line, a derived directory, a forward-slash path and three sections:
  // HomeDirectory is ignored because derived directories win, SETUP001.INI comes back with
  // backslashes, and Version.MajorNum=9 becomes the first two digits of the version text.
  Reload(oscfg,
         "; written by hand\r\n[dsIdentity]\r\nLogBackup=5\r\nHomeDirectory=c:\\elsewhere\r\nVersion.MajorNum=9\r\n"
         "SETUP001.INI=c:/gui/setup001.ini\r\nDriverDirectory=c:\\drv\r\n[Brand]\r\nCompanyName=Zodo\r\n"
         "[Simulation]\r\nsimulation=true\r\n");
  EXPECT_STREQ(oscfg.GetItem(1, 64), "5");
  EXPECT_EQ(std::string(oscfg.GetItem(1, 1)), szHome);
  EXPECT_STREQ(oscfg.GetItem(1, 26), "c:\\gui\\setup001.ini");
  EXPECT_STREQ(oscfg.GetItem(1, 7), "c:\\drv");
  EXPECT_STREQ(oscfg.GetItem(2, 154), "Zodo");  // no brand found at start-up: the file's
  EXPECT_STREQ(oscfg.GetItem(3, 34), "true");
  EXPECT_STREQ(oscfg.GetVersionText(false), "09000000");

  // Nothing of the last file survives the next run.
  std::filesystem::remove(OsPlatformNativePath(oscfg.GetItem(1, 24)));
  // With the file removed, SetDefaults restores every item it had changed, among them LogBackup
  // (item 1,64), the company name and DriverDirectory.
  oscfg.SetDefaults();
  EXPECT_STREQ(oscfg.GetItem(1, 64), "3");
  EXPECT_STREQ(oscfg.GetItem(2, 154), "Corlane Vexor Company");
  EXPECT_STREQ(oscfg.GetItem(1, 7), "");
}

TEST_F(Defaults, TheBrandFoundAtStartUpWinsOverTheFile) {
  ScopedEnv env("ZOR_COMPANYNAMESHORT", "Zodo");
  auto poscfg = Make("brand", OS_CFG_ENTITY_APPLICATION);
  // The environment brand fills the company name, its short form and the manufacturer; the file's
  // values for those are ignored.
  Reload(*poscfg, "[Brand]\r\nCompanyName=Other\r\nCompanyNameShort=Oth\r\nProductName=Thing\r\n");
  EXPECT_STREQ(poscfg->GetItem(2, 154), "Zodo");
  EXPECT_STREQ(poscfg->GetItem(1, 49), "Zodo");  // Manufacturer
  EXPECT_STREQ(poscfg->GetItem(2, 155), "Zodo");
  EXPECT_STREQ(poscfg->GetItem(2, 158), "Thing");  // the brand had no product name
}

TEST_F(Defaults, KnownPrograms) {
  auto poscfg = Make("known", OS_CFG_ENTITY_APPLICATION);
  COsCfg& oscfg = *poscfg;
  const struct {
    const char* szProgram;
    const char* szApplication;
    // Items 143 to 153 are flags, at most one of them set per program; item 147 defaults to empty
    // rather than "0".
    int32_t lTag;  // the item set to "1"; 0 for none
    const char* szUnitsBehavior;
  } cases[] = {
      {"c:\\apps\\Photoshop.exe", "c:\\apps\\Photoshop.exe", 152, "2"},
      {"c:/x/psp.exe", "c:\\x\\psp.exe", 149, "2"},
      {"QUELLIN.EXE", "QUELLIN.EXE", 144, "1"},
      {"d:\\vexor\\vexorimg.exe", "d:\\vexor\\vexorimg.exe", 144, "1"},
      {"c:\\tests\\throughput_test_32", "c:\\tests\\throughput_test_32", 147, "2"},
      {"c:\\apps\\photoshop.exe.bak", "c:\\apps\\photoshop.exe.bak", 0, "2"},
      {"c:\\photoshop.exe\\notes.exe", "c:\\photoshop.exe\\notes.exe", 0, "2"},
  };
  for (const auto& c : cases) {
    // ForceProgramName replaces item 1,142, turned to backslashes (c:/x/psp.exe becomes
    // c:\x\psp.exe); the flag and item 133 follow from the whole last component only,
    // case-insensitively, so the ".bak" name and the program merely inside a folder of that name
    // set no flag.
    Reload(oscfg, std::string("[dsIdentity]\r\nForceProgramName=") + c.szProgram + "\r\n");
    EXPECT_STREQ(oscfg.GetItem(1, 142), c.szApplication);
    for (int32_t lTag = 143; lTag <= 153; ++lTag) {
      // For throughput_test_32 tag 147 is "1"; for every other case tag 147 stays "" and the
      // remaining tags "0" except the case's own.
      const char* szExpected = lTag == c.lTag ? "1" : lTag == 147 ? "" : "0";
      EXPECT_STREQ(oscfg.GetItem(1, lTag), szExpected) << c.szProgram << " tag " << lTag;
    }
    // Item 133 is "1" for the two programs that set flag 144 and "2" for the rest.
    EXPECT_STREQ(oscfg.GetItem(1, 133), c.szUnitsBehavior) << c.szProgram;
  }
}

TEST_F(Defaults, ComponentLogPathsOfADriver) {
  auto poscfgDriver = Make("zor", OS_CFG_ENTITY_DRIVER);
  COsCfg& oscfg = *poscfgDriver;
  const struct {
    int32_t lTag;
    const char* szFolder;
  } cases[] = {{54, "firmware"}, {58, "pelox"}, {62, "ui"}};
  for (const auto& c : cases) {
    const std::string szPath = oscfg.GetItem(1, c.lTag);
    // A driver entity gets component log paths ending in the component's folder and one backslash.
    EXPECT_TRUE(EndsWith(szPath, std::string("\\") + c.szFolder + "\\")) << szPath;
    // Longer than the folder plus its two backslashes, so some parent path precedes it.
    EXPECT_GT(szPath.size(), std::strlen(c.szFolder) + 2) << szPath;
  }
  // A path from the file stays; running the defaults again adds no second separator.
  Reload(oscfg, "[dsIdentity]\r\nFW_LOGPATH=c:\\fw\r\n");
  // A path from the file is taken as given, with no separator appended.
  EXPECT_STREQ(oscfg.GetItem(1, 54), "c:\\fw");
  EXPECT_TRUE(EndsWith(oscfg.GetItem(1, 58), "\\pelox\\")) << oscfg.GetItem(1, 58);
  EXPECT_FALSE(EndsWith(oscfg.GetItem(1, 58), "\\\\")) << oscfg.GetItem(1, 58);
  poscfgDriver.reset();

  auto poscfgApp = Make("app", OS_CFG_ENTITY_APPLICATION);
  // An application entity gets no component log paths: all three items stay empty.
  for (const auto& c : cases) EXPECT_STREQ(poscfgApp->GetItem(1, c.lTag), "") << c.lTag;
}
