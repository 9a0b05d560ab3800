// A fresh folder for every test of the path and folder functions, removed
// again afterwards (read-only items included). Paths handed to the library
// are built with '\'; the library accepts them on both backends.
#pragma once

#include "file/os_cosfile.h"
#include "platform/osplatform.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace dirtest {

namespace fs = std::filesystem;

inline fs::path FsPath(const std::string& a_szLibrary) {
  std::string sz = a_szLibrary;
#ifndef _WIN32
  for (char& c : sz) {
    if (c == '\\') c = '/';
  }
#endif
  return fs::path(sz);
}

// Makes everything below a_path writable again so that it can be removed.
inline void MakeWritable(const fs::path& a_path) {
  std::error_code ec;
  fs::permissions(a_path, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
  for (auto it = fs::recursive_directory_iterator(a_path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink(ec)) continue;
    fs::permissions(it->path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_exec, fs::perm_options::add, ec);
  }
}

// True under wine, which keeps no read-only state on folders and no access
// lists of its own.
inline bool UnderWine() {
#ifdef _WIN32
  const HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
  return hNtdll && GetProcAddress(hNtdll, "wine_get_version");
#else
  return false;
#endif
}

#ifndef _WIN32
// The permission bits of an item itself (a link is not followed).
inline mode_t Mode(const fs::path& a_path) {
  struct stat st {};
  EXPECT_EQ(lstat(a_path.c_str(), &st), 0) << a_path;
  return st.st_mode & 07777;
}
#endif

class DirTest : public ::testing::Test {
protected:
  void SetUp() override {
    static std::atomic<int> s_iCounter{0};
    const std::string szName = std::string("osfiledir-") + std::to_string(OsPlatformProcessId()) + "-" +
                               std::to_string(s_iCounter++) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_root = fs::temp_directory_path() / szName;
    std::error_code ec;
    fs::remove_all(m_root, ec);
    ASSERT_TRUE(fs::create_directories(m_root));
    m_szRoot = m_root.string();
    OsFilePathNormalize(m_szRoot.data(), '\\');
  }

  void TearDown() override {
    std::error_code ec;
    MakeWritable(m_root);
    fs::remove_all(m_root, ec);
    EXPECT_FALSE(fs::exists(m_root)) << m_root;
  }

  // The library path of a_szRelative ('\'-separated) below the test's folder.
  std::string P(const std::string& a_szRelative = "") const {
    return a_szRelative.empty() ? m_szRoot : m_szRoot + "\\" + a_szRelative;
  }
  fs::path F(const std::string& a_szRelative = "") const { return FsPath(P(a_szRelative)); }

  void Touch(const std::string& a_szRelative, const std::string& a_szContent = "x") const {
    std::ofstream out(F(a_szRelative), std::ios::binary);
    out << a_szContent;
  }
  std::string Read(const std::string& a_szRelative) const {
    std::ifstream in(F(a_szRelative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Mkdir(const std::string& a_szRelative) const { fs::create_directories(F(a_szRelative)); }
  bool Exists(const std::string& a_szRelative) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(F(a_szRelative), ec));
  }
  // The names in a folder of the test (without "." and "..").
  std::set<std::string> Names(const std::string& a_szRelative = "") const {
    std::set<std::string> set;
    for (const auto& entry : fs::directory_iterator(F(a_szRelative))) set.insert(entry.path().filename().string());
    return set;
  }

  fs::path m_root;
  std::string m_szRoot;
};

}  // namespace dirtest
