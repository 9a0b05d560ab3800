// What the resource tests share: a fresh folder and a memory manager per
// test, whole-file reads and writes, the directory's bytes written out by
// hand, and running a program of the build with its output caught in files.
#pragma once

#include "mem/os_cosmem.h"
#include "platform/osplatform.h"
#include "resource/os_cosresource.h"

#include "support/osprocess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

// A program of the build as the system starts it (under wine through drive
// Z:); RunProgram runs one with its output caught in files.
using ostest::RunProgram;
inline std::string ProgramPath(const std::string& a_szPath) { return ostest::NativeProgramPath(a_szPath); }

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
