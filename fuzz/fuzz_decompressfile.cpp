// The split-stream reader on arbitrary bytes, in a scratch folder of its own.
// Checks:
// - DecompressFile either makes the destination or leaves the file that was
//   there byte for byte, and leaves no other file in the folder;
// - with a bound shorter than the input it never reads past the bound.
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

namespace {

std::string ReadAll(const fs::path& a_path) {
  std::ifstream in(a_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pu8Data, size_t a_sizetData) {
  static COsMem* s_posmem = new COsMem(OS_MEM_METHOD_MALLOC, true);
  (void)s_posmem;
  static const fs::path s_dir = fs::temp_directory_path() / ("zor_fuzz_split_" + std::to_string(getpid()));
  fs::remove_all(s_dir);
  fs::create_directories(s_dir);
  const fs::path pathIn = s_dir / "in.spl", pathOut = s_dir / "out";
  // An input with an even first byte gets the tag, so the search spends its
  // time behind it.
  std::string szIn(reinterpret_cast<const char*>(a_pu8Data), a_sizetData);
  if (!szIn.empty() && szIn[0] % 2 == 0) szIn = "ZORSPL01" + szIn.substr(1);
  std::ofstream(pathIn, std::ios::binary) << szIn;
  std::ofstream(pathOut, std::ios::binary) << "before";

  COsFile osfile;
  if (osfile.Open(pathIn.string().c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ) != 0)
    abort();
  const uint64_t u64Bound = szIn.size() / 2 + 1;
  uint64_t u64Expanded = 0, u64Position = 0;
  const EOSSTS eossts = DecompressFile(pathOut.string().c_str(), &u64Expanded, &osfile, u64Bound, nullptr, nullptr);
  if (osfile.GetFilePointer64(&u64Position) != 0 || u64Position > u64Bound) abort();
  osfile.Close();
  if (eossts != OS_STS_SUCCESS && ReadAll(pathOut) != "before") abort();
  if (eossts == OS_STS_SUCCESS && fs::file_size(pathOut) != u64Expanded) abort();
  size_t sizetEntries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(s_dir)) sizetEntries++;
  if (sizetEntries != 2) abort();
  return 0;
}
