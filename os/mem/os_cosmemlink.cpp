// The link text of a shared page-file mapping: writing and reading it.
#include "mem/os_cosmemlink.h"

#include "string/os_cosstring.h"

#include <cstring>

namespace {

// The opening tag every link text must start with; the parser compares its seven characters
// without the terminating zero.
constexpr char kMagic[] = "<osmem>";

// The outcome of reading one tag's value. OsMemLinkParse turns each outcome into the status code
// for that tag.
enum class Found { kMissing, kBad, kOk };

// The value after a_szOpen: missing when the tag is not there; bad unless
// digits follow it (hexadecimal ones after an optional "0x"), closed at once
// by a_szClose, giving a non-zero number within 32 bits.
Found Value(const char* a_szText, const char* a_szOpen, const char* a_szClose, bool a_bHex, uint32_t* a_pu32Value) {
  // strstr finds the first occurrence anywhere in the text, so a tag need not sit where
  // OsMemLinkFormat puts it, and when a tag is repeated its first value counts.
  const char* pc = std::strstr(a_szText, a_szOpen);
  if (!pc) return Found::kMissing;
  pc += std::strlen(a_szOpen);
  // Only the prefix is skipped here. A bare "0x" with no digits after it still fails below,
  // because no digits were counted.
  if (a_bHex && pc[0] == '0' && (pc[1] == 'x' || pc[1] == 'X')) pc += 2;
  uint64_t u64 = 0;
  size_t sizetDigits = 0;
  // sizetDigits counts the digits taken. The loop stops at the first character that is not a
  // digit, and that character must begin the closing tag.
  for (;; ++pc, ++sizetDigits) {
    unsigned uDigit;
    if (*pc >= '0' && *pc <= '9') {
      uDigit = static_cast<unsigned>(*pc - '0');
    } else if (a_bHex && *pc >= 'a' && *pc <= 'f') {
      uDigit = static_cast<unsigned>(*pc - 'a' + 10);
    } else if (a_bHex && *pc >= 'A' && *pc <= 'F') {
      uDigit = static_cast<unsigned>(*pc - 'A' + 10);
    } else {
      break;
    }
    // The check runs after each digit, so the value before a step is at most UINT32_MAX and u64 *
    // 16 + 15 cannot wrap 64 bits. For example, hex "100000000" reaches 0x100000000 on its ninth
    // digit and is refused.
    u64 = u64 * (a_bHex ? 16 : 10) + uDigit;
    if (u64 > UINT32_MAX) return Found::kBad;
  }
  // For example, "<pid>0x1A</pid>" gives 26 and kOk. "<pid>00000000</pid>" is kBad because the
  // value is zero, and "<pid>12 </pid>" is kBad because a space follows the digits.
  if (sizetDigits == 0 || u64 == 0 || std::strncmp(pc, a_szClose, std::strlen(a_szClose)) != 0) return Found::kBad;
  *a_pu32Value = static_cast<uint32_t>(u64);
  return Found::kOk;
}

}  // namespace

// The text is formatted into a local buffer first, so a_szText receives either the whole text or
// an empty string, never a cut-off one.
size_t OsMemLinkFormat(const OsMemLink& a_osmemlink, char* a_szText, size_t a_sizetText) {
  if (!a_szText || a_sizetText == 0) return 0;
  char szText[OS_MEM_LINK_TEXT + 64];
  const int32_t lLength =
      SStrPrintf(szText, sizeof(szText),
                 "<osmem>\n\t<pid>%08X</pid>\t<maphandle>%08X</maphandle>\n<maxsize>%d</maxsize></osmem>\n",
                 static_cast<unsigned>(a_osmemlink.u32Pid), static_cast<unsigned>(a_osmemlink.u32MapHandle),
                 static_cast<int>(a_osmemlink.u32MaxSize));
  // The text is refused when formatting failed, when the text with its zero would not fit in
  // OS_MEM_LINK_TEXT, or when the caller's buffer is too small. a_szText is known to be non-empty
  // here, so clearing its first byte stays inside it.
  if (lLength <= 0 || static_cast<size_t>(lLength) >= OS_MEM_LINK_TEXT || static_cast<size_t>(lLength) >= a_sizetText) {
    a_szText[0] = '\0';
    return 0;
  }
  std::memcpy(a_szText, szText, static_cast<size_t>(lLength) + 1);
  return static_cast<size_t>(lLength);
}

// The output is cleared first, so every failure leaves all three values zero.
EOSMEMLINK OsMemLinkParse(const char* a_pData, size_t a_sizetData, OsMemLink* a_posmemlink) {
  *a_posmemlink = OsMemLink{};
  // The size is checked before any byte is read. This keeps the copy below inside szText and
  // leaves at least one zero after the data.
  if (a_sizetData >= OS_MEM_LINK_TEXT) return OS_MEM_LINK_TOOLARGE;
  // At least seven bytes are needed, the length of kMagic, before memcmp reads them. Anything else
  // is reported as an ordinary file rather than a damaged link.
  if (a_sizetData <= 6 || std::memcmp(a_pData, kMagic, sizeof(kMagic) - 1) != 0) return OS_MEM_LINK_NOTLINK;
  // The zero-filled copy gives strstr a terminated string. A zero byte inside the data therefore
  // ends the text early.
  char szText[OS_MEM_LINK_TEXT] = {};
  std::memcpy(szText, a_pData, a_sizetData);

  // The values are gathered in a local and copied out only when all three pass.
  OsMemLink osmemlink{};
  // The tags are read in a fixed order: pid, then maphandle, then maxsize. The first tag that
  // fails decides the code returned.
  switch (Value(szText, "<pid>", "</pid>", true, &osmemlink.u32Pid)) {
    case Found::kMissing: return OS_MEM_LINK_NOPID;
    case Found::kBad: return OS_MEM_LINK_BADPID;
    case Found::kOk: break;
  }
  switch (Value(szText, "<maphandle>", "</maphandle>", true, &osmemlink.u32MapHandle)) {
    case Found::kMissing: return OS_MEM_LINK_NOMAPHANDLE;
    case Found::kBad: return OS_MEM_LINK_BADMAPHANDLE;
    case Found::kOk: break;
  }
  // maxsize is decimal only. A "0x" there stops after the "0", which reads as zero and is kBad.
  switch (Value(szText, "<maxsize>", "</maxsize>", false, &osmemlink.u32MaxSize)) {
    case Found::kMissing: return OS_MEM_LINK_NOMAXSIZE;
    case Found::kBad: return OS_MEM_LINK_BADMAXSIZE;
    case Found::kOk: break;
  }
  // The size is printed with %d: beyond that it was not written by a creator.
  if (osmemlink.u32MaxSize > INT32_MAX) return OS_MEM_LINK_BADMAXSIZE;
  *a_posmemlink = osmemlink;
  return OS_MEM_LINK_OK;
}
