#include "platform/osutf.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at p (p < end) and advances p. An ill-formed sequence
// gives U+FFFD and advances over its maximal subpart (at least one byte).
inline char32_t DecodeOne(const unsigned char*& p, const unsigned char* end) {
  const unsigned char lead = *p++;
  if (lead < 0x80) return lead;

  int nTrail;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the first trail byte
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    nTrail = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    nTrail = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    nTrail = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return kReplacement;  // stray trail byte, C0/C1 or F5..FF
  }
  for (int i = 0; i < nTrail; ++i) {
    if (p == end || *p < lo || *p > hi) return kReplacement;
    cp = (cp << 6) | (*p++ & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return cp;
}

// Fast paths run while at least kBlock input units remain and the destination
// has room for everything they can produce (kBlock UTF-16 units from UTF-8,
// 3 * kBlock bytes from UTF-16), so they need no bounds check per character.
constexpr size_t kBlock = 16;

// True when the 16 bytes at p are ASCII; then widens them into 16 units at w.
inline bool WidenAscii16(const unsigned char* p, char16_t* w) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if (_mm_movemask_epi8(v) != 0) return false;
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(v, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(v, zero));
  return true;
#else
  uint64_t u[2];
  std::memcpy(u, p, 16);
  if (((u[0] | u[1]) & 0x8080808080808080ull) != 0) return false;
  for (int i = 0; i < 16; ++i) w[i] = p[i];
  return true;
#endif
}

// True when the 16 units at w are ASCII; then narrows them into 16 bytes at p.
inline bool NarrowAscii16(const char16_t* w, char* p) {
#if defined(__SSE2__)
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 8));
  const __m128i high = _mm_and_si128(_mm_or_si128(v0, v1), _mm_set1_epi16(static_cast<short>(0xFF80)));
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v0, v1));
  return true;
#else
  uint64_t u[4];
  std::memcpy(u, w, 32);
  if (((u[0] | u[1] | u[2] | u[3]) & 0xFF80FF80FF80FF80ull) != 0) return false;
  for (int i = 0; i < 16; ++i) p[i] = static_cast<char>(w[i]);
  return true;
#endif
}

// The three bytes at p as p[0] | p[1] << 8 | p[2] << 16 (and, on a
// little-endian machine, whatever p[3] is in the top byte: read as one load).
inline uint32_t Load3(const unsigned char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint32_t u;
  std::memcpy(&u, p, 4);
  return u;
#else
  return p[0] | p[1] << 8 | p[2] << 16;
#endif
}

// True when the 8 units at w are characters of three UTF-8 bytes (U+0800 and
// above, no surrogate); then writes their 24 bytes at p.
inline bool NarrowThreeByte8(const char16_t* w, char* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
  const __m128i top = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800)));
  const __m128i bad = _mm_or_si128(_mm_cmpeq_epi16(top, _mm_setzero_si128()),
                                   _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800))));
  if (_mm_movemask_epi8(bad) != 0) return false;
  const __m128i mask6 = _mm_set1_epi16(0x3F);
  const __m128i b0 = _mm_or_si128(_mm_srli_epi16(v, 12), _mm_set1_epi16(0xE0));
  const __m128i b1 = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), mask6), _mm_set1_epi16(0x80));
  const __m128i b2 = _mm_or_si128(_mm_and_si128(v, mask6), _mm_set1_epi16(0x80));
  const __m128i b01 = _mm_or_si128(b0, _mm_slli_epi16(b1, 8));
  alignas(16) unsigned char ab[32];  // four bytes per character: the three and a zero
  _mm_store_si128(reinterpret_cast<__m128i*>(ab), _mm_unpacklo_epi16(b01, b2));
  _mm_store_si128(reinterpret_cast<__m128i*>(ab + 16), _mm_unpackhi_epi16(b01, b2));
  for (int i = 0; i < 7; ++i) std::memcpy(p + 3 * i, ab + 4 * i, 4);  // the fourth byte is overwritten next
  std::memcpy(p + 21, ab + 28, 3);
  return true;
#else
  for (int i = 0; i < 8; ++i) {
    if ((w[i] & 0xF800) == 0 || (w[i] & 0xF800) == 0xD800) return false;
  }
  for (int i = 0; i < 8; ++i) {
    const unsigned u = w[i];
    p[3 * i] = static_cast<char>(0xE0 | (u >> 12));
    p[3 * i + 1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    p[3 * i + 2] = static_cast<char>(0x80 | (u & 0x3F));
  }
  return true;
#endif
}

}  // namespace

size_t OsUtf8ToUtf16(const char* a_szSrc, size_t a_cbSrc, char16_t* a_wszDst, size_t a_cuDst) {
  if (!a_szSrc) return 0;
  if (!a_wszDst) a_cuDst = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a_szSrc);
  const unsigned char* const end = p + a_cbSrc;
  size_t cu = 0;
  while (p < end) {
    // Fast path: ASCII blocks, and well-formed sequences of up to three bytes.
    // A sequence starting in the block's last byte is read with four bytes, so
    // three bytes past the block must exist.
    while (static_cast<size_t>(end - p) >= kBlock + 3 && cu <= a_cuDst && a_cuDst - cu >= kBlock) {
      if (WidenAscii16(p, a_wszDst + cu)) {
        p += kBlock;
        cu += kBlock;
        continue;
      }
      const unsigned char* const stop = p + kBlock;
      while (p < stop) {
        const uint32_t x = Load3(p);
        if ((x & 0x80) == 0) {
          a_wszDst[cu++] = static_cast<char16_t>(x & 0x7F);
          p += 1;
        } else if ((x & 0xC0C0F0) == 0x8080E0) {  // 1110xxxx 10xxxxxx 10xxxxxx
          const uint32_t cp = (x & 0x0F) << 12 | (x & 0x3F00) >> 2 | (x >> 16 & 0x3F);
          if (cp < 0x800 || (cp & 0xF800) == 0xD800) break;  // overlong or a surrogate
          a_wszDst[cu++] = static_cast<char16_t>(cp);
          p += 3;
        } else if ((x & 0xC0E0) == 0x80C0 && (x & 0x1E) != 0) {  // 110xxxxx 10xxxxxx, not overlong
          a_wszDst[cu++] = static_cast<char16_t>((x & 0x1F) << 6 | (x >> 8 & 0x3F));
          p += 2;
        } else {
          break;  // four bytes or ill-formed: the general step below
        }
      }
      if (p < stop) break;
    }
    if (p == end) break;
    const char32_t cp = DecodeOne(p, end);
    if (cp >= 0x10000) {
      if (cu + 2 <= a_cuDst) {
        a_wszDst[cu] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        a_wszDst[cu + 1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      }
      cu += 2;
    } else {
      if (cu < a_cuDst) a_wszDst[cu] = static_cast<char16_t>(cp);
      cu += 1;
    }
  }
  return cu;
}

size_t OsUtf16ToUtf8(const char16_t* a_wszSrc, size_t a_cuSrc, char* a_szDst, size_t a_cbDst) {
  if (!a_wszSrc) return 0;
  if (!a_szDst) a_cbDst = 0;
  size_t cb = 0;
  bool bFull = false;  // once a character did not fit, nothing more is written
  size_t i = 0;
  while (i < a_cuSrc) {
    // Fast path: ASCII blocks, and characters of the basic plane outside the
    // surrogates; one block writes at most 3 * kBlock bytes.
    while (!bFull && a_cuSrc - i >= kBlock && cb <= a_cbDst && a_cbDst - cb >= 3 * kBlock) {
      if (NarrowAscii16(a_wszSrc + i, a_szDst + cb)) {
        i += kBlock;
        cb += kBlock;
        continue;
      }
      if (NarrowThreeByte8(a_wszSrc + i, a_szDst + cb)) {
        i += 8;
        cb += 24;
        continue;
      }
      const size_t stop = i + kBlock;
      for (; i < stop; ++i) {
        const uint32_t u = a_wszSrc[i];
        if (u < 0x80) {
          a_szDst[cb++] = static_cast<char>(u);
        } else if (u < 0x800) {
          a_szDst[cb] = static_cast<char>(0xC0 | (u >> 6));
          a_szDst[cb + 1] = static_cast<char>(0x80 | (u & 0x3F));
          cb += 2;
        } else if (u < 0xD800 || u > 0xDFFF) {
          a_szDst[cb] = static_cast<char>(0xE0 | (u >> 12));
          a_szDst[cb + 1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
          a_szDst[cb + 2] = static_cast<char>(0x80 | (u & 0x3F));
          cb += 3;
        } else {
          break;  // a surrogate: the general step below
        }
      }
      if (i < stop) break;
    }
    if (i == a_cuSrc) break;

    char32_t cp = a_wszSrc[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < a_cuSrc && a_wszSrc[i + 1] >= 0xDC00 && a_wszSrc[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (a_wszSrc[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    ++i;
    unsigned char buf[4];
    size_t n;
    if (cp < 0x80) {
      buf[0] = static_cast<unsigned char>(cp);
      n = 1;
    } else if (cp < 0x800) {
      buf[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
      buf[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      buf[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
      buf[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      buf[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      buf[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
      buf[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      buf[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      buf[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 4;
    }
    if (!bFull && cb + n <= a_cbDst) {
      std::memcpy(a_szDst + cb, buf, n);
    } else {
      bFull = true;
    }
    cb += n;
  }
  return cb;
}

// Aligned 16-byte loads never cross a page, so a block that reaches past the
// terminator reads nothing that could fault; the sanitizer would still call it
// out of bounds, which is why it does not look here.
__attribute__((no_sanitize_address)) size_t OsUtf16Length(const char16_t* a_wsz) {
  const char16_t* p = a_wsz;
#if defined(__SSE2__)
  while (reinterpret_cast<uintptr_t>(p) & 15) {
    if (!*p) return static_cast<size_t>(p - a_wsz);
    ++p;
  }
  for (;; p += 8) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
    const int iMask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128()));
    if (iMask) return static_cast<size_t>(p - a_wsz) + static_cast<size_t>(__builtin_ctz(iMask)) / 2;
  }
#else
  while (*p) ++p;
  return static_cast<size_t>(p - a_wsz);
#endif
}

std::u16string OsUtf16FromUtf8(std::string_view a_sz) {
  std::u16string out(OsUtf8ToUtf16(a_sz.data(), a_sz.size(), nullptr, 0), u'\0');
  OsUtf8ToUtf16(a_sz.data(), a_sz.size(), out.data(), out.size());
  return out;
}

std::string OsUtf8FromUtf16(std::u16string_view a_wsz) {
  std::string out(OsUtf16ToUtf8(a_wsz.data(), a_wsz.size(), nullptr, 0), '\0');
  OsUtf16ToUtf8(a_wsz.data(), a_wsz.size(), out.data(), out.size());
  return out;
}
