// The inverse rotation sort on arbitrary bytes, and the forward sort against
// the plain one. Checks:
// - BWTUntransform takes any last column and primary index (the first two
//   bytes) without reading or writing outside its buffers, and refuses an
//   index outside the block;
// - BWTTransform of the input gives the last column of the rotations sorted
//   outright (for short inputs), and its primary index restores the input.
#include "file/os_cosfile.h"
#include "mem/os_cosmem.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pu8Data, size_t a_sizetData) {
  static COsMem* s_posmem = new COsMem(OS_MEM_METHOD_MALLOC, true);
  (void)s_posmem;
  if (a_sizetData < 2 || a_sizetData > OS_COMPRESS_BLOCK + 2) return 0;
  const uNumber_t uPrimary = uNumber_t(a_pu8Data[0]) << 8 | a_pu8Data[1];
  const uint8_t* pu8Last = a_pu8Data + 2;
  const uNumber_t n = uNumber_t(a_sizetData - 2);
  std::vector<uint8_t> vOut(n);
  const EOSSTS eossts = BWTUntransform(vOut.data(), n, pu8Last, n, uPrimary);
  if (n >= 2 && uPrimary >= n && eossts == OS_STS_SUCCESS) abort();

  OsCompressWork work{};
  std::vector<uint8_t> vLast(n), vBack(n);
  uNumber_t uFound = 0;
  if (BWTTransform(vLast.data(), n, pu8Last, n, &uFound, &work) != OS_STS_SUCCESS) abort();
  OsCompressWorkFree(&work);
  if (BWTUntransform(vBack.data(), n, vLast.data(), n, uFound) != OS_STS_SUCCESS ||
      (n && std::memcmp(vBack.data(), pu8Last, n) != 0)) {
    abort();
  }
  if (n >= 2 && n <= 512) {
    std::vector<uNumber_t> vRows(n);
    for (uNumber_t i = 0; i < n; i++) vRows[i] = i;
    std::sort(vRows.begin(), vRows.end(), [&](uNumber_t a, uNumber_t b) {
      for (uNumber_t k = 0; k < n; k++) {
        const uint8_t ua = pu8Last[(a + k) % n], ub = pu8Last[(b + k) % n];
        if (ua != ub) return ua < ub;
      }
      return false;
    });
    for (uNumber_t i = 0; i < n; i++) {
      if (vLast[i] != pu8Last[(vRows[i] + n - 1) % n]) abort();
    }
  }
  return 0;
}
