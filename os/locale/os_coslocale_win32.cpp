// Win32 backend of the locale service: the system's code-page calls, the user
// interface language and the user locale's measurement system. A conversion
// that fails says so by its result and leaves the thread's last error clear.
#include "locale/os_coslocaleplatform.h"

#include <windows.h>

#include <climits>

size_t OsLocaleCodePageToUtf16(uint32_t a_u32CodePage, const char* a_szSrc, size_t a_cbSrc, char16_t* a_wszDst,
                               size_t a_cuDst) {
  if (!a_szSrc || a_cbSrc == 0 || a_cbSrc > INT_MAX) return 0;
  const int iDst = a_wszDst ? static_cast<int>(a_cuDst > INT_MAX ? INT_MAX : a_cuDst) : 0;
  const int iUnits = MultiByteToWideChar(a_u32CodePage, 0, a_szSrc, static_cast<int>(a_cbSrc),
                                         reinterpret_cast<wchar_t*>(a_wszDst), iDst);
  if (iUnits <= 0) {
    SetLastError(0);  // the result reports the failure
    return 0;
  }
  return static_cast<size_t>(iUnits);
}

size_t OsLocaleUtf16ToCodePage(uint32_t a_u32CodePage, const char16_t* a_wszSrc, size_t a_cuSrc, char* a_szDst,
                               size_t a_cbDst) {
  if (!a_wszSrc || a_cuSrc == 0 || a_cuSrc > INT_MAX) return 0;
  const int iDst = a_szDst ? static_cast<int>(a_cbDst > INT_MAX ? INT_MAX : a_cbDst) : 0;
  const int iBytes = WideCharToMultiByte(a_u32CodePage, 0, reinterpret_cast<const wchar_t*>(a_wszSrc),
                                         static_cast<int>(a_cuSrc), a_szDst, iDst, nullptr, nullptr);
  if (iBytes <= 0) {
    SetLastError(0);  // the result reports the failure
    return 0;
  }
  return static_cast<size_t>(iBytes);
}

// Every system the library runs on has a user-interface language of its own,
// apart from the user's locale.
uint16_t OsLocaleSystemLanguageId() { return GetUserDefaultUILanguage(); }

bool OsLocaleSystemMeasurement(char* a_szValue, size_t a_sizetValue) {
  if (!a_szValue || a_sizetValue == 0 || a_sizetValue > INT_MAX) return false;
  return GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, a_szValue, static_cast<int>(a_sizetValue)) > 0;
}
