// Bounded text: every copy, append and format of the library goes through
// these functions. The caller passes the buffer and its capacity in characters
// (bytes for narrow text, 16-bit units for wide text), terminator included.
// Nothing is written beyond the capacity, a written result is always
// terminated, and a failure (truncation, bad capacity, bad argument) writes one
// log line at OS_LOG_ASSERT instead of returning an error code.
//
// - A capacity is valid from 1 to OS_STR_CAPACITY_MAX; a capacity of 0 (or
//   above the maximum) fails and writes nothing, in every function.
// - Copies that do not fit keep the first capacity - 1 characters, terminated.
// - Appends measure the text already in the destination within the capacity;
//   without a terminator there they fail and write nothing.
// - The N functions take at most a count of characters (0 to OS_STR_COUNT_MAX)
//   from the source; a larger count fails (Ncpy leaves the destination empty,
//   Ncat leaves it unchanged).
// - The SMbs functions are the SStr functions under their own names (their log
//   lines name them); SMbsPrintf, unlike SStrPrintf, leaves the last-error
//   value alone.
// - Wide text is UTF-16 in char16_t on both backends. The wide functions write
//   their source into a failure message as UTF-8 (at most 511 bytes of it,
//   never cutting a character).
// - White space is the six ASCII characters space, \t, \n, \v, \f and \r,
//   whatever the C locale says; bytes 0x80 and above never are.
//
// No function allocates memory or keeps state: all are reentrant and usable
// before the services start and after they stop (their log lines are dropped
// then). Null pointers are bad arguments: they are logged, never dereferenced
// (a copy of a null source leaves the destination empty, an append leaves it
// unchanged).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Largest valid capacity, and largest valid count of the N functions.
constexpr size_t OS_STR_CAPACITY_MAX = 0x7FFFFFFF;
constexpr size_t OS_STR_COUNT_MAX = 0x7FFFFFFE;

// mingw's plain "printf" archetype checks Microsoft's directives; the library
// formats with ISO C's on both backends.
#if defined(__MINGW32__)
#define OS_STR_PRINTF_FORMAT(a_fmt, a_first) __attribute__((format(gnu_printf, a_fmt, a_first)))
#else
#define OS_STR_PRINTF_FORMAT(a_fmt, a_first) __attribute__((format(printf, a_fmt, a_first)))
#endif

// True for the six white-space characters.
constexpr bool OsStrIsSpace(char a_c) {
  return a_c == ' ' || a_c == '\t' || a_c == '\n' || a_c == '\v' || a_c == '\f' || a_c == '\r';
}

// Copy and append ----------------------------------------------------------

void SStrCpy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc);
void SStrNcpy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc, size_t a_sizetCount);
void SStrCat(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc);
void SStrNcat(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc, size_t a_sizetCount);

void SMbsCpy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc);
void SMbsNcpy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc, size_t a_sizetCount);
void SMbsCat(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc);
void SMbsNcat(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc, size_t a_sizetCount);

void SWcsCpy(char16_t* a_wszDst, size_t a_sizetCapacity, const char16_t* a_wszSrc);
void SWcsNcpy(char16_t* a_wszDst, size_t a_sizetCapacity, const char16_t* a_wszSrc, size_t a_sizetCount);
void SWcsCat(char16_t* a_wszDst, size_t a_sizetCapacity, const char16_t* a_wszSrc);
void SWcsNcat(char16_t* a_wszDst, size_t a_sizetCapacity, const char16_t* a_wszSrc, size_t a_sizetCount);

// Copies a_szSrc without its leading and trailing white space. When the
// trimmed text does not fit, the destination is left unchanged. The
// destination may be the source buffer itself.
void SStrTrim(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc);

// Formatting ---------------------------------------------------------------
// Each returns the length of the whole result (terminator excluded), or -1
// when it did not fit (the destination then holds the first capacity - 1
// characters) or the format was bad. The directives are ISO C's.

// Sets the thread's last-error value to 0 on success.
int32_t SStrPrintf(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, ...) OS_STR_PRINTF_FORMAT(3, 4);
int32_t SMbsPrintf(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, ...) OS_STR_PRINTF_FORMAT(3, 4);
int32_t SStrVprintf(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, va_list a_valist)
    OS_STR_PRINTF_FORMAT(3, 0);
// Formats at the end of the text already in the destination and returns the
// length of the whole string. Existing text that leaves no room (no terminator
// within the capacity) fails without writing.
int32_t SStrCatf(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, ...) OS_STR_PRINTF_FORMAT(3, 4);

// Wide formatting, the same on both backends (our own formatter, not the C
// library's wide printf). The length is in 16-bit units. Directives:
//   %d %i %u %o %x %X   with the length modifiers hh h l ll j z t
//   %c                  a narrow character (int); bytes 0x80 and above give U+FFFD
//   %lc                 a UTF-16 unit (char16_t, passed as int)
//   %s                  a narrow UTF-8 string, converted to UTF-16
//   %ls                 a wide string (const char16_t*); the only wide argument
//   %p                  a pointer as upper-case hex digits, two per byte of a pointer
//   %e %E %f %F %g %G %a %A   double (L: long double); at most 511 characters each
//   %%
// with the flags - + space # 0, a width and a precision (digits or *). The
// precision of %s and %ls counts UTF-16 units and never splits a surrogate
// pair. %n and anything else are format errors (-1). A null %s or %ls prints
// "(null)".
int32_t SWcsPrintf(char16_t* a_wszDst, size_t a_sizetCapacity, const char16_t* a_wszFormat, ...);

// Numbers ------------------------------------------------------------------

// The digits of a_lValue in a_lRadix (2 to 36), lower-case letters above 9.
// Radix 10 writes a negative value with a leading '-'; any other radix writes
// the value's bits as an unsigned number. When the digits, sign and terminator
// do not fit or the radix is bad, the buffer is left empty. Returns the buffer.
char* SStrFromNum(int32_t a_lValue, char* a_szBuffer, size_t a_sizetCapacity, int32_t a_lRadix);
char* SMbsFromNum(int32_t a_lValue, char* a_szBuffer, size_t a_sizetCapacity, int32_t a_lRadix);
char* SStrFromNum64(int64_t a_s64Value, char* a_szBuffer, size_t a_sizetCapacity, int32_t a_lRadix);

// Exactly 8 lower-case hex digits, zero-padded, and the terminator: returns 8.
// A capacity below 9 leaves the buffer empty and returns 0.
int32_t SStrHexFromNum(char* a_szBuffer, size_t a_lValueSizeInBytes, uint32_t a_u32Value);

// Hex digits after an optional "0x"/"0X", up to the first other character,
// in 32 bits (only the last 8 digits count). No sign, no white space skipped.
uint32_t SStrHexToNum(const char* a_szText);
// The same from at most a_sizetCount characters after the prefix.
uint32_t SStrNhexToNum(const char* a_szText, size_t a_sizetCount);

// A version stored as one decimal integer whose last six digits hold three
// two-digit fields (4050102 is 4.5.1.2), printed dotted: trailing zero fields
// after the minor one are left out. The text is read like atoi, clamped to the
// 32-bit range; a zero value is logged as an error and printed as 0.0.
void SStrVersionFromNum(char* a_szDst, size_t a_sizetCapacity, const char* a_szText);

// Searching, scanning and measuring ----------------------------------------

// The first occurrence of the needle that ends within the first a_sizetMax
// characters of the haystack, or null.
const char* SStrNstr(const char* a_szHaystack, const char* a_szNeedle, size_t a_sizetMax);
char* SStrNstr(char* a_szHaystack, const char* a_szNeedle, size_t a_sizetMax);

// Reentrant tokenisers: pass the text on the first call and null afterwards;
// the position lives in the caller's a_pszContext. Runs of delimiters are
// skipped; each token is ended in place. Null when no token is left.
char* SStrTok(char* a_szText, const char* a_szDelimiters, char** a_pszContext);
char16_t* SWcsTok(char16_t* a_wszText, const char16_t* a_wszDelimiters, char16_t** a_pwszContext);

// The length of a text whose terminator lies within the first a_sizetMax
// characters; -1 otherwise (and for a null text or a bad maximum).
int32_t SStrLen(const char* a_szText, size_t a_sizetMax);

// The first character that is not white space / that is white space (or the
// terminator). Null for a null text.
const char* SStrSkipSpace(const char* a_szSrc);
char* SStrSkipSpace(char* a_szSrc);
const char* SStrSkipToSpace(const char* a_szSrc);
char* SStrSkipToSpace(char* a_szSrc);

// 0 when the text matches the pattern: '*' matches any run of characters
// (the empty one too), '?' exactly one, anything else itself, case included.
// Non-zero otherwise.
int32_t SStrWildCmp(const char* a_szPattern, const char* a_szText);

// The number of UTF-16 units a UTF-8 text converts to, terminator excluded.
size_t SMbsToWcsLength(const char* a_szText);

// Reads one line of at most capacity - 1 bytes from standard input and drops
// its line feed. Null at end of input or on a read error (the buffer is then
// empty).
char* SStrGets(char* a_szBuffer, size_t a_sizetCapacity);
