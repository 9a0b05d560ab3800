// Inside the locale module: the language table, and what each backend
// provides (code-page conversion, the user's language, the measurement
// system). Tests reach the backends through this header too.
#pragma once

#include "locale/os_coslocale.h"

#include <cstddef>
#include <cstdint>

// One row of the language table.
struct OsLanguageLookup {
  EOSLANGUAGE eoslanguageUse;      // the row to use when this row is selected
  const char* szLanguageCode;      // "L_" + language + country
  int32_t lLanguageId;             // Windows language identifier
  int32_t lCodePage;               // Windows code page
  const char* szTwainCapLanguage;  // TWAIN language name
  const char* szLanguage;          // lower-case name, "???" when none (never read)
  const char* szCountry;           // three-letter country, "???" when none (never read)
};

// Rows 0..116; walks start at row 1 and stop at the row that uses 116.
extern const OsLanguageLookup s_oslanguagelookup[OS_LANGUAGE_END + 1];

// Code page -> UTF-16 as MultiByteToWideChar(a_u32CodePage, 0, ...) does:
// converts a_cbSrc bytes (a NUL among them converts like any character).
// Returns the units written; 0 when the code page is unknown or the result
// needs more than a_cuDst units (the destination may then hold a part of it).
// A destination of 0 units measures: the units the conversion needs.
size_t OsLocaleCodePageToUtf16(uint32_t a_u32CodePage, const char* a_szSrc, size_t a_cbSrc, char16_t* a_wszDst,
                               size_t a_cuDst);

// UTF-16 -> code page as WideCharToMultiByte(a_u32CodePage, 0, ..., null, null)
// does, with the same contract.
size_t OsLocaleUtf16ToCodePage(uint32_t a_u32CodePage, const char16_t* a_wszSrc, size_t a_cuSrc, char* a_szDst,
                               size_t a_cbDst);

// The user's language identifier as the system reports it. Win32: the user
// interface language. POSIX: the locale environment, read as the `language`
// program reads it (LC_ALL, LC_MESSAGES, LANG).
uint16_t OsLocaleSystemLanguageId();

// The user locale's measurement system as Windows' LOCALE_IMEASURE text: "0"
// metric, "1" United States. False when the system gives no answer.
bool OsLocaleSystemMeasurement(char* a_szValue, size_t a_sizetValue);

// Where automatic selection asks for the user's language: the system by
// default; tests put another source in place. Returns the previous source;
// null restores the system.
using PFNOSLOCALELANGUAGEID = uint16_t (*)();
PFNOSLOCALELANGUAGEID OsLocaleLanguageIdSourceSet(PFNOSLOCALELANGUAGEID a_pfn);
