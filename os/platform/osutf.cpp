#include "platform/osutf.h"

#include <cstdint>
#include <cstring>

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

inline bool AllAscii8(const unsigned char* p) {
  uint64_t u;
  std::memcpy(&u, p, 8);
  return (u & 0x8080808080808080ull) == 0;
}

}  // namespace

size_t OsUtf8ToUtf16(const char* a_szSrc, size_t a_cbSrc, char16_t* a_wszDst, size_t a_cuDst) {
  if (!a_szSrc) return 0;
  if (!a_wszDst) a_cuDst = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a_szSrc);
  const unsigned char* const end = p + a_cbSrc;
  size_t cu = 0;
  while (p < end) {
    // ASCII runs, eight bytes at a time while they fit the destination.
    while (end - p >= 8 && cu + 8 <= a_cuDst && AllAscii8(p)) {
      for (int i = 0; i < 8; ++i) a_wszDst[cu + i] = p[i];
      p += 8;
      cu += 8;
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
  for (size_t i = 0; i < a_cuSrc; ++i) {
    char32_t cp = a_wszSrc[i];
    if (cp < 0x80 && !bFull && cb < a_cbDst) {
      a_szDst[cb++] = static_cast<char>(cp);
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < a_cuSrc && a_wszSrc[i + 1] >= 0xDC00 && a_wszSrc[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (a_wszSrc[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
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
