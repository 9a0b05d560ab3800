// zorpkg: packages and split files from the command line.
//
//   zorpkg create     PACKAGE SOURCE [--append | --extra] [--images] [--flat] [--handler H]
//   zorpkg extract    PACKAGE DESTINATION [--keep]
//   zorpkg list       PACKAGE
//   zorpkg dump       PACKAGE [OUTPUT]
//   zorpkg compress   FILE OUTPUT [--handler H]
//   zorpkg decompress INPUT FILE
//   zorpkg --help
//
// create packs a folder, a file or a wildcard pattern (quote it) into a new
// package, or with --append adds to the end of an existing one, with --extra
// under "<first folder>\extra". Images (.jpg, .tif) are left out unless
// --images; --flat packs a folder's own files only. H is auto (the default:
// chosen per file), bwt or packbits. extract recreates the entries below
// DESTINATION; without --keep the package's first folder is emptied first.
// list prints one line per entry: "d" or "f", the size of its stored data and
// its name. dump prints the package's structure (or writes it to OUTPUT).
// compress writes FILE as one split stream into OUTPUT, which must not exist;
// decompress makes FILE of a split stream.
//
// On a terminal a progress bar with the rate and the time left runs on
// standard error; otherwise the tool is quiet but for errors. Ctrl-C cancels:
// the library drops the unfinished package or file, and an existing package
// or file of that name stays as it was.
//
// Exit codes:
//   0  done
//   1  usage: unknown command or option, missing or extra arguments
//   2  the job failed (the library's status and the reason on standard error)
//   3  cancelled with Ctrl-C
//
// The tool starts none of the library's services (no folders, no log file);
// it only gives the library a memory manager for its blocks.
#include "file/os_cosfile.h"
#include "mem/os_cosmem.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define OS_ISATTY _isatty
#define OS_FILENO _fileno
#else
#include <unistd.h>
#define OS_ISATTY isatty
#define OS_FILENO fileno
#endif

// The tool's own arguments document; read only by a start-up it never does.
const char* g_szOsProgramArguments =
    "<arguments>\n\t<uniquename>zorpkg</uniquename>\n\t<entity>utility</entity>\n</arguments>";

namespace {

enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,
  kExitFailed = 2,
  kExitCancelled = 3,
};

// The callback's answer on Ctrl-C; the library hands it back as the result.
constexpr int32_t kCancel = 1000;

std::atomic<bool> g_bInterrupted{false};

extern "C" void OnInterrupt(int) { g_bInterrupted = true; }

const char kUsage[] =
    "usage: zorpkg create     PACKAGE SOURCE [--append | --extra] [--images] [--flat] [--handler auto|bwt|packbits]\n"
    "       zorpkg extract    PACKAGE DESTINATION [--keep]\n"
    "       zorpkg list       PACKAGE\n"
    "       zorpkg dump       PACKAGE [OUTPUT]\n"
    "       zorpkg compress   FILE OUTPUT [--handler auto|bwt|packbits]\n"
    "       zorpkg decompress INPUT FILE\n"
    "       zorpkg --help\n";

// The progress bar: drawn on standard error when it is a terminal, at most
// ten times a second.
class Progress {
public:
  static int32_t Callback(OsFileProgress* a_posfileprogress) {
    if (g_bInterrupted) return kCancel;
    if (s_bShow) Draw(*a_posfileprogress, false);
    return 0;
  }
  static void Start() {
    s_bShow = OS_ISATTY(OS_FILENO(stderr)) != 0;
    s_start = std::chrono::steady_clock::now();
    s_last = {};
  }
  // Ends the bar's line (drawing the record a last time when given).
  static void Finish(const OsFileProgress* a_pprogress) {
    if (!s_bShow) return;
    if (a_pprogress) Draw(*a_pprogress, true);
    std::fputc('\n', stderr);
  }

private:
  static void Draw(const OsFileProgress& a_progress, bool a_bForce) {
    const auto now = std::chrono::steady_clock::now();
    if (!a_bForce && now - s_last < std::chrono::milliseconds(100)) return;
    s_last = now;
    // A package job knows its total; a single file is its own.
    const uint64_t u64Total = a_progress.u64TotalBytes ? a_progress.u64TotalBytes : a_progress.u64FileBytes;
    const uint64_t u64Done = std::min(a_progress.u64DoneBytes, u64Total ? u64Total : a_progress.u64DoneBytes);
    const double dSeconds = std::chrono::duration<double>(now - s_start).count();
    const double dRate = dSeconds > 0 ? double(u64Done) / dSeconds : 0;
    const double dFraction = u64Total ? double(u64Done) / double(u64Total) : 1.0;
    char szBar[31];
    const int iFilled = int(dFraction * 30);
    for (int i = 0; i < 30; i++) szBar[i] = i < iFilled ? '#' : '.';
    szBar[30] = '\0';
    char szLeft[32] = "--:--";
    if (dRate > 0 && u64Total >= u64Done) {
      const long lLeft = long(double(u64Total - u64Done) / dRate);
      std::snprintf(szLeft, sizeof(szLeft), "%ld:%02ld", lLeft / 60, lLeft % 60);
    }
    std::fprintf(stderr, "\r[%s] %3d%%  %7.1f MB/s  %s left  %-30.30s", szBar, int(dFraction * 100), dRate / 1e6,
                 szLeft, a_progress.szFile);
    std::fflush(stderr);
  }

  static inline bool s_bShow = false;
  static inline std::chrono::steady_clock::time_point s_start{};
  static inline std::chrono::steady_clock::time_point s_last{};
};

int Result(EOSSTS a_eossts, const char* a_szWhat, const std::string& a_szName) {
  if (a_eossts == OS_STS_SUCCESS) return kExitOk;
  if (a_eossts == EOSSTS(kCancel)) {
    std::fprintf(stderr, "\nzorpkg: cancelled: %s\n", a_szName.c_str());
    return kExitCancelled;
  }
  std::fprintf(stderr, "zorpkg: %s failed with status %d: %s\n", a_szWhat, int(a_eossts), a_szName.c_str());
  return kExitFailed;
}

bool TakeHandler(const std::string& a_szValue, EOSCOMPRESSION& a_eoscompression) {
  if (a_szValue == "auto") a_eoscompression = OS_COMPRESSION_AUTO;
  else if (a_szValue == "bwt") a_eoscompression = OS_COMPRESSION_BWT;
  else if (a_szValue == "packbits") a_eoscompression = OS_COMPRESSION_PACKBITS;
  else return false;
  return true;
}

// The command line less its options, which are taken into the flags.
struct Options {
  std::vector<std::string> vArguments;
  bool bAppend = false, bExtra = false, bImages = false, bFlat = false, bKeep = false;
  EOSCOMPRESSION eoscompression = OS_COMPRESSION_AUTO;
};

bool Parse(int a_iArgc, char** a_aszArgv, Options& a_options) {
  for (int i = 1; i < a_iArgc; i++) {
    const std::string sz = a_aszArgv[i];
    if (sz == "--append") a_options.bAppend = true;
    else if (sz == "--extra") a_options.bExtra = true;
    else if (sz == "--images") a_options.bImages = true;
    else if (sz == "--flat") a_options.bFlat = true;
    else if (sz == "--keep") a_options.bKeep = true;
    else if (sz == "--handler" && i + 1 < a_iArgc) {
      if (!TakeHandler(a_aszArgv[++i], a_options.eoscompression)) return false;
    } else if (sz.rfind("--", 0) == 0) {
      return false;
    } else {
      a_options.vArguments.push_back(sz);
    }
  }
  return !(a_options.bAppend && a_options.bExtra);
}

int List(const std::string& a_szPackage) {
  COsFile osfile;
  EOSSTS eossts = osfile.Open(a_szPackage.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ);
  if (eossts != OS_STS_SUCCESS) return Result(eossts, "open", a_szPackage);
  uint64_t u64Size = 0;
  uint8_t au8Header[24] = {};
  size_t sizetRead = 0;
  osfile.Size64(&u64Size);
  osfile.Read(au8Header, sizeof(au8Header), &sizetRead);
  uint32_t u32Header = 0, u32Chunk = 0;
  std::memcpy(&u32Header, au8Header + 8, 4);
  std::memcpy(&u32Chunk, au8Header + 12, 4);
  if (sizetRead < 16 || std::memcmp(au8Header, "ZORPKG01", 8) != 0 || u32Chunk < 8 + 256) {
    return Result(OS_STS_FAILURE, "reading the package", a_szPackage);
  }
  for (uint64_t u64Position = u32Header; u64Position < u64Size;) {
    OsFilePackageChunk chunk{};
    if (u64Size - u64Position < u32Chunk ||
        osfile.SetFilePointer64(OS_FILE_POINTER_BEGIN, int64_t(u64Position)) != OS_STS_SUCCESS ||
        osfile.Read(&chunk, std::min<size_t>(u32Chunk, sizeof(chunk)), &sizetRead) != OS_STS_SUCCESS ||
        chunk.u64Size > u64Size - u64Position - u32Chunk) {
      return Result(OS_STS_FAILURE, "reading a record of the package", a_szPackage);
    }
    std::printf("%c %12llu %.*s\n", chunk.u32OsFileType == OS_FILE_TYPE_DIRECTORY ? 'd' : 'f',
                static_cast<unsigned long long>(chunk.u64Size), int(sizeof(chunk.szFilename)), chunk.szFilename);
    u64Position += u32Chunk + chunk.u64Size;
  }
  return kExitOk;
}

int Dump(const std::string& a_szPackage, const std::string& a_szOutput) {
  char szTemp[OS_PATH_MAX] = {};
  std::string szOutput = a_szOutput;
  if (szOutput.empty()) {
    if (OsFileTempName(".", szTemp, "dmp", sizeof(szTemp)) != OS_STS_SUCCESS) {
      return Result(OS_STS_FAILURE, "making a temporary file", ".");
    }
    szOutput = szTemp;
  }
  const EOSSTS eossts = OsFilePackageDump(a_szPackage.c_str(), szOutput.c_str());
  if (a_szOutput.empty()) {
    COsFile osfile;
    if (osfile.Open(szTemp, OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ) == OS_STS_SUCCESS) {
      char ach[4096];
      for (size_t sizet; osfile.Read(ach, sizeof(ach), &sizet) == OS_STS_SUCCESS && sizet > 0;) {
        std::fwrite(ach, 1, sizet, stdout);
      }
    }
    osfile.Close();
    OsFileDelete(szTemp, OS_FILE_TYPE_FILE, false);
  }
  return Result(eossts, "dump", a_szPackage);
}

int Compress(const std::string& a_szFile, const std::string& a_szOutput, EOSCOMPRESSION a_eoscompression) {
  if (OsFileExists(a_szOutput.c_str())) {
    std::fprintf(stderr, "zorpkg: %s exists; not overwritten\n", a_szOutput.c_str());
    return kExitFailed;
  }
  COsFile osfileOutput;
  EOSSTS eossts = osfileOutput.Open(a_szOutput.c_str(), OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_NONE);
  if (eossts != OS_STS_SUCCESS) return Result(eossts, "creating", a_szOutput);
  OsFileProgress progress{OS_FILE_PROGRESS_SIZE, {}, 0, 0, 0, 0};
  uint64_t u64Written = 0;
  Progress::Start();
  eossts = CompressFile(&osfileOutput, &u64Written, a_szFile.c_str(), a_eoscompression, Progress::Callback, &progress);
  if (eossts == OS_STS_SUCCESS) eossts = osfileOutput.Flush();
  osfileOutput.Close();
  if (eossts != OS_STS_SUCCESS) OsFileDelete(a_szOutput.c_str(), OS_FILE_TYPE_FILE, false);
  else Progress::Finish(&progress);
  return Result(eossts, "compress", a_szFile);
}

int Decompress(const std::string& a_szInput, const std::string& a_szFile) {
  COsFile osfileInput;
  EOSSTS eossts = osfileInput.Open(a_szInput.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ);
  if (eossts != OS_STS_SUCCESS) return Result(eossts, "open", a_szInput);
  OsFileProgress progress{OS_FILE_PROGRESS_SIZE, {}, 0, 0, 0, 0};
  uint64_t u64Expanded = 0;
  Progress::Start();
  eossts = DecompressFile(a_szFile.c_str(), &u64Expanded, &osfileInput, OS_SPLIT_TO_END, Progress::Callback, &progress);
  if (eossts == OS_STS_SUCCESS) Progress::Finish(&progress);
  return Result(eossts, "decompress", a_szInput);
}

int Run(int a_iArgc, char** a_aszArgv) {
  Options options;
  if (a_iArgc >= 2 && (std::strcmp(a_aszArgv[1], "--help") == 0 || std::strcmp(a_aszArgv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (!Parse(a_iArgc, a_aszArgv, options) || options.vArguments.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string szCommand = options.vArguments[0];
  const std::vector<std::string> v(options.vArguments.begin() + 1, options.vArguments.end());
  if (szCommand == "create" && v.size() == 2) {
    const EOSFILEPACKAGEMODE eosfilepackagemode = options.bAppend  ? OS_FILE_PACKAGE_APPEND
                                                  : options.bExtra ? OS_FILE_PACKAGE_APPEND_EXTRA
                                                                   : OS_FILE_PACKAGE_CREATE;
    Progress::Start();
    const EOSSTS eossts = OsFilePackageCreate(v[0].c_str(), v[1].c_str(), options.bImages, eosfilepackagemode,
                                              !options.bFlat, options.eoscompression, Progress::Callback);
    Progress::Finish(nullptr);
    return Result(eossts, "create", v[0]);
  }
  if (szCommand == "extract" && v.size() == 2) {
    Progress::Start();
    const EOSSTS eossts = OsFilePackageExtract(v[1].c_str(), v[0].c_str(), options.bKeep, Progress::Callback, false);
    Progress::Finish(nullptr);
    return Result(eossts, "extract", v[0]);
  }
  if (szCommand == "list" && v.size() == 1) return List(v[0]);
  if (szCommand == "dump" && (v.size() == 1 || v.size() == 2)) return Dump(v[0], v.size() == 2 ? v[1] : "");
  if (szCommand == "compress" && v.size() == 2) return Compress(v[0], v[1], options.eoscompression);
  if (szCommand == "decompress" && v.size() == 2) return Decompress(v[0], v[1]);
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  COsMem osmem(OS_MEM_METHOD_MALLOC, true);
  std::signal(SIGINT, OnInterrupt);
  return Run(argc, argv);
}
