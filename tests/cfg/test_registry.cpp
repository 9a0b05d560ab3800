// Registry values and the file-time helper.
#include "cfg/os_coscfg.h"
#include "platform/osplatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Each call here must be refused before any registry access: a null key, a null buffer, a zero
// size, a root cast from an integer outside the named ones, and an over-long key. The buffer still
// reading "keep" after the first three shows that a refused argument leaves the caller's text
// untouched.
TEST(Registry, BadArguments) {
  char szBuffer[16] = "keep";
  EXPECT_EQ(GetRegistryValue(OS_CFG_REGISTRY_CURRENTUSER, nullptr, szBuffer, sizeof(szBuffer)), OS_STS_BADARG);
  EXPECT_EQ(GetRegistryValue(OS_CFG_REGISTRY_CURRENTUSER, "Software\\X", nullptr, 16), OS_STS_BADARG);
  EXPECT_EQ(GetRegistryValue(OS_CFG_REGISTRY_CURRENTUSER, "Software\\X", szBuffer, 0), OS_STS_BADARG);
  EXPECT_STREQ(szBuffer, "keep");
  // The integers are cast to the enum type so that values matching no named root reach the
  // function; each one must give OS_STS_BADARG.
  for (int32_t lRoot : {0, 3, -1}) {
    EXPECT_EQ(GetRegistryValue(static_cast<EOSCFGREGISTRY>(lRoot), "Software\\X", szBuffer, sizeof(szBuffer)),
              OS_STS_BADARG);
  }
  // A key too long to copy whole is refused, not cut to another key's name.
  const std::string szLong = "Software\\" + std::string(250, 'k') + "\\Value";
  // The key is 9 + 250 + 6 = 265 characters long.
  EXPECT_EQ(GetRegistryValue(OS_CFG_REGISTRY_CURRENTUSER, szLong.c_str(), szBuffer, sizeof(szBuffer)), OS_STS_BADARG);
}

#ifdef _WIN32

namespace {

// A test key under HKEY_CURRENT_USER\Software, deleted afterwards.
class RegistryWin32 : public ::testing::Test {
protected:
  // The process id in the key name keeps parallel test runs apart. The narrow and wide names are
  // built in step because GetRegistryValue takes narrow text while the Win32 calls here take wide
  // text. A failed ASSERT in SetUp stops the test before any value is written.
  void SetUp() override {
    m_wszKey = L"Software\\OsCfgRegistryTest" + std::to_wstring(GetCurrentProcessId());
    m_szKey = "Software\\OsCfgRegistryTest" + std::to_string(GetCurrentProcessId());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, m_wszKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_hKey,
                              nullptr),
              ERROR_SUCCESS);
  }
  // The handle is closed before the delete. RegDeleteKeyW removes only a key without subkeys, and
  // these tests store values only.
  void TearDown() override {
    if (m_hKey) RegCloseKey(m_hKey);
    RegDeleteKeyW(HKEY_CURRENT_USER, m_wszKey.c_str());
  }
  // Writes a raw value of any type and byte count, so a test can store strings without a
  // terminator or data of a non-string type. A failed ASSERT here returns only from this helper,
  // not from the calling test.
  void Set(const wchar_t* a_wszName, DWORD a_dwType, const void* a_pv, DWORD a_dwBytes) {
    ASSERT_EQ(RegSetValueExW(m_hKey, a_wszName, 0, a_dwType, static_cast<const BYTE*>(a_pv), a_dwBytes), ERROR_SUCCESS);
  }

  std::wstring m_wszKey;
  std::string m_szKey;
  HKEY m_hKey = nullptr;
};

}  // namespace

TEST_F(RegistryWin32, ReadsStringValuesOnly) {
  // The value is stored as UTF-16. The expected results are UTF-8, with each é as the two bytes C3
  // A9, so the function must convert the text.
  const wchar_t wszPath[] = L"c:\\zodo\\\u00e9t\u00e9";  // "c:\zodo\été"
  Set(L"Path", REG_SZ, wszPath, sizeof(wszPath));
  const wchar_t wszExpand[] = L"%TEMP%\\x";
  Set(L"Expand", REG_EXPAND_SZ, wszExpand, sizeof(wszExpand));
  // sizeof gives 6 bytes with no terminating zero. The "abc" expected below means the function
  // ends the string itself.
  const wchar_t wszBare[] = {L'a', L'b', L'c'};  // stored without a terminator
  Set(L"Bare", REG_SZ, wszBare, sizeof(wszBare));
  const DWORD dwNumber = 42;
  Set(L"Number", REG_DWORD, &dwNumber, sizeof(dwNumber));
  const BYTE abBinary[] = {'x', 'y', 'z', 0};
  Set(L"Binary", REG_BINARY, abBinary, sizeof(abBinary));

  // Each case gives a key, the buffer size to pass, the expected status and the expected text.
  // Every failing case expects "", so the buffer is emptied on failure. The sizes work out as
  // follows: "c:\zodo\" is 8 bytes and "été" is 2 + 1 + 2 = 5, making 13 bytes plus the
  // terminator, 14 in all. At 14 the text fits; at 13 the status is OS_STS_RESOURCE.
  const struct {
    std::string szKey;
    size_t sizetBuffer;
    EOSSTS eossts;
    const char* szValue;
  } cases[] = {
      {m_szKey + "\\Path", 64, OS_STS_SUCCESS, "c:\\zodo\\\xC3\xA9t\xC3\xA9"},
      {m_szKey + "/Path", 64, OS_STS_SUCCESS, "c:\\zodo\\\xC3\xA9t\xC3\xA9"},   // '/' is accepted
      {m_szKey + "\\Path", 14, OS_STS_SUCCESS, "c:\\zodo\\\xC3\xA9t\xC3\xA9"},  // 13 bytes fit exactly
      {m_szKey + "\\Path", 13, OS_STS_RESOURCE, ""},
      {m_szKey + "\\Expand", 64, OS_STS_SUCCESS, "%TEMP%\\x"},  // as stored, not expanded
      {m_szKey + "\\Bare", 64, OS_STS_SUCCESS, "abc"},
      {m_szKey + "\\Number", 64, OS_STS_BADARG, ""},
      {m_szKey + "\\Binary", 64, OS_STS_BADARG, ""},
      {m_szKey + "\\Missing", 64, OS_STS_BADARG, ""},
      {m_szKey + "Missing\\Path", 64, OS_STS_BADARG, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szKey + " " + std::to_string(c.sizetBuffer));
    char szBuffer[64];
    // Because the buffer is filled with 'x', a pass on the cases that expect "" proves the
    // function wrote the terminator itself.
    std::memset(szBuffer, 'x', sizeof(szBuffer));
    // c.sizetBuffer can be smaller than the real 64 bytes, so the limit the function obeys is the
    // one passed in.
    EXPECT_EQ(GetRegistryValue(OS_CFG_REGISTRY_CURRENTUSER, c.szKey.c_str(), szBuffer, c.sizetBuffer), c.eossts);
    EXPECT_STREQ(szBuffer, c.szValue);
  }
}

TEST_F(RegistryWin32, DefaultValueOfAKey) {
  const wchar_t wszDefault[] = L"dflt";
  // A null name writes the key's unnamed default value. The trailing backslash in the key below
  // leaves an empty value name, which reads that default.
  Set(nullptr, REG_SZ, wszDefault, sizeof(wszDefault));
  char szBuffer[16];
  EXPECT_EQ(GetRegistryValue(OS_CFG_REGISTRY_CURRENTUSER, (m_szKey + "\\").c_str(), szBuffer, sizeof(szBuffer)),
            OS_STS_SUCCESS);
  EXPECT_STREQ(szBuffer, "dflt");
}

TEST(RegistryWin32Machine, ProcessorKeyIsReadable) {
  // The processor description key holds a string value on every Windows.
  char szBuffer[128];
  // The key uses '/' separators under the local-machine root. OS_STS_BADARG means the value is
  // absent, so the test is skipped rather than failed.
  const EOSSTS eossts = GetRegistryValue(OS_CFG_REGISTRY_LOCALMACHINE,
                                         "HARDWARE/DESCRIPTION/System/CentralProcessor/0/ProcessorNameString", szBuffer,
                                         sizeof(szBuffer));
  if (eossts == OS_STS_BADARG) GTEST_SKIP() << "this system (wine) has no ProcessorNameString value";
  EXPECT_EQ(eossts, OS_STS_SUCCESS);
}

TEST(FileTime, LastWriteTime) {
  char szPath[MAX_PATH];
  GetTempPathA(sizeof(szPath), szPath);
  std::string szFile = std::string(szPath) + "oscfg_filetime_" + std::to_string(GetCurrentProcessId()) + ".tmp";
  // FILE_FLAG_DELETE_ON_CLOSE removes the file at CloseHandle, so no cleanup step is needed.
  HANDLE h = CreateFileA(szFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The high part 0x01D00000 and the low part 0x89ABCDEF must be joined into 0x01D0000089ABCDEF.
  FILETIME ft{0x89ABCDEF, 0x01D00000};
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
  EXPECT_EQ(GetFileLastWriteTime(h), 0x01D0000089ABCDEFull);
  CloseHandle(h);
  // An invalid handle yields 0 rather than an error code.
  EXPECT_EQ(GetFileLastWriteTime(INVALID_HANDLE_VALUE), 0u);
}

#else  // POSIX

TEST(RegistryPosix, NoRegistry) {
  char szBuffer[16] = "keep";
  // Without a registry every read is refused, and the buffer's "keep" is emptied to "".
  EXPECT_EQ(GetRegistryValue(OS_CFG_REGISTRY_LOCALMACHINE, "SOFTWARE/Zodo/Path", szBuffer, sizeof(szBuffer)),
            OS_STS_BADARG);
  EXPECT_STREQ(szBuffer, "");
}

TEST(FileTime, LastWriteTime) {
  char szPath[] = "/tmp/oscfg_filetimeXXXXXX";
  const int fd = mkstemp(szPath);
  ASSERT_GE(fd, 0);
  // Unlinking at once removes the name while fd stays usable until close.
  unlink(szPath);
  // 2001-09-09 01:46:40.5 UTC is 1000000000.5 s after 1970.
  const struct timespec ats[2] = {{1000000000, 500000000}, {1000000000, 500000000}};
  // futimens sets both the access and the modification time from the two entries.
  ASSERT_EQ(futimens(fd, ats), 0);
  // The result is in Windows 100-ns ticks from 1601: 1000000000 + 11644473600 = 12644473600 s,
  // times 10^7, plus 0.5 s as 5000000 ticks.
  EXPECT_EQ(GetFileLastWriteTime(fd), (1000000000ull + 11644473600ull) * 10000000ull + 5000000ull);
  close(fd);
  EXPECT_EQ(GetFileLastWriteTime(-1), 0u);
}

#endif
