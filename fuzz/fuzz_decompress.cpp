// The compression stream's reader on arbitrary bytes. Checks:
// - Decompress never writes beyond the output or scratch buffer it is given
//   (both exactly as long as the capacity the input picks) and never reports
//   more bytes than that;
// - the input itself, compressed with either handler, decompresses to itself.
#include "file/os_cosfile.h"
#include "mem/os_cosmem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pu8Data, size_t a_sizetData) {
  static COsMem* s_posmem = new COsMem(OS_MEM_METHOD_MALLOC, true);
  (void)s_posmem;
  if (a_sizetData < 2) return 0;
  const size_t sizetCapacity = (size_t(a_pu8Data[0]) << 10 | a_pu8Data[1]) % (4 * OS_COMPRESS_BLOCK + 1);
  // An even first byte puts the tag in front, so the search spends its time
  // behind it.
  std::vector<uint8_t> vStream(a_pu8Data + 2, a_pu8Data + a_sizetData);
  if (a_pu8Data[0] % 2 == 0) vStream.insert(vStream.begin(), {'Z', 'O', 'R', 'C', 'M', 'P', '0', '1'});
  const uint8_t* pu8Stream = vStream.data();
  const size_t sizetStream = vStream.size();
  if (sizetStream > 0) {
    std::vector<uint8_t> vOut(sizetCapacity), vScratch(sizetCapacity);
    size_t sizetProduced = 0;
    if (Decompress(vOut.data(), vOut.size(), &sizetProduced, pu8Stream, sizetStream, vScratch.data(),
                   vScratch.size()) == OS_STS_SUCCESS &&
        sizetProduced > sizetCapacity) {
      abort();
    }
  }

  for (EOSCOMPRESSION eoscompression : {OS_COMPRESSION_BWT, OS_COMPRESSION_PACKBITS}) {
    std::vector<uint8_t> vStream(OsCompressBound(a_sizetData)), vScratch(a_sizetData), vBack(a_sizetData);
    OsCompressWork work{};
    size_t sizetLength = 0, sizetProduced = 0;
    if (Compress(vStream.data(), vStream.size(), &sizetLength, a_pu8Data, a_sizetData, eoscompression, vScratch.data(),
                 vScratch.size(), &work) != OS_STS_SUCCESS) {
      abort();
    }
    OsCompressWorkFree(&work);
    if (Decompress(vBack.data(), vBack.size(), &sizetProduced, vStream.data(), sizetLength, vScratch.data(),
                   vScratch.size()) != OS_STS_SUCCESS ||
        sizetProduced != a_sizetData || std::memcmp(vBack.data(), a_pu8Data, a_sizetData) != 0) {
      abort();
    }
  }
  return 0;
}
