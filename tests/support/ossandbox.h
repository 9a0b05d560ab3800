// A temporary data root for tests that construct the configuration or start
// the services. The configuration derives the data tree below the machine's
// common application-data folder and creates it; an override profile moves
// that tree into a folder of the test's own:
//
//   ostest::Sandbox sandbox("name");   // a fresh folder, removed at the end
//   sandbox.Arm();                     // before each start-up or COsCfg
//
// Arm writes <folder>\override.ini with "[main] root=<folder>" and points
// ZOR_OVERRIDEINI at it. Stopping the services removes the variable, so arm
// again before every start-up. The destructor removes the variable and the
// folder.
#pragma once

#include "platform/osplatform.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace ostest {

class Sandbox {
public:
  explicit Sandbox(const std::string& a_szTag = "sandbox") {
    static std::atomic<int> s_iCounter{0};
    m_path = std::filesystem::temp_directory_path() /
             ("zor_" + a_szTag + "_" + std::to_string(OsPlatformProcessId()) + "_" + std::to_string(s_iCounter++));
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
    std::filesystem::create_directories(m_path, ec);
  }
  ~Sandbox() {
    OsPlatformEnvSet("ZOR_OVERRIDEINI", nullptr);
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Points ZOR_OVERRIDEINI at the sandbox's override profile.
  void Arm() const {
    const std::filesystem::path pathProfile = m_path / "override.ini";
    if (!std::filesystem::exists(pathProfile)) {
      std::ofstream(pathProfile, std::ios::binary) << "[main]\r\nroot=" << Library(m_path) << "\r\n";
    }
    OsPlatformEnvSet("ZOR_OVERRIDEINI", Library(pathProfile).c_str());
  }

  const std::filesystem::path& Path() const { return m_path; }

  // A path in the library's form: '\' as separator on both backends.
  static std::string Library(const std::filesystem::path& a_path) {
    std::string sz = a_path.string();
    for (char& c : sz) {
      if (c == '/') c = '\\';
    }
    return sz;
  }

private:
  std::filesystem::path m_path;
};

}  // namespace ostest
