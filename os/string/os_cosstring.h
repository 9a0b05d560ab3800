// Bounded text: every copy, append and format of the library goes through
// these functions. The caller passes the buffer and its capacity (terminator
// included); nothing is written beyond it, a written result is always
// terminated, and a failure (truncation, bad capacity) writes one log line
// instead of returning an error. A capacity of 0 writes nothing.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Largest valid capacity, and largest valid count of the N functions.
constexpr size_t OS_STR_CAPACITY_MAX = 0x7FFFFFFF;
constexpr size_t OS_STR_COUNT_MAX = 0x7FFFFFFE;

void SStrCpy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc);
void SStrNcpy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc, size_t a_sizetCount);
void SStrCat(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc);
void SStrNcat(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc, size_t a_sizetCount);

// Formatting: the length of the whole result, or -1 when it failed or was cut.
// SStrPrintf also sets the thread's last-error value to 0 on success.
int32_t SStrPrintf(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, ...)
    __attribute__((format(printf, 3, 4)));
int32_t SMbsPrintf(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, ...)
    __attribute__((format(printf, 3, 4)));
int32_t SStrVprintf(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, va_list a_valist);
int32_t SStrCatf(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, ...)
    __attribute__((format(printf, 3, 4)));
