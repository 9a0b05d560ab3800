#include "string/os_cosstring.h"

#include "log/os_coslog.h"
#include "platform/osplatform.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kModule = "os_cosstring";

// The bounded copy under every copy and append: copies at most a_sizetCount
// characters of a_szSrc into a window of a_sizetCapacity characters. Returns
// false when the window was full (the result is then cut and terminated).
bool BoundedCopy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc, size_t a_sizetCount) {
  const size_t sizetLen = a_szSrc ? strnlen(a_szSrc, a_sizetCount) : 0;
  if (sizetLen < a_sizetCapacity) {
    std::memcpy(a_szDst, a_szSrc, sizetLen);
    a_szDst[sizetLen] = '\0';
    return true;
  }
  std::memcpy(a_szDst, a_szSrc, a_sizetCapacity - 1);
  a_szDst[a_sizetCapacity - 1] = '\0';
  return false;
}

bool CapacityValid(size_t a_sizetCapacity) { return a_sizetCapacity != 0 && a_sizetCapacity <= OS_STR_CAPACITY_MAX; }

void LogFailure(int32_t a_lLine, const char* a_szMessage, const char* a_szSubject) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, "%s<%s>", a_szMessage, a_szSubject ? a_szSubject : "");
}

// Appends within the capacity: the window starts at the terminator of the text
// already in a_szDst, which must lie within the capacity.
bool BoundedAppend(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc, size_t a_sizetCount) {
  if (!a_szDst || !CapacityValid(a_sizetCapacity)) return false;
  const size_t sizetUsed = strnlen(a_szDst, a_sizetCapacity);
  if (sizetUsed == a_sizetCapacity) return false;
  return BoundedCopy(a_szDst + sizetUsed, a_sizetCapacity - sizetUsed, a_szSrc, a_sizetCount);
}

}  // namespace

void SStrCpy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) {
  if (!a_szDst || !CapacityValid(a_sizetCapacity) || !BoundedCopy(a_szDst, a_sizetCapacity, a_szSrc, SIZE_MAX)) {
    LogFailure(__LINE__, "SStrCpy failed...", a_szSrc);
  }
}

void SStrNcpy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc, size_t a_sizetCount) {
  if (!a_szDst || !CapacityValid(a_sizetCapacity)) {
    LogFailure(__LINE__, "SStrNcpy failed...", a_szSrc);
  } else if (a_sizetCount > OS_STR_COUNT_MAX) {
    a_szDst[0] = '\0';
    LogFailure(__LINE__, "SStrNcpy failed...", a_szSrc);
  } else if (!BoundedCopy(a_szDst, a_sizetCapacity, a_szSrc, a_sizetCount)) {
    LogFailure(__LINE__, "SStrNcpy failed...", a_szSrc);
  }
}

void SStrCat(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) {
  if (!BoundedAppend(a_szDst, a_sizetCapacity, a_szSrc, SIZE_MAX)) LogFailure(__LINE__, "SStrCat failed...", a_szSrc);
}

void SStrNcat(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc, size_t a_sizetCount) {
  if (a_sizetCount > OS_STR_COUNT_MAX || !BoundedAppend(a_szDst, a_sizetCapacity, a_szSrc, a_sizetCount)) {
    LogFailure(__LINE__, "SStrNcat failed...", a_szSrc);
  }
}

namespace {

// Formats into a window; -1 when the result was cut or the formatter failed.
int32_t BoundedFormat(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, va_list a_valist) {
  if (!a_szDst || !a_szFormat || !CapacityValid(a_sizetCapacity)) return -1;
  const int iLen = std::vsnprintf(a_szDst, a_sizetCapacity, a_szFormat, a_valist);
  if (iLen < 0) {
    a_szDst[0] = '\0';
    return -1;
  }
  return static_cast<size_t>(iLen) < a_sizetCapacity ? iLen : -1;
}

}  // namespace

int32_t SStrVprintf(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, va_list a_valist) {
  const int32_t lLen = BoundedFormat(a_szDst, a_sizetCapacity, a_szFormat, a_valist);
  if (lLen < 0) LogFailure(__LINE__, "SStrVprintf failed...", a_szFormat);
  return lLen;
}

int32_t SStrPrintf(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, ...) {
  va_list valist;
  va_start(valist, a_szFormat);
  const int32_t lLen = BoundedFormat(a_szDst, a_sizetCapacity, a_szFormat, valist);
  va_end(valist);
  if (lLen < 0) {
    LogFailure(__LINE__, "SStrPrintf failed...", a_szFormat);
  } else {
    OsPlatformLastErrorSet(0);
  }
  return lLen;
}

int32_t SMbsPrintf(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, ...) {
  va_list valist;
  va_start(valist, a_szFormat);
  const int32_t lLen = BoundedFormat(a_szDst, a_sizetCapacity, a_szFormat, valist);
  va_end(valist);
  if (lLen < 0) LogFailure(__LINE__, "SMbsPrintf failed...", a_szFormat);
  return lLen;
}

int32_t SStrCatf(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, ...) {
  // The existing text is measured within the capacity: text that leaves no
  // room fails without writing.
  const size_t sizetUsed = (a_szDst && CapacityValid(a_sizetCapacity)) ? strnlen(a_szDst, a_sizetCapacity) : 0;
  int32_t lLen = -1;
  if (a_szDst && CapacityValid(a_sizetCapacity) && sizetUsed < a_sizetCapacity) {
    va_list valist;
    va_start(valist, a_szFormat);
    lLen = BoundedFormat(a_szDst + sizetUsed, a_sizetCapacity - sizetUsed, a_szFormat, valist);
    va_end(valist);
  }
  if (lLen < 0) {
    LogFailure(__LINE__, "SStrCatf failed...", a_szFormat);
    return -1;
  }
  return static_cast<int32_t>(sizetUsed) + lLen;
}
