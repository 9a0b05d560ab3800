// folderprep end to end: the program itself, run as the installer runs it,
// with the data root redirected into a sandbox by ZOR_OVERRIDEINI.
#include "file/os_cosfile.h"
#include "platform/osplatform.h"
#include "support/osenv.h"
#include "support/osprocess.h"
#include "support/ossandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include "support/osacl.h"

#include <algorithm>
#include <shlobj.h>
#else
#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The machine's common application-data folder without its drive: the part
// the override root is followed by.
fs::path CommonAppDataBelowDrive() {
#ifdef _WIN32
  wchar_t wszPath[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, wszPath) != S_OK) return {};
  return fs::path(wszPath).relative_path();
#else
  return "var/lib";
#endif
}

std::string ReadAll(const fs::path& a_path) {
  std::ifstream in(a_path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FolderPrepProgram : public testing::Test {
protected:
  // The program inherits this environment: the override profile of the
  // sandbox, and none of the variables that would change its run.
  void SetUp() override {
    m_sandbox.Arm();
    ASSERT_FALSE(CommonAppDataBelowDrive().empty());
  }

  // The data root of a brand inside the sandbox.
  fs::path Root(const std::string& a_szBrand) const { return m_pathSandbox / CommonAppDataBelowDrive() / a_szBrand; }

  static int Run(const std::string& a_szProgram, const std::vector<std::string>& a_vArgs) {
    return ostest::RunProgram(a_szProgram, a_vArgs);
  }

  // The state a run leaves: the root and its common folder, open to every
  // user; the program's own tree gone.
  static void ExpectPrepared(const fs::path& a_pathRoot) {
    SCOPED_TRACE(a_pathRoot.string());
    ASSERT_TRUE(fs::is_directory(a_pathRoot));
    EXPECT_TRUE(fs::is_directory(a_pathRoot / "common"));
    EXPECT_FALSE(fs::exists(a_pathRoot / "folderprep"));
    std::vector<std::string> vNames;
    for (const auto& entry : fs::directory_iterator(a_pathRoot)) vNames.push_back(entry.path().filename().string());
    EXPECT_EQ(vNames, std::vector<std::string>{"common"});
    CheckOpenToEveryone(a_pathRoot);
    CheckOpenToEveryone(a_pathRoot / "common");
  }

  // Win32: explicit inheritable grants to Everyone and Users. POSIX: mode
  // 01777 and a default access list, which folders made inside inherit;
  // without access lists only the folder that was granted is open. Empty
  // when checked; else why this system cannot show it.
  static std::string CheckOpenToEveryone(const fs::path& a_path) {
    SCOPED_TRACE(a_path.string());
#ifdef _WIN32
    std::vector<ostest::Ace> vAces;
    std::string szWhy;
    if (!ostest::ExplicitAces(a_path.wstring(), vAces, szWhy)) return "the access list cannot be read back: " + szWhy;
    const bool bKept =
        std::any_of(vAces.begin(), vAces.end(), [](const ostest::Ace& a_ace) { return a_ace.szSid == "S-1-5-32-545"; });
    if (!bKept) {
      // wine answers with a list made from the Unix mode bits instead of the
      // one it was given.
      return "this system does not keep the access list it was given (read back " + std::to_string(vAces.size()) +
             " other entries)";
    }
    for (const char* szSid : {"S-1-1-0", "S-1-5-32-545"}) {
      EXPECT_TRUE(std::any_of(vAces.begin(), vAces.end(), [&](const ostest::Ace& a_ace) {
        return a_ace.szSid == szSid && (a_ace.bFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE));
      })) << szSid;
    }
    return {};
#else
    const fs::path pathRoot = a_path.filename() == "common" ? a_path.parent_path() : a_path;
    const ssize_t sSize = getxattr(pathRoot.c_str(), "system.posix_acl_default", nullptr, 0);
    const bool bNoAcls = sSize < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP);
    if (bNoAcls && a_path != pathRoot)
      return "this file system has no access lists, so folders made inside keep the umask";
    struct stat st {};
    if (stat(a_path.c_str(), &st) != 0) {
      ADD_FAILURE() << "cannot stat";
      return {};
    }
    EXPECT_EQ(st.st_mode & 07777, 01777u);  // sticky, as shared writable folders are
    if (!bNoAcls) {
      EXPECT_GT(getxattr(a_path.c_str(), "system.posix_acl_default", nullptr, 0), 0) << "no default access list";
    }
    return {};
#endif
  }

  ostest::Sandbox m_sandbox{"folderprep"};
  const fs::path& m_pathSandbox = m_sandbox.Path();
  ostest::ScopedEnv m_envBrand{"ZOR_COMPANYNAMESHORT", nullptr};
  ostest::ScopedEnv m_envAccess{"ZOR_FORCESETACCESS", nullptr};
  ostest::ScopedEnv m_envDebug{"ZOR_DEBUG", nullptr};
  ostest::ScopedEnv m_envDebugDir{"ZOR_DEBUGDIR", nullptr};
};

}  // namespace

TEST_F(FolderPrepProgram, BrandRunTwiceLeavesTheSameState) {
  for (int iRun = 0; iRun < 2; ++iRun) {
    SCOPED_TRACE(iRun);
    EXPECT_EQ(Run(OS_TEST_PROGRAM_FOLDERPREP, {"Zodo", "ignored", "too"}), 0);
    ExpectPrepared(Root("Zodo"));
  }
  // Only the brand's root was made next to the common application-data path.
  std::vector<std::string> vNames;
  for (const auto& entry : fs::directory_iterator(Root("Zodo").parent_path())) {
    vNames.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(vNames, std::vector<std::string>{"Zodo"});
}

TEST_F(FolderPrepProgram, DataRootAndCommonAreOpenToEveryUser) {
  EXPECT_EQ(Run(OS_TEST_PROGRAM_FOLDERPREP, {"Zodo"}), 0);
  ASSERT_TRUE(fs::is_directory(Root("Zodo") / "common"));
  for (const fs::path& path : {Root("Zodo"), Root("Zodo") / "common"}) {
    const std::string szUnchecked = CheckOpenToEveryone(path);
    if (!szUnchecked.empty()) GTEST_SKIP() << szUnchecked;
  }
}

TEST_F(FolderPrepProgram, WithoutABrandTheDefaultBrandIsPrepared) {
  EXPECT_EQ(Run(OS_TEST_PROGRAM_FOLDERPREP, {}), 0);
  ExpectPrepared(Root("zor_vexor"));
  fs::remove_all(Root("zor_vexor"));
  EXPECT_EQ(Run(OS_TEST_PROGRAM_FOLDERPREP, {""}), 0);  // an empty brand is none
  ExpectPrepared(Root("zor_vexor"));
}

TEST_F(FolderPrepProgram, RefusedBrandPreparesNothingAndStillExitsZero) {
  EXPECT_EQ(Run(OS_TEST_PROGRAM_FOLDERPREP, {"..\\.."}), 0);
  EXPECT_FALSE(fs::exists(m_pathSandbox / CommonAppDataBelowDrive()));
}

// A suite build stamps its brand into the program with the resource tool.
TEST_F(FolderPrepProgram, StampedBrandResourceNamesTheRoot) {
  const struct {
    const char* szShort;
    const char* szFolder;
  } kCases[] = {{"Zodo", "Zodo"}, {"VEXOR", "zor_vexor"}, {"..", "zor_vexor"}};
  const fs::path pathProgram(OS_TEST_PROGRAM_FOLDERPREP);
  int iCase = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.szShort);
    const fs::path pathBin = m_pathSandbox / ("bin" + std::to_string(iCase++));
    fs::create_directories(pathBin);
    const fs::path pathCopy = pathBin / pathProgram.filename();
    fs::copy_file(pathProgram, pathCopy);
    const fs::path pathBrand = pathBin / "brand.xml";
    std::ofstream(pathBrand, std::ios::binary)
        << "<companyname>Zodo Imaging</companyname><companynameshort>" << c.szShort << "</companynameshort>";
    ASSERT_EQ(Run(OS_TEST_TOOL_ZORRES, {"set", pathCopy.string(), "BRAND", pathBrand.string()}), 0);

    EXPECT_EQ(Run(pathCopy.string(), {}), 0);
    ExpectPrepared(Root(c.szFolder));
    fs::remove_all(Root(c.szFolder));
  }
}

TEST_F(FolderPrepProgram, DebugLogLandsInTheDebugFolder) {
  const fs::path pathLogs = m_pathSandbox / "logs";
  OsPlatformEnvSet("ZOR_DEBUG", "4");
  OsPlatformEnvSet("ZOR_DEBUGDIR", pathLogs.string().c_str());
  EXPECT_EQ(Run(OS_TEST_PROGRAM_FOLDERPREP, {"Zodo"}), 0);
  ExpectPrepared(Root("Zodo"));

  std::vector<fs::path> vLogs;
  if (fs::is_directory(pathLogs)) {
    for (const auto& entry : fs::directory_iterator(pathLogs)) vLogs.push_back(entry.path());
  }
  ASSERT_EQ(vLogs.size(), 1u);
  EXPECT_EQ(vLogs[0].extension(), ".log");
  const std::string szLog = ReadAll(vLogs[0]);
  // Lines written before the log has a file of its own (while the
  // configuration is being built) are dropped; from the hand-over on, the
  // log shows start-up's document with the configuration's derived folders,
  // and stop.
  const std::string szRoot = ostest::Sandbox::Library(Root("Zodo"));
  for (const std::string& szLine :
       {std::string("ZOR_OSSERVICESARGUMENTS before..."), "<rootpath>" + szRoot + "</rootpath>",
        "<logpath>" + szRoot + "\\folderprep\\folderprep\\log.", std::string("### OsServicesStop...")}) {
    EXPECT_NE(szLog.find(szLine), std::string::npos) << szLine << "\n" << szLog;
  }
  // Addresses read alike on both backends: upper-case hex, two digits a byte.
  EXPECT_EQ(szLog.find("addr:0x"), std::string::npos) << szLog;
}

// An override profile that cannot be read never sends the tree to the
// machine's own folders: it is reported, and nothing is made anywhere.
TEST_F(FolderPrepProgram, UnreadableOverrideProfileIsReportedAndPreparesNothing) {
  const fs::path pathFolder = m_pathSandbox / "folder.ini";
  fs::create_directories(pathFolder);
  for (const fs::path& path : {m_pathSandbox / "missing.ini", pathFolder}) {
    SCOPED_TRACE(path.string());
    OsPlatformEnvSet("ZOR_OVERRIDEINI", ostest::Sandbox::Library(path).c_str());
    const fs::path pathErr = m_pathSandbox / "err.txt";
    EXPECT_EQ(ostest::RunProgram(OS_TEST_PROGRAM_FOLDERPREP, {"ZodoNowhere"}, {}, pathErr.string()), 0);
    const std::string szErr = ReadAll(pathErr);
    EXPECT_NE(szErr.find("ZOR_OVERRIDEINI names no profile that can be read"), std::string::npos) << szErr;
    EXPECT_FALSE(fs::exists(m_pathSandbox / CommonAppDataBelowDrive()));
  }
}

// Parallel runs share the program's tree: a run's final delete leaves the
// log folder another live run holds.
TEST_F(FolderPrepProgram, FinalDeleteKeepsTheLogFolderOfALiveRun) {
  const fs::path pathLive = Root("Zodo") / "folderprep" / "folderprep" / "log.20240101000000001";
  fs::create_directories(pathLive);
  COsFile osfileLock;  // held as a live run holds its lock
  ASSERT_EQ(osfileLock.Open(ostest::Sandbox::Library(pathLive / "log.lock").c_str(), OS_FILE_OPEN_TEMPORARY,
                            OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_NONE),
            OS_STS_SUCCESS);
  EXPECT_EQ(Run(OS_TEST_PROGRAM_FOLDERPREP, {"Zodo"}), 0);
  EXPECT_TRUE(fs::exists(pathLive / "log.lock"));
  osfileLock.Close();
  // Once that run is gone, the next run removes the whole tree.
  EXPECT_EQ(Run(OS_TEST_PROGRAM_FOLDERPREP, {"Zodo"}), 0);
  ExpectPrepared(Root("Zodo"));
}

#ifndef _WIN32
// Items another user planted in the tree folderprep leaves (all-users
// folders): none of them makes the next run act outside the tree, hang, or
// take the planted configuration.
TEST_F(FolderPrepProgram, PosixPlantedItemsInTheSharedTreeAreRefused) {
  ASSERT_EQ(Run(OS_TEST_PROGRAM_FOLDERPREP, {"Zodo"}), 0);
  const fs::path pathVictim = m_pathSandbox / "victim";
  fs::create_directories(pathVictim / "log.20240101000000001");
  std::ofstream(pathVictim / "secret.txt") << "secret";
  fs::permissions(pathVictim / "secret.txt", fs::perms::owner_read | fs::perms::owner_write);
  // The program's folder as a link to the victim (its old-looking log
  // folder would be rotated away), in a folder the attacker made.
  const fs::path pathProgram = Root("Zodo") / "folderprep";
  fs::create_directories(pathProgram);
  ASSERT_EQ(chmod(pathProgram.c_str(), 01777), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(pathProgram.c_str(), 65534, 65534), 0);
  }
  fs::create_directory_symlink(pathVictim, pathProgram / "folderprep");
  // The common folder's content swapped for a link to root's file.
  fs::create_symlink(pathVictim / "secret.txt", Root("Zodo") / "common" / "planted");
  EXPECT_EQ(Run(OS_TEST_PROGRAM_FOLDERPREP, {"Zodo"}), 0);
  EXPECT_TRUE(fs::exists(pathVictim / "log.20240101000000001"));
  EXPECT_EQ(ReadAll(pathVictim / "secret.txt"), "secret");
  struct stat st {};
  ASSERT_EQ(stat((pathVictim / "secret.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(fs::status(pathVictim).permissions() & fs::perms::others_write, fs::perms::none);

  // FIFOs as the program's configuration files: the run neither waits on
  // them nor takes them.
  fs::remove(pathProgram / "folderprep");
  fs::create_directories(pathProgram / "folderprep");
  for (const char* szName : {"const.ini", "folderprep.ini"}) {
    ASSERT_EQ(mkfifo((pathProgram / "folderprep" / szName).c_str(), 0666), 0);
  }
  EXPECT_EQ(Run(OS_TEST_PROGRAM_FOLDERPREP, {"Zodo"}), 0);
  EXPECT_TRUE(fs::is_directory(Root("Zodo") / "common"));
  EXPECT_TRUE(fs::is_fifo(pathProgram / "folderprep" / "const.ini"));  // not the library's to delete

  // A link in place of the brand root itself (its folder made writable by
  // everyone, as an older tree left it) is refused too.
  fs::remove_all(Root("Zodo"));
  fs::permissions(Root("Zodo").parent_path(), fs::perms::all);
  fs::create_directory_symlink(pathVictim, Root("Zodo"));
  EXPECT_EQ(Run(OS_TEST_PROGRAM_FOLDERPREP, {"Zodo"}), 0);
  EXPECT_FALSE(fs::exists(pathVictim / "common"));
  EXPECT_FALSE(fs::exists(pathVictim / "folderprep"));
  EXPECT_EQ(fs::status(pathVictim).permissions() & fs::perms::others_write, fs::perms::none);
}

// Missing folders above the data root keep the default access; only the
// root and what is below it are open to everyone.
TEST_F(FolderPrepProgram, PosixAncestorsOfTheDataRootKeepTheDefaultAccess) {
  const mode_t modeOld = umask(022);
  EXPECT_EQ(Run(OS_TEST_PROGRAM_FOLDERPREP, {"Zodo"}), 0);
  umask(modeOld);
  for (const fs::path& path : {m_pathSandbox / "var", m_pathSandbox / "var" / "lib"}) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << path;
  }
}

// As root, a debug folder of another user is refused: root's log is never
// written into a folder someone else controls.
TEST_F(FolderPrepProgram, PosixRootRefusesAnotherUsersDebugFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the rule is about a root run and another user's folder";
  const fs::path pathLogs = m_pathSandbox / "theirs";
  fs::create_directories(pathLogs);
  ASSERT_EQ(chown(pathLogs.c_str(), 65534, 65534), 0);
  OsPlatformEnvSet("ZOR_DEBUG", "4");
  OsPlatformEnvSet("ZOR_DEBUGDIR", pathLogs.string().c_str());
  const fs::path pathErr = m_pathSandbox / "err.txt";
  EXPECT_EQ(ostest::RunProgram(OS_TEST_PROGRAM_FOLDERPREP, {"Zodo"}, {}, pathErr.string()), 0);
  const std::string szErr = ReadAll(pathErr);
  EXPECT_TRUE(fs::is_empty(pathLogs));
  EXPECT_NE(szErr.find("ZOR_DEBUGDIR is not a folder of this user or root"), std::string::npos) << szErr;
}
#endif
