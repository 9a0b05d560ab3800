// POSIX only: a module's resources are its file's appended directory, read
// from the file (never loaded as a library); files of 4 GiB or more; a write
// that fails half way; FIFOs and other files that are not regular.
#include "resourcetest.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using namespace restest;

class ModuleFile : public ResourceTest {
protected:
  void SetUp() override {
    ResourceTest::SetUp();
    m_szFile = Path("module.bin");  // any file, not a shared library: it is read, never loaded
    WriteFile(m_szFile, "not an ELF file");
  }
  std::string m_szFile;
};

TEST_F(ModuleFile, LoadAndListTheResourcesOfAFileByName) {
  char szName[64];
  COsResource osresource;
  EXPECT_EQ(osresource.FindFirst(m_szFile.c_str(), szName, sizeof(szName)), OS_STS_NOTFOUND);
  ASSERT_EQ(Put(m_szFile, "ALPHA", "alpha"), OS_STS_SUCCESS);
  ASSERT_EQ(Put(m_szFile, "BRAVO", Bytes("\0\1\2\3", 4), OS_RESOURCE_STORE_MODULE), OS_STS_SUCCESS);
  ASSERT_EQ(Put(m_szFile, "CHARLIE", "c"), OS_STS_SUCCESS);

  // Three names: FindFirst and two FindNext, then the end (and it stays the end).
  ASSERT_EQ(osresource.FindFirst(m_szFile.c_str(), szName, sizeof(szName)), OS_STS_SUCCESS);
  EXPECT_STREQ(szName, "ALPHA");
  ASSERT_EQ(osresource.FindNext(szName, sizeof(szName)), OS_STS_SUCCESS);
  EXPECT_STREQ(szName, "BRAVO");
  ASSERT_EQ(osresource.FindNext(szName, 4), OS_STS_SUCCESS);  // a bounded copy
  EXPECT_STREQ(szName, "CHA");
  EXPECT_EQ(osresource.FindNext(szName, sizeof(szName)), OS_STS_NOTFOUND);
  EXPECT_EQ(osresource.FindNext(szName, sizeof(szName)), OS_STS_NOTFOUND);
  osresource.FindClose();
  EXPECT_EQ(osresource.FindNext(szName, sizeof(szName)), OS_STS_FAILURE);

  ASSERT_EQ(osresource.Load(m_szFile.c_str(), "bravo", OS_RESOURCE_TYPE_RCDATA), OS_STS_SUCCESS);
  ASSERT_EQ(osresource.Size(), 4u);
  EXPECT_EQ(std::memcmp(osresource.Data(), "\0\1\2\3", 4), 0);
  EXPECT_EQ(osresource.Load(m_szFile.c_str(), "ALPHA", OS_RESOURCE_TYPE_RCDATA), OS_STS_FAILURE);  // in use
  EXPECT_EQ(osresource.Size(), 4u);
  osresource.Unload();
  EXPECT_EQ(osresource.Load(m_szFile.c_str(), "DELTA", OS_RESOURCE_TYPE_RCDATA), OS_STS_FAILURE);
  ASSERT_EQ(osresource.Load(m_szFile.c_str(), "ALPHA", OS_RESOURCE_TYPE_RCDATA), OS_STS_SUCCESS);
  EXPECT_EQ(Bytes(static_cast<const char*>(osresource.Data()), osresource.Size()), "alpha");

  // Update releases what the object held.
  ASSERT_EQ(osresource.FindFirst(m_szFile.c_str(), szName, sizeof(szName)), OS_STS_SUCCESS);
  ASSERT_EQ(osresource.Update(m_szFile.c_str(), "DELTA", OS_RESOURCE_TYPE_RCDATA, 1, "d", 1), OS_STS_SUCCESS);
  EXPECT_EQ(osresource.Data(), nullptr);
  EXPECT_EQ(osresource.FindNext(szName, sizeof(szName)), OS_STS_FAILURE);
}

TEST_F(ModuleFile, AnInvalidDirectoryIsNotRead) {
  WriteFile(m_szFile, "0123456789" + Directory({{"A", 5, 100}}));
  char szName[64];
  COsResource osresource;
  EXPECT_EQ(osresource.FindFirst(m_szFile.c_str(), szName, sizeof(szName)), OS_STS_FAILURE);
  EXPECT_EQ(osresource.Load(m_szFile.c_str(), "A", OS_RESOURCE_TYPE_RCDATA), OS_STS_FAILURE);
}

TEST_F(ModuleFile, TheProgramIsItsOwnFile) {
  // The test program carries no directory: no names, for the program and for the library's module.
  char szName[64];
  COsResource osresource;
  EXPECT_EQ(osresource.FindFirst(nullptr, szName, sizeof(szName)), OS_STS_NOTFOUND);
  EXPECT_EQ(osresource.FindFirst(OS_RESOURCE_LOCAL, szName, sizeof(szName)), OS_STS_NOTFOUND);
  EXPECT_EQ(osresource.Load(OS_RESOURCE_LOCAL, "BRAND", OS_RESOURCE_TYPE_RCDATA), OS_STS_FAILURE);
}

TEST_F(ModuleFile, FilesOf4GiBOrMoreAreRefused) {
  // A sparse file of exactly 4 GiB that ends in a valid directory.
  const uint64_t u64Size = uint64_t(1) << 32;
  std::error_code ec;
  fs::resize_file(m_szFile, u64Size, ec);
  ASSERT_FALSE(ec) << ec.message();
  {
    std::fstream io(m_szFile, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(static_cast<std::streamoff>(u64Size - 3584));
    const Bytes directory = Directory({{"A", 0, 1}});
    io.write(directory.data(), static_cast<std::streamsize>(directory.size()));
  }
  OsResourceDirectory dir;
  const char* szReason = nullptr;
  EXPECT_EQ(OsResourceDirectoryRead(m_szFile.c_str(), &dir, &szReason), OS_STS_BADARG);
  EXPECT_NE(std::strstr(szReason, "4 GiB"), nullptr);
  COsResource osresource;
  EXPECT_EQ(osresource.Load(m_szFile.c_str(), "A", OS_RESOURCE_TYPE_RCDATA), OS_STS_FAILURE);
  EXPECT_EQ(Put(m_szFile, "B", "b"), OS_STS_FAILURE);
  EXPECT_EQ(Put(m_szFile, "A", nullptr), OS_STS_FAILURE);
  EXPECT_EQ(fs::file_size(m_szFile), u64Size);
}

// The process may not make files larger than a limit, so the rewrite's write
// fails part way: the old tail goes back and the file is as it was.
TEST_F(ModuleFile, AFailedWriteKeepsTheResourcesThatWereThere) {
  ASSERT_EQ(Put(m_szFile, "ALPHA", Bytes(100, 'a')), OS_STS_SUCCESS);
  ASSERT_EQ(Put(m_szFile, "BRAVO", Bytes(100, 'b')), OS_STS_SUCCESS);
  const Bytes before = ReadFile(m_szFile);

  struct rlimit rlimitOld {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &rlimitOld), 0);
  void (*pfnOld)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit rlimitNew = rlimitOld;
  rlimitNew.rlim_cur = before.size() + 50;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &rlimitNew), 0);
  // Replacing the first block with a larger one rewrites the whole tail from its start.
  const EOSSTS eossts = Put(m_szFile, "ALPHA", Bytes(1000, 'A'));
  setrlimit(RLIMIT_FSIZE, &rlimitOld);
  std::signal(SIGXFSZ, pfnOld);

  EXPECT_EQ(eossts, OS_STS_FAILURE);
  EXPECT_EQ(ReadFile(m_szFile), before);
}

// Runs a program of the build for at most 10 seconds: its exit code, or -2
// when it had to be ended (it was waiting on something).
int RunBounded(const std::string& a_szProgram, const std::vector<std::string>& a_vArgs, const std::string& a_szErr) {
  ostest::Process process;
  if (!process.Start(a_szProgram, a_vArgs, {}, a_szErr)) return -1;
  for (int i = 0; i < 1000; ++i) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(process.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
      return process.Wait();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(process.Pid(), SIGKILL);
  process.Wait();
  return -2;
}

// A FIFO (or any file that is not regular) as the file or as the input is
// refused at once, never waited on for a writer or reader at its other end.
TEST_F(ModuleFile, AFifoIsRefusedNotWaitedOn) {
  const std::string szFifo = Path("fifo");
  ASSERT_EQ(mkfifo(szFifo.c_str(), 0600), 0);
  const std::string szErr = Path("err.txt");
  WriteFile(Path("in.bin"), "in");
  const std::vector<std::vector<std::string>> avArgs{
      {"-a", "list", szFifo},
      {"-a", "extract", szFifo, "A", Path("out.bin")},
      {"-a", "set", szFifo, "A", Path("in.bin")},
      {"-a", "remove", szFifo, "A"},
      {"-a", "set", m_szFile, "A", szFifo},
      {"-a", "set", m_szFile, "A", m_root.string()},
      {"-a", "list", "/dev/zero"},
  };
  for (const auto& vArgs : avArgs) {
    SCOPED_TRACE(testing::PrintToString(vArgs));
    EXPECT_EQ(RunBounded(OS_TEST_TOOL_ZORRES, vArgs, szErr), 6);
    EXPECT_NE(ReadFile(szErr).find("not a regular file"), std::string::npos) << ReadFile(szErr);
  }
  EXPECT_EQ(ReadFile(m_szFile), "not an ELF file");

  // The library refuses it too, with its reason.
  OsResourceDirectory dir;
  const char* szReason = nullptr;
  EXPECT_EQ(OsResourceDirectoryRead(szFifo.c_str(), &dir, &szReason), OS_STS_ACCESSDENIED);
  EXPECT_STREQ(szReason, "not a regular file");
  COsResource osresource;
  EXPECT_EQ(osresource.Load(szFifo.c_str(), "A", OS_RESOURCE_TYPE_RCDATA), OS_STS_FAILURE);
  EXPECT_EQ(Put(szFifo, "A", "a"), OS_STS_FAILURE);
}

// Memory that runs out ends the tool with its own code and a message, never
// an abort, and the file keeps every byte. The tool runs with its address
// space limited, on inputs and resources larger than that limit (sparse files).
TEST_F(ModuleFile, OutOfMemoryIsAnExitCodeOfItsOwn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run in a limited address space";
#else
  constexpr uint64_t kBig = uint64_t(1) << 30;
  const std::string szBigInput = Path("big.in"), szBigResource = Path("bigres.bin"), szErr = Path("err.txt");
  std::error_code ec;
  WriteFile(szBigInput, "");
  fs::resize_file(szBigInput, kBig, ec);
  ASSERT_FALSE(ec) << ec.message();
  WriteFile(szBigResource, "");
  fs::resize_file(szBigResource, kBig, ec);
  ASSERT_FALSE(ec) << ec.message();
  {
    std::ofstream out(szBigResource, std::ios::binary | std::ios::app);
    const Bytes directory = Directory({{"BIG", 0, kBig}});
    out.write(directory.data(), static_cast<std::streamsize>(directory.size()));
  }
  ASSERT_EQ(Put(m_szFile, "KEEP", "keep"), OS_STS_SUCCESS);
  const Bytes before = ReadFile(m_szFile);

  const struct {
    std::vector<std::string> vArgs;
    int iCode;
  } acase[] = {
      {{"-a", "list", szBigResource}, 0},  // the limit leaves room for everything else
      {{"-a", "set", m_szFile, "BIG", szBigInput}, 7},
      {{"-a", "extract", szBigResource, "BIG", Path("out.bin")}, 7},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(testing::PrintToString(c.vArgs));
    std::vector<std::string> vArgs{"256", OS_TEST_TOOL_ZORRES};
    vArgs.insert(vArgs.end(), c.vArgs.begin(), c.vArgs.end());
    EXPECT_EQ(RunProgram(OS_TEST_HELPER_MEMLIMIT_POSIX, vArgs, Path("out.txt"), szErr), c.iCode) << ReadFile(szErr);
    if (c.iCode == 7) {
      EXPECT_NE(ReadFile(szErr).find("out of memory"), std::string::npos) << ReadFile(szErr);
    }
  }
  EXPECT_EQ(ReadFile(m_szFile), before);
  EXPECT_FALSE(fs::exists(Path("out.bin")));
#endif
}

}  // namespace
