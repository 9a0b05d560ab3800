// A CUPS backend for the print tests: the device of the test's raw queue.
// The scheduler starts it for each job as
//
//   <device-uri> <job-id> <user> <title> <copies> <options> [<file>]
//
// with DEVICE_URI set to "zorcapture:<folder>". It copies the job (the file
// named by its seventh argument, else its standard input) to
// <folder>/job-<job-id>, first under a temporary name that is renamed once
// the copy is complete, so that the test never reads part of a job.
// Started without arguments (device discovery) it lists nothing.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Exit codes the scheduler understands: the job is done, or it failed.
constexpr int kBackendOk = 0;
constexpr int kBackendFailed = 1;

int Fail(const char* a_szWhat) {
  // A line starting with "ERROR:" goes to the scheduler's log.
  std::fprintf(stderr, "ERROR: %s: %s\n", a_szWhat, std::strerror(errno));
  return kBackendFailed;
}

bool WriteAll(int a_fd, const char* a_pch, size_t a_sizet) {
  while (a_sizet) {
    const ssize_t ssizet = write(a_fd, a_pch, a_sizet);
    if (ssizet < 0 && errno == EINTR) continue;
    if (ssizet <= 0) return false;
    a_pch += ssizet;
    a_sizet -= static_cast<size_t>(ssizet);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return kBackendOk;
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return kBackendFailed;
  }
  const char* szUri = std::getenv("DEVICE_URI");
  const char* szFolder = szUri ? std::strchr(szUri, ':') : nullptr;
  if (!szFolder || szFolder[1] != '/') {
    std::fprintf(stderr, "ERROR: DEVICE_URI is not zorcapture:<folder>\n");
    return kBackendFailed;
  }
  const std::string szJob = std::string(szFolder + 1) + "/job-" + argv[1];
  const std::string szPart = szJob + ".part";

  const int fdIn = argc == 7 ? open(argv[6], O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
  if (fdIn < 0) return Fail(argv[6]);
  const int fdOut = open(szPart.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fdOut < 0) return Fail(szPart.c_str());
  char ach[65536];
  for (;;) {
    const ssize_t ssizet = read(fdIn, ach, sizeof(ach));
    if (ssizet < 0 && errno == EINTR) continue;
    if (ssizet < 0) return Fail("read");
    if (ssizet == 0) break;
    if (!WriteAll(fdOut, ach, static_cast<size_t>(ssizet))) return Fail("write");
  }
  if (close(fdOut) != 0) return Fail("close");
  if (rename(szPart.c_str(), szJob.c_str()) != 0) return Fail("rename");
  return kBackendOk;
}
