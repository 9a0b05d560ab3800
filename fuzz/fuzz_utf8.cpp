// The UTF-8 decoder and its way back on arbitrary bytes. Checks:
// - the decoder agrees with a plain reference decoder (one U+FFFD per maximal
//   ill-formed subpart), whatever the size of the destination;
// - nothing is written beyond the destination, and never more than measured;
// - valid UTF-8 round-trips exactly; the UTF-16 way back agrees with a
//   reference encoder (U+FFFD for an unpaired surrogate);
// - the locale service's conversions stay within their capacity and leave a
//   terminated text.
#include "locale/os_coslocale.h"
#include "platform/osutf.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Well-formed byte sequences (Unicode, table 3-7): the range of each byte
// after the lead, per lead.
void TrailRange(unsigned a_uLead, int a_i, unsigned& a_uLo, unsigned& a_uHi) {
  a_uLo = 0x80;
  a_uHi = 0xBF;
  if (a_i == 1 && a_uLead == 0xE0) a_uLo = 0xA0;
  if (a_i == 1 && a_uLead == 0xED) a_uHi = 0x9F;
  if (a_i == 1 && a_uLead == 0xF0) a_uLo = 0x90;
  if (a_i == 1 && a_uLead == 0xF4) a_uHi = 0x8F;
}

int SequenceLength(unsigned a_uLead) {
  if (a_uLead < 0x80) return 1;
  if (a_uLead >= 0xC2 && a_uLead <= 0xDF) return 2;
  if (a_uLead >= 0xE0 && a_uLead <= 0xEF) return 3;
  if (a_uLead >= 0xF0 && a_uLead <= 0xF4) return 4;
  return 0;
}

std::u16string ReferenceDecode(const uint8_t* a_pb, size_t a_cb, bool& a_bValid) {
  std::u16string wsz;
  a_bValid = true;
  size_t i = 0;
  while (i < a_cb) {
    const unsigned uLead = a_pb[i];
    const int iLength = SequenceLength(uLead);
    int iGood = iLength ? 1 : 0;  // bytes of the sequence that are well formed
    while (iGood && iGood < iLength && i + iGood < a_cb) {
      unsigned uLo, uHi;
      TrailRange(uLead, iGood, uLo, uHi);
      if (a_pb[i + iGood] < uLo || a_pb[i + iGood] > uHi) break;
      ++iGood;
    }
    if (iLength == 0 || iGood < iLength) {
      wsz += u'\xFFFD';
      a_bValid = false;
      i += iGood ? iGood : 1;
      continue;
    }
    char32_t cp = iLength == 1 ? uLead : uLead & (0xFF >> (iLength + 1));
    for (int k = 1; k < iLength; ++k) cp = cp << 6 | (a_pb[i + k] & 0x3F);
    if (cp >= 0x10000) {
      wsz += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      wsz += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      wsz += static_cast<char16_t>(cp);
    }
    i += iLength;
  }
  return wsz;
}

std::string ReferenceEncode(const std::u16string& a_wsz) {
  std::string sz;
  for (size_t i = 0; i < a_wsz.size(); ++i) {
    char32_t cp = a_wsz[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < a_wsz.size() && a_wsz[i + 1] >= 0xDC00 && a_wsz[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (a_wsz[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      sz += static_cast<char>(cp);
    } else if (cp < 0x800) {
      sz += static_cast<char>(0xC0 | cp >> 6);
      sz += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      sz += static_cast<char>(0xE0 | cp >> 12);
      sz += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      sz += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      sz += static_cast<char>(0xF0 | cp >> 18);
      sz += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      sz += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      sz += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return sz;
}

void Check(bool a_b) {
  if (!a_b) __builtin_trap();
}

constexpr size_t kGuard = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pu8Data, size_t a_sizetData) {
  const char* sz = reinterpret_cast<const char*>(a_pu8Data);
  bool bValid = false;
  const std::u16string wszReference = ReferenceDecode(a_pu8Data, a_sizetData, bValid);

  // Measure, then convert into exactly that much.
  const size_t cuNeeded = OsUtf8ToUtf16(sz, a_sizetData, nullptr, 0);
  Check(cuNeeded == wszReference.size());
  std::vector<char16_t> vwch(cuNeeded + kGuard, u'\xABCD');
  Check(OsUtf8ToUtf16(sz, a_sizetData, vwch.data(), cuNeeded) == cuNeeded);
  Check(std::u16string(vwch.data(), cuNeeded) == wszReference);
  for (size_t i = cuNeeded; i < vwch.size(); ++i) Check(vwch[i] == u'\xABCD');

  // A smaller destination: a prefix of the result, whole characters, nothing beyond.
  const size_t cuSmall = a_sizetData ? a_pu8Data[0] % (cuNeeded + 1) : 0;
  std::vector<char16_t> vwchSmall(cuSmall + kGuard, u'\xABCD');
  Check(OsUtf8ToUtf16(sz, a_sizetData, vwchSmall.data(), cuSmall) == cuNeeded);
  for (size_t i = 0; i < cuSmall; ++i) Check(vwchSmall[i] == wszReference[i] || vwchSmall[i] == u'\xABCD');
  for (size_t i = cuSmall; i < vwchSmall.size(); ++i) Check(vwchSmall[i] == u'\xABCD');

  // And back: valid input exactly.
  const std::string szBack = ReferenceEncode(wszReference);
  const size_t cbNeeded = OsUtf16ToUtf8(wszReference.data(), wszReference.size(), nullptr, 0);
  Check(cbNeeded == szBack.size());
  std::vector<char> vch(cbNeeded + kGuard, '\x5A');
  Check(OsUtf16ToUtf8(wszReference.data(), wszReference.size(), vch.data(), cbNeeded) == cbNeeded);
  Check(std::string(vch.data(), cbNeeded) == szBack);
  for (size_t i = cbNeeded; i < vch.size(); ++i) Check(vch[i] == '\x5A');
  if (bValid) Check(szBack == std::string(sz, a_sizetData));

  // The same bytes read as UTF-16 units (lone surrogates included).
  std::u16string wszRaw(a_sizetData / 2, u'\0');
  std::memcpy(wszRaw.data(), a_pu8Data, wszRaw.size() * 2);
  const std::string szRaw = ReferenceEncode(wszRaw);
  Check(OsUtf16ToUtf8(wszRaw.data(), wszRaw.size(), nullptr, 0) == szRaw.size());
  const size_t cbSmall = a_sizetData ? a_pu8Data[a_sizetData - 1] % (szRaw.size() + 1) : 0;
  std::vector<char> vchSmall(cbSmall + kGuard, '\x5A');
  OsUtf16ToUtf8(wszRaw.data(), wszRaw.size(), vchSmall.data(), cbSmall);
  for (size_t i = 0; i < cbSmall; ++i) Check(vchSmall[i] == szRaw[i] || vchSmall[i] == '\x5A');
  for (size_t i = cbSmall; i < vchSmall.size(); ++i) Check(vchSmall[i] == '\x5A');

  // The locale service's conversions, with the text cut at its first NUL.
  const std::string szText(sz, strnlen(sz, a_sizetData));
  const size_t sizetCapacity = a_sizetData ? a_pu8Data[0] % 64 : 0;
  std::vector<char16_t> vwchOut(sizetCapacity + kGuard, u'\xABCD');
  const int32_t lUnits = COsLocale::CopyStringFromUtf8(vwchOut.data(), sizetCapacity, szText.c_str());
  for (size_t i = sizetCapacity; i < vwchOut.size(); ++i) Check(vwchOut[i] == u'\xABCD');
  if (sizetCapacity) Check(std::char_traits<char16_t>::find(vwchOut.data(), sizetCapacity, u'\0') != nullptr);
  if (lUnits > 0) {
    std::vector<char> vchOut(sizetCapacity * 3 + 2 + kGuard, '\x5A');
    const int32_t lBytes = COsLocale::CopyUtf8FromUnicode(vchOut.data(), sizetCapacity * 3 + 2, vwchOut.data());
    Check(lBytes > 0);
    for (size_t i = sizetCapacity * 3 + 2; i < vchOut.size(); ++i) Check(vchOut[i] == '\x5A');
    bool bTextValid = false;
    ReferenceDecode(reinterpret_cast<const uint8_t*>(szText.data()), szText.size(), bTextValid);
    if (bTextValid) Check(szText == vchOut.data());
  }
  return 0;
}
