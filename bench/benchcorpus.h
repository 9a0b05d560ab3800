// Corpora for the benchmarks from files shipped on the machine.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace osbench {

// The bytes of the regular files below a_dir that a_pfnTake accepts, in the
// order of the walk, up to a_sizetMax bytes (links and unreadable folders are
// passed over).
inline std::string Collect(const std::filesystem::path& a_dir, size_t a_sizetMax,
                           bool (*a_pfnTake)(const std::filesystem::path&)) {
  namespace fs = std::filesystem;
  std::string sz;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(a_dir, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator() && sz.size() < a_sizetMax; it.increment(ec)) {
    if (ec || !it->is_regular_file(ec) || it->is_symlink(ec) || !a_pfnTake(it->path())) continue;
    std::ifstream in(it->path(), std::ios::binary);
    sz.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  sz.resize(std::min(sz.size(), a_sizetMax));
  return sz;
}

// The documentation texts below /usr/share/doc: copyright files, READMEs and
// .txt files.
inline bool DocumentationText(const std::filesystem::path& a_path) {
  const std::string sz = a_path.filename().string();
  return sz == "copyright" || sz.rfind("README", 0) == 0 || a_path.extension() == ".txt";
}

}  // namespace osbench
