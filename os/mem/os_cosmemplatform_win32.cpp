// Win32 memory: global memory, virtual memory and the process heaps as the
// system offers them.
#include "mem/os_cosmemplatform.h"

#include "platform/osplatform.h"

#include <windows.h>

size_t OsMemPlatformGranularity() {
  SYSTEM_INFO systeminfo{};
  GetSystemInfo(&systeminfo);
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
  return VirtualAlloc(nullptr, a_sizetSize, MEM_RESERVE, PAGE_NOACCESS);
}

bool OsMemPlatformVirtualFree(void* a_pvMem) { return VirtualFree(a_pvMem, 0, MEM_RELEASE) != 0; }

EOSMEMPROTECT OsMemPlatformProtect(void* a_pvMem, bool a_bReadOnly) {
  MEMORY_BASIC_INFORMATION mbi{};
  if (!VirtualQuery(a_pvMem, &mbi, sizeof(mbi)) || mbi.State != MEM_COMMIT) return OS_MEM_PROTECT_QUERYFAILED;
  DWORD dwOld = 0;
  if (!VirtualProtect(a_pvMem, mbi.RegionSize, a_bReadOnly ? PAGE_READONLY : PAGE_READWRITE, &dwOld)) {
    return OS_MEM_PROTECT_REFUSED;
  }
  return OS_MEM_PROTECT_DONE;
}

size_t OsMemPlatformHeaps(void** a_apvHeap, size_t a_sizetMax) {
  const DWORD dwCount = GetProcessHeaps(static_cast<DWORD>(a_sizetMax), reinterpret_cast<PHANDLE>(a_apvHeap));
  return dwCount < a_sizetMax ? dwCount : a_sizetMax;
}

bool OsMemPlatformHeapValid(void* a_pvHeap) { return HeapValidate(static_cast<HANDLE>(a_pvHeap), 0, nullptr) != 0; }

bool OsMemPlatformFileWrite(const char* a_szPath, const void* a_pvData, size_t a_sizetLength) {
  const OsNativeString szNative = OsPlatformNativePath(a_szPath);
  HANDLE hfile = CreateFileW(szNative.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hfile == INVALID_HANDLE_VALUE) return false;
  const char* pc = static_cast<const char*>(a_pvData);
  bool bDone = true;
  while (a_sizetLength > 0) {
    const DWORD dwChunk = a_sizetLength > 0x40000000 ? 0x40000000 : static_cast<DWORD>(a_sizetLength);
    DWORD dwWritten = 0;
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
