// The compression stream: the format's own examples byte for byte, the
// stages against plain reference forms, round trips over sizes and kinds of
// content, and damaged streams that must fail without writing past the
// buffer they were given.
#include "file/os_cosfile.h"
#include "mem/os_cosmem.h"

#include "support/oslogcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters of a string into bytes one for one, with no terminator, so Text("abc") is
// three bytes long.
Bytes Text(const std::string& a_sz) { return Bytes(a_sz.begin(), a_sz.end()); }

// The generator is seeded with a_uSeed, so the same seed and size give the same bytes on every run
// and a failing case can be repeated.
Bytes Random(size_t a_sizet, unsigned a_uSeed, int a_iAlphabet = 256) {
  std::mt19937 rng(a_uSeed);
  Bytes v(a_sizet);
  // Each byte is below a_iAlphabet. A small alphabet such as 3 gives many repeats for the sorting
  // and coding stages to work on, while the default of 256 gives bytes that hardly compress.
  for (uint8_t& u8 : v) u8 = uint8_t(rng() % a_iAlphabet);
  return v;
}

// Repeats a pattern of a_sizetPeriod bytes. Position j of the period becomes 'a' + j % 26 + j /
// 26, so period 3 gives "abcabc..." and period 1000 reaches bytes up to 'a' + 25 + 38. Bytes
// within one period can be equal (j = 1 and j = 26 both give 'b'), but the whole repeats exactly
// once every period.
Bytes Periodic(size_t a_sizet, size_t a_sizetPeriod) {
  Bytes v(a_sizet);
  for (size_t i = 0; i < a_sizet; i++) v[i] = uint8_t('a' + (i % a_sizetPeriod) % 26 + (i % a_sizetPeriod) / 26);
  return v;
}

// Log-like text: lines that repeat with small changes.
Bytes LogText(size_t a_sizet) {
  // The fixed seed 7 makes the text the same on every call, so two calls for one length give equal
  // buffers.
  std::string sz;
  std::mt19937 rng(7);
  const char* aszWords[] = {"open", "read", "scan", "page", "feeder", "done", "error", "retry", "buffer", "lamp"};
  // Lines are added until the text is at least a_sizet long. The resize below then cuts into the
  // last line, so the result is exactly a_sizet bytes.
  for (int iLine = 0; sz.size() < a_sizet; iLine++) {
    sz += "2026/12/15 23:" + std::to_string(10 + iLine % 50) + ":" + std::to_string(10 + rng() % 50) + " os_cosfile [" +
          std::to_string(rng() % 4) + "] ";
    for (int w = 0; w < 6; w++) sz += std::string(aszWords[rng() % 10]) + " ";
    sz += std::to_string(rng() % 100000) + "...\r\n";
  }
  sz.resize(a_sizet);
  return Text(sz);
}

// Reads the 32-bit field at byte offset a_sizet. The caller keeps offset + 4 within the vector.
uint32_t Get32(const Bytes& a_v, size_t a_sizet) {
  uint32_t u = 0;
  std::memcpy(&u, a_v.data() + a_sizet, 4);  // both targets are little-endian
  return u;
}

// Overwrites four bytes already present at a_sizet. It never grows the vector, so the field must
// already exist.
void Put32(Bytes& a_v, size_t a_sizet, uint32_t a_u) { std::memcpy(a_v.data() + a_sizet, &a_u, 4); }

// Builds a stream header of a_u32Header bytes: the 8-byte tag, the header size at 8, the block
// header size at 12 and the total uncompressed length as 64 bits at 16. Bytes after 24 stay zero,
// which is how a longer header is made.
Bytes Header(uint32_t a_u32Header, uint32_t a_u32BlockHeader, uint64_t a_u64Length) {
  Bytes v(a_u32Header, 0);
  std::memcpy(v.data(), "ZORCMP01", 8);
  Put32(v, 8, a_u32Header);
  Put32(v, 12, a_u32BlockHeader);
  std::memcpy(v.data() + 16, &a_u64Length, 8);
  return v;
}

// Appends one block: handler, primary index, uncompressed length and stored length, each 32 bits
// and zero-padded up to a_u32BlockHeader bytes, then the data. The stored length always comes from
// a_vData, but a_u32Length is written as given, so the two can be made to disagree.
void AddBlock(Bytes& a_v, uint32_t a_u32Handler, uint32_t a_u32Primary, uint32_t a_u32Length, const Bytes& a_vData,
              uint32_t a_u32BlockHeader = 16) {
  const size_t sizet = a_v.size();
  a_v.resize(sizet + a_u32BlockHeader, 0);
  Put32(a_v, sizet, a_u32Handler);
  Put32(a_v, sizet + 4, a_u32Primary);
  Put32(a_v, sizet + 8, a_u32Length);
  Put32(a_v, sizet + 12, uint32_t(a_vData.size()));
  a_v.insert(a_v.end(), a_vData.begin(), a_vData.end());
}

class Compression : public ::testing::Test {
protected:
  // The destructor body runs before any member is destroyed, so the work arrays are freed while
  // m_osmem still exists.
  ~Compression() override { OsCompressWorkFree(&m_work); }

  // Compresses a whole buffer with the fixture's shared work arrays. Output and scratch get
  // OS_COMPRESS_SLACK bytes beyond the input, and the stream is checked to be no longer than
  // OsCompressBound before it is cut to the length written.
  Bytes Pack(const Bytes& a_vIn, EOSCOMPRESSION a_eoscompression) {
    Bytes vOut(a_vIn.size() + OS_COMPRESS_SLACK), vScratch(a_vIn.size() + OS_COMPRESS_SLACK);
    size_t sizetStream = 0;
    EXPECT_EQ(Compress(vOut.data(), vOut.size(), &sizetStream, a_vIn.data(), a_vIn.size(), a_eoscompression,
                       vScratch.data(), vScratch.size(), &m_work),
              OS_STS_SUCCESS);
    EXPECT_LE(sizetStream, OsCompressBound(a_vIn.size()));
    vOut.resize(sizetStream);
    return vOut;
  }

  // Decompresses into buffers of exactly a_sizetCapacity bytes, so that the
  // address sanitizer sees any write beyond them.
  static EOSSTS Unpack(const Bytes& a_vStream, size_t a_sizetCapacity, Bytes* a_pvOut) {
    // The scratch buffer is sized like the output, so neither buffer gives room beyond the
    // capacity under test.
    Bytes vOut(a_sizetCapacity), vScratch(a_sizetCapacity);
    size_t sizetProduced = 0;
    const EOSSTS eossts = Decompress(vOut.data(), vOut.size(), &sizetProduced, a_vStream.data(), a_vStream.size(),
                                     vScratch.data(), vScratch.size());
    // The output is cut to what was produced even when the call fails, so a caller sees only bytes
    // the decoder reported writing.
    vOut.resize(sizetProduced);
    if (a_pvOut) *a_pvOut = vOut;
    return eossts;
  }

  // Declared before m_work, so it is constructed before the work arrays and destroyed after them.
  COsMem m_osmem{OS_MEM_METHOD_MALLOC, true};
  // Zero-initialized and kept across calls. Compress and BWTTransform reuse these arrays, and
  // TransformMakesItsWorkArraysAgainForALongerBlock checks that they grow when needed.
  OsCompressWork m_work{};
};

// --- The format's examples ------------------------------------------------------

TEST_F(Compression, PackBitsExamples) {
  struct Case {
    Bytes vIn;
    Bytes vCode;
  };
  Bytes vDistinct127(127), vDistinct128(128);
  // At i = 127 the first byte of the 127-byte block is overwritten with 127, so that block holds
  // 127, 1, ..., 126 and all of its bytes still differ. The 128-byte block holds 0..127.
  for (int i = 0; i < 128; i++) (i < 127 ? vDistinct127[i] : vDistinct127[0]) = vDistinct128[i] = uint8_t(i);
  // One literal group holds at most 127 bytes under header 0x7F. The 128th distinct byte therefore
  // needs a second group with header 0x01.
  Bytes vCode127{0x7F}, vCode128{0x7F};
  vCode127.insert(vCode127.end(), vDistinct127.begin(), vDistinct127.end());
  vCode128.insert(vCode128.end(), vDistinct128.begin(), vDistinct128.begin() + 127);
  vCode128.insert(vCode128.end(), {0x01, 127});
  // A header with the high bit set gives (header & 0x7F) copies of the next byte; any other header
  // counts the literal bytes that follow. The last byte of a run starts the next group, so "AAAB"
  // becomes two A's plus the literal "AB", and "AAAAA" becomes four A's plus a literal A.
  const Case acase[] = {
      {Text("AAAB"), {0x82, 'A', 0x02, 'A', 'B'}},
      {vDistinct127, vCode127},
      {vDistinct128, vCode128},
      {Text("A"), {0x01, 'A'}},
      {Text("AAAAA"), {0x84, 'A', 0x01, 'A'}},
  };
  for (const Case& c : acase) {
    // Twice the input length is more room than any code in the table needs.
    Bytes vCode(c.vIn.size() * 2);
    uNumber_t uCoded = 0;
    ASSERT_EQ(PackBits(vCode.data(), uNumber_t(vCode.size()), c.vIn.data(), uNumber_t(c.vIn.size()), &uCoded),
              OS_STS_SUCCESS);
    vCode.resize(uCoded);
    EXPECT_EQ(vCode, c.vCode) << c.vIn.size() << " bytes";
    // The decode buffer is exactly the input length, so decoding must fill it without spilling
    // over.
    Bytes vBack(c.vIn.size());
    uNumber_t uDecoded = 0;
    ASSERT_EQ(UnpackBits(vBack.data(), uNumber_t(vBack.size()), vCode.data(), uNumber_t(vCode.size()), &uDecoded),
              OS_STS_SUCCESS);
    EXPECT_EQ(uDecoded, c.vIn.size());
    EXPECT_EQ(vBack, c.vIn);
  }
}

TEST_F(Compression, BananaTransformsBothWays) {
  // The sorted rotations of "banana" are abanan, anaban, ananab, banana, nabana and nanaba. Their
  // last bytes give "nnbaaa", and the original word sits in row 3, which is the primary index.
  const Bytes vBanana = Text("banana");
  Bytes vLast(6);
  // Preset to 99 so that the check below shows the call really wrote the primary index.
  uNumber_t uPrimary = 99;
  ASSERT_EQ(BWTTransform(vLast.data(), 6, vBanana.data(), 6, &uPrimary, &m_work), OS_STS_SUCCESS);
  EXPECT_EQ(vLast, Text("nnbaaa"));
  EXPECT_EQ(uPrimary, 3u);
  Bytes vBack(6);
  ASSERT_EQ(BWTUntransform(vBack.data(), 6, vLast.data(), 6, 3), OS_STS_SUCCESS);
  EXPECT_EQ(vBack, vBanana);
}

TEST_F(Compression, OneByteIsStoredWhole) {
  const Bytes vStream = Pack(Text("x"), OS_COMPRESSION_BWT);
  // Expected stream: a 24-byte header, 16-byte block headers and a total length of 1.
  Bytes vExpected = Header(24, 16, 1);
  // The single byte goes into a stored block (handler 0) even though BWT was asked for.
  AddBlock(vExpected, 0, 0, 1, Text("x"));
  EXPECT_EQ(vStream, vExpected);
}

TEST_F(Compression, LongRunCodesAsFullRunsThenStoresTheLastByte) {
  // 65537 bytes make one full block of 65536 bytes and a second block of a single byte.
  const Bytes vIn(65537, 'q');
  Bytes vExpected = Header(24, 16, 65537);
  Bytes vCode;
  for (int i = 0; i < 516; i++) vCode.insert(vCode.end(), {0xFF, 'q'});  // 516 x 127 = 65532
  vCode.insert(vCode.end(), {0x83, 'q', 0x01, 'q'});                     // 3 + 1
  // Handler 3 carries the PackBits code: 516 full runs take 1032 bytes and the last four q's take
  // 4 more, 1036 bytes for 65536.
  AddBlock(vExpected, 3, 0, 65536, vCode);
  // The leftover byte, alone in its block, is stored as it is.
  AddBlock(vExpected, 0, 0, 1, Text("q"));
  EXPECT_EQ(Pack(vIn, OS_COMPRESSION_PACKBITS), vExpected);
}

TEST_F(Compression, RandomBlocksAreStored) {
  // Three full blocks and one of 10 bytes, none of which compresses.
  const Bytes vIn = Random(3 * 65536 + 10, 1);
  const Bytes vStream = Pack(vIn, OS_COMPRESSION_BWT);
  // With every block stored, the stream reaches the bound exactly: 24 + 4 x 16 + 196618 = 196706
  // bytes.
  ASSERT_EQ(vStream.size(), OsCompressBound(vIn.size()));
  // Block headers start at 24 and repeat every 16 + 65536 bytes, because each full block is stored
  // at full length. Offset 12 in each header is the stored length.
  for (size_t i = 0, sizetOffset = 24; i < 4; i++, sizetOffset += 16 + 65536) {
    EXPECT_EQ(Get32(vStream, sizetOffset), 0u);
    EXPECT_EQ(Get32(vStream, sizetOffset + 12), i < 3 ? 65536u : 10u);
  }
}

TEST_F(Compression, DeclaredLengthZeroGivesNothing) {
  // The header declares no data even though a stored block of three bytes follows it.
  Bytes vStream = Header(24, 16, 0);
  AddBlock(vStream, 0, 0, 3, Text("abc"));
  Bytes vOut;
  EXPECT_EQ(Unpack(vStream, 100, &vOut), OS_STS_SUCCESS);
  EXPECT_TRUE(vOut.empty());
}

TEST_F(Compression, UnknownHandlerIsNamed) {
  // Captures the decoder's log under "compress" so that the message naming handler 1 can be
  // checked.
  ostest::LogCapture logcapture("compress");
  Bytes vStream = Header(24, 16, 3);
  // Handler 1 is not one the decoder accepts, so the whole decode fails.
  AddBlock(vStream, 1, 0, 3, Text("abc"));
  EXPECT_EQ(Unpack(vStream, 100, nullptr), OS_STS_FAILURE);
  EXPECT_TRUE(logcapture.Has("Looks like we need to add a new decompression handler...1"));
}

TEST_F(Compression, LongerHeadersAreSkipped) {
  // Decodes to a run of three z's and then the literal "ab": five bytes from a five-byte code.
  const Bytes vCode = {0x83, 'z', 0x02, 'a', 'b'};
  // A 40-byte header and 28-byte block headers. Their extra zero bytes must be passed over using
  // the sizes the header gives.
  Bytes vStream = Header(40, 28, 10);
  AddBlock(vStream, 3, 0, 5, vCode, 28);
  AddBlock(vStream, 0, 0, 5, Text("hello"), 28);
  Bytes vOut;
  // A capacity of 10 is exactly the two blocks' five bytes each.
  ASSERT_EQ(Unpack(vStream, 10, &vOut), OS_STS_SUCCESS);
  EXPECT_EQ(vOut, Text("zzzabhello"));
}

// --- The stages against plain reference forms ------------------------------------

// The last column by sorting every rotation outright.
Bytes NaiveLastColumn(const Bytes& a_v) {
  // Rotations are compared over at most n bytes, so equal rotations compare as equal and std::sort
  // may order them freely. This does not matter here, because equal rotations end in the same
  // byte.
  const size_t n = a_v.size();
  std::vector<size_t> vRows(n);
  for (size_t i = 0; i < n; i++) vRows[i] = i;
  std::sort(vRows.begin(), vRows.end(), [&](size_t a, size_t b) {
    for (size_t k = 0; k < n; k++) {
      const uint8_t ua = a_v[(a + k) % n], ub = a_v[(b + k) % n];
      if (ua != ub) return ua < ub;
    }
    return false;
  });
  Bytes vLast(n);
  // The last byte of the rotation that starts at s is the byte just before s, wrapping from 0 to n
  // - 1.
  for (size_t i = 0; i < n; i++) vLast[i] = a_v[(vRows[i] + n - 1) % n];
  return vLast;
}

TEST_F(Compression, TransformMatchesRotationSortOnSmallBlocks) {
  // Equal rotations may be ordered either way, but they end in the same byte,
  // so the last column is fixed; the primary index must restore the block.
  // Blocks whose least rotation is elsewhere, periods that do not divide the
  // length, no S suffix at all, and long random blocks over few symbols
  // (several levels of the suffix sort).
  std::vector<Bytes> vBlocks = {Text("ab"),          Text("aa"),     Text("abab"),    Text("abcabcabc"),
                                Text("mississippi"), Text("ba"),     Text("cba"),     Text("abcabcabca"),
                                Text("cabcabcab"),   Bytes(40, 'z'), Periodic(60, 7), Periodic(301, 3)};
  // Each step puts the earlier string in front of the current one: ba, aba, baaba, and so on,
  // until the string passes 600 bytes. The result is full of long repeated factors.
  std::string szFibonacci = "a", szBefore = "b";
  while (szFibonacci.size() < 600) szFibonacci = std::exchange(szBefore, szFibonacci) + szFibonacci;
  vBlocks.push_back(Text(szFibonacci));
  // The same word rotated by five, so its least rotation no longer starts at position 0.
  vBlocks.push_back(Text(szFibonacci.substr(5) + szFibonacci.substr(0, 5)));
  // Runs longer than the sort's 64-byte steps, across them, ending in a
  // smaller or a larger byte.
  const std::string szRuns = std::string(70, 'b') + "aaa" + std::string(65, 'b') + "c" + std::string(64, 'b') + "a" +
                             std::string(130, 'c') + "bb" + std::string(63, 'a');
  vBlocks.push_back(Text(szRuns));
  vBlocks.push_back(Text(szRuns.substr(100) + szRuns.substr(0, 100)));
  // 200 short blocks of 2 to 71 bytes over 2 to 5 symbols.
  for (unsigned uSeed = 0; uSeed < 200; uSeed++) vBlocks.push_back(Random(2 + uSeed % 70, uSeed, 2 + uSeed % 4));
  // Six blocks of 2000 to 2005 bytes over 2 to 4 symbols.
  for (unsigned uSeed = 0; uSeed < 6; uSeed++) vBlocks.push_back(Random(2000 + uSeed, uSeed, 2 + uSeed % 3));
  // More symbols give strings of names below the first level whose names
  // mostly differ, which the sort takes by prefix doubling.
  for (int iAlphabet : {8, 16, 64, 256})
    vBlocks.push_back(Random(4000 + size_t(iAlphabet), unsigned(iAlphabet), iAlphabet));
  vBlocks.push_back(LogText(20000));
  for (const Bytes& vBlock : vBlocks) {
    const uNumber_t n = uNumber_t(vBlock.size());
    Bytes vLast(n), vBack(n);
    uNumber_t uPrimary = 0;
    ASSERT_EQ(BWTTransform(vLast.data(), n, vBlock.data(), n, &uPrimary, &m_work), OS_STS_SUCCESS);
    // The block itself is printed on failure, so a small failing case can be read off directly.
    EXPECT_EQ(vLast, NaiveLastColumn(vBlock)) << std::string(vBlock.begin(), vBlock.end());
    // The round trip checks the primary index, which the last-column comparison alone cannot
    // check.
    ASSERT_EQ(BWTUntransform(vBack.data(), n, vLast.data(), n, uPrimary), OS_STS_SUCCESS);
    EXPECT_EQ(vBack, vBlock);
  }
}

TEST_F(Compression, TransformOfARepeatedStringRepeatsItsLastColumn) {
  // The rotations of a string repeated k times are its own rotations, each k
  // times, so each byte of its last column comes k times. Long blocks of short
  // periods give reduced strings that repeat at every level of the sort; some
  // take the sort's limit on the rounds of its doubling stage.
  struct Case {
    size_t sizetPeriod;
    int iAlphabet;
    size_t sizetTimes;
  };
  // The blocks come to 37 x 1700 = 62900, 101 x 640 = 64640, 13 x 5000 = 65000, 600 x 109 = 65400
  // and 2 x 32768 = 65536 bytes, none of them longer than 65536.
  const Case acase[] = {{37, 5, 1700}, {101, 256, 640}, {13, 3, 5000}, {600, 4, 109}, {2, 2, 32768}};
  unsigned uSeed = 40;
  for (const Case& c : acase) {
    const Bytes vPeriod = Random(c.sizetPeriod, uSeed++, c.iAlphabet);
    Bytes vBlock, vExpected;
    for (size_t k = 0; k < c.sizetTimes; k++) vBlock.insert(vBlock.end(), vPeriod.begin(), vPeriod.end());
    // Each byte of the period's last column appears sizetTimes times in a row. For example, "ab"
    // repeated twice has rotations abab, abab, baba and baba, whose last column is "bbaa".
    for (uint8_t u8 : NaiveLastColumn(vPeriod)) vExpected.insert(vExpected.end(), c.sizetTimes, u8);
    const uNumber_t n = uNumber_t(vBlock.size());
    Bytes vLast(n), vBack(n);
    uNumber_t uPrimary = 0;
    ASSERT_EQ(BWTTransform(vLast.data(), n, vBlock.data(), n, &uPrimary, &m_work), OS_STS_SUCCESS);
    EXPECT_EQ(vLast, vExpected) << c.sizetPeriod << " x " << c.sizetTimes;
    ASSERT_EQ(BWTUntransform(vBack.data(), n, vLast.data(), n, uPrimary), OS_STS_SUCCESS);
    EXPECT_EQ(vBack, vBlock) << c.sizetPeriod << " x " << c.sizetTimes;
  }
}

// Move-to-front with the list kept as it is defined.
Bytes NaiveMoveToFront(const Bytes& a_v) {
  // The list starts as 0..255 in order, so each byte's first position is its own value.
  std::vector<uint8_t> vList(256);
  for (int i = 0; i < 256; i++) vList[i] = uint8_t(i);
  Bytes vOut;
  for (uint8_t u8 : a_v) {
    // The output is the byte's current position. The byte is then moved to the front by erasing it
    // and inserting it again.
    const auto it = std::find(vList.begin(), vList.end(), u8);
    vOut.push_back(uint8_t(it - vList.begin()));
    vList.erase(it);
    vList.insert(vList.begin(), u8);
  }
  return vOut;
}

TEST_F(Compression, MoveToFrontMatchesTheListOnEveryKindOfInput) {
  // Positions far into the list (random bytes), runs and repeats, a few
  // values, lengths about the coder's 16-byte steps; each coded in place
  // too, and decoded back.
  std::vector<Bytes> vInputs = {Random(70000, 1), Random(5000, 2, 3), Random(3000, 3, 40), Bytes(300, 0)};
  for (size_t sizet : {1, 2, 15, 16, 17, 31, 33, 63, 65}) vInputs.push_back(Random(sizet, unsigned(sizet), 3));
  Bytes vRuns;
  // 4000 runs of 1 to 5 bytes each. Because 131 is odd, the value u * 131 % 256 changes from one
  // run to the next.
  for (unsigned u = 0; u < 4000; u++) vRuns.insert(vRuns.end(), 1 + u * 7 % 5, uint8_t(u * 131 % 256));
  vInputs.push_back(vRuns);
  Bytes vEvery;  // every value from the last, then the first again
  for (int i = 255; i >= 0; i--) vEvery.push_back(uint8_t(i));
  vEvery.push_back(255);
  // Every value is at position 255 when it arrives. 255 starts there, and each move to the front
  // pushes the next lower value into position 255; by the end the list is back in order, so the
  // final 255 is at 255 too, and all 257 outputs are 255.
  vInputs.push_back(vEvery);
  for (const Bytes& vIn : vInputs) {
    const uNumber_t n = uNumber_t(vIn.size());
    const Bytes vExpected = NaiveMoveToFront(vIn);
    Bytes vOut(n), vBack(n);
    ASSERT_EQ(MoveToFront(vOut.data(), n, vIn.data(), n), OS_STS_SUCCESS);
    EXPECT_EQ(vOut, vExpected) << n;
    Bytes vInPlace = vIn;
    // Output and input are the same buffer here, so the coder must read each byte before it
    // overwrites it.
    ASSERT_EQ(MoveToFront(vInPlace.data(), n, vInPlace.data(), n), OS_STS_SUCCESS);
    EXPECT_EQ(vInPlace, vExpected) << n;
    ASSERT_EQ(UnmoveToFront(vBack.data(), n, vOut.data(), n), OS_STS_SUCCESS);
    EXPECT_EQ(vBack, vIn) << n;
  }
}

TEST_F(Compression, MoveToFrontBothWays) {
  // Trace: b is at 98, then at 0; a is still at 98, because b moved from above it to the front; n
  // stays at 110, since only smaller values have moved; after that, a, n and a each sit at
  // position 1.
  const Bytes vIn = Text("bbanana");
  Bytes vIdx(vIn.size()), vBack(vIn.size());
  ASSERT_EQ(MoveToFront(vIdx.data(), uNumber_t(vIdx.size()), vIn.data(), uNumber_t(vIn.size())), OS_STS_SUCCESS);
  EXPECT_EQ(vIdx, (Bytes{98, 0, 98, 110, 1, 1, 1}));
  ASSERT_EQ(UnmoveToFront(vBack.data(), uNumber_t(vBack.size()), vIdx.data(), uNumber_t(vIdx.size())), OS_STS_SUCCESS);
  EXPECT_EQ(vBack, vIn);
  // An output capacity of 6 for an input of 7 is refused with OS_STS_RESOURCE.
  EXPECT_EQ(MoveToFront(vIdx.data(), 6, vIn.data(), 7), OS_STS_RESOURCE);
}

TEST_F(Compression, PackBitsChecksEveryWrite) {
  // Runs of three code to four bytes per three: more than the input. A code
  // that ends in a full literal group needs no room beyond it.
  Bytes vRuns, vDistinct(127 * 2);
  // 30 runs of three, alternating a and b: 90 bytes that code to 120.
  for (int i = 0; i < 30; i++) vRuns.insert(vRuns.end(), 3, uint8_t('a' + i % 2));
  // 254 distinct bytes, which code as two full literal groups of 127: 256 bytes.
  for (size_t i = 0; i < vDistinct.size(); i++) vDistinct[i] = uint8_t(i);
  for (const Bytes& vIn : {vRuns, vDistinct}) {
    // Exact code lengths: 90 x 4 / 3 = 120 for the runs and 254 + 2 = 256 for the distinct bytes.
    const uNumber_t uNeeded = uNumber_t(vIn.size() == vRuns.size() ? vIn.size() * 4 / 3 : vIn.size() + 2);
    Bytes vCode(uNeeded);
    uNumber_t uCoded = 0;
    ASSERT_EQ(PackBits(vCode.data(), uNeeded, vIn.data(), uNumber_t(vIn.size()), &uCoded), OS_STS_SUCCESS);
    // The code fills its buffer exactly, so uNeeded is the smallest capacity that works.
    EXPECT_EQ(uCoded, uNeeded);
    // Every capacity short of the code fails, wherever the code runs out of it.
    for (uNumber_t uCapacity = 0; uCapacity < uNeeded; uCapacity++) {
      // The vector is one byte longer than the capacity passed, so it is never empty, not even at
      // capacity 0.
      Bytes vSmall(uCapacity + 1);
      EXPECT_EQ(PackBits(vSmall.data(), uCapacity, vIn.data(), uNumber_t(vIn.size()), &uCoded), OS_STS_RESOURCE)
          << uCapacity;
    }
  }
}

TEST_F(Compression, ACodeOneByteShorterThanItsBlockIsKept) {
  // Five equal bytes and 126 others: a run of four, then one full literal
  // group of the fifth and the others, 130 bytes for 131.
  Bytes vIn(5, 'q');
  for (int i = 0; i < 126; i++) vIn.push_back(uint8_t(i));
  Bytes vExpected = Header(24, 16, vIn.size());
  // Header 0x84 with 'q' is a run of four; header 0x7F then takes the fifth q and the 126 other
  // bytes, 127 literals in all.
  Bytes vCode{0x84, 'q', 0x7F};
  vCode.insert(vCode.end(), vIn.begin() + 4, vIn.end());
  // The 130-byte code is kept under handler 3 even though it saves only one byte.
  AddBlock(vExpected, 3, 0, uint32_t(vIn.size()), vCode);
  EXPECT_EQ(Pack(vIn, OS_COMPRESSION_PACKBITS), vExpected);
}

TEST_F(Compression, UnpackBitsBoundsItsGroups) {
  struct Case {
    Bytes vCode;
    uNumber_t uCapacity;
    EOSSTS eossts;
    Bytes vOut;
  };
  const Case acase[] = {
      {{}, 4, OS_STS_SUCCESS, {}},
      {{0x85}, 4, OS_STS_SUCCESS, {}},                          // one byte: nothing
      {{0x02, 'a', 'b', 0x83}, 4, OS_STS_SUCCESS, Text("ab")},  // a header in the last byte is ignored
      {{0x80, 'a', 0x01, 'b'}, 4, OS_STS_SUCCESS, Text("b")},   // a run of zero copies
      {{0x03, 'a', 'b'}, 4, OS_STS_FAILURE, {}},                // literal cut short
      {{0x85, 'a'}, 4, OS_STS_FAILURE, {}},                     // beyond the capacity
      {{0x03, 'a', 'b', 'c'}, 2, OS_STS_FAILURE, {}},
  };
  for (const Case& c : acase) {
    // The output buffer is exactly the capacity passed.
    Bytes vOut(c.uCapacity);
    uNumber_t uDecoded = 0;
    EXPECT_EQ(UnpackBits(vOut.data(), c.uCapacity, c.vCode.data(), uNumber_t(c.vCode.size()), &uDecoded), c.eossts);
    // The decoded bytes are compared only on success; after a failure, only the status counts.
    if (c.eossts == OS_STS_SUCCESS) {
      vOut.resize(uDecoded);
      EXPECT_EQ(vOut, c.vOut);
    }
  }
}

TEST_F(Compression, UntransformRefusesAPrimaryIndexOutsideTheBlock) {
  ostest::LogCapture logcapture("compress");
  const Bytes vLast = Text("nnbaaa");
  Bytes vOut(6);
  // Primary index 6 lies outside a 6-byte block, whose rows are 0 to 5, so the call fails.
  EXPECT_EQ(BWTUntransform(vOut.data(), 6, vLast.data(), 6, 6), OS_STS_FAILURE);
  // An output of 5 for a 6-byte block is a lack of room and returns OS_STS_RESOURCE instead.
  EXPECT_EQ(BWTUntransform(vOut.data(), 5, vLast.data(), 6, 3), OS_STS_RESOURCE);
  // A one-byte block succeeds whatever primary index it is given.
  EXPECT_EQ(BWTUntransform(vOut.data(), 1, vLast.data(), 1, 77), OS_STS_SUCCESS);
}

TEST_F(Compression, TransformMakesItsWorkArraysAgainForALongerBlock) {
  const Bytes vShort = Text("abracadabra"), vLong = LogText(5000);
  Bytes vLast(vLong.size()), vBack(vLong.size());
  uNumber_t uPrimary = 0;
  // The short call first leaves work arrays made for a small block. The long call must replace
  // them, and uEntries shows that it did.
  ASSERT_EQ(BWTTransform(vLast.data(), uNumber_t(vLast.size()), vShort.data(), uNumber_t(vShort.size()), &uPrimary,
                         &m_work),
            OS_STS_SUCCESS);
  const uNumber_t n = uNumber_t(vLong.size());
  ASSERT_EQ(BWTTransform(vLast.data(), n, vLong.data(), n, &uPrimary, &m_work), OS_STS_SUCCESS);
  EXPECT_GE(m_work.uEntries, n);
  ASSERT_EQ(BWTUntransform(vBack.data(), n, vLast.data(), n, uPrimary), OS_STS_SUCCESS);
  EXPECT_EQ(vBack, vLong);
}

// --- Round trips ------------------------------------------------------------------

TEST_F(Compression, RoundTripsOverSizesAndContents) {
  struct Content {
    const char* szName;
    Bytes (*pfn)(size_t);
  };
  // Six kinds of content: constant, short and long periods, random, and log-like text.
  const Content acontent[] = {
      {"constant", [](size_t n) { return Bytes(n, 0x20); }}, {"period2", [](size_t n) { return Periodic(n, 2); }},
      {"period3", [](size_t n) { return Periodic(n, 3); }},  {"period1000", [](size_t n) { return Periodic(n, 1000); }},
      {"random", [](size_t n) { return Random(n, 5); }},     {"text", [](size_t n) { return LogText(n); }},
  };
  for (const Content& content : acontent) {
    // Sizes around the 65536-byte block, and 3000000 bytes: 45 full blocks plus 50880 bytes.
    for (size_t sizet : {size_t(1), size_t(2), size_t(65535), size_t(65536), size_t(65537), size_t(3000000)}) {
      const Bytes vIn = content.pfn(sizet);
      // Each content and size goes through both handlers: 72 round trips in all.
      for (EOSCOMPRESSION eoscompression : {OS_COMPRESSION_BWT, OS_COMPRESSION_PACKBITS}) {
        const Bytes vStream = Pack(vIn, eoscompression);
        Bytes vOut;
        // Unpack gets exactly sizet bytes of room, so any write past the data is caught.
        ASSERT_EQ(Unpack(vStream, sizet, &vOut), OS_STS_SUCCESS) << content.szName << " " << sizet;
        // EXPECT_TRUE on == keeps a failure from printing megabytes of bytes.
        EXPECT_TRUE(vOut == vIn) << content.szName << " " << sizet << " handler " << eoscompression;
      }
    }
  }
}

TEST_F(Compression, ManyBlocksGiveTheStreamOfTheirBlocksOneByOne) {
  // However many threads code a buffer, every block is what coding it alone
  // gives.
  Bytes vIn = LogText(40 * 65536 + 123);
  // Block 5 is replaced with random bytes, so one block in the middle is stored rather than coded.
  std::copy_n(Random(65536, 3).begin(), 65536, vIn.begin() + 5 * 65536);
  const Bytes vStream = Pack(vIn, OS_COMPRESSION_BWT);
  Bytes vJoined = Header(24, 16, vIn.size());
  // Each block is compressed alone. Its own 24-byte header is dropped, and the rest is appended
  // after one shared header.
  for (size_t sizet = 0; sizet < vIn.size(); sizet += 65536) {
    const Bytes vBlock(vIn.begin() + sizet, vIn.begin() + std::min(vIn.size(), sizet + 65536));
    const Bytes vOne = Pack(vBlock, OS_COMPRESSION_BWT);
    vJoined.insert(vJoined.end(), vOne.begin() + 24, vOne.end());
  }
  EXPECT_TRUE(vStream == vJoined);
  // Log-like text must come out at less than half its size, even with one stored block among the
  // others.
  EXPECT_LT(vStream.size(), vIn.size() / 2);
}

// --- Damaged streams --------------------------------------------------------------

TEST_F(Compression, DamagedStreamsFailWithinTheirBuffers) {
  ostest::LogCapture logcapture("compress");
  // A good stream of four blocks, three full and one of 77 bytes. Each case damages its own copy.
  const Bytes vGood = Pack(LogText(3 * 65536 + 77), OS_COMPRESSION_BWT);
  // Offset of the second block header: 24 bytes of header, 16 of block header, plus the stored
  // length of the first block, read at offset 36.
  const size_t sizetSecond = 24 + 16 + Get32(vGood, 24 + 12);
  struct Case {
    const char* szName;
    void (*pfn)(Bytes&, size_t);
    size_t sizetCapacity;
  };
  const Case acase[] = {
      {"tag", [](Bytes& v, size_t) { v[7] = '2'; }, 1 << 20},
      {"cut header", [](Bytes& v, size_t) { v.resize(10); }, 1 << 20},
      {"header size beyond the stream", [](Bytes& v, size_t) { Put32(v, 8, uint32_t(v.size() + 1)); }, 1 << 20},
      {"block header size 0", [](Bytes& v, size_t) { Put32(v, 12, 0); }, 1 << 20},
      {"block header size 15", [](Bytes& v, size_t) { Put32(v, 12, 15); }, 1 << 20},
      {"stored length beyond the stream", [](Bytes& v, size_t s) { Put32(v, s + 12, 0xFFFFFFF0u); }, 1 << 20},
      {"uncompressed length 0", [](Bytes& v, size_t s) { Put32(v, s + 8, 0); }, 1 << 20},
      {"uncompressed length 65537", [](Bytes& v, size_t s) { Put32(v, s + 8, 65537); }, 1 << 20},
      {"output too small", [](Bytes&, size_t) {}, 3 * 65536 + 76},
      {"decodes to another length", [](Bytes& v, size_t s) { Put32(v, s + 8, 65535); }, 1 << 20},
      {"primary index outside", [](Bytes& v, size_t s) { Put32(v, s + 4, 65536); }, 1 << 20},
      {"cut block", [](Bytes& v, size_t) { v.resize(v.size() - 1); }, 1 << 20},
      {"cut block header", [](Bytes& v, size_t s) { v.resize(s + 9); }, 1 << 20},
      {"handler 7", [](Bytes& v, size_t s) { Put32(v, s, 7); }, 1 << 20},
  };
  // Each case is applied to a fresh copy of the good stream. Any status other than success passes.
  for (const Case& c : acase) {
    Bytes vStream = vGood;
    c.pfn(vStream, sizetSecond);
    // A wide capacity of 1 << 20 bytes leaves the damage as the only cause of failure, except in
    // the output-too-small case, which is one byte short.
    EXPECT_NE(Unpack(vStream, c.sizetCapacity, nullptr), OS_STS_SUCCESS) << c.szName;
  }
  // A stored block whose stored and uncompressed lengths differ.
  Bytes vStored = Header(24, 16, 4);
  AddBlock(vStored, 0, 0, 2, Text("abcd"));
  EXPECT_EQ(Unpack(vStored, 100, nullptr), OS_STS_FAILURE);
}

TEST_F(Compression, CompressRefusesBadArguments) {
  ostest::LogCapture logcapture("compress");
  // 1000 bytes of 'a', with an output exactly OsCompressBound(1000) long.
  Bytes vIn(1000, 'a'), vOut(OsCompressBound(1000)), vScratch(1000);
  size_t sizetStream = 0;
  // An input length of zero is refused as a bad argument, and the refusal is logged.
  EXPECT_EQ(Compress(vOut.data(), vOut.size(), &sizetStream, vIn.data(), 0, OS_COMPRESSION_BWT, vScratch.data(),
                     vScratch.size(), &m_work),
            OS_STS_BADARG);
  EXPECT_TRUE(logcapture.Has("Programmer goofed..."));
  // NONE, AUTO and the value 4 are all refused as handlers. The value 4 is named in the log.
  for (EOSCOMPRESSION eoscompression : {OS_COMPRESSION_NONE, OS_COMPRESSION_AUTO, EOSCOMPRESSION(4)}) {
    EXPECT_EQ(Compress(vOut.data(), vOut.size(), &sizetStream, vIn.data(), vIn.size(), eoscompression, vScratch.data(),
                       vScratch.size(), &m_work),
              OS_STS_BADARG);
  }
  EXPECT_TRUE(logcapture.Has("Looks like we need to add a new compression handler...4"));
  // 1000 'a's code to far less than the bound, yet one byte short of OsCompressBound is still
  // refused. The check is on the room given, not on what the code would need.
  EXPECT_EQ(Compress(vOut.data(), vOut.size() - 1, &sizetStream, vIn.data(), vIn.size(), OS_COMPRESSION_BWT,
                     vScratch.data(), vScratch.size(), &m_work),
            OS_STS_RESOURCE);
}

}  // namespace
