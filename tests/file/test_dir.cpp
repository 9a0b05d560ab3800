// Creating, deleting, moving and copying; current and temporary folders;
// the read-only state and access rights. Both backends.
#include "file/os_cosfile.h"
#include "platform/osplatform.h"

#include "dirfixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using dirtest::DirTest;
namespace fs = std::filesystem;

namespace {

// True only when OsFileFindFirst finds the path and reports access exactly OS_FILE_ACCESS_READ, so
// a missing path reads as not read-only. The find is closed whatever the lookup returned.
bool ReadOnly(const std::string& a_szPath) {
  OsFileInfo info;
  const EOSSTS eossts = OsFileFindFirst(a_szPath.c_str(), &info);
  const bool bReadOnly = eossts == OS_STS_SUCCESS && info.eosfileaccess == OS_FILE_ACCESS_READ;
  OsFileFindClose(&info);
  return bReadOnly;
}

}  // namespace

TEST_F(DirTest, CreateMakesMissingParentsAndReportsExisting) {
  Mkdir("a");
  // Only "a" exists beforehand, so this call must make both "a\b" and "a\b\c". Repeating it on the
  // finished tree must report OS_STS_EXISTS rather than success.
  EXPECT_EQ(OsFileCreateDirectory(P("a\\b\\c").c_str()), OS_STS_SUCCESS);
  EXPECT_TRUE(fs::is_directory(F("a\\b\\c")));
  EXPECT_EQ(OsFileCreateDirectory(P("a\\b\\c").c_str()), OS_STS_EXISTS);
  // Mixed separators, doubled separators and a trailing separator are all expected to collapse to
  // the plain tree a\x\y.
  EXPECT_EQ(OsFileCreateDirectory(P("a//x\\\\y\\").c_str()), OS_STS_SUCCESS);
  EXPECT_TRUE(fs::is_directory(F("a\\x\\y")));

  // A component that is a file: nothing below it can be made.
  Touch("file");
  EXPECT_EQ(OsFileCreateDirectory(P("file\\sub\\deeper").c_str()), OS_STS_FAILURE);
  // After this failure the platform's last-error value is expected to be 0.
  EXPECT_EQ(OsPlatformLastErrorGet(), 0u);
  // A file standing where the folder would go still counts as existing, not as a failure.
  EXPECT_EQ(OsFileCreateDirectory(P("file").c_str()), OS_STS_EXISTS);

  EXPECT_EQ(OsFileCreateDirectory(nullptr), OS_STS_FAILURE);
  // The 300-character last component makes the whole path too long. The call must refuse it with
  // BADARG, not try and fail.
  const std::string szLong = P("long\\" + std::string(300, 'n'));
  EXPECT_EQ(OsFileCreateDirectory(szLong.c_str()), OS_STS_BADARG);
  EXPECT_FALSE(Exists("long"));  // refused before anything was made
}

// Several creators racing for the same new tree: a component another one
// made between the look-up and the creation counts as present.
TEST_F(DirTest, CreateRacingCreatorsAllSucceed) {
  // Six threads each build the same seven-level tree, repeated over 20 rounds. Each round uses a
  // new root "raceN", so every round starts from nothing.
  constexpr int kThreads = 6;
  for (int iRound = 0; iRound < 20; ++iRound) {
    const std::string szPath = P("race" + std::to_string(iRound) + "\\a\\b\\c\\d\\e\\f");
    // A spin barrier. Each thread counts itself in and waits until all six have arrived, so the
    // creations start as close together as possible.
    std::atomic<int> iReady{0};
    // Seeded with BADARG so that a slot no thread ever wrote would fail the check after the joins.
    std::vector<EOSSTS> veossts(kThreads, OS_STS_BADARG);
    std::vector<std::thread> vThreads;
    for (int i = 0; i < kThreads; ++i) {
      vThreads.emplace_back([&, i] {
        ++iReady;
        while (iReady.load() < kThreads) {
        }
        veossts[static_cast<size_t>(i)] = OsFileCreateDirectory(szPath.c_str());
      });
    }
    for (std::thread& thread : vThreads) thread.join();
    // Either outcome is accepted for each thread. The failing status is streamed into the message.
    for (const EOSSTS eossts : veossts) EXPECT_TRUE(eossts == OS_STS_SUCCESS || eossts == OS_STS_EXISTS) << eossts;
    EXPECT_TRUE(fs::is_directory(dirtest::FsPath(szPath)));
  }
}

TEST_F(DirTest, CreateRelativeToTheCurrentFolder) {
  char szSaved[OS_PATH_MAX];
  // The process-wide current folder is saved here and restored below, so later tests are not run
  // from inside the fixture folder.
  ASSERT_EQ(OsFileGetCurrentDirectory(szSaved, sizeof(szSaved)), OS_STS_SUCCESS);
  ASSERT_EQ(OsFileSetCurrentDirectory(P().c_str()), OS_STS_SUCCESS);
  const EOSSTS eossts = OsFileCreateDirectory("rel\\x");
  // The folder is restored before any EXPECT, so a failed create still leaves the current folder
  // as it was.
  ASSERT_EQ(OsFileSetCurrentDirectory(szSaved), OS_STS_SUCCESS);
  EXPECT_EQ(eossts, OS_STS_SUCCESS);
  EXPECT_TRUE(fs::is_directory(F("rel\\x")));
}

TEST_F(DirTest, DeleteTreeWithReadOnlyItems) {
  Mkdir("t\\sub\\deep");
  Touch("t\\a.txt");
  Touch("t\\sub\\b.txt");
  Touch("t\\sub\\deep\\c.txt");
  // Recursive read-only is set on the whole tree first. The next line confirms it reached the
  // deepest file before the delete is tried.
  ASSERT_EQ(OsFileSetAccess(P("t").c_str(), OS_FILE_ACCESS_READ, true, 0), OS_STS_SUCCESS);
  ASSERT_TRUE(ReadOnly(P("t\\sub\\deep\\c.txt")));
  // A recursive delete must remove read-only files and folders as well.
  EXPECT_EQ(OsFileDelete(P("t").c_str(), OS_FILE_TYPE_DIRECTORY, true), OS_STS_SUCCESS);
  EXPECT_FALSE(Exists("t"));
}

TEST_F(DirTest, DeleteRefusals) {
  Mkdir("d");
  Touch("d\\f.txt");
  Touch("g.txt");
  Mkdir("empty");
  // Each case must be refused and leave the tree untouched. The two Names checks after the loop
  // confirm that nothing was removed.
  const struct {
    std::string szPath;
    EOSFILETYPE eosfiletype;
    bool bRecursive;
    EOSSTS eossts;
  } cases[] = {
      {P("d"), OS_FILE_TYPE_DIRECTORY, false, OS_STS_FAILURE},  // not empty
      {P("d"), OS_FILE_TYPE_FILE, true, OS_STS_FAILURE},        // type mismatch
      {P("g.txt"), OS_FILE_TYPE_DIRECTORY, true, OS_STS_FAILURE},
      {P("missing"), static_cast<EOSFILETYPE>(0), true, OS_STS_FAILURE},
      {P("d\\*"), OS_FILE_TYPE_FILE, false, OS_STS_BADARG},
      {P("*"), static_cast<EOSFILETYPE>(0), true, OS_STS_BADARG},
      {P("g.tx?"), OS_FILE_TYPE_FILE, false, OS_STS_BADARG},
      {P("d\\."), OS_FILE_TYPE_DIRECTORY, true, OS_STS_BADARG},
      {P("d\\.."), OS_FILE_TYPE_DIRECTORY, true, OS_STS_BADARG},
  };
  // SCOPED_TRACE tags any failure with the path of the case that caused it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szPath);
    EXPECT_EQ(OsFileDelete(c.szPath.c_str(), c.eosfiletype, c.bRecursive), c.eossts);
  }
  EXPECT_EQ(Names(), (std::set<std::string>{"d", "empty", "g.txt"}));
  EXPECT_EQ(Names("d"), (std::set<std::string>{"f.txt"}));
  // A null path gives BADARG.
  EXPECT_EQ(OsFileDelete(nullptr, OS_FILE_TYPE_FILE, false), OS_STS_BADARG);

  // Type 0 accepts either kind; an empty folder goes without the flag.
  EXPECT_EQ(OsFileDelete(P("g.txt").c_str(), static_cast<EOSFILETYPE>(0), false), OS_STS_SUCCESS);
  // A trailing separator on the folder name is accepted.
  EXPECT_EQ(OsFileDelete((P("empty") + "\\").c_str(), OS_FILE_TYPE_DIRECTORY, false), OS_STS_SUCCESS);
  EXPECT_EQ(Names(), (std::set<std::string>{"d"}));
}

// A path longer than its buffer, cut, would name an existing folder: the
// delete must refuse it rather than remove that folder.
TEST_F(DirTest, DeleteRefusesAPathWhoseCutFormNamesAnAncestor) {
  // The ancestor plus one separator fills the 259 characters a buffer keeps.
  const size_t sizetName = 258 - P().size() - 1;
  // The name length is chosen so that P(szName) comes to 258 characters. For example, a
  // 40-character P() gives 217 'k's.
  const std::string szName(sizetName, 'k');
  std::error_code ec;
  fs::create_directories(F(szName), ec);
  // Some file systems reject a component this long; the test is skipped there rather than failed.
  if (ec) GTEST_SKIP() << "this system cannot make a 258-character folder: " << ec.message();
  Touch(szName + "\\keep.txt");
  // The path is padded with 'z' to exactly 300 characters. Its first 259 are the existing folder
  // plus one separator.
  const std::string szLong = P(szName) + "\\" + std::string(300 - P(szName).size() - 1, 'z');
  ASSERT_EQ(szLong.size(), 300u);
  // Each path-taking call below must reject the over-long path with BADARG. None of them may act
  // on the ancestor its cut form would name.
  EXPECT_EQ(OsFileDelete(szLong.c_str(), OS_FILE_TYPE_DIRECTORY, true), OS_STS_BADARG);
  EXPECT_EQ(OsFileDelete(szLong.c_str(), static_cast<EOSFILETYPE>(0), true), OS_STS_BADARG);
  EXPECT_EQ(OsFileSetAccess(szLong.c_str(), OS_FILE_ACCESS_READ, true, 0), OS_STS_BADARG);
  EXPECT_EQ(OsFileSetAccessRights(szLong.c_str(), OS_FILE_ACCESS_READ), OS_STS_BADARG);
  EXPECT_EQ(OsFileMove(szLong.c_str(), P("moved").c_str()), OS_STS_BADARG);
  EXPECT_EQ(OsFileCopyDirectory(szLong.c_str(), P("copy").c_str(), true), OS_STS_BADARG);
  // Afterwards keep.txt is still present and still writable, and no "moved" or "copy" entry
  // appeared.
  EXPECT_TRUE(Exists(szName + "\\keep.txt"));
  EXPECT_FALSE(ReadOnly(P(szName + "\\keep.txt")));
  EXPECT_EQ(Names(), (std::set<std::string>{szName}));
}

TEST_F(DirTest, MoveNeverReplaces) {
  Touch("a.txt", "A");
  Touch("b.txt", "B");
  Mkdir("dir");
  // Moving onto an existing file must fail, and the platform last error is expected to be 0. The
  // reads below prove neither file changed.
  EXPECT_EQ(OsFileMove(P("a.txt").c_str(), P("b.txt").c_str()), OS_STS_FAILURE);
  EXPECT_EQ(OsPlatformLastErrorGet(), 0u);
  EXPECT_EQ(OsFileMove(P("dir").c_str(), P("b.txt").c_str()), OS_STS_FAILURE);
  EXPECT_EQ(Read("a.txt"), "A");
  EXPECT_EQ(Read("b.txt"), "B");

  // A move can rename a file while placing it inside another folder.
  EXPECT_EQ(OsFileMove(P("a.txt").c_str(), P("dir\\c.txt").c_str()), OS_STS_SUCCESS);
  EXPECT_EQ(Read("dir\\c.txt"), "A");
  EXPECT_EQ(OsFileMove(P("dir").c_str(), P("dir2").c_str()), OS_STS_SUCCESS);
  EXPECT_EQ(Names(), (std::set<std::string>{"b.txt", "dir2"}));
  // A missing source gives FAILURE, while a null argument on either side gives BADARG.
  EXPECT_EQ(OsFileMove(P("missing").c_str(), P("x").c_str()), OS_STS_FAILURE);
  EXPECT_EQ(OsFileMove(nullptr, P("x").c_str()), OS_STS_BADARG);
  EXPECT_EQ(OsFileMove(P("b.txt").c_str(), nullptr), OS_STS_BADARG);
}

TEST_F(DirTest, CopyNeverOverwritesAndKeepsTimeAndReadOnly) {
  // The source holds 70000 bytes, and the copy must reproduce them all.
  Touch("src.bin", std::string(70000, 's'));
  // The time is set 50 hours back so that a copy stamped with the current time could not pass the
  // check below.
  const auto timeOld = fs::file_time_type::clock::now() - std::chrono::hours(50);
  fs::last_write_time(F("src.bin"), timeOld);
  ASSERT_EQ(OsFileSetAccess(P("src.bin").c_str(), OS_FILE_ACCESS_READ, false, 0), OS_STS_SUCCESS);

  EXPECT_EQ(OsFileCopy(P("src.bin").c_str(), P("dst.bin").c_str()), OS_STS_SUCCESS);
  EXPECT_EQ(Read("dst.bin"), std::string(70000, 's'));
  // The difference is cut to whole seconds, so any gap under one second in either direction counts
  // as equal.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(fs::last_write_time(F("dst.bin")) - timeOld).count(), 0);
  // The read-only state set on the source must carry over to the copy.
  EXPECT_TRUE(ReadOnly(P("dst.bin")));

  Touch("other.txt", "keep");
  // An existing destination is never overwritten: the call fails, the last error is expected to be
  // 0, and the old content stays.
  EXPECT_EQ(OsFileCopy(P("src.bin").c_str(), P("other.txt").c_str()), OS_STS_FAILURE);
  EXPECT_EQ(OsPlatformLastErrorGet(), 0u);
  EXPECT_EQ(Read("other.txt"), "keep");
  // A failed copy from a missing source must not leave an empty destination behind.
  EXPECT_EQ(OsFileCopy(P("missing").c_str(), P("new.txt").c_str()), OS_STS_FAILURE);
  EXPECT_FALSE(Exists("new.txt"));
  EXPECT_EQ(OsFileCopy(nullptr, P("x").c_str()), OS_STS_BADARG);
  EXPECT_EQ(OsFileCopy(P("src.bin").c_str(), nullptr), OS_STS_BADARG);
}

TEST_F(DirTest, CopyDirectoryWithAndWithoutSubfolders) {
  Mkdir("src\\sub\\deep");
  Touch("src\\f1.txt", "1");
  Touch("src\\sub\\f2.txt", "2");
  Touch("src\\sub\\deep\\f3.txt", "3");

  // With the flag false only top-level files are copied, and the "sub" folder is skipped.
  EXPECT_EQ(OsFileCopyDirectory(P("src").c_str(), P("flat").c_str(), false), OS_STS_SUCCESS);
  EXPECT_EQ(Names("flat"), (std::set<std::string>{"f1.txt"}));

  // The destination's missing parent "all" is created along the way.
  EXPECT_EQ(OsFileCopyDirectory(P("src").c_str(), P("all\\below").c_str(), true), OS_STS_SUCCESS);
  EXPECT_EQ(Read("all\\below\\f1.txt"), "1");
  EXPECT_EQ(Read("all\\below\\sub\\f2.txt"), "2");
  EXPECT_EQ(Read("all\\below\\sub\\deep\\f3.txt"), "3");

  EXPECT_EQ(OsFileCopyDirectory(nullptr, P("x").c_str(), true), OS_STS_BADARG);
  EXPECT_EQ(OsFileCopyDirectory(P("src").c_str(), nullptr, true), OS_STS_BADARG);
  // A missing source gives NOFILE, while a source that is a file gives FAILURE. Neither creates
  // "x".
  EXPECT_EQ(OsFileCopyDirectory(P("missing").c_str(), P("x").c_str(), true), OS_STS_NOFILE);
  EXPECT_EQ(OsFileCopyDirectory(P("src\\f1.txt").c_str(), P("x").c_str(), true), OS_STS_FAILURE);
  EXPECT_FALSE(Exists("x"));
}

TEST_F(DirTest, CopyDirectoryGoesOnPastAFailingEntry) {
  Mkdir("src\\sub");
  Touch("src\\a.txt", "a");
  Touch("src\\b.txt", "b");
  Touch("src\\c.txt", "c");
  Touch("src\\sub\\d.txt", "d");
  Mkdir("dst\\sub");
  Touch("dst\\b.txt", "old");  // refused: never overwritten
  Touch("dst\\sub\\d.txt", "old");
  // The overall result is FAILURE because b.txt and sub\d.txt already exist. The reads below show
  // the other entries were still copied and the old ones kept.
  EXPECT_EQ(OsFileCopyDirectory(P("src").c_str(), P("dst").c_str(), true), OS_STS_FAILURE);
  EXPECT_EQ(Read("dst\\a.txt"), "a");
  EXPECT_EQ(Read("dst\\b.txt"), "old");
  EXPECT_EQ(Read("dst\\c.txt"), "c");
  EXPECT_EQ(Read("dst\\sub\\d.txt"), "old");
}

TEST_F(DirTest, SetAccessOnItemsAndTrees) {
  Mkdir("t\\sub");
  Touch("t\\a.txt");
  Touch("t\\sub\\b.txt");
  // A doubled trailing separator is accepted on the recursive call.
  ASSERT_EQ(OsFileSetAccess((P("t") + "\\\\").c_str(), OS_FILE_ACCESS_READ, true, 0), OS_STS_SUCCESS);
  EXPECT_TRUE(ReadOnly(P("t\\a.txt")));
  EXPECT_TRUE(ReadOnly(P("t\\sub\\b.txt")));

  // Another access value changes nothing.
  EXPECT_EQ(OsFileSetAccess(P("t").c_str(), OS_FILE_ACCESS_WRITE, true, 0), OS_STS_BADARG);
  EXPECT_TRUE(ReadOnly(P("t\\sub\\b.txt")));

  ASSERT_EQ(OsFileSetAccess(P("t").c_str(), OS_FILE_ACCESS_READWRITE, true, 0), OS_STS_SUCCESS);
  EXPECT_FALSE(ReadOnly(P("t\\a.txt")));
  EXPECT_FALSE(ReadOnly(P("t\\sub\\b.txt")));

  // Without the flag only the item itself.
  ASSERT_EQ(OsFileSetAccess(P("t\\sub\\b.txt").c_str(), OS_FILE_ACCESS_READ, false, 0), OS_STS_SUCCESS);
  // Without the recursive flag the folder's own files keep their state, as a.txt shows.
  ASSERT_EQ(OsFileSetAccess(P("t").c_str(), OS_FILE_ACCESS_READ, false, 0), OS_STS_SUCCESS);
  EXPECT_FALSE(ReadOnly(P("t\\a.txt")));
  EXPECT_TRUE(ReadOnly(P("t\\sub\\b.txt")));
  // The folder's own read-only state is checked only outside Wine.
  if (!dirtest::UnderWine()) {  // wine keeps no read-only folders
    EXPECT_TRUE(ReadOnly(P("t")));
  }

  // A missing path gives NOFILE and a null path BADARG; SetAccessRights below answers null with
  // FAILURE instead.
  EXPECT_EQ(OsFileSetAccess(P("missing").c_str(), OS_FILE_ACCESS_READ, false, 0), OS_STS_NOFILE);
  EXPECT_EQ(OsFileSetAccess(nullptr, OS_FILE_ACCESS_READ, false, 0), OS_STS_BADARG);
}

TEST_F(DirTest, SetAccessRightsArguments) {
  // Nothing to do for no access, whatever the path.
  EXPECT_EQ(OsFileSetAccessRights(P("missing").c_str(), OS_FILE_ACCESS_NONE), OS_STS_SUCCESS);
  EXPECT_FALSE(Exists("missing"));
  EXPECT_EQ(OsFileSetAccessRights(P("missing").c_str(), OS_FILE_ACCESS_READWRITE), OS_STS_FAILURE);
  // The cast value 7 is expected to fail even on the existing fixture folder.
  EXPECT_EQ(OsFileSetAccessRights(P().c_str(), static_cast<EOSFILEACCESS>(7)), OS_STS_FAILURE);
  EXPECT_EQ(OsFileSetAccessRights(nullptr, OS_FILE_ACCESS_READWRITE), OS_STS_FAILURE);
  Mkdir("shared\\sub");
  // A mixed trailing separator pair after the folder name is accepted.
  EXPECT_EQ(OsFileSetAccessRights((P("shared") + "\\/").c_str(), OS_FILE_ACCESS_READWRITE), OS_STS_SUCCESS);
}

TEST_F(DirTest, CurrentFolder) {
  char szSaved[OS_PATH_MAX];
  ASSERT_EQ(OsFileGetCurrentDirectory(szSaved, sizeof(szSaved)), OS_STS_SUCCESS);
  char szSmall[2];
  // A two-byte buffer cannot hold the current folder, so the call reports RESOURCE.
  EXPECT_EQ(OsFileGetCurrentDirectory(szSmall, sizeof(szSmall)), OS_STS_RESOURCE);
  Mkdir("here");
  ASSERT_EQ(OsFileSetCurrentDirectory(P("here").c_str()), OS_STS_SUCCESS);
  char szNow[OS_PATH_MAX];
  const EOSSTS eossts = OsFileGetCurrentDirectory(szNow, sizeof(szNow));
  // The saved folder is restored before the result is checked, for the same reason as in the
  // relative-create test.
  ASSERT_EQ(OsFileSetCurrentDirectory(szSaved), OS_STS_SUCCESS);
  EXPECT_EQ(eossts, OS_STS_SUCCESS);
  // Compared against the canonical form of "here", so the two paths must name the same folder once
  // resolved.
  EXPECT_EQ(fs::path(dirtest::FsPath(szNow)), fs::canonical(F("here")));
  EXPECT_EQ(OsFileSetCurrentDirectory(P("missing").c_str()), OS_STS_FAILURE);
  // A failed change of folder is expected to leave the platform last error at 0.
  EXPECT_EQ(OsPlatformLastErrorGet(), 0u);
  EXPECT_EQ(OsFileSetCurrentDirectory(nullptr), OS_STS_BADARG);
}

TEST_F(DirTest, TempNames) {
  char szName1[OS_PATH_MAX], szName2[OS_PATH_MAX];
  // Two calls with the same folder and prefix must give different names.
  ASSERT_EQ(OsFileTempName(P().c_str(), szName1, "abcdef", sizeof(szName1)), OS_STS_SUCCESS);
  ASSERT_EQ(OsFileTempName(P().c_str(), szName2, "abcdef", sizeof(szName2)), OS_STS_SUCCESS);
  EXPECT_NE(std::string(szName1), std::string(szName2));
  for (const char* sz : {szName1, szName2}) {
    const std::string szPath = sz;
    // Each name begins with the folder and only the first three prefix characters, "abc", although
    // "abcdef" was passed.
    EXPECT_EQ(szPath.rfind(P("abc"), 0), 0u) << szPath;
    EXPECT_EQ(szPath.substr(szPath.size() - 4), ".tmp");
    // Each name is backed by a real, empty file, so exactly two entries now exist.
    EXPECT_TRUE(fs::is_regular_file(dirtest::FsPath(szPath)));
    EXPECT_EQ(fs::file_size(dirtest::FsPath(szPath)), 0u);
  }
  EXPECT_EQ(Names().size(), 2u);

  // A buffer too small for the name: nothing is left behind.
  char szSmall[OS_PATH_MAX];
  // The size is the folder length plus 4, too small for a full name. The call must report RESOURCE
  // and create no file, as the next line checks.
  EXPECT_EQ(OsFileTempName(P().c_str(), szSmall, "abc", P().size() + 4), OS_STS_RESOURCE);
  EXPECT_EQ(Names().size(), 2u);

  // A missing folder gives FAILURE. A null folder, buffer or prefix gives BADARG.
  EXPECT_EQ(OsFileTempName(P("missing").c_str(), szSmall, "abc", sizeof(szSmall)), OS_STS_FAILURE);
  EXPECT_EQ(OsFileTempName(nullptr, szSmall, "abc", sizeof(szSmall)), OS_STS_BADARG);
  EXPECT_EQ(OsFileTempName(P().c_str(), nullptr, "abc", sizeof(szSmall)), OS_STS_BADARG);
  EXPECT_EQ(OsFileTempName(P().c_str(), szSmall, nullptr, sizeof(szSmall)), OS_STS_BADARG);
}

TEST(TempDirectory, NeedsTheConfiguration) {
  // The buffer starts as "x" so the check below shows that a failed call clears it to an empty
  // string.
  char sz[OS_PATH_MAX] = "x";
  EXPECT_EQ(OsFileGetTempDirectory(nullptr, OS_PATH_MAX), OS_STS_BADARG);
  EXPECT_EQ(OsFileGetTempDirectory(sz, sizeof(sz)), OS_STS_FAILURE);  // services not started
  EXPECT_STREQ(sz, "");
}
