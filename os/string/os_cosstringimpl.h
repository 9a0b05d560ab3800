// What the files of the string module share: the capacity rule and the one
// way they log a failure. Not part of the module's interface.
#pragma once

#include "log/os_coslog.h"
#include "string/os_cosstring.h"

#include <cstddef>
#include <cstdint>

namespace osstring {

constexpr const char* kModule = "os_cosstring";

// Printed where a failure message would print a null text.
constexpr const char* kNullText = "(null)";

inline bool CapacityValid(size_t a_sizetCapacity) {
  return a_sizetCapacity != 0 && a_sizetCapacity <= OS_STR_CAPACITY_MAX;
}

// Failures are the rare path: the line writers stay out of line, and the
// inline wrappers below look for a log before calling them, so a failure
// costs next to nothing while no log service exists.
#define OS_STR_COLD __attribute__((cold, noinline))

OS_STR_COLD void WriteText(COsLog* a_poslog, int32_t a_lLine, const char* a_szFormat, const char* a_szText,
                           size_t a_sizetMax);
OS_STR_COLD void WriteWide(COsLog* a_poslog, int32_t a_lLine, const char* a_szFormat, const char16_t* a_wszText,
                           size_t a_sizetMax);

// One OS_LOG_ASSERT line "<message>" with a_szText in its %s placeholder.
inline void LogText(int32_t a_lLine, const char* a_szFormat, const char* a_szText) {
  if (COsLog* poslog = OsServicesLog()) WriteText(poslog, a_lLine, a_szFormat, a_szText, SIZE_MAX);
}

// The same with at most a_sizetMax bytes of a_szText (a counted source need
// not be terminated within its count). The message shows 511 bytes at most.
inline void LogTextN(int32_t a_lLine, const char* a_szFormat, const char* a_szText, size_t a_sizetMax) {
  if (COsLog* poslog = OsServicesLog()) WriteText(poslog, a_lLine, a_szFormat, a_szText, a_sizetMax);
}

// The same with at most a_sizetMax units of a wide text, written as UTF-8.
inline void LogWide(int32_t a_lLine, const char* a_szFormat, const char16_t* a_wszText, size_t a_sizetMax) {
  if (COsLog* poslog = OsServicesLog()) WriteWide(poslog, a_lLine, a_szFormat, a_wszText, a_sizetMax);
}

}  // namespace osstring
