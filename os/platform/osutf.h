// UTF-8 <-> UTF-16, our own code on both backends: no iconv, no locale object.
//
// Substitution follows the Windows code-page calls with flags 0: an invalid
// UTF-8 sequence becomes one U+FFFD per maximal ill-formed subpart, and an
// unpaired surrogate in UTF-16 becomes U+FFFD (EF BF BD).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Converts a_cbSrc bytes of UTF-8. Writes at most a_cuDst units (no terminator)
// and returns the number of units the whole conversion needs, so a null or too
// small destination measures.
size_t OsUtf8ToUtf16(const char* a_szSrc, size_t a_cbSrc, char16_t* a_wszDst, size_t a_cuDst);

// Converts a_cuSrc units of UTF-16. Writes at most a_cbDst bytes (no terminator)
// and returns the number of bytes the whole conversion needs. Never cuts a
// character: when the next one does not fit, writing stops before it.
size_t OsUtf16ToUtf8(const char16_t* a_wszSrc, size_t a_cuSrc, char* a_szDst, size_t a_cbDst);

// The units of a terminated UTF-16 text before its terminator.
size_t OsUtf16Length(const char16_t* a_wsz);

std::u16string OsUtf16FromUtf8(std::string_view a_sz);
std::string OsUtf8FromUtf16(std::u16string_view a_wsz);
