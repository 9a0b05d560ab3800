// The memory diagnostics and the bit runs: the scan, the top-16 lists, the
// page map and the report text against known text; the report on the real
// process (file names, sections); the bit functions against a bit-at-a-time
// reference on random runs, and their bounds.
#include "cfg/os_coscfg.h"
#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "mem/os_cosmemdiag.h"

#include "support/oslogcapture.h"
#include "support/ossandbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Expected texts are built with the same pointer formatting the report uses, so they carry no
// fixed pointer width.
std::string P(uintptr_t a_uptr) { return OsMemPointerText(a_uptr).c_str(); }

// Each listed page gets the same protection, 4 by default, which PageLetters expects as 'w'. Its
// third field is zero, which the page map prints in lowercase, as a private page.
std::vector<OsMemPage> Pages(std::initializer_list<uintptr_t> a_ilPages, uint32_t a_u32Protect = 4) {
  std::vector<OsMemPage> v;
  for (uintptr_t uptr : a_ilPages) v.push_back(OsMemPage{uptr, a_u32Protect, 0});
  return v;
}

// --- Scan and lists ----------------------------------------------------------------

TEST(MemScan, RunsGiveFreeAndUsedChunks) {
  // One scan case holds the page list and the top address. It also holds the count expected for
  // both free and used runs, and the largest entry expected in each top list.
  struct Case {
    const char* szName;
    std::vector<OsMemPage> vPages;
    uint64_t u64Top;
    int32_t lRuns;
    OsMemChunk osmemchunkLargestFree;
    OsMemChunk osmemchunkLargestUsed;
  };
  // The expected chunks give a chunk's end as the start of its last page, and its size as end
  // minus start plus one 0x1000 page. In two runs the used chunk 0x1000..0x2000 is 0x2000 bytes
  // and the free one 0x2000..0x9000 is 0x8000. Each used run brings the free stretch before it, so
  // both counts match. A page at the top itself (0x3000) is kept.
  const Case acase[] = {
      {"single run",
       Pages({0x10000, 0x11000, 0x12000}),
       UINT64_MAX,
       1,
       {0, 0x10000, 0x11000},
       {0x10000, 0x12000, 0x3000}},
      {"two runs", Pages({0x1000, 0x2000, 0x9000}), UINT64_MAX, 2, {0x2000, 0x9000, 0x8000}, {0x1000, 0x2000, 0x2000}},
      {"stops above the top",
       Pages({0x1000, 0x2000, 0x3000, 0x900000}),
       0x3000,
       1,
       {0, 0x1000, 0x2000},
       {0x1000, 0x3000, 0x3000}},
      {"no pages", {}, UINT64_MAX, 0, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : acase) {
    OsMemScanResult result;
    OsMemScan(c.vPages.data(), c.vPages.size(), c.u64Top, &result);
    EXPECT_EQ(result.lFreeChunks, c.lRuns) << c.szName;
    EXPECT_EQ(result.lUsedChunks, c.lRuns) << c.szName;
    // The top lists are kept in ascending order, so the largest chunk sits in the last slot.
    const OsMemChunk& free = result.aosmemchunkFree[OS_MEM_TOP - 1];
    const OsMemChunk& used = result.aosmemchunkUsed[OS_MEM_TOP - 1];
    // Comparing the three fields as vectors prints all of them at once when a case fails.
    EXPECT_EQ(std::vector<uintptr_t>({free.uptrStart, free.uptrEnd, free.uptrSize}),
              std::vector<uintptr_t>({c.osmemchunkLargestFree.uptrStart, c.osmemchunkLargestFree.uptrEnd,
                                      c.osmemchunkLargestFree.uptrSize}))
        << c.szName;
    EXPECT_EQ(std::vector<uintptr_t>({used.uptrStart, used.uptrEnd, used.uptrSize}),
              std::vector<uintptr_t>({c.osmemchunkLargestUsed.uptrStart, c.osmemchunkLargestUsed.uptrEnd,
                                      c.osmemchunkLargestUsed.uptrSize}))
        << c.szName;
    // With fewer than 16 runs the other entries stay zero.
    for (size_t i = 0; i + c.lRuns < OS_MEM_TOP; ++i) {
      // The unused slots are the low end of the ascending list: with one run, slots 0 to 14 must
      // stay empty.
      EXPECT_EQ(result.aosmemchunkFree[i].uptrSize, 0u) << c.szName;
      EXPECT_EQ(result.aosmemchunkUsed[i].uptrSize, 0u) << c.szName;
    }
  }
}

// The list keeps the 16 largest in ascending order whatever order they come
// in; an entry equal to the smallest does not push it out.
TEST(MemScan, TopListKeepsTheSixteenLargestAscending) {
  // A fixed seed makes every round repeat identically, so a failure can be rerun.
  std::mt19937 rng(13);
  for (int iRound = 0; iRound < 50; ++iRound) {
    std::vector<uintptr_t> vSizes;
    OsMemChunk aosmemchunk[OS_MEM_TOP] = {};
    // Each round makes between 1 and 40 offers, so some rounds leave the list partly empty and
    // others overflow it.
    const int iCount = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < iCount; ++i) {
      // Sizes from 1 to 30 repeat often, which exercises ties with the smallest kept entry.
      const uintptr_t uptrSize = 1 + rng() % 30;
      vSizes.push_back(uptrSize);
      // Only uptrSize is compared below; the start and end just carry the same number.
      OsMemChunkOffer(aosmemchunk, OsMemChunk{uptrSize, uptrSize, uptrSize});
    }
    // The expected list is built by sorting all offered sizes, padding with zeros in front up to
    // 16 entries, then keeping the last 16.
    std::sort(vSizes.begin(), vSizes.end());
    while (vSizes.size() < OS_MEM_TOP) vSizes.insert(vSizes.begin(), 0);
    // With 20 offers this drops the 4 smallest; with 5 offers the 11 padding zeros stay in front.
    vSizes.erase(vSizes.begin(), vSizes.end() - OS_MEM_TOP);
    std::vector<uintptr_t> vKept;
    // The array is read in slot order, so the comparison checks the ascending order as well as the
    // values.
    for (const OsMemChunk& chunk : aosmemchunk) vKept.push_back(chunk.uptrSize);
    EXPECT_EQ(vKept, vSizes);
  }
}

TEST(MemScan, PageLetters) {
  struct Case {
    uint32_t u32Protect;
    char cPrivate;
    char cShared;
  };
  // The table fixes a precedence of flag bits. 16 gives 'g' over all else, then 2 gives 'x', then
  // 4 with 1 gives 'c', 4 alone 'w' and 1 alone 'r'. 8 alone or no flag gives '?'. The shared
  // column expects the uppercase letter in every row except 13, where it expects 'c'.
  const Case acase[] = {{0, '?', '?'}, {8, '?', '?'},  {1, 'r', 'R'}, {9, 'r', 'R'},  {2, 'x', 'X'},  {15, 'x', 'X'},
                        {4, 'w', 'W'}, {12, 'w', 'W'}, {5, 'c', 'C'}, {13, 'c', 'c'}, {17, 'g', 'G'}, {31, 'g', 'G'}};
  for (const Case& c : acase) {
    EXPECT_EQ(OsMemPageLetter(c.u32Protect, false), c.cPrivate) << c.u32Protect;
    EXPECT_EQ(OsMemPageLetter(c.u32Protect, true), c.cShared) << c.u32Protect;
  }
}

// Runs the page map twice. A writer over a null buffer of size 0 only measures, and its Length()
// sizes the string. A second writer then fills that string with the same output.
std::string PageMapText(const std::vector<OsMemPage>& a_vPages, uint64_t a_u64Top = UINT64_MAX) {
  OsMemText measure(nullptr, 0);
  OsMemPageMap(a_vPages.data(), a_vPages.size(), a_u64Top, measure);
  std::string sz(measure.Length(), '\0');
  OsMemText text(sz.data(), sz.size());
  OsMemPageMap(a_vPages.data(), a_vPages.size(), a_u64Top, text);
  return sz;
}

TEST(MemScan, PageMapWritesOnlyRegionsWithPages) {
  const std::string szDots(64, '.');
  // Regions 0 and 1 follow each other; one far above (as on 64 bits, where a
  // walk over every region would not end) comes after an empty line.
  std::vector<OsMemPage> vPages = {{0x0000, 1, 0}, {0x1000, 4, 1}, {0x3F000, 13, 1}, {0x40000, 2, 0}};
  // The far address is a multiple of 0x40000, so it starts a map row; each row stands for 64 pages
  // of 0x1000.
  const uintptr_t uptrFar = sizeof(void*) == 8 ? static_cast<uintptr_t>(0x7F0000000000ull) : 0x7FF00000u;
  vPages.push_back(OsMemPage{uptrFar + 0x2000, 5, 0});
  // Row 0 reads: page 0 is 'r', page 0x1000 shared is 'W', then 61 free dots, then page 0x3F000
  // (slot 63, protection 13, shared) is 'c'. Row 0x40000 follows directly with 'x'. The far page
  // at slot 2 gives '..c' after a blank line, since the rows between are skipped.
  const std::string szExpected = P(0) + " rW" + std::string(61, '.') + "c\r\n" + P(0x40000) + " x" +
                                 std::string(63, '.') + "\r\n" + "\r\n" + P(uptrFar) + " ..c" + std::string(61, '.') +
                                 "\r\n";
  // In the next check the page at 0x200000 is above the top 0x100000 and is dropped. 0x80000 is
  // slot 0 of its row, so 'w' comes first, and the row is preceded by a blank line because it is
  // not row 0.
  EXPECT_EQ(PageMapText(vPages), szExpected);
  // A first region away from 0 is set apart too; pages above the top are left out.
  EXPECT_EQ(PageMapText(Pages({0x80000, 0x200000}), 0x100000),
            "\r\n" + P(0x80000) + " w" + std::string(63, '.') + "\r\n");
}

TEST(MemScan, ReportTextIsLaidOutAsKnown) {
  // Two adjacent pages with protection 1 show as 'rr' in the map and form one used run.
  const std::vector<OsMemPage> vPages = Pages({0x10000, 0x11000}, 1);
  OsMemScanResult scan;
  // The scan yields one free chunk, 0..0x10000 of 0x11000 bytes, and one used chunk,
  // 0x10000..0x11000 of 0x2000 bytes, as the top lists below expect.
  OsMemScan(vPages.data(), vPages.size(), UINT64_MAX, &scan);
  // Each module is an address, a size in bytes and a path, listed in the DLL section in this
  // order.
  OsMemModule aosmemmodule[2] = {{0x10000, 8192, "\\bin\\prog"}, {0x7000000, 123456, "\\lib\\libc.so.6"}};
  OsMemReportFacts facts{};
  // The third field of the time record does not appear in the title. The rest print zero-padded as
  // year/month/day hour:minute:second.millisecond.
  facts.ostimerecord = OsTimeRecord{2026, 3, 0, 4, 14, 23, 5, 7};
  facts.szApplication = "\\bin\\prog";
  facts.szModule = "\\bin\\prog";
  facts.lMemoryLoad = 42;
  // Byte counts print as megabytes of 1,000,000 bytes with three decimals. 8000000000 gives
  // 8000.000, 1234567 rounds to 1.235, and 1 shows as 0.000.
  facts.u64TotalPhys = 8000000000ull;
  facts.u64TotalVirtual = 4294967296ull;
  facts.u64TotalPageFile = 1500000;
  facts.u64AvailPhys = 1234567;
  facts.u64AvailVirtual = 1;
  facts.u64AvailPageFile = 0;
  facts.u64AvailExtended = 0;
  facts.posmempage = vPages.data();
  facts.sizetPages = vPages.size();
  facts.posmemscan = &scan;
  facts.posmemmodule = aosmemmodule;
  facts.sizetModules = 2;
  // The same two passes as PageMapText: measure with a null buffer, size the string, then write.
  OsMemText measure(nullptr, 0);
  OsMemReportWrite(facts, measure);
  std::string szText(measure.Length(), '\0');
  OsMemText text(szText.data(), szText.size());
  OsMemReportWrite(facts, text);

  const std::string szTilde(73, '~');
  // An empty slot of a top list prints as two zero addresses and 0.000 MB.
  const std::string szZeroLine = "  " + P(0) + ":" + P(0) + "        0.000 MB\r\n";
  std::string szZeros;
  // Fifteen such lines follow the one real chunk, because the report prints the ascending array
  // from its largest slot down.
  for (int i = 0; i < 15; ++i) szZeros += szZeroLine;
  // Bytes is two pages of 0x1000, 8192 bytes or 0.008 MB, and the free chunk of 0x11000 = 69632
  // bytes shows as 0.070 MB. The last row is region 0, where the pages at 0x10000 and 0x11000 fill
  // slots 16 and 17: 16 dots, 'rr', then 46 dots.
  const std::string szExpected =
      "ZOR Memory Dump (2026/03/04 14:23:05.007)\r\n\r\n"
      "Application:          \\bin\\prog\r\n"
      "Module:               \\bin\\prog\r\n\r\n"
      "Memory Load:          42% in use\r\n"
      "Total Physical:       8000.000 MB\r\n"
      "Total Virtual:        4294.967 MB\r\n"
      "Total Pagefile:          1.500 MB\r\n"
      "Avail Physical:          1.235 MB\r\n"
      "Avail Virtual:           0.000 MB\r\n"
      "Avail Pagefile:          0.000 MB\r\n"
      "Avail Extended:          0.000 MB\r\n\r\n"
      "Bytes:                   0.008 MB\r\n"
      "Pages:                       2\r\n"
      "Free Chunks:                 1\r\n"
      "Used Chunks:                 1\r\n\r\n"
      "Top 16 Largest Contiguous Free Chunks in User-Space:\r\n"
      "  " +
      P(0) + ":" + P(0x10000) + "        0.070 MB\r\n" + szZeros +
      "\r\n"
      "Top 16 Largest Contiguous Used Chunks in User-Space:\r\n"
      "  " +
      P(0x10000) + ":" + P(0x11000) + "        0.008 MB\r\n" + szZeros +
      "\r\n"
      "DLLs\r\nAddress    Size     Filename\r\n" +
      szTilde + "\r\n" + P(0x10000) + "       8192 \\bin\\prog\r\n" + P(0x7000000) +
      "     123456 \\lib\\libc.so.6\r\n"
      "\r\nKey\r\n" +
      szTilde +
      "\r\n\r\n"
      "r - readonly          w - read/write       x - executable\r\n"
      "c - copy-on-write     g - guard page       ? - not accessed\r\n"
      ". - free              (uppercase means it's shared)\r\n\r\n"
      "Memory Dump\r\n" +
      szTilde + "\r\n\r\n" + P(0) + std::string(" ") + std::string(16, '.') + "rr" + std::string(46, '.') + "\r\n";
  EXPECT_EQ(szText, szExpected);
}

// --- The real process ---------------------------------------------------------------

class MemReport : public ::testing::Test {
protected:
  // Each test gets its own sandbox and points configuration item 1, 9 at an empty directory inside
  // it. The reports written by DumpSystem are then looked for there.
  void SetUp() override {
    m_sandbox.Arm();
    m_pathDir = m_sandbox.Path() / "logdir";
    std::filesystem::create_directories(m_pathDir);
    m_szDir = m_pathDir.string();
    ASSERT_EQ(m_oscfg.SetItem(1, 9, m_szDir.c_str()), OS_STS_SUCCESS);  // LogDirectory
  }
  // Lists whatever the directory holds, so the tests can require exactly one report.
  std::vector<std::filesystem::path> Files() const {
    std::vector<std::filesystem::path> v;
    for (const auto& entry : std::filesystem::directory_iterator(m_pathDir)) v.push_back(entry.path());
    return v;
  }

  // Declared first, so it is built before and destroyed after the memory object and the
  // configuration.
  ostest::Sandbox m_sandbox{"memreport"};
  COsMem m_osmem{OS_MEM_METHOD_MALLOC, true};
  COsCfg m_oscfg{"test_mem", OS_CFG_ENTITY_APPLICATION, nullptr, nullptr};
  std::filesystem::path m_pathDir;
  std::string m_szDir;
};

TEST_F(MemReport, NamesGetTheTimeStampBeforeTheExtensionOrAtTheEnd) {
  struct Case {
    const char* szName;
    const char* szStem;
    const char* szExtension;
  };
  for (const Case& c : {Case{"crash", "crash_", ""}, Case{"report.txt", "report_", ".txt"},
                        Case{nullptr, "ZorMem_", ".txt"}, Case{"a.b.log", "a.b_", ".log"}}) {
    // Emptying the directory before each case lets the single file left afterwards be attributed
    // to that case.
    for (const auto& path : Files()) std::filesystem::remove(path);
    m_osmem.DumpSystem(c.szName);
    const std::vector<std::filesystem::path> vFiles = Files();
    ASSERT_EQ(vFiles.size(), 1u) << (c.szName ? c.szName : "(null)");
    const std::string szFile = vFiles[0].filename().string();
    const std::string szStem = c.szStem;
    // The name is the stem, nine digits and the extension. 'report.txt' gives 'report_' plus
    // digits plus '.txt', 'a.b.log' splits at its last dot, 'crash' has no extension, and a null
    // name becomes 'ZorMem_' with '.txt'.
    ASSERT_EQ(szFile.size(), szStem.size() + 9 + std::strlen(c.szExtension)) << szFile;
    EXPECT_EQ(szFile.substr(0, szStem.size()), szStem);
    // find_first_not_of over the nine characters finds nothing only when all of them are digits.
    EXPECT_EQ(szFile.substr(szStem.size(), 9).find_first_not_of("0123456789"), std::string::npos) << szFile;
    EXPECT_EQ(szFile.substr(szStem.size() + 9), c.szExtension);
  }
}

TEST_F(MemReport, ReportOfThisProcessHasEverySection) {
  std::vector<char> vTouched(1 << 20, 1);  // a megabyte surely resident
  m_osmem.DumpSystem("smoke.txt");
  const std::vector<std::filesystem::path> vFiles = Files();
  ASSERT_EQ(vFiles.size(), 1u);
  const std::string szText = ostest::FileText(vFiles[0]);
  // rfind from position 0 can only match at the start, so this checks that the title opens the
  // file.
  ASSERT_EQ(szText.rfind("ZOR Memory Dump (", 0), 0u);
  if (szText.find("DLLs") == std::string::npos) {
    // Wine has no working-set query (NtQueryVirtualMemory's working-set
    // list): the scan fails and the report keeps its title line alone.
    OsMemList osmemlist;
    // Checking that the list query fails too means the skip is taken only when the system query is
    // the cause.
    EXPECT_EQ(MemoryListGet(&osmemlist), OS_STS_FAILURE);
    GTEST_SKIP() << "the working-set query failed on this system";
  }
  // Each section heading must appear somewhere in the text; their order is not checked.
  for (const char* sz : {"ZOR Memory Dump (", "\r\nPages:", "Top 16 Largest Contiguous Free Chunks",
                         "Top 16 Largest Contiguous Used Chunks", "DLLs\r\n", "\r\nKey\r\n", "Memory Dump\r\n"}) {
    EXPECT_NE(szText.find(sz), std::string::npos) << sz;
  }
  // The page holding the touched buffer is in the map.
  const uintptr_t uptrRegion = reinterpret_cast<uintptr_t>(vTouched.data() + (1 << 19)) & ~uintptr_t(0x3FFFF);
  std::string szKey = P(uptrRegion);
  szKey.push_back(' ');
  // The address followed by a space, with a newline just before it, marks the start of a row.
  const size_t sizetAt = szText.find(szKey);
  ASSERT_NE(sizetAt, std::string::npos);
  EXPECT_EQ(szText[sizetAt - 1], '\n');
  OsMemList osmemlist;
  ASSERT_EQ(MemoryListGet(&osmemlist), OS_STS_SUCCESS);
  // MemoryListGet reports 16 sizes, largest first, the reverse of the scan's ascending top lists.
  EXPECT_EQ(osmemlist.u32Count, 16u);
  EXPECT_GT(osmemlist.au64Size[0], 0u);
  for (size_t i = 1; i < OS_MEM_LIST_SIZES; ++i) EXPECT_LE(osmemlist.au64Size[i], osmemlist.au64Size[i - 1]);
}

TEST(MemList, NullRecordIsRefused) {
  ostest::LogCapture logcapture("memlist");
  EXPECT_EQ(MemoryListGet(nullptr), OS_STS_FAILURE);
  EXPECT_TRUE(logcapture.Has("mem>>> a_posmemlist is null..."));
}

#ifndef _WIN32
TEST(MemCleanRam, PosixFlushesAndReportsSuccess) {
  ostest::LogCapture logcapture("cleanram");
  // The test treats any nonzero return as the success its name states.
  EXPECT_NE(CleanRam(), 0);
}
#endif

// --- Bits ------------------------------------------------------------------------

bool RefGet(const std::vector<uint8_t>& a_v, uint64_t a_u64Bit) {
  // Bits are numbered from the most significant bit of byte 0: bit 10 is byte 1 shifted right by
  // 5.
  return (a_v[a_u64Bit / 8] >> (7 - a_u64Bit % 8)) & 1;
}
void RefPut(std::vector<uint8_t>& a_v, uint64_t a_u64Bit, bool a_b) {
  // The mask follows the same order: bit 10 gives 0x80 >> 2 = 0x20 in byte 1.
  const uint8_t bMask = static_cast<uint8_t>(0x80 >> (a_u64Bit % 8));
  a_v[a_u64Bit / 8] = a_b ? (a_v[a_u64Bit / 8] | bMask) : (a_v[a_u64Bit / 8] & ~bMask);
}

TEST(MemBits, SetAndCopyMatchABitAtATimeReference) {
  std::mt19937_64 rng(4243);
  for (int iRound = 0; iRound < 3000; ++iRound) {
    // Buffers of 1 to 64 bytes are filled with random bytes, so bits outside the run are checked
    // to stay untouched.
    const size_t sizetDst = 1 + rng() % 64, sizetSrc = 1 + rng() % 64;
    std::vector<uint8_t> vDst(sizetDst), vSrc(sizetSrc);
    for (uint8_t& b : vDst) b = static_cast<uint8_t>(rng());
    for (uint8_t& b : vSrc) b = static_cast<uint8_t>(rng());
    // The run length is capped at the smaller buffer's bits, so one run fits both.
    const uint64_t u64MaxCount = std::min(sizetDst, sizetSrc) * 8;
    const uint64_t u64Count = 1 + rng() % u64MaxCount;
    // The first bit keeps the run inside the buffer: for 3 bytes and a count of 20, it lies in
    // 0..4.
    const uint64_t u64DstFirst = rng() % (sizetDst * 8 - u64Count + 1);
    const uint64_t u64SrcFirst = rng() % (sizetSrc * 8 - u64Count + 1);

    std::vector<uint8_t> vExpected = vDst;
    // For the expected result, the reference copies one bit at a time onto an untouched copy of
    // the destination.
    for (uint64_t i = 0; i < u64Count; ++i) RefPut(vExpected, u64DstFirst + i, RefGet(vSrc, u64SrcFirst + i));
    std::vector<uint8_t> vCopy = vDst;
    ASSERT_EQ(OsMemCpyBits(vCopy.data(), sizetDst, u64DstFirst, vSrc.data(), sizetSrc, u64SrcFirst, u64Count), 0);
    ASSERT_EQ(vCopy, vExpected) << "dst " << u64DstFirst << " src " << u64SrcFirst << " count " << u64Count;

    const bool bValue = rng() & 1;
    vExpected = vDst;
    for (uint64_t i = 0; i < u64Count; ++i) RefPut(vExpected, u64DstFirst + i, bValue);
    std::vector<uint8_t> vSet = vDst;
    // The fill value is passed as 7 or 0, and 7 is expected to set bits, so any nonzero value
    // counts as one.
    ASSERT_EQ(OsMemSetBits(vSet.data(), sizetDst, u64DstFirst, u64Count, bValue ? 7 : 0), 0);
    ASSERT_EQ(vSet, vExpected) << "first " << u64DstFirst << " count " << u64Count;
  }
}

TEST(MemBits, RunsMustFitWithoutWrapAround) {
  ostest::LogCapture logcapture("bits");
  uint8_t ab[2] = {0, 0};
  // In most-significant-first order, bits 6 and 7 of byte 0 and bit 0 of byte 1 give 0x03 and
  // 0x80.
  ASSERT_EQ(OsMemSetBits(ab, 2, 6, 3, 1), 0);
  EXPECT_EQ(ab[0], 0x03);
  EXPECT_EQ(ab[1], 0x80);

  // An all-ones source makes any bit written by a refused copy visible.
  uint8_t abSrc[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    uint64_t u64DstSize, u64DstFirst, u64Count;
    int32_t lResult;
  };
  // Each case is tried with both calls, which share the same bounds; 0 is success and 1 is
  // refusal.
  const Case acase[] = {
      {2, 4, 12, 0},                            // reaches exactly to the end
      {2, 4, 13, 1},                            // one bit more
      {2, 17, 1, 1},                            // starts beyond the end
      {2, 0, 0, 1},                             // nothing to copy
      {0, 0, 1, 1},                             // no buffer size
      {2, UINT64_MAX - 2, 8, 1},                // first + count wraps around to a small number
      {2, 8, UINT64_MAX - 4, 1},                // so does a huge count
      {UINT64_MAX / 4, UINT64_MAX - 8, 16, 1},  // size * 8 would wrap
  };
  for (const Case& c : acase) {
    // Each case gets a fresh zeroed destination, so a refused call can be checked to have written
    // nothing.
    uint8_t abDst[2] = {0, 0};
    EXPECT_EQ(OsMemCpyBits(abDst, c.u64DstSize, c.u64DstFirst, abSrc, sizeof(abSrc), 0, c.u64Count), c.lResult)
        << c.u64DstFirst << " " << c.u64Count;
    EXPECT_EQ(OsMemSetBits(abDst, c.u64DstSize, c.u64DstFirst, c.u64Count, 1), c.lResult)
        << c.u64DstFirst << " " << c.u64Count;
    if (c.lResult) {
      EXPECT_EQ(abDst[0] | abDst[1], 0);
    }
  }
  EXPECT_EQ(OsMemCpyBits(nullptr, 2, 0, abSrc, 4, 0, 1), 1);
  EXPECT_EQ(OsMemCpyBits(ab, 2, 0, nullptr, 4, 0, 1), 1);
  // The source holds 32 bits, so 31 + 2 = 33 runs one past its end.
  EXPECT_EQ(OsMemCpyBits(ab, 2, 0, abSrc, 4, 31, 2), 1);  // the source run does not fit
  EXPECT_EQ(OsMemSetBits(nullptr, 2, 0, 1, 1), 1);
  // The expected line carries the arguments of the null-destination OsMemSetBits call: address 0,
  // size 2, first 0, count 1, value 1.
  EXPECT_TRUE(logcapture.Has("OsMemCpyBits failed..." + P(0) + " 2 0 1 1"));
}

std::vector<std::string> DspRows(const ostest::LogCapture& a_logcapture) {
  std::vector<std::string> v;
  for (const std::string& sz : a_logcapture.Messages()) {
    // Only lines with the 'dspbits>>> ' prefix count, and substr(11) drops its 11 characters.
    if (sz.rfind("dspbits>>> ", 0) == 0) v.push_back(sz.substr(11));
  }
  return v;
}

TEST(MemBits, DisplayRowsWithAndWithoutHeader) {
  const uint8_t ab[3] = {0xA5, 0x0F, 0x81};
  {
    ostest::LogCapture logcapture("dspbits");
    // From bit 2, 12 bits are shown with a header: two rows number the bits 00..11 by tens and
    // units, then a rule. 0xA5 = 10100101 gives 100101 for bits 2..7 and 0x0F = 00001111 gives
    // 000011, grouped by eight.
    ASSERT_EQ(OsMemDspBits(ab, sizeof(ab), 2, 12, 1), 0);
    EXPECT_EQ(DspRows(logcapture),
              (std::vector<std::string>{"00000000 0011", "01234567 8901", "~~~~~~~~ ~~~~", "10010100 0011"}));
  }
  {
    ostest::LogCapture logcapture("dspbits");
    // A count of 0 runs to the end. Bits 16..23 are 0x81, shown with no header and a space after
    // the group.
    ASSERT_EQ(OsMemDspBits(ab, sizeof(ab), 16, 0, 0), 0);  // to the end of the buffer
    EXPECT_EQ(DspRows(logcapture), (std::vector<std::string>{"10000001 "}));
  }
  {
    ostest::LogCapture logcapture("dspbits");
    std::vector<uint8_t> v(16, 0);
    // 101 bits need a hundreds row. The last group holds bits 96..100, so its hundreds read 00001
    // and its tens 99990.
    ASSERT_EQ(OsMemDspBits(v.data(), v.size(), 0, 101, 1), 0);
    const std::vector<std::string> vRows = DspRows(logcapture);
    ASSERT_EQ(vRows.size(), 5u);  // hundreds, tens, units, "~", bits
    EXPECT_EQ(vRows[0].substr(vRows[0].size() - 6), " 00001");
    EXPECT_EQ(vRows[1].substr(vRows[1].size() - 6), " 99990");
  }
  ostest::LogCapture logcapture("dspbits");
  // Bits 20 + 5 = 25 exceed the 24 in three bytes. A first bit of 25 is refused even with count 0,
  // unlike bit 16 above.
  EXPECT_EQ(OsMemDspBits(ab, sizeof(ab), 20, 5, 0), 1);
  EXPECT_EQ(OsMemDspBits(ab, sizeof(ab), 25, 0, 0), 1);
  EXPECT_EQ(OsMemDspBits(nullptr, 3, 0, 1, 0), 1);
  // Refused calls print no rows.
  EXPECT_TRUE(DspRows(logcapture).empty());
}

}  // namespace
