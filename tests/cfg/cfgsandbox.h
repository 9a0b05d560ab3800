// A temporary root for configurations made in tests: the data tree that a
// configuration derives goes below a fresh folder instead of the machine's
// common application-data folder. The override profile is named for the
// sandbox, so the process-wide profile cache never serves an older one.
#pragma once

#include "platform/osplatform.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace cfgtest {

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
public:
  ScopedEnv(const char* a_szName, const char* a_szValue) : m_szName(a_szName) {
    m_bHad = OsPlatformEnvGet(a_szName, m_szOld);
    OsPlatformEnvSet(a_szName, a_szValue);
  }
  ~ScopedEnv() { OsPlatformEnvSet(m_szName.c_str(), m_bHad ? m_szOld.c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string m_szName, m_szOld;
  bool m_bHad = false;
};

inline std::string ReadFile(const std::filesystem::path& a_path) {
  std::ifstream ifs(a_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(ifs), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& a_path, const std::string& a_szText) {
  std::ofstream ofs(a_path, std::ios::binary | std::ios::trunc);
  ofs << a_szText;
}

// While it lives, ZOR_OVERRIDEINI names "[main] root=<folder>" and the brand
// variable is unset; the folder and everything below it go at the end.
class Sandbox {
public:
  Sandbox()
      : m_path(MakeFolder()),
        m_envOverride("ZOR_OVERRIDEINI", WriteOverride(m_path).c_str()),
        m_envBrand("ZOR_COMPANYNAMESHORT", nullptr) {}
  ~Sandbox() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::string Folder() const { return m_path.string(); }

private:
  static std::filesystem::path MakeFolder() {
    static std::atomic<int> s_iCount{0};
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("zor_cfgsandbox_" + std::to_string(OsPlatformProcessId()) + "_" +
                                        std::to_string(s_iCount.fetch_add(1)));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
  }
  static std::string WriteOverride(const std::filesystem::path& a_path) {
    const std::filesystem::path pathProfile = a_path / "sandbox_override.ini";
    WriteFile(pathProfile, "[main]\r\nroot=" + a_path.string() + "\r\n");
    return pathProfile.string();
  }

  std::filesystem::path m_path;
  ScopedEnv m_envOverride;
  ScopedEnv m_envBrand;
};

}  // namespace cfgtest
