/*
 * Checks the folderprep entry points in-process. FolderPrepBrandIsPlain accepts a brand only if it
 * works as one plain folder name. FolderPrepRun refuses any other brand on standard error before
 * it touches the environment. A run with a plain brand sets ZOR_COMPANYNAMESHORT and
 * ZOR_FORCESETACCESS and leaves the services stopped.
 */
#include "folderprep.h"

#include "cfg/os_coscfg.h"
#include "platform/osplatform.h"

#include "support/ossandbox.h"

#include <gtest/gtest.h>

#include <string>

TEST(FolderPrep, PlainBrands) {
  // The accepted names include an inner space, an inner dot, a UTF-8 letter and a leading ".."
  // followed by more text; names made only of dots are refused below.
  for (const char* sz : {"Zodo", "zor_vexor", "A b", "x.y", "brand-1", "\xC3\xA9quipe", "..a"}) {
    EXPECT_TRUE(FolderPrepBrandIsPlain(sz)) << sz;
  }
  // Sixty-three one-byte characters are accepted, while the 64-character name in the refused list
  // is not.
  const std::string sz63(63, 'b');
  EXPECT_TRUE(FolderPrepBrandIsPlain(sz63.c_str()));
  std::string sz63Wide;  // 63 characters of two bytes each: the limit counts characters
  for (int i = 0; i < 63; ++i) sz63Wide += "\xC3\xA9";
  EXPECT_TRUE(FolderPrepBrandIsPlain(sz63Wide.c_str()));
}

TEST(FolderPrep, RefusedBrands) {
  const std::string sz64(64, 'b');
  // The refused names cover empty and dot-only names, both kinds of path separator, colons, a
  // trailing dot or space, control characters, a name one character too long and the characters *,
  // ?, ", <, > and |.
  for (const char* sz :
       {"",      ".",    "..",   "...",  "a\\b",       "a/b", "..\\..\\x", "/etc", "c:", "c:x", "Zodo.",
        "Zodo ", "a\tb", "a\nb", "\x7F", sz64.c_str(), "a*",  "a?b",       "a\"b", "<a", "a>",  "a|b"}) {
    EXPECT_FALSE(FolderPrepBrandIsPlain(sz)) << sz;
  }
  EXPECT_FALSE(FolderPrepBrandIsPlain(nullptr));
}

TEST(FolderPrep, RefusedBrandPreparesNothing) {
  // Both variables are cleared first, so their absence at the end shows that the refused run set
  // nothing.
  OsPlatformEnvSet("ZOR_COMPANYNAMESHORT", nullptr);
  OsPlatformEnvSet("ZOR_FORCESETACCESS", nullptr);
  testing::internal::CaptureStderr();
  FolderPrepRun("..\\..");
  const std::string szErr = testing::internal::GetCapturedStderr();
  EXPECT_NE(szErr.find("not a plain folder name"), std::string::npos) << szErr;
  // A control character in the refused brand is shown escaped, never raw.
  testing::internal::CaptureStderr();
  FolderPrepRun("a\x1B[2Jb\n");
  const std::string szEscaped = testing::internal::GetCapturedStderr();
  // Each control character is shown as a \x escape, with ESC as \x1B and the newline as \x0A, and
  // the whole brand is shown inside angle brackets.
  EXPECT_NE(szEscaped.find("<a\\x1B[2Jb\\x0A>"), std::string::npos) << szEscaped;
  std::string szValue;
  EXPECT_FALSE(OsPlatformEnvGet("ZOR_COMPANYNAMESHORT", szValue));
  EXPECT_FALSE(OsPlatformEnvGet("ZOR_FORCESETACCESS", szValue));  // start-up never ran
}

TEST(FolderPrep, RunSetsItsEnvironmentAndStopsTheServices) {
  ostest::Sandbox sandbox("folderprep");  // start-up makes the data tree there
  sandbox.Arm();
  FolderPrepRun("Zodo");
  std::string szValue;
  ASSERT_TRUE(OsPlatformEnvGet("ZOR_COMPANYNAMESHORT", szValue));
  EXPECT_EQ(szValue, "Zodo");
  ASSERT_TRUE(OsPlatformEnvGet("ZOR_FORCESETACCESS", szValue));
  EXPECT_EQ(szValue, "1");
  EXPECT_EQ(OsServicesCfg(), nullptr);  // the services are stopped again
  EXPECT_STREQ(OsServicesUniqueName(), "");
}
