// What the configuration tests share: scoped environment variables, whole
// files, and a sandbox for the data tree a configuration derives.
#pragma once

#include "platform/osplatform.h"
#include "support/osenv.h"
#include "support/ossandbox.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace cfgtest {

using ostest::ScopedEnv;

inline std::string ReadFile(const std::filesystem::path& a_path) {
  std::ifstream ifs(a_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(ifs), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& a_path, const std::string& a_szText) {
  std::ofstream ofs(a_path, std::ios::binary | std::ios::trunc);
  ofs << a_szText;
}

// While it lives, the configuration's data tree goes below a fresh folder
// (ZOR_OVERRIDEINI) and the brand variable is unset; the folder and
// everything below it go at the end.
class Sandbox {
public:
  Sandbox() { m_sandbox.Arm(); }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& Path() const { return m_sandbox.Path(); }
  std::string Folder() const { return Path().string(); }

private:
  ostest::Sandbox m_sandbox{"cfgsandbox"};
  ScopedEnv m_envBrand{"ZOR_COMPANYNAMESHORT", nullptr};
};

}  // namespace cfgtest
