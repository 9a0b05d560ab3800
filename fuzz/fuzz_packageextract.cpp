// Package extraction on arbitrary bytes, into a scratch folder of its own.
// Checks that nothing appears in the scratch folder outside the destination
// (and that the package itself is left as it was), whatever the records say.
#include "file/os_cosfile.h"
#include "mem/os_cosmem.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pu8Data, size_t a_sizetData) {
  static COsMem* s_posmem = new COsMem(OS_MEM_METHOD_MALLOC, true);
  (void)s_posmem;
  static const fs::path s_dir = fs::temp_directory_path() / ("zor_fuzz_package_" + std::to_string(getpid()));
  // The destination lies two levels down, so that a name escaping it by one
  // or two levels would land where the check looks.
  const fs::path pathDestination = s_dir / "a" / "dst", pathPackage = s_dir / "p.pkg";
  std::error_code ec;
  fs::permissions(s_dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (const auto& entry : fs::recursive_directory_iterator(s_dir, ec)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(s_dir);
  fs::create_directories(pathDestination);

  // An input that starts with the tag is a package as it is (the seeds are
  // real ones); another with an even first byte gets the tag and the usual
  // sizes.
  std::string szPackage(reinterpret_cast<const char*>(a_pu8Data), a_sizetData);
  if (!szPackage.empty() && szPackage[0] % 2 == 0 && szPackage.compare(0, 8, "ZORPKG01") != 0) {
    szPackage = std::string("ZORPKG01\x18\0\0\0\x30\x01\0\0", 16) + szPackage.substr(1);
  }
  std::ofstream(pathPackage, std::ios::binary) << szPackage;
  OsFilePackageExtract(pathDestination.string().c_str(), pathPackage.string().c_str(), a_sizetData % 3 == 0, nullptr,
                       false);

  for (const auto& entry : fs::recursive_directory_iterator(s_dir)) {
    const fs::path path = entry.path();
    if (path == pathPackage || path == s_dir / "a" || path == pathDestination) continue;
    const auto [itEnd, itDst] = std::mismatch(pathDestination.begin(), pathDestination.end(), path.begin(), path.end());
    if (itEnd != pathDestination.end()) abort();  // outside the destination
  }
  std::ifstream in(pathPackage, std::ios::binary);
  if (std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) != szPackage) abort();
  return 0;
}
