// The file object on both backends: open kinds and their errors, data and
// positions, formatted output, share modes and byte-range locks (within one
// process and against a second one, the lockpeer helper), delete on close and
// file times.
#include "file/os_cosfile.h"
#include "platform/osplatform.h"
#include "time/os_costime.h"

#include "support/osprocess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh folder per test, removed afterwards.
class CosFile : public ::testing::Test {
protected:
  // The folder name joins the process id and the test name, so parallel runs and separate tests
  // never share a folder. remove_all first clears anything an earlier run left behind.
  void SetUp() override {
    const ::testing::TestInfo* pinfo = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() / ("zor_cosfile_" + std::to_string(OsPlatformProcessId()) + "_" + pinfo->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    // The non-throwing overload is used, so a folder that cannot be removed does not fail the
    // test.
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  // Path("") ends in a separator. The name-length test uses it as the base of its names.
  std::string Path(const std::string& a_szName) const { return (m_dir / a_szName).string(); }

  // Opened in binary mode with truncation, so the file holds exactly a_szContent.
  static void MakeFile(const std::string& a_szPath, const std::string& a_szContent) {
    std::ofstream stream(a_szPath, std::ios::binary | std::ios::trunc);
    stream << a_szContent;
  }

  // Reads the whole file as bytes. A missing file gives an empty string.
  static std::string Content(const std::string& a_szPath) {
    std::ifstream stream(a_szPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }

  fs::path m_dir;
};

// --- The second process -------------------------------------------------------

// Statuses from 256 up come back less 200 (see the helper).
int PeerCode(EOSSTS a_eossts) { return a_eossts >= 256 ? a_eossts - 200 : a_eossts; }

// Runs the helper to its end: its exit code, or -1.
int RunPeer(const std::vector<std::string>& a_vArgs) { return ostest::RunProgram(OS_TEST_HELPER_LOCKPEER, a_vArgs); }

// The helper in "hold" mode: keeps a file open (and a region locked) until
// Release.
class PeerHold {
public:
  // The status the helper got, or -1 when it did not answer.
  int Start(const std::string& a_szFile, EOSFILEOPEN a_eosfileopen, EOSFILEACCESS a_eosfileaccess,
            EOSFILESHARE a_eosfileshare, uint32_t a_sizetOffset, uint32_t a_sizetRegion, const std::string& a_szReady) {
    // Kept for Release, which removes this file to tell the helper to let go.
    m_szReady = a_szReady;
    if (!m_peer.Start(OS_TEST_HELPER_LOCKPEER,
                      {"hold", a_szFile, std::to_string(a_eosfileopen), std::to_string(a_eosfileaccess),
                       std::to_string(a_eosfileshare), std::to_string(a_sizetOffset), std::to_string(a_sizetRegion),
                       a_szReady})) {
      return -1;
    }
    // Polls every 10 ms for up to 60 s. The helper writes its status into the ready file once it
    // holds the file; until a number can be read, the loop keeps waiting.
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < tEnd) {
      std::ifstream stream(a_szReady);
      int iStatus = -1;
      if (stream >> iStatus) return iStatus;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  // Lets the helper close the file and end: its exit code.
  int Release() {
    std::error_code ec;
    // Removing the ready file is the signal. The error is ignored, so a second Release from the
    // destructor does not throw.
    fs::remove(m_szReady, ec);
    return m_peer.Wait();
  }

  // Releasing in the destructor ends the helper even when an ASSERT leaves the test between Start
  // and Release.
  ~PeerHold() { Release(); }

private:
  ostest::Process m_peer;
  std::string m_szReady;
};

// OS_FILE_ACCESS_NONE counts as neither reading nor writing.
bool HasRead(EOSFILEACCESS a_eosfileaccess) {
  return a_eosfileaccess == OS_FILE_ACCESS_READ || a_eosfileaccess == OS_FILE_ACCESS_READWRITE;
}
bool HasWrite(EOSFILEACCESS a_eosfileaccess) {
  return a_eosfileaccess == OS_FILE_ACCESS_WRITE || a_eosfileaccess == OS_FILE_ACCESS_READWRITE;
}
// True when the sharing mode lets another opener use the given kind of access. OS_FILE_SHARE_NONE
// gives false for both kinds.
bool Shares(EOSFILESHARE a_eosfileshare, bool a_bWrite) {
  return a_eosfileshare == OS_FILE_SHARE_READWRITE ||
         a_eosfileshare == (a_bWrite ? OS_FILE_SHARE_WRITE : OS_FILE_SHARE_READ);
}

}  // namespace

// --- Open ---------------------------------------------------------------------

TEST_F(CosFile, OpenKindsOnMissingAndExistingFiles) {
  struct Case {
    EOSFILEOPEN eosfileopen;
    bool bExists;
    EOSSTS eosstsExpected;
    const char* szContentAfter;  // null: no file afterwards
  } acases[] = {
      {OS_FILE_OPEN_CREATE, false, OS_STS_SUCCESS, ""},         {OS_FILE_OPEN_CREATE, true, OS_STS_SUCCESS, ""},
      {OS_FILE_OPEN_EXISTING, false, OS_STS_NOFILE, nullptr},   {OS_FILE_OPEN_EXISTING, true, OS_STS_SUCCESS, "old"},
      {OS_FILE_OPEN_ALWAYS, false, OS_STS_SUCCESS, ""},         {OS_FILE_OPEN_ALWAYS, true, OS_STS_SUCCESS, "old"},
      {OS_FILE_OPEN_TEMPORARY, false, OS_STS_SUCCESS, nullptr}, {OS_FILE_OPEN_TEMPORARY, true, OS_STS_SUCCESS, nullptr},
      {OS_FILE_OPEN_DIRECTORY, false, OS_STS_NOFILE, nullptr},  {OS_FILE_OPEN_DIRECTORY, true, OS_STS_SUCCESS, "old"},
  };
  // i numbers the cases, and each case works on its own file.
  int i = 0;
  for (const Case& c : acases) {
    SCOPED_TRACE("case " + std::to_string(i));
    const std::string szFile = Path("kind" + std::to_string(i++));
    if (c.bExists) MakeFile(szFile, "old");
    {
      // The object is scoped so it is gone before the file's existence is checked.
      COsFile osfile;
      EXPECT_EQ(osfile.Open(szFile.c_str(), c.eosfileopen, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_NONE),
                c.eosstsExpected);
      EXPECT_EQ(osfile.IsOpen(), c.eosstsExpected == OS_STS_SUCCESS);
      // Close succeeds even after a failed Open.
      EXPECT_EQ(osfile.Close(), OS_STS_SUCCESS);
    }
    // CREATE empties "old", EXISTING and ALWAYS keep it, TEMPORARY leaves no file even where one
    // already existed, and DIRECTORY opens an existing plain file without changing it.
    EXPECT_EQ(fs::exists(szFile), c.szContentAfter != nullptr);
    if (c.szContentAfter) {
      EXPECT_EQ(Content(szFile), c.szContentAfter);
    }
  }
}

TEST_F(CosFile, OpenFailuresMapToTheirStatus) {
  const std::string szFolder = Path("folder");
  fs::create_directories(szFolder);
  // The parent folder "missing" does not exist, so nothing can be created there: OS_STS_NOFILE.
  const std::string szNoParent = Path("missing") + "/file";
  COsFile osfile;
  EXPECT_EQ(osfile.Open(szNoParent.c_str(), OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_NONE),
            OS_STS_NOFILE);
  // A folder is no file, whatever the access, unless the kind asks for folders.
  for (EOSFILEACCESS eosfileaccess : {OS_FILE_ACCESS_READ, OS_FILE_ACCESS_WRITE, OS_FILE_ACCESS_READWRITE}) {
    EXPECT_EQ(osfile.Open(szFolder.c_str(), OS_FILE_OPEN_EXISTING, eosfileaccess, OS_FILE_SHARE_READWRITE),
              OS_STS_ACCESSDENIED);
    EXPECT_EQ(osfile.Open(szFolder.c_str(), OS_FILE_OPEN_ALWAYS, eosfileaccess, OS_FILE_SHARE_READWRITE),
              OS_STS_ACCESSDENIED);
    EXPECT_FALSE(osfile.IsOpen());
  }
  // The DIRECTORY kind opens the folder with read access.
  EXPECT_EQ(osfile.Open(szFolder.c_str(), OS_FILE_OPEN_DIRECTORY, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READWRITE),
            OS_STS_SUCCESS);
  // A failed open leaves the name behind but the object closed.
  const std::string szMissing = Path("missing.txt");
  EXPECT_EQ(osfile.Open(szMissing.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ),
            OS_STS_NOFILE);
  // Preset to "x" to show that GetName empties the buffer when it fails.
  char szName[OS_PATH_MAX] = "x";
  EXPECT_EQ(osfile.GetName(szName, sizeof(szName)), OS_STS_FAILURE);
  EXPECT_STREQ(szName, "");
}

TEST_F(CosFile, OpenRefusesBadArgumentsWithoutTouchingTheDisk) {
  const std::string szFile = Path("never");
  struct Case {
    int iOpen, iAccess, iShare;
  } acases[] = {{0, 3, 4}, {6, 3, 4}, {1, 0, 4}, {1, 5, 4}, {1, 3, 0}, {1, 3, 5}};
  COsFile osfile;
  for (const Case& c : acases) {
    EXPECT_EQ(osfile.Open(szFile.c_str(), static_cast<EOSFILEOPEN>(c.iOpen), static_cast<EOSFILEACCESS>(c.iAccess),
                          static_cast<EOSFILESHARE>(c.iShare)),
              OS_STS_BADARG)
        << c.iOpen << " " << c.iAccess << " " << c.iShare;
  }
  EXPECT_EQ(osfile.Open(nullptr, OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_NONE), OS_STS_BADARG);
  // None of the refused calls created the file.
  EXPECT_FALSE(fs::exists(szFile));
}

// A name must fit whole: 257 UTF-16 units at most and 259 bytes. Cut to fit,
// a too long name would name (and with OS_FILE_OPEN_CREATE truncate) another
// file.
TEST_F(CosFile, OpenRefusesANameThatDoesNotFitAndNeverCutsIt) {
  const std::string szBase = Path("");
  // Pads the folder path with 'n' letters to exactly a_sizetLength bytes.
  auto Named = [&](size_t a_sizetLength) { return szBase + std::string(a_sizetLength - szBase.size(), 'n'); };
  // The shortest name used is 257 bytes, so the folder path must leave room for it.
  ASSERT_LT(szBase.size() + 5, 250u) << "temporary folder path too long for this test";
  COsFile osfile;
  const std::string sz257 = Named(257);
  // 257 bytes is the longest name accepted, and GetName returns it unchanged.
  EXPECT_EQ(osfile.Open(sz257.c_str(), OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_NONE), OS_STS_SUCCESS);
  char szName[OS_PATH_MAX];
  EXPECT_EQ(osfile.GetName(szName, sizeof(szName)), OS_STS_SUCCESS);
  EXPECT_EQ(szName, sz257);
  // Too small a buffer gets nothing rather than a cut name.
  char szSmall[16] = "x";
  EXPECT_EQ(osfile.GetName(szSmall, sizeof(szSmall)), OS_STS_RESOURCE);
  EXPECT_STREQ(szSmall, "");
  osfile.Close();

  const std::string szVictim = Named(257);  // what a cut 300-byte name would become
  // This file's content is checked after the over-long opens, which would have emptied it had they
  // been cut to 257 bytes.
  MakeFile(szVictim, "keep");
  // Each length past 257 is refused with OS_STS_BADARG and leaves the object closed.
  for (size_t sizetLength : {258u, 259u, 260u, 300u}) {
    const std::string szLong = Named(sizetLength);
    EXPECT_EQ(osfile.Open(szLong.c_str(), OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_NONE), OS_STS_BADARG)
        << sizetLength;
    EXPECT_FALSE(osfile.IsOpen());
  }
  EXPECT_EQ(Content(szVictim), "keep");
  // Counted in UTF-16 units as well as bytes: 300 bytes of two-byte letters
  // are 150 units but do not fit the 260-byte name.
  std::string szWide = szBase;
  while (szWide.size() < 300) szWide += "\xc3\xa9";
  // The name grows by two-byte sequences until it is 300 bytes long, or 301 if the folder path has
  // an odd length. That is far fewer UTF-16 units than bytes, yet it is refused for its byte
  // count.
  EXPECT_EQ(osfile.Open(szWide.c_str(), OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_NONE), OS_STS_BADARG);
}

TEST_F(CosFile, OpenOnAnOpenObjectClosesTheEarlierFile) {
  const std::string szFirst = Path("first");
  const std::string szSecond = Path("second");
  COsFile osfile;
  // The first file is TEMPORARY, so closing it deletes it.
  ASSERT_EQ(osfile.Open(szFirst.c_str(), OS_FILE_OPEN_TEMPORARY, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_NONE),
            OS_STS_SUCCESS);
  ASSERT_EQ(osfile.Open(szSecond.c_str(), OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_NONE),
            OS_STS_SUCCESS);
  // The temporary first file went with its handle.
  EXPECT_FALSE(fs::exists(szFirst));
  // A failed Open closes too: the second file is free again afterwards.
  EXPECT_EQ(osfile.Open(Path("missing").c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ),
            OS_STS_NOFILE);
  // An exclusive open by a second object succeeds only because the failed Open above closed the
  // second file.
  COsFile osfileOther;
  EXPECT_EQ(osfileOther.Open(szSecond.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_NONE),
            OS_STS_SUCCESS);
}

// --- Data and positions ---------------------------------------------------------

TEST_F(CosFile, ReadWriteSeekAndSize) {
  const std::string szFile = Path("data");
  COsFile osfile;
  ASSERT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_NONE),
            OS_STS_SUCCESS);
  size_t sizetDone = 0;
  // Ten bytes are written at position 0, which leaves the pointer at the end.
  EXPECT_EQ(osfile.Write("0123456789", 10, &sizetDone), OS_STS_SUCCESS);
  EXPECT_EQ(sizetDone, 10u);
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  // Both the size and the pointer are 10 after the write.
  EXPECT_EQ(osfile.Size(&u32), OS_STS_SUCCESS);
  EXPECT_EQ(u32, 10u);
  EXPECT_EQ(osfile.GetFilePointer(&u32), OS_STS_SUCCESS);
  EXPECT_EQ(u32, 10u);

  // Each move from a start position, in the 32-bit and the 64-bit form.
  struct Seek {
    uint64_t u64Start;
    EOSFILEPOINTER eosfilepointer;
    int32_t lDistance;
    uint64_t u64Position;
  } aseeks[] = {{7, OS_FILE_POINTER_BEGIN, 2, 2},
                {2, OS_FILE_POINTER_CURRENT, 3, 5},
                {0, OS_FILE_POINTER_END, -1, 9},
                {9, OS_FILE_POINTER_CURRENT, -9, 0},
                {0, OS_FILE_POINTER_END, 5, 15}};
  // Example rows: from 2, CURRENT + 3 gives 5; from anywhere, END - 1 gives 9 on this 10-byte
  // file; END + 5 gives 15, past the end, which is allowed and does not change the size.
  for (const Seek& seek : aseeks) {
    for (bool b64 : {false, true}) {
      // Each row starts from a known position, set through the 64-bit call.
      ASSERT_EQ(osfile.SetFilePointer64(OS_FILE_POINTER_BEGIN, static_cast<int64_t>(seek.u64Start)), OS_STS_SUCCESS);
      EXPECT_EQ(b64 ? osfile.SetFilePointer64(seek.eosfilepointer, seek.lDistance)
                    : osfile.SetFilePointer(seek.eosfilepointer, seek.lDistance),
                OS_STS_SUCCESS);
      EXPECT_EQ(osfile.GetFilePointer64(&u64), OS_STS_SUCCESS);
      EXPECT_EQ(u64, seek.u64Position) << seek.eosfilepointer << " " << seek.lDistance << " " << b64;
    }
  }
  // Before the start the system refuses, and says so; a bad origin is a bad argument.
  EXPECT_EQ(osfile.SetFilePointer(OS_FILE_POINTER_BEGIN, -1), OS_STS_FAILURE);
  EXPECT_EQ(osfile.SetFilePointer64(OS_FILE_POINTER_BEGIN, -1), OS_STS_FAILURE);
  for (int iOrigin : {0, 4}) {
    EXPECT_EQ(osfile.SetFilePointer(static_cast<EOSFILEPOINTER>(iOrigin), 0), OS_STS_BADARG);
    EXPECT_EQ(osfile.SetFilePointer64(static_cast<EOSFILEPOINTER>(iOrigin), 0), OS_STS_BADARG);
  }

  // Room for 16 bytes, but only 6 remain after position 4.
  char ach[16] = {};
  EXPECT_EQ(osfile.SetFilePointer(OS_FILE_POINTER_BEGIN, 4), OS_STS_SUCCESS);
  EXPECT_EQ(osfile.Read(ach, sizeof(ach), &sizetDone), OS_STS_SUCCESS);
  EXPECT_EQ(std::string(ach, sizetDone), "456789");
  // At the end a read gets nothing and still succeeds.
  EXPECT_EQ(osfile.Read(ach, sizeof(ach), &sizetDone), OS_STS_SUCCESS);
  EXPECT_EQ(sizetDone, 0u);
  // The position becomes the end.
  EXPECT_EQ(osfile.SetFilePointer(OS_FILE_POINTER_BEGIN, 3), OS_STS_SUCCESS);
  // The file is cut at position 3, leaving "012".
  EXPECT_EQ(osfile.SetEndOfFile(), OS_STS_SUCCESS);
  EXPECT_EQ(osfile.Size64(&u64), OS_STS_SUCCESS);
  EXPECT_EQ(u64, 3u);
  EXPECT_EQ(osfile.Flush(), OS_STS_SUCCESS);
  osfile.Close();
  EXPECT_EQ(Content(szFile), "012");
}

TEST_F(CosFile, PositionsBeyondFourGiB) {
  const std::string szFile = Path("sparse");
  COsFile osfile;
  ASSERT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_NONE),
            OS_STS_SUCCESS);
  // 5 GiB + 7 = 5368709127 bytes, beyond what 32 bits can hold.
  const uint64_t u64Size = (uint64_t{5} << 30) + 7;
  ASSERT_EQ(osfile.SetFilePointer64(OS_FILE_POINTER_BEGIN, static_cast<int64_t>(u64Size)), OS_STS_SUCCESS);
  // The test is skipped where the file system refuses a file this large.
  if (osfile.SetEndOfFile() != OS_STS_SUCCESS) GTEST_SKIP() << "the file system here takes no 5 GiB file";
  uint64_t u64 = 0;
  uint32_t u32 = 0;
  EXPECT_EQ(osfile.Size64(&u64), OS_STS_SUCCESS);
  EXPECT_EQ(u64, u64Size);
  // The 32-bit Size succeeds and gives the low 32 bits: 5368709127 mod 2^32 = 1073741831, which is
  // 1 GiB + 7.
  EXPECT_EQ(osfile.Size(&u32), OS_STS_SUCCESS);
  EXPECT_EQ(u32, static_cast<uint32_t>(u64Size));
  // The 32-bit forms refuse what they cannot express, and the pointer stays.
  EXPECT_EQ(osfile.GetFilePointer(&u32), OS_STS_FAILURE);
  EXPECT_EQ(osfile.SetFilePointer(OS_FILE_POINTER_BEGIN, 100), OS_STS_SUCCESS);
  // END + 0 would land at 5 GiB + 7. The call is refused, and the pointer stays at 100.
  EXPECT_EQ(osfile.SetFilePointer(OS_FILE_POINTER_END, 0), OS_STS_FAILURE);
  EXPECT_EQ(osfile.GetFilePointer(&u32), OS_STS_SUCCESS);
  EXPECT_EQ(u32, 100u);
  // The 64-bit form reaches the end minus 7: exactly 5 GiB.
  EXPECT_EQ(osfile.SetFilePointer64(OS_FILE_POINTER_END, -7), OS_STS_SUCCESS);
  EXPECT_EQ(osfile.GetFilePointer64(&u64), OS_STS_SUCCESS);
  EXPECT_EQ(u64, uint64_t{5} << 30);
}

TEST_F(CosFile, DataCallsKeepToTheAccessAskedFor) {
  const std::string szFile = Path("access");
  MakeFile(szFile, "abc");
  char ach[4];
  COsFile osfile;
  // Read-only access, so the calls that change the file fail.
  ASSERT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READWRITE),
            OS_STS_SUCCESS);
  EXPECT_EQ(osfile.Write("x", 1), OS_STS_FAILURE);
  EXPECT_EQ(osfile.SetEndOfFile(), OS_STS_FAILURE);
#ifndef _WIN32
  // Windows asks for write access to set times as well; wine does not, so
  // only POSIX is checked here.
  OsTimeRecord timerecord{2020, 1, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(osfile.SetFileTimes(&timerecord, &timerecord), OS_STS_FAILURE);
#endif
  // Reopened write-only. EXISTING keeps "abc".
  ASSERT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_READWRITE),
            OS_STS_SUCCESS);
  EXPECT_EQ(osfile.Read(ach, sizeof(ach)), OS_STS_FAILURE);
  EXPECT_EQ(osfile.Write("x", 1), OS_STS_SUCCESS);
  osfile.Close();
  // The 'x' overwrites the first byte without truncating the rest.
  EXPECT_EQ(Content(szFile), "xbc");
}

TEST_F(CosFile, CallsWithoutAnOpenFile) {
  COsFile osfile;
  char ach[8];
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  OsTimeRecord timerecord{};
  // Data calls without an open file give OS_STS_BADARG. GetFilePointer64, the lock calls and
  // GetName give OS_STS_FAILURE instead, Printf gives -1, and Close still succeeds.
  EXPECT_EQ(osfile.Read(ach, sizeof(ach)), OS_STS_BADARG);
  EXPECT_EQ(osfile.Write(ach, sizeof(ach)), OS_STS_BADARG);
  EXPECT_EQ(osfile.Size64(&u64), OS_STS_BADARG);
  EXPECT_EQ(osfile.Size(&u32), OS_STS_BADARG);
  EXPECT_EQ(osfile.GetFilePointer(&u32), OS_STS_BADARG);
  EXPECT_EQ(osfile.SetFilePointer(OS_FILE_POINTER_BEGIN, 0), OS_STS_BADARG);
  EXPECT_EQ(osfile.SetFilePointer64(OS_FILE_POINTER_BEGIN, 0), OS_STS_BADARG);
  EXPECT_EQ(osfile.SetEndOfFile(), OS_STS_BADARG);
  EXPECT_EQ(osfile.Flush(), OS_STS_BADARG);
  EXPECT_EQ(osfile.GetFileTimes(&timerecord, &timerecord), OS_STS_BADARG);
  EXPECT_EQ(osfile.SetFileTimes(nullptr, nullptr), OS_STS_BADARG);
  EXPECT_EQ(osfile.GetFilePointer64(&u64), OS_STS_FAILURE);
  EXPECT_EQ(osfile.Lock(0, 1, 0), OS_STS_FAILURE);
  EXPECT_EQ(osfile.Unlock(0, 1), OS_STS_FAILURE);
  EXPECT_EQ(osfile.IsLocked(0, 1), OS_STS_FAILURE);
  EXPECT_EQ(osfile.GetName(ach, sizeof(ach)), OS_STS_FAILURE);
  EXPECT_EQ(osfile.Printf("x"), -1);
  EXPECT_EQ(osfile.Close(), OS_STS_SUCCESS);

  // Missing outputs and buffers, on an open file.
  ASSERT_EQ(osfile.Open(Path("f").c_str(), OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_NONE),
            OS_STS_SUCCESS);
  // With a file open, null buffers give OS_STS_BADARG for Read, Write and GetFilePointer, but
  // OS_STS_FAILURE for Size, Size64, GetFilePointer64 and GetName.
  EXPECT_EQ(osfile.Read(nullptr, 1), OS_STS_BADARG);
  EXPECT_EQ(osfile.Write(nullptr, 1), OS_STS_BADARG);
  EXPECT_EQ(osfile.Size64(nullptr), OS_STS_FAILURE);
  EXPECT_EQ(osfile.Size(nullptr), OS_STS_FAILURE);
  EXPECT_EQ(osfile.GetFilePointer(nullptr), OS_STS_BADARG);
  EXPECT_EQ(osfile.GetFilePointer64(nullptr), OS_STS_FAILURE);
  EXPECT_EQ(osfile.GetName(nullptr, 8), OS_STS_FAILURE);
  EXPECT_EQ(osfile.Printf(nullptr), -1);
}

TEST_F(CosFile, PrintfWritesWhatFitsTheBuffer) {
  const std::string szFile = Path("printf");
  {
    COsFile osfile;
    ASSERT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_NONE),
              OS_STS_SUCCESS);
    // Printf returns the number of characters written: "a=42;" is 5.
    EXPECT_EQ(osfile.Printf("%s=%d;", "a", 42), 5);
    // Empty output counts as a failure: -1, and nothing is written.
    EXPECT_EQ(osfile.Printf("%s", ""), -1);
    // SetPrintBufferSize returns the previous size, here the default of 65536.
    EXPECT_EQ(osfile.SetPrintBufferSize(16), 65536);
    // A 16-byte buffer holds 15 characters. With 16, Printf returns -1 and writes nothing, as the
    // final content shows.
    EXPECT_EQ(osfile.Printf("%s", "fifteen-chars.."), 15);
    EXPECT_EQ(osfile.Printf("%s", "sixteen-chars..."), -1);
    // Enlarging the buffer returns the previous size of 16, and the 16-character text now fits.
    EXPECT_EQ(osfile.SetPrintBufferSize(32), 16);
    EXPECT_EQ(osfile.Printf("%s", "sixteen-chars..."), 16);
  }
  // The 16-character text appears once, written only by the call that fit.
  EXPECT_EQ(Content(szFile), "a=42;fifteen-chars..sixteen-chars...");
}

// --- Share modes ------------------------------------------------------------------

// Every pair of access and sharing, one opener after the other: the second is
// refused exactly when one of the two uses what the other does not share (an
// opener without data access is never refused and refuses nobody).
TEST_F(CosFile, ShareMatrixBetweenTwoOpeners) {
  const std::string szFile = Path("shared");
  MakeFile(szFile, "data");
  const EOSFILEACCESS aaccess[] = {OS_FILE_ACCESS_READ, OS_FILE_ACCESS_WRITE, OS_FILE_ACCESS_READWRITE,
                                   OS_FILE_ACCESS_NONE};
  // OS_FILE_ACCESS_NONE comes last, so its rows exercise the rule that an opener without data
  // access takes part in no conflict.
  const EOSFILESHARE ashare[] = {OS_FILE_SHARE_NONE, OS_FILE_SHARE_READ, OS_FILE_SHARE_WRITE, OS_FILE_SHARE_READWRITE};
  for (EOSFILEACCESS eosfileaccess1 : aaccess) {
    for (EOSFILESHARE eosfileshare1 : ashare) {
      // The first opener stays open through the whole inner loop. Each second opener is closed by
      // its destructor at the end of its own iteration, so 256 pairs are tried.
      COsFile osfile1;
      ASSERT_EQ(osfile1.Open(szFile.c_str(), OS_FILE_OPEN_EXISTING, eosfileaccess1, eosfileshare1), OS_STS_SUCCESS);
      for (EOSFILEACCESS eosfileaccess2 : aaccess) {
        for (EOSFILESHARE eosfileshare2 : ashare) {
          // If either side has no data access, there is no conflict.
          const bool bData = eosfileaccess1 != OS_FILE_ACCESS_NONE && eosfileaccess2 != OS_FILE_ACCESS_NONE;
          // For example, a first opener with READ and SHARE_READ against a WRITE second opener
          // conflicts, because the first does not share writing; a READ second opener with
          // SHARE_READWRITE does not conflict.
          const bool bConflict = bData && ((HasRead(eosfileaccess2) && !Shares(eosfileshare1, false)) ||
                                           (HasWrite(eosfileaccess2) && !Shares(eosfileshare1, true)) ||
                                           (HasRead(eosfileaccess1) && !Shares(eosfileshare2, false)) ||
                                           (HasWrite(eosfileaccess1) && !Shares(eosfileshare2, true)));
          COsFile osfile2;
          EXPECT_EQ(osfile2.Open(szFile.c_str(), OS_FILE_OPEN_EXISTING, eosfileaccess2, eosfileshare2),
                    bConflict ? OS_STS_SHARINGVIOLATION : OS_STS_SUCCESS)
              << "first " << eosfileaccess1 << "/" << eosfileshare1 << ", second " << eosfileaccess2 << "/"
              << eosfileshare2;
        }
      }
    }
  }
  // No opener writes, so the content is unchanged.
  EXPECT_EQ(Content(szFile), "data");
}

// Creating kinds truncate only once the share check has passed.
TEST_F(CosFile, RefusedCreateLeavesTheContent) {
  const std::string szFile = Path("kept");
  MakeFile(szFile, "data");
  COsFile osfileHolder;
  // The holder reads and shares only reading.
  ASSERT_EQ(osfileHolder.Open(szFile.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ),
            OS_STS_SUCCESS);
  COsFile osfile;
  // CREATE and TEMPORARY with write access are refused. "data" surviving below shows neither
  // emptied the file before the refusal.
  EXPECT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_READWRITE),
            OS_STS_SHARINGVIOLATION);
  EXPECT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_TEMPORARY, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_READWRITE),
            OS_STS_SHARINGVIOLATION);
  osfileHolder.Close();
  EXPECT_EQ(Content(szFile), "data");
}

// A delete-on-close file admits no second opener with data access, and is
// not made over a file someone has open.
TEST_F(CosFile, TemporaryFileSharesWithNobody) {
  const std::string szFile = Path("temporary");
  COsFile osfileTemp;
  // Although opened with SHARE_READWRITE, the temporary file still refuses a plain reader.
  ASSERT_EQ(osfileTemp.Open(szFile.c_str(), OS_FILE_OPEN_TEMPORARY, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_READWRITE),
            OS_STS_SUCCESS);
  COsFile osfile;
  EXPECT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READWRITE),
            OS_STS_SHARINGVIOLATION);
  // Closing deletes the temporary file, and MakeFile creates a new one under the same name.
  osfileTemp.Close();
  MakeFile(szFile, "data");
  ASSERT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READWRITE),
            OS_STS_SUCCESS);
  // TEMPORARY is refused over a file that another object holds open.
  EXPECT_EQ(osfileTemp.Open(szFile.c_str(), OS_FILE_OPEN_TEMPORARY, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_READWRITE),
            OS_STS_SHARINGVIOLATION);
  osfile.Close();
  EXPECT_EQ(Content(szFile), "data");
}

TEST_F(CosFile, ShareModesHoldAgainstAnotherProcess) {
  const std::string szFile = Path("peer");
  MakeFile(szFile, "data");
  {
    // The other process reads and shares reading only.
    PeerHold peerhold;
    // The peer reads, shares reading only, and locks nothing (offset 0, region 0).
    ASSERT_EQ(peerhold.Start(szFile, OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ, 0, 0,
                             Path("ready1")),
              OS_STS_SUCCESS);
    COsFile osfile;
    // Reading with read sharing matches what the peer allows.
    EXPECT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ),
              OS_STS_SUCCESS);
    // Refused, because the peer reads and this opener does not share reading.
    EXPECT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_NONE),
              OS_STS_SHARINGVIOLATION);
    EXPECT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_READWRITE),
              OS_STS_SHARINGVIOLATION);
    // Once the peer has released the file, even an exclusive write opener gets in.
    EXPECT_EQ(peerhold.Release(), OS_STS_SUCCESS);
    EXPECT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_NONE),
              OS_STS_SUCCESS);
  }
  {
    // A lock file held as the log folder holds it: nobody else gets in
    // while its owner lives.
    const std::string szLock = Path("log.lock");
    PeerHold peerhold;
    // The peer holds a TEMPORARY file exclusively.
    ASSERT_EQ(peerhold.Start(szLock, OS_FILE_OPEN_TEMPORARY, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_NONE, 0, 0,
                             Path("ready2")),
              OS_STS_SUCCESS);
    COsFile osfile;
    EXPECT_EQ(osfile.Open(szLock.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_NONE),
              OS_STS_SHARINGVIOLATION);
    EXPECT_EQ(peerhold.Release(), OS_STS_SUCCESS);
    // The file went away when the peer closed it.
    EXPECT_FALSE(fs::exists(szLock));
  }
  {
    // And the other way round: this process holds, the other one asks.
    COsFile osfile;
    // Here this process reads and shares reading only.
    ASSERT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ),
              OS_STS_SUCCESS);
    // The peer runs once in "open" mode. The second run differs only in its access argument and is
    // refused. Exit codes are compared through PeerCode.
    EXPECT_EQ(RunPeer({"open", szFile, "2", "1", "4"}), PeerCode(OS_STS_SUCCESS));
    EXPECT_EQ(RunPeer({"open", szFile, "2", "3", "4"}), PeerCode(OS_STS_SHARINGVIOLATION));
  }
}

// Openers that refuse each other, racing: never two get in at once. The
// threads hammer one file; whoever gets in counts itself inside while it
// holds the file.
TEST_F(CosFile, RacingExclusiveOpenersNeverBothGetIn) {
  const std::string szFile = Path("race");
  MakeFile(szFile, "data");
  // Four threads make 3000 attempts each.
  constexpr int kThreads = 4;
  constexpr int kAttempts = 3000;
  // Both READWRITE and READ are tried, because SHARE_NONE must also keep a second reader out.
  for (EOSFILEACCESS eosfileaccess : {OS_FILE_ACCESS_READWRITE, OS_FILE_ACCESS_READ}) {
    std::atomic<int> iInside{0};
    std::atomic<int> iOverlaps{0};
    std::atomic<int> iWins{0};
    std::vector<std::thread> vThreads;
    for (int t = 0; t < kThreads; ++t) {
      vThreads.emplace_back([&] {
        // One object per thread, reused for every attempt.
        COsFile osfile;
        for (int i = 0; i < kAttempts; ++i) {
          if (osfile.Open(szFile.c_str(), OS_FILE_OPEN_EXISTING, eosfileaccess, OS_FILE_SHARE_NONE) != OS_STS_SUCCESS) {
            continue;
          }
          ++iWins;
          // fetch_add returns the count before this thread entered, so a non-zero value means
          // another thread held the file at the same time.
          if (iInside.fetch_add(1) != 0) ++iOverlaps;
          // Yielding widens the window in which an overlap would show.
          std::this_thread::yield();
          // The count drops before Close. If it dropped after, a thread that got in just after the
          // Close could count an overlap that never happened.
          iInside.fetch_sub(1);
          osfile.Close();
        }
      });
    }
    for (std::thread& thread : vThreads) thread.join();
    EXPECT_EQ(iOverlaps.load(), 0) << "access " << eosfileaccess;
    // At least one success, so the test cannot pass with every attempt failing.
    EXPECT_GT(iWins.load(), 0);
  }
}

// --- Delete on close ---------------------------------------------------------------

TEST_F(CosFile, TemporaryFileGoesAtCloseAndAtDestruction) {
  const std::string szFile = Path("temp");
  {
    COsFile osfile;
    ASSERT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_TEMPORARY, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_NONE),
              OS_STS_SUCCESS);
    EXPECT_EQ(osfile.Write("x", 1), OS_STS_SUCCESS);
    EXPECT_TRUE(fs::exists(szFile));
    osfile.Close();
    // Close deletes the temporary file.
    EXPECT_FALSE(fs::exists(szFile));
    // The object is plain again: a file it opens next stays.
    ASSERT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_NONE),
              OS_STS_SUCCESS);
  }
  // Reused with CREATE, the object leaves its file in place when destroyed.
  EXPECT_TRUE(fs::exists(szFile));
  {
    COsFile osfile;
    // Destroyed without a Close, a temporary file is still deleted.
    ASSERT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_TEMPORARY, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_NONE),
              OS_STS_SUCCESS);
  }
  EXPECT_FALSE(fs::exists(szFile));
}

TEST_F(CosFile, TemporaryFileSparesAFileThatTookItsName) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: Win32 deletes through the handle and refuses to rename a file open without delete "
                  "sharing";
#else
  const std::string szFile = Path("temp");
  const std::string szMoved = Path("moved");
  COsFile osfile;
  ASSERT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_TEMPORARY, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_NONE),
            OS_STS_SUCCESS);
  // The open file is renamed away, and a new file takes its old name.
  fs::rename(szFile, szMoved);
  MakeFile(szFile, "new");
  osfile.Close();
  // Closing the temporary leaves the new file and its content alone.
  EXPECT_EQ(Content(szFile), "new");
#endif
}

// --- Byte-range locks ------------------------------------------------------------

TEST_F(CosFile, LockSlotsAndRegionsWithinOneProcess) {
  const std::string szFile = Path("locks");
  MakeFile(szFile, "data");
  COsFile osfile;
  COsFile osfileOther;
  ASSERT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_READWRITE),
            OS_STS_SUCCESS);
  ASSERT_EQ(osfileOther.Open(szFile.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_READWRITE),
            OS_STS_SUCCESS);
  // A zero-length region is refused both for Lock and Unlock.
  EXPECT_EQ(osfile.Lock(0, 0, 0), OS_STS_FAILURE);
  EXPECT_EQ(osfile.Unlock(0, 0), OS_STS_FAILURE);
  // Unlocking a region that was never locked succeeds.
  EXPECT_EQ(osfile.Unlock(500, 10), OS_STS_SUCCESS);  // never locked

  // The same region twice takes one slot: 64 regions fit, the 65th does not.
  EXPECT_EQ(osfile.Lock(0, 10, 0), OS_STS_SUCCESS);
  // Locking the same region a second time succeeds without taking a second slot.
  EXPECT_EQ(osfile.Lock(0, 10, 0), OS_STS_SUCCESS);
  // Regions 10..639, added to region 0, fill all 64 slots.
  for (uint32_t i = 1; i < 64; ++i) ASSERT_EQ(osfile.Lock(i * 10, 10, 0), OS_STS_SUCCESS) << i;
  // The 65th region fails with OS_STS_FAILURE rather than OS_STS_BUSY.
  EXPECT_EQ(osfile.Lock(640, 10, 0), OS_STS_FAILURE);
  // Locks are the open file's: another object, even here, is kept out.
  EXPECT_EQ(osfileOther.Lock(5, 1, 0), OS_STS_BUSY);
  EXPECT_EQ(osfileOther.IsLocked(0, 10), OS_STS_BUSY);
  // A region overlapping one this object holds is not granted either.
  EXPECT_EQ(osfile.Unlock(630, 10), OS_STS_SUCCESS);
  EXPECT_EQ(osfile.Lock(625, 10, 0), OS_STS_BUSY);

  // IsLocked on a region this object holds answers 0 and keeps it.
  EXPECT_EQ(osfile.IsLocked(0, 10), OS_STS_SUCCESS);
  EXPECT_EQ(osfileOther.Lock(0, 10, 0), OS_STS_BUSY);
  // On a free region it answers 0 and leaves it free.
  EXPECT_EQ(osfile.IsLocked(1000, 10), OS_STS_SUCCESS);
  EXPECT_EQ(osfileOther.Lock(1000, 10, 0), OS_STS_SUCCESS);
  // Now osfileOther holds 1000..1009, so osfile sees the region as busy.
  EXPECT_EQ(osfile.IsLocked(1000, 10), OS_STS_BUSY);
  EXPECT_EQ(osfileOther.Unlock(1000, 10), OS_STS_SUCCESS);
  // After osfileOther unlocks, osfile can take the region.
  EXPECT_EQ(osfile.Lock(1000, 10, 0), OS_STS_SUCCESS);

  // Unlock frees the region for others.
  EXPECT_EQ(osfile.Unlock(0, 10), OS_STS_SUCCESS);
  // After the Unlock, the other object gets 0..9.
  EXPECT_EQ(osfileOther.Lock(0, 10, 0), OS_STS_SUCCESS);
}

// Closing ends the locks in the system; the slots must go with them, or a
// reopened file would believe it holds a region it does not.
TEST_F(CosFile, LockSlotsAreClearedWhenTheFileCloses) {
  const std::string szFile = Path("relock");
  MakeFile(szFile, "data");
  COsFile osfile;
  COsFile osfileOther;
  // Round 0 closes before reopening; round 1 opens over the still-open file.
  for (int iRound = 0; iRound < 2; ++iRound) {
    SCOPED_TRACE(iRound == 0 ? "Close then Open" : "Open over an open file");
    ASSERT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_READWRITE),
              OS_STS_SUCCESS);
    ASSERT_EQ(osfile.Lock(0, 4, 0), OS_STS_SUCCESS);
    if (iRound == 0) osfile.Close();
    ASSERT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_READWRITE),
              OS_STS_SUCCESS);
    // A slot left over from before would make this Lock succeed without asking the system for
    // anything, and osfileOther would then find the region free.
    ASSERT_EQ(osfile.Lock(0, 4, 0), OS_STS_SUCCESS);
    ASSERT_EQ(osfileOther.Open(szFile.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READWRITE,
                               OS_FILE_SHARE_READWRITE),
              OS_STS_SUCCESS);
    EXPECT_EQ(osfileOther.IsLocked(0, 4), OS_STS_BUSY);
    osfile.Close();
    // Once the holder closes, the region is free for the other object.
    EXPECT_EQ(osfileOther.IsLocked(0, 4), OS_STS_SUCCESS);
    osfileOther.Close();
  }
}

TEST_F(CosFile, LocksHeldByAnotherProcess) {
  const std::string szFile = Path("peerlock");
  MakeFile(szFile, "data");
  COsFile osfile;
  ASSERT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_READWRITE),
            OS_STS_SUCCESS);
  {
    PeerHold peerhold;
    // The peer holds a lock on 100..109.
    ASSERT_EQ(peerhold.Start(szFile, OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_READWRITE, 100, 10,
                             Path("ready")),
              OS_STS_SUCCESS);
    // A time-out of 1000 makes ten attempts, 100 ms apart.
    const auto tStart = std::chrono::steady_clock::now();
    // 105 lies inside the peer's region, so every attempt fails.
    EXPECT_EQ(osfile.Lock(105, 1, 1000), OS_STS_BUSY);
    // Ten attempts 100 ms apart leave nine waits, 900 ms. Checking for 850 ms allows some slack.
    EXPECT_GE(std::chrono::steady_clock::now() - tStart, std::chrono::milliseconds(850));
    EXPECT_EQ(osfile.IsLocked(100, 10), OS_STS_BUSY);
    // 110..114 borders the peer's region without overlapping it.
    EXPECT_EQ(osfile.Lock(110, 5, 0), OS_STS_SUCCESS);
    // A separate peer run sees 110..114 as held by this process.
    EXPECT_EQ(RunPeer({"islocked", szFile, "110", "5"}), PeerCode(OS_STS_BUSY));
    // 115..119 is free. The run that locks it exits straight away, taking its lock with it.
    EXPECT_EQ(RunPeer({"lock", szFile, "115", "5", "0"}), PeerCode(OS_STS_SUCCESS));
    EXPECT_EQ(peerhold.Release(), OS_STS_SUCCESS);
  }
  // The other process has gone, and its lock with it.
  EXPECT_EQ(osfile.Lock(100, 10, 0), OS_STS_SUCCESS);
}

// --- File times --------------------------------------------------------------------

TEST_F(CosFile, FileTimesSetAndRead) {
  const std::string szFile = Path("times");
  COsFile osfile;
  ASSERT_EQ(osfile.Open(szFile.c_str(), OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_NONE),
            OS_STS_SUCCESS);
  // Fields in order: year, month, day of week, day, hour, minute, second, milliseconds. The day of
  // week is given as 0, and GetFileTimes fills it in.
  const OsTimeRecord timerecordA{2001, 2, 0, 3, 4, 5, 6, 789};
  const OsTimeRecord timerecordM{2024, 2, 0, 29, 23, 59, 58, 7};
  const OsTimeRecord timerecordN{1999, 12, 0, 31, 0, 0, 1, 0};
  // Compares every field except the day of week.
  auto Same = [](const OsTimeRecord& a_1, const OsTimeRecord& a_2) {
    return a_1.wYear == a_2.wYear && a_1.wMonth == a_2.wMonth && a_1.wDay == a_2.wDay && a_1.wHour == a_2.wHour &&
           a_1.wMinute == a_2.wMinute && a_1.wSecond == a_2.wSecond && a_1.wMilliseconds == a_2.wMilliseconds;
  };
  OsTimeRecord timerecordGotA{};
  OsTimeRecord timerecordGotM{};
  // Both times are set, then read back to the millisecond.
  ASSERT_EQ(osfile.SetFileTimes(&timerecordA, &timerecordM), OS_STS_SUCCESS);
  ASSERT_EQ(osfile.GetFileTimes(&timerecordGotA, &timerecordGotM), OS_STS_SUCCESS);
  EXPECT_TRUE(Same(timerecordGotA, timerecordA));
  EXPECT_TRUE(Same(timerecordGotM, timerecordM));
  EXPECT_EQ(timerecordGotM.wDayOfWeek, 4);  // 29 February 2024 was a Thursday

  // One time given: the other stays.
  ASSERT_EQ(osfile.SetFileTimes(nullptr, &timerecordN), OS_STS_SUCCESS);
  ASSERT_EQ(osfile.GetFileTimes(&timerecordGotA, nullptr), OS_STS_SUCCESS);
  EXPECT_TRUE(Same(timerecordGotA, timerecordA));
  ASSERT_EQ(osfile.SetFileTimes(&timerecordN, nullptr), OS_STS_SUCCESS);
  ASSERT_EQ(osfile.GetFileTimes(nullptr, &timerecordGotM), OS_STS_SUCCESS);
  EXPECT_TRUE(Same(timerecordGotM, timerecordN));

  // Records from outside are checked before use; nothing changes then.
  const OsTimeRecord abad[] = {{2023, 2, 0, 29, 0, 0, 0, 0},  {2023, 13, 0, 1, 0, 0, 0, 0},
                               {1600, 12, 0, 31, 0, 0, 0, 0}, {2023, 1, 0, 1, 24, 0, 0, 0},
                               {2023, 1, 0, 1, 0, 60, 0, 0},  {2023, 1, 0, 1, 0, 0, 0, 1000}};
  // Each bad record is tried alone and beside the good record A. If the second call applied
  // anything, the access time would become A, so finding N afterwards shows the call changed
  // nothing.
  for (const OsTimeRecord& timerecordBad : abad) {
    EXPECT_EQ(osfile.SetFileTimes(&timerecordBad, nullptr), OS_STS_BADARG);
    EXPECT_EQ(osfile.SetFileTimes(&timerecordA, &timerecordBad), OS_STS_BADARG);
  }
  ASSERT_EQ(osfile.GetFileTimes(&timerecordGotA, &timerecordGotM), OS_STS_SUCCESS);
  EXPECT_TRUE(Same(timerecordGotA, timerecordN));
  EXPECT_TRUE(Same(timerecordGotM, timerecordN));
}

TEST_F(CosFile, FolderTimesThroughTheDirectoryKind) {
  const std::string szFolder = Path("folder");
  fs::create_directories(szFolder);
  COsFile osfile;
  // The DIRECTORY kind with write access gives a handle for setting a folder's times.
  ASSERT_EQ(osfile.Open(szFolder.c_str(), OS_FILE_OPEN_DIRECTORY, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_READWRITE),
            OS_STS_SUCCESS);
  const OsTimeRecord timerecord{2010, 6, 0, 15, 12, 30, 45, 500};
  // Only the modification time is set and read back, milliseconds included.
  ASSERT_EQ(osfile.SetFileTimes(nullptr, &timerecord), OS_STS_SUCCESS);
  OsTimeRecord timerecordGot{};
  ASSERT_EQ(osfile.GetFileTimes(nullptr, &timerecordGot), OS_STS_SUCCESS);
  EXPECT_EQ(timerecordGot.wYear, 2010);
  EXPECT_EQ(timerecordGot.wSecond, 45);
  EXPECT_EQ(timerecordGot.wMilliseconds, 500);
}
