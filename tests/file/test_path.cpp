// Path text helpers and the absolute form of a path.
#include "file/os_cosfile.h"

#include "dirfixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Which helper a row of the table calls.
enum class Op { Normalize, Append, Copy, Strip, AddExe };

struct PathCase {
  Op op;
  const char* szIn;
  const char* szArg;
  // Buffer size passed to Append, Copy and AddExe; it is 0 in rows of the other operations, which
  // take none.
  size_t sizetCapacity;
  const char* szOut;
};

}  // namespace

TEST(PathText, Table) {
  // Normalize turns each run of either separator into one backslash, except that a leading pair of
  // backslashes is kept. Append with capacity 8 gives "abc\\def", 7 characters plus the
  // terminator.
  const PathCase cases[] = {
      {Op::Normalize, "C:/a//b\\\\\\c", nullptr, 0, "C:\\a\\b\\c"},
      {Op::Normalize, "\\\\server\\share", nullptr, 0, "\\\\server\\share"},
      {Op::Normalize, "//server//share/", nullptr, 0, "\\server\\share\\"},  // only backslashes make the pair
      {Op::Normalize, "\\\\\\\\x", nullptr, 0, "\\\\x"},
      {Op::Normalize, "///", nullptr, 0, "\\"},
      {Op::Normalize, "/", nullptr, 0, "\\"},
      {Op::Normalize, "a/b", nullptr, 0, "a\\b"},
      {Op::Normalize, "", nullptr, 0, ""},
      {Op::Append, "C:\\dir", "x", OS_PATH_MAX, "C:\\dir\\x"},
      {Op::Append, "C:\\dir\\", "x", OS_PATH_MAX, "C:\\dir\\x"},
      {Op::Append, "C:\\dir", "*", OS_PATH_MAX, "C:\\dir\\*"},
      {Op::Append, "", "x", OS_PATH_MAX, "\\x"},
      {Op::Append, "C:\\dir", "/x/y", OS_PATH_MAX, "C:\\dir\\x\\y"},
      {Op::Append, "abc", "defgh", 8, "abc\\def"},  // truncated, terminated
      {Op::Copy, "C:/a//b", nullptr, OS_PATH_MAX, "C:\\a\\b"},
      {Op::Copy, "abcdef", nullptr, 4, "abc"},
      {Op::Strip, "C:\\dir\\", nullptr, 0, "C:\\dir"},
      {Op::Strip, "C:\\dir//", nullptr, 0, "C:\\dir"},
      {Op::Strip, "C:\\dir", nullptr, 0, "C:\\dir"},
      {Op::Strip, "\\", nullptr, 0, ""},
      {Op::AddExe, "prog", nullptr, OS_PATH_MAX, "prog.exe"},
      {Op::AddExe, "dir/prog.EXE", nullptr, OS_PATH_MAX, "dir\\prog.EXE"},
      {Op::AddExe, "prog.exe.txt", nullptr, OS_PATH_MAX, "prog.exe.txt.exe"},
      {Op::AddExe, "exe", nullptr, OS_PATH_MAX, "exe.exe"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.op) << " <" << c.szIn << ">");
    // Zeroed, so Copy, which fills sz itself, starts from an empty buffer; the other operations
    // work in place on a copy of the input.
    char sz[OS_PATH_MAX] = {};
    switch (c.op) {
      case Op::Normalize:
        std::strcpy(sz, c.szIn);
        // Normalize works in place and returns the pointer it was given.
        EXPECT_EQ(OsFilePathNormalize(sz, '\\'), sz);
        break;
      case Op::Append:
        std::strcpy(sz, c.szIn);
        OsFilePathAppend(sz, c.sizetCapacity, c.szArg);
        break;
      case Op::Copy: OsFilePathCopy(sz, c.sizetCapacity, c.szIn); break;
      case Op::Strip:
        std::strcpy(sz, c.szIn);
        OsFilePathStripSeparator(sz);
        break;
      case Op::AddExe:
        std::strcpy(sz, c.szIn);
        OsFileAddExeExtension(sz, c.sizetCapacity);
        break;
    }
    EXPECT_STREQ(sz, c.szOut);
  }
  // Null input gives null back instead of failing.
  EXPECT_EQ(OsFilePathNormalize(nullptr, '\\'), nullptr);
  OsFileAddExeExtension(nullptr, OS_PATH_MAX);  // logged, nothing else
  OsFilePathStripSeparator(nullptr);
}

TEST(PathText, Split) {
  const struct {
    const char* szIn;
    size_t sizetDirectory;
    const char* szName;
  } cases[] = {
      {"C:\\dir\\file.txt", 6, "file.txt"},
      {"file.txt", 0, "file.txt"},
      {"C:/dir//file.txt", 6, "file.txt"},
      {"C:\\dir\\", 6, ""},
      {"\\file", 0, "file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szIn);
    char sz[OS_PATH_MAX];
    std::strcpy(sz, c.szIn);
    // Set to 99, so the check proves the call writes it even when the result is 0.
    size_t sizetDirectory = 99;
    char* pszName = nullptr;
    OsFilePathSplit(sz, &sizetDirectory, &pszName);
    // The directory length ends before the last run of separators: "C:\\dir\\file.txt" gives 6,
    // the length of "C:\\dir", and a name after a lone leading backslash gives 0.
    EXPECT_EQ(sizetDirectory, c.sizetDirectory);
    ASSERT_NE(pszName, nullptr);
    EXPECT_STREQ(pszName, c.szName);
    // The name points into sz itself, not into a copy.
    EXPECT_GE(pszName, sz);
    OsFilePathSplit(sz, nullptr, nullptr);  // either output may be null
  }
}

TEST(PathFull, RelativeNamesStartAtTheCurrentFolder) {
  char szCurrent[OS_PATH_MAX];
  ASSERT_EQ(OsFileGetCurrentDirectory(szCurrent, sizeof(szCurrent)), OS_STS_SUCCESS);
  const std::string szCurrentDir = szCurrent;
  // The parent is cut at the last backslash, so the current folder is expected in backslash form.
  const std::string szParent = szCurrentDir.substr(0, szCurrentDir.rfind('\\'));

  const struct {
    const char* szName;
    std::string szExpected;
  } cases[] = {
      {"a.txt", szCurrentDir + "\\a.txt"},
      {".\\sub/.\\b", szCurrentDir + "\\sub\\b"},
      {"sub\\..\\c", szCurrentDir + "\\c"},
      {"..\\d", szParent + "\\d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szName);
    char sz[OS_PATH_MAX] = {};
    // ".", ".." and mixed separators are resolved against the current folder.
    EXPECT_EQ(OsFileFullPath(sz, sizeof(sz), c.szName), OS_STS_SUCCESS);
    EXPECT_EQ(std::string(sz), c.szExpected);
  }

  char szSmall[4];
  // A 4-byte buffer cannot hold the full path.
  EXPECT_EQ(OsFileFullPath(szSmall, sizeof(szSmall), "a.txt"), OS_STS_FAILURE);
  EXPECT_EQ(OsFileFullPath(nullptr, OS_PATH_MAX, "a"), OS_STS_FAILURE);
  char sz[OS_PATH_MAX];
  EXPECT_EQ(OsFileFullPath(sz, sizeof(sz), nullptr), OS_STS_FAILURE);
  const std::string szLong(300, 'a');
  EXPECT_EQ(OsFileFullPath(sz, sizeof(sz), szLong.c_str()), OS_STS_FAILURE);
}

TEST(PathText, PlainNames) {
  // The longest plain name has OS_PATH_MAX - 1 characters, which leaves room for the terminator;
  // one more is refused.
  const std::string szLongest(OS_PATH_MAX - 1, 'n');
  for (const char* sz : {"Zodo", "zor_vexor", "A b", "x.y", "..a", "\xC3\xA9quipe", szLongest.c_str()}) {
    EXPECT_TRUE(OsFilePathIsPlainName(sz)) << sz;
  }
  const std::string szTooLong(OS_PATH_MAX, 'n');
  for (const char* sz :
       {"", ".", "..", "....", "a\\b", "a/b", "/etc", "c:", "c:x", "x.", "x ", "a\tb", "\x7F", szTooLong.c_str()}) {
    EXPECT_FALSE(OsFilePathIsPlainName(sz)) << sz;
  }
  EXPECT_FALSE(OsFilePathIsPlainName(nullptr));
}
