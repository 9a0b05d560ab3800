// Directory searches: order, wildcards, "." and "..", the record's fields.
#include "file/os_cosfile.h"
#include "time/os_costime.h"

#include "dirfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using dirtest::DirTest;

namespace {

class SearchTest : public DirTest {
protected:
  // Every name a search on a_szPattern hands out, in order.
  std::vector<std::string> Walk(const std::string& a_szPattern, EOSSTS* a_peosstsFirst = nullptr) {
    // Collects the name from the first call and from every following one until a status other than
    // success. The loop must end on OS_STS_NOFILE. Close is called even when the first call found
    // nothing, so closing an empty search must also succeed.
    std::vector<std::string> v;
    OsFileInfo info;
    EOSSTS eossts = OsFileFindFirst(a_szPattern.c_str(), &info);
    // The first call's status is passed out so callers can tell a search that matched nothing from
    // one that failed to start.
    if (a_peosstsFirst) *a_peosstsFirst = eossts;
    while (eossts == OS_STS_SUCCESS) {
      v.push_back(info.szName);
      eossts = OsFileFindNext(&info);
    }
    EXPECT_EQ(eossts, OS_STS_NOFILE);
    EXPECT_EQ(OsFileFindClose(&info), OS_STS_SUCCESS);
    return v;
  }
  // Takes its vector by value and returns a sorted copy, for comparisons where the listing order
  // is not pinned.
  static std::vector<std::string> Sorted(std::vector<std::string> a_v) {
    std::sort(a_v.begin(), a_v.end());
    return a_v;
  }
};

}  // namespace

TEST_F(SearchTest, ListsDotsFirstThenEveryName) {
  Touch("b.txt");
  Touch("A.TXT");
  Touch("c.dat");
  Mkdir("sub");
  const std::vector<std::string> v = Walk(P("*"));
  ASSERT_GE(v.size(), 2u);
  EXPECT_EQ(v[0], ".");
  EXPECT_EQ(v[1], "..");
  const std::vector<std::string> vRest(v.begin() + 2, v.end());
#ifndef _WIN32
  // Upper-case 'A' (0x41) comes before 'b' (0x62), so the listing is expected unsorted by case.
  EXPECT_EQ(vRest, (std::vector<std::string>{"A.TXT", "b.txt", "c.dat", "sub"}));  // byte order
#else
  // On Windows only the set of names is checked.
  EXPECT_EQ(Sorted(vRest), (std::vector<std::string>{"A.TXT", "b.txt", "c.dat", "sub"}));
#endif
  EXPECT_EQ(Sorted(Walk(P("*.*"))), Sorted(v));  // "*.*" matches names without a dot too
}

TEST_F(SearchTest, WildcardsApplyToTheLastComponentInAnyCase) {
  Touch("b.txt");
  Touch("A.TXT");
  Touch("c.dat");
  Touch("cc.dat");
  Touch("notes.txt.bak");
  // Each case pairs a pattern with the sorted names it must match. '*.TXT' and 'B.*' match
  // regardless of case, '?' stands for exactly one character so '?.dat' misses 'cc.dat', and '*'
  // spans dots so '*.bak' finds 'notes.txt.bak'.
  const struct {
    const char* szPattern;
    std::vector<std::string> vNames;
  } cases[] = {
      {"*.txt", {"A.TXT", "b.txt"}}, {"*.TXT", {"A.TXT", "b.txt"}},
      {"?.dat", {"c.dat"}},          {"c*.dat", {"c.dat", "cc.dat"}},
      {"*.bak", {"notes.txt.bak"}},  {"B.*", {"b.txt"}},
      {"c.dat", {"c.dat"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szPattern);
    EXPECT_EQ(Sorted(Walk(P(c.szPattern))), c.vNames);
  }
  EOSSTS eossts = OS_STS_SUCCESS;
  // A pattern matching nothing is reported by the first call as OS_STS_NOFILE, not as a failure.
  EXPECT_TRUE(Walk(P("*.none"), &eossts).empty());
  EXPECT_EQ(eossts, OS_STS_NOFILE);
  // A pattern under a folder that does not exist gives the same status, so callers need not check
  // the folder first.
  EXPECT_TRUE(Walk(P("missing\\*"), &eossts).empty());
  EXPECT_EQ(eossts, OS_STS_NOFILE);
}

TEST_F(SearchTest, RecordCarriesPathsTypesSizesAndTimes) {
  Touch("Data.Bin", std::string(1234, 'z'));
  Mkdir("sub");
  OsTimeRecord before;
  ASSERT_EQ(TimeGetSystem(&before), OS_STS_SUCCESS);

  OsFileInfo info;
  ASSERT_EQ(OsFileFindFirst(P("*").c_str(), &info), OS_STS_SUCCESS);
  // An open search holds a non-null hFind until it is closed.
  EXPECT_NE(info.hFind, nullptr);
  int iSeen = 0;
  do {
    const std::string szName = info.szName;
    SCOPED_TRACE(szName);
    if (szName == "." || szName == "..") {
      EXPECT_EQ(std::string(info.szPath), P(szName));  // the folder plus "\." or "\.."
      EXPECT_EQ(info.eosfiletype, OS_FILE_TYPE_DIRECTORY);
    } else if (szName == "Data.Bin") {
      ++iSeen;
      EXPECT_STREQ(info.szNameLower, "data.bin");
      EXPECT_EQ(std::string(info.szPath), P("Data.Bin"));
      EXPECT_EQ(info.u32Size, 1234u);
      EXPECT_EQ(info.eosfiletype, OS_FILE_TYPE_FILE);
      EXPECT_EQ(info.eosfileaccess, OS_FILE_ACCESS_READWRITE);
      // Written a moment ago; UTC, so within a minute of the UTC clock.
      const int64_t i64Age = TimeCompare(&before, &info.ostimerecordModified);
      EXPECT_GT(i64Age, -60000);
      EXPECT_LT(i64Age, 60000);
      EXPECT_GE(info.ostimerecordAccessed.wYear, 2000);
    } else if (szName == "sub") {
      ++iSeen;
      EXPECT_EQ(info.eosfiletype, OS_FILE_TYPE_DIRECTORY);
    }
  } while (OsFileFindNext(&info) == OS_STS_SUCCESS);
  // Only Data.Bin and sub raise the count, so 2 means both turned up.
  EXPECT_EQ(iSeen, 2);
  EXPECT_EQ(OsFileFindClose(&info), OS_STS_SUCCESS);
  // Closing resets the whole record, hFind included, to zero bytes, which the memcmp against a
  // value-initialized record checks.
  const OsFileInfo zero{};
  EXPECT_EQ(std::memcmp(&info, &zero, sizeof(info)), 0);

  ASSERT_EQ(OsFileSetAccess(P("Data.Bin").c_str(), OS_FILE_ACCESS_READ, false, 0), OS_STS_SUCCESS);
  ASSERT_EQ(OsFileFindFirst(P("Data.Bin").c_str(), &info), OS_STS_SUCCESS);
  EXPECT_EQ(info.eosfileaccess, OS_FILE_ACCESS_READ);
  EXPECT_EQ(OsFileFindNext(&info), OS_STS_NOFILE);  // a name without wildcards names one item
  OsFileFindClose(&info);
}

TEST_F(SearchTest, TrailingSeparatorAndRelativePatterns) {
  Mkdir("dir");
  Touch("dir\\f.txt");
  OsFileInfo info;
  // A trailing separator finds the folder itself.
  ASSERT_EQ(OsFileFindFirst((P("dir") + "\\").c_str(), &info), OS_STS_SUCCESS);
  EXPECT_STREQ(info.szName, "dir");
  EXPECT_EQ(info.eosfiletype, OS_FILE_TYPE_DIRECTORY);
  EXPECT_EQ(std::string(info.szPath), P("dir"));
  OsFileFindClose(&info);

  // Without a separator the absolute path comes from the current folder.
  char szSaved[OS_PATH_MAX];
  ASSERT_EQ(OsFileGetCurrentDirectory(szSaved, sizeof(szSaved)), OS_STS_SUCCESS);
  ASSERT_EQ(OsFileSetCurrentDirectory(P("dir").c_str()), OS_STS_SUCCESS);
  const EOSSTS eossts = OsFileFindFirst("*.txt", &info);
  // The path is copied before the close because closing clears the record.
  const std::string szPath = info.szPath;
  OsFileFindClose(&info);
  EXPECT_EQ(OsFileExists("f.txt"), 1);
  EXPECT_EQ(OsFileExists("g.txt"), 0);
  // The folder is restored before any check runs, with the results already kept in locals, so
  // later tests start in the saved folder.
  ASSERT_EQ(OsFileSetCurrentDirectory(szSaved), OS_STS_SUCCESS);
  EXPECT_EQ(eossts, OS_STS_SUCCESS);
  EXPECT_EQ(szPath, P("dir\\f.txt"));
}

TEST_F(SearchTest, BadArgumentsAndLongPaths) {
  // info starts zeroed, so its hFind is null and the FindNext call below finds no open search.
  OsFileInfo info{};
  EXPECT_EQ(OsFileFindFirst(nullptr, &info), OS_STS_BADARG);
  EXPECT_EQ(OsFileFindFirst(P("*").c_str(), nullptr), OS_STS_BADARG);
  EXPECT_EQ(OsFileFindNext(nullptr), OS_STS_BADARG);
  EXPECT_EQ(OsFileFindClose(nullptr), OS_STS_BADARG);
  EXPECT_EQ(OsFileExists(nullptr), 0);
  EXPECT_EQ(OsFileFindNext(&info), OS_STS_BADARG);  // no search is open

  // Nothing found: the search is empty and the last-error value clear.
  EXPECT_EQ(OsFileFindFirst(P("none").c_str(), &info), OS_STS_NOFILE);
  // A search that found nothing leaves hFind null and still accepts a close.
  EXPECT_EQ(info.hFind, nullptr);
  EXPECT_EQ(OsPlatformLastErrorGet(), 0u);
  EXPECT_EQ(OsFileFindClose(&info), OS_STS_SUCCESS);

  // A pattern longer than its buffer is refused, never cut.
  const std::string szLong = P(std::string(300 - P().size(), 'q'));
  EXPECT_EQ(OsFileFindFirst(szLong.c_str(), &info), OS_STS_BADARG);
  // A refused pattern leaves no search open, and OsFileExists answers 0 for the same over-long
  // path.
  EXPECT_EQ(info.hFind, nullptr);
  OsFileFindClose(&info);
  EXPECT_EQ(OsFileExists(szLong.c_str()), 0);
}
