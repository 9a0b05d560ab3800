// Copy, append and trim; searching, tokenising, measuring and the wildcard
// compare; line input.
#include "string/os_cosstring.h"

#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "platform/osutf.h"
#include "string/os_cosstringimpl.h"

#include <cstdio>
#include <cstring>

namespace osstring {

void WriteText(COsLog* a_poslog, int32_t a_lLine, const char* a_szFormat, const char* a_szText, size_t a_sizetMax) {
  if (!a_szText) {
    OsLogPrintf(a_poslog, kModule, a_lLine, OS_LOG_ASSERT, a_szFormat, kNullText);
  } else if (a_sizetMax == SIZE_MAX) {
    OsLogPrintf(a_poslog, kModule, a_lLine, OS_LOG_ASSERT, a_szFormat, a_szText);
  } else {
    char szText[512];
    const size_t sizetLen = strnlen(a_szText, a_sizetMax < sizeof(szText) ? a_sizetMax : sizeof(szText) - 1);
    std::memcpy(szText, a_szText, sizetLen);
    szText[sizetLen] = '\0';
    OsLogPrintf(a_poslog, kModule, a_lLine, OS_LOG_ASSERT, a_szFormat, szText);
  }
}

void WriteWide(COsLog* a_poslog, int32_t a_lLine, const char* a_szFormat, const char16_t* a_wszText,
               size_t a_sizetMax) {
  if (!a_wszText) {
    OsLogPrintf(a_poslog, kModule, a_lLine, OS_LOG_ASSERT, a_szFormat, kNullText);
    return;
  }
  // Units enough for the bytes shown; the converter stops before a character
  // that does not fit, and the zeros behind it terminate.
  char szText[512] = {};
  size_t sizetUnits = 0;
  while (sizetUnits < a_sizetMax && sizetUnits < sizeof(szText) && a_wszText[sizetUnits]) ++sizetUnits;
  OsUtf16ToUtf8(a_wszText, sizetUnits, szText, sizeof(szText) - 1);
  OsLogPrintf(a_poslog, kModule, a_lLine, OS_LOG_ASSERT, a_szFormat, szText);
}

}  // namespace osstring

using namespace osstring;

namespace {

// The count of the functions that take no count.
constexpr size_t kNoCount = SIZE_MAX;

inline bool CountValid(size_t a_sizetCount, bool a_bCounted) { return !a_bCounted || a_sizetCount <= OS_STR_COUNT_MAX; }

inline size_t Measure(const char* a_sz, size_t a_sizetMax) { return strnlen(a_sz, a_sizetMax); }

inline size_t Measure(const char16_t* a_wsz, size_t a_sizetMax) {
  size_t n = 0;
  while (n < a_sizetMax && a_wsz[n]) ++n;
  return n;
}

// The bounded copy under every copy and append: takes at most a_sizetCount
// characters of a_pSrc into a window of a_sizetCapacity (>= 1) characters.
// The source is read no further than the window needs. False when the window
// was full: the result is then cut to capacity - 1 characters, terminated.
template <class T>
inline bool CopyWindow(T* a_pDst, size_t a_sizetCapacity, const T* a_pSrc, size_t a_sizetCount) {
  const size_t sizetLen = Measure(a_pSrc, a_sizetCount < a_sizetCapacity ? a_sizetCount : a_sizetCapacity);
  if (sizetLen < a_sizetCapacity) {
    std::memmove(a_pDst, a_pSrc, sizetLen * sizeof(T));
    a_pDst[sizetLen] = 0;
    return true;
  }
  std::memmove(a_pDst, a_pSrc, (a_sizetCapacity - 1) * sizeof(T));
  a_pDst[a_sizetCapacity - 1] = 0;
  return false;
}

// Copy: the whole buffer is the window. A bad count empties the destination.
template <class T>
bool Copy(T* a_pDst, size_t a_sizetCapacity, const T* a_pSrc, size_t a_sizetCount, bool a_bCounted) {
  if (!a_pDst || !CapacityValid(a_sizetCapacity)) return false;
  if (!a_pSrc || !CountValid(a_sizetCount, a_bCounted)) {
    a_pDst[0] = 0;
    return false;
  }
  return CopyWindow(a_pDst, a_sizetCapacity, a_pSrc, a_sizetCount);
}

// Append: the window starts at the terminator of the text already there,
// which must lie within the capacity. A bad count changes nothing.
template <class T>
bool Append(T* a_pDst, size_t a_sizetCapacity, const T* a_pSrc, size_t a_sizetCount, bool a_bCounted) {
  if (!a_pDst || !a_pSrc || !CapacityValid(a_sizetCapacity) || !CountValid(a_sizetCount, a_bCounted)) return false;
  const size_t sizetUsed = Measure(a_pDst, a_sizetCapacity);
  if (sizetUsed == a_sizetCapacity) return false;
  return CopyWindow(a_pDst + sizetUsed, a_sizetCapacity - sizetUsed, a_pSrc, a_sizetCount);
}

}  // namespace

// A failure message shows the source, no further than its count.
void SStrCpy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) {
  if (!Copy(a_szDst, a_sizetCapacity, a_szSrc, kNoCount, false)) LogText(__LINE__, "SStrCpy failed...<%s>", a_szSrc);
}

void SStrNcpy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc, size_t a_sizetCount) {
  if (!Copy(a_szDst, a_sizetCapacity, a_szSrc, a_sizetCount, true)) {
    LogTextN(__LINE__, "SStrNcpy failed...<%s>", a_szSrc, a_sizetCount);
  }
}

void SStrCat(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) {
  if (!Append(a_szDst, a_sizetCapacity, a_szSrc, kNoCount, false)) LogText(__LINE__, "SStrCat failed...<%s>", a_szSrc);
}

void SStrNcat(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc, size_t a_sizetCount) {
  if (!Append(a_szDst, a_sizetCapacity, a_szSrc, a_sizetCount, true)) {
    LogTextN(__LINE__, "SStrNcat failed...<%s>", a_szSrc, a_sizetCount);
  }
}

void SMbsCpy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) {
  if (!Copy(a_szDst, a_sizetCapacity, a_szSrc, kNoCount, false)) LogText(__LINE__, "SMbsCpy failed...<%s>", a_szSrc);
}

void SMbsNcpy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc, size_t a_sizetCount) {
  if (!Copy(a_szDst, a_sizetCapacity, a_szSrc, a_sizetCount, true)) {
    LogTextN(__LINE__, "SMbsNcpy failed...<%s>", a_szSrc, a_sizetCount);
  }
}

void SMbsCat(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) {
  if (!Append(a_szDst, a_sizetCapacity, a_szSrc, kNoCount, false)) LogText(__LINE__, "SMbsCat failed...<%s>", a_szSrc);
}

void SMbsNcat(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc, size_t a_sizetCount) {
  if (!Append(a_szDst, a_sizetCapacity, a_szSrc, a_sizetCount, true)) {
    LogTextN(__LINE__, "SMbsNcat failed...<%s>", a_szSrc, a_sizetCount);
  }
}

void SWcsCpy(char16_t* a_wszDst, size_t a_sizetCapacity, const char16_t* a_wszSrc) {
  if (!Copy(a_wszDst, a_sizetCapacity, a_wszSrc, kNoCount, false)) {
    LogWide(__LINE__, "SWcsCpy failed...<%s>", a_wszSrc, kNoCount);
  }
}

void SWcsNcpy(char16_t* a_wszDst, size_t a_sizetCapacity, const char16_t* a_wszSrc, size_t a_sizetCount) {
  if (!Copy(a_wszDst, a_sizetCapacity, a_wszSrc, a_sizetCount, true)) {
    LogWide(__LINE__, "SWcsNcpy failed...<%s>", a_wszSrc, a_sizetCount);
  }
}

void SWcsCat(char16_t* a_wszDst, size_t a_sizetCapacity, const char16_t* a_wszSrc) {
  if (!Append(a_wszDst, a_sizetCapacity, a_wszSrc, kNoCount, false)) {
    LogWide(__LINE__, "SWcsCat failed...<%s>", a_wszSrc, kNoCount);
  }
}

// Its failures read like SWcsCat's.
void SWcsNcat(char16_t* a_wszDst, size_t a_sizetCapacity, const char16_t* a_wszSrc, size_t a_sizetCount) {
  if (!Append(a_wszDst, a_sizetCapacity, a_wszSrc, a_sizetCount, true)) {
    LogWide(__LINE__, "SWcsCat failed...<%s>", a_wszSrc, a_sizetCount);
  }
}

void SStrTrim(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) {
  if (!a_szDst || !a_szSrc || !CapacityValid(a_sizetCapacity)) {
    LogText(__LINE__, "SStrTrim failed...<%s>", a_szSrc);
    return;
  }
  const char* pFirst = a_szSrc;
  while (OsStrIsSpace(*pFirst)) ++pFirst;
  size_t sizetLen = std::strlen(pFirst);
  while (sizetLen > 0 && OsStrIsSpace(pFirst[sizetLen - 1])) --sizetLen;
  if (sizetLen >= a_sizetCapacity) {
    LogText(__LINE__, "SStrTrim failed...<%s>", a_szSrc);
    return;
  }
  std::memmove(a_szDst, pFirst, sizetLen);
  a_szDst[sizetLen] = '\0';
}

// Searching ------------------------------------------------------------------

namespace {

// The addresses of a call's arguments, printed as the library prints every
// address, so that the line reads alike on both backends.
void LogNullArgument(int32_t a_lLine, const void* a_p1, const void* a_p2) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, "argument is null...%s %s",
              OsMemPointerText(a_p1).c_str(), OsMemPointerText(a_p2).c_str());
}

}  // namespace

const char* SStrNstr(const char* a_szHaystack, const char* a_szNeedle, size_t a_sizetMax) {
  if (!a_szHaystack || !a_szNeedle) {
    LogNullArgument(__LINE__, a_szHaystack, a_szNeedle);
    return nullptr;
  }
  if (!*a_szNeedle) return (!*a_szHaystack && a_sizetMax >= 1) ? a_szHaystack : nullptr;
  for (size_t i = 0; i < a_sizetMax && a_szHaystack[i]; ++i) {
    size_t j = 0;
    while (a_szNeedle[j] && i + j < a_sizetMax && a_szHaystack[i + j] == a_szNeedle[j]) ++j;
    if (!a_szNeedle[j]) return a_szHaystack + i;
    // The haystack or the maximum ran out under a partial match: a later
    // start has even less room.
    if (i + j >= a_sizetMax || !a_szHaystack[i + j]) break;
  }
  return nullptr;
}

char* SStrNstr(char* a_szHaystack, const char* a_szNeedle, size_t a_sizetMax) {
  return const_cast<char*>(SStrNstr(static_cast<const char*>(a_szHaystack), a_szNeedle, a_sizetMax));
}

namespace {

template <class T>
inline bool IsDelimiter(T a_c, const T* a_pDelimiters) {
  for (const T* p = a_pDelimiters; *p; ++p) {
    if (*p == a_c) return true;
  }
  return false;
}

template <class T>
T* Tokenise(T* a_pText, const T* a_pDelimiters, T** a_ppContext) {
  T* p = a_pText ? a_pText : *a_ppContext;
  if (!p) return nullptr;
  while (*p && IsDelimiter(*p, a_pDelimiters)) ++p;
  if (!*p) {
    *a_ppContext = p;
    return nullptr;
  }
  T* pToken = p;
  while (*p && !IsDelimiter(*p, a_pDelimiters)) ++p;
  if (*p) *p++ = 0;
  *a_ppContext = p;
  return pToken;
}

}  // namespace

char* SStrTok(char* a_szText, const char* a_szDelimiters, char** a_pszContext) {
  if (!a_szDelimiters || !a_pszContext) {
    LogNullArgument(__LINE__, a_szDelimiters, a_pszContext);
    return nullptr;
  }
  return Tokenise(a_szText, a_szDelimiters, a_pszContext);
}

char16_t* SWcsTok(char16_t* a_wszText, const char16_t* a_wszDelimiters, char16_t** a_pwszContext) {
  if (!a_wszDelimiters || !a_pwszContext) {
    LogNullArgument(__LINE__, a_wszDelimiters, a_pwszContext);
    return nullptr;
  }
  return Tokenise(a_wszText, a_wszDelimiters, a_pwszContext);
}

// Measuring and scanning -------------------------------------------------------

int32_t SStrLen(const char* a_szText, size_t a_sizetMax) {
  if (a_szText && CapacityValid(a_sizetMax)) {
    const size_t sizetLen = strnlen(a_szText, a_sizetMax);
    if (sizetLen < a_sizetMax) return static_cast<int32_t>(sizetLen);
  }
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "StringCchLength failed...");
  return -1;
}

const char* SStrSkipSpace(const char* a_szSrc) {
  if (!a_szSrc) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szSrc is null...");
    return nullptr;
  }
  while (OsStrIsSpace(*a_szSrc)) ++a_szSrc;
  return a_szSrc;
}

char* SStrSkipSpace(char* a_szSrc) { return const_cast<char*>(SStrSkipSpace(static_cast<const char*>(a_szSrc))); }

const char* SStrSkipToSpace(const char* a_szSrc) {
  if (!a_szSrc) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szSrc is null...");
    return nullptr;
  }
  while (*a_szSrc && !OsStrIsSpace(*a_szSrc)) ++a_szSrc;
  return a_szSrc;
}

char* SStrSkipToSpace(char* a_szSrc) { return const_cast<char*>(SStrSkipToSpace(static_cast<const char*>(a_szSrc))); }

int32_t SStrWildCmp(const char* a_szPattern, const char* a_szText) {
  if (!a_szPattern || !a_szText) {
    LogNullArgument(__LINE__, a_szPattern, a_szText);
    return 1;
  }
  const char* p = a_szPattern;
  const char* t = a_szText;
  // Up to the first star every character must match in place.
  while (*t && *p != '*') {
    if (*p != '?' && *p != *t) return 1;
    ++p;
    ++t;
  }
  // After a star, a mismatch retries the rest of the pattern one character
  // further into the text. Only the last star ever needs retrying.
  const char* pStar = nullptr;
  const char* tRetry = nullptr;
  while (*t) {
    if (*p == '*') {
      if (!*++p) return 0;
      pStar = p;
      tRetry = t + 1;
    } else if (*p && (*p == '?' || *p == *t)) {
      ++p;
      ++t;
    } else if (pStar) {
      p = pStar;
      t = tRetry++;
    } else {
      return 1;
    }
  }
  while (*p == '*') ++p;
  return *p ? 1 : 0;
}

size_t SMbsToWcsLength(const char* a_szText) {
  if (!a_szText) {
    LogText(__LINE__, "MultiByteToWideChar failed <%s>", a_szText);
    return 0;
  }
  const size_t sizetBytes = std::strlen(a_szText);
  if (sizetBytes == 0) return 0;
  const size_t sizetUnits = OsUtf8ToUtf16(a_szText, sizetBytes, nullptr, 0);
  // The system's converter counts in int: beyond that it fails.
  if (sizetBytes > OS_STR_CAPACITY_MAX || sizetUnits > OS_STR_CAPACITY_MAX) {
    LogText(__LINE__, "MultiByteToWideChar failed <%s>", a_szText);
    return 0;
  }
  return sizetUnits;
}

char* SStrGets(char* a_szBuffer, size_t a_sizetCapacity) {
  if (!a_szBuffer || !CapacityValid(a_sizetCapacity)) {
    LogText(__LINE__, "SStrGets failed...<%s>", "");
    return nullptr;
  }
  a_szBuffer[0] = '\0';
  if (!std::fgets(a_szBuffer, static_cast<int>(a_sizetCapacity), stdin)) {
    a_szBuffer[0] = '\0';
    return nullptr;
  }
  const size_t sizetLen = std::strlen(a_szBuffer);
  if (sizetLen > 0 && a_szBuffer[sizetLen - 1] == '\n') a_szBuffer[sizetLen - 1] = '\0';
  return a_szBuffer;
}
