// What the resource tests share: a fresh folder and a memory manager per
// test, whole-file reads and writes, the directory's bytes written out by
// hand, and running a program of the build with its output caught in files.
#pragma once

#include "mem/os_cosmem.h"
#include "platform/osplatform.h"
#include "resource/os_cosresource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace restest {

namespace fs = std::filesystem;

using Bytes = std::string;  // file content, any bytes

inline Bytes ReadFile(const std::string& a_szPath) {
  std::ifstream in(fs::path(a_szPath), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& a_szPath, const Bytes& a_bytes) {
  std::ofstream out(fs::path(a_szPath), std::ios::binary | std::ios::trunc);
  out.write(a_bytes.data(), static_cast<std::streamsize>(a_bytes.size()));
}

// One slot as the file keeps it.
struct Slot {
  std::string szName;
  uint64_t u64Offset;
  uint64_t u64Length;
};

inline void PutU64(Bytes& a_bytes, size_t a_sizetAt, uint64_t a_u64) {
  for (int i = 0; i < 8; ++i) a_bytes[a_sizetAt + i] = static_cast<char>(a_u64 >> (8 * i));
}

// The 3584 bytes of a directory whose slots 62, 61, ... are a_vslot.
inline Bytes Directory(const std::vector<Slot>& a_vslot) {
  Bytes bytes(3584, '\0');
  for (size_t i = 0; i < a_vslot.size(); ++i) {
    const size_t sizetSlot = (62 - i) * 56;
    bytes.replace(sizetSlot, a_vslot[i].szName.size(), a_vslot[i].szName);
    PutU64(bytes, sizetSlot + 32, a_vslot[i].u64Offset);
    PutU64(bytes, sizetSlot + 40, a_vslot[i].u64Length);
  }
  bytes.replace(63 * 56, 9, "@!@zor@!@");
  return bytes;
}

// A program of the build as the system starts it: under wine the build's
// Unix path is reached through drive Z:.
inline std::string ProgramPath(std::string a_szPath) {
#ifdef _WIN32
  if (!a_szPath.empty() && a_szPath[0] == '/') a_szPath = "Z:" + a_szPath;
#endif
  return a_szPath;
}

// Runs a program with its arguments (never through a shell), standard
// output and error into files: its exit code, or -1 when it cannot start.
inline int RunProgram(const std::string& a_szProgram, const std::vector<std::string>& a_vArgs, const std::string& a_szOut,
               const std::string& a_szErr) {
  const std::string szProgram = ProgramPath(a_szProgram);
#ifdef _WIN32
  std::wstring wszLine = L"\"" + fs::path(szProgram).wstring() + L"\"";
  for (const std::string& szArg : a_vArgs) wszLine += L" \"" + fs::path(szArg).wstring() + L"\"";
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  const HANDLE hOut = CreateFileW(fs::path(a_szOut).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
  const HANDLE hErr = CreateFileW(fs::path(a_szErr).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = hOut;
  si.hStdError = hErr;
  PROCESS_INFORMATION pi{};
  const BOOL bStarted =
      CreateProcessW(nullptr, wszLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(hOut);
  CloseHandle(hErr);
  if (!bStarted) return -1;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD dwCode = 0;
  GetExitCodeProcess(pi.hProcess, &dwCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(dwCode);
#else
  std::vector<std::string> vArgv{szProgram};
  vArgv.insert(vArgv.end(), a_vArgs.begin(), a_vArgs.end());
  std::vector<char*> vpszArgv;
  for (std::string& sz : vArgv) vpszArgv.push_back(sz.data());
  vpszArgv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, a_szOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, a_szErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int iSpawn = posix_spawn(&pid, szProgram.c_str(), &actions, nullptr, vpszArgv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (iSpawn != 0) return -1;
  int iStatus = 0;
  while (waitpid(pid, &iStatus, 0) < 0) {
  }
  return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
#endif
}

// Text with "\r\n" turned into "\n" (Windows programs write text lines so).
inline std::string Lines(std::string a_sz) {
  std::string szOut;
  for (char c : a_sz) {
    if (c != '\r') szOut += c;
  }
  return szOut;
}

// A fresh folder and a memory manager (the resource object's blocks come
// from it) for each test; at the end every block must be back.
class ResourceTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_posmem = std::make_unique<COsMem>(OS_MEM_METHOD_MALLOC, true);
    static std::atomic<int> s_iCounter{0};
    m_root = fs::temp_directory_path() /
             ("osresource-" + std::to_string(OsPlatformProcessId()) + "-" + std::to_string(s_iCounter++));
    std::error_code ec;
    fs::remove_all(m_root, ec);
    ASSERT_TRUE(fs::create_directories(m_root));
  }
  void TearDown() override {
    EXPECT_EQ(m_posmem->CountersGet().u32CC, 0u) << "blocks left in the memory manager";
    m_posmem.reset();
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }

  std::string Path(const std::string& a_szName) const { return (m_root / a_szName).string(); }

  // Adds or replaces (bytes given) or removes (none) in the appended directory.
  EOSSTS Put(const std::string& a_szFile, const char* a_szName, const Bytes* a_pbytes,
             int32_t a_lStore = OS_RESOURCE_STORE_APPENDED) {
    COsResource osresource;
    return osresource.Update(a_szFile.c_str(), a_szName, OS_RESOURCE_TYPE_RCDATA,
                             a_pbytes ? static_cast<uint32_t>(a_pbytes->size()) : 0,
                             a_pbytes ? a_pbytes->data() : nullptr, a_lStore);
  }
  EOSSTS Put(const std::string& a_szFile, const char* a_szName, const Bytes& a_bytes,
             int32_t a_lStore = OS_RESOURCE_STORE_APPENDED) {
    return Put(a_szFile, a_szName, &a_bytes, a_lStore);
  }

  std::unique_ptr<COsMem> m_posmem;
  fs::path m_root;
};

}  // namespace restest
