// Win32 only: the binary-data resources compiled into this test program
// (testresources.rc), a program mapped by file name, and the resource
// section rewritten through the system's update calls.
#include "resourcetest.h"

#include <cstring>

namespace {

using namespace restest;

// True under wine, whose UpdateResource does not delete resources.
bool UnderWine() {
  const HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
  return hNtdll && GetProcAddress(hNtdll, "wine_get_version");
}

std::string ThisProgram() {
  wchar_t wsz[MAX_PATH];
  const DWORD dw = GetModuleFileNameW(nullptr, wsz, MAX_PATH);
  return fs::path(std::wstring(wsz, dw)).string();
}

Bytes Loaded(const char* a_szLibrary, const char* a_szName) {
  COsResource osresource;
  if (osresource.Load(a_szLibrary, a_szName, OS_RESOURCE_TYPE_RCDATA) != OS_STS_SUCCESS) return "(not loaded)";
  return Bytes(static_cast<const char*>(osresource.Data()), osresource.Size());
}

std::vector<std::string> Names(const char* a_szLibrary) {
  std::vector<std::string> vNames;
  COsResource osresource;
  char szName[64];
  for (EOSSTS eossts = osresource.FindFirst(a_szLibrary, szName, sizeof(szName)); eossts == OS_STS_SUCCESS;
       eossts = osresource.FindNext(szName, sizeof(szName))) {
    vNames.push_back(szName);
  }
  return vNames;
}

const std::vector<std::string> kNames{"ALPHA", "BRAVO", "CHARLIE", "#7"};

TEST_F(ResourceTest, RcdataOfThisProgramReadBack) {
  const std::string szProgram = ThisProgram();
  // The section a resource compiler and linker make passes the library's check.
  const char* szReason = nullptr;
  EXPECT_EQ(OsResourceSectionCheckFile(szProgram.c_str(), &szReason), OS_STS_SUCCESS) << szReason;
  for (const char* szLibrary : {static_cast<const char*>(nullptr), OS_RESOURCE_LOCAL, szProgram.c_str()}) {
    SCOPED_TRACE(szLibrary ? szLibrary : "(null)");
    EXPECT_EQ(Names(szLibrary), kNames);
    EXPECT_EQ(Loaded(szLibrary, "ALPHA"), "alpha");
    EXPECT_EQ(Loaded(szLibrary, "alpha"), "alpha");
    EXPECT_EQ(Loaded(szLibrary, "BRAVO"), Bytes("\0\1\2\3", 4));
    EXPECT_EQ(Loaded(szLibrary, "CHARLIE"), Bytes("charlie\0", 8));
    EXPECT_EQ(Loaded(szLibrary, "#7"), "seven");
    EXPECT_EQ(Loaded(szLibrary, "DELTA"), "(not loaded)");
  }

  COsResource osresource;
  ASSERT_EQ(osresource.Load(szProgram.c_str(), "BRAVO", OS_RESOURCE_TYPE_RCDATA), OS_STS_SUCCESS);
  EXPECT_EQ(osresource.Load(nullptr, "ALPHA", OS_RESOURCE_TYPE_RCDATA), OS_STS_FAILURE);  // in use
  EXPECT_EQ(osresource.Size(), 4u);
  osresource.Unload();
  EXPECT_EQ(osresource.Load(nullptr, "ALPHA", OS_RESOURCE_TYPE_RCDATA), OS_STS_SUCCESS);

  // A file that is no program is not mapped.
  const std::string szText = Path("text.txt");
  WriteFile(szText, "just text");
  char szName[64];
  EXPECT_EQ(osresource.FindFirst(szText.c_str(), szName, sizeof(szName)), OS_STS_FAILURE);
  EXPECT_EQ(Loaded(szText.c_str(), "ALPHA"), "(not loaded)");
}

TEST_F(ResourceTest, TheResourceSectionIsRewritten) {
  const std::string szCopy = Path("copy.exe");
  fs::copy_file(ThisProgram(), szCopy);

  // ALPHA was compiled in US English; the replacement is the one copy read back.
  ASSERT_EQ(Put(szCopy, "alpha", "ALPHA2", OS_RESOURCE_STORE_MODULE), OS_STS_SUCCESS);
  ASSERT_EQ(Put(szCopy, "DELTA", "delta", OS_RESOURCE_STORE_MODULE), OS_STS_SUCCESS);
  ASSERT_EQ(Put(szCopy, "DELTA", "delta2", OS_RESOURCE_STORE_MODULE), OS_STS_SUCCESS);
  EXPECT_EQ(Loaded(szCopy.c_str(), "ALPHA"), "ALPHA2");
  EXPECT_EQ(Loaded(szCopy.c_str(), "DELTA"), "delta2");
  EXPECT_EQ(Loaded(szCopy.c_str(), "#7"), "seven");

  // The appended directory is another store: the section does not see it.
  ASSERT_EQ(Put(szCopy, "APPENDED", "x"), OS_STS_SUCCESS);
  EXPECT_EQ(Loaded(szCopy.c_str(), "APPENDED"), "(not loaded)");
  EXPECT_EQ(Loaded(szCopy.c_str(), "DELTA"), "delta2");
  OsResourceDirectory dir;
  ASSERT_EQ(OsResourceDirectoryRead(szCopy.c_str(), &dir, nullptr), OS_STS_SUCCESS);
  EXPECT_EQ(dir.u32Count, 1u);

  // A file that is no program has no section to rewrite.
  const std::string szText = Path("text.txt");
  WriteFile(szText, "just text");
  EXPECT_EQ(Put(szText, "A", "a", OS_RESOURCE_STORE_MODULE), OS_STS_FAILURE);
  EXPECT_EQ(ReadFile(szText), "just text");
}

TEST_F(ResourceTest, RemovalFromTheResourceSection) {
  if (UnderWine()) GTEST_SKIP() << "wine's UpdateResource does not delete resources";
  const std::string szCopy = Path("copy.exe");
  fs::copy_file(ThisProgram(), szCopy);
  ASSERT_EQ(Put(szCopy, "ALPHA", "ALPHA2", OS_RESOURCE_STORE_MODULE), OS_STS_SUCCESS);
  ASSERT_EQ(Put(szCopy, "ALPHA", nullptr, OS_RESOURCE_STORE_MODULE), OS_STS_SUCCESS);
  ASSERT_EQ(Put(szCopy, "BRAVO", nullptr, OS_RESOURCE_STORE_MODULE), OS_STS_SUCCESS);
  EXPECT_EQ(Names(szCopy.c_str()), (std::vector<std::string>{"CHARLIE", "#7"}));
}

}  // namespace
