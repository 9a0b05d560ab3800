// Makes the seed packages of the package-extract harness with the library's
// own OsFilePackageCreate, so that the fuzzer starts from real records and
// split streams: a small tree (text coded with the rotation sort, binary
// with the run-length code, an empty and a one-byte file, a read-only file,
// a subfolder) packed whole, flat and as one file, and the flat package
// appended to in both append modes. Each package stays below 4 KB, so that the fuzzer's input
// length stays small.
//
//   seed_packages OUTPUT_FOLDER
#include "file/os_cosfile.h"
#include "mem/os_cosmem.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& a_path, const std::string& a_sz) {
  fs::create_directories(a_path.parent_path());
  std::ofstream(a_path, std::ios::binary | std::ios::trunc) << a_sz;
}

}  // namespace

int main(int a_iArgc, char** a_aszArgv) {
  if (a_iArgc != 2) {
    std::fprintf(stderr, "usage: seed_packages OUTPUT_FOLDER\n");
    return 1;
  }
  COsMem osmem(OS_MEM_METHOD_MALLOC, true);
  const fs::path dirOut = a_aszArgv[1];
  const fs::path dirWork = fs::temp_directory_path() / ("zor_seed_packages_" + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(dirWork, ec);
  fs::create_directories(dirOut);

  const fs::path dirTree = dirWork / "scan";
  std::string szLog;
  for (int i = 0; i < 4; i++) szLog += "2026/12/16 02:0" + std::to_string(i) + " os_cosfile [1] page read done...\r\n";
  Write(dirTree / "scan.log", szLog);
  Write(dirTree / "empty.txt", "");
  Write(dirTree / "one.ini", "x");
  std::string szBinary;
  for (int i = 0; i < 96; i++) szBinary += char(i % 7 ? i : 0);
  szBinary += std::string(40, '\xff');
  Write(dirTree / "lamp.bin", szBinary);
  Write(dirTree / "sub" / "task.xml", "<task><page dpi=\"300\"/><page dpi=\"300\"/></task>\r\n");
  Write(dirTree / "readonly.txt", "kept as it was\r\n");
  fs::permissions(dirTree / "readonly.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Write(dirWork / "extra.txt", "appended later\r\n");

  struct Seed {
    const char* szName;
    fs::path pathSource;
    EOSFILEPACKAGEMODE eosfilepackagemode;
    bool bRecursive;
    EOSCOMPRESSION eoscompression;
  };
  const Seed aseed[] = {
      {"tree", dirTree, OS_FILE_PACKAGE_CREATE, true, OS_COMPRESSION_AUTO},
      {"flat", dirTree, OS_FILE_PACKAGE_CREATE, false, OS_COMPRESSION_AUTO},
      {"file_bwt", dirTree / "scan.log", OS_FILE_PACKAGE_CREATE, false, OS_COMPRESSION_BWT},
      {"file_packbits", dirTree / "lamp.bin", OS_FILE_PACKAGE_CREATE, false, OS_COMPRESSION_PACKBITS},
  };
  int iFailed = 0;
  for (const Seed& seed : aseed) {
    const std::string szPackage = (dirOut / seed.szName).string();
    fs::remove(szPackage, ec);
    if (OsFilePackageCreate(szPackage.c_str(), seed.pathSource.string().c_str(), true, seed.eosfilepackagemode,
                            seed.bRecursive, seed.eoscompression, nullptr) != OS_STS_SUCCESS) {
      std::fprintf(stderr, "seed_packages: %s failed\n", seed.szName);
      iFailed++;
    }
  }
  // The flat package with a file appended, and with one under "scan\extra".
  for (EOSFILEPACKAGEMODE eosfilepackagemode : {OS_FILE_PACKAGE_APPEND, OS_FILE_PACKAGE_APPEND_EXTRA}) {
    const fs::path pathPackage = dirOut / (eosfilepackagemode == OS_FILE_PACKAGE_APPEND ? "flat_append" : "flat_extra");
    fs::copy_file(dirOut / "flat", pathPackage, fs::copy_options::overwrite_existing, ec);
    if (ec || OsFilePackageCreate(pathPackage.string().c_str(), (dirWork / "extra.txt").string().c_str(), true,
                                  eosfilepackagemode, false, OS_COMPRESSION_AUTO, nullptr) != OS_STS_SUCCESS) {
      std::fprintf(stderr, "seed_packages: %s failed\n", pathPackage.filename().string().c_str());
      iFailed++;
    }
  }
  fs::remove_all(dirWork, ec);
  return iFailed ? 1 : 0;
}
