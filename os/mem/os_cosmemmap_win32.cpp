// Win32 mappings, as the system offers them. See os_cosmemmapplatform.h.
#include "mem/os_cosmemmapplatform.h"

#include "platform/osplatform.h"

#include <windows.h>

namespace {

// Page protection for CreateFileMappingW: kRead and kCopy get their own protection, and any other
// value maps read-write.
DWORD Protection(OsMemMapAccess a_osmemmapaccess) {
  switch (a_osmemmapaccess) {
    case OsMemMapAccess::kRead: return PAGE_READONLY;
    case OsMemMapAccess::kCopy: return PAGE_WRITECOPY;
    default: return PAGE_READWRITE;
  }
}

// View access matching Protection. A kCopy view of a PAGE_WRITECOPY mapping keeps its writes in
// this process, and any other value falls to FILE_MAP_WRITE.
DWORD ViewAccess(OsMemMapAccess a_osmemmapaccess) {
  switch (a_osmemmapaccess) {
    case OsMemMapAccess::kRead: return FILE_MAP_READ;
    case OsMemMapAccess::kCopy: return FILE_MAP_COPY;
    default: return FILE_MAP_WRITE;
  }
}

}  // namespace

OsHandle OsMemPlatformMapFileOpen(const char* a_szName, OsMemMapOpen a_osmemmapopen, bool* a_pbReadOnly,
                                  bool* a_pbExisted) {
  const OsNativeString szNative = OsPlatformNativePath(a_szName);
  DWORD dwDisposition = OPEN_ALWAYS;
  DWORD dwFlags = FILE_ATTRIBUTE_NORMAL;
  // kCreateTemp adds delete-on-close and then falls into kCreate, so both replace an existing file
  // through CREATE_ALWAYS. kOpen fails when the file is missing.
  switch (a_osmemmapopen) {
    case OsMemMapOpen::kCreateTemp: dwFlags |= FILE_FLAG_DELETE_ON_CLOSE; [[fallthrough]];
    case OsMemMapOpen::kCreate: dwDisposition = CREATE_ALWAYS; break;
    case OsMemMapOpen::kOpen: dwDisposition = OPEN_EXISTING; break;
    case OsMemMapOpen::kOpenAlways: dwDisposition = OPEN_ALWAYS; break;
  }
  HANDLE hfile = INVALID_HANDLE_VALUE;
  // A read-only open shares reading only, so it fails while another handle holds write access.
  if (*a_pbReadOnly) {
    hfile = CreateFileW(szNative.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, dwDisposition, dwFlags, nullptr);
    // Someone holds it open for writing: opened as they did, for both.
    if (hfile == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) *a_pbReadOnly = false;
  }
  // Reached for a read-write request, or after the sharing-violation fallback above.
  if (!*a_pbReadOnly) {
    hfile =
        CreateFileW(szNative.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, dwDisposition, dwFlags, nullptr);
  }
  // On success, *a_pbExisted comes from the disposition, or from ERROR_ALREADY_EXISTS, which
  // CreateFileW sets when OPEN_ALWAYS or CREATE_ALWAYS found the file. On failure it is left as it
  // was.
  if (hfile == INVALID_HANDLE_VALUE) return nullptr;
  *a_pbExisted = dwDisposition == OPEN_EXISTING || GetLastError() == ERROR_ALREADY_EXISTS;
  return hfile;
}

void OsMemPlatformMapFileClose(OsHandle a_hFile, const char*, bool) {
  // A file made to go with its creator was opened delete-on-close.
  if (a_hFile) CloseHandle(a_hFile);
}

bool OsMemPlatformMapFileSize(OsHandle a_hFile, uint64_t* a_pu64Size) {
  LARGE_INTEGER li{};
  if (!GetFileSizeEx(a_hFile, &li)) return false;
  *a_pu64Size = static_cast<uint64_t>(li.QuadPart);
  return true;
}

// The length is set by moving the file pointer to it and making that point the end; the result
// tells which of the two steps failed.
OsMemSetSize OsMemPlatformMapFileSetSize(OsHandle a_hFile, uint64_t a_u64Size) {
  LARGE_INTEGER li{};
  li.QuadPart = static_cast<LONGLONG>(a_u64Size);
  if (!SetFilePointerEx(a_hFile, li, nullptr, FILE_BEGIN)) return OsMemSetSize::kPointerFailed;
  if (!SetEndOfFile(a_hFile)) return OsMemSetSize::kEndFailed;
  return OsMemSetSize::kDone;
}

// The zeroed OVERLAPPED puts the one-byte range at offset 0. LOCKFILE_FAIL_IMMEDIATELY returns
// false at once when another handle holds it, instead of waiting.
bool OsMemPlatformMapFileLock(OsHandle a_hFile) {
  OVERLAPPED overlapped{};
  return LockFileEx(a_hFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &overlapped) != 0;
}

// Releases the same byte; the result is not reported.
void OsMemPlatformMapFileUnlock(OsHandle a_hFile) {
  OVERLAPPED overlapped{};
  UnlockFileEx(a_hFile, 0, 1, 0, &overlapped);
}

// A null a_hFile maps the page file through INVALID_HANDLE_VALUE. The 64-bit size is split into
// high and low halves: 0x100000000 bytes gives 1 and 0.
OsHandle OsMemPlatformMapCreate(OsHandle a_hFile, uint64_t a_u64Size, OsMemMapAccess a_osmemmapaccess) {
  return CreateFileMappingW(a_hFile ? a_hFile : INVALID_HANDLE_VALUE, nullptr, Protection(a_osmemmapaccess),
                            static_cast<DWORD>(a_u64Size >> 32), static_cast<DWORD>(a_u64Size), nullptr);
}

void OsMemPlatformMapClose(OsHandle a_hMapping) {
  if (a_hMapping) CloseHandle(a_hMapping);
}

uint32_t OsMemPlatformMapHandleValue(OsHandle a_hMapping) {
  // Handle values fit 32 bits, so that 32- and 64-bit processes can share them.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a_hMapping));
}

void* OsMemPlatformMapView(OsHandle a_hMapping, uint64_t a_u64Offset, size_t a_sizetCount,
                           OsMemMapAccess a_osmemmapaccess) {
  // The offset is split the same way into two 32-bit halves.
  return MapViewOfFile(a_hMapping, ViewAccess(a_osmemmapaccess), static_cast<DWORD>(a_u64Offset >> 32),
                       static_cast<DWORD>(a_u64Offset), a_sizetCount);
}

// UnmapViewOfFile takes only the base and removes the whole view, so the length is not needed.
bool OsMemPlatformMapUnview(void* a_pvBase, size_t) { return UnmapViewOfFile(a_pvBase) != 0; }

bool OsMemPlatformMapFlush(void* a_pvMem, size_t a_sizetLength) { return FlushViewOfFile(a_pvMem, a_sizetLength) != 0; }

OsMemLinkReach OsMemPlatformMapLinkOpen(uint32_t a_u32Pid, uint32_t a_u32Handle, OsHandle, OsHandle* a_phMapping,
                                        uint64_t* a_pu64Size) {
  *a_phMapping = nullptr;
  // Only PROCESS_DUP_HANDLE is asked for, enough to copy a handle out of the creator.
  HANDLE hprocess = OpenProcess(PROCESS_DUP_HANDLE, FALSE, a_u32Pid);
  if (!hprocess) return OsMemLinkReach::kNoProcess;
  HANDLE hmapping = nullptr;
  // The link's number is taken as the creator's handle value. The copy keeps its access and is not
  // inheritable, and the process handle is closed whether or not the copy succeeded.
  const BOOL bDuplicated = DuplicateHandle(hprocess, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(a_u32Handle)),
                                           GetCurrentProcess(), &hmapping, 0, FALSE, DUPLICATE_SAME_ACCESS);
  CloseHandle(hprocess);
  if (!bDuplicated) return OsMemLinkReach::kNoHandle;
  // What the mapping holds: a whole view of it shows its size, and a handle
  // that is no mapping fails here.
  void* pv = MapViewOfFile(hmapping, FILE_MAP_READ, 0, 0, 0);
  MEMORY_BASIC_INFORMATION mbi{};
  // The size reported is the view's region size, which is a whole number of pages.
  const bool bSized = pv && VirtualQuery(pv, &mbi, sizeof(mbi)) != 0;
  if (pv) UnmapViewOfFile(pv);
  // The copied handle is closed, so *a_phMapping stays null and nothing is held.
  if (!bSized) {
    CloseHandle(hmapping);
    return OsMemLinkReach::kNoHandle;
  }
  *a_pu64Size = mbi.RegionSize;
  *a_phMapping = hmapping;
  return OsMemLinkReach::kDone;
}
