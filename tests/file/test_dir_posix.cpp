// POSIX only: links, FIFOs, modes, default access lists, moves across file
// systems and refusals by the system.
#include "cfg/os_coscfg.h"
#include "file/os_cosfile.h"
#include "platform/osplatform.h"

#include "dirfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using dirtest::DirTest;
using dirtest::Mode;
namespace fs = std::filesystem;

// A tree holding links to a folder and a file outside it: the delete removes
// the links and leaves what they point at alone.
TEST_F(DirTest, PosixDeleteRemovesLinksNotTheirTargets) {
  Mkdir("outside\\inner");
  Touch("outside\\inner\\precious.txt", "p");
  Touch("outside\\file.txt", "f");
  Mkdir("tree\\sub");
  Touch("tree\\sub\\a.txt");
  fs::create_directory_symlink(F("outside"), F("tree\\sub\\dirlink"));
  fs::create_symlink(F("outside\\file.txt"), F("tree\\filelink"));
  fs::create_directory_symlink(F("missing"), F("tree\\dangling"));

  EXPECT_EQ(OsFileDelete(P("tree").c_str(), OS_FILE_TYPE_DIRECTORY, true), OS_STS_SUCCESS);
  EXPECT_FALSE(Exists("tree"));
  EXPECT_EQ(Read("outside\\inner\\precious.txt"), "p");
  EXPECT_EQ(Read("outside\\file.txt"), "f");

  // A link named directly is a system item: removed with type 0, refused as a folder.
  fs::create_directory_symlink(F("outside"), F("toplink"));
  EXPECT_EQ(OsFileDelete(P("toplink").c_str(), OS_FILE_TYPE_DIRECTORY, true), OS_STS_FAILURE);
  EXPECT_EQ(OsFileDelete(P("toplink").c_str(), static_cast<EOSFILETYPE>(0), true), OS_STS_SUCCESS);
  EXPECT_FALSE(Exists("toplink"));
  EXPECT_EQ(Read("outside\\inner\\precious.txt"), "p");
}

TEST_F(DirTest, PosixSearchReportsLinksAndFifosAsSystemItems) {
  Mkdir("dir");
  fs::create_directory_symlink(F("dir"), F("link"));
  ASSERT_EQ(mkfifo(F("fifo").c_str(), 0644), 0);
  for (const char* szName : {"link", "fifo"}) {
    SCOPED_TRACE(szName);
    OsFileInfo info;
    ASSERT_EQ(OsFileFindFirst(P(szName).c_str(), &info), OS_STS_SUCCESS);
    EXPECT_EQ(info.eosfiletype, OS_FILE_TYPE_SYSTEM);
    OsFileFindClose(&info);
  }
  // A FIFO is neither copied (it would be read) nor deleted as a file.
  EXPECT_EQ(OsFileCopy(P("fifo").c_str(), P("copy").c_str()), OS_STS_FAILURE);
  EXPECT_FALSE(Exists("copy"));
  EXPECT_EQ(OsFileDelete(P("fifo").c_str(), static_cast<EOSFILETYPE>(0), false), OS_STS_FAILURE);
  EXPECT_TRUE(Exists("fifo"));
}

TEST_F(DirTest, PosixCopiesLinksAsLinksAndKeepsTheMode) {
  Mkdir("src\\real");
  Touch("src\\real\\f.txt", "f");
  Touch("src\\script", "#!");
  ASSERT_EQ(chmod(F("src\\script").c_str(), 0751), 0);
  fs::create_directory_symlink("real", F("src\\link"));
  EXPECT_EQ(OsFileCopyDirectory(P("src").c_str(), P("dst").c_str(), true), OS_STS_SUCCESS);
  EXPECT_TRUE(fs::is_symlink(F("dst\\link")));
  EXPECT_EQ(fs::read_symlink(F("dst\\link")), fs::path("real"));
  EXPECT_EQ(Read("dst\\real\\f.txt"), "f");
  EXPECT_EQ(Mode(F("dst\\script")), 0751u);
}

TEST_F(DirTest, PosixSetAccessSkipsLinks) {
  Mkdir("outside");
  Touch("outside\\o.txt");
  Mkdir("tree");
  Touch("tree\\t.txt");
  fs::create_directory_symlink(F("outside"), F("tree\\link"));
  ASSERT_EQ(OsFileSetAccess(P("tree").c_str(), OS_FILE_ACCESS_READ, true, 0), OS_STS_SUCCESS);
  EXPECT_EQ(Mode(F("tree\\t.txt")) & 0222, 0u);
  EXPECT_NE(Mode(F("outside")) & 0200, 0u);
  EXPECT_NE(Mode(F("outside\\o.txt")) & 0200, 0u);
}

// A read-only folder inside the tree is made writable before it is emptied.
// Root may unlink anyway, so the test shows the fault only for other users.
TEST_F(DirTest, PosixDeleteEmptiesReadOnlyFolders) {
  Mkdir("t\\ro");
  Touch("t\\ro\\f.txt");
  ASSERT_EQ(chmod(F("t\\ro").c_str(), 0555), 0);
  ASSERT_EQ(chmod(F("t").c_str(), 0500), 0);
  EXPECT_EQ(OsFileDelete(P("t").c_str(), OS_FILE_TYPE_DIRECTORY, true), OS_STS_SUCCESS);
  EXPECT_FALSE(Exists("t"));
}

TEST_F(DirTest, PosixDeleteRefusedBySystemAsNonRoot) {
  if (geteuid() == 0) GTEST_SKIP() << "the effective user is root, whom no mode refuses";
  Mkdir("locked");
  Touch("locked\\f.txt");
  ASSERT_EQ(chmod(F("locked").c_str(), 0500), 0);
  EXPECT_EQ(OsFileDelete(P("locked\\f.txt").c_str(), OS_FILE_TYPE_FILE, false), OS_STS_FAILURE);
  EXPECT_EQ(OsPlatformLastErrorGet(), 0u);
  EXPECT_EQ(OsFileCopy(P("locked\\f.txt").c_str(), P("locked\\g.txt").c_str()), OS_STS_FAILURE);
  EXPECT_EQ(OsFileCreateDirectory(P("locked\\sub").c_str()), OS_STS_FAILURE);
  ASSERT_EQ(chmod(F("locked").c_str(), 0700), 0);
  EXPECT_TRUE(Exists("locked\\f.txt"));
}

// An entry whose path does not fit ends the recursive delete with status 3
// instead of acting on a cut path.
TEST_F(DirTest, PosixTreeEntriesTooLongForTheBuffer) {
  const std::string szFolder(240 - P().size(), 'd');
  Mkdir(szFolder);
  Touch(szFolder + "\\" + std::string(40, 'e'));
  EXPECT_EQ(OsFileDelete(P(szFolder).c_str(), OS_FILE_TYPE_DIRECTORY, true), OS_STS_BADARG);
  EXPECT_TRUE(Exists(szFolder + "\\" + std::string(40, 'e')));
  EXPECT_EQ(OsFileCopyDirectory(P(szFolder).c_str(), P("c").c_str(), true), OS_STS_BADARG);

  // The search names the entry but has no path for it, and goes on.
  Touch(szFolder + "\\z");
  OsFileInfo info;
  std::vector<std::string> vLong, vFine;
  EOSSTS eossts = OsFileFindFirst((P(szFolder) + "\\*").c_str(), &info);
  while (eossts == OS_STS_SUCCESS || eossts == OS_STS_BADARG) {
    (eossts == OS_STS_BADARG ? vLong : vFine).push_back(info.szName);
    if (eossts == OS_STS_BADARG) {
      EXPECT_STREQ(info.szPath, "");
    }
    eossts = OsFileFindNext(&info);
  }
  OsFileFindClose(&info);
  EXPECT_EQ(vLong, std::vector<std::string>{std::string(40, 'e')});
  EXPECT_EQ(vFine, (std::vector<std::string>{".", "..", "z"}));
}

// The access set is for the folder asked for; missing folders above it get
// the default access, and a folder every user can write is sticky.
TEST_F(DirTest, PosixCreateWithAnAccessSetIgnoresTheUmask) {
  const OsSecurityAttributes ossecurity{0777};
  const mode_t modeOld = umask(022);
  const EOSSTS eossts = OsFileCreateDirectory(P("open\\sub").c_str(), &ossecurity);
  const EOSSTS eosstsPlain = OsFileCreateDirectory(P("plain").c_str());
  umask(modeOld);
  EXPECT_EQ(eossts, OS_STS_SUCCESS);
  EXPECT_EQ(eosstsPlain, OS_STS_SUCCESS);
  EXPECT_EQ(Mode(F("open")), 0755u);
  EXPECT_EQ(Mode(F("open\\sub")), 01777u);
  EXPECT_EQ(Mode(F("plain")), 0755u);
}

TEST_F(DirTest, PosixAccessRightsOpenTheTreeToEveryone) {
  Mkdir("shared\\sub");
  Touch("shared\\sub\\f.txt");
  Mkdir("outside");
  fs::create_directory_symlink(F("outside"), F("shared\\link"));
  ASSERT_EQ(chmod(F("shared\\sub\\f.txt").c_str(), 0600), 0);
  ASSERT_EQ(chmod(F("shared\\sub").c_str(), 0700), 0);
  ASSERT_EQ(chmod(F("outside").c_str(), 0700), 0);

  ASSERT_EQ(OsFileSetAccessRights((P("shared") + "\\").c_str(), OS_FILE_ACCESS_READWRITE), OS_STS_SUCCESS);
  EXPECT_EQ(Mode(F("shared")), 01777u);
  EXPECT_EQ(Mode(F("shared\\sub")), 01777u);
  EXPECT_EQ(Mode(F("shared\\sub\\f.txt")), 0666u);
  EXPECT_EQ(Mode(F("outside")), 0700u);  // the link is not followed

  // The default access list: version 2, then owner rwx, group and others rwx.
  unsigned char ab[64];
  const ssize_t sizeLen = getxattr(F("shared\\sub").c_str(), "system.posix_acl_default", ab, sizeof(ab));
  if (sizeLen < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) {
    GTEST_SKIP() << "this file system keeps no access lists; the mode bits were checked";
  }
  ASSERT_EQ(sizeLen, 28);
  const unsigned char abExpected[28] = {2,    0, 0, 0,                           //
                                        0x01, 0, 7, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // owner
                                        0x04, 0, 7, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // owning group
                                        0x20, 0, 7, 0, 0xFF, 0xFF, 0xFF, 0xFF};  // others
  EXPECT_EQ(std::memcmp(ab, abExpected, sizeof(abExpected)), 0);
  EXPECT_LT(getxattr(F("outside").c_str(), "system.posix_acl_default", ab, sizeof(ab)), 0);

  // Items made later inherit the access, whatever the umask.
  const mode_t modeOld = umask(077);
  Touch("shared\\sub\\new.txt");
  umask(modeOld);
  EXPECT_EQ(Mode(F("shared\\sub\\new.txt")), 0666u);

  // Read access adds read bits only.
  Mkdir("ro");
  ASSERT_EQ(chmod(F("ro").c_str(), 0700), 0);
  ASSERT_EQ(OsFileSetAccessRights(P("ro").c_str(), OS_FILE_ACCESS_READ), OS_STS_SUCCESS);
  EXPECT_EQ(Mode(F("ro")), 0755u);
}

TEST_F(DirTest, PosixMoveAcrossFileSystems) {
  struct stat stTmp {
  }, stShm{};
  if (stat("/dev/shm", &stShm) != 0 || stat(m_root.c_str(), &stTmp) != 0 || stShm.st_dev == stTmp.st_dev) {
    GTEST_SKIP() << "no second file system beside the test folder (/dev/shm)";
  }
  const std::string szOther = "/dev/shm/osfiledir-move-" + std::to_string(getpid());
  fs::remove_all(szOther);
  Touch("a.txt", "moved");
  ASSERT_EQ(chmod(F("a.txt").c_str(), 0640), 0);
  EXPECT_EQ(OsFileMove(P("a.txt").c_str(), szOther.c_str()), OS_STS_SUCCESS);
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_EQ(Mode(szOther), 0640u);
  // Back again, but not onto an existing file; a folder does not cross.
  Touch("a.txt", "here");
  EXPECT_EQ(OsFileMove(szOther.c_str(), P("a.txt").c_str()), OS_STS_FAILURE);
  EXPECT_EQ(Read("a.txt"), "here");
  Mkdir("dir");
  EXPECT_EQ(OsFileMove(P("dir").c_str(), (szOther + ".dir").c_str()), OS_STS_FAILURE);
  EXPECT_TRUE(Exists("dir"));
  fs::remove(szOther);
}

// Found times are UTC calendar records, also before 1970, on leap days and
// far ahead.
TEST_F(DirTest, PosixSearchTimesAreUtcRecords) {
  const struct {
    int64_t i64Seconds;
    long lNanoseconds;
    OsTimeRecord rec;
  } cases[] = {
      {951827696, 789000000, {2000, 2, 2, 29, 12, 34, 56, 789}},
      {-1, 0, {1969, 12, 3, 31, 23, 59, 59, 0}},
      {4102444800, 0, {2100, 1, 5, 1, 0, 0, 0, 0}},
      {-1000000000, 0, {1938, 4, 0, 24, 22, 13, 20, 0}},
      {10000000000, 999999999, {2286, 11, 6, 20, 17, 46, 40, 999}},  // within what ext4 keeps
  };
  Touch("f");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.i64Seconds);
    const timespec ats[2] = {{static_cast<time_t>(c.i64Seconds), c.lNanoseconds},
                             {static_cast<time_t>(c.i64Seconds), c.lNanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, F("f").c_str(), ats, 0), 0);
    OsFileInfo info;
    ASSERT_EQ(OsFileFindFirst(P("f").c_str(), &info), OS_STS_SUCCESS);
    const OsTimeRecord arec[2] = {info.ostimerecordModified, info.ostimerecordAccessed};
    OsFileFindClose(&info);
    for (const OsTimeRecord& rec : arec) {
      EXPECT_EQ(std::memcmp(&rec, &c.rec, sizeof(rec)), 0)
          << rec.wYear << "-" << rec.wMonth << "-" << rec.wDay << " " << rec.wHour << ":" << rec.wMinute << ":"
          << rec.wSecond << "." << rec.wMilliseconds << " day " << rec.wDayOfWeek;
    }
  }
}

// A search hands out "." and ".." first, then every name in byte order, also
// names that share long beginnings or end inside them.
TEST_F(DirTest, PosixSearchSortsNamesInByteOrder) {
  std::vector<std::string> vNames = {"abcdefgh2",         "abcdefgh10", "abcdefgh",  "abc",       "abcdefghi", "Z",
                                     "\xC3\xA9t\xC3\xA9", "abcdefgg",   "abcdefgh1", "abcdefgh~", "a",         "_"};
  for (const std::string& szName : vNames) Touch(szName);
  std::sort(vNames.begin(), vNames.end());
  vNames.insert(vNames.begin(), {".", ".."});
  std::vector<std::string> vFound;
  OsFileInfo info;
  for (EOSSTS eossts = OsFileFindFirst(P("*").c_str(), &info); eossts == OS_STS_SUCCESS;
       eossts = OsFileFindNext(&info)) {
    vFound.push_back(info.szName);
  }
  OsFileFindClose(&info);
  EXPECT_EQ(vFound, vNames);
}
