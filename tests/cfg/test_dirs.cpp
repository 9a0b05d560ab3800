// The data tree: what each kind of program derives from its module, its
// name, the brand and the roots handed down; the root-only derivation of
// utilities; the folders made and the root opened to all users; the brand
// from the environment and from a real "BRAND" resource; the rotation of old
// log folders, a live run's lock held by a second process included.
//
// Every test derives its tree inside a sandbox: the module path and the
// machine's folders come through the test seam of the directory model.
#include "cfg/os_coscfg.h"
#include "cfg/os_coscfgdirsplatform.h"
#include "cfg/os_coscfgimpl.h"
#include "cfg/os_cosservicesstate.h"
#include "file/os_cosfile.h"
#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "platform/osplatform.h"
#include "resource/os_cosresource.h"
#include "string/os_cosstring.h"
#include "time/os_costime.h"

#include "support/osenv.h"
#include "support/osprocess.h"
#include "support/ossandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#endif

namespace fs = std::filesystem;

namespace {

using ostest::Sandbox;

std::string Lib(const fs::path& a_path) { return Sandbox::Library(a_path); }

// A module path in the case the rules compare in: lower case on Win32 only.
std::string Folded(std::string a_sz) {
#ifdef _WIN32
  for (char& c : a_sz) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
#endif
  return a_sz;
}

// A library path without its drive ("c:"), as the override root puts it behind itself.
std::string NoDrive(const std::string& a_sz) { return a_sz.substr(OsPlatformDrivePrefixLength(a_sz)); }

// A library path ('\') as the file system takes it.
fs::path Native(std::string a_sz) {
#ifndef _WIN32
  std::replace(a_sz.begin(), a_sz.end(), '\\', '/');
#endif
  return fs::path(a_sz);
}

std::string ReadText(const fs::path& a_path) {
  std::ifstream in(a_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A sandbox standing in for the machine: module <S>\prog\zor\app.exe and the
// folders <S>\data, <S>\desktop, <S>\system, <S>\windows; a log file the
// test reads; a memory manager for the resource lookup of the brand.
class Dirs : public ::testing::Test {
protected:
  void SetUp() override {
    m_posmem = std::make_unique<COsMem>(OS_MEM_METHOD_MALLOC, true);
    m_poslog = std::make_unique<COsLog>("dirs", Lib(m_sandbox.Path() / "dirs.log").c_str(), 0, "");
    OsServicesLogSet(m_poslog.get());
    g_osservicesstate.szInheritedRootPath[0] = '\0';
    Module("prog\\zor\\app.exe");
    for (const char* sz : {"data", "desktop", "system", "windows"}) m_vszFolder.push_back(S(sz));
    ApplySeam();
  }
  void TearDown() override {
    OsCfgDirsSeamSet(nullptr);
    OsServicesLogSet(nullptr);
    g_osservicesstate.szInheritedRootPath[0] = '\0';
  }

  // <S>\a_szRelative in the library's form.
  std::string S(const std::string& a_szRelative) const { return Lib(m_sandbox.Path()) + "\\" + a_szRelative; }
  void Module(const std::string& a_szRelative) {
    m_szModule = S(a_szRelative);
    ApplySeam();
  }
  void ApplySeam() {
    m_seam.szModule = m_szModule.c_str();
    for (size_t i = 0; i < m_vszFolder.size(); ++i) m_seam.aszFolder[i] = m_vszFolder[i].c_str();
    OsCfgDirsSeamSet(&m_seam);
  }
  std::string Log() const { return ReadText(m_sandbox.Path() / "dirs.log"); }
  static EOSSTS Full(COsCfgImpl& a_impl) {
    return a_impl.SetDirectories(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
  }

  ostest::ScopedEnv m_envOverride{"ZOR_OVERRIDEINI", nullptr}, m_envBrand{"ZOR_COMPANYNAMESHORT", nullptr},
      m_envForce{"ZOR_FORCESETACCESS", nullptr};
  Sandbox m_sandbox{"dirs"};
  std::unique_ptr<COsMem> m_posmem;
  std::unique_ptr<COsLog> m_poslog;
  std::string m_szModule;
  std::vector<std::string> m_vszFolder;
  OsCfgDirsSeam m_seam{};
};

}  // namespace

TEST_F(Dirs, AnApplicationsTree) {
  COsCfgImpl impl("app", OS_CFG_ENTITY_APPLICATION);
  impl.SetBrand();  // no variable, and this program carries no BRAND resource
  EXPECT_STREQ(impl.m_szBrand, "zor_vexor");
  ASSERT_EQ(Full(impl), OS_STS_SUCCESS) << Log();

  const std::string szRoot = S("data\\zor_vexor");
  const std::string szUser = szRoot + "\\app\\app";
  ASSERT_EQ(std::strlen(impl.m_szLogTimeStamp), 17u);
  EXPECT_EQ(std::strspn(impl.m_szLogTimeStamp, "0123456789"), 17u);
  const std::string szLog = szUser + "\\log." + impl.m_szLogTimeStamp;
  const std::map<std::string, std::string> mapGot = {
      {"root", impl.m_szRootPath},
      {"rootcommon", impl.m_szRootCommonDirectory},
      {"common", impl.m_szCommonDirectory},
      {"user", impl.m_szUserDirectory},
      {"userroot", impl.m_szUserRootDirectory},
      {"model", impl.m_szModelDirectory},
      {"modelreal", impl.m_szModelDirectoryReal},
      {"home", impl.m_szHomeDirectory},
      {"homename", impl.m_szProgramFileName},
      {"library", impl.m_szLibraryPath},
      {"libraryname", impl.m_szLibraryName},
      {"system", impl.m_szSystemDirectory},
      {"desktop", impl.m_szDesktopDirectory},
      {"multimedia", impl.m_szMultimediaDirectory},
      {"log", impl.m_szLogDirectory},
      {"tmp", impl.m_szTmpDirectory},
      {"fw", impl.m_szFwDirectory},
      {"pelox", impl.m_szPeloxDirectory},
      {"ui", impl.m_szUiDirectory},
      {"driver", impl.m_szDriverDirectory},
      {"logfile", impl.m_szLogFilename},
      {"config", impl.m_szConfigFilename},
      {"constini", impl.m_szConfigFilenameConstIni},
      {"gui", impl.m_szGuiFilename},
      {"simulator", impl.m_szSimulatorFilename},
  };
  const std::map<std::string, std::string> mapExpected = {
      {"root", szRoot},
      {"rootcommon", szRoot + "\\common"},
      {"common", szRoot + "\\app\\common"},
      {"user", szUser},
      {"userroot", szRoot + "\\app"},
      {"model", "app"},
      {"modelreal", "app"},
      {"home", Folded(S("prog\\zor"))},
      {"homename", "app.exe"},
      {"library", Folded(S("prog\\zor\\app.exe"))},
      {"libraryname", "app.exe"},
      {"system", S("system\\vexor")},
      {"desktop", S("desktop")},
      {"multimedia", S("windows\\media")},
      {"log", szLog},
      {"tmp", szLog + "\\tmp"},
      {"fw", szLog + "\\firmware"},
      {"pelox", szLog + "\\pelox"},
      {"ui", szLog + "\\ui"},
      {"driver", szUser},
      {"logfile", szLog + "\\app.log"},
      {"config", szUser + "\\app.ini"},
      {"constini", szUser + "\\const.ini"},
      {"gui", szUser + "\\setup001.ini"},
      {"simulator", szRoot + "\\app\\common\\ramscan.txt"},
  };
  EXPECT_EQ(mapGot, mapExpected);

  // The items point at the members.
  const std::pair<int32_t, const char*> aitems[] = {{1, impl.m_szHomeDirectory},      {2, impl.m_szProgramFileName},
                                                    {6, impl.m_szUserDirectory},      {7, impl.m_szDriverDirectory},
                                                    {8, impl.m_szRootPath},           {9, impl.m_szLogDirectory},
                                                    {10, impl.m_szUserRootDirectory}, {11, impl.m_szModelDirectory},
                                                    {17, impl.m_szTmpDirectory}};
  for (const auto& [lTag, szMember] : aitems) EXPECT_EQ(impl.GetItem(1, lTag), szMember) << lTag;

  for (const std::string& sz : {szRoot, szRoot + "\\common", szRoot + "\\app\\common", szUser, szLog}) {
    EXPECT_TRUE(fs::is_directory(Native(sz))) << sz;
  }
  EXPECT_EQ(impl.m_lLogDirectoryStatus, OS_STS_SUCCESS);

  // A second derivation on the same object does not make a log folder again.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(Full(impl), OS_STS_SUCCESS);
  EXPECT_NE(impl.m_szLogDirectory, szLog);
  EXPECT_FALSE(fs::exists(Native(impl.m_szLogDirectory)));

  // With a const.ini in the program's folder, that is the configuration file.
  std::ofstream(Native(szUser + "\\const.ini")) << "[dsIdentity]\n";
  COsCfgImpl implConst("app", OS_CFG_ENTITY_APPLICATION);
  implConst.SetBrand();
  ASSERT_EQ(Full(implConst), OS_STS_SUCCESS);
  EXPECT_EQ(std::string(implConst.m_szConfigFilename), szUser + "\\const.ini");
}

TEST_F(Dirs, ADriverTakesItsFamilyFromItsInstallFolder) {
  Module("prog\\zor\\i1000\\drv.dll");
  COsCfgImpl impl("zor", OS_CFG_ENTITY_DRIVER);
  impl.SetBrand();
  ASSERT_EQ(Full(impl), OS_STS_SUCCESS) << Log();
  const std::string szRoot = S("data\\zor_vexor");
  EXPECT_EQ(std::string(impl.m_szUserRootDirectory), szRoot + "\\i1000");
  EXPECT_EQ(std::string(impl.m_szUserDirectory), szRoot + "\\i1000\\twain");  // the unique name "zor"
  EXPECT_EQ(std::string(impl.m_szCommonDirectory), szRoot + "\\i1000\\common");
  EXPECT_STREQ(impl.m_szModelDirectory, "i1000");
  EXPECT_STREQ(impl.m_szModelDirectoryReal, "i1000");
  EXPECT_EQ(std::string(impl.m_szConfigFilename), szRoot + "\\i1000\\twain\\const.ini");
  EXPECT_EQ(std::string(impl.m_szConfigFilenameConstIni), impl.m_szConfigFilename);
  EXPECT_EQ(std::string(impl.m_szLogFilename), std::string(impl.m_szLogDirectory) + "\\zor.log");
}

TEST_F(Dirs, AUtilityFollowsTheLogFileItWasGiven) {
  // A utility started by the application "app" logs into app's log folder.
  Module("prog\\i1000\\utils\\zodo_tool.exe");
  const std::string szRoot = S("data\\zor_vexor");
  const std::string szRun = szRoot + "\\app\\app\\log.20240101120000000";
  const std::string szLogFile = szRun + "\\zodo_tool\\zodo_tool_app.log";
  COsLog oslogUtility("zodo_tool", szLogFile.c_str(), 0, "");
  OsServicesLogSet(&oslogUtility);
  COsCfgImpl impl("zodo_tool", OS_CFG_ENTITY_UTILITY);
  impl.SetBrand();
  const EOSSTS eossts = Full(impl);
  OsServicesLogSet(m_poslog.get());
  ASSERT_EQ(eossts, OS_STS_SUCCESS);
  EXPECT_STREQ(impl.m_szModelDirectory, "app");                              // the fourth folder above the log file
  EXPECT_STREQ(impl.m_szModelDirectoryReal, "i1000");                        // the folder above the module's
  EXPECT_EQ(std::string(impl.m_szCommonDirectory), szRoot + "\\app\\zodo");  // the name up to '_'
  EXPECT_EQ(std::string(impl.m_szUserDirectory), szRun + "\\zodo_tool");
  EXPECT_EQ(std::string(impl.m_szLogDirectory), szRun + "\\zodo_tool");
  EXPECT_EQ(std::string(impl.m_szFwDirectory), szRun + "\\firmware");
  EXPECT_EQ(std::string(impl.m_szLogFilename), szLogFile);
  EXPECT_EQ(std::string(impl.m_szConfigFilename), szRoot + "\\app\\zodo\\zodo_tool.ini");
}

TEST_F(Dirs, FailuresReturnOneAndCreateNothing) {
  const struct {
    EOSCFGENTITY eoscfgentity;
    int iEmptyFolder;  // the seam's folder the system "cannot tell", or -1
    const char* szLine;
  } cases[] = {
      {OS_CFG_ENTITY_NONE, -1, "Unsupported m_eoscfgentity...0"},
      {OS_CFG_ENTITY_APPLICATION, OS_CFG_FOLDER_COMMONAPPDATA, "LoadLibrary failed..."},
      {OS_CFG_ENTITY_APPLICATION, OS_CFG_FOLDER_COMMONDESKTOP, "LoadLibrary failed..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szLine);
    const std::vector<std::string> vszSaved = m_vszFolder;
    if (c.iEmptyFolder >= 0) m_vszFolder[c.iEmptyFolder].clear();
    ApplySeam();
    COsCfgImpl impl("app", c.eoscfgentity);
    impl.SetBrand();
    EXPECT_EQ(Full(impl), OS_STS_FAILURE);
    EXPECT_NE(Log().find(c.szLine), std::string::npos) << Log();
    EXPECT_FALSE(fs::exists(m_sandbox.Path() / "data"));
    EXPECT_STREQ(impl.m_szLogDirectory, "");
    m_vszFolder = vszSaved;
    ApplySeam();
  }
}

// Only the data root needs its folder of the machine: a desktop, system or
// Windows folder the system cannot tell leaves what is built on it empty.
TEST_F(Dirs, FoldersTheSystemCannotTellStayEmpty) {
  for (int iFolder : {OS_CFG_FOLDER_COMMONDESKTOP, OS_CFG_FOLDER_SYSTEM, OS_CFG_FOLDER_WINDOWS}) {
    m_seam.abUnknown[iFolder] = true;
  }
  OsCfgDirsSeamSet(&m_seam);
  COsCfgImpl impl("app", OS_CFG_ENTITY_APPLICATION);
  impl.SetBrand();
  ASSERT_EQ(Full(impl), OS_STS_SUCCESS) << Log();
  EXPECT_STREQ(impl.m_szDesktopDirectory, "");
  EXPECT_STREQ(impl.m_szSystemDirectory, "");
  EXPECT_STREQ(impl.m_szMultimediaDirectory, "");
  EXPECT_EQ(std::string(impl.m_szUserDirectory), S("data\\zor_vexor\\app\\app"));

  m_seam.abUnknown[OS_CFG_FOLDER_COMMONAPPDATA] = true;
  OsCfgDirsSeamSet(&m_seam);
  COsCfgImpl implNoRoot("app", OS_CFG_ENTITY_APPLICATION);
  EXPECT_EQ(Full(implNoRoot), OS_STS_FAILURE);
  EXPECT_STREQ(implNoRoot.m_szRootPath, "");
}

// A path cut at its buffer's end would name another folder, one folderprep
// deletes: a tree whose paths do not fit is refused before anything is made.
TEST_F(Dirs, ATreeThatDoesNotFitIsRefusedWhole) {
  const std::string szLong = S(std::string(OS_PATH_MAX - 40 - Lib(m_sandbox.Path()).size(), 'r'));
  ASSERT_LT(szLong.size(), static_cast<size_t>(OS_PATH_MAX - 1));
  m_vszFolder[OS_CFG_FOLDER_COMMONAPPDATA] = szLong;
  ApplySeam();
  COsCfgImpl impl("folderprep", OS_CFG_ENTITY_APPLICATION);
  impl.SetBrand();
  EXPECT_EQ(Full(impl), OS_STS_FAILURE);
  EXPECT_NE(Log().find("path too long...<"), std::string::npos) << Log();
  EXPECT_STREQ(impl.GetItem(1, OS_CFGTAG_USERROOTDIRECTORY), "");
  EXPECT_FALSE(fs::exists(Native(szLong)));
}

// The override profile lies next to the module: the module's own case must
// name it, also where file names are case-sensitive.
TEST_F(Dirs, TheOverrideRootGoesInFrontOfTheMachinesFolders) {
  Module("Prog\\Zor\\App.exe");
  fs::create_directories(Native(S("Prog\\Zor")));
  fs::create_directories(m_sandbox.Path() / "ox");
  std::ofstream(Native(S("Prog\\Zor\\App_override.ini")), std::ios::binary)
      << "[main]\r\nroot=" << (m_sandbox.Path() / "ox").generic_string() << "\r\n";
  const std::string szOverride = S("ox");
  {
    COsCfg oscfg("app", OS_CFG_ENTITY_APPLICATION, nullptr, nullptr);  // the profiles are read through it
    OsPlatformEnvSet("ZOR_OVERRIDEINI", nullptr);
    COsCfgImpl impl("app", OS_CFG_ENTITY_APPLICATION);
    impl.SetBrand();
    ASSERT_EQ(Full(impl), OS_STS_SUCCESS) << Log();
    EXPECT_EQ(std::string(impl.m_szRootPath), szOverride + NoDrive(S("data")) + "\\zor_vexor");
    EXPECT_EQ(std::string(impl.m_szSystemDirectory), szOverride + NoDrive(S("system")) + "\\vexor");
    EXPECT_EQ(std::string(impl.m_szHomeDirectory), Folded(S("Prog\\Zor")));
    std::string szVariable;
    ASSERT_TRUE(OsPlatformEnvGet("ZOR_OVERRIDEINI", szVariable));  // handed on to child processes
    EXPECT_EQ(szVariable, Folded(S("Prog\\Zor\\App_override.ini")));
  }

  // Without a profile next to the module, the one ZOR_OVERRIDEINI names; a
  // profile without the key gives no override.
  fs::remove(Native(S("Prog\\Zor\\App_override.ini")));
  std::ofstream(m_sandbox.Path() / "other.ini", std::ios::binary)
      << "[main]\r\nroot=" << Lib(m_sandbox.Path() / "o2") << "\r\n";
  std::ofstream(m_sandbox.Path() / "nokey.ini", std::ios::binary) << "[main]\r\nother=x\r\n";
  const std::pair<const char*, std::string> cases[] = {
      {"other.ini", S("o2") + NoDrive(S("data")) + "\\zor_vexor"},
      {"nokey.ini", S("data\\zor_vexor")},
  };
  for (const auto& [szProfile, szRoot] : cases) {
    COsCfg oscfg("app", OS_CFG_ENTITY_APPLICATION, nullptr, nullptr);
    OsPlatformEnvSet("ZOR_OVERRIDEINI", Lib(m_sandbox.Path() / szProfile).c_str());
    COsCfgImpl impl("app", OS_CFG_ENTITY_APPLICATION);
    impl.SetBrand();
    ASSERT_EQ(Full(impl), OS_STS_SUCCESS) << Log();
    EXPECT_EQ(std::string(impl.m_szRootPath), szRoot) << szProfile;
  }
}

TEST_F(Dirs, AnInheritedRootReplacesTheBrandRoot) {
  std::strcpy(g_osservicesstate.szInheritedRootPath, S("r").c_str());
  COsCfgImpl impl("app", OS_CFG_ENTITY_APPLICATION);
  impl.SetBrand();
  ASSERT_EQ(Full(impl), OS_STS_SUCCESS) << Log();
  EXPECT_EQ(std::string(impl.m_szRootPath), S("r"));  // no brand folder
  EXPECT_EQ(std::string(impl.m_szUserDirectory), S("r\\app\\app"));

  char szRoot[OS_PATH_MAX];
  COsCfgImpl implRoot("isis", OS_CFG_ENTITY_UTILITY);
  ASSERT_EQ(implRoot.SetDirectoriesRootOnly(szRoot, sizeof(szRoot), nullptr, 0), OS_STS_SUCCESS);
  EXPECT_EQ(std::string(szRoot), S("r"));
}

TEST_F(Dirs, RootOnlyModeNamesTheFamilyAndCreatesNothing) {
  // An override profile is no part of the root-only derivation.
  std::ofstream(m_sandbox.Path() / "o.ini", std::ios::binary)
      << "[main]\r\nroot=" << Lib(m_sandbox.Path() / "ox") << "\r\n";
  OsPlatformEnvSet("ZOR_OVERRIDEINI", Lib(m_sandbox.Path() / "o.ini").c_str());
  const struct {
    std::string szModule;
    const char* szFamily;
    const char* szAbove;
  } cases[] = {
      {"prog\\i1000\\tool.exe", "i1000", "prog"},
      {"prog\\i1000\\LIB\\tool.exe", "i1000", "prog"},  // a lib folder counts as the folder above it
      {"prog\\i1000\\lib\\sub\\tool.exe", "sub", "lib"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szModule);
    Module(c.szModule);
    COsCfgImpl impl("isis", OS_CFG_ENTITY_UTILITY);
    char szRoot[OS_PATH_MAX], szFamily[64], szAbove[64], szBrandRoot[OS_PATH_MAX];
    ASSERT_EQ(impl.SetDirectories(szRoot, sizeof(szRoot), szFamily, sizeof(szFamily), szAbove, sizeof(szAbove),
                                  szBrandRoot, sizeof(szBrandRoot)),
              OS_STS_SUCCESS);
    EXPECT_EQ(std::string(szRoot), S("data"));  // the temporary object has no brand
    EXPECT_EQ(std::string(szBrandRoot), S("data\\zor_vexor"));
    EXPECT_EQ(Folded(c.szFamily), szFamily);
    EXPECT_EQ(Folded(c.szAbove), szAbove);
    EXPECT_EQ(std::string(impl.m_szRootPath), S("data"));
    EXPECT_STREQ(impl.m_szUserDirectory, "");
    EXPECT_STREQ(impl.m_szHomeDirectory, "");
  }
  EXPECT_FALSE(fs::exists(m_sandbox.Path() / "data"));

  // A module at the top of the file system has no family; one a level lower
  // has no folder above its family.
#ifdef _WIN32
  const char* szTop = "c:\\tool.exe";
  const char* szOneDown = "c:\\i1000\\tool.exe";
#else
  const char* szTop = "/tool";
  const char* szOneDown = "/i1000/tool";
#endif
  for (const char* szModule : {szTop, szOneDown}) {
    m_szModule = szModule;
    ApplySeam();
    COsCfgImpl impl("isis", OS_CFG_ENTITY_UTILITY);
    char szRoot[OS_PATH_MAX], szFamily[64], szAbove[64];
    EXPECT_EQ(impl.SetDirectories(szRoot, sizeof(szRoot), szFamily, sizeof(szFamily), szAbove, sizeof(szAbove), nullptr,
                                  0),
              OS_STS_FAILURE)
        << szModule;
  }
  EXPECT_NE(Log().find("slash not found...<"), std::string::npos) << Log();
}

// ZOR_FORCESETACCESS opens the root to all users when it begins with "1".
TEST_F(Dirs, ForceSetAccessOpensTheRootToAllUsers) {
#ifndef _WIN32
  const mode_t modeOld = umask(022);
#endif
  const struct {
    const char* szValue;
    bool bOpen;
  } cases[] = {{"01", false}, {"1x", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szValue);
    m_vszFolder[OS_CFG_FOLDER_COMMONAPPDATA] = S(std::string("data_") + c.szValue);
    ApplySeam();
    OsPlatformEnvSet("ZOR_FORCESETACCESS", c.szValue);
    COsCfgImpl impl("app", OS_CFG_ENTITY_APPLICATION);
    impl.SetBrand();
    ASSERT_EQ(Full(impl), OS_STS_SUCCESS);
    const fs::path pathRoot = Native(impl.m_szRootPath);
    ASSERT_TRUE(fs::is_directory(pathRoot));
#ifdef _WIN32
    // Everyone and Users with full, inherited access, read back from the list.
    PACL pacl = nullptr;
    PSECURITY_DESCRIPTOR psd = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(pathRoot.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &pacl, nullptr, &psd),
              static_cast<DWORD>(ERROR_SUCCESS));
    bool bUsers = false;
    for (DWORD i = 0; pacl && i < pacl->AceCount; ++i) {
      ACCESS_ALLOWED_ACE* pace = nullptr;
      if (!GetAce(pacl, i, reinterpret_cast<void**>(&pace)) || pace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
        continue;
      LPSTR szSid = nullptr;
      if (ConvertSidToStringSidA(&pace->SidStart, &szSid)) {
        if (std::strcmp(szSid, "S-1-5-32-545") == 0 && !(pace->Header.AceFlags & INHERITED_ACE)) bUsers = true;
        LocalFree(szSid);
      }
    }
    LocalFree(psd);
    if (c.bOpen && !bUsers) {
      GTEST_SKIP() << "this system does not keep the access list it was given (wine answers from the Unix mode)";
    }
    EXPECT_EQ(bUsers, c.bOpen);
#else
    struct stat st {};
    ASSERT_EQ(stat(pathRoot.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.bOpen ? 0777u : 0755u);
    unsigned char ab[64];
    const ssize_t sizeLen = getxattr(pathRoot.c_str(), "system.posix_acl_default", ab, sizeof(ab));
    if (sizeLen >= 0 || (errno != ENOTSUP && errno != EOPNOTSUPP)) {
      EXPECT_EQ(sizeLen >= 0, c.bOpen) << "a default access list for the folders made below it";
    }
#endif
  }
#ifndef _WIN32
  umask(modeOld);
#endif
}

// --- Brand ---------------------------------------------------------------------

TEST_F(Dirs, TheBrandFromTheEnvironment) {
  OsPlatformEnvSet("ZOR_COMPANYNAMESHORT", "Zodo");
  COsCfgImpl impl("app", OS_CFG_ENTITY_APPLICATION);
  impl.SetBrand();
  EXPECT_STREQ(impl.m_szBrand, "Zodo");
  EXPECT_STREQ(impl.m_szCompanyName, "Zodo");
  EXPECT_EQ(impl.GetItem(2, 154), impl.m_szCompanyName);
  EXPECT_EQ(impl.GetItem(2, 155), impl.m_szCompanyNameShort);
  ASSERT_EQ(Full(impl), OS_STS_SUCCESS);
  EXPECT_EQ(std::string(impl.m_szRootPath), S("data\\Zodo"));
  EXPECT_EQ(std::string(impl.m_szSystemDirectory), S("system\\Zodo"));
}

// The company's short name names a folder of the system folder too; a text
// that is no plain folder name (a resource may carry one) is not used there.
TEST_F(Dirs, TheSystemFolderTakesOnlyAPlainCompanyName) {
  for (const auto& c : {std::pair<const char*, const char*>{"Zodo", "system\\Zodo"},
                        {"..\\up", "system\\vexor"},
                        {"..", "system\\vexor"},
                        {"", "system\\vexor"}}) {
    SCOPED_TRACE(c.first);
    COsCfgImpl impl("app", OS_CFG_ENTITY_APPLICATION);
    SStrCpy(impl.m_szCompanyNameShort, sizeof(impl.m_szCompanyNameShort), c.first);
    ASSERT_EQ(Full(impl), OS_STS_SUCCESS);
    EXPECT_EQ(std::string(impl.m_szSystemDirectory), S(c.second));
  }
}

// A brand that is not one plain folder name never becomes part of the root.
TEST_F(Dirs, ARefusedBrandVariableCountsAsUnset) {
  for (const char* szBrand : {"..", "a\\b", "c:x",
                              "a\x01"
                              "b",
                              "..\\..\\x"}) {
    SCOPED_TRACE(szBrand);
    OsPlatformEnvSet("ZOR_COMPANYNAMESHORT", szBrand);
    COsCfgImpl impl("app", OS_CFG_ENTITY_APPLICATION);
    impl.SetBrand();
    EXPECT_STREQ(impl.m_szBrand, "zor_vexor");
    EXPECT_STREQ(impl.m_szCompanyNameShort, "");
    EXPECT_EQ(impl.GetItem(2, 155), std::string());
    ASSERT_EQ(Full(impl), OS_STS_SUCCESS);
    EXPECT_EQ(std::string(impl.m_szRootPath), S("data\\zor_vexor"));
    EXPECT_NE(Log().find(std::string("ZOR_COMPANYNAMESHORT is not a plain folder name, ignored...<") + szBrand + ">"),
              std::string::npos);
  }
}

// The "BRAND" resource of a real program: a copy of the helper program
// stamped with it reports what it derives.
TEST_F(Dirs, TheBrandFromTheProgramsResource) {
  const std::string szProgram = (m_sandbox.Path() / fs::path(OS_TEST_HELPER_DIRS).filename()).string();
  const struct {
    const char* szShort;
    const char* szBrand;
    bool bRefused;
  } cases[] = {{"Zodo", "Zodo", false}, {"VEXOR", "zor_vexor", false}, {"..\\up", "zor_vexor", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szShort);
    fs::remove(szProgram);
    fs::copy_file(fs::path(ostest::NativeProgramPath(OS_TEST_HELPER_DIRS)), szProgram);
    const std::string szBrandXml = std::string("<brand><companyname>Zodo Imaging</companyname><companynameshort>") +
                                   c.szShort +
                                   "</companynameshort><copyright>(c) Zodo</copyright>"
                                   "<productname>Zodo Scan</productname></brand>";
    COsResource osresource;
    ASSERT_EQ(osresource.Update(szProgram.c_str(), "BRAND", OS_RESOURCE_TYPE_RCDATA,
                                static_cast<uint32_t>(szBrandXml.size()), szBrandXml.data(), OS_RESOURCE_STORE_MODULE),
              OS_STS_SUCCESS);
    const fs::path pathOut = m_sandbox.Path() / "brand.out";
    const fs::path pathLog = m_sandbox.Path() / "brand.log";
    fs::remove(pathLog);
    ASSERT_EQ(ostest::RunProgram(szProgram, {"brand", Lib(pathLog)}, pathOut.string(),
                                 (m_sandbox.Path() / "brand.err").string()),
              0);
    std::string szOut = ReadText(pathOut);
    szOut.erase(std::remove(szOut.begin(), szOut.end(), '\r'), szOut.end());
    EXPECT_EQ(szOut, std::string("brand=") + c.szBrand + "\ncompanyname=Zodo Imaging\ncompanynameshort=" + c.szShort +
                         "\ncopyright=(c) Zodo\nproductfamily=Norvane\nproductname=Zodo Scan\n");
    const bool bLogged = ReadText(pathLog).find(std::string("not a plain folder name, brand folder left...<") +
                                                c.szShort + ">") != std::string::npos;
    EXPECT_EQ(bLogged, c.bRefused) << ReadText(pathLog);
  }
}

// --- Rotation of old log folders ---------------------------------------------------

namespace {

class Rotation : public Dirs {
protected:
  // A log folder below <S>\logs, written long ago unless a_bYoung.
  std::string LogFolder(const std::string& a_szName, bool a_bYoung = false) {
    const std::string sz = S("logs\\" + a_szName);
    fs::create_directories(Native(sz));
    if (!a_bYoung) Age(sz);
    return sz;
  }
  static void Age(const std::string& a_sz) {
    COsFile osfile;
    ASSERT_EQ(osfile.Open(a_sz.c_str(), OS_FILE_OPEN_DIRECTORY, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_READWRITE),
              OS_STS_SUCCESS);
    const OsTimeRecord ostimerecord{2010, 6, 0, 15, 12, 30, 45, 0};
    ASSERT_EQ(osfile.SetFileTimes(nullptr, &ostimerecord), OS_STS_SUCCESS);
  }
  std::vector<std::string> Remaining() const {
    std::vector<std::string> v;
    for (const auto& entry : fs::directory_iterator(Native(S("logs")))) v.push_back(entry.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
};

}  // namespace

TEST_F(Rotation, KeepsTheNewestLogBackupFoldersAndAnyYoungerThanTenSeconds) {
  const struct {
    const char* szLogBackup;
    const char* szDebug;
    std::vector<std::string> vszRemaining;
  } cases[] = {
      {"1", "0", {"log.20240101000000003", "log.20240104000000000", "log.20990101000000000"}},
      {"0x1",
       "1",
       {"log.20240101000000001", "log.20240101000000002", "log.20240101000000003", "log.20240104000000000",
        "log.20990101000000000"}},  // debug logging keeps two more
      {"-1",
       "0",
       {"log.20240101000000001", "log.20240101000000002", "log.20240101000000003", "log.20240104000000000",
        "log.20990101000000000"}},
      {"0", "0", {"log.20240104000000000", "log.20990101000000000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szLogBackup);
    fs::remove_all(Native(S("logs")));
    for (const char* sz : {"log.20240101000000002", "log.20240101000000001", "log.20240101000000003"}) {
      LogFolder(sz, true);
      std::ofstream(Native(S("logs\\") + sz + "\\app.log")) << "old run";
      Age(S("logs\\") + sz);
    }
    LogFolder("log.20240104000000000", true);  // made just now
    {
      COsCfgImpl impl("app", OS_CFG_ENTITY_APPLICATION);
      std::strcpy(impl.m_szLogDirectory, LogFolder("log.20990101000000000", true).c_str());
      impl.SetItem(1, 64, c.szLogBackup);
      impl.SetItem(1, 28, c.szDebug);
      impl.RotateLogDirectories();
      ASSERT_NE(impl.m_posfileLogLock, nullptr);
      EXPECT_TRUE(impl.m_posfileLogLock->IsOpen());
      EXPECT_TRUE(fs::exists(Native(S("logs\\log.20990101000000000\\log.lock"))));
      EXPECT_EQ(Remaining(), c.vszRemaining);
    }
    // The lock goes with the configuration.
    EXPECT_FALSE(fs::exists(Native(S("logs\\log.20990101000000000\\log.lock"))));
  }
}

// A utility's log folder lies inside the run's log folder: the lock and the
// rotation are those of the run's folder.
TEST_F(Rotation, AUtilityLocksTheRunsFolder) {
  LogFolder("log.20240101000000001");
  const std::string szRun = LogFolder("log.20240102000000000", true);
  COsCfgImpl impl("tool", OS_CFG_ENTITY_UTILITY);
  std::strcpy(impl.m_szLogDirectory, (szRun + "\\tool").c_str());
  impl.SetItem(1, 64, "0");
  impl.RotateLogDirectories();
  EXPECT_TRUE(fs::exists(Native(szRun + "\\log.lock")));
  EXPECT_EQ(Remaining(), std::vector<std::string>{"log.20240102000000000"});
}

TEST_F(Rotation, WithoutALogFolderNothingIsLockedOrDeleted) {
  COsCfgImpl impl("app", OS_CFG_ENTITY_APPLICATION);  // no derivation ran
  impl.RotateLogDirectories();
  EXPECT_EQ(impl.m_posfileLogLock, nullptr);
  EXPECT_NE(Log().find("no log folder to rotate..."), std::string::npos);
}

// The folder of a run that is still alive in another process stays; once
// that run ends, it goes.
TEST_F(Rotation, AFolderLockedByALiveProcessIsKept) {
  const std::string szHeld = LogFolder("log.20240101000000005");
  LogFolder("log.20240101000000004");
  const fs::path pathReady = m_sandbox.Path() / "ready";
  const fs::path pathRelease = m_sandbox.Path() / "release";
  ostest::Process process;
  ASSERT_TRUE(process.Start(OS_TEST_HELPER_DIRS, {"lock", szHeld, pathReady.string(), pathRelease.string()}));
  const auto timeEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(pathReady) && std::chrono::steady_clock::now() < timeEnd) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(pathReady));
  ASSERT_TRUE(fs::exists(Native(szHeld + "\\log.lock")));
  Age(szHeld);  // making the lock file touched the folder

  const auto Rotate = [&] {
    COsCfgImpl impl("app", OS_CFG_ENTITY_APPLICATION);
    std::strcpy(impl.m_szLogDirectory, LogFolder("log.20990101000000000", true).c_str());
    impl.SetItem(1, 64, "0");
    impl.RotateLogDirectories();
  };
  Rotate();
  EXPECT_EQ(Remaining(), (std::vector<std::string>{"log.20240101000000005", "log.20990101000000000"}));

  std::ofstream(pathRelease) << "go";
  EXPECT_EQ(process.Wait(), 0);
  Age(szHeld);  // removing the lock file touched the folder again
  Rotate();
  EXPECT_EQ(Remaining(), std::vector<std::string>{"log.20990101000000000"});
}

// --- Through start-up and stop ---------------------------------------------------

namespace {

// An application started in a sandbox of its own; stop is the test's.
class DirsThroughStartUp : public ::testing::Test {
protected:
  void SetUp() override {
    m_sandbox.Arm();
    g_szOsProgramArguments = "<uniquename>app</uniquename><entity>application</entity>";
    OsServicesStart(nullptr);
    ASSERT_NE(OsServicesCfg(), nullptr);
  }
  void TearDown() override {
    OsServicesStop();
    g_szOsProgramArguments = m_szSaved;
  }

  ostest::Sandbox m_sandbox{"startup"};
  const char* m_szSaved = g_szOsProgramArguments;
};

}  // namespace

// An application's start-up derives its tree in the sandbox and locks its
// run's log folder; stop lets the lock go, and the empty folder with it.
TEST_F(DirsThroughStartUp, TheRunsLogFolderIsLockedUntilStop) {
  const std::string szLogFolder = OsServicesCfg()->GetItem(1, OS_CFGTAG_LOGDIRECTORY);
  EXPECT_EQ(szLogFolder.rfind(Lib(m_sandbox.Path()), 0), 0u) << szLogFolder;
  EXPECT_TRUE(fs::exists(Native(szLogFolder + "\\log.lock")));
  // HomeDirectory: this program's folder, in its own case where file names have case.
#ifdef _WIN32
  wchar_t wszProgram[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, wszProgram, MAX_PATH);
  const fs::path pathProgram(wszProgram);
#else
  const fs::path pathProgram = fs::read_symlink("/proc/self/exe");
#endif
  EXPECT_EQ(std::string(OsServicesCfg()->GetItem(1, OS_CFGTAG_HOMEDIRECTORY)), Folded(Lib(pathProgram.parent_path())));
  OsServicesStop();  // the fixture's stop then finds nothing to stop
  EXPECT_FALSE(fs::exists(Native(szLogFolder)));
}

// Running the defaults again derives a new time stamp, whose log folder is
// not made a second time: the lock of the folder the run logs into stays.
TEST_F(DirsThroughStartUp, DefaultsRunAgainKeepTheRunsFolderLocked) {
  const std::string szLogFolder = OsServicesCfg()->GetItem(1, OS_CFGTAG_LOGDIRECTORY);
  OsSleep(5);
  m_sandbox.Arm();  // start-up handed the profile on; the defaults read it again
  OsServicesCfg()->SetDefaults();
  EXPECT_NE(std::string(OsServicesCfg()->GetItem(1, OS_CFGTAG_LOGDIRECTORY)), szLogFolder);
  COsFile osfile;
  EXPECT_EQ(osfile.Open((szLogFolder + "\\log.lock").c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READWRITE,
                        OS_FILE_SHARE_NONE),
            OS_STS_SHARINGVIOLATION);
  EXPECT_TRUE(fs::exists(Native(szLogFolder)));
}
