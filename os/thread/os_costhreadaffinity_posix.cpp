// Affinity on POSIX: the process's mask from sched_getaffinity. Linux has no
// preferred ("ideal") processor that leaves the thread free to run elsewhere,
// and pinning it would be a different thing: the preference is checked
// against the mask and otherwise has no effect.

#include "thread/os_costhreadplatform.h"

#include "platform/osplatform.h"

#include <cerrno>
#include <sched.h>

uint64_t OsThreadPlatformProcessAffinity() {
  cpu_set_t cpuset;
  CPU_ZERO(&cpuset);
  if (sched_getaffinity(0, sizeof(cpuset), &cpuset) != 0) return 0;
  uint64_t u64Mask = 0;
  for (int i = 0; i < 64; ++i) {
    if (CPU_ISSET(i, &cpuset)) u64Mask |= uint64_t{1} << i;
  }
  return u64Mask;
}

bool OsThreadPlatformIdealProcessorSet(uint32_t, uint32_t a_u32Processor) {
  if (a_u32Processor < 64 && (OsThreadPlatformProcessAffinity() >> a_u32Processor) & 1) return true;
  errno = EINVAL;
  OsPlatformStatusFromLastError();
  return false;
}
