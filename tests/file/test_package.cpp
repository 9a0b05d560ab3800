// Packages: the layout of a small package, trees packed and extracted with
// their content, access and times, the include-images, keep-existing and
// append modes, the depth limit, and hostile packages that must fail without
// writing anything outside the destination.
#include "file/os_cosfile.h"
#include "mem/os_cosmem.h"
#include "time/os_costime.h"

#include "support/oslogcapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using ostest::FileText;

// Creates any missing parent folders first, so a file deep in a new tree is written in one call;
// the stream truncates an existing file and writes the text byte for byte.
void WriteFile(const fs::path& a_path, const std::string& a_sz) {
  fs::create_directories(a_path.parent_path());
  std::ofstream(a_path, std::ios::binary | std::ios::trunc) << a_sz;
}

// Every path below a_dir, relative, with '/' and a trailing '/' for folders.
std::set<std::string> Tree(const fs::path& a_dir) {
  std::set<std::string> set;
  for (const auto& entry : fs::recursive_directory_iterator(a_dir)) {
    std::string sz = fs::relative(entry.path(), a_dir).generic_string();
    // A folder gets a trailing '/', so a folder "D/" and a file "D" stay distinct; a link to a
    // folder gets no '/' and is listed as a plain entry.
    if (entry.is_directory() && !entry.is_symlink()) sz += "/";
    set.insert(sz);
  }
  return set;
}

int64_t Milliseconds(const fs::path& a_path) {
  // Floored to whole milliseconds since the clock's epoch, so two times that agree to the
  // millisecond compare equal, whatever finer ticks the file system keeps.
  return std::chrono::floor<std::chrono::milliseconds>(fs::last_write_time(a_path).time_since_epoch()).count();
}

// A folder's modification time, set first when a_posTime is given, through
// the library (the standard library cannot set a folder's time on Win32).
OsTimeRecord FolderTimes(const std::string& a_szFolder, const OsTimeRecord* a_posTime) {
  // The folder is opened as a directory for read and write; each step is an EXPECT, so on failure
  // the test goes on with a zero-filled record.
  COsFile osfile;
  OsTimeRecord ostimerecord{};
  EXPECT_EQ(osfile.Open(a_szFolder.c_str(), OS_FILE_OPEN_DIRECTORY, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_READWRITE),
            0);
  if (a_posTime) {
    // Both times given to SetFileTimes are set from the same record.
    EXPECT_EQ(osfile.SetFileTimes(a_posTime, a_posTime), 0);
  }
  // Only the second output is read; the first is skipped with nullptr.
  EXPECT_EQ(osfile.GetFileTimes(nullptr, &ostimerecord), 0);
  return ostimerecord;
}

// Compares the raw bytes of the whole record, so every field, down to the last, must match.
bool SameTime(const OsTimeRecord& a, const OsTimeRecord& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// Each test gets a temporary folder of its own with empty src and dst folders; every package is
// written to p.pkg beside them.
class Package : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = ostest::TempFileName("package", "");
    fs::create_directories(m_dir / "src");
    fs::create_directories(m_dir / "dst");
  }
  void TearDown() override {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(m_dir, ec)) {
      // Owner rights are given back first, so read-only files and unreadable ones left by a test
      // can be deleted; every call takes an error_code, so a failed clean-up never fails the test.
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(m_dir, ec);
  }

  // A name relative to the test's folder, as a native path string for the C interface.
  std::string P(const std::string& a_sz) const { return (m_dir / a_sz).string(); }

  EOSSTS Create(const std::string& a_szSource, EOSFILEPACKAGEMODE a_eosfilepackagemode = OS_FILE_PACKAGE_CREATE,
                bool a_bIncludeImages = true, OsFileProgressCallback a_pfn = nullptr) {
    // The source may be a folder, a file or a pattern; every test passes the same true and
    // OS_COMPRESSION_AUTO.
    return OsFilePackageCreate(P("p.pkg").c_str(), P(a_szSource).c_str(), a_bIncludeImages, a_eosfilepackagemode, true,
                               OS_COMPRESSION_AUTO, a_pfn);
  }
  EOSSTS Extract(bool a_bKeepExisting = false, OsFileProgressCallback a_pfn = nullptr) {
    // Always extracts p.pkg into dst; the last argument is false in every test.
    return OsFilePackageExtract(P("dst").c_str(), P("p.pkg").c_str(), a_bKeepExisting, a_pfn, false);
  }

  // The records of the package: name and size of each.
  std::vector<std::pair<std::string, uint64_t>> Records() const {
    const std::string sz = FileText(P("p.pkg"));
    std::vector<std::pair<std::string, uint64_t>> v;
    // Records start after the 24-byte header; each is a 304-byte block followed by u64Size bytes
    // of data. The loop stops when less than a whole block remains: a 632-byte package of two
    // empty records is read at 24 and 328 and stops at 632.
    for (size_t sizet = 24; sizet + 304 <= sz.size();) {
      OsFilePackageChunk chunk;
      std::memcpy(&chunk, sz.data() + sizet, sizeof(chunk));
      // The name is taken up to its first null byte.
      v.emplace_back(chunk.szFilename, chunk.u64Size);
      sizet += 304 + chunk.u64Size;
    }
    return v;
  }

  // The tree of the test's folder less what lies below the destination.
  std::set<std::string> Outside() const {
    std::set<std::string> set = Tree(m_dir);
    // "dst/" itself stays, but everything below it is dropped, so only what lands beside the
    // destination counts.
    std::erase_if(set, [](const std::string& a_sz) { return a_sz.rfind("dst/", 0) == 0 && a_sz != "dst/"; });
    return set;
  }

  COsMem m_osmem{OS_MEM_METHOD_MALLOC, true};
  fs::path m_dir;
};

TEST_F(Package, AnEmptyFolderIsTwoRecords) {
  fs::create_directories(m_dir / "src" / "D");
  // A fixed time set on the folder before packing, which extraction must give back exactly.
  const OsTimeRecord ostimerecord{2024, 5, 6, 4, 10, 20, 30, 0};
  ASSERT_TRUE(SameTime(FolderTimes(P("src/D"), &ostimerecord), ostimerecord));
  ASSERT_EQ(Create("src/D"), OS_STS_SUCCESS);
  const std::string sz = FileText(P("p.pkg"));
  // 24 bytes of header plus two 304-byte records without data make 632: an empty folder is stored
  // as one record opening it and one closing it.
  ASSERT_EQ(sz.size(), 24u + 2 * 304u);
  // The header is compared as raw bytes, with its length given because it holds null bytes.
  EXPECT_EQ(sz.substr(0, 24), std::string("ZORPKG01\x18\0\0\0\x30\x01\0\0\0\0\0\0\0\0\0\0", 24));
  EXPECT_EQ(Records(), (std::vector<std::pair<std::string, uint64_t>>{{"D", 0}, {"D", 0}}));
  ASSERT_EQ(Extract(), OS_STS_SUCCESS);
  EXPECT_EQ(Tree(m_dir / "dst"), (std::set<std::string>{"D/"}));
  // The folder's time comes back to the byte, not only to the second.
  EXPECT_TRUE(SameTime(FolderTimes(P("dst/D"), nullptr), ostimerecord));
}

int32_t RecordProgress(OsFileProgress* a_pprogress) {
  // The record size is checked both at compile time and in the cbRecord field the library fills
  // in; returning 0 lets the work go on.
  static_assert(sizeof(OsFileProgress) == 552);
  EXPECT_EQ(a_pprogress->cbRecord, 552u);
  EXPECT_LE(a_pprogress->u64DoneBytes, a_pprogress->u64TotalBytes);
  return 0;
}

TEST_F(Package, ATreeComesBackWithContentAccessAndTimes) {
  const fs::path src = m_dir / "src" / "D";
  std::string szText;
  while (szText.size() < 200000) szText += "scanner ready, page " + std::to_string(szText.size() % 97) + "\r\n";
  // Seeded with 3, so the 70000 bytes are the same on every run.
  std::string szBinary(70000, '\0');
  std::mt19937 rng(3);
  for (char& c : szBinary) c = char(rng());
  WriteFile(src / "a.txt", szText);
  WriteFile(src / "b.bin", szBinary);
  // An empty file must still come back, as an empty file.
  WriteFile(src / "empty.txt", "");
  WriteFile(src / "sub" / "deeper" / "c.log", szText.substr(0, 999));
  // An empty folder deep in the tree, which extraction must still create.
  fs::create_directories(src / "sub" / "void");
  WriteFile(src / "ro.ini", "[main]\r\n");
  // Set 400 days back, so a time copied from the package can be told from the time of extraction.
  fs::last_write_time(src / "ro.ini", fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  // Write rights are removed for all, making the file read-only; extraction must keep it so, while
  // a.txt stays writable.
  fs::permissions(src / "ro.ini", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  ASSERT_EQ(Create("src/D"), OS_STS_SUCCESS);

  uint64_t u64Total = 0;
  // Offset 16 of the header holds the 8-byte total of original bytes.
  std::memcpy(&u64Total, FileText(P("p.pkg")).data() + 16, 8);
  // The total is the sum of the file contents: the text's length, 70000 binary bytes, 999 of
  // c.log, 8 of ro.ini and 0 of empty.txt; folders add nothing.
  EXPECT_EQ(u64Total, szText.size() + szBinary.size() + 999 + 8);

  // Static, because the lambda captures nothing and can keep the last report only in a variable
  // outside it.
  static OsFileProgress s_last;
  ASSERT_EQ(Extract(false,
                    [](OsFileProgress* p) {
                      s_last = *p;
                      return RecordProgress(p);
                    }),
            OS_STS_SUCCESS);
  EXPECT_EQ(s_last.u64DoneBytes, u64Total);  // progress ends at exactly 100%
  EXPECT_EQ(s_last.u64TotalBytes, u64Total);
  const fs::path dst = m_dir / "dst" / "D";
  EXPECT_EQ(Tree(m_dir / "dst"), (std::set<std::string>{"D/", "D/a.txt", "D/b.bin", "D/empty.txt", "D/ro.ini", "D/sub/",
                                                        "D/sub/deeper/", "D/sub/deeper/c.log", "D/sub/void/"}));
  // Compared through EXPECT_TRUE, so a failure does not print the long contents.
  EXPECT_TRUE(FileText(dst / "a.txt") == szText);
  EXPECT_TRUE(FileText(dst / "b.bin") == szBinary);
  EXPECT_EQ(FileText(dst / "sub" / "deeper" / "c.log"), szText.substr(0, 999));
  EXPECT_EQ(FileText(dst / "ro.ini"), "[main]\r\n");
  EXPECT_EQ(fs::status(dst / "ro.ini").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_NE(fs::status(dst / "a.txt").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(Milliseconds(dst / "ro.ini"), Milliseconds(src / "ro.ini"));
  // Folder times are compared only to the second, whereas ro.ini's is compared to the millisecond.
  EXPECT_EQ(Milliseconds(dst / "sub") / 1000, Milliseconds(src / "sub") / 1000);
}

TEST_F(Package, ImagesAreLeftOutOnRequestAndNotCounted) {
  // a.jpg and b.TIF are taken as images, the second despite its upper-case extension; c.png is
  // still packed.
  for (const char* sz : {"a.jpg", "b.TIF", "c.png"}) WriteFile(m_dir / "src" / "D" / sz, "image");
  ASSERT_EQ(Create("src/D", OS_FILE_PACKAGE_CREATE, false), OS_STS_SUCCESS);
  EXPECT_EQ(Records(),
            (std::vector<std::pair<std::string, uint64_t>>{{"D", 0}, {"D\\c.png", Records()[1].second}, {"D", 0}}));
  uint64_t u64Total = 0;
  std::memcpy(&u64Total, FileText(P("p.pkg")).data() + 16, 8);
  // Only c.png's five bytes count toward the total; images left out add nothing.
  EXPECT_EQ(u64Total, 5u);
}

TEST_F(Package, FilesAndPatternsAreNamedUnderDot) {
  WriteFile(m_dir / "src" / "one.txt", "1");
  WriteFile(m_dir / "src" / "two.txt", "22");
  WriteFile(m_dir / "src" / "three.dat", "333");
  // The pattern matches only the .txt files directly in src, so three.dat is not packed.
  ASSERT_EQ(Create("src/*.txt"), OS_STS_SUCCESS);
  const auto vRecords = Records();
  ASSERT_EQ(vRecords.size(), 2u);
  // Files packed from a pattern are named under ".\\", not under a folder, and extract straight
  // into dst.
  EXPECT_EQ(vRecords[0].first, ".\\one.txt");
  EXPECT_EQ(vRecords[1].first, ".\\two.txt");
  ASSERT_EQ(Extract(), OS_STS_SUCCESS);
  EXPECT_EQ(Tree(m_dir / "dst"), (std::set<std::string>{"one.txt", "two.txt"}));
}

TEST_F(Package, KeepExistingDecidesAboutFilesNotInThePackage) {
  WriteFile(m_dir / "src" / "D" / "a.txt", "new");
  ASSERT_EQ(Create("src/D"), OS_STS_SUCCESS);
  // old.txt lies inside the packaged folder D; beside.txt lies outside it.
  WriteFile(m_dir / "dst" / "D" / "old.txt", "old");
  WriteFile(m_dir / "dst" / "beside.txt", "beside");
  ASSERT_EQ(Extract(true), OS_STS_SUCCESS);
  EXPECT_TRUE(fs::exists(m_dir / "dst" / "D" / "old.txt"));
  // Without keep-existing, files in a packaged folder that the package lacks are removed, while
  // beside.txt, outside every packaged folder, stays.
  ASSERT_EQ(Extract(false), OS_STS_SUCCESS);
  EXPECT_EQ(Tree(m_dir / "dst"), (std::set<std::string>{"D/", "D/a.txt", "beside.txt"}));
}

TEST_F(Package, AppendsUnderTheEndOrUnderExtra) {
  WriteFile(m_dir / "src" / "D" / "a.txt", "a");
  WriteFile(m_dir / "src" / "E" / "b.txt", "bb");
  ASSERT_EQ(Create("src/D"), OS_STS_SUCCESS);
  // APPEND_EXTRA puts E below D\extra, under the package's folder D; APPEND puts it at the top
  // level.
  ASSERT_EQ(Create("src/E", OS_FILE_PACKAGE_APPEND_EXTRA), OS_STS_SUCCESS);
  ASSERT_EQ(Create("src/E", OS_FILE_PACKAGE_APPEND), OS_STS_SUCCESS);
  std::vector<std::string> vNames;
  for (const auto& record : Records()) vNames.push_back(record.first);
  // Each appended tree brings its own opening and closing records after those already there.
  EXPECT_EQ(vNames, (std::vector<std::string>{"D", "D\\a.txt", "D", "D\\extra\\E", "D\\extra\\E\\b.txt", "D\\extra\\E",
                                              "E", "E\\b.txt", "E"}));
  uint64_t u64Total = 0;
  std::memcpy(&u64Total, FileText(P("p.pkg")).data() + 16, 8);
  // The header's total grows with each append: 1 for a.txt plus 2 for each of the two copies of
  // b.txt gives 5.
  EXPECT_EQ(u64Total, 5u);
  ASSERT_EQ(Extract(), OS_STS_SUCCESS);
  EXPECT_EQ(FileText(m_dir / "dst" / "D" / "extra" / "E" / "b.txt"), "bb");
}

TEST_F(Package, AnAppendToADamagedPackageLeavesItAsItWas) {
  ostest::LogCapture logcapture("package");
  WriteFile(m_dir / "src" / "D" / "a.txt", "a");
  ASSERT_EQ(Create("src/D"), OS_STS_SUCCESS);
  // A single extra byte after the last record is enough to count as damage.
  const std::string szDamaged = FileText(P("p.pkg")) + "x";
  WriteFile(P("p.pkg"), szDamaged);
  EXPECT_EQ(Create("src/D", OS_FILE_PACKAGE_APPEND), OS_STS_FAILURE);
  EXPECT_TRUE(logcapture.Mentions("Corrupt package file..."));
  // The failed append leaves the file byte for byte as it was, both for a damaged package and for
  // a file that is no package at all.
  EXPECT_EQ(FileText(P("p.pkg")), szDamaged);
  WriteFile(P("p.pkg"), "not a package at all");
  EXPECT_EQ(Create("src/D", OS_FILE_PACKAGE_APPEND), OS_STS_FAILURE);
  EXPECT_EQ(FileText(P("p.pkg")), "not a package at all");
}

TEST_F(Package, ACancelLeavesNoPackage) {
  WriteFile(m_dir / "src" / "D" / "a.txt", std::string(5000, 'a'));
  WriteFile(P("p.pkg"), "the package before");
  // A non-zero return from the callback stops the work, and that same value, here 9, comes back as
  // the status.
  EXPECT_EQ(Create("src/D", OS_FILE_PACKAGE_CREATE, true, [](OsFileProgress*) { return int32_t(9); }), EOSSTS(9));
  // The earlier p.pkg is untouched, and the tree check below shows that no partial or temporary
  // file remains.
  EXPECT_EQ(FileText(P("p.pkg")), "the package before");
  EXPECT_EQ(Tree(m_dir), (std::set<std::string>{"dst/", "p.pkg", "src/", "src/D/", "src/D/a.txt"}));
}

TEST_F(Package, ThirtyTwoLevelsAreTooDeep) {
  ostest::LogCapture logcapture("package");
  fs::path path = m_dir / "src" / "D";
  // D with 32 nested folders below it is refused before any package is written; removing the
  // innermost folder makes packing pass.
  for (int i = 0; i < 32; i++) path /= "d";
  fs::create_directories(path);
  EXPECT_EQ(Create("src/D"), OS_STS_FAILURE);
  EXPECT_TRUE(logcapture.Mentions("Directory depth overflow...<"));
  EXPECT_FALSE(fs::exists(P("p.pkg")));
  fs::remove_all(path);
  EXPECT_EQ(Create("src/D"), OS_STS_SUCCESS);  // 31 levels
}

// --- Hostile packages -----------------------------------------------------------

struct Entry {
  std::string szName;
  // 1 for a folder and 2 for a file, as the dump lists them.
  uint32_t u32Type;
  std::string szData;             // a split stream for a file with content
  uint64_t u64Size = UINT64_MAX;  // the declared size when not the data's
  // When set, the whole name field is filled with 'n', leaving no terminating null.
  bool bUnterminated = false;
};

// The first 12 bytes come from the literal, then a_u32Chunk is written as the record size and an
// 8-byte total is left at zero. Each record is the library's chunk cut to a_u32Chunk bytes or
// padded with zeros up to it, followed by the entry's data unchanged.
std::string Build(const std::vector<Entry>& a_ventry, uint32_t a_u32Chunk = 304) {
  std::string sz("ZORPKG01\x18\0\0\0", 12);
  sz.append(reinterpret_cast<const char*>(&a_u32Chunk), 4);
  sz.append(8, '\0');
  for (const Entry& entry : a_ventry) {
    OsFilePackageChunk chunk{};
    // UINT64_MAX means the data's own length; any other value is declared as it is, even one the
    // data cannot match.
    chunk.u64Size = entry.u64Size == UINT64_MAX ? entry.szData.size() : entry.u64Size;
    // A name as long as the field is copied with no terminator, and a longer one is cut.
    std::memcpy(chunk.szFilename, entry.szName.data(), std::min(entry.szName.size(), sizeof(chunk.szFilename)));
    if (entry.bUnterminated) std::memset(chunk.szFilename, 'n', sizeof(chunk.szFilename));
    chunk.u32OsFileType = entry.u32Type;
    // Every record claims access 3 and the same times, which the dump shows as readwrite.
    chunk.u32OsFileAccess = 3;
    chunk.ostimerecordModified = chunk.ostimerecordAccessed = {2020, 1, 3, 1, 0, 0, 0, 0};
    // A record size below the chunk's cuts the record short and loses the fields beyond it; at 0
    // nothing of the chunk is written.
    sz.append(reinterpret_cast<const char*>(&chunk), std::min<size_t>(sizeof(chunk), a_u32Chunk));
    if (a_u32Chunk > sizeof(chunk)) sz.append(a_u32Chunk - sizeof(chunk), '\0');
    sz += entry.szData;
  }
  return sz;
}

TEST_F(Package, HostilePackagesWriteNothingOutside) {
  ostest::LogCapture logcapture("package");
  // A real split stream for "pwned".
  WriteFile(m_dir / "src" / "x.txt", "pwned");
  ASSERT_EQ(Create("src/x.txt"), OS_STS_SUCCESS);
  // The stored data of x.txt, taken after the header and its single record, so each case carries a
  // genuine stream and fails only on its name or sizes.
  const std::string szStream = FileText(P("p.pkg")).substr(24 + 304);
  struct Case {
    const char* szName;
    std::string szPackage;
  };
  const Case acase[] = {
      {"parent", Build({{"..\\evil.txt", 2, szStream}})},
      {"parent deeper", Build({{"D", 1, ""}, {"D\\..\\..\\evil.txt", 2, szStream}})},
      {"parent with slashes", Build({{"D/../../evil.txt", 2, szStream}})},
      {"absolute", Build({{"\\tmp\\evil.txt", 2, szStream}})},
      {"absolute with slash", Build({{"/tmp/evil.txt", 2, szStream}})},
      {"drive", Build({{"c:\\evil.txt", 2, szStream}})},
      {"drive relative", Build({{"c:evil.txt", 2, szStream}})},
      {"unterminated name", Build({{"", 2, szStream, UINT64_MAX, true}})},
      {"size past the end", Build({{"a.txt", 2, szStream, szStream.size() + 1}})},
      {"size far past the end", Build({{"a.txt", 2, szStream, UINT64_MAX - 100}})},
      {"truncated record", Build({{"D", 1, ""}, {"a.txt", 2, szStream}}).substr(0, 24 + 304 + 100)},
      {"record size 0", Build({{"a.txt", 2, szStream}}, 0)},
      {"record size 8", Build({{"a.txt", 2, szStream}}, 8)},
      {"file named the destination", Build({{".", 2, szStream}})},
  };
  for (const Case& c : acase) {
    WriteFile(P("p.pkg"), c.szPackage);
    EXPECT_NE(Extract(), OS_STS_SUCCESS) << c.szName;
    // Nothing may appear beside dst, and src must be unchanged.
    EXPECT_EQ(Outside(), (std::set<std::string>{"dst/", "p.pkg", "src/", "src/x.txt"})) << c.szName;
    EXPECT_EQ(Tree(m_dir).count("evil.txt"), 0u) << c.szName;
    // The absolute cases would write to /tmp, outside the test's folder.
    EXPECT_FALSE(fs::exists("/tmp/evil.txt")) << c.szName;
  }
  // A longer record is honoured; the names stay below the destination.
  WriteFile(P("p.pkg"), Build({{"D", 1, ""}, {"D\\.\\a.txt", 2, szStream}}, 320));
  // A record size of 320 is read with its 16 bytes of padding skipped, and "D\\.\\a.txt" lands in
  // D.
  ASSERT_EQ(Extract(), OS_STS_SUCCESS);
  EXPECT_EQ(FileText(m_dir / "dst" / "D" / "a.txt"), "pwned");
}

#ifndef _WIN32
TEST_F(Package, PosixALinkPlantedInTheDestinationIsNotFollowed) {
  ostest::LogCapture logcapture("package");
  WriteFile(m_dir / "src" / "D" / "a.txt", "pwned");
  ASSERT_EQ(Create("src/D"), OS_STS_SUCCESS);
  fs::create_directories(m_dir / "outside");
  // dst/D is made a link to a folder outside, in the place where extraction would create D.
  fs::create_directory_symlink(m_dir / "outside", m_dir / "dst" / "D");
  EXPECT_NE(Extract(), OS_STS_SUCCESS);
  EXPECT_TRUE(fs::is_empty(m_dir / "outside"));
  // The link is left in place, not replaced by a real folder.
  EXPECT_TRUE(fs::is_symlink(m_dir / "dst" / "D"));
  // A link to a file where a file goes is not written through either.
  fs::remove(m_dir / "dst" / "D");
  WriteFile(m_dir / "outside" / "victim", "keep");
  fs::create_directories(m_dir / "dst" / "D");
  fs::create_symlink(m_dir / "outside" / "victim", m_dir / "dst" / "D" / "a.txt");
  // With keep-existing, the link at a.txt is neither followed nor replaced, and the call fails.
  EXPECT_NE(Extract(true), OS_STS_SUCCESS);
  EXPECT_EQ(FileText(m_dir / "outside" / "victim"), "keep");
}

TEST_F(Package, PosixAnUnreadableFileIsPackedAsItsReason) {
  // root can read a file whatever its rights, so the read would never fail.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  WriteFile(m_dir / "src" / "D" / "secret.txt", "secret");
  // With every right removed, the read while packing fails, yet packing as a whole still succeeds.
  fs::permissions(m_dir / "src" / "D" / "secret.txt", fs::perms::none);
  ASSERT_EQ(Create("src/D"), OS_STS_SUCCESS);
  fs::permissions(m_dir / "src" / "D" / "secret.txt", fs::perms::owner_all);
  ASSERT_EQ(Extract(), OS_STS_SUCCESS);
  // The file's content in the package is replaced by a line giving the status of the failed read.
  EXPECT_EQ(FileText(m_dir / "dst" / "D" / "secret.txt"), "Unable to package file: eossts=0x1\r\n");
}
#endif

}  // namespace

namespace {

TEST_F(Package, TheDumpListsEveryFieldInItsLines) {
  fs::create_directories(m_dir / "src" / "D");
  // The dump reads a package built by hand, with two records and no data.
  WriteFile(P("p.pkg"), Build({{"D", 1, ""}, {"D\\a.txt", 2, ""}}));
  ASSERT_EQ(OsFilePackageDump(P("p.pkg").c_str(), P("dump.txt").c_str()), OS_STS_SUCCESS);
  const std::string szRecord =
      " u32OsFileAccess..........3 (readwrite)\r\n"
      " ostimerecordAccessed.....2020/01/01 00:00:00.000 (3)\r\n"
      " ostimerecordModified.....2020/01/01 00:00:00.000 (3)\r\n";
  // Each record is listed with its count and offset: the second at 328, which is 24 + 304, since
  // the first record has no data.
  EXPECT_EQ(FileText(P("dump.txt")), "Package: " + P("p.pkg") +
                                         "\r\n\r\nPackage Common Header\r\n"
                                         " au8Tag...................ZORPKG01\r\n"
                                         " u32OsFilePackageHeader...24\r\n"
                                         " u32OsFilePackageChunk....304\r\n"
                                         "\r\nPackage Header\r\n"
                                         " au8Tag...................ZORPKG01\r\n"
                                         " u32OsFilePackageHeader...24\r\n"
                                         " u32OsFilePackageChunk....304\r\n"
                                         " u64TotalOriginalBytes....0\r\n"
                                         "\r\nPackage Chunk (count=1 offset=24)\r\n"
                                         " u64Size..................0\r\n"
                                         " szFilename...............D\r\n"
                                         " u32OsFileType............1 (dir)\r\n" +
                                         szRecord +
                                         "\r\nPackage Chunk (count=2 offset=328)\r\n"
                                         " u64Size..................0\r\n"
                                         " szFilename...............D\\a.txt\r\n"
                                         " u32OsFileType............2 (file)\r\n" +
                                         szRecord);
  // Nothing is extracted, and a refused record ends the dump with a failure.
  EXPECT_EQ(Tree(m_dir / "dst"), std::set<std::string>{});
  ostest::LogCapture logcapture("package");
  // A record naming a parent folder is refused by the dump, as it is by extraction.
  WriteFile(P("p.pkg"), Build({{"..\\x", 1, ""}}));
  EXPECT_EQ(OsFilePackageDump(P("p.pkg").c_str(), P("dump.txt").c_str()), OS_STS_FAILURE);
}

}  // namespace
