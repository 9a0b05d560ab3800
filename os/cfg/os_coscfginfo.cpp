// System information: one process-wide block of facts about the operating
// system, the processors and the memory, gathered once and read through the
// numbered queries of GetCfgInfo*.
//
// Operating system. Win32 reads the version numbers (RtlGetVersion, else
// GetVersionExW) and names the system by the table of OsCfgOsIdentify: NT 4
// "WinNT" (6), 5.0 "Win2K" (7), 5.x "WinXP" (8), 6.0 "WinVista"/"Win2008"
// (10/11), 6.x "Win7"/"Win2008R2" (12/13), any other NT "WinNTMMmm" (1), a
// system that is not NT "WinXXMMmm" (1). Windows 8 and later, 10 and 11 thus
// have id 1: gates ask OsCfgOsVersionAtLeast, never the id.
// POSIX (uname): the name is the system name and release, "Linux
// 6.1.0-18-amd64", cut to 259 characters; the id is 1 (a system that is not
// NT); the version text holds the release's first two numbers ("0601") and the
// build text its third ("0"). POSIX systems pass every version gate.
//
// Processors. One record per processor of the process's affinity, at most
// OS_CFG_CPU_RECORDS of them: the thread is pinned to each in turn, CPUID
// (through the compiler's <cpuid.h>, both backends; zeros on processors
// without it) is decoded by OsCfgCpuDecode, then the thread gets its
// processors back. Speed: Win32 the registry value "~MHz" of the processor,
// POSIX the "cpu MHz" line of /proc/cpuinfo; -1 when unknown. Process bits are
// the pointer width; machine bits 64 on a 64-bit system (Win32: a 64-bit build
// or IsWow64Process; POSIX: the uname machine).
//
// Memory. Win32 GlobalMemoryStatusEx. POSIX: physical memory from sysinfo
// (available: MemAvailable of /proc/meminfo, else free plus buffers); the
// page file is physical memory plus swap; virtual memory is the process's
// address space (its RLIMIT_AS, else the user address space of the build)
// less what the process has mapped.
//
// Collection runs under a mutex with a gathered flag, so concurrent first
// queries gather once; OsServicesStop clears the block. The memory status is
// read and refreshed under a second mutex, since any thread may refresh it.
#include "cfg/os_coscfg.h"

#include "cfg/os_coscfginfoplatform.h"
#include "log/os_coslog.h"
#include "string/os_cosstring.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define OS_CFG_HAVE_CPUID 1
#endif

namespace {

constexpr const char* kModule = "os_coscfg";
constexpr size_t kVersionText = 16;

struct OsCfgInfoBlock {
  int32_t lPlatform;
  int32_t lId;
  int32_t alReserved[2];
  char szName[OS_CFG_OS_NAME_MAX];
  char szVersion[kVersionText];
  char szBuild[kVersionText];
  OsCfgMemoryStatus osmemorystatus;
  int32_t lCpuCount;
  int32_t lRecords;  // records measured, at most OS_CFG_CPU_RECORDS
  OsCpuRecord aoscpurecord[OS_CFG_CPU_RECORDS];
  // The numbers the version gate compares.
  uint32_t u32PlatformId;
  uint32_t u32Major;
  uint32_t u32Minor;
};

OsCfgInfoBlock s_block{};
std::atomic<bool> s_bGathered{false};
std::mutex s_mutexCollect;  // collection and clearing
std::mutex s_mutexMemory;   // the memory status

bool Gathered() { return s_bGathered.load(std::memory_order_acquire); }

void EnsureGathered() {
  if (!Gathered()) CollectSystemInfo();
}

void RefreshMemoryWith(OsCfgInfoProbe& a_probe) {
  OsCfgMemoryStatus osmemorystatus{};
  a_probe.Memory(osmemorystatus);
  std::lock_guard<std::mutex> lock(s_mutexMemory);
  s_block.osmemorystatus = osmemorystatus;
}

void MeasureInto(OsCfgInfoProbe& a_probe, int32_t a_lRecord, uint32_t a_u32Processor, int32_t a_lMachineBits) {
  OsCpuIdLeaves leaves{};
  a_probe.CpuId(leaves);
  OsCpuRecord& oscpurecord = s_block.aoscpurecord[a_lRecord];
  oscpurecord = OsCpuRecord{};
  OsCfgCpuDecode(leaves, oscpurecord);
  oscpurecord.lIndex = a_lRecord;
  oscpurecord.lMhz = a_probe.Mhz(a_u32Processor);
  oscpurecord.lLevel = 0;
  oscpurecord.lProcessBits = static_cast<int32_t>(sizeof(void*) * 8);
  oscpurecord.lMachineBits = a_lMachineBits;
}

// Which forms answer a query, whether it reads a processor record, and
// whether its 64-bit form refreshes the memory status first.
enum : uint8_t { kFormB = 1, kFormI = 2, kFormL = 4, kFormS = 8 };
struct QueryRule {
  uint8_t u8Forms;
  bool bCpu;
  bool bRefresh;
};

QueryRule RuleOf(EOSCFGINFO a_eoscfginfo) {
  // clang-format off
  static constexpr QueryRule kRules[] = {
      {0, false, false},                           // 0: none
      {kFormS, false, false},                      // 1 build
      {kFormS, false, false},                      // 2 name
      {kFormS, false, false},                      // 3 version
      {kFormI | kFormL, false, false},             // 4 reserved
      {kFormI | kFormL, false, false},             // 5 reserved
      {kFormI | kFormL, false, false},             // 6 platform
      {kFormI | kFormL, false, false},             // 7 id
      {kFormL, false, false},                      // 8 total physical
      {kFormL, false, true},                       // 9 available physical
      {kFormL, false, false},                      // 10 total virtual
      {kFormL, false, true},                       // 11 available virtual
      {kFormL, false, false},                      // 12 total page file
      {kFormL, false, true},                       // 13 available page file
      {kFormI | kFormL, false, true},              // 14 memory load
      {kFormI | kFormL, true, false},              // 15 cache size
      {kFormI | kFormL, true, false},              // 16 family
      {kFormB | kFormI | kFormL, true, false},     // 17 FPU
      {kFormB | kFormI | kFormL, true, false},     // 18 MMX
      {kFormB | kFormI | kFormL, true, false},     // 19 SSE
      {kFormB | kFormI | kFormL, true, false},     // 20 SSE2
      {kFormB | kFormL, true, false},              // 21 SSE3
      {kFormB | kFormL, true, false},              // 22 SSSE3
      {kFormB | kFormL, true, false},              // 23 SSE4.1
      {kFormB | kFormL, true, false},              // 24 SSE4.2
      {kFormB | kFormL, true, false},              // 25 SSE4A
      {kFormB | kFormL, true, false},              // 26 POPCNT
      {kFormB | kFormL, true, false},              // 27 3DNow!
      {kFormI | kFormL, true, false},              // 28 level
      {kFormI | kFormL, true, false},              // 29 model
      {kFormI | kFormL, true, false},              // 30 speed
      {kFormS, true, false},                       // 31 model string
      {kFormI | kFormL, true, false},              // 32 stepping
      {kFormI | kFormL, false, false},             // 33 processor count
      {kFormS, true, false},                       // 34 vendor
      {kFormI | kFormL, true, false},              // 35 process bits
      {kFormI | kFormL, true, false},              // 36 machine bits
  };
  // clang-format on
  const int32_t lQuery = a_eoscfginfo;
  if (lQuery < 0 || lQuery >= static_cast<int32_t>(sizeof(kRules) / sizeof(kRules[0]))) return kRules[0];
  return kRules[lQuery];
}

size_t FeatureOf(EOSCFGINFO a_eoscfginfo) {
  switch (a_eoscfginfo) {
    case OS_CFGINFO_CPU_IS_FPU: return OS_CFG_CPU_FEATURE_FPU;
    case OS_CFGINFO_CPU_IS_MMX: return OS_CFG_CPU_FEATURE_MMX;
    case OS_CFGINFO_CPU_IS_SSE: return OS_CFG_CPU_FEATURE_SSE;
    case OS_CFGINFO_CPU_IS_SSE2: return OS_CFG_CPU_FEATURE_SSE2;
    case OS_CFGINFO_CPU_IS_SSE3: return OS_CFG_CPU_FEATURE_SSE3;
    case OS_CFGINFO_CPU_IS_SSSE3: return OS_CFG_CPU_FEATURE_SSSE3;
    case OS_CFGINFO_CPU_IS_SSE41: return OS_CFG_CPU_FEATURE_SSE41;
    case OS_CFGINFO_CPU_IS_SSE42: return OS_CFG_CPU_FEATURE_SSE42;
    case OS_CFGINFO_CPU_IS_SSE4A: return OS_CFG_CPU_FEATURE_SSE4A;
    case OS_CFGINFO_CPU_IS_POPCNT: return OS_CFG_CPU_FEATURE_POPCNT;
    case OS_CFGINFO_CPU_IS_3DNOW: return OS_CFG_CPU_FEATURE_3DNOW;
    default: return OS_CFG_CPU_FEATURES;
  }
}

// Gathers the block if needed and checks that the form answers the query and
// that a processor query names a measured record. Null for an unsupported
// form or a bad index; else the record (or, for queries without one, a
// harmless pointer to record 0).
const OsCpuRecord* Admit(EOSCFGINFO a_eoscfginfo, int32_t a_lCpu, uint8_t a_u8Form) {
  EnsureGathered();
  const QueryRule rule = RuleOf(a_eoscfginfo);
  if (!(rule.u8Forms & a_u8Form)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Unsupported...%d", static_cast<int>(a_eoscfginfo));
    return nullptr;
  }
  if (rule.bCpu && (a_lCpu < 0 || a_lCpu >= s_block.lRecords)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "processor index out of range...%d (%d records)",
                static_cast<int>(a_lCpu), static_cast<int>(s_block.lRecords));
    return nullptr;
  }
  if (rule.bRefresh && a_u8Form == kFormL) RefreshMemoryStatus();
  return rule.bCpu ? &s_block.aoscpurecord[a_lCpu] : &s_block.aoscpurecord[0];
}

int64_t NumberOf(EOSCFGINFO a_eoscfginfo, const OsCpuRecord& a_oscpurecord) {
  const size_t sizetFeature = FeatureOf(a_eoscfginfo);
  if (sizetFeature < OS_CFG_CPU_FEATURES) return a_oscpurecord.abFeature[sizetFeature];
  switch (a_eoscfginfo) {
    case OS_CFGINFO_OS_RESERVED1: return s_block.alReserved[0];
    case OS_CFGINFO_OS_RESERVED2: return s_block.alReserved[1];
    case OS_CFGINFO_OS_PLATFORM: return s_block.lPlatform;
    case OS_CFGINFO_OS_ID: return s_block.lId;
    case OS_CFGINFO_CPU_CACHESIZE: return a_oscpurecord.lCacheSize;
    case OS_CFGINFO_CPU_FAMILY: return a_oscpurecord.lFamily;
    case OS_CFGINFO_CPU_LEVEL: return a_oscpurecord.lLevel;
    case OS_CFGINFO_CPU_MODEL: return a_oscpurecord.lModel;
    case OS_CFGINFO_CPU_MHZ: return a_oscpurecord.lMhz;
    case OS_CFGINFO_CPU_STEPPING: return a_oscpurecord.lStepping;
    case OS_CFGINFO_CPU_TOTAL: return s_block.lCpuCount;
    case OS_CFGINFO_CPU_PROCESSBITS: return a_oscpurecord.lProcessBits;
    case OS_CFGINFO_CPU_MACHINEBITS: return a_oscpurecord.lMachineBits;
    default: break;
  }
  std::lock_guard<std::mutex> lock(s_mutexMemory);
  const OsCfgMemoryStatus& mem = s_block.osmemorystatus;
  switch (a_eoscfginfo) {
    case OS_CFGINFO_MEM_TOTALPHYS: return static_cast<int64_t>(mem.u64TotalPhys);
    case OS_CFGINFO_MEM_AVAILPHYS: return static_cast<int64_t>(mem.u64AvailPhys);
    case OS_CFGINFO_MEM_TOTALVIRTUAL: return static_cast<int64_t>(mem.u64TotalVirtual);
    case OS_CFGINFO_MEM_AVAILVIRTUAL: return static_cast<int64_t>(mem.u64AvailVirtual);
    case OS_CFGINFO_MEM_TOTALPAGEFILE: return static_cast<int64_t>(mem.u64TotalPageFile);
    case OS_CFGINFO_MEM_AVAILPAGEFILE: return static_cast<int64_t>(mem.u64AvailPageFile);
    case OS_CFGINFO_MEM_LOAD: return mem.lMemoryLoad;
    default: return 0;
  }
}

}  // namespace

// --- Pure rules --------------------------------------------------------------

int32_t OsCfgOsIdentify(uint32_t a_u32PlatformId, uint32_t a_u32Major, uint32_t a_u32Minor, uint32_t a_u32ProductType,
                        char* a_szName, size_t a_sizetName) {
  const int iMajor = static_cast<int>(a_u32Major % 100), iMinor = static_cast<int>(a_u32Minor % 100);
  if (a_u32PlatformId != OS_CFG_PLATFORM_NT) {
    SStrPrintf(a_szName, a_sizetName, "WinXX%02d%02d", iMajor, iMinor);
    return OS_CFG_OSID_OTHER;
  }
  const bool bWorkstation = a_u32ProductType == OS_CFG_PRODUCT_WORKSTATION;
  struct Named {
    int32_t lId;
    const char* szName;
  };
  Named named{0, nullptr};
  switch (a_u32Major) {
    case 4: named = {OS_CFG_OSID_WINNT, "WinNT"}; break;
    case 5: named = a_u32Minor == 0 ? Named{OS_CFG_OSID_WIN2K, "Win2K"} : Named{OS_CFG_OSID_WINXP, "WinXP"}; break;
    case 6:
      if (a_u32Minor == 0) {
        named = bWorkstation ? Named{OS_CFG_OSID_WINVISTA, "WinVista"} : Named{OS_CFG_OSID_WIN2008, "Win2008"};
      } else {
        named = bWorkstation ? Named{OS_CFG_OSID_WIN7, "Win7"} : Named{OS_CFG_OSID_WIN2008R2, "Win2008R2"};
      }
      break;
    default: break;
  }
  if (!named.szName) {
    SStrPrintf(a_szName, a_sizetName, "WinNT%02d%02d", iMajor, iMinor);
    return OS_CFG_OSID_OTHER;
  }
  SStrCpy(a_szName, a_sizetName, named.szName);
  return named.lId;
}

void OsCfgCpuDecode(const OsCpuIdLeaves& a_leaves, OsCpuRecord& a_oscpurecord) {
  // Vendor: leaf 0, registers b, d, c.
  const uint32_t au32Vendor[3] = {a_leaves.regsStd0.u32B, a_leaves.regsStd0.u32D, a_leaves.regsStd0.u32C};
  std::memset(a_oscpurecord.szVendor, 0, sizeof(a_oscpurecord.szVendor));
  std::memcpy(a_oscpurecord.szVendor, au32Vendor, sizeof(au32Vendor));

  const OsCpuIdRegs regs1 = a_leaves.regsStd0.u32A >= 1 ? a_leaves.regsStd1 : OsCpuIdRegs{};
  a_oscpurecord.lStepping = static_cast<int32_t>(regs1.u32A & 0xF);
  a_oscpurecord.lModel = static_cast<int32_t>((regs1.u32A >> 4) & 0xF);
  a_oscpurecord.lFamily = static_cast<int32_t>((regs1.u32A >> 8) & 0xF);

  // Extended leaves count only up to the highest one leaf 0x80000000 reports.
  const uint32_t u32ExtMax = a_leaves.aregsExt[0].u32A;
  auto ext = [&](uint32_t a_u32Leaf) -> OsCpuIdRegs {
    const bool bValid = (u32ExtMax & 0xFFFF0000u) == 0x80000000u && a_u32Leaf <= u32ExtMax;
    return bValid ? a_leaves.aregsExt[a_u32Leaf - 0x80000000u] : OsCpuIdRegs{};
  };

  // Brand string: 48 bytes from 0x80000002..0x80000004, leading blanks removed.
  char szBrand[49] = {};
  for (uint32_t u32Leaf = 0; u32Leaf < 3; ++u32Leaf) {
    const OsCpuIdRegs regs = ext(0x80000002u + u32Leaf);
    const uint32_t au32[4] = {regs.u32A, regs.u32B, regs.u32C, regs.u32D};
    std::memcpy(szBrand + u32Leaf * 16, au32, sizeof(au32));
  }
  const char* pszBrand = szBrand;
  while (*pszBrand == ' ') ++pszBrand;
  SStrCpy(a_oscpurecord.szModel, sizeof(a_oscpurecord.szModel), pszBrand);

  a_oscpurecord.lCacheSize = static_cast<int32_t>(ext(0x80000006u).u32C >> 16);

  // The 34 flags: leaf 1 d bits 0-9, 11-19, 21-26; leaf 1 c bits 0, 9, 19, 20;
  // 0x80000001 c bit 6 and d bit 31; leaf 1 c bit 23; leaf 1 d bits 27, 28.
  const OsCpuIdRegs regsExt1 = ext(0x80000001u);
  size_t sizetFlag = 0;
  auto add = [&](uint32_t a_u32Reg, uint32_t a_u32Bit) {
    a_oscpurecord.abFeature[sizetFlag++] = static_cast<uint8_t>((a_u32Reg >> a_u32Bit) & 1);
  };
  for (uint32_t u32Bit = 0; u32Bit <= 26; ++u32Bit) {
    if (u32Bit != 10 && u32Bit != 20) add(regs1.u32D, u32Bit);
  }
  for (uint32_t u32Bit : {0u, 9u, 19u, 20u}) add(regs1.u32C, u32Bit);
  add(regsExt1.u32C, 6);
  add(regsExt1.u32D, 31);
  add(regs1.u32C, 23);
  add(regs1.u32D, 27);
  add(regs1.u32D, 28);
}

uint32_t CpuIdQuery(OsCpuIdRegs& a_regs) {
#ifdef OS_CFG_HAVE_CPUID
  if (__get_cpuid_max(0, nullptr) == 0) {
    a_regs = {};
    return 0;
  }
  unsigned int uA, uB, uC, uD;
  __cpuid_count(a_regs.u32A, a_regs.u32C, uA, uB, uC, uD);
  a_regs = {uA, uB, uC, uD};
#else
  a_regs = {};
#endif
  return a_regs.u32A;
}

void OsCfgCpuIdRead(OsCpuIdLeaves& a_leaves) {
  a_leaves = OsCpuIdLeaves{};
  a_leaves.regsStd0 = {0, 0, 0, 0};
  CpuIdQuery(a_leaves.regsStd0);
  if (a_leaves.regsStd0.u32A >= 1) {
    a_leaves.regsStd1 = {1, 0, 0, 0};
    CpuIdQuery(a_leaves.regsStd1);
  }
  a_leaves.aregsExt[0] = {0x80000000u, 0, 0, 0};
  const uint32_t u32ExtMax = CpuIdQuery(a_leaves.aregsExt[0]);
  if ((u32ExtMax & 0xFFFF0000u) != 0x80000000u) return;
  for (uint32_t u32Leaf = 0x80000001u; u32Leaf <= u32ExtMax && u32Leaf <= 0x80000006u; ++u32Leaf) {
    OsCpuIdRegs& regs = a_leaves.aregsExt[u32Leaf - 0x80000000u];
    regs = {u32Leaf, 0, 0, 0};
    CpuIdQuery(regs);
  }
}

int32_t OsCfgCoresPerPackage(uint32_t (*a_pfnCpuId)(OsCpuIdRegs&)) {
  OsCpuIdRegs regs{0, 0, 0, 0};
  const uint32_t u32Max = a_pfnCpuId(regs);
  if (u32Max < 4 || u32Max >= 0x80000000u) return 1;
  // Count the cache descriptions of leaf 4 (bounded: real processors have a handful).
  uint32_t u32Caches = 0;
  for (; u32Caches < 64; ++u32Caches) {
    regs = {4, 0, u32Caches, 0};
    a_pfnCpuId(regs);
    if ((regs.u32A & 0x1F) == 0) break;
  }
  if (u32Caches == 0) return 1;
  regs = {4, 0, 0, 0};
  a_pfnCpuId(regs);
  return static_cast<int32_t>((regs.u32A >> 26) & 0x3F) + 1;
}

int32_t GetCoresPerPackage() { return OsCfgCoresPerPackage(CpuIdQuery); }

// --- Collection --------------------------------------------------------------

void OsCfgInfoCollectWith(OsCfgInfoProbe& a_probe) {
  std::lock_guard<std::mutex> lock(s_mutexCollect);
  if (Gathered()) return;

  OsCfgOsVersion osversion{};
  a_probe.Version(osversion);
  char szName[OS_CFG_OS_NAME_MAX];
  s_block.lId = OsCfgOsIdentify(osversion.u32PlatformId, osversion.u32Major, osversion.u32Minor,
                                osversion.u32ProductType, szName, sizeof(szName));
  SStrCpy(s_block.szName, sizeof(s_block.szName), *osversion.szName ? osversion.szName : szName);
  SStrPrintf(s_block.szVersion, sizeof(s_block.szVersion), "%02d%02d", static_cast<int>(osversion.u32Major % 100),
             static_cast<int>(osversion.u32Minor % 100));
  SStrPrintf(s_block.szBuild, sizeof(s_block.szBuild), "%d", static_cast<int>(osversion.u32Build));
  s_block.lPlatform = 1;
  s_block.u32PlatformId = osversion.u32PlatformId;
  s_block.u32Major = osversion.u32Major;
  s_block.u32Minor = osversion.u32Minor;

  const int32_t lMachineBits = a_probe.MachineBits();

  // One record per processor of the affinity, at most OS_CFG_CPU_RECORDS.
  const std::vector<uint32_t> vProcessors = a_probe.Affinity();
  int32_t lRecords = 0;
  if (vProcessors.empty()) {
    MeasureInto(a_probe, lRecords++, 0, lMachineBits);
  } else {
    for (uint32_t u32Processor : vProcessors) {
      if (lRecords >= static_cast<int32_t>(OS_CFG_CPU_RECORDS)) break;
      a_probe.Pin(u32Processor);
      std::this_thread::yield();
      MeasureInto(a_probe, lRecords++, u32Processor, lMachineBits);
    }
    a_probe.Restore();
    std::this_thread::yield();
  }
  s_block.lRecords = lRecords;

  // A count the system cannot tell is the number of processors measured.
  const int32_t lCount = a_probe.ProcessorCount();
  s_block.lCpuCount = lCount > 0 ? lCount : lRecords;

  RefreshMemoryWith(a_probe);
  s_bGathered.store(true, std::memory_order_release);
}

void CollectSystemInfo() { OsCfgInfoCollectWith(OsCfgInfoSystemProbe()); }

void OsCfgInfoClear() {
  std::lock_guard<std::mutex> lock(s_mutexCollect);
  std::lock_guard<std::mutex> lockMemory(s_mutexMemory);
  s_bGathered.store(false, std::memory_order_release);
  s_block = OsCfgInfoBlock{};
}

void RefreshMemoryStatus() { RefreshMemoryWith(OsCfgInfoSystemProbe()); }

int32_t GetCpuCount() {
  EnsureGathered();
  return s_block.lCpuCount;
}

bool OsCfgOsVersionAtLeast(uint32_t a_u32Major, uint32_t a_u32Minor) {
  EnsureGathered();
  if (s_block.u32PlatformId != OS_CFG_PLATFORM_NT) return true;  // POSIX counts as current
  return s_block.u32Major != a_u32Major ? s_block.u32Major > a_u32Major : s_block.u32Minor >= a_u32Minor;
}

// --- Queries -----------------------------------------------------------------

uint8_t GetCfgInfoBool(EOSCFGINFO a_eoscfginfo, int32_t a_lCpu) {
  const OsCpuRecord* poscpurecord = Admit(a_eoscfginfo, a_lCpu, kFormB);
  return poscpurecord ? static_cast<uint8_t>(NumberOf(a_eoscfginfo, *poscpurecord) != 0) : 0;
}

int32_t GetCfgInfoInt(EOSCFGINFO a_eoscfginfo, int32_t a_lCpu) {
  const OsCpuRecord* poscpurecord = Admit(a_eoscfginfo, a_lCpu, kFormI);
  return poscpurecord ? static_cast<int32_t>(NumberOf(a_eoscfginfo, *poscpurecord)) : 0;
}

int64_t GetCfgInfoInt64(EOSCFGINFO a_eoscfginfo, int32_t a_lCpu) {
  const OsCpuRecord* poscpurecord = Admit(a_eoscfginfo, a_lCpu, kFormL);
  return poscpurecord ? NumberOf(a_eoscfginfo, *poscpurecord) : 0;
}

const char* GetCfgInfoString(EOSCFGINFO a_eoscfginfo, int32_t a_lCpu) {
  const OsCpuRecord* poscpurecord = Admit(a_eoscfginfo, a_lCpu, kFormS);
  if (!poscpurecord) return nullptr;
  switch (a_eoscfginfo) {
    case OS_CFGINFO_OS_BUILDSTRING: return s_block.szBuild;
    case OS_CFGINFO_OS_NAMESTRING: return s_block.szName;
    case OS_CFGINFO_OS_VERSIONSTRING: return s_block.szVersion;
    case OS_CFGINFO_CPU_MODELSTRING: return poscpurecord->szModel;
    case OS_CFGINFO_CPU_VENDORSTRING: return poscpurecord->szVendor;
    default: return nullptr;
  }
}
