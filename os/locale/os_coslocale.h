// The locale service: the program's language and the library's text
// conversions.
//
// The language is one row of a fixed table (s_oslanguagelookup) that ties
// together the TWAIN language name, the Windows language identifier, the
// library's language code ("L_EN_USA") and the Windows code page of each
// language. Rows 2..115 are languages; row 1 stands for automatic selection,
// row 116 ends the table. Every row names the row to use when it is selected;
// the languages the suite supports use themselves, so after any selection the
// current row is one of them.
//
// The process-wide reference OsServicesLocale() is empty before start-up and
// after stop. Construction selects English (row 49) and makes the object the
// process-wide reference. The current row is read by any thread and set by
// one (start-up, the program's language selection).
//
// Conversions take (destination, capacity, source) and return the units
// written including the terminator, or 0 on failure. A failure logs one line
// and leaves an empty text (when the destination can hold a terminator);
// nothing is ever written beyond the capacity. Four of them depend on no
// language and are static, so they work without a locale object:
// CopyStringFromMultibyte, CopyMultibyteFromString, CopyUtf8FromUnicode and
// CopyStringFromUtf8. UTF-8 <-> UTF-16 is the library's own code on both
// backends, with the substitution of the Windows code-page calls: an invalid
// UTF-8 sequence becomes U+FFFD, an unpaired surrogate becomes U+FFFD.
//
// The code page of the current row: Win32 converts with the system's
// MultiByteToWideChar / WideCharToMultiByte (flags 0, no default character).
// POSIX takes each code page's tables from glibc's iconv once, at its first
// use, and applies the Windows rules to them: bytes Windows maps and iconv
// does not (the C1 bytes, the code page's few private-use bytes) map as on
// Windows; an invalid or incomplete double-byte sequence becomes the code
// page's default character (U+30FB for 932, '?' elsewhere), a lead byte takes
// the next byte with it unless that is the end or a NUL; a character the code
// page cannot hold becomes '?', one per UTF-16 unit. What stays different on
// POSIX: Windows' best-fit replacements (U+0100 becomes 'A' in 1252) give '?',
// the user-defined (EUDC) double-byte areas give the default character instead
// of private-use characters, and code page 1361 keeps glibc's mapping of the
// Hangul filler jamo.
#pragma once

#include "platform/ostypes.h"

#include <atomic>

// A row of the language table.
enum EOSLANGUAGE : int32_t {
  OS_LANGUAGE_NONE = 0,
  OS_LANGUAGE_AUTO = 1,   // automatic selection from the user's settings
  OS_LANGUAGE_FIRST = 2,  // first language row
  OS_LANGUAGE_ENGLISH_UK = 48,
  OS_LANGUAGE_ENGLISH_USA = 49,
  OS_LANGUAGE_JAPANESE = 74,
  OS_LANGUAGE_LAST = 115,  // last language row
  OS_LANGUAGE_END = 116,   // end of the table; its row uses itself
};

// Answers of GetMeasurementSystem.
enum : int32_t {
  OS_MEASUREMENT_METRIC = 1,
  OS_MEASUREMENT_US = 2,
};

class COsLocale {
public:
  static constexpr int32_t OS_LANGUAGE_ENGLISH = OS_LANGUAGE_ENGLISH_USA;

  COsLocale();
  ~COsLocale();
  COsLocale(const COsLocale&) = delete;
  COsLocale& operator=(const COsLocale&) = delete;

  // Selection. By number: 2..115 select that row, 0 and 1 select
  // automatically; then the row's "use" row becomes current. Returns 0, or 3
  // for a number outside 0..115 (current row kept).
  EOSSTS SetLanguage(int32_t a_eoslanguage);
  // By text: "auto" selects automatically, "jp_jpn" selects Japanese, any
  // other text is a language code without its "L_" ("fr_fra", any case).
  // Returns 0, or 1 when the text names no language (current row kept).
  EOSSTS SetLanguage(const char* a_szLanguage);

  // The current row and its fields.
  EOSLANGUAGE GetLanguage() const { return m_eoslanguage.load(std::memory_order_relaxed); }
  const char* GetLanguageName() const;   // its language code, "L_EN_USA"
  int32_t GetLanguageId() const;         // its Windows language identifier
  int32_t GetCodePage() const;           // its Windows code page
  const char* GetTwainLanguage() const;  // its TWAIN name, "TWLG_ENGLISH_USA"

  // Table lookups from row 1; 0 when nothing matches.
  static EOSLANGUAGE GetLanguageFromId(int32_t a_lLanguageId);
  static EOSLANGUAGE GetLanguageFromName(const char* a_szLanguageCode);  // ignoring case
  static EOSLANGUAGE GetIdFromTWAIN(const char* a_szTwainLanguage);      // exact
  // The language code of rows 1..115; null (and a log line) otherwise.
  static const char* GetNameFromLanguage(int32_t a_eoslanguage);
  // The supported row a row ends at; 0 (and a log line) for a row outside 0..116.
  static EOSLANGUAGE GetSupportedLanguage(int32_t a_eoslanguage);

  // OS_MEASUREMENT_METRIC or OS_MEASUREMENT_US: the configuration item
  // ForceMeasurement when it says 1 or 2, else the user locale's system.
  int32_t GetMeasurementSystem() const;

  // Narrow copies (SStrCpy): the length of the copy + 1.
  static int32_t CopyStringFromMultibyte(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc);
  static int32_t CopyMultibyteFromString(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc);

  // Current code page -> UTF-16; the conversion may use all a_sizetCapacity units.
  int32_t CopyUnicodeFromString(char16_t* a_wszDst, size_t a_sizetCapacity, const char* a_szSrc) const;
  // UTF-16 -> current code page; the conversion may use all a_sizetCapacity bytes.
  int32_t CopyStringFromUnicode(char* a_szDst, size_t a_sizetCapacity, const char16_t* a_wszSrc) const;
  // Current code page -> UTF-8 through UTF-16; each step may use a_sizetCapacity - 1
  // units. An empty source gives an empty text and returns 0.
  int32_t CopyUtf8FromMultibyte(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) const;
  // UTF-8 -> current code page through UTF-16 (at most 8,191 units); the result
  // may use a_sizetCapacity - 1 bytes. An empty source gives an empty text and returns 0.
  int32_t CopyMultibyteFromUtf8(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) const;
  // UTF-16 -> UTF-8; the conversion may use a_sizetCapacity - 1 bytes. A source
  // length of -1 converts up to and including the terminator; an explicit length
  // converts that many units, terminates the result and returns the bytes the
  // units gave (a terminator counts only when it was among them).
  static int32_t CopyUtf8FromUnicode(char* a_szDst, size_t a_sizetCapacity, const char16_t* a_wszSrc,
                                     int32_t a_lSrcLength = -1);
  // UTF-8 -> UTF-16; the conversion may use a_sizetCapacity - 1 units.
  static int32_t CopyStringFromUtf8(char16_t* a_wszDst, size_t a_sizetCapacity, const char* a_szSrc);
  // UTF-16 -> current code page; the conversion may use a_sizetCapacity - 1 bytes.
  int32_t CopyMultibyteFromUnicode(char* a_szDst, size_t a_sizetCapacity, const char16_t* a_wszSrc) const;
  // Current code page -> UTF-16 into a destination of a_sizetBytes bytes
  // (a_sizetBytes / 2 units).
  int32_t CopyUnicodeFromMultibyte(char16_t* a_wszDst, size_t a_sizetBytes, const char* a_szSrc) const;

private:
  std::atomic<EOSLANGUAGE> m_eoslanguage;
};

// The process-wide locale reference; null before start-up and after stop.
COsLocale* OsServicesLocale();
void OsServicesLocaleSet(COsLocale* a_poslocale);
