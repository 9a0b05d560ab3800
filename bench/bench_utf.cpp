// UTF-8 <-> UTF-16 through the locale service's conversions (CopyStringFromUtf8,
// CopyUtf8FromUnicode) against glibc's iconv on the same texts: ASCII and CJK
// text of 260 bytes (a path) and 8 KiB, measured as UTF-8 bytes.
#include "benchratio.h"

#include "locale/os_coslocale.h"
#include "platform/osutf.h"

#include <iconv.h>

#include <string>
#include <vector>

namespace {

// Builds exactly a_cb bytes of UTF-8 by repeating a unit and then topping up. For ASCII at 260,
// five 45-byte units give 225 bytes and the first 35 bytes of a sixth finish it. For CJK at 260,
// fourteen 18-byte units give 252, two 3-byte fillers reach 258, and two 'x' bytes make 260.
std::string Text(bool a_bCjk, size_t a_cb) {
  const std::string szUnit = a_bCjk ? "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0"
                                    : "The quick brown fox jumps over the lazy dog. ";
  std::string sz;
  while (sz.size() + szUnit.size() <= a_cb) sz += szUnit;
  // The CJK text is topped up only with whole 3-byte sequences so that no multi-byte sequence is
  // cut; the last one or two bytes are padded with ASCII.
  if (a_bCjk) {
    while (sz.size() + 3 <= a_cb) sz += "\xE5\xAD\x97";
  } else {
    sz += szUnit.substr(0, a_cb - sz.size());
  }
  while (sz.size() < a_cb) sz += 'x';
  return sz;
}

struct Case {
  const char* szName;
  bool bCjk;
  size_t cb;
};

constexpr Case kCases[] = {{"ascii_260", false, 260},
                           {"ascii_8k", false, 8192},
                           {"cjk_260", true, 260},
                           {"cjk_8k", true, 8192}};

// The same conversion as the library's, terminator included.
size_t IconvConvert(iconv_t a_cd, const void* a_pIn, size_t a_cbIn, void* a_pOut, size_t a_cbOut) {
  char* pIn = static_cast<char*>(const_cast<void*>(a_pIn));
  char* pOut = static_cast<char*>(a_pOut);
  size_t cbIn = a_cbIn, cbOut = a_cbOut;
  // iconv advances both pointers and lowers both counts, so the bytes written come from the output
  // space left over; iconv's own return value is not looked at.
  iconv(a_cd, &pIn, &cbIn, &pOut, &cbOut);
  return a_cbOut - cbOut;
}

void RegisterAll() {
  for (const Case& c : kCases) {
    const std::string szUtf8 = Text(c.bCjk, c.cb);
    // The UTF-16 input for the reverse direction is built once here, outside any timing, and each
    // lambda keeps its own copy of the text it converts.
    const std::u16string wszUtf16 = OsUtf16FromUtf8(szUtf8);
    const std::string szToUtf16 = std::string("utf8_to_utf16/") + c.szName;
    const std::string szToUtf8 = std::string("utf16_to_utf8/") + c.szName;

    benchmark::RegisterBenchmark(("os/" + szToUtf16).c_str(), [szUtf8](benchmark::State& state) {
      // A UTF-8 text never needs more UTF-16 units than it has bytes, so its size plus room for
      // the terminator is enough.
      std::vector<char16_t> vOut(szUtf8.size() + 2);
      for (auto _ : state) {
        benchmark::DoNotOptimize(COsLocale::CopyStringFromUtf8(vOut.data(), vOut.size(), szUtf8.c_str()));
        benchmark::ClobberMemory();
      }
      // Both directions count UTF-8 bytes, so their MB/s can be compared directly.
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * szUtf8.size()));
    });
    benchmark::RegisterBenchmark(("peer/" + szToUtf16).c_str(), [szUtf8](benchmark::State& state) {
      // The converter is opened once per case, outside the timed loop; the input length passed
      // includes the terminator, matching what the library's copy writes.
      iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
      std::vector<char16_t> vOut(szUtf8.size() + 2);
      for (auto _ : state) {
        benchmark::DoNotOptimize(
            IconvConvert(cd, szUtf8.c_str(), szUtf8.size() + 1, vOut.data(), vOut.size() * sizeof(char16_t)));
        benchmark::ClobberMemory();
      }
      iconv_close(cd);
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * szUtf8.size()));
    });
    benchmark::RegisterBenchmark(("os/" + szToUtf8).c_str(), [wszUtf16, cb = szUtf8.size()](benchmark::State& state) {
      std::vector<char> vOut(cb + 2);
      for (auto _ : state) {
        benchmark::DoNotOptimize(COsLocale::CopyUtf8FromUnicode(vOut.data(), vOut.size(), wszUtf16.c_str()));
        benchmark::ClobberMemory();
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cb));
    });
    benchmark::RegisterBenchmark(("peer/" + szToUtf8).c_str(), [wszUtf16, cb = szUtf8.size()](benchmark::State& state) {
      iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
      std::vector<char> vOut(cb + 2);
      for (auto _ : state) {
        benchmark::DoNotOptimize(
            IconvConvert(cd, wszUtf16.c_str(), (wszUtf16.size() + 1) * sizeof(char16_t), vOut.data(), vOut.size()));
        benchmark::ClobberMemory();
      }
      iconv_close(cd);
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cb));
    });
  }
}

// Registration runs during static initialization, before main.
const bool s_bRegistered = (RegisterAll(), true);

}  // namespace

OS_BENCH_MAIN()
