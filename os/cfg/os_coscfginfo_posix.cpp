// POSIX side of the system information, the program module, the debugger
// test and the file time. The choices are described in os_coscfginfo.cpp.
#include "cfg/os_coscfg.h"

#include "cfg/os_coscfginfoplatform.h"
#include "log/os_coslog.h"
#include "string/os_cosstring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

constexpr const char* kModule = "os_coscfg";

// The number after "name:" on the first line of a /proc text that starts with
// name; false when there is none.
bool ProcNumber(const char* a_szFile, const char* a_szName, long long& a_ll) {
  // Reads the file line by line. If the file cannot be opened, the first getline fails, the
  // function returns false and a_ll is left untouched.
  std::ifstream file(a_szFile);
  std::string szLine;
  const size_t sizetName = std::strlen(a_szName);
  while (std::getline(file, szLine)) {
    // A line matches only when it starts with the name and the very next character is a colon.
    // Asking for "VmSize" therefore skips a line such as "VmSizeX: 5" and a line that holds only
    // the name.
    if (szLine.compare(0, sizetName, a_szName) != 0 || szLine.size() <= sizetName || szLine[sizetName] != ':') continue;
    // strtoll skips the blanks after the colon and stops at the first non-digit, so "VmSize:\t
    // 20480 kB" gives 20480. A matching line with no digits still returns true, with 0.
    a_ll = std::strtoll(szLine.c_str() + sizetName + 1, nullptr, 10);
    return true;
  }
  return false;
}

// A machine name counts as 64-bit when it contains "64" (x86_64, aarch64, ppc64le) or is one of
// the two names checked by hand, which have no "64" in them.
bool MachineIs64(const char* a_szMachine) {
  return std::strstr(a_szMachine, "64") || std::strcmp(a_szMachine, "s390x") == 0 ||
         std::strcmp(a_szMachine, "alpha") == 0;
}

class PosixProbe final : public OsCfgInfoProbe {
public:
  void Version(OsCfgOsVersion& a_osversion) override {
    a_osversion = OsCfgOsVersion{};
    struct utsname uts {};
    // If uname fails, only the name "POSIX" is set and every number stays 0.
    if (uname(&uts) != 0) {
      SStrCpy(a_osversion.szName, sizeof(a_osversion.szName), "POSIX");
      return;
    }
    unsigned uMajor = 0, uMinor = 0, uPatch = 0;
    // Reads the leading numbers of the release text, and fields it cannot read stay 0. For
    // example, "5.15.0-91-generic" gives 5, 15, 0 and "6.1" gives 6, 1, 0.
    std::sscanf(uts.release, "%u.%u.%u", &uMajor, &uMinor, &uPatch);
    a_osversion.u32Major = uMajor;
    a_osversion.u32Minor = uMinor;
    a_osversion.u32Build = uPatch;
    // The precisions bound how much of each uname field goes into the name.
    SStrPrintf(a_osversion.szName, sizeof(a_osversion.szName), "%.100s %.150s", uts.sysname, uts.release);
  }

  int32_t MachineBits() override {
    struct utsname uts {};
    // Without uname, the answer falls back to the pointer width of this build.
    if (uname(&uts) != 0) return sizeof(void*) == 8 ? 64 : 32;
    return MachineIs64(uts.machine) ? 64 : 32;
  }

  int32_t ProcessorCount() override {
    const long l = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure. That value, and any count that does not fit int32_t, gives 0.
    return l > 0 && l < 0x7FFFFFFF ? static_cast<int32_t>(l) : 0;
  }

  std::vector<uint32_t> Affinity() override {
    std::vector<uint32_t> vProcessors;
    // Saves the thread's current mask as well as reporting it. Restore puts back this saved mask,
    // so Restore does nothing unless a successful Affinity call came first.
    m_bSaved = pthread_getaffinity_np(pthread_self(), sizeof(m_cpusetSaved), &m_cpusetSaved) == 0;
    if (!m_bSaved) return vProcessors;
    // Scanning every bit from 0 upward gives the processors in ascending order.
    for (uint32_t u32 = 0; u32 < CPU_SETSIZE; ++u32) {
      if (CPU_ISSET(u32, &m_cpusetSaved)) vProcessors.push_back(u32);
    }
    return vProcessors;
  }

  bool Pin(uint32_t a_u32Processor) override {
    cpu_set_t cpuset;
    CPU_ZERO(&cpuset);
    CPU_SET(a_u32Processor, &cpuset);
    // Pin does not record the old mask; Restore uses the one saved by Affinity.
    return pthread_setaffinity_np(pthread_self(), sizeof(cpuset), &cpuset) == 0;
  }

  void Restore() override {
    if (m_bSaved) pthread_setaffinity_np(pthread_self(), sizeof(m_cpusetSaved), &m_cpusetSaved);
  }

  void CpuId(OsCpuIdLeaves& a_leaves) override { OsCfgCpuIdRead(a_leaves); }

  // The "cpu MHz" line of the processor's paragraph in /proc/cpuinfo.
  int32_t Mhz(uint32_t a_u32Processor) override {
    // /proc/cpuinfo has one paragraph per processor, each starting with a "processor : N" line.
    // llCurrent tracks which paragraph the scan is in. It starts at -1, so no "cpu MHz" line
    // before the first "processor" line can match.
    std::ifstream file("/proc/cpuinfo");
    std::string szLine;
    long long llCurrent = -1;
    while (std::getline(file, szLine)) {
      const size_t sizetColon = szLine.find(':');
      if (sizetColon == std::string::npos) continue;
      // Keys are padded with tabs before the colon, as in "cpu MHz\t\t: 2394.456", so trailing
      // blanks are trimmed before the key is compared.
      std::string szKey = szLine.substr(0, sizetColon);
      while (!szKey.empty() && (szKey.back() == ' ' || szKey.back() == '\t')) szKey.pop_back();
      const char* szValue = szLine.c_str() + sizetColon + 1;
      if (szKey == "processor") {
        llCurrent = std::strtoll(szValue, nullptr, 10);
      } else if (szKey == "cpu MHz" && llCurrent == static_cast<long long>(a_u32Processor)) {
        const double d = std::strtod(szValue, nullptr);
        // Rounds to the nearest MHz: 2394.456 gives 2394 and 2399.6 gives 2400. Zero, negative or
        // out-of-range values give -1.
        return d > 0 && d < 1e9 ? static_cast<int32_t>(d + 0.5) : -1;
      }
    }
    // No paragraph for the processor, no "cpu MHz" line in it, or an unreadable file all give -1.
    return -1;
  }

  void Memory(OsCfgMemoryStatus& a_osmemorystatus) override {
    // Zeroing first means a failed sysinfo leaves every field 0.
    a_osmemorystatus = OsCfgMemoryStatus{};
    struct sysinfo si {};
    if (sysinfo(&si) != 0) return;
    // sysinfo counts memory in units of mem_unit bytes; a unit of 0 is taken as 1.
    const uint64_t u64Unit = si.mem_unit ? si.mem_unit : 1;
    a_osmemorystatus.u64TotalPhys = static_cast<uint64_t>(si.totalram) * u64Unit;
    long long llAvailKb = 0;
    // MemAvailable is given in kB. When it is missing or negative, free plus buffer RAM is used
    // instead.
    a_osmemorystatus.u64AvailPhys = ProcNumber("/proc/meminfo", "MemAvailable", llAvailKb) && llAvailKb >= 0
                                        ? static_cast<uint64_t>(llAvailKb) * 1024
                                        : (static_cast<uint64_t>(si.freeram) + si.bufferram) * u64Unit;
    // The clamp keeps the subtraction in the load below from wrapping.
    if (a_osmemorystatus.u64AvailPhys > a_osmemorystatus.u64TotalPhys) {
      a_osmemorystatus.u64AvailPhys = a_osmemorystatus.u64TotalPhys;
    }
    // Page-file totals here are physical memory plus swap.
    a_osmemorystatus.u64TotalPageFile = a_osmemorystatus.u64TotalPhys + static_cast<uint64_t>(si.totalswap) * u64Unit;
    a_osmemorystatus.u64AvailPageFile = a_osmemorystatus.u64AvailPhys + static_cast<uint64_t>(si.freeswap) * u64Unit;
    if (a_osmemorystatus.u64TotalPhys) {
      // The percent is an integer rounded down: 8 GiB total with 2 GiB available gives 75.
      a_osmemorystatus.lMemoryLoad = static_cast<int32_t>(
          (a_osmemorystatus.u64TotalPhys - a_osmemorystatus.u64AvailPhys) * 100 / a_osmemorystatus.u64TotalPhys);
    }

    // The address space: RLIMIT_AS when set, else the user space of the build.
    uint64_t u64Space = sizeof(void*) == 8 ? (uint64_t{1} << 47) : (uint64_t{3} << 30);
    struct rlimit rl {};
    // A soft limit replaces the default only when it is set and smaller. The default 1 << 47 is
    // 128 TiB, and 3 << 30 is 3 GiB.
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < u64Space) {
      u64Space = rl.rlim_cur;
    }
    a_osmemorystatus.u64TotalVirtual = u64Space;
    long long llMappedKb = 0;
    // VmSize, in kB, is the process's current mapped size. What remains of the space counts as
    // available, never below 0.
    const uint64_t u64Mapped = ProcNumber("/proc/self/status", "VmSize", llMappedKb) && llMappedKb > 0
                                   ? static_cast<uint64_t>(llMappedKb) * 1024
                                   : 0;
    a_osmemorystatus.u64AvailVirtual = u64Mapped < u64Space ? u64Space - u64Mapped : 0;
  }

private:
  // Holds the mask read by the last successful Affinity call; m_bSaved says whether it holds one.
  cpu_set_t m_cpusetSaved{};
  bool m_bSaved = false;
};

}  // namespace

OsCfgInfoProbe& OsCfgInfoSystemProbe() {
  // A function-local static: built on the first call, once per process, with thread-safe
  // initialisation.
  static PosixProbe s_probe;
  return s_probe;
}

OsModule GetModule() {
  // The main program's handle: dlsym on it finds the program's own symbols.
  static void* const s_pvModule = dlopen(nullptr, RTLD_LAZY);
  return s_pvModule;
}

bool IsDebuggerAttached() {
  long long llTracer = 0;
  // A nonzero TracerPid means some process is tracing this one. An unreadable status file counts
  // as not attached.
  return ProcNumber("/proc/self/status", "TracerPid", llTracer) && llTracer != 0;
}

uint64_t GetFileLastWriteTime(OsHandle a_oshandle) {
  struct stat st {};
  if (fstat(a_oshandle, &st) != 0) {
    // On failure the descriptor is logged and 0 is returned.
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "fstat failed...%d", a_oshandle);
    return 0;
  }
  // 100-nanosecond units since 1601-01-01, as the Win32 file time counts.
  constexpr int64_t kSeconds1601To1970 = 11644473600LL;
  // Shifts the seconds to the Win32 file-time origin: an mtime of 0 s becomes 11644473600 s.
  const int64_t llSeconds = static_cast<int64_t>(st.st_mtim.tv_sec) + kSeconds1601To1970;
  // Times before that origin cannot be held unsigned, so they give 0.
  if (llSeconds < 0) return 0;
  // The result is seconds times 10^7 plus nanoseconds / 100. For example, 11644473600 s and 500 ns
  // give 116444736000000005.
  return static_cast<uint64_t>(llSeconds) * 10000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100u;
}
