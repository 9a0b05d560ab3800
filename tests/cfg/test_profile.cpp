// Profiles: reading, editing in memory, the exact bytes written back, the
// freshness of cached profiles, the full cache, the limits of a slot and
// the arguments that are refused.
#include "cfg/os_coscfg.h"
#include "cfg/os_coscfgimpl.h"
#include "platform/osplatform.h"

#include "support/oslogcapture.h"
#include "support/ossandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& a_path) {
  std::ifstream file(a_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& a_path, const std::string& a_sz) {
  std::ofstream file(a_path, std::ios::binary | std::ios::trunc);
  file << a_sz;
}

// Moves the file's modification time away from what the cache saw, so a
// change shows even where the clock ticks coarsely.
void Touch(const fs::path& a_path, int a_iSeconds) {
  fs::last_write_time(a_path, fs::last_write_time(a_path) + std::chrono::seconds(a_iSeconds));
}

// Rewrites the file and puts its modification time back exactly (to the
// system's own precision, which std::filesystem does not keep everywhere).
void RewriteKeepingTime(const fs::path& a_path, const std::string& a_sz) {
#ifdef _WIN32
  auto Open = [&] {
    return CreateFileW(a_path.wstring().c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  };
  FILETIME ft{};
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  GetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
  WriteBytes(a_path, a_sz);
  h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
  CloseHandle(h);
#else
  struct stat st {};
  ASSERT_EQ(stat(a_path.c_str(), &st), 0);
  WriteBytes(a_path, a_sz);
  const struct timespec ats[2] = {st.st_atim, st.st_mtim};
  EXPECT_EQ(utimensat(AT_FDCWD, a_path.c_str(), ats, 0), 0);
#endif
}

// Each test has its own folder and its own process-wide configuration, whose
// end empties the profile cache.
class Profile : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("zor_cfgprofile_" + std::to_string(OsPlatformProcessId()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_sandbox.Arm();  // the configuration derives its data tree there
    m_poscfg = new COsCfg("profile", OS_CFG_ENTITY_APPLICATION, nullptr, nullptr);
  }
  void TearDown() override {
    delete m_poscfg;
    std::error_code ec;
    fs::permissions(m_dir / "ro.ini", fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(m_dir, ec);
  }

  fs::path Path(const std::string& a_szName) const { return m_dir / a_szName; }
  // The library's form of a path: backslashes on both backends.
  static std::string Name(const fs::path& a_path) {
    std::string sz = a_path.string();
    for (char& c : sz) {
      if (c == '/') c = '\\';
    }
    return sz;
  }

  std::string Get(const fs::path& a_path, const char* a_szSection, const char* a_szKey, EOSSTS* a_peossts = nullptr) {
    char szValue[256] = "garbage";
    const EOSSTS eossts =
        m_poscfg->GetProfileText(Name(a_path).c_str(), a_szSection, a_szKey, szValue, sizeof(szValue));
    if (a_peossts) *a_peossts = eossts;
    return eossts == OS_STS_SUCCESS ? std::string(szValue) : std::string("<").append(szValue).append(">");
  }
  EOSSTS Set(const fs::path& a_path, const char* a_szSection, const char* a_szKey, const char* a_szValue) {
    return m_poscfg->SetProfileText(Name(a_path).c_str(), a_szSection, a_szKey, a_szValue);
  }
  EOSSTS Write(const fs::path& a_path) { return m_poscfg->WriteProfile(Name(a_path).c_str()); }

  // Names in the folder other than the profiles the test made (temporary files).
  std::vector<std::string> Leftovers(const std::vector<std::string>& a_vKnown) const {
    std::vector<std::string> v;
    for (const auto& entry : fs::directory_iterator(m_dir)) {
      const std::string szName = entry.path().filename().string();
      if (std::find(a_vKnown.begin(), a_vKnown.end(), szName) == a_vKnown.end()) v.push_back(szName);
    }
    return v;
  }

  ostest::Sandbox m_sandbox{"profile"};
  fs::path m_dir;
  COsCfg* m_poscfg = nullptr;
};

struct Edit {
  const char* szSection;
  const char* szKey;
  const char* szValue;
};

}  // namespace

TEST_F(Profile, ReadsKeysInAnyCase) {
  const fs::path path = Path("read.ini");
  WriteBytes(path,
             "\xEF\xBB\xBF[a]\r\n\r\nx=1\r\n;x=comment\r\n[B]\r\nKey=Value with = sign\r\nempty=\r\nlast=no newline");
  EXPECT_EQ(Get(path, "a", "x"), "1");
  EXPECT_EQ(Get(path, "A", "X"), "1");
  EXPECT_EQ(Get(path, "b", "key"), "Value with = sign");
  EXPECT_EQ(Get(path, "b", "empty"), "");
  EXPECT_EQ(Get(path, "b", "last"), "no newline");
  EXPECT_EQ(Get(path, "b", "x"), "<>");  // keys belong to their section
  EXPECT_EQ(Get(path, "a", "Key"), "<>");
  EXPECT_EQ(Get(path, "c", "x"), "<>");
  EXPECT_EQ(Get(path, "a", ""), "<>");  // an empty key is never found
  EXPECT_EQ(Get(Path("missing.ini"), "a", "x"), "<>");

  char szSmall[4] = "xyz";
  EXPECT_EQ(m_poscfg->GetProfileText(Name(path).c_str(), "b", "key", szSmall, sizeof(szSmall)), OS_STS_SUCCESS);
  EXPECT_STREQ(szSmall, "Val");  // cut to the capacity
}

TEST_F(Profile, WritesTheExactLayout) {
  const struct {
    const char* szName;
    const char* szBefore;
    std::vector<Edit> vedit;
    const char* szAfter;
  } cases[] = {
      {"bom_crlf_new_key_and_section",
       "\xEF\xBB\xBF[a]\r\n\r\nx=1\r\n",
       {{"a", "y", "2"}, {"b", "z", "3"}},
       "[a]\r\nx=1\r\ny=2\r\n\r\n[b]\r\nz=3\r\n"},
      {"shorter_and_longer_values",
       "[s]\nkey=a long value\nk2=v\n[t]\nq=1\n",
       {{"s", "KEY", "x"}, {"S", "k2", "a much longer value"}},
       "[s]\r\nkey=x\r\nk2=a much longer value\r\n\r\n[t]\r\nq=1\r\n"},
      {"blank_lines_go", "\n\n[a]\n\n\nx=1\n\n\n[b]\n\ny=2\n\n", {{"a", "x", "9"}}, "[a]\r\nx=9\r\n\r\n[b]\r\ny=2\r\n"},
      {"key_goes_before_the_comment_of_the_next_section",
       "[a]\nx=1\n; about b\n[b]\ny=2\n",
       {{"a", "new", "n"}},
       "[a]\r\nx=1\r\nnew=n\r\n\r\n; about b\r\n[b]\r\ny=2\r\n"},
      {"trailing_comment_in_the_last_section",
       "[a]\n;intro\nx=1\n;trailing\n",
       {{"a", "y", "2"}},
       "[a]\r\n;intro\r\nx=1\r\n\r\n;trailing\r\ny=2\r\n"},
      {"into_a_section_without_keys", "[a]\n[b]\nx=1\n", {{"a", "k", "v"}}, "[a]\r\nk=v\r\n\r\n[b]\r\nx=1\r\n"},
      {"new_file", nullptr, {{"s", "k", "v"}, {"s", "k2", ""}}, "[s]\r\nk=v\r\nk2=\r\n"},
  };
  for (const auto& c : cases) {
    const fs::path path = Path(std::string(c.szName) + ".ini");
    if (c.szBefore) WriteBytes(path, c.szBefore);
    for (const Edit& edit : c.vedit) {
      EXPECT_EQ(Set(path, edit.szSection, edit.szKey, edit.szValue), OS_STS_SUCCESS) << c.szName;
      EXPECT_EQ(Get(path, edit.szSection, edit.szKey), edit.szValue) << c.szName;
    }
    ASSERT_EQ(Write(path), OS_STS_SUCCESS) << c.szName;
    EXPECT_EQ(ReadBytes(path), c.szAfter) << c.szName;
    EXPECT_EQ(Write(path), OS_STS_SUCCESS) << c.szName;  // nothing left to write
  }
  EXPECT_TRUE(Leftovers({"bom_crlf_new_key_and_section.ini", "shorter_and_longer_values.ini", "blank_lines_go.ini",
                         "key_goes_before_the_comment_of_the_next_section.ini",
                         "trailing_comment_in_the_last_section.ini", "into_a_section_without_keys.ini", "new_file.ini"})
                  .empty());
}

TEST_F(Profile, SetWriteSetGetKeepsTheSecondEdit) {
  const fs::path path = Path("twice.ini");
  WriteBytes(path, "[a]\r\nx=0\r\n");
  Touch(path, -100);  // the write-back surely gives the file a new time
  ASSERT_EQ(Set(path, "a", "x", "1"), OS_STS_SUCCESS);
  ASSERT_EQ(Write(path), OS_STS_SUCCESS);
  ASSERT_EQ(Set(path, "a", "x", "2"), OS_STS_SUCCESS);
  EXPECT_EQ(Get(path, "a", "x"), "2");  // not thrown away as a stale profile
  ASSERT_EQ(Write(path), OS_STS_SUCCESS);
  EXPECT_EQ(ReadBytes(path), "[a]\r\nx=2\r\n");

  // The cache took the time of its own write: only a later change is news.
  RewriteKeepingTime(path, "[a]\r\nx=same time\r\n");
  EXPECT_EQ(Get(path, "a", "x"), "2");
}

TEST_F(Profile, AChangedFileIsReadAgain) {
  const fs::path path = Path("changed.ini");
  WriteBytes(path, "[a]\nx=1\n");
  EXPECT_EQ(Get(path, "a", "x"), "1");
  WriteBytes(path, "[a]\nx=2\n");
  Touch(path, 10);
  EXPECT_EQ(Get(path, "a", "x"), "2");

  // Changes not written yet are lost when the file changes under them.
  ASSERT_EQ(Set(path, "a", "y", "mine"), OS_STS_SUCCESS);
  WriteBytes(path, "[a]\nx=3\n");
  Touch(path, 20);
  EXPECT_EQ(Get(path, "a", "y"), "<>");
  EXPECT_EQ(Get(path, "a", "x"), "3");

  // A file that appears after a miss is seen; one that goes keeps its text.
  const fs::path later = Path("later.ini");
  EXPECT_EQ(Get(later, "a", "x"), "<>");
  WriteBytes(later, "[a]\nx=late\n");
  EXPECT_EQ(Get(later, "a", "x"), "late");
  fs::remove(later);
  EXPECT_EQ(Get(later, "a", "x"), "late");
}

TEST_F(Profile, NinthProfileWritesBackEightDirtyOnes) {
  std::vector<fs::path> vpath;
  for (int i = 0; i < 9; ++i) vpath.push_back(Path(std::to_string(i).append(".ini")));
  for (int i = 0; i < 8; ++i) {
    WriteBytes(vpath[i], "[s]\nold=1\n");
    ASSERT_EQ(Set(vpath[i], "s", "k", std::to_string(i).c_str()), OS_STS_SUCCESS);
  }
  EXPECT_EQ(Get(vpath[8], "s", "k"), "<>");  // returns: the write-back does not wait for the lock it holds
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(ReadBytes(vpath[i]), std::string("[s]\r\nold=1\r\nk=").append(std::to_string(i)).append("\r\n")) << i;
    EXPECT_EQ(Get(vpath[i], "s", "k"), std::to_string(i)) << i;
  }
}

TEST_F(Profile, EditsNearTheSlotSize) {
  // An edit must leave a file that fits the slot when it is read again:
  // what counts is the written size, CR LF and empty lines included.
  const fs::path path = Path("big.ini");
  const std::string szValue(OS_CFG_PROFILE_TEXT - 19, 'v');  // "[a]", "x=..." and CR LFs: 10 bytes short
  WriteBytes(path, "[a]\r\nx=" + szValue + "\r\n");

  EXPECT_EQ(Set(path, "a", "x", (szValue + std::string(11, 'w')).c_str()), OS_STS_FAILURE);
  EXPECT_EQ(Set(path, "a", "y", "1234567"), OS_STS_FAILURE);  // "y=1234567" CR LF: 11
  EXPECT_EQ(Set(path, "b", "k", "1"), OS_STS_FAILURE);        // "[b]", "k=1" and the empty line before [b]: 12
  EXPECT_EQ(Get(path, "a", "x"), szValue.substr(0, 255));     // nothing changed
  EXPECT_EQ(Get(path, "b", "k"), "<>");
  EXPECT_EQ(Set(path, "a", "y", "123456"), OS_STS_SUCCESS);  // exactly full
  EXPECT_EQ(Set(path, "a", "z", ""), OS_STS_FAILURE);
  EXPECT_EQ(Set(path, "a", "y", "1234567"), OS_STS_FAILURE);
  EXPECT_EQ(Set(path, "a", "x", "short"), OS_STS_SUCCESS);                    // shrinking makes room again
  EXPECT_EQ(Set(path, "a", "z", szValue.substr(9).c_str()), OS_STS_SUCCESS);  // full once more
  EXPECT_EQ(Set(path, "a", "y", "1234567"), OS_STS_FAILURE);
  ASSERT_EQ(Write(path), OS_STS_SUCCESS);
  const std::string szWritten = ReadBytes(path);
  EXPECT_EQ(szWritten.size(), OS_CFG_PROFILE_TEXT);
  EXPECT_EQ(szWritten, "[a]\r\nx=short\r\ny=123456\r\nz=" + szValue.substr(9) + "\r\n");

  // Read again, the full file is whole and can be edited.
  Touch(path, 10);
  EXPECT_EQ(Set(path, "a", "y", "1"), OS_STS_SUCCESS);
}

TEST_F(Profile, AFileLargerThanTheSlotIsReadOnly) {
  const fs::path path = Path("huge.ini");
  const std::string szBefore = "[a]\r\nfirst=1\r\n" + std::string(OS_CFG_PROFILE_TEXT, ';') + "\r\nlast=2\r\n";
  WriteBytes(path, szBefore);
  EXPECT_EQ(Get(path, "a", "first"), "1");
  EXPECT_EQ(Get(path, "a", "last"), "<>");  // beyond the slot
  EXPECT_EQ(Set(path, "a", "first", "x"), OS_STS_FAILURE);
  EXPECT_EQ(Set(path, "b", "k", "v"), OS_STS_FAILURE);
  EXPECT_EQ(Write(path), OS_STS_SUCCESS);  // nothing to write
  EXPECT_EQ(ReadBytes(path), szBefore);

  // One line that fills the slot whole leaves no room for its terminator.
  const fs::path full = Path("full.ini");
  WriteBytes(full, std::string(OS_CFG_PROFILE_TEXT, 'x'));
  EXPECT_EQ(Get(full, "a", "x"), "<>");
  EXPECT_EQ(Set(full, "a", "x", "1"), OS_STS_FAILURE);
}

TEST_F(Profile, RefusesBadArgumentsBeforeChangingAnything) {
  const fs::path path = Path("args.ini");
  const std::string szBefore = "[a]\r\nx=1\r\n";
  WriteBytes(path, szBefore);
  const std::string szName = Name(path);
  const std::string szLong(OS_PATH_MAX, 'n');
  const struct {
    const char* szFile;
    const char* szSection;
    const char* szKey;
    const char* szValue;
  } cases[] = {
      {szName.c_str(), "a", "", "v"},
      {szName.c_str(), "a", "x", "1\r\n[b]\r\nevil=1"},
      {szName.c_str(), "a", "x", "line\nbreak"},
      {szName.c_str(), "a", "x", "cr\r"},
      {szName.c_str(), "a", "x\ny", "v"},
      {szName.c_str(), "a\r", "x", "v"},
      {szName.c_str(), "new\nsection", "x", "v"},
      {szName.c_str(), nullptr, "x", "v"},
      {szName.c_str(), "a", nullptr, "v"},
      {szName.c_str(), "a", "x", nullptr},
      {nullptr, "a", "x", "v"},
      {"", "a", "x", "v"},
      {szLong.c_str(), "a", "x", "v"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m_poscfg->SetProfileText(c.szFile, c.szSection, c.szKey, c.szValue), OS_STS_FAILURE)
        << (c.szKey ? c.szKey : "(null)") << " " << (c.szValue ? c.szValue : "(null)");
  }
  EXPECT_EQ(Get(path, "a", "x"), "1");
  EXPECT_EQ(Get(path, "b", "evil"), "<>");
  EXPECT_EQ(Write(path), OS_STS_SUCCESS);
  EXPECT_EQ(ReadBytes(path), szBefore);

  char szValue[8] = "garbage";
  EXPECT_EQ(m_poscfg->GetProfileText(nullptr, "a", "x", szValue, sizeof(szValue)), OS_STS_FAILURE);
  EXPECT_STREQ(szValue, "");
  EXPECT_EQ(m_poscfg->GetProfileText(szName.c_str(), nullptr, "x", szValue, sizeof(szValue)), OS_STS_FAILURE);
  EXPECT_EQ(m_poscfg->GetProfileText(szName.c_str(), "a", nullptr, szValue, sizeof(szValue)), OS_STS_FAILURE);
  EXPECT_EQ(m_poscfg->GetProfileText(szName.c_str(), "a", "x", nullptr, 8), OS_STS_FAILURE);
  EXPECT_EQ(m_poscfg->GetProfileText(szName.c_str(), "a", "x", szValue, 0), OS_STS_FAILURE);
  EXPECT_EQ(m_poscfg->WriteProfile(nullptr), OS_STS_FAILURE);
  EXPECT_EQ(Write(Path("never_cached.ini")), OS_STS_FAILURE);
}

// The failure is a trace line: written only while the debug flags are on.
TEST_F(Profile, AFailedWriteKeepsTheChanges) {
  // The folder is missing: nothing can be made there.
  const fs::path folder = Path("later");
  const fs::path path = folder / "p.ini";
  const std::string szLine = "Could not truncate the file, it might be readonly...<" + Name(path) + ">";
  ASSERT_EQ(Set(path, "a", "x", "1"), OS_STS_SUCCESS);
  for (const int32_t lDebug : {0, 1}) {
    ostest::LogCapture logcapture("profile", lDebug);
    OsPlatformLastErrorSet(0);
    EXPECT_EQ(Write(path), OS_STS_FAILURE);
    EXPECT_EQ(OsPlatformLastErrorGet(), 0u);
    EXPECT_EQ(logcapture.Has(szLine), lDebug != 0) << lDebug;
  }
  EXPECT_EQ(Get(path, "a", "x"), "1");
  fs::create_directories(folder);
  EXPECT_EQ(Write(path), OS_STS_SUCCESS);  // still dirty, so written now
  EXPECT_EQ(ReadBytes(path), "[a]\r\nx=1\r\n");
}

TEST_F(Profile, AReadOnlyFileIsReadButNotWritten) {
#ifndef _WIN32
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
#endif
  const fs::path path = Path("ro.ini");
  WriteBytes(path, "[a]\r\nx=1\r\n");
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(Get(path, "a", "x"), "1");
  ASSERT_EQ(Set(path, "a", "x", "2"), OS_STS_SUCCESS);
  EXPECT_EQ(Write(path), OS_STS_FAILURE);
  EXPECT_EQ(ReadBytes(path), "[a]\r\nx=1\r\n");
  EXPECT_EQ(Get(path, "a", "x"), "2");
  EXPECT_TRUE(Leftovers({"ro.ini"}).empty());
}

TEST_F(Profile, WritingKeepsThePermissions_Posix) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits";
#else
  const fs::path path = Path("mode.ini");
  WriteBytes(path, "[a]\nx=1\n");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(Set(path, "a", "x", "2"), OS_STS_SUCCESS);
  ASSERT_EQ(Write(path), OS_STS_SUCCESS);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
}

// A profile in a folder every user can write (the shared data tree): a
// link on the way to it, or in its place, never carries the write or the
// read elsewhere, and a FIFO in its place is never waited on.
TEST_F(Profile, PlantedItemsInASharedFolder_Posix) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX links and FIFOs";
#else
  const fs::path pathShared = Path("shared");
  const fs::path pathVictim = Path("victim");
  fs::create_directories(pathShared);
  fs::create_directories(pathVictim);
  fs::permissions(pathShared, fs::perms::all | fs::perms::sticky_bit);
  WriteBytes(pathVictim / "x.ini", "[a]\nx=root\n");
  fs::create_directory_symlink(pathVictim, pathShared / "program");
  fs::create_symlink(pathVictim / "x.ini", pathShared / "linked.ini");
  ASSERT_EQ(mkfifo((pathShared / "fifo.ini").c_str(), 0666), 0);

  EXPECT_EQ(Get(pathShared / "program" / "x.ini", "a", "x"), "<>");
  EXPECT_EQ(Get(pathShared / "linked.ini", "a", "x"), "<>");
  EXPECT_EQ(Get(pathShared / "fifo.ini", "a", "x"), "<>");
  Set(pathShared / "program" / "x.ini", "a", "x", "attacker");
  EXPECT_NE(Write(pathShared / "program" / "x.ini"), OS_STS_SUCCESS);
  std::ifstream in(pathVictim / "x.ini", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[a]\nx=root\n");
  EXPECT_EQ(Leftovers({"x.ini"}).size(), 2u);  // shared and victim only
#endif
}

// Reads answer from the first header of a section and the first line of a
// key under it, in any case, and see every edit at once; a large profile
// answers the same as a small one.
TEST_F(Profile, ReadsTheFirstSectionAndKeyAndSeeEdits) {
  const fs::path path = Path("dup.ini");
  std::string szText = "top=0\n[A]\nk=1\nK=2\n;c=3\n[b\nk=4\n[a]\nk=5\nonly=6\n[x=y]\ne=q=r\n";
  for (int i = 0; i < 2000; ++i)
    szText += (i % 10 == 0 ? "[s" + std::to_string(i / 10) + "]\n" : "") + "key" + std::to_string(i) + "=v" +
              std::to_string(i) + "\n";
  WriteBytes(path, szText);
  const struct {
    const char* szSection;
    const char* szKey;
    const char* szValue;  // null: not found
  } kCases[] = {{"a", "k", "1"},          {"A", "K", "1"},       {"a", ";c", "3"},
                {"a", "only", nullptr},   {"b", "k", nullptr},   {"", "top", nullptr},
                {"x=y", "e", "q=r"},      {"x=y", "e=q", "r"},   {"S199", "KEY1997", "v1997"},
                {"s0", "key11", nullptr}, {"s1", "key11", "v11"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.szSection) + "/" + c.szKey);
    EOSSTS eossts = OS_STS_SUCCESS;
    const std::string szValue = Get(path, c.szSection, c.szKey, &eossts);
    if (c.szValue) {
      EXPECT_EQ(szValue, c.szValue);
    } else {
      EXPECT_NE(eossts, OS_STS_SUCCESS);
    }
  }
  ASSERT_EQ(Set(path, "a", "k", "longer value"), OS_STS_SUCCESS);
  ASSERT_EQ(Set(path, "s0", "new", "n"), OS_STS_SUCCESS);
  EXPECT_EQ(Get(path, "A", "k"), "longer value");
  EXPECT_EQ(Get(path, "s0", "new"), "n");
  EXPECT_EQ(Get(path, "s199", "key1999"), "v1999");
}

TEST_F(Profile, NamesCompareInAnyCaseOnlyOnWin32) {
  const fs::path lower = Path("case.ini");
  const fs::path upper = Path("CASE.INI");
  ASSERT_EQ(Set(lower, "a", "x", "lower"), OS_STS_SUCCESS);
#ifdef _WIN32
  EXPECT_EQ(Get(upper, "a", "x"), "lower");  // one file, one profile
  EXPECT_EQ(Write(upper), OS_STS_SUCCESS);
#else
  EXPECT_EQ(Get(upper, "a", "x"), "<>");       // two files
  EXPECT_EQ(Write(upper), OS_STS_SUCCESS);     // cached by the Get, nothing to write
#endif
  // '/' and '\' name the same profile.
  std::string szSlashes = Name(lower);
  for (char& c : szSlashes) {
    if (c == '\\') c = '/';
  }
  char szValue[16];
  EXPECT_EQ(m_poscfg->GetProfileText(szSlashes.c_str(), "a", "x", szValue, sizeof(szValue)), OS_STS_SUCCESS);
  EXPECT_STREQ(szValue, "lower");
}

TEST_F(Profile, OnlyTheProcessWideConfigurationFreesTheCache) {
  const fs::path path = Path("live.ini");
  ASSERT_EQ(Set(path, "a", "x", "kept"), OS_STS_SUCCESS);

  // A short-lived implementation object, as start-up makes for a utility.
  delete new COsCfgImpl("isis", OS_CFG_ENTITY_UTILITY);
  EXPECT_EQ(Get(path, "a", "x"), "kept");

  // A handle that is no longer the process-wide one.
  COsCfg* poscfgSecond = new COsCfg("second", OS_CFG_ENTITY_APPLICATION, nullptr, nullptr);
  ASSERT_EQ(OsServicesCfg(), poscfgSecond);
  delete m_poscfg;
  m_poscfg = poscfgSecond;
  EXPECT_EQ(Get(path, "a", "x"), "kept");
  EXPECT_EQ(Write(path), OS_STS_SUCCESS);
  EXPECT_EQ(ReadBytes(path), "[a]\r\nx=kept\r\n");
}
