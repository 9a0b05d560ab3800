// System information and registry: the rules that need no system (shared with
// the tests), and what each backend answers (os_coscfginfo_posix.cpp,
// os_coscfginfo_win32.cpp, os_coscfgregistry_*.cpp). Internal to the cfg module.
#pragma once

#include "cfg/os_coscfg.h"

#include <string>
#include <vector>

// --- Operating-system id and name ------------------------------------------

constexpr uint32_t OS_CFG_PLATFORM_NT = 2;          // the Windows NT platform id
constexpr uint32_t OS_CFG_PRODUCT_WORKSTATION = 1;  // product type of a workstation

// The system's version numbers as collection reads them. POSIX reports the
// platform id 0 and its own name in szName; Win32 leaves szName empty and the
// name comes from the table.
struct OsCfgOsVersion {
  uint32_t u32PlatformId;
  uint32_t u32Major;
  uint32_t u32Minor;
  uint32_t u32Build;
  uint32_t u32ProductType;
  char szName[OS_CFG_OS_NAME_MAX];
};

// The id and the name of a system from its version numbers.
int32_t OsCfgOsIdentify(uint32_t a_u32PlatformId, uint32_t a_u32Major, uint32_t a_u32Minor, uint32_t a_u32ProductType,
                        char* a_szName, size_t a_sizetName);

// --- Processors ------------------------------------------------------------

// The CPUID answers one record is made of. Leaves beyond the highest one the
// processor reports stay zero.
struct OsCpuIdLeaves {
  OsCpuIdRegs regsStd0;     // vendor, highest standard leaf
  OsCpuIdRegs regsStd1;     // family, model, stepping, feature bits
  OsCpuIdRegs aregsExt[7];  // 0x80000000 .. 0x80000006
};

// Runs CPUID on the current processor for the leaves a record needs.
void OsCfgCpuIdRead(OsCpuIdLeaves& a_leaves);

// Fills the CPUID part of a record (vendor, family, model, stepping, brand
// string, cache size, feature flags); the other fields are left alone. Leaves
// above the highest the answers report are ignored.
void OsCfgCpuDecode(const OsCpuIdLeaves& a_leaves, OsCpuRecord& a_oscpurecord);

// Cores per package from CPUID leaf 4, asking through a_pfnCpuId.
int32_t OsCfgCoresPerPackage(uint32_t (*a_pfnCpuId)(OsCpuIdRegs&));

// --- Memory ----------------------------------------------------------------

struct OsCfgMemoryStatus {
  uint64_t u64TotalPhys;
  uint64_t u64AvailPhys;
  uint64_t u64TotalVirtual;
  uint64_t u64AvailVirtual;
  uint64_t u64TotalPageFile;
  uint64_t u64AvailPageFile;
  int32_t lMemoryLoad;  // percent of physical memory in use
};

// --- What collection asks of the system --------------------------------------

class OsCfgInfoProbe {
public:
  virtual ~OsCfgInfoProbe() = default;
  virtual void Version(OsCfgOsVersion& a_osversion) = 0;
  virtual int32_t MachineBits() = 0;
  virtual int32_t ProcessorCount() = 0;
  // The processors the process may run on, ascending; empty when unknown.
  virtual std::vector<uint32_t> Affinity() = 0;
  // Pins the calling thread to one processor; Restore gives it back the
  // processors it had before the first Pin.
  virtual bool Pin(uint32_t a_u32Processor) = 0;
  virtual void Restore() = 0;
  virtual void CpuId(OsCpuIdLeaves& a_leaves) = 0;
  // Nominal speed of one processor in MHz, -1 when unknown.
  virtual int32_t Mhz(uint32_t a_u32Processor) = 0;
  virtual void Memory(OsCfgMemoryStatus& a_osmemorystatus) = 0;
};

// The backend's probe of the real system (one per process).
OsCfgInfoProbe& OsCfgInfoSystemProbe();

// Gathers the block through a_probe unless it is gathered already; two
// threads asking at once gather it once. CollectSystemInfo uses the system probe.
void OsCfgInfoCollectWith(OsCfgInfoProbe& a_probe);

// Clears the block (OsServicesStop); the next query gathers it again.
void OsCfgInfoClear();

// --- Registry --------------------------------------------------------------

// Reads the string value a_szValueName of the key a_szKeyPath ('\' separated,
// UTF-8) under the root into a_szBuffer; arguments are checked already.
EOSSTS OsCfgRegistryRead(EOSCFGREGISTRY a_eoscfgregistry, const char* a_szKeyPath, const char* a_szValueName,
                         char* a_szBuffer, size_t a_sizetBuffer);

// --- Version resource ------------------------------------------------------

// Copies the text of the program's own "VERSION" resource (at most
// a_sizetText - 1 bytes) with the log suspended during the lookup; false when
// the program has none.
bool OsCfgVersionResource(char* a_szText, size_t a_sizetText);
