// POSIX memory: the C heap stands in for global memory, anonymous private
// mappings for virtual memory. munmap and mprotect need a length, which the
// system does not report for an address, so every mapping made here is
// recorded with its length (a map on the C heap under its own mutex).
#include "mem/os_cosmemplatform.h"

#include "platform/osfd_posix.h"

#include "platform/osplatform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace {

struct Regions {
  std::mutex mutex;
  std::unordered_map<void*, size_t> map;
};

Regions& RegionsGet() {
  static Regions* s_pregions = new Regions;  // lives to the end of the process
  return *s_pregions;
}

size_t PageSize() {
  static const size_t s_sizetPage = [] {
    const long l = sysconf(_SC_PAGESIZE);
    return l > 0 ? static_cast<size_t>(l) : static_cast<size_t>(4096);
  }();
  return s_sizetPage;
}

// a_sizetSize rounded up to whole pages; 0 when that does not fit.
size_t PageRound(size_t a_sizetSize) {
  const size_t sizetPage = PageSize();
  if (a_sizetSize == 0) return sizetPage;
  if (a_sizetSize > SIZE_MAX - (sizetPage - 1)) return 0;
  return (a_sizetSize + sizetPage - 1) & ~(sizetPage - 1);
}

void* Map(size_t a_sizetLength, int a_iProtection, int a_iFlags) {
  void* pv = mmap(nullptr, a_sizetLength, a_iProtection, MAP_PRIVATE | MAP_ANONYMOUS | a_iFlags, -1, 0);
  if (pv == MAP_FAILED) {
    OsPlatformStatusFromLastError();
    return nullptr;
  }
  Regions& regions = RegionsGet();
  std::lock_guard<std::mutex> guard(regions.mutex);
  regions.map[pv] = a_sizetLength;
  return pv;
}

}  // namespace

size_t OsMemPlatformGranularity() { return PageSize(); }

void* OsMemPlatformGlobalAlloc(size_t a_sizetSize, bool, size_t* a_psizetEntered) {
  void* pv = std::calloc(1, a_sizetSize);
  *a_psizetEntered = pv ? a_sizetSize : 0;
  return pv;
}

void OsMemPlatformGlobalFree(void* a_pvHandle) { std::free(a_pvHandle); }

void* OsMemPlatformGlobalLock(void* a_pvHandle) { return a_pvHandle; }

void OsMemPlatformGlobalUnlock(void*) {}

void* OsMemPlatformVirtualAlloc(size_t a_sizetSize, size_t* a_psizetEntered) {
  const size_t sizetLength = PageRound(a_sizetSize);
  void* pv = sizetLength ? Map(sizetLength, PROT_READ | PROT_WRITE, 0) : nullptr;
  *a_psizetEntered = pv ? sizetLength : 0;
  return pv;
}

void* OsMemPlatformReserve(size_t a_sizetSize) {
  const size_t sizetLength = PageRound(a_sizetSize);
  return sizetLength ? Map(sizetLength, PROT_NONE, MAP_NORESERVE) : nullptr;
}

bool OsMemPlatformVirtualFree(void* a_pvMem) {
  size_t sizetLength = 0;
  {
    Regions& regions = RegionsGet();
    std::lock_guard<std::mutex> guard(regions.mutex);
    const auto it = regions.map.find(a_pvMem);
    if (it == regions.map.end()) return false;
    sizetLength = it->second;
    regions.map.erase(it);
  }
  return munmap(a_pvMem, sizetLength) == 0;
}

EOSMEMPROTECT OsMemPlatformProtect(void* a_pvMem, bool a_bReadOnly) {
  size_t sizetLength = 0;
  {
    Regions& regions = RegionsGet();
    std::lock_guard<std::mutex> guard(regions.mutex);
    const auto it = regions.map.find(a_pvMem);
    if (it == regions.map.end()) return OS_MEM_PROTECT_QUERYFAILED;
    sizetLength = it->second;
  }
  if (mprotect(a_pvMem, sizetLength, a_bReadOnly ? PROT_READ : PROT_READ | PROT_WRITE) != 0) {
    OsPlatformStatusFromLastError();
    return OS_MEM_PROTECT_REFUSED;
  }
  return OS_MEM_PROTECT_DONE;
}

size_t OsMemPlatformHeaps(void**, size_t) { return 0; }

bool OsMemPlatformHeapValid(void*) { return true; }

bool OsMemPlatformFileWrite(const char* a_szPath, const void* a_pvData, size_t a_sizetLength) {
  const OsNativeString szNative = OsPlatformNativePath(a_szPath);
  // The report lands in the run's log folder, in the shared data tree.
  const int iFd = OsFdOpenFile(szNative.c_str(), O_WRONLY, OsFdCreate::kIfMissing);
  if (iFd < 0 || ftruncate(iFd, 0) != 0) {
    if (iFd >= 0) close(iFd);
    OsPlatformStatusFromLastError();
    return false;
  }
  const char* pc = static_cast<const char*>(a_pvData);
  bool bDone = true;
  while (a_sizetLength > 0) {
    const ssize_t ssWritten = write(iFd, pc, a_sizetLength);
    if (ssWritten < 0) {
      OsPlatformStatusFromLastError();
      bDone = false;
      break;
    }
    pc += ssWritten;
    a_sizetLength -= static_cast<size_t>(ssWritten);
  }
  close(iFd);
  return bDone;
}
