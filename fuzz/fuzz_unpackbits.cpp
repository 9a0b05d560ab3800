// The run-length decoder on arbitrary bytes. Checks:
// - UnpackBits never writes beyond the capacity the first byte picks (the
//   buffer is exactly that long) nor reports more than it;
// - the rest of the input, coded with PackBits, decodes to itself, and a
//   capacity one byte short of the code is refused.
#include "file/os_cosfile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pu8Data, size_t a_sizetData) {
  if (a_sizetData < 1) return 0;
  const uNumber_t uCapacity = uNumber_t(a_pu8Data[0]) * 8;
  const uint8_t* pu8Code = a_pu8Data + 1;
  const uNumber_t uLength = uNumber_t(a_sizetData - 1);
  std::vector<uint8_t> vOut(uCapacity);
  uNumber_t uDecoded = 0;
  if (UnpackBits(vOut.data(), uCapacity, pu8Code, uLength, &uDecoded) == OS_STS_SUCCESS && uDecoded > uCapacity) {
    abort();
  }

  std::vector<uint8_t> vCode(size_t(uLength) * 4 / 3 + 2), vBack(uLength);
  uNumber_t uCoded = 0;
  if (PackBits(vCode.data(), uNumber_t(vCode.size()), pu8Code, uLength, &uCoded) != OS_STS_SUCCESS) abort();
  if (UnpackBits(vBack.data(), uLength, vCode.data(), uCoded, &uDecoded) != OS_STS_SUCCESS || uDecoded != uLength ||
      (uLength && std::memcmp(vBack.data(), pu8Code, uLength) != 0)) {
    abort();
  }
  if (uCoded > 0) {
    std::vector<uint8_t> vShort(uCoded - 1);
    if (PackBits(vShort.data(), uCoded - 1, pu8Code, uLength, &uCoded) != OS_STS_RESOURCE) abort();
  }
  return 0;
}
