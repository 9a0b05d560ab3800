// OsXmlGetTagText on arbitrary documents, markers and capacities: the copy
// must stay inside its buffer and always be terminated.
#include "xml/os_cosxml.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pu8Data, size_t a_sizetData) {
  if (a_sizetData < 2) return 0;
  const size_t sizetCapacity = a_pu8Data[0] % 64;
  // The marker is 1 to 8 bytes long, and the capacity above is 0 to 63.
  const size_t sizetMarker = 1 + a_pu8Data[1] % 8;
  const std::string szRest(reinterpret_cast<const char*>(a_pu8Data + 2), a_sizetData - 2);
  const std::string szOpen = szRest.substr(0, sizetMarker);
  // Clamping the start keeps substr from throwing on short input: with marker 3 and rest
  // "abcdefgh", open is "abc", close is "def" and the document is "gh".
  const std::string szClose = szRest.substr(std::min(szRest.size(), sizetMarker), sizetMarker);
  const std::string szXml = szRest.substr(std::min(szRest.size(), 2 * sizetMarker));

  // The buffer is filled with '#', so only a NUL written by the call passes the check below.
  std::string szText(sizetCapacity, '#');
  OsXmlGetTagText(szXml.c_str(), szOpen.c_str(), szClose.c_str(), szText.data(), sizetCapacity);
  if (sizetCapacity > 0 && std::memchr(szText.data(), '\0', sizetCapacity) == nullptr) __builtin_trap();
  return 0;
}
