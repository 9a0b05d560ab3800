// Win32 answers of the directory model. The common application-data and
// common desktop folders come from the shell's folder library
// "shfolder.dll", loaded from the system folder only (never from the
// program's folder or the current one) and asked in UTF-16, so that a folder
// whose name the ANSI code page cannot spell is still found. The module is
// the program, or for a dll entity the module that holds this library's code.
#include "cfg/os_coscfgdirsplatform.h"

#include "log/os_coslog.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include <windows.h>

#include <string>

namespace {

constexpr const char* kModule = "os_coscfg";
constexpr int kCsidlCommonAppData = 0x23;
constexpr int kCsidlCommonDesktop = 0x19;

using PfnShGetFolderPathW = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);

EOSSTS CopyLibraryPath(const wchar_t* a_wszNative, char* a_szPath, size_t a_sizetPath) {
  const std::string szPath = OsPlatformLibraryPath(a_wszNative);
  if (szPath.empty() || szPath.size() >= a_sizetPath) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Path does not fit its buffer...<%s>",
                szPath.c_str());
    return OS_STS_NOFILE;
  }
  SStrCpy(a_szPath, a_sizetPath, szPath.c_str());
  return OS_STS_SUCCESS;
}

// The shell's folder library from the system folder: by the system folder
// search where the system knows it, else by its full path.
HMODULE LoadShFolder() {
  HMODULE hModule = LoadLibraryExW(L"shfolder.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (hModule) return hModule;
  wchar_t wszPath[MAX_PATH + 16];
  const UINT uLen = GetSystemDirectoryW(wszPath, MAX_PATH);
  if (uLen == 0 || uLen >= MAX_PATH) return nullptr;
  std::wstring wszFull(wszPath, uLen);
  wszFull += L"\\shfolder.dll";
  return LoadLibraryW(wszFull.c_str());
}

EOSSTS ShellFolder(int a_iCsidl, char* a_szPath, size_t a_sizetPath) {
  HMODULE hModule = LoadShFolder();
  const auto pfn =
      hModule
          ? reinterpret_cast<PfnShGetFolderPathW>(reinterpret_cast<void*>(GetProcAddress(hModule, "SHGetFolderPathW")))
          : nullptr;
  if (!pfn) {
    if (hModule) FreeLibrary(hModule);
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "LoadLibrary failed...");
    SetLastError(ERROR_SUCCESS);
    return OS_STS_FAILURE;
  }
  wchar_t wszFolder[MAX_PATH] = {};
  const HRESULT hr = pfn(nullptr, a_iCsidl, nullptr, 0 /* SHGFP_TYPE_CURRENT */, wszFolder);
  FreeLibrary(hModule);
  if (FAILED(hr)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "SHGetFolderPath failed...0x%08lx %d",
                static_cast<unsigned long>(hr), a_iCsidl);
    SetLastError(ERROR_SUCCESS);
    return OS_STS_NOFILE;
  }
  return CopyLibraryPath(wszFolder, a_szPath, a_sizetPath);
}

}  // namespace

EOSSTS OsCfgDirsPlatformFolder(EOSCFGFOLDER a_eoscfgfolder, char* a_szPath, size_t a_sizetPath) {
  switch (a_eoscfgfolder) {
    case OS_CFG_FOLDER_COMMONAPPDATA: return ShellFolder(kCsidlCommonAppData, a_szPath, a_sizetPath);
    case OS_CFG_FOLDER_COMMONDESKTOP: return ShellFolder(kCsidlCommonDesktop, a_szPath, a_sizetPath);
    case OS_CFG_FOLDER_SYSTEM:
    case OS_CFG_FOLDER_WINDOWS: {
      wchar_t wszFolder[MAX_PATH] = {};
      const UINT uLen = a_eoscfgfolder == OS_CFG_FOLDER_SYSTEM ? GetSystemDirectoryW(wszFolder, MAX_PATH)
                                                               : GetWindowsDirectoryW(wszFolder, MAX_PATH);
      if (uLen == 0 || uLen >= MAX_PATH) {
        OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "GetSystemDirectory failed...%lu",
                    static_cast<unsigned long>(GetLastError()));
        SetLastError(ERROR_SUCCESS);
        return OS_STS_NOFILE;
      }
      return CopyLibraryPath(wszFolder, a_szPath, a_sizetPath);
    }
    default: return OS_STS_FAILURE;
  }
}

EOSSTS OsCfgDirsPlatformModule(EOSCFGENTITY a_eoscfgentity, char* a_szPath, size_t a_sizetPath) {
  HMODULE hModule = static_cast<HMODULE>(GetModule());
  if (a_eoscfgentity == OS_CFG_ENTITY_DLL) {
    HMODULE hCode = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&OsCfgDirsPlatformModule)), &hCode)) {
      hModule = hCode;
    }
  }
  wchar_t wszModule[MAX_PATH] = {};
  const DWORD dwLen = GetModuleFileNameW(hModule, wszModule, MAX_PATH);
  if (dwLen == 0 || dwLen >= MAX_PATH) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "GetModuleFileName failed...%lu",
                static_cast<unsigned long>(GetLastError()));
    SetLastError(ERROR_SUCCESS);
    return OS_STS_FAILURE;
  }
  return CopyLibraryPath(wszModule, a_szPath, a_sizetPath);
}

void OsCfgDirsPlatformFoldCase(char* a_szPath) {
  for (char* psz = a_szPath; psz && *psz; ++psz) {
    if (*psz >= 'A' && *psz <= 'Z') *psz = static_cast<char>(*psz - 'A' + 'a');
  }
}
