// Win32 resources: binary-data (RT_RCDATA) resources of a module's resource
// section, found, loaded and locked by name; the section rewritten through
// the system's resource-update calls.
#include "resource/os_cosresourceimpl.h"

#include "cfg/os_coscfg.h"
#include "log/os_coslog.h"
#include "platform/osplatform.h"
#include "platform/osutf.h"
#include "string/os_cosstring.h"

#include <windows.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kModule = OS_RESOURCE_MODULE_NAME;

// A library named by file is mapped as data only: none of its code runs.
constexpr DWORD kDataFlags = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;

const wchar_t* Wide(const std::u16string& a_wsz) { return reinterpret_cast<const wchar_t*>(a_wsz.c_str()); }

// A name as the resource calls take it: "#<number>" names the resource of
// that number, as FindResource reads it; any other text is a name.
LPCWSTR ResourceName(const std::u16string& a_wszName) {
  if (a_wszName.size() >= 2 && a_wszName.size() <= 6 && a_wszName[0] == u'#') {
    uint32_t u32Number = 0;
    for (size_t i = 1; i < a_wszName.size(); ++i) {
      if (a_wszName[i] < u'0' || a_wszName[i] > u'9') return Wide(a_wszName);
      u32Number = u32Number * 10 + (a_wszName[i] - u'0');
    }
    if (u32Number <= 0xFFFF) return MAKEINTRESOURCEW(u32Number);
  }
  return Wide(a_wszName);
}

// The module of the library argument; *a_pbFree when it was loaded here.
// Null (logged, last-error cleared) when a library cannot be mapped.
HMODULE SelectModule(const char* a_szLibrary, bool* a_pbFree) {
  *a_pbFree = false;
  if (!a_szLibrary) return GetModuleHandleW(nullptr);
  if (std::strcmp(a_szLibrary, OS_RESOURCE_LOCAL) == 0) return static_cast<HMODULE>(GetModule());
  // The system walks a mapped file's resource tree as it finds it: a damaged
  // one is refused here rather than handed over.
  const char* szReason = "";
  const EOSSTS eosstsSection = OsResourceSectionCheckFile(a_szLibrary, &szReason);
  if (eosstsSection == OS_STS_BADARG) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "damaged resource section...<%s> %s", a_szLibrary,
                szReason);
    SetLastError(0);
    return nullptr;
  }
  const HMODULE hmodule = LoadLibraryExW(OsPlatformNativePath(a_szLibrary).c_str(), nullptr, kDataFlags);
  if (!hmodule) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "LoadLibraryEx failed...<%s>", a_szLibrary);
    SetLastError(0);
    return nullptr;
  }
  *a_pbFree = true;
  return hmodule;
}

struct NameSink {
  void (*pfnAdd)(void*, const char*);
  void* pvContext;
};

BOOL CALLBACK EnumName(HMODULE, LPCWSTR, LPWSTR a_pwszName, LONG_PTR a_lParam) {
  const NameSink& namesink = *reinterpret_cast<const NameSink*>(a_lParam);
  if (IS_INTRESOURCE(a_pwszName)) {
    // A resource identified by number: the form FindResource takes back.
    char szName[16];
    SStrPrintf(szName, sizeof(szName), "#%u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(a_pwszName)));
    namesink.pfnAdd(namesink.pvContext, szName);
  } else {
    const std::string szName = OsUtf8FromUtf16(reinterpret_cast<const char16_t*>(a_pwszName));
    namesink.pfnAdd(namesink.pvContext, szName.c_str());
  }
  return TRUE;
}

BOOL CALLBACK EnumLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD a_wLanguage, LONG_PTR a_lParam) {
  reinterpret_cast<std::vector<WORD>*>(a_lParam)->push_back(a_wLanguage);
  return TRUE;
}

// The languages in which the file holds the named resource (none when the
// file cannot be mapped or has no such resource).
std::vector<WORD> ResourceLanguages(const wchar_t* a_wszFile, const wchar_t* a_wszName) {
  std::vector<WORD> vLanguages;
  if (const HMODULE hmodule = LoadLibraryExW(a_wszFile, nullptr, kDataFlags)) {
    EnumResourceLanguagesW(hmodule, reinterpret_cast<LPCWSTR>(RT_RCDATA), a_wszName, EnumLanguage,
                           reinterpret_cast<LONG_PTR>(&vLanguages));
    FreeLibrary(hmodule);
  }
  SetLastError(0);
  return vLanguages;
}

EOSSTS OpenRefused(EOSSTS a_eossts, const char* a_szReason, const char** a_pszReason) {
  if (a_pszReason) *a_pszReason = a_szReason;
  SetLastError(0);
  return a_eossts;
}

HANDLE Handle(intptr_t a_iHandle) { return reinterpret_cast<HANDLE>(a_iHandle); }

// Positions the handle's file pointer.
bool Seek(HANDLE a_handle, uint64_t a_u64Offset) {
  LARGE_INTEGER li;
  li.QuadPart = static_cast<LONGLONG>(a_u64Offset);
  return SetFilePointerEx(a_handle, li, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

EOSSTS COsResourceFile::Open(const char* a_szFilename, bool a_bUpdate, const char** a_pszReason) {
  Close();
  if (a_pszReason) *a_pszReason = "";
  const OsNativeString wszPath = OsPlatformNativePath(a_szFilename);
  // Reading lets other readers in and keeps writers out; an update has write
  // access and lets readers in only, so a reader that denies writers waits
  // for it, as does another update.
  const DWORD dwAccess = GENERIC_READ | (a_bUpdate ? GENERIC_WRITE : 0);
  // Another holder is waited for, bounded (the tick count's steps of up to
  // 16 ms could end the wait short of its length).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(OS_RESOURCE_LOCK_WAIT_MS);
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (;;) {
    handle =
        CreateFileW(wszPath.c_str(), dwAccess, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) break;
    const DWORD dwError = GetLastError();
    if (dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_LOCK_VIOLATION) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return OpenRefused(OS_STS_TIMEOUT, "another program is updating the file", a_pszReason);
      }
      Sleep(5);
      continue;
    }
    switch (dwError) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_INVALID_NAME: return OpenRefused(OS_STS_NOFILE, "no such file", a_pszReason);
      case ERROR_ACCESS_DENIED: {
        // A folder cannot be opened as a file: say so rather than "access denied".
        const DWORD dwAttributes = GetFileAttributesW(wszPath.c_str());
        const bool bFolder = dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
        return OpenRefused(OS_STS_ACCESSDENIED, bFolder ? "not a regular file" : "access denied", a_pszReason);
      }
      default: return OpenRefused(OS_STS_FAILURE, "the file cannot be opened", a_pszReason);
    }
  }
  // A pipe, console or device is no file to read resources from.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return OpenRefused(OS_STS_ACCESSDENIED, "not a regular file", a_pszReason);
  }
  m_iHandle = reinterpret_cast<intptr_t>(handle);
  return OS_STS_SUCCESS;
}

void COsResourceFile::Close() {
  if (m_iHandle != -1) CloseHandle(Handle(m_iHandle));
  m_iHandle = -1;
}

bool COsResourceFile::Size(uint64_t* a_pu64Size) {
  LARGE_INTEGER li;
  if (m_iHandle == -1 || !GetFileSizeEx(Handle(m_iHandle), &li)) return false;
  *a_pu64Size = static_cast<uint64_t>(li.QuadPart);
  return true;
}

bool COsResourceFile::ReadAt(uint64_t a_u64Offset, void* a_pv, size_t a_sizetBytes) {
  if (m_iHandle == -1 || !Seek(Handle(m_iHandle), a_u64Offset)) return false;
  uint8_t* pb = static_cast<uint8_t*>(a_pv);
  while (a_sizetBytes > 0) {
    const DWORD dwChunk = a_sizetBytes > 0x40000000 ? 0x40000000 : static_cast<DWORD>(a_sizetBytes);
    DWORD dwRead = 0;
    if (!ReadFile(Handle(m_iHandle), pb, dwChunk, &dwRead, nullptr) || dwRead == 0) {
      SetLastError(0);
      return false;
    }
    pb += dwRead;
    a_sizetBytes -= dwRead;
  }
  return true;
}

bool COsResourceFile::WriteAt(uint64_t a_u64Offset, const void* a_pv, size_t a_sizetBytes) {
  if (m_iHandle == -1 || !Seek(Handle(m_iHandle), a_u64Offset)) return false;
  const uint8_t* pb = static_cast<const uint8_t*>(a_pv);
  while (a_sizetBytes > 0) {
    const DWORD dwChunk = a_sizetBytes > 0x40000000 ? 0x40000000 : static_cast<DWORD>(a_sizetBytes);
    DWORD dwWritten = 0;
    if (!WriteFile(Handle(m_iHandle), pb, dwChunk, &dwWritten, nullptr) || dwWritten == 0) {
      SetLastError(0);
      return false;
    }
    pb += dwWritten;
    a_sizetBytes -= dwWritten;
  }
  return true;
}

bool COsResourceFile::EndAt(uint64_t a_u64Size) {
  const HANDLE handle = Handle(m_iHandle);
  const bool bDone = m_iHandle != -1 && Seek(handle, a_u64Size) && SetEndOfFile(handle) && FlushFileBuffers(handle);
  if (!bDone) SetLastError(0);
  return bDone;
}

EOSSTS OsResourcePlatformLoad(COsResourceImpl* a_posresourceimpl, const char* a_szLibrary,
                              const char* a_szResourceName) {
  bool bFree = false;
  const HMODULE hmodule = SelectModule(a_szLibrary, &bFree);
  if (!hmodule) return OS_STS_FAILURE;
  a_posresourceimpl->m_hinstance = hmodule;
  a_posresourceimpl->m_bFreeLibrary = bFree;

  const std::u16string wszName = OsUtf16FromUtf8(a_szResourceName);
  const char* szFailed = nullptr;
  HRSRC hrsrc = FindResourceW(hmodule, Wide(wszName), reinterpret_cast<LPCWSTR>(RT_RCDATA));
  HGLOBAL hglobal = nullptr;
  const void* pvData = nullptr;
  if (!hrsrc) {
    szFailed = "FindResource failed...<%s>";
  } else if (!(hglobal = LoadResource(hmodule, hrsrc))) {
    szFailed = "LoadResource failed...<%s>";
  } else if (!(pvData = LockResource(hglobal))) {
    szFailed = "LockResource failed...<%s>";
  }
  if (szFailed) {
    if (OsLogDebugOn()) OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, szFailed, a_szResourceName);
    OsResourcePlatformUnload(a_posresourceimpl);
    SetLastError(0);
    return OS_STS_FAILURE;
  }
  a_posresourceimpl->m_hrsrc = hrsrc;
  a_posresourceimpl->m_hglobal = hglobal;
  a_posresourceimpl->m_pData = pvData;
  a_posresourceimpl->m_sizetData = SizeofResource(hmodule, hrsrc);
  return OS_STS_SUCCESS;
}

void OsResourcePlatformUnload(COsResourceImpl* a_posresourceimpl) {
  if (a_posresourceimpl->m_bFreeLibrary && a_posresourceimpl->m_hinstance) {
    FreeLibrary(static_cast<HMODULE>(a_posresourceimpl->m_hinstance));
  }
  a_posresourceimpl->m_hinstance = nullptr;
  a_posresourceimpl->m_bFreeLibrary = false;
  a_posresourceimpl->m_hrsrc = nullptr;
  a_posresourceimpl->m_hglobal = nullptr;
}

EOSSTS OsResourcePlatformNames(const char* a_szLibrary, void (*a_pfnAdd)(void*, const char*), void* a_pvContext) {
  bool bFree = false;
  const HMODULE hmodule = SelectModule(a_szLibrary, &bFree);
  if (!hmodule) return OS_STS_FAILURE;
  NameSink namesink{a_pfnAdd, a_pvContext};
  // A module without binary-data resources fails the enumeration: no names.
  EnumResourceNamesW(hmodule, reinterpret_cast<LPCWSTR>(RT_RCDATA), EnumName, reinterpret_cast<LONG_PTR>(&namesink));
  SetLastError(0);
  if (bFree) FreeLibrary(hmodule);
  return OS_STS_SUCCESS;
}

EOSSTS OsResourcePlatformUpdate(const char* a_szFilename, const char* a_szResourceName, uint32_t a_u32Length,
                                const void* a_pvData) {
  const bool bRemove = !a_pvData || a_u32Length == 0;
  // The system's update calls trust the section's tree: a damaged one (or a
  // file that is no image) goes no further.
  const char* szReason = "";
  if (OsResourceSectionCheckFile(a_szFilename, &szReason) != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "BeginUpdateResource refused...<%s> %s", a_szFilename,
                szReason);
    SetLastError(0);
    return OS_STS_FAILURE;
  }
  const OsNativeString wszFile = OsPlatformNativePath(a_szFilename);
  const std::u16string wszName = OsUtf16FromUtf8(a_szResourceName);
  const LPCWSTR pwszType = reinterpret_cast<LPCWSTR>(RT_RCDATA);
  const WORD wNeutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
  // The resource may be there in other languages than the neutral one (as a
  // resource compiler writes it): those go, so that one copy remains.
  const LPCWSTR pwszName = ResourceName(wszName);
  const std::vector<WORD> vLanguages = ResourceLanguages(wszFile.c_str(), pwszName);

  const HANDLE hupdate = BeginUpdateResourceW(wszFile.c_str(), FALSE);
  if (!hupdate) {
    if (OsLogDebugOn()) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "BeginUpdateResource failed...<%s>", a_szFilename);
    }
    SetLastError(0);
    return OS_STS_FAILURE;
  }
  bool bDone = true;
  for (const WORD wLanguage : vLanguages) {
    if (wLanguage != wNeutral || bRemove) {
      bDone = bDone && UpdateResourceW(hupdate, pwszType, pwszName, wLanguage, nullptr, 0);
    }
  }
  if (bDone && !bRemove) {
    bDone = UpdateResourceW(hupdate, pwszType, pwszName, wNeutral, const_cast<void*>(a_pvData), a_u32Length);
  }
  if (!bDone) {
    if (OsLogDebugOn()) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "UpdateResource failed...<%s>", a_szResourceName);
    }
    EndUpdateResourceW(hupdate, TRUE);
    SetLastError(0);
    return OS_STS_FAILURE;
  }
  if (!EndUpdateResourceW(hupdate, FALSE)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "::EndUpdateResource failed...%s", a_szResourceName);
    SetLastError(0);
    return OS_STS_FAILURE;
  }
  return OS_STS_SUCCESS;
}
