// SStrWildCmp against the plain recursive matcher of the tests: the input is
// a pattern and a text separated by the first zero byte (both cut to 256
// bytes, so the reference stays fast). Any disagreement traps.
#include "string/os_cosstring.h"

#include "../tests/string/wildref.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pu8Data, size_t a_sizetData) {
  const char* pData = reinterpret_cast<const char*>(a_pu8Data);
  const char* pSplit = static_cast<const char*>(std::memchr(pData, '\0', a_sizetData));
  const size_t sizetPattern = pSplit ? static_cast<size_t>(pSplit - pData) : a_sizetData;
  std::string szPattern(pData, sizetPattern);
  std::string szText;
  if (pSplit) szText.assign(pSplit + 1, pData + a_sizetData);
  // A zero inside the text would end it early for the compare: cut there too.
  szText.resize(std::min(szText.size(), std::strlen(szText.c_str())));
  szPattern.resize(std::min<size_t>(szPattern.size(), 256));
  szText.resize(std::min<size_t>(szText.size(), 256));

  const bool bMatch = SStrWildCmp(szPattern.c_str(), szText.c_str()) == 0;
  if (bMatch != WildRefMatch(szPattern, szText)) __builtin_trap();
  return 0;
}
