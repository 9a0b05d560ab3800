// Resources on both backends: the appended directory byte for byte, the
// directories Update refuses, the object's states, the module store of a
// program stamped with resources, and the resource tool end to end.
#include "resourcetest.h"

#include "cfg/os_coscfg.h"
#include "resource/os_cosresourceimpl.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <sys/wait.h>
#endif

const char* g_szOsProgramArguments = "";

namespace {

using namespace restest;

constexpr const char* kContent = "0123456789";  // a file's own content, 10 bytes

// "<prefix><number>" (appended, not concatenated: g++ 12 warns falsely on the latter).
std::string Numbered(const char* a_szPrefix, int a_i) {
  std::string sz = a_szPrefix;
  sz += std::to_string(a_i);
  return sz;
}

class Appended : public ResourceTest {
protected:
  void SetUp() override {
    ResourceTest::SetUp();
    m_szFile = Path("host.bin");
    WriteFile(m_szFile, kContent);
  }
  std::string m_szFile;
};

TEST_F(Appended, OneTwoReplacedAndRemovedResourcesByteForByte) {
  const Bytes content = kContent;

  // Without a directory the bytes and a directory whose slot 62 points at the old end go after the content.
  ASSERT_EQ(Put(m_szFile, "BRAND", "abc"), OS_STS_SUCCESS);
  EXPECT_EQ(ReadFile(m_szFile), content + "abc" + Directory({{"BRAND", 10, 3}}));

  // A second name takes slot 61, its bytes right after the first block.
  ASSERT_EQ(Put(m_szFile, "VERSION", "0102"), OS_STS_SUCCESS);
  EXPECT_EQ(ReadFile(m_szFile), content + "abc" + "0102" + Directory({{"BRAND", 10, 3}, {"VERSION", 13, 4}}));

  // Replacing keeps the slot (and the name as stored); later blocks move.
  ASSERT_EQ(Put(m_szFile, "brand", "abcdef"), OS_STS_SUCCESS);
  EXPECT_EQ(ReadFile(m_szFile), content + "abcdef" + "0102" + Directory({{"BRAND", 10, 6}, {"VERSION", 16, 4}}));

  // Removing the first moves the second into slot 62 and its bytes to the old end of file.
  ASSERT_EQ(Put(m_szFile, "Brand", nullptr), OS_STS_SUCCESS);
  EXPECT_EQ(ReadFile(m_szFile), content + "0102" + Directory({{"VERSION", 10, 4}}));

  // A name that is not there: nothing changes.
  ASSERT_EQ(Put(m_szFile, "NOTHERE", nullptr), OS_STS_SUCCESS);
  EXPECT_EQ(ReadFile(m_szFile), content + "0102" + Directory({{"VERSION", 10, 4}}));

  // Removing the last leaves the marker alone; the content survives the next update.
  ASSERT_EQ(Put(m_szFile, "VERSION", nullptr), OS_STS_SUCCESS);
  EXPECT_EQ(ReadFile(m_szFile), content + Directory({}));
  ASSERT_EQ(Put(m_szFile, "BRAND", "z"), OS_STS_SUCCESS);
  EXPECT_EQ(ReadFile(m_szFile), content + "z" + Directory({{"BRAND", 10, 1}}));

  // A zero length removes, as null bytes do.
  COsResource osresource;
  EXPECT_EQ(osresource.Update(m_szFile.c_str(), "BRAND", OS_RESOURCE_TYPE_RCDATA, 0, "ignored",
                              OS_RESOURCE_STORE_APPENDED),
            OS_STS_SUCCESS);
  EXPECT_EQ(ReadFile(m_szFile), content + Directory({}));
}

TEST_F(Appended, SixtyTwoNamesFitTheSixtyThirdIsRefused) {
  std::vector<Slot> vslot;
  Bytes blocks;
  for (int i = 0; i < 62; ++i) {
    const std::string szName = Numbered("N", i);
    const Bytes bytes(1, static_cast<char>('A' + i % 26));
    ASSERT_EQ(Put(m_szFile, szName.c_str(), bytes), OS_STS_SUCCESS) << szName;
    vslot.push_back({szName, 10 + static_cast<uint64_t>(i), 1});
    blocks += bytes;
  }
  const Bytes full = ReadFile(m_szFile);
  EXPECT_EQ(full, kContent + blocks + Directory(vslot));  // slot 1 holds the last, slot 0 stays free

  EXPECT_EQ(Put(m_szFile, "N62", "x"), OS_STS_FAILURE);
  EXPECT_EQ(ReadFile(m_szFile), full);
  // A name that is there is still replaced, and a freed slot takes a new name.
  EXPECT_EQ(Put(m_szFile, "N61", "y"), OS_STS_SUCCESS);
  EXPECT_EQ(Put(m_szFile, "N0", nullptr), OS_STS_SUCCESS);
  EXPECT_EQ(Put(m_szFile, "N62", "x"), OS_STS_SUCCESS);
  OsResourceDirectory dir;
  ASSERT_EQ(OsResourceDirectoryRead(m_szFile.c_str(), &dir, nullptr), OS_STS_SUCCESS);
  ASSERT_EQ(dir.u32Count, 62u);
  EXPECT_STREQ(dir.aosresourceentry[0].szResource, "N1");
  EXPECT_STREQ(dir.aosresourceentry[61].szResource, "N62");
}

TEST_F(Appended, NamesHaveOneTo31Characters) {
  const std::string sz31(31, 'L');
  ASSERT_EQ(Put(m_szFile, sz31.c_str(), "a"), OS_STS_SUCCESS);
  EXPECT_EQ(ReadFile(m_szFile), kContent + Bytes("a") + Directory({{sz31, 10, 1}}));
  const Bytes before = ReadFile(m_szFile);
  for (const std::string& szName : {std::string(32, 'L'), std::string(40, 'L'), std::string()}) {
    EXPECT_EQ(Put(m_szFile, szName.c_str(), "b"), OS_STS_FAILURE) << szName.size();
    EXPECT_EQ(Put(m_szFile, szName.c_str(), nullptr), OS_STS_FAILURE) << szName.size();
    EXPECT_EQ(ReadFile(m_szFile), before);
  }
}

// Directories that are not what Update writes: each is refused, by Update
// (adding and removing) and by the reader, and the file stays byte for byte.
TEST_F(Appended, InvalidDirectoriesAreRefusedAndLeaveTheFileAsItWas) {
  const Bytes content = "HEADERab";  // blocks "a" at 6 and "b" at 7
  const uint64_t u64Dir = content.size();
  struct Case {
    const char* szWhat;
    Bytes directory;
  };
  Bytes unterminated = Directory({{"A", 6, 1}});
  unterminated.replace(62 * 56, 32, std::string(32, 'A'));
  std::vector<Slot> v63;
  for (int i = 0; i < 63; ++i) v63.push_back({Numbered("S", i), 6, 1});
  const Case acase[] = {
      {"name not terminated within 32 bytes", unterminated},
      {"gap between used slots", Directory({{"A", 6, 1}, {"", 0, 0}, {"B", 7, 1}})},
      {"first resource not in slot 62", Directory({{"", 0, 0}, {"B", 7, 1}})},
      {"slot 0 used", Directory(v63)},
      {"block beyond the file", Directory({{"A", 6, 100}})},
      {"block reaching into the directory", Directory({{"A", 6, 1}, {"B", u64Dir - 1, 2}})},
      {"offset plus length overflows", Directory({{"A", ~uint64_t(0), 2}})},
      {"length beyond any file", Directory({{"A", 0, uint64_t(1) << 63}})},
      {"base beyond the directory", Directory({{"A", u64Dir + 10, 0}})},
      // The blocks must lie back to back up to the directory.
      {"slot 62's block inside the content, a gap after it", Directory({{"A", 0, 1}, {"B", 7, 1}})},
      {"gap between two blocks", Directory({{"A", 5, 1}, {"B", 7, 1}})},
      {"blocks overlapping", Directory({{"A", 6, 2}, {"B", 7, 1}})},
      {"blocks out of slot order", Directory({{"A", 7, 1}, {"B", 6, 1}})},
      {"last block ending before the directory", Directory({{"A", 6, 1}})},
      {"one block lying over the content, not reaching the directory", Directory({{"A", 0, 3}})},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.szWhat);
    const Bytes file = content + c.directory;
    WriteFile(m_szFile, file);
    EXPECT_EQ(Put(m_szFile, "NEW", "x"), OS_STS_FAILURE);
    EXPECT_EQ(Put(m_szFile, "A", "y"), OS_STS_FAILURE);
    EXPECT_EQ(Put(m_szFile, "A", nullptr), OS_STS_FAILURE);
    EXPECT_EQ(ReadFile(m_szFile), file);
    OsResourceDirectory dir;
    const char* szReason = nullptr;
    EXPECT_EQ(OsResourceDirectoryRead(m_szFile.c_str(), &dir, &szReason), OS_STS_BADARG);
    ASSERT_NE(szReason, nullptr);
    EXPECT_STRNE(szReason, "");
  }

  // The edges that are valid: a block ending right where the directory starts, an empty block.
  WriteFile(m_szFile, content + Directory({{"A", 6, 2}, {"B", u64Dir, 0}}));
  ASSERT_EQ(Put(m_szFile, "C", "c"), OS_STS_SUCCESS);
  EXPECT_EQ(ReadFile(m_szFile), "HEADERab" + Bytes("c") + Directory({{"A", 6, 2}, {"B", 8, 0}, {"C", 8, 1}}));
}

TEST_F(Appended, WhatCountsAsADirectory) {
  // The marker must be slot 63's whole name; otherwise the file has none and keeps its bytes.
  Bytes notMarker = Directory({{"A", 0, 1}});
  notMarker[63 * 56 + 9] = 'x';
  WriteFile(m_szFile, notMarker);
  ASSERT_EQ(Put(m_szFile, "B", "b"), OS_STS_SUCCESS);
  EXPECT_EQ(ReadFile(m_szFile), notMarker + "b" + Directory({{"B", 3584, 1}}));

  // A file shorter than a directory carries none, whatever its last bytes are.
  const Bytes shortFile = "@!@zor@!@";
  WriteFile(m_szFile, shortFile);
  OsResourceDirectory dir;
  ASSERT_EQ(OsResourceDirectoryRead(m_szFile.c_str(), &dir, nullptr), OS_STS_SUCCESS);
  EXPECT_FALSE(dir.bPresent);
  EXPECT_EQ(dir.u64Base, shortFile.size());
  ASSERT_EQ(Put(m_szFile, "B", "b"), OS_STS_SUCCESS);
  EXPECT_EQ(ReadFile(m_szFile), shortFile + "b" + Directory({{"B", 9, 1}}));

  // The parser takes exactly the file's last bytes.
  const Bytes directory = Directory({});
  EXPECT_EQ(OsResourceDirectoryParse(reinterpret_cast<const uint8_t*>(directory.data()), 100, 5000, &dir, nullptr),
            OS_STS_BADARG);
  EXPECT_EQ(OsResourceDirectoryParse(reinterpret_cast<const uint8_t*>(directory.data()), 3584, 5000, &dir, nullptr),
            OS_STS_SUCCESS);
  EXPECT_TRUE(dir.bPresent);
  EXPECT_EQ(dir.u32Count, 0u);
  EXPECT_EQ(dir.u64Base, 5000u - 3584u);
}

TEST_F(ResourceTest, ObjectStatesAndArguments) {
  const std::string szFile = Path("plain.bin");
  WriteFile(szFile, kContent);
  COsResource osresource;
  char szName[64];

  EXPECT_EQ(osresource.Load(nullptr, nullptr, OS_RESOURCE_TYPE_RCDATA), OS_STS_BADARG);
  EXPECT_EQ(osresource.Load(nullptr, "ANY", 2), OS_STS_FAILURE);
  EXPECT_EQ(osresource.Load(nullptr, "NO-SUCH-RESOURCE", OS_RESOURCE_TYPE_RCDATA), OS_STS_FAILURE);
  EXPECT_EQ(osresource.Size(), 0u);
  EXPECT_EQ(osresource.Data(), nullptr);

  EXPECT_EQ(osresource.FindNext(szName, sizeof(szName)), OS_STS_FAILURE);  // before FindFirst
  EXPECT_EQ(osresource.FindFirst(Path("missing.bin").c_str(), szName, sizeof(szName)), OS_STS_FAILURE);

  const Bytes bytes = "x";
  EXPECT_EQ(osresource.Update(szFile.c_str(), "A", 2, 1, bytes.data(), OS_RESOURCE_STORE_APPENDED), OS_STS_FAILURE);
  EXPECT_EQ(osresource.Update(nullptr, "A", OS_RESOURCE_TYPE_RCDATA, 1, bytes.data(), 1), OS_STS_FAILURE);
  EXPECT_EQ(osresource.Update(szFile.c_str(), nullptr, OS_RESOURCE_TYPE_RCDATA, 1, bytes.data(), 1), OS_STS_FAILURE);
  EXPECT_EQ(Put(Path("missing.bin"), "A", bytes), OS_STS_FAILURE);
  EXPECT_FALSE(fs::exists(Path("missing.bin")));
  EXPECT_EQ(ReadFile(szFile), kContent);
}

// --- The resource section of a program image, checked from its bytes -----------------

void PutU32(Bytes& a_bytes, size_t a_sizetAt, uint32_t a_u32) {
  for (int i = 0; i < 4; ++i) a_bytes[a_sizetAt + i] = static_cast<char>(a_u32 >> (8 * i));
}
void PutU16(Bytes& a_bytes, size_t a_sizetAt, uint16_t a_u16) {
  a_bytes[a_sizetAt] = static_cast<char>(a_u16);
  a_bytes[a_sizetAt + 1] = static_cast<char>(a_u16 >> 8);
}

// A 64-bit program image of headers and one section, ".rsrc", at address
// 0x1000 and file offset 0x200, holding one binary-data resource "A" of 3
// bytes in the neutral language. The tree, offsets from the section's start:
//   0x00 root (one numbered entry: type 10)  -> 0x18
//   0x18 type (one named entry, text at 0x58) -> 0x30
//   0x30 name (one numbered entry: language 0) -> data entry 0x48
//   0x48 data entry: address 0x1060, 3 bytes
//   0x58 the name "A" (count 1, one UTF-16 unit); 0x60 the bytes "abc"
constexpr size_t kRsrc = 0x200;          // the section's file offset
constexpr size_t kOptional = 0x40 + 24;  // the optional header's
Bytes SmallImage() {
  Bytes image(kRsrc + 0x64, '\0');
  image.replace(0, 2, "MZ");
  PutU32(image, 0x3C, 0x40);
  image.replace(0x40, 4, Bytes("PE\0\0", 4));
  PutU16(image, 0x44, 0x8664);  // machine
  PutU16(image, 0x46, 1);       // sections
  PutU16(image, 0x54, 240);     // optional header size
  PutU16(image, kOptional, 0x20B);
  PutU32(image, kOptional + 108, 16);           // data directories
  PutU32(image, kOptional + 112 + 16, 0x1000);  // the resource directory
  PutU32(image, kOptional + 112 + 20, 0x64);
  const size_t sizetSection = kOptional + 240;
  image.replace(sizetSection, 5, ".rsrc");
  PutU32(image, sizetSection + 8, 0x64);
  PutU32(image, sizetSection + 12, 0x1000);
  PutU32(image, sizetSection + 16, 0x64);
  PutU32(image, sizetSection + 20, kRsrc);
  PutU16(image, kRsrc + 0x00 + 14, 1);
  PutU32(image, kRsrc + 0x10, 10);
  PutU32(image, kRsrc + 0x14, 0x80000000u | 0x18);
  PutU16(image, kRsrc + 0x18 + 12, 1);
  PutU32(image, kRsrc + 0x28, 0x80000000u | 0x58);
  PutU32(image, kRsrc + 0x2C, 0x80000000u | 0x30);
  PutU16(image, kRsrc + 0x30 + 14, 1);
  PutU32(image, kRsrc + 0x40, 0);
  PutU32(image, kRsrc + 0x44, 0x48);
  PutU32(image, kRsrc + 0x48, 0x1060);
  PutU32(image, kRsrc + 0x4C, 3);
  PutU16(image, kRsrc + 0x58, 1);
  PutU16(image, kRsrc + 0x5A, 'A');
  image.replace(kRsrc + 0x60, 3, "abc");
  return image;
}

// A change of the small image: a_bytes written at a_sizetAt.
struct Craft {
  const char* szWhat;
  size_t sizetAt;
  uint32_t u32Value;
  int iWidth;  // 2 or 4 bytes; 0: the image is cut to a_sizetAt bytes
};

Bytes Crafted(const Craft& a_craft) {
  Bytes image = SmallImage();
  if (a_craft.iWidth == 0) {
    image.resize(a_craft.sizetAt);
  } else if (a_craft.iWidth == 2) {
    PutU16(image, a_craft.sizetAt, static_cast<uint16_t>(a_craft.u32Value));
  } else {
    PutU32(image, a_craft.sizetAt, a_craft.u32Value);
  }
  return image;
}

// Resource sections that would send the system's calls past the section or
// round in a loop; each is refused with a reason.
const Craft kDamaged[] = {
    {"root with 65535 numbered entries", kRsrc + 14, 0xFFFF, 2},
    {"root with 65535 named entries", kRsrc + 12, 0xFFFF, 2},
    {"type directory past the end", kRsrc + 0x14, 0x80000000u | 0x7FFFFFF0u, 4},
    {"language entry's data entry past the end", kRsrc + 0x44, 0x60, 4},
    {"name text past the end", kRsrc + 0x28, 0x80000000u | 0x62, 4},
    {"name text longer than the section", kRsrc + 0x58, 0x4000, 2},
    {"name level pointing back at the root", kRsrc + 0x2C, 0x80000000u | 0x00, 4},
    {"type level pointing at itself", kRsrc + 0x14, 0x80000000u | 0x00, 4},
    {"language level pointing at a directory", kRsrc + 0x44, 0x80000000u | 0x30, 4},
    {"data at the type level", kRsrc + 0x14, 0x48, 4},
    {"data address past the sections", kRsrc + 0x48, 0x10000000, 4},
    {"data size past the section", kRsrc + 0x4C, 0xFFFFFFF0u, 4},
    {"resource directory outside every section", kOptional + 112 + 16, 0x9000, 4},
    {"section cut by the end of the file", kRsrc + 0x20, 0, 0},
};

TEST(ResourceSection, DamagedSectionsAreRefusedSoundOnesPass) {
  const Bytes image = SmallImage();
  const auto Check = [](const Bytes& a_image, const char** a_pszReason) {
    return OsResourceSectionCheck(reinterpret_cast<const uint8_t*>(a_image.data()), a_image.size(), a_pszReason);
  };
  const char* szReason = nullptr;
  EXPECT_EQ(Check(image, &szReason), OS_STS_SUCCESS) << szReason;
  // An image without resources (no resource directory) passes too.
  Bytes bare = image;
  PutU32(bare, kOptional + 112 + 16, 0);
  PutU32(bare, kOptional + 112 + 20, 0);
  EXPECT_EQ(Check(bare, nullptr), OS_STS_SUCCESS);

  for (const Craft& craft : kDamaged) {
    SCOPED_TRACE(craft.szWhat);
    szReason = nullptr;
    EXPECT_EQ(Check(Crafted(craft), &szReason), OS_STS_BADARG);
    ASSERT_NE(szReason, nullptr);
    EXPECT_STRNE(szReason, "");
  }

  // Bytes that are no program image at all.
  const Craft aNotImage[] = {
      {"empty", 0, 0, 0},
      {"header cut short", 0x30, 0, 0},
      {"no MZ", 0, 'X', 2},
      {"image header offset past the end", 0x3C, 0x7FFFFFFF, 4},
      {"no PE signature", 0x40, 0x12345678, 4},
      {"optional header of unknown kind", kOptional, 0x1234, 2},
      {"100 sections", 0x46, 100, 2},
      {"section table past the end", 0x46, 40, 2},
  };
  for (const Craft& craft : aNotImage) {
    SCOPED_TRACE(craft.szWhat);
    EXPECT_EQ(Check(Crafted(craft), &szReason), OS_STS_NOTFOUND);
    EXPECT_STRNE(szReason, "");
  }
  EXPECT_EQ(OsResourceSectionCheck(nullptr, 10, nullptr), OS_STS_NOTFOUND);
}

// --- A program's own store, stamped into a copy of a helper program ----------------

class Stamped : public ResourceTest {
protected:
  void SetUp() override {
    ResourceTest::SetUp();
    m_szProgram = Path(fs::path(OS_TEST_HELPER_MODULE).filename().string());
    fs::copy_file(fs::path(ProgramPath(OS_TEST_HELPER_MODULE)), m_szProgram);
  }
  // The program's report, its lines sorted (the order of names is the store's).
  std::vector<std::string> Report() {
    const std::string szOut = Path("out.txt"), szErr = Path("err.txt");
    EXPECT_EQ(RunProgram(m_szProgram, {}, szOut, szErr), 0) << ReadFile(szErr);
    std::istringstream in(Lines(ReadFile(szOut)));
    std::vector<std::string> vLines;
    for (std::string sz; std::getline(in, sz);) vLines.push_back(sz);
    std::sort(vLines.begin(), vLines.end());
    return vLines;
  }
  std::string m_szProgram;
};

TEST_F(Stamped, AProgramReadsTheResourcesOfItsOwnStore) {
  EXPECT_EQ(Report(), (std::vector<std::string>{"end=6", "first=6", "version=(none)"}));

  ASSERT_EQ(Put(m_szProgram, "BRAND", "<b/>", OS_RESOURCE_STORE_MODULE), OS_STS_SUCCESS);
  ASSERT_EQ(Put(m_szProgram, "VERSION", "07031234", OS_RESOURCE_STORE_MODULE), OS_STS_SUCCESS);
  ASSERT_EQ(Put(m_szProgram, "THIRD", Bytes("\0\1\2", 3), OS_RESOURCE_STORE_MODULE), OS_STS_SUCCESS);
  EXPECT_EQ(Report(),
            (std::vector<std::string>{"BRAND\t4\t3c622f3e\tlocal", "THIRD\t3\t000102\tlocal",
                                      "VERSION\t8\t3037303331323334\tlocal", "end=6", "first=0", "version=07031234"}));

  // The version text is at most 31 bytes of the resource.
  ASSERT_EQ(Put(m_szProgram, "VERSION", std::string(40, '9'), OS_RESOURCE_STORE_MODULE), OS_STS_SUCCESS);
  const std::vector<std::string> vLines = Report();
  EXPECT_EQ(vLines.back(), "version=" + std::string(31, '9'));
}

// --- The resource tool ---------------------------------------------------------------

class Tool : public ResourceTest {
protected:
  // Runs the tool; its standard output and error land in m_szOut and m_szErr.
  int Zorres(const std::vector<std::string>& a_vArgs) {
    const int iCode = RunProgram(OS_TEST_TOOL_ZORRES, a_vArgs, Path("tool.out"), Path("tool.err"));
    m_szOut = Lines(ReadFile(Path("tool.out")));
    m_szErr = Lines(ReadFile(Path("tool.err")));
    return iCode;
  }
  std::string m_szOut, m_szErr;
};

TEST_F(Tool, WorksOnTheAppendedDirectory) {
  const std::string szFile = Path("data.bin"), szBrand = Path("brand.xml"), szOther = Path("other.xml"),
                    szOut = Path("extracted.bin");
  WriteFile(szFile, kContent);
  WriteFile(szBrand, "<brand>Zodo</brand>");
  WriteFile(szOther, Bytes("\0\1", 2));

  EXPECT_EQ(Zorres({"--appended", "list", szFile}), 0);
  EXPECT_EQ(m_szOut, "");
  EXPECT_EQ(Zorres({"--appended", "add", szFile, "BRAND", szBrand}), 0) << m_szErr;
  EXPECT_EQ(ReadFile(szFile), kContent + ReadFile(szBrand) + Directory({{"BRAND", 10, 19}}));
  EXPECT_EQ(Zorres({"-a", "add", szFile, "brand", szOther}), 4);
  EXPECT_NE(m_szErr.find("there already"), std::string::npos) << m_szErr;
  EXPECT_EQ(Zorres({"-a", "set", szFile, "OTHER", szOther}), 0) << m_szErr;
  EXPECT_EQ(Zorres({"-a", "list", szFile}), 0);
  EXPECT_EQ(m_szOut, "BRAND\t19\nOTHER\t2\n");
  EXPECT_EQ(Zorres({"-a", "extract", szFile, "brand", szOut}), 0) << m_szErr;
  EXPECT_EQ(ReadFile(szOut), ReadFile(szBrand));
  EXPECT_EQ(Zorres({"-a", "replace", szFile, "BRAND", szOther}), 0) << m_szErr;
  EXPECT_EQ(Zorres({"-a", "remove", szFile, "OTHER"}), 0) << m_szErr;
  EXPECT_EQ(ReadFile(szFile), kContent + Bytes("\0\1", 2) + Directory({{"BRAND", 10, 2}}));

  // Each error with its code and one line on standard error; the file stays as it is.
  const Bytes before = ReadFile(szFile);
  const std::string szEmpty = Path("empty.bin");
  WriteFile(szEmpty, "");
  const struct {
    std::vector<std::string> vArgs;
    int iCode;
  } acase[] = {
      {{}, 1},
      {{"frobnicate", szFile}, 1},
      {{"--bogus", "list", szFile}, 1},
      {{"-a", "remove", szFile}, 1},
      {{"-a", "add", szFile, std::string(32, 'N'), szBrand}, 1},
      {{"-a", "add", szFile, "EMPTY", szEmpty}, 1},
      {{"-a", "extract", szFile, "NONE", szOut}, 2},
      {{"-a", "replace", szFile, "NONE", szBrand}, 2},
      {{"-a", "remove", szFile, "NONE"}, 2},
      {{"-a", "list", Path("missing.bin")}, 6},
      {{"-a", "add", szFile, "NEW", Path("missing.xml")}, 6},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(testing::PrintToString(c.vArgs));
    EXPECT_EQ(Zorres(c.vArgs), c.iCode);
    EXPECT_NE(m_szErr.find("zorres: "), std::string::npos) << m_szErr;
    EXPECT_EQ(ReadFile(szFile), before);
  }
  EXPECT_EQ(Zorres({"--help"}), 0);
  EXPECT_NE(m_szOut.find("usage: zorres"), std::string::npos);

  // A damaged directory is an invalid file; a full one has no room.
  const Bytes damaged = kContent + Directory({{"A", 5, 100}});
  WriteFile(szFile, damaged);
  EXPECT_EQ(Zorres({"-a", "list", szFile}), 3);
  EXPECT_NE(m_szErr.find("invalid file"), std::string::npos) << m_szErr;
  EXPECT_EQ(Zorres({"-a", "set", szFile, "BRAND", szBrand}), 3);
  EXPECT_EQ(ReadFile(szFile), damaged);
  WriteFile(szFile, kContent);
  for (int i = 0; i < 62; ++i) ASSERT_EQ(Put(szFile, Numbered("N", i).c_str(), "x"), OS_STS_SUCCESS);
  EXPECT_EQ(Zorres({"-a", "add", szFile, "BRAND", szBrand}), 5);
  EXPECT_EQ(Zorres({"-a", "set", szFile, "N7", szBrand}), 0) << m_szErr;  // replacing needs no room
}

// A directory whose slot 62 starts inside the program, its blocks not
// reaching the directory: a rewrite from there would cut the program. Every
// command refuses it as an invalid file and the file keeps every byte.
TEST_F(Tool, RefusesBlocksThatDoNotLieBackToBackUpToTheDirectory) {
  Bytes program(4105, '\0');
  for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<char>(i * 13 + 5);
  const std::string szFile = Path("program"), szInput = Path("in.bin"), szOut = Path("out.bin");
  const Bytes crafted = program + Directory({{"A", 0, 10}});
  WriteFile(szFile, crafted);
  WriteFile(szInput, "new");
  for (const std::vector<std::string>& vArgs :
       std::vector<std::vector<std::string>>{{"-a", "set", szFile, "B", szInput},
                                             {"-a", "add", szFile, "B", szInput},
                                             {"-a", "replace", szFile, "A", szInput},
                                             {"-a", "remove", szFile, "A"},
                                             {"-a", "list", szFile},
                                             {"-a", "extract", szFile, "A", szOut}}) {
    SCOPED_TRACE(testing::PrintToString(vArgs));
    EXPECT_EQ(Zorres(vArgs), 3);
    EXPECT_NE(m_szErr.find("invalid file"), std::string::npos) << m_szErr;
    EXPECT_EQ(m_szOut, "");
    EXPECT_EQ(ReadFile(szFile), crafted);
  }
  EXPECT_FALSE(fs::exists(szOut));
}

// The named resource's bytes, or "(none)".
Bytes Resource(const std::string& a_szFile, const char* a_szName) {
  void* pvData = nullptr;
  uint32_t u32Size = 0;
  if (OsResourceDirectoryLoad(a_szFile.c_str(), a_szName, &pvData, &u32Size, nullptr) != OS_STS_SUCCESS) {
    return "(none)";
  }
  const Bytes bytes(static_cast<const char*>(pvData), u32Size);
  OsResourceDataFree(pvData);
  return bytes;
}

// True once the process has ended (it is not collected: Wait still gives its code).
bool Ended(ostest::Process& a_process) {
#ifdef _WIN32
  return WaitForSingleObject(a_process.Handle(), 0) == WAIT_OBJECT_0;
#else
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(a_process.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
#endif
}

// Two runs that set different names in one file at once: each reads,
// changes and rewrites the file under its lock, so neither loses the
// other's resource nor the one that was there.
TEST_F(Tool, TwoSetsAtOnceKeepEveryResource) {
#ifdef _WIN32
  constexpr int kRounds = 20;  // a process start under wine takes a good part of a second
#else
  constexpr int kRounds = 150;
#endif
  const std::string szFile = Path("shared.bin"), szA = Path("a.bin"), szB = Path("b.bin");
  WriteFile(szA, Bytes(3000, 'a'));
  WriteFile(szB, Bytes(5, 'b'));
  for (int i = 0; i < kRounds; ++i) {
    SCOPED_TRACE(Numbered("round ", i));
    WriteFile(szFile, kContent);
    ASSERT_EQ(Put(szFile, "KEEP", "keep"), OS_STS_SUCCESS);
    ostest::Process processA, processB;
    ASSERT_TRUE(processA.Start(OS_TEST_TOOL_ZORRES, {"-a", "set", szFile, "A", szA}, Path("a.out"), Path("a.err")));
    ASSERT_TRUE(processB.Start(OS_TEST_TOOL_ZORRES, {"-a", "set", szFile, "B", szB}, Path("b.out"), Path("b.err")));
    ASSERT_EQ(processA.Wait(), 0) << ReadFile(Path("a.err"));
    ASSERT_EQ(processB.Wait(), 0) << ReadFile(Path("b.err"));
    ASSERT_EQ(Resource(szFile, "KEEP"), "keep");
    ASSERT_EQ(Resource(szFile, "A"), ReadFile(szA));
    ASSERT_EQ(Resource(szFile, "B"), ReadFile(szB));
    ASSERT_EQ(fs::file_size(szFile), 10u + 4 + 3000 + 5 + 3584);
  }
}

// An update waits while someone else holds the file, and goes on once it is free.
TEST_F(Tool, AnUpdateWaitsForTheFileToBeFree) {
  const std::string szFile = Path("held.bin"), szInput = Path("in.bin");
  WriteFile(szFile, kContent);
  WriteFile(szInput, "new");
  ASSERT_EQ(Put(szFile, "KEEP", "keep"), OS_STS_SUCCESS);
  const Bytes before = ReadFile(szFile);
  ostest::Process process;
  {
    COsResourceFile osresourcefile;
    ASSERT_EQ(osresourcefile.Open(szFile.c_str(), true, nullptr), OS_STS_SUCCESS);
    ASSERT_TRUE(process.Start(OS_TEST_TOOL_ZORRES, {"-a", "set", szFile, "NEW", szInput}, Path("out"), Path("err")));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(Ended(process));
    EXPECT_EQ(ReadFile(szFile), before);
  }
  EXPECT_EQ(process.Wait(), 0) << ReadFile(Path("err"));
  EXPECT_EQ(Resource(szFile, "KEEP"), "keep");
  EXPECT_EQ(Resource(szFile, "NEW"), "new");
}

// Readers share the file; an update waits for them, and excludes readers
// and other updates until it closes; a wait that runs out is a failure of its own.
TEST_F(Appended, TheLockOfAFileIsSharedForReadingExclusiveForAnUpdate) {
  ASSERT_EQ(Put(m_szFile, "A", "a"), OS_STS_SUCCESS);
  COsResourceFile osresourcefileUpdate;
  {
    COsResourceFile osresourcefileReader1, osresourcefileReader2;
    ASSERT_EQ(osresourcefileReader1.Open(m_szFile.c_str(), false, nullptr), OS_STS_SUCCESS);
    ASSERT_EQ(osresourcefileReader2.Open(m_szFile.c_str(), false, nullptr), OS_STS_SUCCESS);
    std::atomic<int> iOpened{-1};
    std::thread thread([&] { iOpened = osresourcefileUpdate.Open(m_szFile.c_str(), true, nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(iOpened.load(), -1);
    osresourcefileReader1.Close();
    osresourcefileReader2.Close();
    thread.join();
    ASSERT_EQ(iOpened.load(), OS_STS_SUCCESS);
  }
  const auto start = std::chrono::steady_clock::now();
  OsResourceDirectory dir;
  const char* szReason = nullptr;
  EXPECT_EQ(OsResourceDirectoryRead(m_szFile.c_str(), &dir, &szReason), OS_STS_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(OS_RESOURCE_LOCK_WAIT_MS));
  EXPECT_STRNE(szReason, "");
  osresourcefileUpdate.Close();
  EXPECT_EQ(Put(m_szFile, "B", "b"), OS_STS_SUCCESS);
}

// A program whose resource section is damaged: the tool refuses it with its
// own code before the system reads or rewrites the section, and so does the
// library; the file keeps every byte.
TEST_F(Tool, RefusesADamagedResourceSection) {
  if (OsResourceModuleStoreIsAppended()) GTEST_SKIP() << "a program's own store is a resource section on Windows only";
  const std::string szFile = Path("crafted.exe"), szInput = Path("in.bin");
  WriteFile(szInput, "new");
  for (const Craft& craft : kDamaged) {
    SCOPED_TRACE(craft.szWhat);
    const Bytes crafted = Crafted(craft);
    WriteFile(szFile, crafted);
    EXPECT_EQ(Zorres({"list", szFile}), 8);
    EXPECT_EQ(m_szOut, "");
    EXPECT_NE(m_szErr.find("damaged resource section"), std::string::npos) << m_szErr;
    EXPECT_EQ(Zorres({"set", szFile, "B", szInput}), 8);
    EXPECT_EQ(Zorres({"extract", szFile, "A", Path("out.bin")}), 8);
    COsResource osresource;
    char szName[64];
    EXPECT_EQ(osresource.FindFirst(szFile.c_str(), szName, sizeof(szName)), OS_STS_FAILURE);
    EXPECT_EQ(osresource.Load(szFile.c_str(), "A", OS_RESOURCE_TYPE_RCDATA), OS_STS_FAILURE);
    EXPECT_EQ(Put(szFile, "B", "b", OS_RESOURCE_STORE_MODULE), OS_STS_FAILURE);
    EXPECT_EQ(ReadFile(szFile), crafted);
  }
}

// A suite build stamps its "BRAND" block into a program with the tool; the
// program then reads it from its own store.
TEST_F(Tool, StampsAProgramsOwnStore) {
  const std::string szProgram = Path(fs::path(OS_TEST_HELPER_MODULE).filename().string());
  fs::copy_file(fs::path(ProgramPath(OS_TEST_HELPER_MODULE)), szProgram);
  const std::string szBrand = Path("brand.xml");
  WriteFile(szBrand, "<b/>");

  EXPECT_EQ(Zorres({"list", szProgram}), 0) << m_szErr;
  EXPECT_EQ(m_szOut, "");
  ASSERT_EQ(Zorres({"set", szProgram, "BRAND", szBrand}), 0) << m_szErr;
  EXPECT_EQ(Zorres({"list", szProgram}), 0) << m_szErr;
  EXPECT_EQ(m_szOut, "BRAND\t4\n");
  EXPECT_EQ(RunProgram(szProgram, {}, Path("out.txt"), Path("err.txt")), 0);
  EXPECT_NE(Lines(ReadFile(Path("out.txt"))).find("BRAND\t4\t3c622f3e\tlocal\n"), std::string::npos);
  EXPECT_EQ(Zorres({"extract", szProgram, "BRAND", Path("back.xml")}), 0) << m_szErr;
  EXPECT_EQ(ReadFile(Path("back.xml")), "<b/>");
  EXPECT_EQ(Zorres({"add", szProgram, "BRAND", szBrand}), 4);
  EXPECT_EQ(Zorres({"extract", szProgram, "NONE", Path("none.xml")}), 2);

  // A file that is no program: Windows has no resource section to read in it;
  // elsewhere the store is the appended directory, which any file can carry.
  const std::string szText = Path("text.txt");
  WriteFile(szText, "just text");
  EXPECT_EQ(Zorres({"list", szText}), OsResourceModuleStoreIsAppended() ? 0 : 3) << m_szErr;
  EXPECT_EQ(Zorres({"list", Path("missing.exe")}), 6);
}

}  // namespace
