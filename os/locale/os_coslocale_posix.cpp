// POSIX backend of the locale service.
//
// Code pages: glibc's iconv knows every code page of the language table, but
// not quite as Windows converts them. So each code page's tables are taken
// from iconv once, at the code page's first use, and completed with the
// Windows rules; the conversions themselves are table lookups (no iconv state
// is shared between threads, and nothing is allocated per call):
// - bytes below 0x80 are ASCII, as in every Windows code page;
// - a byte iconv does not decode maps as Windows maps it: 0x80..0x9F to the C1
//   control of the same value, the few others to the code page's private-use
//   or added characters listed below;
// - in a double-byte code page a lead byte takes the next byte with it, unless
//   that is the end of the text or a NUL; a pair iconv does not decode, and a
//   lead byte standing alone, give the code page's default character;
// - a character encodes to what iconv gives only when that decodes back to
//   the same character (iconv's one-way fallbacks give '?', as on Windows);
//   any other character gives '?', one per UTF-16 unit.
// The user's language and measurement system come from the locale environment.
#include "locale/os_coslocaleplatform.h"

#include "platform/oslangid.h"
#include "platform/osplatform.h"

#include <iconv.h>

#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace {

struct ByteRange {
  uint8_t u8First, u8Last;
};

// Bytes u8First .. u8First + u8Count - 1 decode to wchFirst onwards.
struct ByteRun {
  uint8_t u8First;
  char16_t wchFirst;
  uint8_t u8Count;
};

struct CodePageFacts {
  uint16_t u16CodePage;
  const char* szIconv;
  char16_t wchDefault;      // an invalid or incomplete double-byte sequence
  ByteRange aLead[3];       // lead bytes; none for a single-byte code page
  ByteRun aWindowsOnly[4];  // bytes at 0xA0 and above that only Windows decodes
};

constexpr CodePageFacts kCodePages[] = {
    {874, "CP874", u'?', {}, {{0xDB, 0xF8C1, 4}, {0xFC, 0xF8C5, 4}}},
    {932, "CP932", 0x30FB, {{0x81, 0x9F}, {0xE0, 0xFC}}, {{0xA0, 0xF8F0, 1}, {0xFD, 0xF8F1, 3}}},
    {936, "CP936", u'?', {{0x81, 0xFE}}, {{0xFF, 0xF8F5, 1}}},
    {949, "CP949", u'?', {{0x81, 0xFE}}, {{0xFF, 0xF8F7, 1}}},
    {950, "CP950", u'?', {{0x81, 0xFE}}, {{0xFF, 0xF8F8, 1}}},
    {1250, "CP1250", u'?', {}, {}},
    {1251, "CP1251", u'?', {}, {}},
    {1252, "CP1252", u'?', {}, {}},
    {1253, "CP1253", u'?', {}, {{0xAA, 0xF8F9, 1}, {0xD2, 0xF8FA, 1}, {0xFF, 0xF8FB, 1}}},
    {1254, "CP1254", u'?', {}, {}},
    {1255, "CP1255", u'?', {}, {{0xCA, 0x05BA, 1}, {0xD9, 0xF88D, 7}, {0xFB, 0xF894, 2}, {0xFF, 0xF896, 1}}},
    {1256, "CP1256", u'?', {}, {}},
    {1257, "CP1257", u'?', {}, {{0xA1, 0xF8FC, 1}, {0xA5, 0xF8FD, 1}}},
    {1361,
     "CP1361",
     u'?',
     {{0x84, 0xD3}, {0xD8, 0xDE}, {0xE0, 0xF9}},
     {{0xD4, 0xF8EC, 4}, {0xDF, 0xF8F0, 1}, {0xFA, 0xF8F1, 6}}},
};
constexpr size_t kCodePageCount = sizeof(kCodePages) / sizeof(kCodePages[0]);

// Characters that two byte sequences decode to, where Windows encodes to the
// other one than iconv.
constexpr struct {
  uint16_t u16CodePage;
  char16_t wch;
  uint16_t u16Encoded;
} kEncodeChoices[] = {
    {950, 0x2550, 0xF9F9},
    {950, 0x255E, 0xF9E9},
    {950, 0x2561, 0xF9EB},
    {950, 0x256A, 0xF9EA},
};

constexpr char16_t kLeadByte = 0xFFFF;  // single-byte table entry of a lead byte

struct CodePageTables {
  const CodePageFacts* pfacts = nullptr;
  char16_t awchSingle[256] = {};   // kLeadByte for a lead byte
  uint8_t au8LeadSlot[256] = {};   // 1 + the lead byte's row in awchPair; 0: not a lead byte
  char16_t* pwchPair = nullptr;    // 256 entries per lead byte
  uint16_t* pu16Encode = nullptr;  // per character: byte, lead << 8 | trail, or 0 for none
};

bool IsDoubleByte(const CodePageFacts& a_facts) { return a_facts.aLead[0].u8Last != 0; }

bool IsLead(const CodePageFacts& a_facts, unsigned a_u) {
  for (const ByteRange& range : a_facts.aLead) {
    if (range.u8Last && a_u >= range.u8First && a_u <= range.u8Last) return true;
  }
  return false;
}

// One sequence through iconv from the start state: the bytes of its output
// (at most 8, the final flush included), or 0 when iconv cannot convert all of it.
size_t IconvOne(iconv_t a_cd, const void* a_pIn, size_t a_cbIn, unsigned char* a_pbOut) {
  iconv(a_cd, nullptr, nullptr, nullptr, nullptr);
  char* pIn = static_cast<char*>(const_cast<void*>(a_pIn));
  size_t cbIn = a_cbIn;
  char* pOut = reinterpret_cast<char*>(a_pbOut);
  size_t cbOut = 8;
  if (iconv(a_cd, &pIn, &cbIn, &pOut, &cbOut) == static_cast<size_t>(-1) || cbIn != 0) return 0;
  if (iconv(a_cd, nullptr, nullptr, &pOut, &cbOut) == static_cast<size_t>(-1)) return 0;
  return 8 - cbOut;
}

// Decodes one byte sequence to one UTF-16 unit; false when iconv cannot.
bool DecodeOne(iconv_t a_cd, const unsigned char* a_pb, size_t a_cb, char16_t& a_wch) {
  unsigned char abOut[8];
  if (IconvOne(a_cd, a_pb, a_cb, abOut) != 2) return false;
  a_wch = static_cast<char16_t>(abOut[0] | abOut[1] << 8);
  return true;
}

char16_t TableDecode(const CodePageTables& a_tables, unsigned a_uLead, unsigned a_uTrail) {
  return a_tables.pwchPair[(a_tables.au8LeadSlot[a_uLead] - 1) * 256 + a_uTrail];
}

bool BuildTables(CodePageTables& a_tables) {
  const CodePageFacts& facts = *a_tables.pfacts;
  const bool bDouble = IsDoubleByte(facts);
  iconv_t cdDecode = iconv_open("UTF-16LE", facts.szIconv);
  iconv_t cdEncode = iconv_open(facts.szIconv, "UTF-16LE");
  bool bOk = cdDecode != reinterpret_cast<iconv_t>(-1) && cdEncode != reinterpret_cast<iconv_t>(-1);

  // Single bytes.
  size_t sizetLeads = 0;
  for (unsigned u = 0; bOk && u < 256; ++u) {
    const unsigned char b = static_cast<unsigned char>(u);
    char16_t& wch = a_tables.awchSingle[u];
    if (u < 0x80) {
      wch = static_cast<char16_t>(u);
    } else if (IsLead(facts, u)) {
      wch = kLeadByte;
      a_tables.au8LeadSlot[u] = static_cast<uint8_t>(++sizetLeads);
    } else if (!DecodeOne(cdDecode, &b, 1, wch)) {
      wch = u <= 0x9F ? static_cast<char16_t>(u) : facts.wchDefault;
      for (const ByteRun& run : facts.aWindowsOnly) {
        if (run.u8Count && u >= run.u8First && u < run.u8First + run.u8Count) {
          wch = static_cast<char16_t>(run.wchFirst + (u - run.u8First));
        }
      }
    }
  }

  // Pairs.
  if (bOk && bDouble) {
    a_tables.pwchPair = new (std::nothrow) char16_t[sizetLeads * 256];
    bOk = a_tables.pwchPair != nullptr;
    for (unsigned uLead = 0x80; bOk && uLead < 256; ++uLead) {
      if (!a_tables.au8LeadSlot[uLead]) continue;
      char16_t* pwchRow = a_tables.pwchPair + (a_tables.au8LeadSlot[uLead] - 1) * 256;
      pwchRow[0] = facts.wchDefault;  // never read: a NUL ends the pair early
      for (unsigned uTrail = 1; uTrail < 256; ++uTrail) {
        const unsigned char ab[2] = {static_cast<unsigned char>(uLead), static_cast<unsigned char>(uTrail)};
        if (!DecodeOne(cdDecode, ab, 2, pwchRow[uTrail])) pwchRow[uTrail] = facts.wchDefault;
      }
    }
  }

  // Encoding: what iconv gives, when it decodes back to the same character.
  if (bOk) {
    a_tables.pu16Encode = new (std::nothrow) uint16_t[0x10000]();
    bOk = a_tables.pu16Encode != nullptr;
  }
  for (unsigned u = 1; bOk && u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const unsigned char abIn[2] = {static_cast<unsigned char>(u & 0xFF), static_cast<unsigned char>(u >> 8)};
    unsigned char abOut[8];
    const size_t cb = IconvOne(cdEncode, abIn, 2, abOut);
    if (cb == 1 && a_tables.awchSingle[abOut[0]] == u) {
      a_tables.pu16Encode[u] = abOut[0];
    } else if (cb == 2 && bDouble && a_tables.au8LeadSlot[abOut[0]] && abOut[1] &&
               TableDecode(a_tables, abOut[0], abOut[1]) == u) {
      a_tables.pu16Encode[u] = static_cast<uint16_t>(abOut[0] << 8 | abOut[1]);
    }
  }
  if (bOk) {
    // ASCII, and the single bytes only Windows decodes, encode back to themselves.
    for (unsigned u = 1; u < 256; ++u) {
      const char16_t wch = a_tables.awchSingle[u];
      if (wch != kLeadByte && wch != facts.wchDefault && a_tables.pu16Encode[wch] == 0) a_tables.pu16Encode[wch] = u;
    }
    for (const auto& choice : kEncodeChoices) {
      if (choice.u16CodePage == facts.u16CodePage) a_tables.pu16Encode[choice.wch] = choice.u16Encoded;
    }
  }

  if (cdDecode != reinterpret_cast<iconv_t>(-1)) iconv_close(cdDecode);
  if (cdEncode != reinterpret_cast<iconv_t>(-1)) iconv_close(cdEncode);
  if (!bOk) {
    delete[] a_tables.pwchPair;
    delete[] a_tables.pu16Encode;
    a_tables.pwchPair = nullptr;
    a_tables.pu16Encode = nullptr;
  }
  return bOk;
}

// The tables of a code page, built at its first use and kept for the life of
// the process; null for a code page outside the table or when building failed.
const CodePageTables* TablesFor(uint32_t a_u32CodePage) {
  static std::once_flag s_aonce[kCodePageCount];
  static CodePageTables* s_aptables[kCodePageCount];
  for (size_t i = 0; i < kCodePageCount; ++i) {
    if (kCodePages[i].u16CodePage != a_u32CodePage) continue;
    std::call_once(s_aonce[i], [i] {
      CodePageTables* ptables = new (std::nothrow) CodePageTables;
      if (!ptables) return;
      ptables->pfacts = &kCodePages[i];
      if (BuildTables(*ptables)) {
        s_aptables[i] = ptables;
      } else {
        delete ptables;
      }
    });
    return s_aptables[i];
  }
  return nullptr;
}

// Writes units into a destination of a_sizetCapacity; a capacity of 0 counts.
template <class T>
class Sink {
public:
  Sink(T* a_pDst, size_t a_sizetCapacity) : m_pDst(a_pDst), m_sizetCapacity(a_pDst ? a_sizetCapacity : 0) {}
  void Put(T a_t) {
    if (m_sizetCount < m_sizetCapacity) m_pDst[m_sizetCount] = a_t;
    ++m_sizetCount;
  }
  // The contract of the Windows calls: the count, or 0 when it did not fit.
  size_t Result() const { return (m_sizetCapacity == 0 || m_sizetCount <= m_sizetCapacity) ? m_sizetCount : 0; }

private:
  T* m_pDst;
  size_t m_sizetCapacity;
  size_t m_sizetCount = 0;
};

}  // namespace

size_t OsLocaleCodePageToUtf16(uint32_t a_u32CodePage, const char* a_szSrc, size_t a_cbSrc, char16_t* a_wszDst,
                               size_t a_cuDst) {
  const CodePageTables* ptables = TablesFor(a_u32CodePage);
  if (!ptables || !a_szSrc || a_cbSrc == 0) return 0;
  const unsigned char* pb = reinterpret_cast<const unsigned char*>(a_szSrc);
  const unsigned char* const pbEnd = pb + a_cbSrc;
  Sink<char16_t> sink(a_wszDst, a_cuDst);
  while (pb < pbEnd) {
    const char16_t wch = ptables->awchSingle[*pb];
    if (wch != kLeadByte) {
      sink.Put(wch);
      ++pb;
    } else if (pb + 1 == pbEnd || pb[1] == 0) {
      sink.Put(ptables->pfacts->wchDefault);
      ++pb;
    } else {
      sink.Put(TableDecode(*ptables, pb[0], pb[1]));
      pb += 2;
    }
  }
  return sink.Result();
}

size_t OsLocaleUtf16ToCodePage(uint32_t a_u32CodePage, const char16_t* a_wszSrc, size_t a_cuSrc, char* a_szDst,
                               size_t a_cbDst) {
  const CodePageTables* ptables = TablesFor(a_u32CodePage);
  if (!ptables || !a_wszSrc || a_cuSrc == 0) return 0;
  Sink<char> sink(a_szDst, a_cbDst);
  for (size_t i = 0; i < a_cuSrc; ++i) {
    const char16_t wch = a_wszSrc[i];
    const uint16_t u16 = wch ? ptables->pu16Encode[wch] : 0;
    if (!wch) {
      sink.Put('\0');
    } else if (u16 == 0) {
      sink.Put('?');
    } else if (u16 > 0xFF) {
      sink.Put(static_cast<char>(u16 >> 8));
      sink.Put(static_cast<char>(u16 & 0xFF));
    } else {
      sink.Put(static_cast<char>(u16));
    }
  }
  return sink.Result();
}

uint16_t OsLocaleSystemLanguageId() { return OsUserDefaultLangId(); }

// The locale that decides the measurement system (LC_ALL, LC_MEASUREMENT,
// LANG; an empty variable counts as unset). "C", "POSIX" and no setting stand
// for English (United States), as in the language mapping; otherwise the
// territory decides: the United States, Liberia and Myanmar measure in US
// units, every other territory (or none) in metric units.
bool OsLocaleSystemMeasurement(char* a_szValue, size_t a_sizetValue) {
  if (!a_szValue || a_sizetValue < 2) return false;
  std::string szLocale;
  for (const char* szName : {"LC_ALL", "LC_MEASUREMENT", "LANG"}) {
    if (OsPlatformEnvGet(szName, szLocale) && !szLocale.empty()) break;
    szLocale.clear();
  }
  szLocale = szLocale.substr(0, szLocale.find_first_of(".@"));
  bool bUs = szLocale.empty() || szLocale == "C" || szLocale == "POSIX";
  const size_t sizetSep = szLocale.find_first_of("_-");
  if (sizetSep != std::string::npos) {
    const std::string szTerritory = szLocale.substr(sizetSep + 1);
    bUs = szTerritory == "US" || szTerritory == "LR" || szTerritory == "MM";
  }
  a_szValue[0] = bUs ? '1' : '0';
  a_szValue[1] = '\0';
  return true;
}
