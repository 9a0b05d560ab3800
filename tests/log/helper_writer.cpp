// Second process of the log tests: one of several writers of one log file.
//
//   helper_writer <log file> <process> <threads> <lines> <go>
//
// Waits until the file <go> exists (at most 60 s), then starts <threads>
// threads that each write <lines> lines into the log file, and exits 0 once
// all are written (1 on bad usage or when <go> never came). Line n of thread t
// of process p reads "p<p> t<t> n<n> " and 64 letters that depend on all three,
// so that a torn or mixed line shows.
#include "log/os_coslog.h"
#include "time/os_costime.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

bool FileExists(const char* a_szPath) {
  FILE* pfile = std::fopen(a_szPath, "rb");
  if (!pfile) return false;
  std::fclose(pfile);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 1;
  const int iProcess = std::atoi(argv[2]);
  const int iThreads = std::atoi(argv[3]);
  const int iLines = std::atoi(argv[4]);

  // Appending, so that a log that starts a new run never empties the file of
  // the other writers.
  COsLog oslog("helper_writer", "", 0, nullptr);
  oslog.Update(argv[1], OS_LOG_FLAG_APPEND, nullptr, nullptr);
  oslog.EchoSet(0);

  for (int i = 0; !FileExists(argv[5]); ++i) {
    if (i > 60000) return 1;
    OsSleep(1);
  }

  std::vector<std::thread> vThreads;
  for (int t = 0; t < iThreads; ++t) {
    vThreads.emplace_back([&oslog, iProcess, iLines, t] {
      for (int n = 0; n < iLines; ++n) {
        std::string szLetters(64, static_cast<char>('a' + (iProcess * 7 + t * 3 + n) % 26));
        OsLogPrintf(&oslog, "helper_writer", __LINE__, OS_LOG_ERROR, "p%d t%d n%d %s", iProcess, t, n,
                    szLetters.c_str());
      }
    });
  }
  for (std::thread& thread : vThreads) thread.join();
  return 0;
}
