// Win32 backend of the platform layer. The last-error value is the system's;
// paths reach the system as UTF-16 with '\' separators.
#include "platform/osplatform.h"
#include "platform/osutf.h"

#include <windows.h>

#include <cstdlib>
#include <shellapi.h>

#include <algorithm>

// The system's per-thread value: any Win32 call between a failure and this read may replace it.
uint32_t OsPlatformLastErrorGet() { return GetLastError(); }

void OsPlatformLastErrorSet(uint32_t a_u32Error) { SetLastError(a_u32Error); }

// Several codes share a status: ERROR_PATH_NOT_FOUND and ERROR_NO_MORE_FILES give OS_STS_NOFILE,
// ERROR_INSUFFICIENT_BUFFER gives OS_STS_RESOURCE, and unlisted codes give OS_STS_FAILURE.
EOSSTS OsPlatformStatusFromError(uint32_t a_u32Error) {
  switch (a_u32Error) {
    case ERROR_SUCCESS: return OS_STS_SUCCESS;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_NO_MORE_FILES: return OS_STS_NOFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return OS_STS_ACCESSDENIED;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return OS_STS_SHARINGVIOLATION;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return OS_STS_EXISTS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_INSUFFICIENT_BUFFER:
    case ERROR_DISK_FULL:
    case ERROR_FILENAME_EXCED_RANGE: return OS_STS_RESOURCE;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_HANDLE: return OS_STS_BADARG;
    default: return OS_STS_FAILURE;
  }
}

// Stores nothing, unlike the POSIX version: GetLastError already is the last-error value.
EOSSTS OsPlatformStatusFromLastError() { return OsPlatformStatusFromError(GetLastError()); }

// Only an ASCII letter followed by ':' counts: "C:\x" gives 2, "1:x" and "\\srv\share" give 0.
size_t OsPlatformDrivePrefixLength(std::string_view a_szPath) {
  const bool bLetter = a_szPath.size() >= 2 &&
                       ((a_szPath[0] >= 'a' && a_szPath[0] <= 'z') || (a_szPath[0] >= 'A' && a_szPath[0] <= 'Z'));
  return bLetter && a_szPath[1] == ':' ? 2 : 0;
}

// A null path gives an empty text and "a/b" becomes "a\b"; the iterator copy carries char16_t
// units into wchar_t, both 16 bits on Windows.
OsNativeString OsPlatformNativePath(const char* a_szPath) {
  std::u16string wide = OsUtf16FromUtf8(a_szPath ? a_szPath : "");
  std::replace(wide.begin(), wide.end(), u'/', u'\\');
  return OsNativeString(wide.begin(), wide.end());
}

std::string OsPlatformLibraryPath(const OsNativeChar* a_szNative) {
  std::u16string_view wide;
  if (a_szNative) wide = std::u16string_view(reinterpret_cast<const char16_t*>(a_szNative), wcslen(a_szNative));
  std::string path = OsUtf8FromUtf16(wide);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

bool OsPlatformEnvGet(const char* a_szName, std::string& a_szValue) {
  if (!a_szName) return false;
  const std::u16string wszName = OsUtf16FromUtf8(a_szName);
  const wchar_t* pwszName = reinterpret_cast<const wchar_t*>(wszName.c_str());
  std::u16string wszValue(64, u'\0');
  for (;;) {
    // A zero return means either an unset variable or an empty value; clearing the error first
    // lets the check below tell them apart.
    SetLastError(ERROR_SUCCESS);
    const DWORD dwLen = GetEnvironmentVariableW(pwszName, reinterpret_cast<wchar_t*>(wszValue.data()),
                                                static_cast<DWORD>(wszValue.size()));
    if (dwLen == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
      a_szValue.clear();
      return true;
    }
    // A return smaller than the buffer is the length copied; otherwise the loop retries with the
    // size asked for, so a 100-unit value returns 101 once and then fits.
    if (dwLen < wszValue.size()) {
      wszValue.resize(dwLen);
      a_szValue = OsUtf8FromUtf16(wszValue);
      return true;
    }
    wszValue.resize(dwLen);  // dwLen is the size needed, terminator included
  }
}

bool OsPlatformEnvSet(const char* a_szName, const char* a_szValue) {
  if (!a_szName || !*a_szName) return false;
  const std::u16string wszName = OsUtf16FromUtf8(a_szName);
  const std::u16string wszValue = a_szValue ? OsUtf16FromUtf8(a_szValue) : std::u16string();
  const wchar_t* pwszName = reinterpret_cast<const wchar_t*>(wszName.c_str());
  const wchar_t* pwszValue = reinterpret_cast<const wchar_t*>(wszValue.c_str());
  // The C run time keeps a copy of its own (getenv, and what a child started
  // through it inherits): kept in step first, since it passes its change on
  // to the system, where an empty value would remove the name. The system's
  // own call then has the last word.
  _wputenv_s(pwszName, a_szValue ? pwszValue : L"");
  // Passing nullptr removes the variable from the system block; only this call decides the result.
  return SetEnvironmentVariableW(pwszName, a_szValue ? pwszValue : nullptr) != 0;
}

bool OsPlatformEnvList(std::vector<std::string>& a_vEntries) {
  a_vEntries.clear();
  // A snapshot of the block, handed back with FreeEnvironmentStringsW once copied.
  wchar_t* pwszBlock = GetEnvironmentStringsW();
  if (!pwszBlock) return false;
  // The block is a run of terminated texts closed by an empty one.
  for (const wchar_t* pwsz = pwszBlock; *pwsz; pwsz += wcslen(pwsz) + 1) {
    a_vEntries.push_back(OsUtf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(pwsz), wcslen(pwsz))));
  }
  FreeEnvironmentStringsW(pwszBlock);
  return true;
}

unsigned long OsPlatformProcessId() { return GetCurrentProcessId(); }

unsigned long OsPlatformThreadId() { return GetCurrentThreadId(); }

// x &= x - 1 clears the lowest set bit, so mask 0b1011 takes three steps and gives 3. A failed
// query or empty mask falls back to the system's processor count, and 0 becomes 1.
unsigned OsPlatformProcessorsUsable() {
  DWORD_PTR dwpProcess = 0;
  DWORD_PTR dwpSystem = 0;
  unsigned uCount = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &dwpProcess, &dwpSystem)) {
    for (; dwpProcess; dwpProcess &= dwpProcess - 1) uCount++;
  }
  if (uCount == 0) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    uCount = unsigned(si.dwNumberOfProcessors);
  }
  return uCount ? uCount : 1;
}

bool OsPlatformRemoveEmptyDirectory(const char* a_szPath) {
  if (!a_szPath || !*a_szPath) return false;
  // RemoveDirectoryW itself refuses a folder that still has entries; the reason stays in
  // GetLastError.
  return RemoveDirectoryW(OsPlatformNativePath(a_szPath).c_str()) != 0;
}

// The parameters are ignored: the UTF-16 command line is split again, and a failed split gives an
// empty list.
std::vector<std::string> OsPlatformArguments(int, char**) {
  std::vector<std::string> vArgs;
  int iArgc = 0;
  LPWSTR* apwszArgv = CommandLineToArgvW(GetCommandLineW(), &iArgc);
  if (!apwszArgv) return vArgs;
  for (int i = 0; i < iArgc; ++i) {
    vArgs.push_back(OsUtf8FromUtf16(reinterpret_cast<const char16_t*>(apwszArgv[i])));
  }
  // The array from CommandLineToArgvW is freed with LocalFree after its texts are copied.
  LocalFree(apwszArgv);
  return vArgs;
}
