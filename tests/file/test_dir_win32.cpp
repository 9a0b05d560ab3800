// Win32 only: the access list written for every user, and links in a tree.
#include "file/os_cosfile.h"

#include "dirfixture.h"
#include "support/osacl.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

using dirtest::DirTest;
namespace fs = std::filesystem;

TEST_F(DirTest, Win32AccessRightsGiveEveryoneAndUsersInheritableEntries) {
  Mkdir("shared\\sub");
  ASSERT_EQ(OsFileSetAccessRights((P("shared") + "\\").c_str(), OS_FILE_ACCESS_READWRITE), OS_STS_SUCCESS);
  std::vector<ostest::Ace> vAces;
  std::string szWhy;
  if (!ostest::ExplicitAces(F("shared").wstring(), vAces, szWhy))
    GTEST_SKIP() << "the access list cannot be read back: " << szWhy;
  // Wine answers with a list made from the Unix mode instead of the one it was given.
  const bool bKept =
      std::any_of(vAces.begin(), vAces.end(), [](const ostest::Ace& a_ace) { return a_ace.szSid == "S-1-5-32-545"; });
  if (!bKept)
    GTEST_SKIP() << "this system does not keep the access list it was given (read back " << vAces.size()
                 << " other entries)";
  ASSERT_EQ(vAces.size(), 2u);
  EXPECT_EQ(vAces[0].szSid, "S-1-1-0");
  EXPECT_EQ(vAces[1].szSid, "S-1-5-32-545");
  for (const ostest::Ace& ace : vAces) {
    SCOPED_TRACE(ace.szSid);
    // Generic rights are stored mapped to the file rights they stand for.
    EXPECT_TRUE(ace.dwMask == (GENERIC_ALL | DELETE) || (ace.dwMask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS)
        << std::hex << ace.dwMask;
    EXPECT_EQ(ace.bFlags & (CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE), CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE);
  }

  // Read access is one more list of two entries, not merged with the first.
  ASSERT_EQ(OsFileSetAccessRights(P("shared").c_str(), OS_FILE_ACCESS_READ), OS_STS_SUCCESS);
  vAces.clear();
  ASSERT_TRUE(ostest::ExplicitAces(F("shared").wstring(), vAces, szWhy)) << szWhy;
  ASSERT_EQ(vAces.size(), 2u);
  for (const ostest::Ace& ace : vAces) {
    EXPECT_TRUE(ace.dwMask == GENERIC_READ || (ace.dwMask & FILE_GENERIC_READ) == FILE_GENERIC_READ)
        << std::hex << ace.dwMask;
    EXPECT_EQ(ace.dwMask & (FILE_WRITE_DATA | DELETE), 0u);
  }
}

// A tree holding a link to an outside folder: the delete removes the link
// and leaves the folder it points at.
TEST_F(DirTest, Win32DeleteRemovesLinksNotTheirTargets) {
  Mkdir("outside");
  Touch("outside\\precious.txt", "p");
  Mkdir("tree\\sub");
  Touch("tree\\sub\\a.txt");
  if (!CreateSymbolicLinkW(F("tree\\sub\\link").wstring().c_str(), F("outside").wstring().c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    GTEST_SKIP() << "this system makes no folder link here (error " << GetLastError() << ")";
  }
  const DWORD dwAttributes = GetFileAttributesW(F("tree\\sub\\link").wstring().c_str());
  if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "the folder link made is not reported as a reparse point (wine 8.0 makes a Unix link)";
  }
  EXPECT_EQ(OsFileDelete(P("tree").c_str(), OS_FILE_TYPE_DIRECTORY, true), OS_STS_SUCCESS);
  EXPECT_FALSE(Exists("tree"));
  EXPECT_EQ(Read("outside\\precious.txt"), "p");
}
