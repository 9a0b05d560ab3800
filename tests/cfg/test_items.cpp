// Configuration items: names and numbers, ranges, a program's own tables
// given by address, and the configuration file.
#include "cfg/os_coscfg.h"
#include "cfg/os_coscfgimpl.h"
#include "platform/osplatform.h"
#include "support/ossandbox.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace {

// The three addresses are written in three different hex spellings (bare lowercase, with a "0x"
// prefix, bare uppercase), so each configuration built from this text also exercises the forms the
// address parser accepts.
std::string LocalItemsText(const void* a_pvSections, const void* a_pvTags, const void* a_pvData) {
  char sz[256];
  std::snprintf(sz, sizeof(sz),
                "<cfgsectionptr>%" PRIxPTR "</cfgsectionptr><cfgtagptr>0x%" PRIxPTR "</cfgtagptr><cfgdataptr>%" PRIXPTR
                "</cfgdataptr>",
                reinterpret_cast<uintptr_t>(a_pvSections), reinterpret_cast<uintptr_t>(a_pvTags),
                reinterpret_cast<uintptr_t>(a_pvData));
  return sz;
}

// A file in the temporary folder, named for this process.
std::filesystem::path TempFile(const char* a_szName) {
  // The process id in the name keeps test processes running side by side from sharing a file.
  return std::filesystem::temp_directory_path() / ("zor_cfg_" + std::to_string(OsPlatformProcessId()) + "_" + a_szName);
}

// A program's own tables: two sections of three tags.
const OsCfgName kaoscfgnameLocalSections[] = {{"Mine", 1001}, {"Other", 1002}, {nullptr, 1000}};
// Each table ends with an entry whose name is null; the entries before it are numbered from 1001.
const OsCfgName kaoscfgnameLocalTags[] = {{"Alpha", 1001}, {"Beta", 1002}, {"Gamma", 1003}, {nullptr, 1000}};

}  // namespace

// Section names compare in any case, and section 1 answers to two names; a trailing blank is not
// trimmed, and empty or null names give 0.
TEST(ItemNames, SectionsAndTags) {
  const struct {
    const char* szName;
    int32_t lNumber;
  } sections[] = {{"dsIdentity", 1}, {"DSFILES", 1},     {"brand", 2}, {"Simulation", 3}, {"SupportedSizes", 4},
                  {"zor_all.ds", 5}, {"dsIdentity ", 0}, {"", 0},      {nullptr, 0}};
  for (const auto& c : sections) {
    EXPECT_EQ(OsCfgNameNumber(OsCfgSectionNames(), c.szName), c.lNumber) << (c.szName ? c.szName : "(null)");
  }
  // The numbers follow a pattern: JpegQuantization steps of 5 take two tags each, Y first, so
  // CbCr_45 is 160 + 2*9 + 1 = 179, and N<k> is 202 + k up to N50 = 252. An unlisted step such as
  // "05" or N51 gives 0.
  const struct {
    const char* szName;
    int32_t lNumber;
  } tags[] = {{"HomeDirectory", 1},
              {"RAMSCAN.TXT", 27},
              {"debug", 28},
              {"Version.Year", 47},
              {"ZeduVuvivVersion", 50},
              {"UI_TIMEOUT", 63},
              {"ForceMeasurement", 141},
              {"ProductName", 158},
              {"JpegQuantization_Y_0", 160},
              {"JpegQuantization_CbCr_0", 161},
              {"JpegQuantization_Y_5", 162},
              {"JpegQuantization_CbCr_45", 179},
              {"JpegQuantization_Y_100", 200},
              {"JpegQuantization_CbCr_100", 201},
              {"N0", 202},
              {"n50", 252},
              {"N51", 0},
              {"JpegQuantization_Y_05", 0}};
  for (const auto& c : tags) EXPECT_EQ(OsCfgNameNumber(OsCfgTagNames(), c.szName), c.lNumber) << c.szName;

  // Every tag from 1 to 252 but 159 has one name, and the name leads back to it.
  std::set<std::string> setNames;
  // The set catches two tags that share a name.
  for (int32_t lTag = 1; lTag <= OS_CFG_TAG_MAX; ++lTag) {
    const char* szName = OsCfgNameText(OsCfgTagNames(), lTag);
    if (lTag == 159) {
      EXPECT_EQ(szName, nullptr);
      continue;
    }
    ASSERT_NE(szName, nullptr) << lTag;
    EXPECT_EQ(OsCfgNameNumber(OsCfgTagNames(), szName), lTag) << szName;
    EXPECT_TRUE(setNames.insert(szName).second) << szName;
  }
}

TEST(Items, RangesByNumberAndName) {
  ostest::Sandbox sandbox("items");  // the configuration derives its data tree there
  sandbox.Arm();
  COsCfg oscfg("items", OS_CFG_ENTITY_APPLICATION, nullptr, nullptr);
  EXPECT_STREQ(oscfg.GetItem(1, 28), "0");  // Debug points at its own text
  // Tag 0 and section 0 fall below the ranges, section 6 and tag 253 above them, and numbers from
  // 1000 up need local tables, which this configuration lacks.
  for (auto [lSection, lTag] : {std::pair{1, 0}, {0, 1}, {6, 1}, {1, 253}, {1000, 5}, {5, 1000}, {1000, 1000}}) {
    EXPECT_STREQ(oscfg.GetItem(lSection, lTag), "") << lSection << "," << lTag;
    EXPECT_EQ(oscfg.SetItem(lSection, lTag, "x"), OS_STS_BADARG) << lSection << "," << lTag;
  }
  EXPECT_STREQ(oscfg.GetItem(4, 252), "");  // unset

  const char* szLog = "c:\\logs";
  EXPECT_EQ(oscfg.SetItem("dsFiles", "logdirectory", szLog), OS_STS_SUCCESS);
  // EXPECT_EQ compares pointers here, so the item holds the caller's string itself. "dsFiles" and
  // "DSIDENTITY" both name section 1, and tag names match in any case.
  EXPECT_EQ(oscfg.GetItem(1, 9), szLog);
  EXPECT_EQ(oscfg.GetItem("DSIDENTITY", "LogDirectory"), szLog);
  // N50 is tag 252, the same item the unset check above read.
  EXPECT_EQ(oscfg.SetItem("SupportedSizes", "N50", "A4"), OS_STS_SUCCESS);
  EXPECT_STREQ(oscfg.GetItem(4, 252), "A4");

  EXPECT_STREQ(oscfg.GetItem("dsFiles", "NoSuchTag"), "");
  EXPECT_STREQ(oscfg.GetItem("NoSuchSection", "Debug"), "");
  EXPECT_STREQ(oscfg.GetItem(nullptr, nullptr), "");
  EXPECT_EQ(oscfg.SetItem("dsFiles", "NoSuchTag", "x"), OS_STS_BADARG);
  EXPECT_EQ(oscfg.SetItem(nullptr, "Debug", "x"), OS_STS_BADARG);
}

TEST(Items, AddressesTakeThePointerWidth) {
  // Leading zeros do not count toward the width, so 22 digits ending in ff give 0xff. Parsing
  // stops at the first non-hex character, and text with no digits gives 0. More significant digits
  // than a pointer holds (9 on 32 bits, 17 on 64) gives 0.
  const struct {
    const char* szText;
    uintptr_t uptr;
  } cases[] = {
      {"0x1234abCD", 0x1234abcd},
      {"1234abcd", 0x1234abcd},
      {"0X00000000000000000000ff", 0xff},
      {"12zz", 0x12},
      {"", 0},
      {"0x", 0},
      {"zz", 0},
      {"123456789", sizeof(uintptr_t) == 8 ? uintptr_t(0x123456789) : 0},
  };
  for (const auto& c : cases) EXPECT_EQ(OsCfgParseAddress(c.szText), c.uptr) << c.szText;
  if (sizeof(uintptr_t) == 8) {
    EXPECT_EQ(static_cast<uint64_t>(OsCfgParseAddress("0xfedcba9876543210")), 0xfedcba9876543210ull);
    EXPECT_EQ(OsCfgParseAddress("1fedcba9876543210"), 0u);  // 17 digits do not fit
  } else {
    EXPECT_EQ(OsCfgParseAddress("fedcba98"), uintptr_t(0xfedcba98));
  }
  EXPECT_EQ(OsCfgParseAddress(nullptr), 0u);
}

TEST(Items, LocalTablesByAddress) {
  // Indexed as (section - 1000) * 4 + (tag - 1000). For example, section 1001, tag 1002 is 1*4 + 2
  // = 6. Row 0 and column 0 are never used.
  const char* apszData[3 * 4] = {};
  const std::string szLocal = LocalItemsText(kaoscfgnameLocalSections, kaoscfgnameLocalTags, apszData);
  ostest::Sandbox sandbox("items");
  sandbox.Arm();
  COsCfg oscfg("local", OS_CFG_ENTITY_APPLICATION, szLocal.c_str(), nullptr);

  // The configuration reads the array in place, so a value stored after construction is seen by
  // the next GetItem.
  apszData[1 * 4 + 2] = "mine-beta";
  EXPECT_STREQ(oscfg.GetItem(1001, 1002), "mine-beta");
  EXPECT_STREQ(oscfg.GetItem("MINE", "beta"), "mine-beta");
  EXPECT_EQ(oscfg.SetItem(1002, 1003, "other-gamma"), OS_STS_SUCCESS);
  EXPECT_STREQ(apszData[2 * 4 + 3], "other-gamma");
  EXPECT_EQ(oscfg.SetItem("Other", "Alpha", "other-alpha"), OS_STS_SUCCESS);
  EXPECT_STREQ(apszData[2 * 4 + 1], "other-alpha");
  EXPECT_STREQ(oscfg.GetItem(1001, 1001), "");  // unset

  // Section 1003 and tag 1004 are one past the ends of the tables.
  for (auto [lSection, lTag] : {std::pair{1003, 1001}, {1001, 1004}, {1000000, 1001}}) {
    EXPECT_STREQ(oscfg.GetItem(lSection, lTag), "") << lSection << "," << lTag;
    EXPECT_EQ(oscfg.SetItem(lSection, lTag, "x"), OS_STS_BADARG) << lSection << "," << lTag;
  }
  EXPECT_STREQ(oscfg.GetItem("dsFiles", "Alpha"), "");  // a static section with a local tag
  // A local section accepts only local tags, as a static section accepts only static ones.
  EXPECT_EQ(oscfg.SetItem("Mine", "Debug", "x"), OS_STS_BADARG);
}

TEST(Items, LocalTablesNeedAllThreeAddressesAndEntries) {
  const char* apszData[3 * 4] = {};
  const OsCfgName aoscfgnameEmpty[] = {{nullptr, 1000}};
  std::string szNoData = LocalItemsText(kaoscfgnameLocalSections, kaoscfgnameLocalTags, apszData);
  szNoData.resize(szNoData.find("<cfgdataptr>"));
  // Each case lacks one piece: the data tag, the data address, the section address, a section
  // entry, a tag entry, or the text altogether.
  const std::string cases[] = {
      szNoData,
      LocalItemsText(kaoscfgnameLocalSections, kaoscfgnameLocalTags, nullptr),
      LocalItemsText(nullptr, kaoscfgnameLocalTags, apszData),
      LocalItemsText(aoscfgnameEmpty, kaoscfgnameLocalTags, apszData),
      LocalItemsText(kaoscfgnameLocalSections, aoscfgnameEmpty, apszData),
      "",
  };
  ostest::Sandbox sandbox("items");
  for (const std::string& szLocal : cases) {
    // Armed again for each case, since every case builds a fresh configuration.
    sandbox.Arm();
    COsCfg oscfg("local", OS_CFG_ENTITY_APPLICATION, szLocal.c_str(), nullptr);
    EXPECT_EQ(oscfg.SetItem(1001, 1001, "x"), OS_STS_BADARG) << szLocal;
    EXPECT_STREQ(oscfg.GetItem("Mine", "Alpha"), "") << szLocal;
  }
  // No refused SetItem reached the program's array.
  for (const char* szData : apszData) EXPECT_EQ(szData, nullptr);
}

TEST(Items, LoadFile) {
  const std::filesystem::path path = TempFile("loadfile.ini");
  {
    std::ofstream file(path, std::ios::binary);
    // Keys before any section, unknown keys, unknown sections, comments and lines without '=' are
    // all ignored. A value keeps everything after the first '='. A later DebugFilter under
    // dsIdentity still sets tag 29.
    file << "; the program's configuration\r\n"
            "DebugFilter=before any section\r\n"
            "[dsIdentity]\r\n"
            "DebugRequest =3\r\n"               // the key is "DebugRequest ": nothing set
            "DebugFilter= \t os_cosfile  \r\n"  // blanks after '=' go, those at the end stay
            "\r\n\r\n"
            "Unknown=1\n"
            "[dsFiles]\n"
            "Debug= 5\n"
            "LogDirectory=c:\\logs=x\n"
            "; Debug=6\n"
            "no equals sign here\n"
            "[Nope]\r\n"
            "Debug=9\r\n"
            "[Brand\r\n"  // no closing bracket: the name runs to the end
            "CompanyName=Acme\r\n"
            "[SupportedSizes]\r\n"
            "n3=Letter\r\n"
            "[mine]\r\n"
            "beta=local value\r\n"
            "Debug=not a local tag\r\n";
  }
  const char* apszData[3 * 4] = {};
  auto poscfgimpl = std::make_unique<COsCfgImpl>("load", OS_CFG_ENTITY_APPLICATION);
  // The local tables must be known before loading, or the [mine] section would be ignored.
  poscfgimpl->SetLocalItems(LocalItemsText(kaoscfgnameLocalSections, kaoscfgnameLocalTags, apszData).c_str());
  poscfgimpl->InitDebugTexts();

  const std::string szPath = path.string();
  ASSERT_EQ(poscfgimpl->LoadFile(szPath.c_str(), poscfgimpl->m_szFileData, sizeof(poscfgimpl->m_szFileData)),
            OS_STS_SUCCESS);
  EXPECT_STREQ(poscfgimpl->m_szConfigFilename, szPath.c_str());
  EXPECT_STREQ(poscfgimpl->GetItem(1, 30), "");  // DebugRequest
  // Only the blanks right after '=' were dropped.
  EXPECT_STREQ(poscfgimpl->GetItem(1, 29), "os_cosfile  ");
  EXPECT_STREQ(poscfgimpl->GetItem(1, 28), "5");
  EXPECT_STREQ(poscfgimpl->GetItem(1, 9), "c:\\logs=x");
  EXPECT_STREQ(poscfgimpl->GetItem(2, 154), "Acme");
  // n3 is tag 202 + 3 = 205.
  EXPECT_STREQ(poscfgimpl->GetItem(4, 205), "Letter");
  EXPECT_STREQ(poscfgimpl->GetItem(1001, 1002), "local value");
  // A local item read from the file lands in the program's own array.
  EXPECT_STREQ(apszData[1 * 4 + 2], "local value");
  // The values live in the buffer the file was read into.
  const char* szValue = poscfgimpl->GetItem(2, 154);
  EXPECT_TRUE(szValue >= poscfgimpl->m_szFileData && szValue < poscfgimpl->m_szFileData + OS_CFG_FILEDATA_MAX);

  // A missing file is reported, while an empty or null name loads nothing and succeeds.
  EXPECT_EQ(poscfgimpl->LoadFile((szPath + ".missing").c_str(), poscfgimpl->m_szFileData,
                                 sizeof(poscfgimpl->m_szFileData)),
            OS_STS_NOFILE);
  EXPECT_EQ(poscfgimpl->LoadFile("", poscfgimpl->m_szFileData, sizeof(poscfgimpl->m_szFileData)), OS_STS_SUCCESS);
  EXPECT_EQ(poscfgimpl->LoadFile(nullptr, poscfgimpl->m_szFileData, sizeof(poscfgimpl->m_szFileData)), OS_STS_SUCCESS);
  std::filesystem::remove(path);
}

TEST(Items, LoadFileReadsAtMostTheBufferLessOne) {
  const std::filesystem::path path = TempFile("loadfile_big.ini");
  {
    std::ofstream file(path, std::ios::binary);
    // The value alone is as long as the whole buffer, so the file cannot fit.
    file << "[dsFiles]\nDebugFilter=" << std::string(OS_CFG_FILEDATA_MAX, 'f') << "\n";
  }
  auto poscfgimpl = std::make_unique<COsCfgImpl>("load", OS_CFG_ENTITY_APPLICATION);
  ASSERT_EQ(poscfgimpl->LoadFile(path.string().c_str(), poscfgimpl->m_szFileData, sizeof(poscfgimpl->m_szFileData)),
            OS_STS_SUCCESS);
  // The header "[dsFiles]\n" (10 bytes) and "DebugFilter=" (12 bytes) take 22 bytes, and one byte
  // of the buffer is kept for the terminator. The value is therefore cut to OS_CFG_FILEDATA_MAX -
  // 1 - 22 characters, and its newline is lost.
  EXPECT_EQ(std::string(poscfgimpl->GetItem(1, 29)), std::string(OS_CFG_FILEDATA_MAX - 1 - 22, 'f'));
  std::filesystem::remove(path);
}
