// POSIX memory: the C heap stands in for global memory, anonymous private
// mappings for virtual memory. munmap and mprotect need a length, which the
// system does not report for an address, so every mapping made here is
// recorded with its length (a map on the C heap under its own mutex).
#include "mem/os_cosmemplatform.h"

#include "platform/osfd_posix.h"

#include "log/os_coslog.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// The length of each mapping made by Map, keyed by the base address mmap returned; VirtualFree and
// Protect look up only exact bases, so an address inside a mapping is not found.
struct Regions {
  std::mutex mutex;
  std::unordered_map<void*, size_t> map;
};

Regions& RegionsGet() {
  // Allocated and never destroyed, so frees made while static objects are torn down at exit still
  // find the map and its mutex.
  static Regions* s_pregions = new Regions;  // lives to the end of the process
  return *s_pregions;
}

size_t PageSize() {
  static const size_t s_sizetPage = [] {
    const long l = sysconf(_SC_PAGESIZE);
    // A failed or non-positive sysconf falls back to 4096 bytes, which keeps the result non-zero
    // for the mask arithmetic in PageRound.
    return l > 0 ? static_cast<size_t>(l) : static_cast<size_t>(4096);
  }();
  return s_sizetPage;
}

// a_sizetSize rounded up to whole pages; 0 when that does not fit.
size_t PageRound(size_t a_sizetSize) {
  const size_t sizetPage = PageSize();
  // A zero request still maps one page.
  if (a_sizetSize == 0) return sizetPage;
  if (a_sizetSize > SIZE_MAX - (sizetPage - 1)) return 0;
  // The mask needs a power-of-two page size: with 4096-byte pages, 5000 becomes 9095 & ~4095 =
  // 8192. The check above keeps the addition from wrapping.
  return (a_sizetSize + sizetPage - 1) & ~(sizetPage - 1);
}

void* Map(size_t a_sizetLength, int a_iProtection, int a_iFlags) {
  // Anonymous mappings come back zero-filled; a_iFlags adds to the fixed private and anonymous
  // flags.
  void* pv = mmap(nullptr, a_sizetLength, a_iProtection, MAP_PRIVATE | MAP_ANONYMOUS | a_iFlags, -1, 0);
  if (pv == MAP_FAILED) {
    OsPlatformStatusFromLastError();
    return nullptr;
  }
  Regions& regions = RegionsGet();
  std::lock_guard<std::mutex> guard(regions.mutex);
  // Recorded only once the mapping exists, and under the mutex, since munmap and mprotect later
  // need this length.
  regions.map[pv] = a_sizetLength;
  return pv;
}

}  // namespace

size_t OsMemPlatformGranularity() { return PageSize(); }

void* OsMemPlatformGlobalAlloc(size_t a_sizetSize, bool, size_t* a_psizetEntered) {
  // The moveable flag is ignored because a heap block never moves, so lock hands back the handle
  // itself and unlock does nothing.
  void* pv = OsMemHeapZeroed(a_sizetSize);
  *a_psizetEntered = pv ? a_sizetSize : 0;
  return pv;
}

void OsMemPlatformGlobalFree(void* a_pvHandle) { std::free(a_pvHandle); }

void* OsMemPlatformGlobalLock(void* a_pvHandle) { return a_pvHandle; }

void OsMemPlatformGlobalUnlock(void*) {}

void* OsMemPlatformVirtualAlloc(size_t a_sizetSize, size_t* a_psizetEntered) {
  const size_t sizetLength = PageRound(a_sizetSize);
  // A zero length from PageRound means rounding overflowed, so no mapping is tried; the entered
  // size is the rounded length, e.g. 4096 for a 1-byte request.
  void* pv = sizetLength ? Map(sizetLength, PROT_READ | PROT_WRITE, 0) : nullptr;
  *a_psizetEntered = pv ? sizetLength : 0;
  return pv;
}

void* OsMemPlatformReserve(size_t a_sizetSize) {
  const size_t sizetLength = PageRound(a_sizetSize);
  // PROT_NONE with MAP_NORESERVE takes address space only; it is recorded like any other mapping,
  // so VirtualFree releases it too.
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
    // Erased under the lock before munmap, so a second free of the same address returns false
    // instead of unmapping again.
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
  // The whole recorded mapping changes protection, never a part of it.
  if (mprotect(a_pvMem, sizetLength, a_bReadOnly ? PROT_READ : PROT_READ | PROT_WRITE) != 0) {
    OsPlatformStatusFromLastError();
    return OS_MEM_PROTECT_REFUSED;
  }
  return OS_MEM_PROTECT_DONE;
}

// No separate heaps are listed here, and any heap handle counts as valid.
size_t OsMemPlatformHeaps(void**, size_t) { return 0; }

bool OsMemPlatformHeapValid(void*) { return true; }

bool OsMemPlatformFileWrite(const char* a_szPath, const void* a_pvData, size_t a_sizetLength) {
  const OsNativeString szNative = OsPlatformNativePath(a_szPath);
  // The report lands in the run's log folder, in the shared data tree.
  const int iFd = OsFdOpenFile(szNative.c_str(), O_WRONLY, OsFdCreate::kIfMissing);
  // Truncating to zero drops the tail of an older, longer file.
  if (iFd < 0 || ftruncate(iFd, 0) != 0) {
    if (iFd >= 0) close(iFd);
    OsPlatformStatusFromLastError();
    return false;
  }
  const char* pc = static_cast<const char*>(a_pvData);
  bool bDone = true;
  // write may take fewer bytes than asked, so the loop advances by what was written until nothing
  // is left.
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

// --- Diagnostics -------------------------------------------------------------

namespace {

// The working-set protection code of a region's permissions ("rwxp").
uint32_t ProtectCode(const char* a_szPerms) {
  // Only the first three permission characters count; the codes are those OsMemPageLetter turns
  // into 'x' (6 and 3), 'w' (4), 'r' (1) and '?' (0).
  const bool bRead = a_szPerms[0] == 'r', bWrite = a_szPerms[1] == 'w', bExec = a_szPerms[2] == 'x';
  if (bExec) return bWrite ? 6 : 3;
  if (bWrite) return 4;
  return bRead ? 1 : 0;
}

// Reads the present bits of the pages of one region in batches and enters
// its resident pages, in 4096-byte pages.
class PageWalker {
public:
  // a_sizetRoom may be zero, as for the size query; pages are then only counted.
  PageWalker(OsMemPage* a_posmempage, size_t a_sizetRoom) : m_posmempage(a_posmempage), m_sizetRoom(a_sizetRoom) {}
  ~PageWalker() {
    if (m_iPagemap >= 0) close(m_iPagemap);
  }
  bool Open() {
    m_iPagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    return m_iPagemap >= 0;
  }
  void Region(uintptr_t a_uptrStart, uintptr_t a_uptrEnd, uint32_t a_u32Protect, bool a_bShared) {
    const size_t sizetPage = PageSize();
    uint64_t au64Entry[512];
    for (uintptr_t uptr = a_uptrStart; uptr < a_uptrEnd;) {
      // At most 512 entries per read, the size of the buffer below; a tail shorter than one page
      // ends the region.
      const size_t sizetWant = std::min<size_t>(512, (a_uptrEnd - uptr) / sizetPage);
      if (sizetWant == 0) break;
      // pagemap holds one 64-bit entry per virtual page, so the entry for uptr is at its page
      // number times 8; 0x5000 with 4096-byte pages is at offset 40.
      const off_t offEntry = static_cast<off_t>(uptr / sizetPage * sizeof(uint64_t));
      const ssize_t ssRead = pread(m_iPagemap, au64Entry, sizetWant * sizeof(uint64_t), offEntry);
      // A failed or empty read ends this region only; the pages already entered stay.
      if (ssRead <= 0) return;
      const size_t sizetGot = static_cast<size_t>(ssRead) / sizeof(uint64_t);
      for (size_t i = 0; i < sizetGot; ++i) {
        if (!(au64Entry[i] >> 63)) continue;  // not present
        const uintptr_t uptrPage = uptr + i * sizetPage;
        // A system page larger than 4096 bytes is entered as several 4096-byte pages, e.g. four
        // entries for a 16 KiB page.
        for (size_t sizetPart = 0; sizetPart < sizetPage; sizetPart += 4096) {
          if (m_sizetCount < m_sizetRoom) {
            m_posmempage[m_sizetCount] = OsMemPage{uptrPage + sizetPart, a_u32Protect, a_bShared ? 1u : 0u};
          }
          // Counted even past the room, so Count tells the caller how many entries a full list
          // would need.
          ++m_sizetCount;
        }
      }
      // Advances by the entries actually read, so a short read resumes at the first page it
      // missed.
      uptr += sizetGot * sizetPage;
    }
  }
  size_t Count() const { return m_sizetCount; }

private:
  OsMemPage* m_posmempage;
  size_t m_sizetRoom;
  size_t m_sizetCount = 0;
  int m_iPagemap = -1;
};

}  // namespace

bool OsMemPlatformWorkingSet(OsMemPage* a_posmempage, size_t a_sizetRoom, size_t* a_psizetCount) {
  *a_psizetCount = 0;
  PageWalker walker(a_posmempage, a_sizetRoom);
  // "e" opens the file close-on-exec, as the pagemap descriptor is opened with O_CLOEXEC.
  FILE* pfileMaps = std::fopen("/proc/self/maps", "re");
  if (!pfileMaps || !walker.Open()) {
    if (pfileMaps) std::fclose(pfileMaps);
    OsLogPrintf(OsServicesLog(), "os_cosmem", __LINE__, OS_LOG_ERROR,
                "mem>>> cannot read /proc/self/maps or /proc/self/pagemap...%d", errno);
    // The failure is reported through the log and the return value, and the platform error is
    // reset.
    OsPlatformLastErrorSet(0);
    return false;
  }
  // "start-end perms offset dev inode path"; the rest of a long line is skipped.
  char szLine[512];
  bool bLineStart = true;
  while (std::fgets(szLine, sizeof(szLine), pfileMaps)) {
    // fgets stops after 511 characters; a chunk without a newline means the line goes on, so the
    // chunks after it are not parsed as new lines.
    const bool bWhole = std::strchr(szLine, '\n') != nullptr;
    const bool bParse = bLineStart;
    bLineStart = bWhole;
    if (!bParse) continue;
    unsigned long long ullStart = 0, ullEnd = 0;
    char szPerms[8] = {};
    // %7s fits szPerms with its terminator; lines that do not parse and empty or reversed ranges
    // are skipped.
    if (std::sscanf(szLine, "%llx-%llx %7s", &ullStart, &ullEnd, szPerms) != 3 || ullEnd <= ullStart) continue;
    // A region without access is reserved address space, as a reservation
    // on Windows is never part of the working set.
    if (std::strncmp(szPerms, "---", 3) == 0) continue;
    // Regions larger than OS_MEM_SCAN_REGION_MAX are left out without reading their pagemap
    // entries.
    if (ullEnd - ullStart > OS_MEM_SCAN_REGION_MAX) {
      OsLogPrintf(OsServicesLog(), "os_cosmem", __LINE__, OS_LOG_DEBUG,
                  "mem>>> region of %llu bytes at %llx left out of the scan...", ullEnd - ullStart, ullStart);
      continue;
    }
    // The fourth permission character is 's' for a shared mapping and 'p' for a private one.
    walker.Region(static_cast<uintptr_t>(ullStart), static_cast<uintptr_t>(ullEnd), ProtectCode(szPerms),
                  szPerms[3] == 's');
  }
  std::fclose(pfileMaps);
  *a_psizetCount = walker.Count();
  return true;
}

namespace {

// The state ModuleVisit carries from one dl_iterate_phdr callback to the next.
struct ModuleWalk {
  OsMemModule* posmemmodule;
  size_t sizetRoom;
  size_t sizetCount;
};

int ModuleVisit(dl_phdr_info* a_pinfo, size_t, void* a_pvWalk) {
  ModuleWalk& walk = *static_cast<ModuleWalk*>(a_pvWalk);
  // The lowest and highest addresses covered by the object's loadable segments, relative to its
  // load base dlpi_addr.
  uintptr_t uptrLow = UINTPTR_MAX, uptrHigh = 0;
  for (int i = 0; i < a_pinfo->dlpi_phnum; ++i) {
    const ElfW(Phdr)& phdr = a_pinfo->dlpi_phdr[i];
    if (phdr.p_type != PT_LOAD) continue;
    uptrLow = std::min<uintptr_t>(uptrLow, phdr.p_vaddr);
    uptrHigh = std::max<uintptr_t>(uptrHigh, phdr.p_vaddr + phdr.p_memsz);
  }
  // An object without a loadable segment is neither listed nor counted.
  if (uptrHigh == 0) return 0;
  if (walk.sizetCount < walk.sizetRoom) {
    OsMemModule& module = walk.posmemmodule[walk.sizetCount];
    module.uptrBase = a_pinfo->dlpi_addr + uptrLow;
    // Sizes past 32 bits are capped at UINT32_MAX.
    module.u32Size = static_cast<uint32_t>(std::min<uintptr_t>(uptrHigh - uptrLow, UINT32_MAX));
    // An empty name marks the main program, whose path comes from /proc/self/exe instead.
    const char* szName = a_pinfo->dlpi_name && *a_pinfo->dlpi_name ? a_pinfo->dlpi_name : nullptr;
    if (szName) {
      SStrCpy(module.szName, sizeof(module.szName), OsPlatformLibraryPath(szName).c_str());
    } else {
      OsMemPlatformModuleFile(false, module.szName, sizeof(module.szName));
    }
  }
  // Counted even when the array is full, so the caller sees how many objects there were.
  ++walk.sizetCount;
  // Returning zero lets dl_iterate_phdr go on to the next object.
  return 0;
}

}  // namespace

bool OsMemPlatformModules(OsMemModule* a_posmemmodule, size_t a_sizetRoom, size_t* a_psizetCount) {
  ModuleWalk walk{a_posmemmodule, a_sizetRoom, 0};
  dl_iterate_phdr(ModuleVisit, &walk);
  *a_psizetCount = walk.sizetCount;
  return true;
}

void OsMemPlatformModuleFile(bool, char* a_szPath, size_t a_sizetPath) {
  char szNative[OS_PATH_MAX];
  // readlink does not terminate its result, so one byte is kept for the terminator, and a failure
  // (-1) leaves an empty string. The flag is ignored: the executable is named either way.
  const ssize_t ssLength = readlink("/proc/self/exe", szNative, sizeof(szNative) - 1);
  szNative[ssLength > 0 ? ssLength : 0] = '\0';
  SStrCpy(a_szPath, a_sizetPath, OsPlatformLibraryPath(szNative).c_str());
}

bool OsMemPlatformCleanRam() {
  // Flushes file system buffers; nothing is trimmed, and the result is always true.
  sync();
  return true;
}
