// A second process for the directory tests.
//   brand <logfile>                       derives the brand from this program's
//                                         own "BRAND" resource and prints it
//   lock <logdir> <readyfile> <releasefile>  holds the log folder's lock (as a
//                                         run does) until the release file appears
//   arguments <outfile>                   writes the services-arguments document
//                                         it inherited into the file
#include "cfg/os_coscfgimpl.h"
#include "file/os_cosfile.h"
#include "log/os_coslog.h"
#include "mem/os_cosmem.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

const char* g_szOsProgramArguments = "";

namespace {

int Brand(const char* a_szLogFile) {
  COsMem osmem(OS_MEM_METHOD_MALLOC, true);
  COsLog oslog("helper", a_szLogFile, 0, "");
  OsServicesLogSet(&oslog);
  COsCfgImpl oscfgimpl("helper", OS_CFG_ENTITY_APPLICATION);
  oscfgimpl.SetBrand();
  std::printf("brand=%s\ncompanyname=%s\ncompanynameshort=%s\ncopyright=%s\nproductfamily=%s\nproductname=%s\n",
              oscfgimpl.m_szBrand, oscfgimpl.m_szCompanyName, oscfgimpl.m_szCompanyNameShort, oscfgimpl.m_szCopyright,
              oscfgimpl.m_szProductFamily, oscfgimpl.m_szProductName);
  OsServicesLogSet(nullptr);
  return 0;
}

int Lock(const char* a_szLogDirectory, const char* a_szReady, const char* a_szRelease) {
  {
    COsCfgImpl oscfgimpl("holder", OS_CFG_ENTITY_APPLICATION);
    std::strncpy(oscfgimpl.m_szLogDirectory, a_szLogDirectory, sizeof(oscfgimpl.m_szLogDirectory) - 1);
    oscfgimpl.SetItem(1, 64, "-1");  // LogBackup: lock only, delete nothing
    oscfgimpl.RotateLogDirectories();
    if (!oscfgimpl.m_posfileLogLock || !oscfgimpl.m_posfileLogLock->IsOpen()) return 2;
    std::ofstream(std::filesystem::path(a_szReady)) << "ready";
    const auto timeEnd = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!std::filesystem::exists(std::filesystem::path(a_szRelease)) && std::chrono::steady_clock::now() < timeEnd) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return 0;
}

}  // namespace

// Writes the services-arguments document this process inherited into a file,
// as a child utility reads it.
int Arguments(const char* a_szOut) {
  char szDocument[OS_CFG_SERVICESARGUMENTS_MAX] = {};
  ReadServicesArguments(szDocument, sizeof(szDocument));
  std::ofstream(a_szOut, std::ios::binary) << szDocument;
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "brand") == 0) return Brand(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "arguments") == 0) return Arguments(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "lock") == 0) return Lock(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: brand <logfile> | lock <logdir> <readyfile> <releasefile> | arguments <outfile>\n");
  return 1;
}
