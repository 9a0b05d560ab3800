// Win32 memory: global memory, virtual memory and the process heaps as the
// system offers them.
#include "mem/os_cosmemplatform.h"

#include "cfg/os_coscfg.h"
#include "log/os_coslog.h"
#include "platform/osplatform.h"

#include <string>

#include <windows.h>

size_t OsMemPlatformGranularity() {
  SYSTEM_INFO systeminfo{};
  GetSystemInfo(&systeminfo);
  // The allocation granularity rather than the page size; never 0.
  return systeminfo.dwAllocationGranularity ? systeminfo.dwAllocationGranularity : 1;
}

void* OsMemPlatformGlobalAlloc(size_t a_sizetSize, bool a_bMoveable, size_t* a_psizetEntered) {
  HGLOBAL hglobal = GlobalAlloc(GMEM_ZEROINIT | (a_bMoveable ? GMEM_MOVEABLE : GMEM_FIXED), a_sizetSize);
  *a_psizetEntered = hglobal ? GlobalSize(hglobal) : 0;
  return hglobal;
}

void OsMemPlatformGlobalFree(void* a_pvHandle) { GlobalFree(static_cast<HGLOBAL>(a_pvHandle)); }

void* OsMemPlatformGlobalLock(void* a_pvHandle) { return GlobalLock(static_cast<HGLOBAL>(a_pvHandle)); }

void OsMemPlatformGlobalUnlock(void* a_pvHandle) { GlobalUnlock(static_cast<HGLOBAL>(a_pvHandle)); }

void* OsMemPlatformVirtualAlloc(size_t a_sizetSize, size_t* a_psizetEntered) {
  *a_psizetEntered = 0;
  void* pv = VirtualAlloc(nullptr, a_sizetSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!pv) return nullptr;
  MEMORY_BASIC_INFORMATION mbi{};
  *a_psizetEntered = VirtualQuery(pv, &mbi, sizeof(mbi)) ? mbi.RegionSize : a_sizetSize;
  return pv;
}

void* OsMemPlatformReserve(size_t a_sizetSize) {
  // Reserved without access and without commit; VirtualFree with MEM_RELEASE frees it like a
  // committed block.
  return VirtualAlloc(nullptr, a_sizetSize, MEM_RESERVE, PAGE_NOACCESS);
}

// MEM_RELEASE needs size 0 and the base address VirtualAlloc returned.
bool OsMemPlatformVirtualFree(void* a_pvMem) { return VirtualFree(a_pvMem, 0, MEM_RELEASE) != 0; }

EOSMEMPROTECT OsMemPlatformProtect(void* a_pvMem, bool a_bReadOnly) {
  MEMORY_BASIC_INFORMATION mbi{};
  // Only committed memory is reprotected; reserved or free addresses give QUERYFAILED.
  if (!VirtualQuery(a_pvMem, &mbi, sizeof(mbi)) || mbi.State != MEM_COMMIT) return OS_MEM_PROTECT_QUERYFAILED;
  DWORD dwOld = 0;
  // RegionSize is the run of pages from a_pvMem that share the same attributes, so that whole run
  // changes.
  if (!VirtualProtect(a_pvMem, mbi.RegionSize, a_bReadOnly ? PAGE_READONLY : PAGE_READWRITE, &dwOld)) {
    return OS_MEM_PROTECT_REFUSED;
  }
  return OS_MEM_PROTECT_DONE;
}

size_t OsMemPlatformHeaps(void** a_apvHeap, size_t a_sizetMax) {
  const DWORD dwCount = GetProcessHeaps(static_cast<DWORD>(a_sizetMax), reinterpret_cast<PHANDLE>(a_apvHeap));
  // GetProcessHeaps returns the total heap count, which may exceed a_sizetMax, while only
  // a_sizetMax handles were written.
  return dwCount < a_sizetMax ? dwCount : a_sizetMax;
}

bool OsMemPlatformHeapValid(void* a_pvHeap) { return HeapValidate(static_cast<HANDLE>(a_pvHeap), 0, nullptr) != 0; }

bool OsMemPlatformFileWrite(const char* a_szPath, const void* a_pvData, size_t a_sizetLength) {
  const OsNativeString szNative = OsPlatformNativePath(a_szPath);
  // OPEN_ALWAYS opens an existing file or creates a new one; no other handle may share it while it
  // is open.
  HANDLE hfile = CreateFileW(szNative.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hfile == INVALID_HANDLE_VALUE) return false;
  const char* pc = static_cast<const char*>(a_pvData);
  bool bDone = true;
  while (a_sizetLength > 0) {
    // WriteFile takes a DWORD length, so the data goes out in chunks of at most 1 GiB.
    const DWORD dwChunk = a_sizetLength > 0x40000000 ? 0x40000000 : static_cast<DWORD>(a_sizetLength);
    DWORD dwWritten = 0;
    // A zero-byte write ends the loop, so it cannot spin without progress.
    if (!WriteFile(hfile, pc, dwChunk, &dwWritten, nullptr) || dwWritten == 0) {
      bDone = false;
      break;
    }
    pc += dwWritten;
    a_sizetLength -= dwWritten;
  }
  CloseHandle(hfile);
  return bDone;
}

// --- Diagnostics -------------------------------------------------------------

namespace {

constexpr const char* kModule = "os_cosmem";

using PfnQueryWorkingSet = BOOL(WINAPI*)(HANDLE, PVOID, DWORD);
using PfnEnumProcessModules = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, LPDWORD);
struct ModuleInfo {  // MODULEINFO
  LPVOID lpBaseOfDll;
  DWORD SizeOfImage;
  LPVOID EntryPoint;
};
using PfnGetModuleInformation = BOOL(WINAPI*)(HANDLE, HMODULE, ModuleInfo*, DWORD);

// psapi.dll from the system folder, for the length of one call.
class Psapi {
public:
  Psapi() {
    wchar_t wszPath[MAX_PATH + 16];
    // A result of 0 or of MAX_PATH or more is not used; the 16 extra characters leave room for the
    // appended file name.
    const UINT uLength = GetSystemDirectoryW(wszPath, MAX_PATH);
    if (uLength > 0 && uLength < MAX_PATH) {
      lstrcatW(wszPath, L"\\psapi.dll");
      // Loaded by full path from the system folder rather than through the search order.
      m_hmodule = LoadLibraryW(wszPath);
    }
    if (!m_hmodule)
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "mem>>> sorry, can't find psapi.dll...");
  }
  ~Psapi() {
    if (m_hmodule) FreeLibrary(m_hmodule);
  }
  Psapi(const Psapi&) = delete;
  Psapi& operator=(const Psapi&) = delete;

  template <class Pfn>
  Pfn Get(const char* a_szName) {
    if (!m_hmodule) return nullptr;
    // Cast through void* because GetProcAddress's function pointer becomes a different
    // function-pointer type.
    auto pfn = reinterpret_cast<Pfn>(reinterpret_cast<void*>(GetProcAddress(m_hmodule, a_szName)));
    if (!pfn) OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "mem>>> sorry, can't load %s...", a_szName);
    return pfn;
  }

private:
  HMODULE m_hmodule = nullptr;
};

}  // namespace

bool OsMemPlatformWorkingSet(OsMemPage* a_posmempage, size_t a_sizetRoom, size_t* a_psizetCount) {
  *a_psizetCount = 0;
  Psapi psapi;
  auto pfnQuery = psapi.Get<PfnQueryWorkingSet>("QueryWorkingSet");
  if (!pfnQuery) return false;
  ULONG_PTR ulptrCount = 0;
  // The first call has room for the count only; it fails with ERROR_BAD_LENGTH yet writes the
  // count, which is the expected outcome.
  if (!pfnQuery(GetCurrentProcess(), &ulptrCount, sizeof(ulptrCount)) && GetLastError() != ERROR_BAD_LENGTH) {
    SetLastError(ERROR_SUCCESS);
    return false;
  }
  // Clears the expected ERROR_BAD_LENGTH so later code does not see it.
  SetLastError(ERROR_SUCCESS);
  // Zero room is the size query, so only the count is returned.
  if (a_sizetRoom == 0) {
    *a_psizetCount = ulptrCount;
    return true;
  }
  // The count and one entry per page.
  const size_t sizetBytes = (a_sizetRoom + 1) * sizeof(ULONG_PTR);
  // QueryWorkingSet takes a DWORD size.
  if (sizetBytes > MAXDWORD) return false;
  HGLOBAL hglobal = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizetBytes);
  if (!hglobal) return false;
  ULONG_PTR* pulptr = static_cast<ULONG_PTR*>(hglobal);
  const bool bRead =
      pfnQuery(GetCurrentProcess(), pulptr, static_cast<DWORD>(sizetBytes)) || GetLastError() == ERROR_BAD_LENGTH;
  SetLastError(ERROR_SUCCESS);
  if (bRead) {
    *a_psizetCount = pulptr[0];
    // The reported count may exceed a_sizetRoom so the caller can tell; only sizetFilled entries
    // are written.
    const size_t sizetFilled = pulptr[0] < a_sizetRoom ? pulptr[0] : a_sizetRoom;
    for (size_t i = 0; i < sizetFilled; ++i) {
      const ULONG_PTR ulptr = pulptr[i + 1];
      // Each entry keeps the page address above the low 12 bits, the protection in bits 0 to 4 and
      // the shared flag in bit 8.
      a_posmempage[i] = OsMemPage{static_cast<uintptr_t>(ulptr & ~static_cast<ULONG_PTR>(0xFFF)),
                                  static_cast<uint32_t>(ulptr & 0x1F), static_cast<uint32_t>((ulptr >> 8) & 1)};
    }
  }
  GlobalFree(hglobal);
  return bRead;
}

bool OsMemPlatformModules(OsMemModule* a_posmemmodule, size_t a_sizetRoom, size_t* a_psizetCount) {
  *a_psizetCount = 0;
  Psapi psapi;
  auto pfnEnum = psapi.Get<PfnEnumProcessModules>("EnumProcessModules");
  auto pfnInfo = pfnEnum ? psapi.Get<PfnGetModuleInformation>("GetModuleInformation") : nullptr;
  if (!pfnInfo) return false;
  // At most 256 modules are listed; dwNeeded tells how many there are.
  HMODULE ahmodule[256];
  DWORD dwNeeded = 0;
  if (!pfnEnum(GetCurrentProcess(), ahmodule, sizeof(ahmodule), &dwNeeded)) {
    SetLastError(ERROR_SUCCESS);
    return false;
  }
  const size_t sizetReported = dwNeeded / sizeof(HMODULE);
  const size_t sizetListed = sizetReported < 256 ? sizetReported : 256;
  size_t sizetOut = 0;
  for (size_t i = 0; i < sizetListed && sizetOut < a_sizetRoom; ++i) {
    ModuleInfo moduleinfo{};
    // A module whose information cannot be read gets no entry.
    if (!pfnInfo(GetCurrentProcess(), ahmodule[i], &moduleinfo, sizeof(moduleinfo))) continue;
    OsMemModule& module = a_posmemmodule[sizetOut++];
    module.uptrBase = reinterpret_cast<uintptr_t>(moduleinfo.lpBaseOfDll);
    module.u32Size = moduleinfo.SizeOfImage;
    wchar_t wszName[MAX_PATH + 1];
    const DWORD dwLength = GetModuleFileNameW(ahmodule[i], wszName, MAX_PATH);
    // GetModuleFileNameW returns MAX_PATH when the name was cut and may leave it unterminated; the
    // extra element holds the terminator.
    wszName[dwLength <= MAX_PATH ? dwLength : 0] = L'\0';
    const std::string szName = OsPlatformLibraryPath(wszName);
    lstrcpynA(module.szName, szName.c_str(), sizeof(module.szName));
  }
  // Clears the error left by the calls above; the reported count is the full one when more than
  // 256 modules exist, otherwise the number of entries filled.
  SetLastError(ERROR_SUCCESS);
  *a_psizetCount = sizetReported > 256 ? sizetReported : sizetOut;
  return true;
}

void OsMemPlatformModuleFile(bool a_bHost, char* a_szPath, size_t a_sizetPath) {
  wchar_t wszName[MAX_PATH + 1];
  // A null module handle names the process's executable; a_bHost selects the handle GetModule
  // returns instead.
  const DWORD dwLength = GetModuleFileNameW(a_bHost ? static_cast<HMODULE>(GetModule()) : nullptr, wszName, MAX_PATH);
  wszName[dwLength <= MAX_PATH ? dwLength : 0] = L'\0';
  const std::string szName = OsPlatformLibraryPath(wszName);
  lstrcpynA(a_szPath, szName.c_str(), static_cast<int>(a_sizetPath));
}

bool OsMemPlatformCleanRam() {
  // Each drive letter from A to Z; letters without a volume or without access fail to open and are
  // skipped.
  for (wchar_t wc = L'A'; wc <= L'Z'; ++wc) {
    wchar_t wszVolume[] = L"\\\\.\\A:";
    wszVolume[4] = wc;
    HANDLE hvolume = CreateFileW(wszVolume, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (hvolume == INVALID_HANDLE_VALUE) continue;
    // Writes the volume's buffered data to disk.
    FlushFileBuffers(hvolume);
    CloseHandle(hvolume);
  }
  // Passing -1 for both sizes removes as many pages as possible from the process's working set.
  const bool bTrimmed = SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
  SetLastError(ERROR_SUCCESS);
  return bTrimmed;
}
