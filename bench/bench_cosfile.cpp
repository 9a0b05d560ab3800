// The file object against plain read(2) and write(2) on one file: 64 KiB
// pieces read from (or written to) a 16 MiB file, starting over at its start
// when the end is reached. Both sides work on the same file in the same run,
// so the page cache serves both alike; what differs is the object's own work
// around each system call.
#include "benchratio.h"

#include "file/os_cosfile.h"
#include "platform/osplatform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each call moves 64 KiB, so the 16 MiB file holds exactly 256 pieces before the cases below
// rewind.
constexpr size_t kPiece = 64 * 1024;
constexpr size_t kFileSize = 16 * 1024 * 1024;

// Built once, on first call: a path under TMPDIR (or /tmp when it is unset or empty), made unique
// by the process id, holding 16 MiB of 'x' so that every case finds data from the first iteration
// on.
const std::string& BenchFile() {
  static const std::string s_szPath = [] {
    const char* szDir = std::getenv("TMPDIR");
    std::string szPath =
        std::string(szDir && *szDir ? szDir : "/tmp") + "/zor_bench_cosfile_" + std::to_string(OsPlatformProcessId());
    std::vector<char> vData(kFileSize, 'x');
    FILE* pfile = std::fopen(szPath.c_str(), "wb");
    if (pfile) {
      std::fwrite(vData.data(), 1, vData.size(), pfile);
      std::fclose(pfile);
    }
    return szPath;
  }();
  return s_szPath;
}

void OsRead(benchmark::State& a_state) {
  COsFile osfile;
  if (osfile.Open(BenchFile().c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READWRITE) != 0) {
    a_state.SkipWithError("open failed");
    return;
  }
  std::vector<char> vBuffer(kPiece);
  for (auto _ : a_state) {
    size_t sizetRead = 0;
    osfile.Read(vBuffer.data(), kPiece, &sizetRead);
    // After 256 full reads the file pointer sits at the end, so the 257th read returns 0 bytes and
    // rewinds the file; one iteration in 257 therefore reads nothing.
    if (sizetRead < kPiece) osfile.SetFilePointer64(OS_FILE_POINTER_BEGIN, 0);
    benchmark::DoNotOptimize(vBuffer.data());
  }
  a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * kPiece));
}

void PeerRead(benchmark::State& a_state) {
  const int iFd = open(BenchFile().c_str(), O_RDONLY | O_CLOEXEC);
  if (iFd < 0) {
    a_state.SkipWithError("open failed");
    return;
  }
  std::vector<char> vBuffer(kPiece);
  for (auto _ : a_state) {
    const ssize_t iRead = read(iFd, vBuffer.data(), kPiece);
    // Same rewind as the os side: a 0-byte read at the end of the file, or a -1 error, sends the
    // offset back to 0.
    if (iRead < static_cast<ssize_t>(kPiece)) lseek(iFd, 0, SEEK_SET);
    benchmark::DoNotOptimize(vBuffer.data());
  }
  close(iFd);
  a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * kPiece));
}

void OsWrite(benchmark::State& a_state) {
  COsFile osfile;
  if (osfile.Open(BenchFile().c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_READWRITE) != 0) {
    a_state.SkipWithError("open failed");
    return;
  }
  const std::vector<char> vBuffer(kPiece, 'o');
  // The offset is counted here because the write call reports no position; after 256 writes it
  // reaches 16 MiB, so the file never grows past kFileSize.
  size_t sizetAt = 0;
  for (auto _ : a_state) {
    osfile.Write(vBuffer.data(), kPiece);
    sizetAt += kPiece;
    if (sizetAt >= kFileSize) {
      osfile.SetFilePointer64(OS_FILE_POINTER_BEGIN, 0);
      sizetAt = 0;
    }
  }
  a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * kPiece));
}

void PeerWrite(benchmark::State& a_state) {
  const int iFd = open(BenchFile().c_str(), O_WRONLY | O_CLOEXEC);
  if (iFd < 0) {
    a_state.SkipWithError("open failed");
    return;
  }
  const std::vector<char> vBuffer(kPiece, 'p');
  size_t sizetAt = 0;
  for (auto _ : a_state) {
    // Wrapping the write in DoNotOptimize keeps its result in use, so the call is not discarded.
    benchmark::DoNotOptimize(write(iFd, vBuffer.data(), kPiece));
    sizetAt += kPiece;
    if (sizetAt >= kFileSize) {
      lseek(iFd, 0, SEEK_SET);
      sizetAt = 0;
    }
  }
  close(iFd);
  a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * kPiece));
}

const bool g_bRegistered = [] {
  benchmark::RegisterBenchmark("os/read64k", OsRead)->UseRealTime()->MinTime(1.0);
  benchmark::RegisterBenchmark("peer/read64k", PeerRead)->UseRealTime()->MinTime(1.0);
  benchmark::RegisterBenchmark("os/write64k", OsWrite)->UseRealTime()->MinTime(1.0);
  benchmark::RegisterBenchmark("peer/write64k", PeerWrite)->UseRealTime()->MinTime(1.0);
  // Calling BenchFile() here creates the file first if no case ran, so the removal always has a
  // file to act on.
  std::atexit([] { std::remove(BenchFile().c_str()); });
  return true;
}();

}  // namespace

OS_BENCH_MAIN()
