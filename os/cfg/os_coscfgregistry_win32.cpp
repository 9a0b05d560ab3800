// Win32 registry reads: string values only, read as UTF-16 and handed back as
// UTF-8, always terminated.
#include "cfg/os_coscfginfoplatform.h"
#include "log/os_coslog.h"
#include "platform/osutf.h"

#include <windows.h>

#include <climits>
#include <vector>

namespace {
constexpr const char* kModule = "os_coscfg";

// Keeps the sizes passed to the %d fields of the log message within int.
int ClampInt(size_t a_sizet) { return a_sizet > INT_MAX ? INT_MAX : static_cast<int>(a_sizet); }
}  // namespace

EOSSTS OsCfgRegistryRead(EOSCFGREGISTRY a_eoscfgregistry, const char* a_szKeyPath, const char* a_szValueName,
                         char* a_szBuffer, size_t a_sizetBuffer) {
  // Any value other than local machine selects the current user; GetRegistryValue has already
  // refused other values.
  const HKEY hRoot = a_eoscfgregistry == OS_CFG_REGISTRY_LOCALMACHINE ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  const std::u16string wszPath = OsUtf16FromUtf8(a_szKeyPath);
  const std::u16string wszName = OsUtf16FromUtf8(a_szValueName);
  // wchar_t holds UTF-16 units on Win32, so the char16_t text is passed to the W functions without
  // conversion.
  const wchar_t* pwszName = reinterpret_cast<const wchar_t*>(wszName.c_str());

  HKEY hKey = nullptr;
  LONG lResult = RegOpenKeyExW(hRoot, reinterpret_cast<const wchar_t*>(wszPath.c_str()), 0, KEY_QUERY_VALUE, &hKey);
  if (lResult != ERROR_SUCCESS) {
    if (OsLogDebugOn()) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "RegOpenKeyEx failed...%d <%s>",
                  static_cast<int>(lResult), a_szKeyPath);
    }
    // Last-error is cleared, so a missing key or value shows up only as the OS_STS_BADARG return.
    SetLastError(ERROR_SUCCESS);
    return OS_STS_BADARG;
  }

  // Measure, then read; a value that grows in between is measured again.
  DWORD dwType = 0, dwBytes = 0;
  std::vector<char16_t> vwsz;
  // Each round measures and then reads. A read that reports ERROR_MORE_DATA starts another round.
  // After four rounds the loop stops, and a value that is still growing fails with that code.
  for (int iTry = 0; iTry < 4; ++iTry) {
    lResult = RegQueryValueExW(hKey, pwszName, nullptr, &dwType, nullptr, &dwBytes);
    if (lResult != ERROR_SUCCESS) break;
    // A value that is not a string ends the loop with lResult still ERROR_SUCCESS. The type check
    // after the loop then logs it as an error.
    if (dwType != REG_SZ && dwType != REG_EXPAND_SZ) break;
    // Allocates one unit more than measured and leaves it zero, so text stored without a
    // terminator still ends. For example, 10 bytes give 6 units, and the read is limited to the
    // first 10 bytes.
    vwsz.assign(dwBytes / sizeof(char16_t) + 1, u'\0');
    dwBytes = static_cast<DWORD>((vwsz.size() - 1) * sizeof(char16_t));
    lResult = RegQueryValueExW(hKey, pwszName, nullptr, &dwType, reinterpret_cast<BYTE*>(vwsz.data()), &dwBytes);
    if (lResult != ERROR_MORE_DATA) break;
  }
  // The key is closed on every path after a successful open, before any result is checked.
  RegCloseKey(hKey);

  if (lResult != ERROR_SUCCESS) {
    if (OsLogDebugOn()) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "RegQueryValueEx failed...%d <%s> <%s>",
                  static_cast<int>(lResult), a_szKeyPath, a_szValueName);
    }
    SetLastError(ERROR_SUCCESS);
    return OS_STS_BADARG;
  }
  if (dwType != REG_SZ && dwType != REG_EXPAND_SZ) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "RegQueryValueEx not a string...%d <%s> <%s>",
                static_cast<int>(dwType), a_szKeyPath, a_szValueName);
    return OS_STS_BADARG;
  }

  // The stored text need not be terminated; it ends at its first null.
  size_t sizetUnits = dwBytes / sizeof(char16_t);
  // An odd byte count loses its last byte in the division above. The scan then shortens the text
  // to its first null, if there is one.
  for (size_t i = 0; i < sizetUnits; ++i) {
    if (vwsz[i] == u'\0') {
      sizetUnits = i;
      break;
    }
  }
  // The first call measures the UTF-8 length without a terminator. A length equal to the buffer
  // size is refused, so one byte always remains for the terminator.
  const size_t sizetNeeded = OsUtf16ToUtf8(vwsz.data(), sizetUnits, nullptr, 0);
  if (sizetNeeded >= a_sizetBuffer) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR,
                "RegQueryValueEx buffer too small...<%s> <%s> (%d > %d)", a_szKeyPath, a_szValueName,
                ClampInt(sizetNeeded + 1), ClampInt(a_sizetBuffer));
    return OS_STS_RESOURCE;
  }
  OsUtf16ToUtf8(vwsz.data(), sizetUnits, a_szBuffer, a_sizetBuffer);
  // The terminator is written here, at the measured length.
  a_szBuffer[sizetNeeded] = '\0';
  return OS_STS_SUCCESS;
}
