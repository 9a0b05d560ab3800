// Runs a program with its address space limited, for the tests of running
// out of memory: helper_memlimit_posix MEGABYTES PROGRAM [ARGUMENTS...].
// Its exit code is the program's; 120 when the limit cannot be set or the
// program cannot be started.
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: helper_memlimit_posix MEGABYTES PROGRAM [ARGUMENTS...]\n", stderr);
    return 120;
  }
  struct rlimit rlimitAs {};
  rlimitAs.rlim_cur = rlimitAs.rlim_max = static_cast<rlim_t>(std::strtoul(argv[1], nullptr, 10)) << 20;
  if (setrlimit(RLIMIT_AS, &rlimitAs) != 0) return 120;
  execv(argv[2], argv + 2);
  std::perror("execv");
  return 120;
}
