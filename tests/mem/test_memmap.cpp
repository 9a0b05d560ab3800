// Shared and mapped blocks: file mappings, page-file mappings reached through
// their link file (in this process and in another), views and Remap, the
// first-byte lock, and link files written by someone else.
#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "mem/os_cosmemlink.h"
#include "platform/osplatform.h"

#include "support/oslogcapture.h"
#include "support/osprocess.h"
#include "support/ossandbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

namespace fs = std::filesystem;

class MemMap : public ::testing::Test {
protected:
  ~MemMap() override { OsServicesMemSet(nullptr); }

  std::string File(const char* a_szName) const { return ostest::Sandbox::Library(m_sandbox.Path() / a_szName); }
  fs::path Native(const char* a_szName) const { return m_sandbox.Path() / a_szName; }
  std::string Read(const char* a_szName) const {
#ifdef _WIN32
    // A link file is open delete-on-close: only an open that shares deleting
    // may read it.
    HANDLE hfile =
        CreateFileW(Native(a_szName).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (hfile == INVALID_HANDLE_VALUE) return {};
    std::string sz(1 << 20, '\0');
    DWORD dwRead = 0;
    ReadFile(hfile, sz.data(), static_cast<DWORD>(sz.size()), &dwRead, nullptr);
    CloseHandle(hfile);
    sz.resize(dwRead);
    return sz;
#else
    std::ifstream ifs(Native(a_szName), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(ifs), {});
#endif
  }
  void Write(const char* a_szName, const std::string& a_szText) const {
    std::ofstream(Native(a_szName), std::ios::binary) << a_szText;
  }
  char* Shared(int32_t a_eossharedalloc, const std::string& a_szFile, uint64_t a_u64Size, uint64_t a_u64Offset,
               int64_t a_llView, int32_t a_eossharedlock = OS_SHAREDLOCK_NONE, uint8_t a_u8Flags = 0) {
    return static_cast<char*>(m_osmem.OsMemSharedAlloc(a_eossharedalloc, a_szFile.empty() ? nullptr : a_szFile.c_str(),
                                                       a_u64Size, a_u64Offset, a_llView, a_eossharedlock, a_u8Flags,
                                                       "test", 1));
  }
  void Free(void* a_pv) { m_osmem.OsMemFree(a_pv, "test", 2, OS_LOG_MEM_NORMAL, true); }
  int Helper(const std::vector<std::string>& a_vArgs) { return ostest::RunProgram(OS_TEST_HELPER_MEMMAP, a_vArgs); }
  size_t Granularity() const { return m_osmem.GranularityGet(); }

  ostest::Sandbox m_sandbox{"memmap"};
  ostest::LogCapture m_logcapture{"memmap"};
  COsMem m_osmem{OS_MEM_METHOD_MALLOC, true};
};

TEST_F(MemMap, BadRequestsAreRefusedBeforeAnythingIsCounted) {
  EXPECT_EQ(Shared(OS_SHAREDALLOC_CREATE, File("a"), 100, 0, -1), nullptr);
  EXPECT_TRUE(m_logcapture.Has("mem>>> a_sizetView can only be -1 for OS_SHAREDALLOC_OPEN..."));
  EXPECT_EQ(Shared(OS_SHAREDALLOC_CREATEFILE, File("a"), uint64_t(1) << 32, 0, 100), nullptr);
  EXPECT_EQ(m_osmem.CountersGet(), OsMemCounters{});
  EXPECT_FALSE(fs::exists(Native("a")));

  // A type the call does not know, with a file, fails after counting.
  EXPECT_EQ(Shared(9, File("a"), 100, 0, 100), nullptr);
  EXPECT_TRUE(m_logcapture.Has("mem>>> Unrecognized a_eossharedalloc...<9>"));
  EXPECT_EQ(m_osmem.CountersGet().u32CC, 0u);
  EXPECT_EQ(Shared(OS_SHAREDALLOC_OPEN, File("missing"), 0, 0, -1), nullptr);
  EXPECT_TRUE(m_logcapture.Has("mem>>> CreateFile failed...<" + File("missing") + "> 3"));
}

TEST_F(MemMap, FileMappingKeepsItsBytesAndItsFile) {
  m_osmem.SharedModeSet(OS_SHAREDMODE_MAPFILEASNEEDED, "test", 1);
  char* pc = Shared(OS_SHAREDALLOC_CREATEFILE, File("data"), 10000, 0, 10000);
  ASSERT_NE(pc, nullptr);
  std::memcpy(pc, "start", 6);
  std::memcpy(pc + 9000, "late", 5);
  OsMemSettings settings{};
  ASSERT_EQ(m_osmem.SettingsGet(pc, &settings, true), OS_STS_SUCCESS);
  EXPECT_EQ(settings.eosmemtype, OS_MEM_METHOD_MEMORYMAP);
  EXPECT_EQ(settings.sizetSize, 10000u);
  EXPECT_EQ(settings.sizetView, 10000u);
  EXPECT_EQ(settings.szName, File("data"));
  EXPECT_EQ(m_osmem.MapFlush(pc), OS_STS_SUCCESS);
  EXPECT_EQ(m_osmem.CountersGet().sizetCB, 10000u);
  Free(pc);
  EXPECT_EQ(m_osmem.CountersGet().u32CC, 0u);

  // The file stays, its length rounded up to the granularity.
  const std::string szFile = Read("data");
  EXPECT_EQ(szFile.size() % Granularity(), 0u);
  EXPECT_STREQ(szFile.c_str(), "start");
  EXPECT_STREQ(szFile.c_str() + 9000, "late");

  // A read-only open of the rest of the file from an offset inside a
  // granule: the address lies on the offset, the view ends at the file's end.
  char* pcLate = Shared(OS_SHAREDALLOC_OPEN, File("data"), 0, 9000, -1, OS_SHAREDLOCK_NONE, OS_SHAREDFLAG_READONLY);
  ASSERT_NE(pcLate, nullptr);
  EXPECT_STREQ(pcLate, "late");
  ASSERT_EQ(m_osmem.SettingsGet(pcLate, &settings, true), OS_STS_SUCCESS);
  EXPECT_EQ(settings.sizetOffset, 9000u);
  EXPECT_EQ(settings.sizetView, szFile.size() - 9000);
  Free(pcLate);
}

TEST_F(MemMap, TruncateCutsTheFileAndATemporaryFileGoesWithItsBlock) {
  m_osmem.SharedModeSet(OS_SHAREDMODE_MAPFILEASNEEDED, "test", 1);
  char* pc = Shared(OS_SHAREDALLOC_CREATEFILE, File("cut"), 3000, 0, 3000, OS_SHAREDLOCK_NONE, OS_SHAREDFLAG_TRUNCATE);
  ASSERT_NE(pc, nullptr);
  Free(pc);
  EXPECT_EQ(fs::file_size(Native("cut")), 3000u);

  char* pcTemp = Shared(OS_SHAREDALLOC_CREATE, File("temp"), 3000, 0, 3000);
  ASSERT_NE(pcTemp, nullptr);
  EXPECT_TRUE(fs::exists(Native("temp")));
  Free(pcTemp);
  EXPECT_FALSE(fs::exists(Native("temp")));
}

TEST_F(MemMap, PageFileBlockIsReachedThroughItsLinkText) {
  // Mode 3 is the default: a creation goes through the page file.
  char* pc = Shared(OS_SHAREDALLOC_CREATE, File("link"), 70000, 0, 70000);
  ASSERT_NE(pc, nullptr);
  std::strcpy(pc, "from parent");

  const std::string szLink = Read("link");
  ASSERT_FALSE(szLink.empty());
  EXPECT_EQ(szLink.back(), '\0');
  OsMemLink osmemlink{};
  ASSERT_EQ(OsMemLinkParse(szLink.data(), szLink.size(), &osmemlink), OS_MEM_LINK_OK);
  EXPECT_EQ(osmemlink.u32Pid, static_cast<uint32_t>(OsPlatformProcessId()));
  EXPECT_EQ(osmemlink.u32MaxSize, 70000u);
  char szExpected[OS_MEM_LINK_TEXT];
  ASSERT_GT(OsMemLinkFormat(osmemlink, szExpected, sizeof(szExpected)), 0u);
  EXPECT_EQ(szLink, std::string(szExpected, std::strlen(szExpected) + 1));

  // The same memory, opened by name here and written by another process.
  char* pcOpen = Shared(OS_SHAREDALLOC_OPEN, File("link"), 0, 0, -1);
  ASSERT_NE(pcOpen, nullptr);
  EXPECT_STREQ(pcOpen, "from parent");
  OsMemSettings settings{};
  ASSERT_EQ(m_osmem.SettingsGet(pcOpen, &settings, true), OS_STS_SUCCESS);
  EXPECT_EQ(settings.sizetSize, 70000u);
  Free(pcOpen);
  EXPECT_EQ(Helper({"write", File("link"), "from child"}), 0);
  EXPECT_STREQ(pc + 100, "from child");

  // The link file goes with the creator's block.
  Free(pc);
  EXPECT_FALSE(fs::exists(Native("link")));
}

TEST_F(MemMap, SmallFileThatIsNoLinkIsMappedReadOnly) {
  Write("small", std::string(100, 'x'));
  EXPECT_EQ(Shared(OS_SHAREDALLOC_OPEN, File("small"), 0, 0, -1), nullptr);
  EXPECT_TRUE(m_logcapture.Has("mem>>> MapViewOfFile failed...<" + File("small") + "> 0 -1"));
  char* pc = Shared(OS_SHAREDALLOC_OPEN, File("small"), 0, 0, -1, OS_SHAREDLOCK_NONE, OS_SHAREDFLAG_READONLY);
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(std::string(pc, 100), std::string(100, 'x'));
  Free(pc);
  // Without link detection the file is mapped for writing as any other.
  pc = Shared(OS_SHAREDALLOC_OPEN, File("small"), 0, 0, -1, OS_SHAREDLOCK_NONE, OS_SHAREDFLAG_NOLINK);
  ASSERT_NE(pc, nullptr);
  pc[0] = 'y';
  Free(pc);
  EXPECT_EQ(Read("small")[0], 'y');
}

TEST_F(MemMap, HostileLinkFilesAreRefused) {
  // A real page-file block of this process, for links that name it.
  char* pcReal = Shared(OS_SHAREDALLOC_CREATE, File("real"), 5000, 0, 5000);
  ASSERT_NE(pcReal, nullptr);
  OsMemLink osmemlinkReal{};
  const std::string szReal = Read("real");
  ASSERT_EQ(OsMemLinkParse(szReal.data(), szReal.size(), &osmemlinkReal), OS_MEM_LINK_OK);
  auto Link = [](uint32_t a_u32Pid, uint32_t a_u32Handle, uint32_t a_u32Size) {
    char sz[OS_MEM_LINK_TEXT];
    OsMemLinkFormat({a_u32Pid, a_u32Handle, a_u32Size}, sz, sizeof(sz));
    return std::string(sz);
  };

  struct Case {
    const char* szName;
    std::string szText;
    const char* szMessage;
  };
  std::vector<Case> vcase = {
      {"garbage", "<osmem> nothing here", "mem>>> failed to find the pid..."},
      {"zero", Link(0, 1, 1), "mem>>> failed to convert pid..."},
      {"dead", Link(0x7FFFFFF0u, osmemlinkReal.u32MapHandle, 5000), "mem>>> OpenProcess failed..."},
      {"huge", Link(osmemlinkReal.u32Pid, osmemlinkReal.u32MapHandle, 0x7FFFFFFFu),
       "mem>>> maxsize is larger than the mapping..."},
  };
#ifndef _WIN32
  // A descriptor of this process that is an ordinary file, not memory.
  const int iFd = open(Native("real").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(iFd, 0);
  vcase.push_back(
      {"plainfile", Link(osmemlinkReal.u32Pid, static_cast<uint32_t>(iFd), 10), "mem>>> DuplicateHandle failed..."});
#endif
  for (const Case& c : vcase) {
    SCOPED_TRACE(c.szName);
    Write(c.szName, c.szText);
    EXPECT_EQ(Shared(OS_SHAREDALLOC_OPEN, File(c.szName), 0, 0, -1), nullptr);
    EXPECT_TRUE(m_logcapture.Mentions(c.szMessage));
  }
  // A file of 256 bytes or more is never taken for a link.
  Write("oversized", std::string(300, ' '));
  char* pcOversized = Shared(OS_SHAREDALLOC_OPEN, File("oversized"), 0, 0, -1);
  EXPECT_NE(pcOversized, nullptr);
#ifndef _WIN32
  close(iFd);
#endif
  EXPECT_EQ(m_osmem.CountersGet().u32CC, 2u);
  if (pcOversized) Free(pcOversized);
  Free(pcReal);
}

#ifndef _WIN32
// A process may pass the check that it belongs to the link's writer and still
// hold someone else's memory file (received, or kept across a change of
// user). Here a child that became another user keeps this process's block.
TEST_F(MemMap, AMemoryFileOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run a child as another user";
  constexpr uid_t kOther = 65534;
  char* pcReal = Shared(OS_SHAREDALLOC_CREATE, File("real"), 5000, 0, 5000);
  ASSERT_NE(pcReal, nullptr);
  OsMemLink osmemlink{};
  const std::string szReal = Read("real");
  ASSERT_EQ(OsMemLinkParse(szReal.data(), szReal.size(), &osmemlink), OS_MEM_LINK_OK);
  int aiReady[2], aiHold[2];
  ASSERT_EQ(pipe(aiReady), 0);
  ASSERT_EQ(pipe(aiHold), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Another user, whose process folder is its own; the block's descriptor
    // is inherited. Then it waits for the parent to close the pipe.
    close(aiHold[1]);
    close(aiReady[0]);
    char c = 0;
    if (setuid(kOther) == 0 && prctl(PR_SET_DUMPABLE, 1) == 0 && write(aiReady[1], &c, 1) == 1)
      while (read(aiHold[0], &c, 1) > 0) {
      }
    _exit(0);
  }
  close(aiReady[1]);
  close(aiHold[0]);
  char c = 0;
  ASSERT_EQ(read(aiReady[0], &c, 1), 1);
  char szLink[OS_MEM_LINK_TEXT];
  OsMemLinkFormat({static_cast<uint32_t>(pid), osmemlink.u32MapHandle, 5000}, szLink, sizeof(szLink));
  Write("other", szLink);
  ASSERT_EQ(chown(Native("other").c_str(), kOther, kOther), 0);
  EXPECT_EQ(Shared(OS_SHAREDALLOC_OPEN, File("other"), 0, 0, -1), nullptr);
  EXPECT_TRUE(m_logcapture.Mentions("mem>>> DuplicateHandle failed..."));
  close(aiHold[1]);
  close(aiReady[0]);
  waitpid(pid, nullptr, 0);
  Free(pcReal);
}
#endif

TEST_F(MemMap, RemapMovesTheViewWithinTheMapping) {
  m_osmem.SharedModeSet(OS_SHAREDMODE_MAPFILEASNEEDED, "test", 1);
  const size_t sizetSize = 3 * Granularity() + 100;
  char* pc = Shared(OS_SHAREDALLOC_CREATEFILE, File("remap"), sizetSize, 0, 100);
  ASSERT_NE(pc, nullptr);
  std::strcpy(pc, "first");
  const size_t sizetFar = 2 * Granularity() + 50;

  // A view reaching past the end is clamped to what lies behind the offset.
  char* pcFar = static_cast<char*>(m_osmem.Remap(pc, sizetFar, sizetSize, "test", 3, 1));
  ASSERT_NE(pcFar, nullptr);
  std::strcpy(pcFar, "far");
  pcFar[sizetSize - sizetFar - 1] = 'z';  // the last byte of the block
  OsMemSettings settings{};
  ASSERT_EQ(m_osmem.SettingsGet(pcFar, &settings, true), OS_STS_SUCCESS);
  EXPECT_EQ(settings.sizetOffset, sizetFar);
  EXPECT_EQ(settings.sizetView, sizetSize - sizetFar);

  // A view of 0 bytes: one granule from the start.
  char* pcStart = static_cast<char*>(m_osmem.Remap(pcFar, 10, 0, "test", 4, 1));
  ASSERT_NE(pcStart, nullptr);
  EXPECT_STREQ(pcStart, "first");

  EXPECT_EQ(m_osmem.Remap(pcStart, sizetSize, 10, "test", 5, 1), nullptr);
  EXPECT_TRUE(m_logcapture.Has("mem>>> The offset is larger than the file..."));
  int iLocal = 0;
  EXPECT_EQ(m_osmem.Remap(&iLocal, 0, 10, "test", 6, 1), nullptr);
  EXPECT_TRUE(m_logcapture.Has("mem>>> Manage didn't find mapping..."));
  Free(pcStart);
  const std::string szFile = Read("remap");
  EXPECT_STREQ(szFile.c_str() + sizetFar, "far");

  // A whole view is never remapped: the address moves within it.
  m_osmem.SharedModeSet(OS_SHAREDMODE_MAPFILEALL, "test", 1);
  char* pcWhole = Shared(OS_SHAREDALLOC_OPEN, File("remap"), 0, 0, -1);
  ASSERT_NE(pcWhole, nullptr);
  EXPECT_EQ(m_osmem.Remap(pcWhole, sizetFar, 10, "test", 7, 1), pcWhole + sizetFar);
  EXPECT_STREQ(pcWhole + sizetFar, "far");
  Free(pcWhole + sizetFar);
}

TEST_F(MemMap, FirstByteLockIsOneHoldersAcrossProcesses) {
  m_osmem.SharedModeSet(OS_SHAREDMODE_MAPFILEASNEEDED, "test", 1);
  char* pc = Shared(OS_SHAREDALLOC_CREATEFILE, File("lock"), 4096, 0, 4096, OS_SHAREDLOCK_CREATOR);
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(m_osmem.MapLockQuery(pc, "test", 1), OS_STS_LOCKED);
  EXPECT_EQ(Helper({"lock", File("lock")}), 11);
  EXPECT_EQ(m_osmem.MapUnlock(pc, "test", 2), OS_STS_NOTLOCKED);
  EXPECT_EQ(Helper({"lock", File("lock")}), 10);
  // A holder that ends without letting go loses the lock with its life.
  EXPECT_EQ(Helper({"hold", File("lock")}), 10);
  EXPECT_EQ(m_osmem.MapLock(pc, "test", 3), OS_STS_LOCKED);
  Free(pc);

  // The creator's lock is only the creator's.
  char* pcAgain = Shared(OS_SHAREDALLOC_OPENALWAYS, File("lock"), 4096, 0, 4096, OS_SHAREDLOCK_CREATOR);
  ASSERT_NE(pcAgain, nullptr);
  EXPECT_EQ(m_osmem.MapLockQuery(pcAgain, "test", 4), OS_STS_NOTLOCKED);
  Free(pcAgain);

  int iLocal = 0;
  EXPECT_EQ(m_osmem.MapLock(nullptr, "test", 5), OS_STS_FAILURE);
  EXPECT_EQ(m_osmem.MapLock(&iLocal, "test", 5), OS_STS_NOTLOCKED);
  EXPECT_EQ(m_osmem.MapFlush(&iLocal), OS_STS_FAILURE);
  EXPECT_EQ(m_osmem.MapCheck(&iLocal), OS_STS_FAILURE);
}

TEST_F(MemMap, BlockWithoutNameIsThisProcesssOwn) {
  char* pc = Shared(OS_SHAREDALLOC_CREATE, "", 100000, 0, 100000);
  ASSERT_NE(pc, nullptr);
  pc[99999] = 1;
  EXPECT_EQ(m_osmem.MapCheck(pc), OS_STS_SUCCESS);
  EXPECT_EQ(m_osmem.MapLock(pc, "test", 1), OS_STS_NOTLOCKED);  // no file to lock
  Free(pc);
}

}  // namespace
