// Win32 side of the system information, the program module, the debugger
// test and the file time.
#include "cfg/os_coscfg.h"

#include "cfg/os_coscfginfoplatform.h"
#include "log/os_coslog.h"
#include "string/os_cosstring.h"

#include <windows.h>

#include <cstdio>

namespace {

constexpr const char* kModule = "os_coscfg";

// The layout RtlGetVersion fills (OSVERSIONINFOEXW).
using PfnRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOEXW*);
using PfnIsWow64Process = BOOL(WINAPI*)(HANDLE, BOOL*);

// Looks the export up in a module that is already loaded, since GetModuleHandleW does not load
// one. Returns null when the module is not loaded or lacks the name. The cast through void* turns
// the FARPROC into the requested pointer type.
template <typename Pfn>
Pfn ProcAddress(const wchar_t* a_wszModule, const char* a_szName) {
  HMODULE hModule = GetModuleHandleW(a_wszModule);
  if (!hModule) return nullptr;
  return reinterpret_cast<Pfn>(reinterpret_cast<void*>(GetProcAddress(hModule, a_szName)));
}

class Win32Probe final : public OsCfgInfoProbe {
public:
  // RtlGetVersion reports the real version; GetVersionExW may be capped by
  // the program's compatibility manifest, so it is only the fallback.
  void Version(OsCfgOsVersion& a_osversion) override {
    a_osversion = OsCfgOsVersion{};
    OSVERSIONINFOEXW osvi{};
    osvi.dwOSVersionInfoSize = sizeof(osvi);
    bool bRead = false;
    // RtlGetVersion returns an NTSTATUS where 0 is success. A missing export leaves bRead false.
    if (auto pfn = ProcAddress<PfnRtlGetVersion>(L"ntdll.dll", "RtlGetVersion")) bRead = pfn(&osvi) == 0;
    if (!bRead) {
      // The structure is zeroed again so nothing a failed RtlGetVersion wrote carries over, and
      // the size is set again for GetVersionExW.
      osvi = OSVERSIONINFOEXW{};
      osvi.dwOSVersionInfoSize = sizeof(osvi);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      // OSVERSIONINFOEXW begins with the OSVERSIONINFOW layout. The extended size in
      // dwOSVersionInfoSize lets the call fill the product type too.
      bRead = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&osvi)) != 0;
#pragma GCC diagnostic pop
    }
    if (!bRead) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "GetVersionEx failed...%lu",
                  static_cast<unsigned long>(GetLastError()));
      // Clears the thread's last-error code after logging it, so a later GetLastError does not
      // report this failure. The other failure paths below do the same. The output stays all zero.
      SetLastError(ERROR_SUCCESS);
      return;
    }
    // szName stays empty here; only the numbers are filled.
    a_osversion.u32PlatformId = osvi.dwPlatformId;
    a_osversion.u32Major = osvi.dwMajorVersion;
    a_osversion.u32Minor = osvi.dwMinorVersion;
    a_osversion.u32Build = osvi.dwBuildNumber;
    a_osversion.u32ProductType = osvi.wProductType;
  }

  int32_t MachineBits() override {
#ifdef _WIN64
    // A 64-bit build runs only on a 64-bit system.
    return 64;
#else
    // A 32-bit process is on a 64-bit system when it runs under WOW64. As
    // before, a system that has the call but cannot answer counts as 64-bit.
    auto pfn = ProcAddress<PfnIsWow64Process>(L"kernel32.dll", "IsWow64Process");
    // Without the export there is no WOW64, so the system counts as 32-bit.
    if (!pfn) return 32;
    BOOL bWow64 = FALSE;
    if (!pfn(GetCurrentProcess(), &bWow64)) return 64;
    return bWow64 ? 64 : 32;
#endif
  }

  int32_t ProcessorCount() override {
    SYSTEM_INFO si{};
    GetSystemInfo(&si);
    return static_cast<int32_t>(si.dwNumberOfProcessors);
  }

  // Reads the process mask, not the thread's, and lists its set bits from low to high. At most one
  // processor per bit of DWORD_PTR can be reported.
  std::vector<uint32_t> Affinity() override {
    std::vector<uint32_t> vProcessors;
    DWORD_PTR dwpProcess = 0, dwpSystem = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &dwpProcess, &dwpSystem)) {
      // On failure the list is empty and m_dwpPrevious is left as it was.
      SetLastError(ERROR_SUCCESS);
      return vProcessors;
    }
    for (uint32_t u32 = 0; u32 < sizeof(DWORD_PTR) * 8; ++u32) {
      if (dwpProcess & (DWORD_PTR{1} << u32)) vProcessors.push_back(u32);
    }
    // Forgets any saved mask so the next successful Pin records the thread's mask afresh. Here the
    // mask is saved by Pin, not by Affinity.
    m_dwpPrevious = 0;
    return vProcessors;
  }

  bool Pin(uint32_t a_u32Processor) override {
    // SetThreadAffinityMask returns the thread's previous mask, or 0 on failure.
    const DWORD_PTR dwpPrevious = SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << a_u32Processor);
    if (!dwpPrevious) {
      SetLastError(ERROR_SUCCESS);
      return false;
    }
    // Only the first successful Pin since Affinity or Restore keeps its previous mask. With a mask
    // of 0xF, Pin(0) saves 0xF, Pin(1) gets back 0x1 and keeps 0xF, and Restore puts 0xF back.
    if (!m_dwpPrevious) m_dwpPrevious = dwpPrevious;
    return true;
  }

  void Restore() override {
    if (m_dwpPrevious) SetThreadAffinityMask(GetCurrentThread(), m_dwpPrevious);
    // Cleared so a second Restore, or one without a Pin, does nothing.
    m_dwpPrevious = 0;
  }

  void CpuId(OsCpuIdLeaves& a_leaves) override { OsCfgCpuIdRead(a_leaves); }

  int32_t Mhz(uint32_t a_u32Processor) override {
    wchar_t wszKey[64];
    // Each processor has its own key, named by its index, e.g. ...\CentralProcessor\3.
    swprintf(wszKey, sizeof(wszKey) / sizeof(wszKey[0]), L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\%u",
             static_cast<unsigned>(a_u32Processor));
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wszKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return -1;
    DWORD dwMhz = 0, dwType = 0, dwSize = sizeof(dwMhz);
    // dwSize is the buffer size on input and the number of bytes written on output.
    const LONG lResult = RegQueryValueExW(hKey, L"~MHz", nullptr, &dwType, reinterpret_cast<BYTE*>(&dwMhz), &dwSize);
    // The key is closed before the checks, so every path after a successful open releases it.
    RegCloseKey(hKey);
    // Anything other than a four-byte DWORD counts as unknown.
    if (lResult != ERROR_SUCCESS || dwType != REG_DWORD || dwSize != sizeof(dwMhz)) return -1;
    return static_cast<int32_t>(dwMhz);
  }

  void Memory(OsCfgMemoryStatus& a_osmemorystatus) override {
    a_osmemorystatus = OsCfgMemoryStatus{};
    MEMORYSTATUSEX msx{};
    // GlobalMemoryStatusEx needs dwLength set to the structure size.
    msx.dwLength = sizeof(msx);
    if (!GlobalMemoryStatusEx(&msx)) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "GlobalMemoryStatusEx failed...%lu",
                  static_cast<unsigned long>(GetLastError()));
      SetLastError(ERROR_SUCCESS);
      return;
    }
    a_osmemorystatus.u64TotalPhys = msx.ullTotalPhys;
    a_osmemorystatus.u64AvailPhys = msx.ullAvailPhys;
    a_osmemorystatus.u64TotalVirtual = msx.ullTotalVirtual;
    a_osmemorystatus.u64AvailVirtual = msx.ullAvailVirtual;
    a_osmemorystatus.u64TotalPageFile = msx.ullTotalPageFile;
    a_osmemorystatus.u64AvailPageFile = msx.ullAvailPageFile;
    // Uses the system's own load percent rather than one computed from the totals.
    a_osmemorystatus.lMemoryLoad = static_cast<int32_t>(msx.dwMemoryLoad);
  }

private:
  DWORD_PTR m_dwpPrevious = 0;  // the thread's mask before the first Pin
};

}  // namespace

OsCfgInfoProbe& OsCfgInfoSystemProbe() {
  // One probe per process, built on the first call.
  static Win32Probe s_probe;
  return s_probe;
}

OsModule GetModule() {
  // GetModuleHandleW(nullptr) is the handle of the executable itself; it is cached after the first
  // call.
  static const HMODULE s_hModule = GetModuleHandleW(nullptr);
  return s_hModule;
}

bool IsDebuggerAttached() { return IsDebuggerPresent() != FALSE; }

uint64_t GetFileLastWriteTime(OsHandle a_oshandle) {
  FILETIME ft{};
  if (!GetFileTime(static_cast<HANDLE>(a_oshandle), nullptr, nullptr, &ft)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "GetFileTime failed...%lu",
                static_cast<unsigned long>(GetLastError()));
    SetLastError(ERROR_SUCCESS);
    return 0;
  }
  // FILETIME already counts 100-nanosecond units from the same origin the POSIX code converts to.
  // The two 32-bit halves are joined into one 64-bit count.
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
