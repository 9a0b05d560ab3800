// The printf family: narrow text through the C library's formatter, wide
// text through our own, so that both backends format UTF-16 alike.
#include "string/os_cosstring.h"

#include "log/os_coslog.h"
#include "platform/osplatform.h"
#include "platform/osutf.h"
#include "string/os_cosstringimpl.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

using namespace osstring;

namespace {

// Formats into a window of a_sizetCapacity characters: the length of the
// whole result, or -1 when it did not fit (the window then holds its first
// capacity - 1 characters) or the formatter failed (the window is emptied).
int32_t FormatWindow(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, va_list a_valist) {
  // vsnprintf returns the length the whole result would need, not what it wrote, so a value at or
  // above the capacity means the text was cut. For example, capacity 4 and "hello" return 5, the
  // window holds "hel" and this function gives -1.
  const int iLen = std::vsnprintf(a_szDst, a_sizetCapacity, a_szFormat, a_valist);
  // A negative result is a formatter error, and the window's content is then not defined by the C
  // library, so its first character is cleared.
  if (iLen < 0) {
    a_szDst[0] = '\0';
    return -1;
  }
  return static_cast<size_t>(iLen) < a_sizetCapacity ? iLen : -1;
}

int32_t Format(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, va_list a_valist) {
  // A null destination or a capacity outside the module's range fails before any write, since no
  // window is known that may be written to.
  if (!a_szDst || !CapacityValid(a_sizetCapacity)) return -1;
  // A null format still leaves a valid destination holding an empty string, so a caller that
  // ignores the result reads "" rather than old text.
  if (!a_szFormat) {
    a_szDst[0] = '\0';
    return -1;
  }
  return FormatWindow(a_szDst, a_sizetCapacity, a_szFormat, a_valist);
}

}  // namespace

// The caller's va_list is consumed here, so the caller cannot reuse it afterwards without making
// its own va_copy first.
int32_t SStrVprintf(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, va_list a_valist) {
  const int32_t lLen = Format(a_szDst, a_sizetCapacity, a_szFormat, a_valist);
  if (lLen < 0) LogText(__LINE__, "SStrVprintf failed...<%s>", a_szFormat);
  return lLen;
}

int32_t SStrPrintf(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, ...) {
  va_list valist;
  va_start(valist, a_szFormat);
  const int32_t lLen = Format(a_szDst, a_sizetCapacity, a_szFormat, valist);
  va_end(valist);
  if (lLen < 0) {
    LogText(__LINE__, "SStrPrintf failed...<%s>", a_szFormat);
  } else {
    // Only this variant resets the platform's last error on success; SMbsPrintf formats
    // identically but leaves the last error as it was.
    OsPlatformLastErrorSet(0);
  }
  return lLen;
}

int32_t SMbsPrintf(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, ...) {
  va_list valist;
  va_start(valist, a_szFormat);
  const int32_t lLen = Format(a_szDst, a_sizetCapacity, a_szFormat, valist);
  va_end(valist);
  if (lLen < 0) LogText(__LINE__, "SMbsPrintf failed...<%s>", a_szFormat);
  return lLen;
}

// The result is the length of the whole text, old plus new. For example, capacity 10 holding "abc"
// plus "de" formats into the 7-unit window at offset 3 and returns 5. Nine more characters would
// cut the tail and return -1, with "abc" kept.
int32_t SStrCatf(char* a_szDst, size_t a_sizetCapacity, const char* a_szFormat, ...) {
  // The existing text is measured within the capacity, so a destination
  // without a terminator is never read beyond it.
  int32_t lLen = -1;
  if (a_szDst && a_szFormat && CapacityValid(a_sizetCapacity)) {
    const size_t sizetUsed = strnlen(a_szDst, a_sizetCapacity);
    // A used length equal to the capacity means there is no terminator inside the buffer, so there
    // is no room to append anything; the call then fails without writing.
    if (sizetUsed < a_sizetCapacity) {
      va_list valist;
      va_start(valist, a_szFormat);
      lLen = FormatWindow(a_szDst + sizetUsed, a_sizetCapacity - sizetUsed, a_szFormat, valist);
      va_end(valist);
      // A successful append is at most capacity - used - 1 long, so the sum stays below the
      // capacity.
      if (lLen >= 0) lLen += static_cast<int32_t>(sizetUsed);
    }
  }
  if (lLen < 0) LogText(__LINE__, "SStrCatf failed...<%s>", a_szFormat);
  return lLen;
}

// Wide formatting ---------------------------------------------------------------

namespace {

// %c writes this character for a narrow byte outside ASCII, because a single byte of a multibyte
// sequence is not a character by itself.
constexpr char16_t kReplacement = 0xFFFD;

inline bool IsHighSurrogate(char16_t a_u) { return a_u >= 0xD800 && a_u <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t a_u) { return a_u >= 0xDC00 && a_u <= 0xDFFF; }

// Where the result goes: units beyond the room are counted, not written. The
// count is 64-bit so that no sum of widths wraps it on a 32-bit build.
class WideOut {
public:
  // a_sizetRoom counts the units that may be written; SWcsPrintf passes capacity - 1, so a
  // terminator always has a place after them.
  WideOut(char16_t* a_wszDst, size_t a_sizetRoom) : m_wszDst(a_wszDst), m_sizetRoom(a_sizetRoom) {}

  // Past the room the unit is dropped but still counted, so Length() reports the size the whole
  // result would need, as vsnprintf does.
  void Put(char16_t a_u) {
    if (m_u64Len < m_sizetRoom) m_wszDst[m_u64Len] = a_u;
    ++m_u64Len;
  }
  void Repeat(char16_t a_u, size_t a_sizetCount) {
    // Writes only while inside both the room and the count, then grows the length by the full
    // count. For example, room 5, length 3 and Repeat of 4 write positions 3 and 4 and leave the
    // length at 7.
    for (uint64_t i = m_u64Len; i < m_sizetRoom && i - m_u64Len < a_sizetCount; ++i) m_wszDst[i] = a_u;
    m_u64Len += a_sizetCount;
  }
  void PutAscii(const char* a_sz, size_t a_sizetCount) {
    // The cast through unsigned char keeps bytes above 0x7F from sign-extending into large
    // char16_t values.
    for (size_t i = 0; i < a_sizetCount; ++i) Put(static_cast<unsigned char>(a_sz[i]));
  }
  uint64_t Length() const { return m_u64Len; }

private:
  char16_t* m_wszDst;
  size_t m_sizetRoom;
  uint64_t m_u64Len = 0;
};

enum class ELength { None, Hh, H, L, Ll, J, Z, T, BigL };

// Holds one parsed conversion specification; FormatWide fills it left to right. bPrecision
// separates "no precision" from an explicit ".0", which PutInteger and PutText treat differently.
struct Directive {
  bool bMinus = false, bPlus = false, bSpace = false, bHash = false, bZero = false;
  size_t sizetWidth = 0;
  bool bPrecision = false;
  size_t sizetPrecision = 0;
  ELength elength = ELength::None;
  char16_t uConversion = 0;
};

// Pads a field of a_sizetLen units to the directive's width around a_fnBody.
template <class F>
void Field(WideOut& a_out, const Directive& a_dir, size_t a_sizetLen, F a_fnBody) {
  // Padding here is spaces only; PutInteger has already folded zero padding into the body. For
  // example, width 6 and length 2 give 4 spaces, placed after the body when '-' is set.
  const size_t sizetPad = a_dir.sizetWidth > a_sizetLen ? a_dir.sizetWidth - a_sizetLen : 0;
  if (!a_dir.bMinus) a_out.Repeat(u' ', sizetPad);
  a_fnBody();
  if (a_dir.bMinus) a_out.Repeat(u' ', sizetPad);
}

// Magnitude and sign arrive separately, so the most negative value comes in as its positive
// magnitude without overflow. The output order is padding, prefix, zeros, digits.
void PutInteger(WideOut& a_out, const Directive& a_dir, unsigned long long a_u64Magnitude, bool a_bNegative) {
  const char16_t c = a_dir.uConversion;
  const bool bSigned = c == u'd' || c == u'i';
  const unsigned uBase = (c == u'o') ? 8 : (c == u'x' || c == u'X' || c == u'p') ? 16 : 10;
  const char* szDigits = (c == u'X' || c == u'p') ? "0123456789ABCDEF" : "0123456789abcdef";

  char acDigits[64];  // reversed
  size_t sizetDigits = 0;
  const bool bValueZero = a_u64Magnitude == 0;
  // A zero value with an explicit precision of 0 prints no digits, as in C: "%.0d" of 0 gives ""
  // and "%3.0d" gives three spaces.
  if (!(bValueZero && a_dir.bPrecision && a_dir.sizetPrecision == 0)) {
    do {
      acDigits[sizetDigits++] = szDigits[a_u64Magnitude % uBase];
      a_u64Magnitude /= uBase;
    } while (a_u64Magnitude);
  }
  size_t sizetZeros = a_dir.sizetPrecision > sizetDigits ? a_dir.sizetPrecision - sizetDigits : 0;
  // A pointer is always zero-filled to the full hex width of a pointer, whatever the precision;
  // with 8-byte pointers, 0x1F becomes "000000000000001F".
  if (c == u'p') sizetZeros = 2 * sizeof(void*) - sizetDigits;
  // '#' makes the first octal digit a zero.
  if (c == u'o' && a_dir.bHash && sizetZeros == 0 && (sizetDigits == 0 || acDigits[sizetDigits - 1] != '0')) {
    // For example, %#o of 8 gives digits "10" and gains one zero, making "010". %#o of 0 already
    // starts with 0 and gains none, while %#.0o of 0 has no digits and gains one.
    sizetZeros = 1;
  }

  char acPrefix[2];
  size_t sizetPrefix = 0;
  // '-' beats '+', and '+' beats ' '; all three apply only to %d and %i. A nonzero %x or %X with
  // '#' gets "0x" or "0X" in the conversion's own case.
  if (bSigned && a_bNegative) {
    acPrefix[sizetPrefix++] = '-';
  } else if (bSigned && a_dir.bPlus) {
    acPrefix[sizetPrefix++] = '+';
  } else if (bSigned && a_dir.bSpace) {
    acPrefix[sizetPrefix++] = ' ';
  } else if ((c == u'x' || c == u'X') && a_dir.bHash && !bValueZero) {
    acPrefix[sizetPrefix++] = '0';
    acPrefix[sizetPrefix++] = static_cast<char>(c);
  }

  size_t sizetLen = sizetPrefix + sizetZeros + sizetDigits;
  // The '0' flag turns the remaining width into zeros after the prefix, unless '-', a precision or
  // %p is present. For example, "%06d" of -42 has length 3, gains 3 zeros and prints "-00042".
  if (a_dir.bZero && !a_dir.bMinus && !a_dir.bPrecision && c != u'p' && a_dir.sizetWidth > sizetLen) {
    sizetZeros += a_dir.sizetWidth - sizetLen;
    sizetLen = a_dir.sizetWidth;
  }
  Field(a_out, a_dir, sizetLen, [&] {
    a_out.PutAscii(acPrefix, sizetPrefix);
    a_out.Repeat(u'0', sizetZeros);
    while (sizetDigits) a_out.Put(static_cast<unsigned char>(acDigits[--sizetDigits]));
  });
}

// Calls a_fnChar(first unit, second unit or 0) for each character of a UTF-8
// text while the units stay within a_sizetMax. The text is cut where the
// converter always starts a new character (before any byte that is not a
// trail byte, and after a lead byte's three trail bytes at most), so the
// pieces convert exactly as the whole would.
template <class F>
void ForEachUtf8(const char* a_szText, size_t a_sizetMax, F a_fnChar) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a_szText);
  // The text is measured once, so every lookahead below stops before the terminator.
  const unsigned char* const pEnd = p + std::strlen(a_szText);
  size_t sizetUnits = 0;
  while (p < pEnd) {
    size_t sizetBytes = 1;
    // Only bytes from 0xC0 up start a multibyte piece; ASCII and stray trail bytes each form a
    // one-byte piece.
    if (*p >= 0xC0) {
      while (sizetBytes < 4 && p + sizetBytes < pEnd && (p[sizetBytes] & 0xC0) == 0x80) ++sizetBytes;
    }
    char16_t au[4] = {*p};
    // ASCII skips the converter because au[0] already holds the byte; other pieces yield as many
    // units as OsUtf8ToUtf16 reports.
    const size_t sizetGot = *p < 0x80 ? 1 : OsUtf8ToUtf16(reinterpret_cast<const char*>(p), sizetBytes, au, 4);
    for (size_t i = 0; i < sizetGot; ++i) {
      const bool bPair = IsHighSurrogate(au[i]) && i + 1 < sizetGot && IsLowSurrogate(au[i + 1]);
      const size_t sizetChar = bPair ? 2 : 1;
      // Precision counts UTF-16 units and never splits a pair. For example, precision 3 with "a",
      // U+1F600, "b" reaches 3 with the pair, so "b" would make 4 and the text stops.
      if (sizetUnits + sizetChar > a_sizetMax) return;
      a_fnChar(au[i], bPair ? au[i + 1] : char16_t{0});
      sizetUnits += sizetChar;
      i += sizetChar - 1;
    }
    p += sizetBytes;
  }
}

template <class F>
void ForEachUtf16(const char16_t* a_wszText, size_t a_sizetMax, F a_fnChar) {
  size_t sizetUnits = 0;
  for (const char16_t* p = a_wszText; *p; ++p) {
    // p[1] is read only after p[0] proved to be a nonzero high surrogate, so at worst it is the
    // terminator; an unpaired surrogate passes through as one unit.
    const bool bPair = IsHighSurrogate(p[0]) && IsLowSurrogate(p[1]);
    const size_t sizetChar = bPair ? 2 : 1;
    if (sizetUnits + sizetChar > a_sizetMax) return;
    a_fnChar(p[0], bPair ? p[1] : char16_t{0});
    sizetUnits += sizetChar;
    p += sizetChar - 1;
  }
}

template <class F>
void PutText(WideOut& a_out, const Directive& a_dir, F a_fnEach) {
  const size_t sizetMax = a_dir.bPrecision ? a_dir.sizetPrecision : SIZE_MAX;
  size_t sizetLen = 0;
  // A first pass only counts units so Field knows the padding; the second pass writes them, and
  // both passes use the same limit, so they cut at the same place.
  a_fnEach(sizetMax, [&](char16_t, char16_t a_u2) { sizetLen += a_u2 ? 2 : 1; });
  Field(a_out, a_dir, sizetLen, [&] {
    a_fnEach(sizetMax, [&](char16_t a_u1, char16_t a_u2) {
      a_out.Put(a_u1);
      if (a_u2) a_out.Put(a_u2);
    });
  });
}

// A floating conversion through the C library, rebuilt as a narrow directive.
template <class T>
bool PutFloat(WideOut& a_out, const Directive& a_dir, T a_value) {
  // The rebuilt specification holds '%', five flags, two numbers of at most 10 digits each, '.',
  // 'L', the conversion and a terminator, well under 64 characters.
  char szSpec[64];
  char* p = szSpec;
  *p++ = '%';
  if (a_dir.bMinus) *p++ = '-';
  if (a_dir.bPlus) *p++ = '+';
  if (a_dir.bSpace) *p++ = ' ';
  if (a_dir.bHash) *p++ = '#';
  if (a_dir.bZero) *p++ = '0';
  if (a_dir.sizetWidth) p += std::snprintf(p, 24, "%zu", a_dir.sizetWidth);
  if (a_dir.bPrecision) p += std::snprintf(p, 24, ".%zu", a_dir.sizetPrecision);
  // 'l' is not passed on, since "%lf" and "%f" print a double the same way; 'L' marks a long
  // double, matching how FormatWide read the argument.
  if constexpr (std::is_same_v<T, long double>) *p++ = 'L';
  *p++ = static_cast<char>(a_dir.uConversion);
  *p = '\0';
  char szText[512];
  const int iLen = std::snprintf(szText, sizeof(szText), szSpec, a_value);
  // A result of 512 characters or more fails this directive and with it the whole format, rather
  // than being cut.
  if (iLen < 0 || static_cast<size_t>(iLen) >= sizeof(szText)) return false;
  a_out.PutAscii(szText, static_cast<size_t>(iLen));
  return true;
}

// Reads a decimal field width or precision; false when it exceeds an int.
bool ReadNumber(const char16_t*& a_p, size_t& a_sizetValue) {
  a_sizetValue = 0;
  while (*a_p >= u'0' && *a_p <= u'9') {
    a_sizetValue = a_sizetValue * 10 + (*a_p++ - u'0');
    // The limit is the int range, which also keeps the accumulation from overflowing; having no
    // digits at all reads as 0.
    if (a_sizetValue > 0x7FFFFFFF) return false;
  }
  return true;
}

// The formatter proper: false on a format error (what was formatted so far
// stays in a_out).
bool FormatWide(WideOut& a_out, const char16_t* a_wszFormat, va_list a_valist) {
  va_list ap;
  // Arguments are read from a copy, which is closed at the end, so the caller's list is only read
  // through it.
  va_copy(ap, a_valist);
  bool bOk = true;
  for (const char16_t* p = a_wszFormat; *p && bOk;) {
    if (*p != u'%') {
      a_out.Put(*p++);
      continue;
    }
    ++p;
    // "%%" takes no argument. A flag between the two '%' characters makes the second one an
    // ordinary conversion, so "%-%" reaches the default case and fails.
    if (*p == u'%') {
      a_out.Put(*p++);
      continue;
    }
    Directive dir;
    for (;; ++p) {
      if (*p == u'-') dir.bMinus = true;
      else if (*p == u'+') dir.bPlus = true;
      else if (*p == u' ') dir.bSpace = true;
      else if (*p == u'#') dir.bHash = true;
      else if (*p == u'0') dir.bZero = true;
      else break;
    }
    if (*p == u'*') {
      ++p;
      const int iWidth = va_arg(ap, int);
      if (iWidth < 0) dir.bMinus = true;
      // A negative '*' width means '-' plus its magnitude, as in C; unsigned negation turns
      // INT_MIN into 2147483648 without overflow.
      dir.sizetWidth = iWidth < 0 ? 0u - static_cast<unsigned>(iWidth) : static_cast<unsigned>(iWidth);
    } else if (!ReadNumber(p, dir.sizetWidth)) {
      bOk = false;
      break;
    }
    if (*p == u'.') {
      ++p;
      // A bare '.' with no digits is a precision of 0, because ReadNumber leaves the value at 0.
      dir.bPrecision = true;
      if (*p == u'*') {
        ++p;
        const int iPrecision = va_arg(ap, int);
        dir.bPrecision = iPrecision >= 0;  // a negative one counts as none
        dir.sizetPrecision = iPrecision >= 0 ? static_cast<size_t>(iPrecision) : 0;
      } else if (!ReadNumber(p, dir.sizetPrecision)) {
        bOk = false;
        break;
      }
    }
    if (*p == u'h') {
      dir.elength = ELength::H;
      if (*++p == u'h') {
        dir.elength = ELength::Hh;
        ++p;
      }
    } else if (*p == u'l') {
      dir.elength = ELength::L;
      if (*++p == u'l') {
        dir.elength = ELength::Ll;
        ++p;
      }
    } else if (*p == u'j' || *p == u'z' || *p == u't' || *p == u'L') {
      dir.elength = *p == u'j' ? ELength::J : *p == u'z' ? ELength::Z : *p == u't' ? ELength::T : ELength::BigL;
      ++p;
    }
    // At the end of the format the conversion is 0, which the switch rejects; p advances only past
    // a real unit, so the loop never steps over the terminator.
    dir.uConversion = *p;
    if (*p) ++p;
    switch (dir.uConversion) {
      case u'd':
      case u'i': {
        long long s64;
        switch (dir.elength) {
          case ELength::None: s64 = va_arg(ap, int); break;
          // Arguments narrower than int arrive promoted to int and are cast back: "%hhd" of 200
          // prints -56 where signed char is 8 bits.
          case ELength::Hh: s64 = static_cast<signed char>(va_arg(ap, int)); break;
          case ELength::H: s64 = static_cast<short>(va_arg(ap, int)); break;
          case ELength::L: s64 = va_arg(ap, long); break;
          case ELength::Ll: s64 = va_arg(ap, long long); break;
          case ELength::J: s64 = va_arg(ap, intmax_t); break;
          case ELength::Z: s64 = va_arg(ap, std::make_signed_t<size_t>); break;
          case ELength::T: s64 = va_arg(ap, ptrdiff_t); break;
          // continue skips any output; the loop condition then sees bOk false and stops.
          default: bOk = false; continue;
        }
        const unsigned long long u64 = static_cast<unsigned long long>(s64);
        // The magnitude is negated in unsigned arithmetic, so LLONG_MIN becomes
        // 9223372036854775808 without overflow.
        PutInteger(a_out, dir, s64 < 0 ? 0ull - u64 : u64, s64 < 0);
        break;
      }
      case u'u':
      case u'o':
      case u'x':
      case u'X': {
        unsigned long long u64;
        switch (dir.elength) {
          case ELength::None: u64 = va_arg(ap, unsigned); break;
          case ELength::Hh: u64 = static_cast<unsigned char>(va_arg(ap, unsigned)); break;
          case ELength::H: u64 = static_cast<unsigned short>(va_arg(ap, unsigned)); break;
          case ELength::L: u64 = va_arg(ap, unsigned long); break;
          case ELength::Ll: u64 = va_arg(ap, unsigned long long); break;
          case ELength::J: u64 = va_arg(ap, uintmax_t); break;
          case ELength::Z: u64 = va_arg(ap, size_t); break;
          case ELength::T: u64 = static_cast<std::make_unsigned_t<ptrdiff_t>>(va_arg(ap, ptrdiff_t)); break;
          default: bOk = false; continue;
        }
        PutInteger(a_out, dir, u64, false);
        break;
      }
      case u'p':
        if (dir.elength != ELength::None) {
          bOk = false;
          break;
        }
        PutInteger(a_out, dir, reinterpret_cast<uintptr_t>(va_arg(ap, void*)), false);
        break;
      case u'c': {
        const int iChar = va_arg(ap, int);
        char16_t u;
        // %lc takes the int as one UTF-16 unit, cut to 16 bits.
        if (dir.elength == ELength::L) {
          u = static_cast<char16_t>(iChar);
        } else if (dir.elength == ELength::None) {
          const unsigned char b = static_cast<unsigned char>(iChar);
          u = b < 0x80 ? b : kReplacement;
        } else {
          bOk = false;
          break;
        }
        Field(a_out, dir, 1, [&] { a_out.Put(u); });
        break;
      }
      case u's':
        if (dir.elength == ELength::L) {
          const char16_t* wsz = va_arg(ap, const char16_t*);
          if (!wsz) wsz = u"(null)";
          // %ls counts its precision in UTF-16 units; %s converts from UTF-8 first and counts the
          // resulting units, never bytes.
          PutText(a_out, dir, [&](size_t a_sizetMax, auto a_fn) { ForEachUtf16(wsz, a_sizetMax, a_fn); });
        } else if (dir.elength == ELength::None) {
          const char* sz = va_arg(ap, const char*);
          if (!sz) sz = kNullText;
          PutText(a_out, dir, [&](size_t a_sizetMax, auto a_fn) { ForEachUtf8(sz, a_sizetMax, a_fn); });
        } else {
          bOk = false;
        }
        break;
      case u'e':
      case u'E':
      case u'f':
      case u'F':
      case u'g':
      case u'G':
      case u'a':
      case u'A':
        if (dir.elength == ELength::BigL) {
          bOk = PutFloat(a_out, dir, va_arg(ap, long double));
        } else if (dir.elength == ELength::None || dir.elength == ELength::L) {
          bOk = PutFloat(a_out, dir, va_arg(ap, double));
        } else {
          bOk = false;
        }
        break;
      default:  // %n, an unknown conversion, or the format's end
        bOk = false;
        break;
    }
  }
  va_end(ap);
  return bOk;
}

}  // namespace

int32_t SWcsPrintf(char16_t* a_wszDst, size_t a_sizetCapacity, const char16_t* a_wszFormat, ...) {
  int32_t lLen = -1;
  if (a_wszDst && CapacityValid(a_sizetCapacity)) {
    // The room leaves the last unit of the capacity free for the terminator.
    WideOut out(a_wszDst, a_sizetCapacity - 1);
    bool bOk = false;
    if (a_wszFormat) {
      va_list valist;
      va_start(valist, a_wszFormat);
      bOk = FormatWide(out, a_wszFormat, valist);
      va_end(valist);
    }
    const uint64_t u64Len = out.Length();
    // The terminator follows the written text, or takes the last unit when the text was cut. For
    // example, capacity 4 with "abcde" writes "abc", counts 5, puts the terminator at index 3 and
    // returns -1.
    a_wszDst[u64Len < a_sizetCapacity ? u64Len : a_sizetCapacity - 1] = 0;
    // After a format error the partial text stays terminated in the buffer, but the result is
    // still -1.
    if (bOk && u64Len < a_sizetCapacity) lLen = static_cast<int32_t>(u64Len);
  }
  if (lLen < 0) LogWide(__LINE__, "SWcsPrintf failed...<%s>", a_wszFormat, SIZE_MAX);
  return lLen;
}
