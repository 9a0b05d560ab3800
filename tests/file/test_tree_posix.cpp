// POSIX only: a folder every user can write (as the brand's data tree is),
// with items another user planted there. Nothing the library does there may
// reach an item outside through a link, block on a FIFO, or widen the access
// of a file that has another name elsewhere.
#include "file/os_cosfile.h"
#include "platform/osplatform.h"

#include "dirfixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using dirtest::DirTest;
using dirtest::Mode;
namespace fs = std::filesystem;

namespace {

// The uid of "nobody", an item's owner when root plants it for the attacker.
constexpr uid_t kNobody = 65534;

class SharedTree : public DirTest {
protected:
  void SetUp() override {
    DirTest::SetUp();
    // "shared" stands for the data tree (open to everyone); "victim" for
    // root's files elsewhere.
    Mkdir("shared");
    ASSERT_EQ(chmod(F("shared").c_str(), 01777), 0);
    Mkdir("victim");
    Touch("victim\\secret.txt", "secret");
    ASSERT_EQ(chmod(F("victim\\secret.txt").c_str(), 0600), 0);
  }

  void PlantLink(const std::string& a_szTarget, const std::string& a_szName) const {
    fs::create_symlink(F(a_szTarget), F(a_szName));
  }
};

}  // namespace

// Opening a planted name never goes through a link, whatever the kind of
// open, and never truncates or writes what the link points at.
TEST_F(SharedTree, FileOpenRefusesALinkPlantedInItsPlace) {
  PlantLink("victim\\secret.txt", "shared\\log.lock");
  for (const EOSFILEOPEN eosfileopen :
       {OS_FILE_OPEN_CREATE, OS_FILE_OPEN_EXISTING, OS_FILE_OPEN_ALWAYS, OS_FILE_OPEN_TEMPORARY}) {
    SCOPED_TRACE(eosfileopen);
    COsFile osfile;
    EXPECT_NE(osfile.Open(P("shared\\log.lock").c_str(), eosfileopen, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_NONE),
              OS_STS_SUCCESS);
    osfile.Close();
    EXPECT_EQ(Read("victim\\secret.txt"), "secret");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(F("shared\\log.lock"))));
  }
  EXPECT_EQ(Mode(F("victim\\secret.txt")), 0600u);
}

// A FIFO in place of a file never blocks an open, and is refused.
TEST_F(SharedTree, FileOpenRefusesAFifoWithoutWaiting) {
  ASSERT_EQ(mkfifo(F("shared\\folderprep.ini").c_str(), 0666), 0);
  const auto start = std::chrono::steady_clock::now();
  for (const EOSFILEACCESS eosfileaccess : {OS_FILE_ACCESS_READ, OS_FILE_ACCESS_WRITE, OS_FILE_ACCESS_READWRITE}) {
    COsFile osfile;
    EXPECT_NE(osfile.Open(P("shared\\folderprep.ini").c_str(), OS_FILE_OPEN_ALWAYS, eosfileaccess,
                          OS_FILE_SHARE_READWRITE),
              OS_STS_SUCCESS);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Folders: a link where a folder is expected is neither created through nor
// deleted through nor searched.
TEST_F(SharedTree, FolderOperationsRefuseALinkOnTheWay) {
  Mkdir("victim\\folderprep\\log.20240101000000001");
  PlantLink("victim", "shared\\brand");
  EXPECT_EQ(OsFileCreateDirectory(P("shared\\brand\\common").c_str()), OS_STS_FAILURE);
  EXPECT_FALSE(Exists("victim\\common"));
  EXPECT_EQ(OsFileDelete(P("shared\\brand\\folderprep").c_str(), OS_FILE_TYPE_DIRECTORY, true), OS_STS_FAILURE);
  EXPECT_EQ(OsFileSetAccess(P("shared\\brand\\secret.txt").c_str(), OS_FILE_ACCESS_READWRITE, false, 0),
            OS_STS_FAILURE);
  OsFileInfo info{};
  EXPECT_NE(OsFileFindFirst(P("shared\\brand\\folderprep\\log.*").c_str(), &info), OS_STS_SUCCESS);
  OsFileFindClose(&info);
  EXPECT_TRUE(Exists("victim\\folderprep\\log.20240101000000001"));
  EXPECT_EQ(Mode(F("victim\\secret.txt")), 0600u);
  // The same link in a folder only this user can write is the user's own.
  PlantLink("victim", "private");
  EXPECT_EQ(OsFileCreateDirectory(P("private\\mine").c_str()), OS_STS_SUCCESS);
  EXPECT_TRUE(Exists("victim\\mine"));
}

// The all-users walk changes items themselves: a link is left alone, and a
// file that has another name elsewhere keeps its access.
TEST_F(SharedTree, AccessForEveryoneTouchesNothingOutside) {
  Mkdir("shared\\common");
  PlantLink("victim\\secret.txt", "shared\\common\\swapped");
  ASSERT_EQ(link(F("victim\\secret.txt").c_str(), F("shared\\common\\hardlink").c_str()), 0);
  Touch("shared\\common\\own.txt");
  ASSERT_EQ(chmod(F("shared\\common\\own.txt").c_str(), 0600), 0);
  EXPECT_EQ(OsFileSetAccessRights(P("shared").c_str(), OS_FILE_ACCESS_READWRITE), OS_STS_SUCCESS);
  EXPECT_EQ(Mode(F("victim\\secret.txt")), 0600u);
  EXPECT_EQ(Mode(F("shared\\common\\own.txt")), 0666u);
  EXPECT_EQ(Mode(F("shared\\common")), 01777u);
  // The read-only switch never goes through the link either.
  EXPECT_EQ(OsFileSetAccess(P("shared").c_str(), OS_FILE_ACCESS_READ, true, 0), OS_STS_SUCCESS);
  EXPECT_EQ(Mode(F("victim\\secret.txt")), 0600u);
  OsFileSetAccess(P("shared").c_str(), OS_FILE_ACCESS_READWRITE, true, 0);
}

// What the library makes in a shared folder is open to every user whatever
// the umask, folders sticky; elsewhere the umask holds.
TEST_F(SharedTree, ItemsMadeInASharedFolderAreOpenToEveryone) {
  const mode_t modeOld = umask(077);
  const EOSSTS eosstsFolder = OsFileCreateDirectory(P("shared\\a\\b").c_str());
  COsFile osfile;
  const EOSSTS eosstsFile =
      osfile.Open(P("shared\\a\\b\\new.log").c_str(), OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_READ);
  osfile.Close();
  const EOSSTS eosstsPrivate = OsFileCreateDirectory(P("private").c_str());
  umask(modeOld);
  ASSERT_EQ(eosstsFolder, OS_STS_SUCCESS);
  ASSERT_EQ(eosstsFile, OS_STS_SUCCESS);
  ASSERT_EQ(eosstsPrivate, OS_STS_SUCCESS);
  EXPECT_EQ(Mode(F("shared\\a")), 01777u);
  EXPECT_EQ(Mode(F("shared\\a\\b")), 01777u);
  EXPECT_EQ(Mode(F("shared\\a\\b\\new.log")), 0666u);
  EXPECT_EQ(Mode(F("private")), 0700u);
}

// On POSIX '\' is a character of a name: such a name found by a search would
// name another item in the library's paths, so searches pass it over.
TEST_F(SharedTree, SearchesPassOverNamesWithABackslash) {
  ASSERT_EQ(mkdir((F("shared").string() + "/log.\\..\\..\\victim").c_str(), 0777), 0);
  Mkdir("shared\\log.20240101000000001");
  std::vector<std::string> vNames;
  OsFileInfo info{};
  for (EOSSTS eossts = OsFileFindFirst(P("shared\\log.*").c_str(), &info); eossts == OS_STS_SUCCESS;
       eossts = OsFileFindNext(&info)) {
    vNames.push_back(info.szName);
  }
  OsFileFindClose(&info);
  EXPECT_EQ(vNames, std::vector<std::string>{"log.20240101000000001"});
  EXPECT_EQ(OsFileCopyDirectory(P("shared").c_str(), P("copy").c_str(), true), OS_STS_SUCCESS);
  EXPECT_EQ(Names("copy"), std::set<std::string>{"log.20240101000000001"});
  EXPECT_EQ(Names("victim"), std::set<std::string>{"secret.txt"});
}

// Another user's folder in a sticky folder cannot be removed by this user:
// a recursive delete leaves it whole instead of emptying it.
TEST_F(SharedTree, AnotherUsersFolderIsLeftWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user and act as a third";
  Mkdir("shared\\theirs");
  Touch("shared\\theirs\\log.txt");
  ASSERT_EQ(chmod(F("shared\\theirs").c_str(), 0777), 0);
  ASSERT_EQ(chown(F("shared\\theirs").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(F("shared").c_str(), kNobody, kNobody), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A third user, neither the folder's owner nor root.
    if (setresgid(65533, 65533, 65533) != 0 || setresuid(65533, 65533, 65533) != 0) _exit(2);
    _exit(OsFileDelete(P("shared\\theirs").c_str(), OS_FILE_TYPE_DIRECTORY, true) == OS_STS_SUCCESS ? 1 : 0);
  }
  int iStatus = 0;
  ASSERT_EQ(waitpid(pid, &iStatus, 0), pid);
  EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << iStatus;
  EXPECT_TRUE(Exists("shared\\theirs\\log.txt"));
}

// A process running as root takes configuration only from files of root or
// its own user.
TEST_F(SharedTree, ConfigurationOfAnotherUserIsNotTrustedByRoot) {
  Touch("shared\\const.ini", "[main]\r\nDebug=1\r\n");
  COsFile osfile;
  ASSERT_EQ(osfile.Open(P("shared\\const.ini").c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ),
            OS_STS_SUCCESS);
  EXPECT_TRUE(osfile.IsTrustedSource());
  osfile.Close();
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  ASSERT_EQ(chown(F("shared\\const.ini").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(osfile.Open(P("shared\\const.ini").c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ),
            OS_STS_SUCCESS);
  EXPECT_FALSE(osfile.IsTrustedSource());
}
