// Second process of the spawn tests: writes to the file named by its first
// argument each further argument as "<length>:<text>", then its working
// folder as "cwd:<path>" and, on POSIX, each open descriptor above the
// standard three as "fd:<n>". Exits with 259, the code a Win32 process reports
// while it runs.
#include "platform/osplatform.h"

#include <cstdio>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <dirent.h>
#include <cstdlib>
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> vArgs = OsPlatformArguments(argc, argv);
  if (vArgs.size() < 2) return 2;
  std::FILE* pfile = std::fopen(vArgs[1].c_str(), "wb");
  if (!pfile) return 3;
  for (size_t i = 2; i < vArgs.size(); ++i) std::fprintf(pfile, "%zu:%s\n", vArgs[i].size(), vArgs[i].c_str());
  std::fprintf(pfile, "cwd:%s\n", reinterpret_cast<const char*>(std::filesystem::current_path().u8string().c_str()));
#ifndef _WIN32
  if (DIR* pdir = opendir("/proc/self/fd")) {
    const int iSelf = dirfd(pdir);
    const int iFile = fileno(pfile);
    while (dirent* pentry = readdir(pdir)) {
      const int iFd = std::atoi(pentry->d_name);
      if (pentry->d_name[0] != '.' && iFd > 2 && iFd != iSelf && iFd != iFile) std::fprintf(pfile, "fd:%d\n", iFd);
    }
    closedir(pdir);
  }
#endif
  std::fclose(pfile);
  return 259;
}
