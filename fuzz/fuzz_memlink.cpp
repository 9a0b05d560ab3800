// The link text of a shared page-file mapping, as a file every user can
// write may hold it: the parser must refuse or accept any bytes without
// reading outside them, and what it accepts must write back to a text it
// reads the same way. Any disagreement traps.
#include "mem/os_cosmemlink.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pu8Data, size_t a_sizetData) {
  OsMemLink osmemlink{};
  const EOSMEMLINK eosmemlink = OsMemLinkParse(reinterpret_cast<const char*>(a_pu8Data), a_sizetData, &osmemlink);
  if (eosmemlink != OS_MEM_LINK_OK) {
    if (osmemlink.u32Pid || osmemlink.u32MapHandle || osmemlink.u32MaxSize) __builtin_trap();
    return 0;
  }
  if (!osmemlink.u32Pid || !osmemlink.u32MapHandle || !osmemlink.u32MaxSize) __builtin_trap();
  char szText[OS_MEM_LINK_TEXT];
  const size_t sizetText = OsMemLinkFormat(osmemlink, szText, sizeof(szText));
  if (sizetText == 0) __builtin_trap();
  OsMemLink osmemlinkAgain{};
  if (OsMemLinkParse(szText, sizetText + 1, &osmemlinkAgain) != OS_MEM_LINK_OK ||
      std::memcmp(&osmemlink, &osmemlinkAgain, sizeof(osmemlink)) != 0) {
    __builtin_trap();
  }
  return 0;
}
