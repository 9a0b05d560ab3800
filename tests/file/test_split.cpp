// Split files: the handler choice, the exact layout of small and piece-sized
// files, round trips with progress and cancel, and damaged or bounded streams
// that must leave an existing destination as it was and no partial file.
#include "file/os_cosfile.h"
#include "file/os_cosfilesplitplatform.h"
#include "mem/os_cosmem.h"
#include "platform/osplatform.h"

#include "support/oslogcapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using ostest::FileText;

// Binary mode avoids newline translation, and trunc drops any earlier content, so the file holds
// exactly a_sz.
void WriteFile(const fs::path& a_path, const std::string& a_sz) {
  std::ofstream(a_path, std::ios::binary | std::ios::trunc) << a_sz;
}

// The fixed seed makes the text the same on every run, and the resize cuts it to exactly a_sizet
// bytes. The repeated phrases make it compress well.
std::string Text(size_t a_sizet) {
  std::string sz;
  std::mt19937 rng(11);
  while (sz.size() < a_sizet) sz += "page " + std::to_string(rng() % 500) + " scanned, feeder ready\r\n";
  sz.resize(a_sizet);
  return sz;
}

// Each test gets a fresh temporary folder. TearDown removes it with an error_code so a failed
// removal does not throw.
class Split : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = ostest::TempFileName("split", "");
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  std::string Path(const char* a_szName) const { return (m_dir / a_szName).string(); }

  // The split stream of a file, as CompressFile writes it.
  std::string Stream(const std::string& a_szSource, EOSCOMPRESSION a_eoscompression = OS_COMPRESSION_AUTO,
                     OsFileProgress* a_posfileprogress = nullptr) {
    // CompressFile writes into a temporary stream file. Its bytes are read back and compared with
    // the count CompressFile reported, then the file is removed so Others never sees it.
    const std::string szStream = Path("stream.spl");
    COsFile osfile;
    EXPECT_EQ(osfile.Open(szStream.c_str(), OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_NONE), 0);
    uint64_t u64Written = 0;
    EXPECT_EQ(CompressFile(&osfile, &u64Written, a_szSource.c_str(), a_eoscompression, nullptr, a_posfileprogress),
              OS_STS_SUCCESS);
    osfile.Close();
    std::string sz = FileText(szStream);
    EXPECT_EQ(u64Written, sz.size());
    fs::remove(szStream);
    return sz;
  }

  // Expands a_szStream into a_szDestination.
  EOSSTS Expand(const std::string& a_szStream, const std::string& a_szDestination,
                uint64_t a_u64Available = OS_SPLIT_TO_END, OsFileProgressCallback a_pfn = nullptr) {
    // The input file is removed after the call, so only the destination and the sources remain in
    // the folder for Others to inspect.
    const std::string szStream = Path("in.spl");
    WriteFile(szStream, a_szStream);
    COsFile osfile;
    EXPECT_EQ(osfile.Open(szStream.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ), 0);
    OsFileProgress osfileprogress{OS_FILE_PROGRESS_SIZE, {}, 0, 0, 0, 0};
    uint64_t u64Expanded = 0;
    const EOSSTS eossts =
        DecompressFile(a_szDestination.c_str(), &u64Expanded, &osfile, a_u64Available, a_pfn, &osfileprogress);
    osfile.Close();
    fs::remove(szStream);
    return eossts;
  }

  // Names in the folder other than a_szKeep.
  std::vector<std::string> Others(const std::string& a_szKeep) const {
    // Listing every entry but a_szKeep shows whether an expansion left a temporary or partial file
    // behind.
    std::vector<std::string> v;
    for (const auto& entry : fs::directory_iterator(m_dir)) {
      if (entry.path().filename() != a_szKeep) v.push_back(entry.path().filename().string());
    }
    return v;
  }

  COsMem m_osmem{OS_MEM_METHOD_MALLOC, true};
  fs::path m_dir;
};

// Reads 4 bytes at a_sizet in the machine's byte order. memcpy avoids an unaligned pointer read.
uint32_t Get32(const std::string& a_sz, size_t a_sizet) {
  uint32_t u = 0;
  std::memcpy(&u, a_sz.data() + a_sizet, 4);
  return u;
}

// Overwrites 4 bytes at a_sizet. It is used below to damage one header or piece field at a time.
void Put32(std::string& a_sz, size_t a_sizet, uint32_t a_u) { std::memcpy(a_sz.data() + a_sizet, &a_u, 4); }

TEST(SplitChoice, HandlerByNameAndSize) {
  struct Case {
    const char* szPath;
    uint64_t u64Size;
    EOSCOMPRESSION eoscompression;
  };
  // 100<<20 is 104857600 bytes, below 0x8000000 (134217728), so text gets BWT, while 200<<20 is
  // above it and gets PACKBITS. 0x8000000 itself still gets BWT, so the limit is inclusive.
  // 'trace_x.log' and 'dspdump.log' get PACKBITS though 'x.log' gets BWT. 'a.txt\\README' gets
  // PACKBITS, so the extension is taken from the last component only.
  const Case acase[] = {
      {"c:\\a\\notes.txt", 100u << 20, OS_COMPRESSION_BWT},
      {"c:\\a\\notes.TXT", 200u << 20, OS_COMPRESSION_PACKBITS},
      {"x.ini", 0x8000000, OS_COMPRESSION_BWT},
      {"x.xml", 0x8000001, OS_COMPRESSION_PACKBITS},
      {"x.profile", 10, OS_COMPRESSION_BWT},
      {"x.log", 10, OS_COMPRESSION_BWT},
      {"c:\\logs\\trace_x.log", 10, OS_COMPRESSION_PACKBITS},
      {"dspdump.log", 10, OS_COMPRESSION_PACKBITS},
      {"dspdump.txt", 10, OS_COMPRESSION_BWT},
      {"image.tif", 10, OS_COMPRESSION_PACKBITS},
      {"README", 10, OS_COMPRESSION_PACKBITS},
      {"a.txt\\README", 10, OS_COMPRESSION_PACKBITS},
  };
  for (const Case& c : acase) {
    EXPECT_EQ(OsFileCompressionChoose(c.szPath, c.u64Size, OS_COMPRESSION_AUTO), c.eoscompression) << c.szPath;
  }
  // A handler other than OS_COMPRESSION_AUTO is returned as requested.
  EXPECT_EQ(OsFileCompressionChoose("x.txt", 10, OS_COMPRESSION_PACKBITS), OS_COMPRESSION_PACKBITS);
}

TEST_F(Split, EmptyAndOneByteFilesKeepTheirExactLayout) {
  for (const std::string& szContent : {std::string(), std::string("z")}) {
    WriteFile(Path("small.txt"), szContent);
    const std::string szStream = Stream(Path("small.txt"));
    // The fixed 16 bytes are the tag, then 28 at offset 8, then 4 at offset 12; the damage cases
    // below call these the header size and the length field. The first piece's length sits at
    // offset 28. For 'z' the whole stream is 28 + 4 + 1 = 33 bytes, with the content stored as is.
    std::string szExpected("ZORSPL01\x1c\0\0\0\x04\0\0\0", 16);
    szExpected += std::string(1, char(szContent.size())) + std::string(7, '\0');  // size
    szExpected += std::string(4, '\0');                                           // piece size 0
    szExpected += std::string(1, char(szContent.size())) + std::string(3, '\0');  // the size again
    szExpected += szContent;
    EXPECT_EQ(szStream, szExpected);
    // The round trip also covers the empty file, which must expand to an empty destination.
    ASSERT_EQ(Expand(szStream, Path("out")), OS_STS_SUCCESS);
    EXPECT_EQ(FileText(Path("out")), szContent);
  }
}

TEST_F(Split, TextRoundTripsWithProgress) {
  const std::string szContent = Text(300000);
  WriteFile(Path("scan.txt"), szContent);
  OsFileProgress osfileprogress{OS_FILE_PROGRESS_SIZE, {}, 0, 0, 0, 0};
  const std::string szStream = Stream(Path("scan.txt"), OS_COMPRESSION_AUTO, &osfileprogress);
  // Progress must account for every source byte and carry the source path.
  EXPECT_EQ(osfileprogress.u64DoneBytes, szContent.size());
  EXPECT_EQ(std::string(osfileprogress.szFile), Path("scan.txt"));
  // The repetitive text must shrink to under a third of its size.
  EXPECT_LT(szStream.size(), szContent.size() / 3);
  // Offset 28 + 4 + 24 = 56 lies past the 28-byte header and the first piece's 4-byte length, 24
  // bytes into that piece.
  EXPECT_EQ(Get32(szStream, 28 + 4 + 24), uint32_t(OS_COMPRESSION_BWT));  // the first block's handler
  // An existing destination must be replaced when the expansion succeeds.
  WriteFile(Path("out.txt"), "an older file");
  ASSERT_EQ(Expand(szStream, Path("out.txt")), OS_STS_SUCCESS);
  EXPECT_TRUE(FileText(Path("out.txt")) == szContent);
  // Only the source remains besides the destination, so no temporary file was left.
  EXPECT_EQ(Others("out.txt"), std::vector<std::string>{"scan.txt"});
}

TEST_F(Split, APieceOfExactly32MiBThenOneByteMore) {
  std::string szContent(OS_SPLIT_PIECE, '\0');
  // Runs of 1000 equal bytes, cycling through the values 0 to 6, fill exactly OS_SPLIT_PIECE
  // bytes.
  for (size_t i = 0; i < szContent.size(); i++) szContent[i] = char((i / 1000) % 7);
  WriteFile(Path("big"), szContent);
  std::string szStream = Stream(Path("big"));
  EXPECT_EQ(Get32(szStream, 24), OS_SPLIT_PIECE);
  // The stream is the 28-byte header, one 4-byte length and that many bytes, so a file of exactly
  // one piece size yields a single piece.
  EXPECT_EQ(size_t(28 + 4) + Get32(szStream, 28), szStream.size());  // one piece

  szContent += 'Q';
  WriteFile(Path("big"), szContent);
  szStream = Stream(Path("big"));
  // The second piece follows the first directly, at offset 28 + 4 + the first piece's length.
  const size_t sizetSecond = 28 + 4 + Get32(szStream, 28);
  ASSERT_EQ(Get32(szStream, sizetSecond), 24u + 16u + 1u);  // one stored byte
  // After that piece's 24-byte prefix come 17 bytes (16 + 1), ending with the extra 'Q' stored as
  // is.
  EXPECT_EQ(szStream.substr(sizetSecond + 4 + 24), std::string("\0\0\0\0\0\0\0\0\x01\0\0\0\x01\0\0\0Q", 17));
  ASSERT_EQ(Expand(szStream, Path("out")), OS_STS_SUCCESS);
  EXPECT_TRUE(FileText(Path("out")) == szContent);
}

TEST_F(Split, CancelLeavesTheOldFile) {
  WriteFile(Path("scan.txt"), Text(100000));
  const std::string szStream = Stream(Path("scan.txt"));
  WriteFile(Path("out.txt"), "an older file");
  // The callback's nonzero return, 7 here, stops the expansion and comes back as its status. The
  // older destination keeps its content.
  EXPECT_EQ(Expand(szStream, Path("out.txt"), OS_SPLIT_TO_END, [](OsFileProgress*) { return int32_t(7); }), EOSSTS(7));
  EXPECT_EQ(FileText(Path("out.txt")), "an older file");
  EXPECT_EQ(Others("out.txt"), std::vector<std::string>{"scan.txt"});
  // Stopping an expansion into a new name must leave no file at all.
  EXPECT_EQ(Expand(szStream, Path("new.txt"), OS_SPLIT_TO_END, [](OsFileProgress*) { return int32_t(7); }), EOSSTS(7));
  EXPECT_FALSE(fs::exists(Path("new.txt")));
}

TEST_F(Split, DamagedStreamsLeaveTheOldFile) {
  ostest::LogCapture logcapture("split");
  WriteFile(Path("scan.txt"), Text(200000));
  const std::string szGood = Stream(Path("scan.txt"));
  struct Case {
    const char* szName;
    void (*pfn)(std::string&);
  };
  // Each case damages one field of an otherwise good stream. 'expands to less' raises the declared
  // size at offset 16 by one, so the pieces yield one byte fewer than declared. 'block damaged'
  // zeroes 4 bytes, 8 bytes past the first piece's 24-byte prefix.
  const Case acase[] = {
      {"tag", [](std::string& s) { s[3] = 'X'; }},
      {"cut in the header", [](std::string& s) { s.resize(20); }},
      {"piece cut short", [](std::string& s) { s.resize(s.size() - 10); }},
      {"piece length beyond the stream", [](std::string& s) { Put32(s, 28, Get32(s, 28) + 1); }},
      {"piece size above 32 MiB", [](std::string& s) { Put32(s, 24, 0x80000000u); }},
      {"piece size 0", [](std::string& s) { Put32(s, 24, 0); }},
      {"length field 0", [](std::string& s) { Put32(s, 12, 0); }},
      {"length field 8", [](std::string& s) { Put32(s, 12, 8); }},
      {"header size beyond the stream", [](std::string& s) { Put32(s, 8, 0x7FFFFFFF); }},
      {"expands to less", [](std::string& s) { Put32(s, 16, Get32(s, 16) + 1); }},
      {"expands to more", [](std::string& s) { Put32(s, 16, Get32(s, 16) - 1); }},
      {"block damaged", [](std::string& s) { Put32(s, 32 + 24 + 8, 0); }},
  };
  for (const Case& c : acase) {
    // A fresh copy per case keeps the damage from piling up across cases.
    std::string szStream = szGood;
    c.pfn(szStream);
    // The older destination is rewritten each time, so every case starts from the same file.
    WriteFile(Path("out.txt"), "an older file");
    EXPECT_NE(Expand(szStream, Path("out.txt")), OS_STS_SUCCESS) << c.szName;
    EXPECT_EQ(FileText(Path("out.txt")), "an older file") << c.szName;
    EXPECT_EQ(Others("out.txt"), std::vector<std::string>{"scan.txt"}) << c.szName;
  }
}

// A new file is written through to the disk only when it replaces
// something: the name must read as free only when nothing at all is there.
TEST_F(Split, OnlyAFreeNameSkipsTheWriteThrough) {
  WriteFile(Path("file"), "x");
  fs::create_directory(Path("folder"));
  std::error_code ec;
  // The link is made with an error_code so the test still runs where links cannot be created. Its
  // check below runs only if the link exists.
  fs::create_symlink(Path("nowhere"), Path("dangling"), ec);
  struct Case {
    std::string szPath;
    bool bOccupied;
  };
  // Only an absent name in an existing folder counts as free. A file, a folder and a name whose
  // parent is missing all count as occupied.
  const Case acase[] = {
      {Path("free"), false},
      {Path("file"), true},
      {Path("folder"), true},
      {(m_dir / "missing" / "free").string(), true},  // cannot tell: written through
  };
  for (const Case& c : acase) EXPECT_EQ(OsFileSplitPlatformOccupied(c.szPath.c_str()), c.bOccupied) << c.szPath;
  if (!ec) {
    EXPECT_TRUE(OsFileSplitPlatformOccupied(Path("dangling").c_str()));
  }
}

TEST_F(Split, TheCallersBoundKeepsTheStreamOffWhatFollows) {
  WriteFile(Path("a.txt"), Text(5000));
  const std::string szFirst = Stream(Path("a.txt"));
  // Two copies back to back show whether expansion stops at the caller's bound or reads on into
  // the second.
  const std::string szStream = szFirst + szFirst;
  // Within its own bytes the stream expands and the input stops after it.
  const std::string szIn = Path("in.spl");
  WriteFile(szIn, szStream);
  COsFile osfile;
  ASSERT_EQ(osfile.Open(szIn.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ), 0);
  uint64_t u64Expanded = 0, u64Position = 0;
  // With the bound set to one copy's size and no callback or progress record, the first copy
  // expands to its 5000 bytes. The read position ends exactly where the second copy begins.
  ASSERT_EQ(DecompressFile(Path("one").c_str(), &u64Expanded, &osfile, szFirst.size(), nullptr, nullptr), 0);
  ASSERT_EQ(osfile.GetFilePointer64(&u64Position), 0);
  EXPECT_EQ(u64Position, szFirst.size());
  EXPECT_EQ(u64Expanded, 5000u);
  osfile.Close();
  // One byte short of its bound, it fails rather than read on.
  ostest::LogCapture logcapture("split");
  // A bound one byte short cuts off the last piece, so the expansion fails and creates no
  // destination.
  EXPECT_NE(Expand(szStream, Path("two"), szFirst.size() - 1), OS_STS_SUCCESS);
  EXPECT_FALSE(fs::exists(Path("two")));
}

}  // namespace
