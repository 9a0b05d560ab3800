// Second process of the file object tests: another opener of the same file.
//
//   open <file> <kind> <access> <share>
//       Opens and closes the file; exits with Open's status.
//   lock <file> <offset> <length> <milliseconds>
//   islocked <file> <offset> <length>
//       Opens the existing file for reading and writing, sharing both, and
//       exits with the status of Lock or IsLocked.
//   hold <file> <kind> <access> <share> <offset> <length> <ready>
//       Opens the file and, when <length> is not 0, locks the region; then
//       writes its status into the file <ready> and keeps the file open until
//       <ready> is deleted (at most 60 s). Exits with the same status.
//
// Exit codes are statuses, those from 256 up less 200 (260 exits as 60), so
// that they survive an 8-bit exit code; 100 means bad usage.
#include "file/os_cosfile.h"
#include "time/os_costime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int ExitCode(EOSSTS a_eossts) { return a_eossts >= 256 ? a_eossts - 200 : a_eossts; }

int32_t Number(const char* a_sz) { return static_cast<int32_t>(std::strtol(a_sz, nullptr, 10)); }

uint32_t Unsigned(const char* a_sz) { return static_cast<uint32_t>(std::strtoul(a_sz, nullptr, 10)); }

bool FileExists(const std::string& a_szPath) {
  FILE* pfile = std::fopen(a_szPath.c_str(), "rb");
  if (!pfile) return false;
  std::fclose(pfile);
  return true;
}

// Writes the status beside <ready> first and renames it, so that the test
// never reads a half-written file.
void SayReady(const std::string& a_szReady, EOSSTS a_eossts) {
  const std::string szTemp = a_szReady + ".tmp";
  FILE* pfile = std::fopen(szTemp.c_str(), "wb");
  if (!pfile) return;
  std::fprintf(pfile, "%d\n", static_cast<int>(a_eossts));
  std::fclose(pfile);
  std::rename(szTemp.c_str(), a_szReady.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 100;
  const std::string szCommand = argv[1];
  const char* szFile = argv[2];
  COsFile osfile;
  if (szCommand == "open" && argc == 6) {
    return ExitCode(osfile.Open(szFile, static_cast<EOSFILEOPEN>(Number(argv[3])),
                                static_cast<EOSFILEACCESS>(Number(argv[4])),
                                static_cast<EOSFILESHARE>(Number(argv[5]))));
  }
  if ((szCommand == "lock" && argc == 6) || (szCommand == "islocked" && argc == 5)) {
    const EOSSTS eossts = osfile.Open(szFile, OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_READWRITE);
    if (eossts != OS_STS_SUCCESS) return ExitCode(eossts);
    if (szCommand == "lock") return ExitCode(osfile.Lock(Unsigned(argv[3]), Unsigned(argv[4]), Number(argv[5])));
    return ExitCode(osfile.IsLocked(Unsigned(argv[3]), Unsigned(argv[4])));
  }
  if (szCommand == "hold" && argc == 9) {
    EOSSTS eossts =
        osfile.Open(szFile, static_cast<EOSFILEOPEN>(Number(argv[3])), static_cast<EOSFILEACCESS>(Number(argv[4])),
                    static_cast<EOSFILESHARE>(Number(argv[5])));
    const uint32_t sizetRegion = Unsigned(argv[7]);
    if (eossts == OS_STS_SUCCESS && sizetRegion != 0) eossts = osfile.Lock(Unsigned(argv[6]), sizetRegion, 0);
    const std::string szReady = argv[8];
    SayReady(szReady, eossts);
    for (int i = 0; i < 6000 && FileExists(szReady); ++i) OsSleep(10);
    return ExitCode(eossts);
  }
  return 100;
}
