// System information: the operating-system table, CPUID decoding from given
// register values, the processor walk and the queries over a fake system,
// and what the real system reports.
#include "cfg/os_coscfg.h"
#include "cfg/os_coscfginfoplatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// --- A system made up for the tests -----------------------------------------

// Processors as listed; CPUID answers carry the pinned processor in the model
// (bits 4..7) and the stepping is 5; each processor runs at 1000 + its
// number MHz.
class FakeProbe : public OsCfgInfoProbe {
public:
  // Returned by Affinity. Each listed processor is pinned in turn, in list order, and the records
  // follow that order.
  std::vector<uint32_t> vProcessors;
  // Returned by ProcessorCount. GetCpuCount reports this figure even when more or fewer processors
  // are listed; with 0 and an empty list, the collector measures once without pinning and reports
  // 1.
  int32_t lCount = 4;
  // The default is NT 10.0, build 22631, workstation. QueryForms shows it identifies as
  // "WinNT1000" with id 1 and version string "1000".
  OsCfgOsVersion osversion{OS_CFG_PLATFORM_NT, 10, 0, 22631, OS_CFG_PRODUCT_WORKSTATION, ""};
  // Keeps Version busy long enough for a second collecting thread to arrive while the first is
  // still inside, as TwoThreadsCollectOnce needs.
  int iVersionDelayMs = 0;

  // Atomic because TwoThreadsCollectOnce lets two threads reach the probe at once.
  std::atomic<int> iVersionCalls{0}, iRestoreCalls{0};
  std::vector<uint32_t> vPinned;
  // -1 means no processor is pinned. CpuId reads it to build the model field, so records show
  // which processor they were measured on.
  int64_t llPinned = -1;

  void Version(OsCfgOsVersion& a_osversion) override {
    ++iVersionCalls;
    if (iVersionDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(iVersionDelayMs));
    a_osversion = osversion;
  }
  int32_t MachineBits() override { return 64; }
  int32_t ProcessorCount() override { return lCount; }
  std::vector<uint32_t> Affinity() override { return vProcessors; }
  // Records every pin in call order and never fails, so tests can compare the whole sequence with
  // the affinity list.
  bool Pin(uint32_t a_u32) override {
    vPinned.push_back(a_u32);
    llPinned = a_u32;
    return true;
  }
  // Drops the pin, so a CpuId call after Restore reports model 0 again.
  void Restore() override {
    ++iRestoreCalls;
    llPinned = -1;
  }
  // Offers only standard leaves 0 and 1; the extended leaves stay zero, so decoded records have an
  // empty model string and no cache size.
  void CpuId(OsCpuIdLeaves& a_leaves) override {
    a_leaves = OsCpuIdLeaves{};
    a_leaves.regsStd0 = {1, 0x756E6547, 0x6C65746E, 0x49656E69};  // "GenuineIntel"
    // Only the low 4 bits fit the model field. Processor 3 gives model 3 and leaf 1 A of 0x635;
    // processor 18 would give model 2.
    const uint32_t u32Model = llPinned < 0 ? 0 : static_cast<uint32_t>(llPinned) & 0xF;
    // 0x605 puts family 6 in bits 8..11 and stepping 5 in bits 0..3. D bit 0 alone is set, so only
    // the FPU flag decodes as present.
    a_leaves.regsStd1 = {0x605 | (u32Model << 4), 0, 0, 1};  // family 6, FPU
  }
  // The speed encodes the processor number, e.g. processor 2 reads 1002, so a record's MHz shows
  // which processor it came from.
  int32_t Mhz(uint32_t a_u32) override { return 1000 + static_cast<int32_t>(a_u32); }
  // QueryForms reads 8000 as total physical, 4000 as total virtual, 9000 as total page file and 62
  // as the load.
  void Memory(OsCfgMemoryStatus& a_mem) override { a_mem = {8000, 3000, 4000, 1000, 9000, 5000, 62}; }
};

// Clearing before and after each test makes every test collect afresh, because collection happens
// only once while its state is kept.
class SysInfo : public ::testing::Test {
protected:
  void SetUp() override { OsCfgInfoClear(); }
  void TearDown() override { OsCfgInfoClear(); }
};

// The registers that give a set of values for the CPUID decoder.
OsCpuIdLeaves MakeLeaves(const char* a_szVendor, uint32_t a_u32Leaf1A, const char* a_szBrand, uint32_t a_u32ExtMax) {
  // Builds leaf 0 with max standard leaf 1 and the vendor text in B, D, C order. It splits the
  // brand over extended leaves 2..4, 16 bytes each in A, B, C, D order, and places the cache
  // figure in extended leaf 6.
  OsCpuIdLeaves leaves{};
  uint32_t au32Vendor[3] = {};
  // The vendor text must be at least 12 characters; exactly 12 are copied with no terminator.
  std::memcpy(au32Vendor, a_szVendor, 12);
  leaves.regsStd0 = {1, au32Vendor[0], au32Vendor[2], au32Vendor[1]};  // b, d, c hold the text
  leaves.regsStd1.u32A = a_u32Leaf1A;
  leaves.aregsExt[0].u32A = a_u32ExtMax;
  char szBrand[48] = {};
  // The brand must fit in 48 bytes. A 48-character brand leaves no terminator, which the decoder
  // must still handle.
  std::memcpy(szBrand, a_szBrand, std::strlen(a_szBrand));
  for (int i = 0; i < 3; ++i) {
    uint32_t au32[4];
    std::memcpy(au32, szBrand + 16 * i, 16);
    leaves.aregsExt[2 + i] = {au32[0], au32[1], au32[2], au32[3]};
  }
  // The upper 16 bits carry the cache size 512 that FieldsFromRegisters expects; the low 0x40 is
  // not part of that figure.
  leaves.aregsExt[6].u32C = (512u << 16) | 0x40;
  return leaves;
}

}  // namespace

// Known NT versions map to fixed ids and names; 5.2 counts as XP whatever the product. Other
// versions get id 1 and a name built from two-digit major and minor, e.g. 3.51 gives "WinNT0351".
// Non-NT platforms take the "WinXX" prefix instead.
TEST(OsIdentify, Table) {
  constexpr uint32_t NT = OS_CFG_PLATFORM_NT, WS = OS_CFG_PRODUCT_WORKSTATION, SRV = 3;
  const struct {
    uint32_t u32Platform, u32Major, u32Minor, u32Product;
    int32_t lId;
    const char* szName;
  } cases[] = {
      {NT, 4, 0, WS, 6, "WinNT"},       {NT, 5, 0, WS, 7, "Win2K"},
      {NT, 5, 1, WS, 8, "WinXP"},       {NT, 5, 2, SRV, 8, "WinXP"},
      {NT, 6, 0, WS, 10, "WinVista"},   {NT, 6, 0, SRV, 11, "Win2008"},
      {NT, 6, 1, WS, 12, "Win7"},       {NT, 6, 1, SRV, 13, "Win2008R2"},
      {NT, 6, 2, WS, 12, "Win7"},                                         // every 6.x after 6.0
      {NT, 6, 3, SRV, 13, "Win2008R2"}, {NT, 10, 0, WS, 1, "WinNT1000"},  // Windows 10 and 11 alike
      {NT, 10, 0, SRV, 1, "WinNT1000"}, {NT, 3, 51, WS, 1, "WinNT0351"},
      {1, 4, 10, 0, 1, "WinXX0410"},  // not the NT platform
      {0, 6, 1, 0, 1, "WinXX0601"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szName);
    // The "junk" prefill shows the name is always written, even for unknown versions.
    char szName[OS_CFG_OS_NAME_MAX] = "junk";
    EXPECT_EQ(OsCfgOsIdentify(c.u32Platform, c.u32Major, c.u32Minor, c.u32Product, szName, sizeof(szName)), c.lId);
    EXPECT_STREQ(szName, c.szName);
  }
}

// The gate compares real versions rather than the table id. NT 10.0 has id 1 but passes all three
// gates, and platform 0 passes every gate.
TEST_F(SysInfo, VersionGateTreatsCurrentWindowsAsCurrent) {
  const struct {
    uint32_t u32Platform, u32Major, u32Minor;
    bool bXp, bVista, bWin7;
  } cases[] = {
      {OS_CFG_PLATFORM_NT, 10, 0, true, true, true},  // id 1, yet past every gate
      {OS_CFG_PLATFORM_NT, 6, 3, true, true, true},
      {OS_CFG_PLATFORM_NT, 6, 0, true, true, false},
      {OS_CFG_PLATFORM_NT, 5, 1, true, false, false},
      {OS_CFG_PLATFORM_NT, 5, 0, false, false, false},
      {0, 6, 1, true, true, true},  // POSIX counts as current
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.u32Major) + "." + std::to_string(c.u32Minor));
    // Each case needs its own collection; without the clear, the first case's version would stay
    // in place.
    OsCfgInfoClear();
    FakeProbe probe;
    probe.osversion = {c.u32Platform, c.u32Major, c.u32Minor, 1, OS_CFG_PRODUCT_WORKSTATION, ""};
    OsCfgInfoCollectWith(probe);
    EXPECT_EQ(OsCfgOsVersionAtLeast(5, 1), c.bXp);
    EXPECT_EQ(OsCfgOsVersionAtLeast(6, 0), c.bVista);
    EXPECT_EQ(OsCfgOsVersionAtLeast(6, 1), c.bWin7);
  }
}

TEST(CpuDecode, FieldsFromRegisters) {
  // Family 6, model 14, stepping 3 (the extended fields above bit 11 are not read).
  const OsCpuIdLeaves leaves = MakeLeaves("GenuineIntel", 0x000306E3, "     Intel(R) Core(TM) i7 CPU", 0x80000008);
  // rec is reused across the calls below, so the zero cache size and empty model strings show that
  // the decoder resets fields it does not fill.
  OsCpuRecord rec{};
  OsCfgCpuDecode(leaves, rec);
  EXPECT_STREQ(rec.szVendor, "GenuineIntel");
  EXPECT_EQ(rec.lFamily, 6);
  EXPECT_EQ(rec.lModel, 14);
  EXPECT_EQ(rec.lStepping, 3);
  EXPECT_STREQ(rec.szModel, "Intel(R) Core(TM) i7 CPU");
  EXPECT_EQ(rec.lCacheSize, 512);

  // A full 48-byte brand string without a terminator stays whole.
  const std::string szFull(48, 'B');
  OsCfgCpuDecode(MakeLeaves("AuthenticAMD", 0x00A20F10, szFull.c_str(), 0x80000006), rec);
  EXPECT_STREQ(rec.szVendor, "AuthenticAMD");
  EXPECT_EQ(rec.szModel, szFull);
  // 0x00A20F10 has 0xF in bits 8..11. The extended family in bits 20..27 is not added, so the
  // family stays 15.
  EXPECT_EQ(rec.lFamily, 0xF);

  // Leaves above the highest reported one are not read.
  OsCfgCpuDecode(MakeLeaves("GenuineIntel", 0x000306E3, "Brand", 0x80000004), rec);
  EXPECT_STREQ(rec.szModel, "Brand");
  EXPECT_EQ(rec.lCacheSize, 0);
  // A max of 0x80000000 does not reach the brand leaves 0x80000002..4, so no brand is read.
  OsCfgCpuDecode(MakeLeaves("GenuineIntel", 0x000306E3, "Brand", 0x80000000), rec);
  EXPECT_STREQ(rec.szModel, "");
  // Zero is below 0x80000000, so it counts as no extended leaves at all.
  OsCfgCpuDecode(MakeLeaves("GenuineIntel", 0x000306E3, "Brand", 0), rec);  // no extended leaves at all
  EXPECT_STREQ(rec.szModel, "");
  OsCpuIdLeaves leavesNoLeaf1 = MakeLeaves("GenuineIntel", 0x000306E3, "", 0);
  // With max standard leaf 0, leaf 1 is ignored even though its D bit 0 is set, so family and FPU
  // stay 0.
  leavesNoLeaf1.regsStd0.u32A = 0;  // leaf 1 not offered
  leavesNoLeaf1.regsStd1.u32D = 1;
  OsCfgCpuDecode(leavesNoLeaf1, rec);
  EXPECT_EQ(rec.lFamily, 0);
  EXPECT_EQ(rec.abFeature[OS_CFG_CPU_FEATURE_FPU], 0);
}

// vOrder lists the source bit of each feature flag in flag order. That is 25 leaf-1 D bits, four
// leaf-1 C bits, extended leaf 1 C6 and D31, then C23, D27 and D28, 34 in all.
TEST(CpuDecode, FeatureFlagOrder) {
  enum Reg { D1, C1, C81, D81 };
  struct Bit {
    Reg reg;
    uint32_t u32Bit;
  };
  std::vector<Bit> vOrder;
  for (uint32_t u32 = 0; u32 <= 26; ++u32) {
    if (u32 != 10 && u32 != 20) vOrder.push_back({D1, u32});
  }
  for (uint32_t u32 : {0u, 9u, 19u, 20u}) vOrder.push_back({C1, u32});
  vOrder.push_back({C81, 6});
  vOrder.push_back({D81, 31});
  vOrder.push_back({C1, 23});
  vOrder.push_back({D1, 27});
  vOrder.push_back({D1, 28});
  ASSERT_EQ(vOrder.size(), OS_CFG_CPU_FEATURES);

  for (size_t i = 0; i < vOrder.size(); ++i) {
    OsCpuIdLeaves leaves{};
    leaves.regsStd0.u32A = 1;
    // Extended leaf 1 must be offered, or the C81 and D81 bits would never be read.
    leaves.aregsExt[0].u32A = 0x80000001;
    // The array order must match the Reg enum, because vOrder's reg values index it.
    uint32_t* apu32[] = {&leaves.regsStd1.u32D, &leaves.regsStd1.u32C, &leaves.aregsExt[1].u32C,
                         &leaves.aregsExt[1].u32D};
    *apu32[vOrder[i].reg] = 1u << vOrder[i].u32Bit;
    OsCpuRecord rec{};
    OsCfgCpuDecode(leaves, rec);
    // Only one bit is set per pass, so exactly flag i may be set. This catches both a wrong
    // position and a bit feeding two flags.
    for (size_t j = 0; j < OS_CFG_CPU_FEATURES; ++j) EXPECT_EQ(rec.abFeature[j], i == j ? 1 : 0) << i << " " << j;
  }

  // The named positions: FPU d0, MMX d23, SSE d25, SSE2 d26, SSE3 c0, SSSE3 c9,
  // SSE4.1 c19, SSE4.2 c20, SSE4A 0x80000001 c6, 3DNow! 0x80000001 d31, POPCNT c23.
  const struct {
    size_t sizetFlag;
    Reg reg;
    uint32_t u32Bit;
  } named[] = {
      {OS_CFG_CPU_FEATURE_FPU, D1, 0},     {OS_CFG_CPU_FEATURE_MMX, D1, 23},    {OS_CFG_CPU_FEATURE_SSE, D1, 25},
      {OS_CFG_CPU_FEATURE_SSE2, D1, 26},   {OS_CFG_CPU_FEATURE_SSE3, C1, 0},    {OS_CFG_CPU_FEATURE_SSSE3, C1, 9},
      {OS_CFG_CPU_FEATURE_SSE41, C1, 19},  {OS_CFG_CPU_FEATURE_SSE42, C1, 20},  {OS_CFG_CPU_FEATURE_SSE4A, C81, 6},
      {OS_CFG_CPU_FEATURE_3DNOW, D81, 31}, {OS_CFG_CPU_FEATURE_POPCNT, C1, 23},
  };
  // Ties each named flag constant to its place in vOrder, so a renumbered constant fails here.
  for (const auto& n : named) {
    EXPECT_EQ(vOrder[n.sizetFlag].reg, n.reg) << n.sizetFlag;
    EXPECT_EQ(vOrder[n.sizetFlag].u32Bit, n.u32Bit) << n.sizetFlag;
  }
}

// Cases show the count comes from leaf 4 only. Max 3 or a value in the extended range gives 1, and
// so does a first sub-leaf with no cache type. Otherwise it is bits 26..31 plus 1, e.g. 63 gives
// 64.
TEST(CpuDecode, CoresPerPackage) {
  struct Case {
    uint32_t u32Max;     // highest standard leaf
    uint32_t u32Caches;  // leaf 4 sub-leaves with a cache type
    uint32_t u32Cores;   // bits 26..31 of leaf 4 sub-leaf 0, plus 1
    int32_t lResult;
  };
  // The lambda captures nothing, so it reads the current case through this static.
  static Case s_case;
  const Case cases[] = {
      {3, 4, 8, 1}, {0x80000004, 4, 8, 1}, {4, 0, 8, 1}, {4, 4, 8, 8}, {0xB, 1, 1, 1}, {0xD, 3, 64, 64},
  };
  for (const Case& c : cases) {
    s_case = c;
    auto pfnCpuId = [](OsCpuIdRegs& a_regs) -> uint32_t {
      if (a_regs.u32A == 0) {
        a_regs = {s_case.u32Max, 0, 0, 0};
      } else if (a_regs.u32A == 4) {
        // Sub-leaves below u32Caches report type 1; the first one at or past it reports type 0,
        // which ends the cache list.
        const uint32_t u32Type = a_regs.u32C < s_case.u32Caches ? 1 : 0;
        a_regs = {u32Type | ((s_case.u32Cores - 1) << 26), 0, 0, 0};
      } else {
        a_regs = {};
      }
      // The helper returns A, the same value it leaves in a_regs.u32A.
      return a_regs.u32A;
    };
    EXPECT_EQ(OsCfgCoresPerPackage(pfnCpuId), c.lResult) << c.u32Max << " " << c.u32Caches;
  }
  // On the real processor the count is at least 1.
  EXPECT_GE(GetCoresPerPackage(), 1);
}

// Affinity {0, 2} yields two records, pinned in order and restored once. The total still comes
// from ProcessorCount.
TEST_F(SysInfo, AffinityMaskPicksProcessors) {
  FakeProbe probe;
  probe.vProcessors = {0, 2};  // the mask 0x5
  OsCfgInfoCollectWith(probe);
  EXPECT_EQ(probe.vPinned, (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(probe.iRestoreCalls, 1);
  EXPECT_EQ(GetCpuCount(), 4);
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_TOTAL, 0), 4);
  // Records 0 and 1 measured processors 0 and 2, each with its own speed.
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_MODEL, 0), 0);
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_MODEL, 1), 2);
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_MHZ, 0), 1000);
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_MHZ, 1), 1002);
  // There is no third record.
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_MHZ, 2), 0);
  EXPECT_EQ(GetCfgInfoString(OS_CFGINFO_CPU_VENDORSTRING, 2), nullptr);
  // A negative index gives 0, as an index past the records does.
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_MHZ, -1), 0);
  EXPECT_STREQ(GetCfgInfoString(OS_CFGINFO_CPU_VENDORSTRING, 1), "GenuineIntel");
}

// Forty processors yield only 16 records: pinning stops at the 16th. Indexes up to 39 are within
// the count but beyond the records, and give 0 or null.
TEST_F(SysInfo, AtMostSixteenRecords) {
  FakeProbe probe;
  for (uint32_t u32 = 0; u32 < 40; ++u32) probe.vProcessors.push_back(u32);
  probe.lCount = 40;
  OsCfgInfoCollectWith(probe);
  EXPECT_EQ(probe.vPinned.size(), OS_CFG_CPU_RECORDS);
  EXPECT_EQ(probe.iRestoreCalls, 1);
  EXPECT_EQ(GetCpuCount(), 40);  // the system's count, not the records kept
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_MHZ, 15), 1015);
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_MHZ, 16), 0);
  EXPECT_EQ(GetCfgInfoInt64(OS_CFGINFO_CPU_MHZ, 39), 0);
  EXPECT_EQ(GetCfgInfoString(OS_CFGINFO_CPU_MODELSTRING, 16), nullptr);
  EXPECT_EQ(GetCfgInfoBool(OS_CFGINFO_CPU_IS_FPU, 16), 0);
  EXPECT_EQ(GetCfgInfoBool(OS_CFGINFO_CPU_IS_FPU, 15), 1);
}

TEST_F(SysInfo, NoAffinityMeasuresOnce) {
  FakeProbe probe;
  probe.lCount = 0;  // the system cannot tell
  OsCfgInfoCollectWith(probe);
  EXPECT_TRUE(probe.vPinned.empty());
  EXPECT_EQ(probe.iRestoreCalls, 0);
  EXPECT_EQ(GetCpuCount(), 1);
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_MHZ, 0), 1000);
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_MHZ, 1), 0);
}

// Pinning processor 3 gives model 3 and 1003 MHz in record 0.
TEST_F(SysInfo, QueryForms) {
  FakeProbe probe;
  probe.vProcessors = {3};
  OsCfgInfoCollectWith(probe);

  EXPECT_STREQ(GetCfgInfoString(OS_CFGINFO_OS_NAMESTRING, 0), "WinNT1000");
  EXPECT_STREQ(GetCfgInfoString(OS_CFGINFO_OS_VERSIONSTRING, 0), "1000");
  EXPECT_STREQ(GetCfgInfoString(OS_CFGINFO_OS_BUILDSTRING, 0), "22631");
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_OS_ID, 0), 1);
  EXPECT_EQ(GetCfgInfoInt64(OS_CFGINFO_OS_PLATFORM, 0), 1);
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_OS_RESERVED1, 0), 0);
  EXPECT_EQ(GetCfgInfoInt64(OS_CFGINFO_OS_RESERVED2, 0), 0);
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_OS_ID, 99), 1);  // not a processor query: the index is not used

  // Forms a query does not offer give 0 or null.
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_MODELSTRING, 0), 0);
  // The string form exists but is empty, because the fake offers no brand leaves; the int form of
  // the same query gives 0.
  EXPECT_STREQ(GetCfgInfoString(OS_CFGINFO_CPU_MODELSTRING, 0), "");
  EXPECT_EQ(GetCfgInfoString(OS_CFGINFO_CPU_FAMILY, 0), nullptr);
  EXPECT_EQ(GetCfgInfoBool(OS_CFGINFO_CPU_FAMILY, 0), 0);
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_MEM_TOTALPHYS, 0), 0);
  // Ids 0, 37 and -1 get 0 or null in every form tried.
  EXPECT_EQ(GetCfgInfoInt(static_cast<EOSCFGINFO>(0), 0), 0);
  EXPECT_EQ(GetCfgInfoInt64(static_cast<EOSCFGINFO>(37), 0), 0);
  EXPECT_EQ(GetCfgInfoString(static_cast<EOSCFGINFO>(-1), 0), nullptr);

  // Flags: FPU answers in all three forms, SSE3 not in the 32-bit one.
  EXPECT_EQ(GetCfgInfoBool(OS_CFGINFO_CPU_IS_FPU, 0), 1);
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_IS_FPU, 0), 1);
  EXPECT_EQ(GetCfgInfoInt64(OS_CFGINFO_CPU_IS_FPU, 0), 1);
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_IS_SSE3, 0), 0);
  EXPECT_EQ(GetCfgInfoInt64(OS_CFGINFO_CPU_IS_MMX, 0), 0);

  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_FAMILY, 0), 6);
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_MODEL, 0), 3);
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_STEPPING, 0), 5);
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_LEVEL, 0), 0);
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_MHZ, 0), 1003);
  // Follows the test build's pointer width, while machine bits come from the probe's MachineBits.
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_PROCESSBITS, 0), static_cast<int32_t>(sizeof(void*) * 8));
  EXPECT_EQ(GetCfgInfoInt64(OS_CFGINFO_CPU_MACHINEBITS, 0), 64);

  EXPECT_EQ(GetCfgInfoInt64(OS_CFGINFO_MEM_TOTALPHYS, 0), 8000);
  EXPECT_EQ(GetCfgInfoInt64(OS_CFGINFO_MEM_TOTALVIRTUAL, 0), 4000);
  EXPECT_EQ(GetCfgInfoInt64(OS_CFGINFO_MEM_TOTALPAGEFILE, 0), 9000);
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_MEM_LOAD, 0), 62);
  EXPECT_EQ(GetCfgInfoInt64(OS_CFGINFO_MEM_TOTALPHYS, 0), 8000);  // none of these refreshed
}

// Total physical above the fake's 8000 shows the real memory status was read into the shared
// state.
TEST_F(SysInfo, RefreshingQueries) {
  // The 64-bit forms of the available amounts and of the load read the
  // system's memory status first, so the fake's figures are replaced.
  for (EOSCFGINFO eoscfginfo :
       {OS_CFGINFO_MEM_AVAILPHYS, OS_CFGINFO_MEM_AVAILVIRTUAL, OS_CFGINFO_MEM_AVAILPAGEFILE, OS_CFGINFO_MEM_LOAD}) {
    SCOPED_TRACE(static_cast<int>(eoscfginfo));
    OsCfgInfoClear();
    FakeProbe probe;
    OsCfgInfoCollectWith(probe);
    ASSERT_EQ(GetCfgInfoInt64(OS_CFGINFO_MEM_TOTALPHYS, 0), 8000);
    // The result is ignored; only the refresh it triggers is checked.
    GetCfgInfoInt64(eoscfginfo, 0);
    EXPECT_GT(GetCfgInfoInt64(OS_CFGINFO_MEM_TOTALPHYS, 0), 8000);
  }
}

// The delay keeps the first collector inside Version while the second starts, and one Version call
// shows only one collection read the probe.
TEST_F(SysInfo, TwoThreadsCollectOnce) {
  FakeProbe probe;
  probe.iVersionDelayMs = 50;
  std::thread thread1([&] { OsCfgInfoCollectWith(probe); });
  std::thread thread2([&] { OsCfgInfoCollectWith(probe); });
  thread1.join();
  thread2.join();
  EXPECT_EQ(probe.iVersionCalls, 1);
  CollectSystemInfo();  // gathered already: nothing is read again
  EXPECT_STREQ(GetCfgInfoString(OS_CFGINFO_OS_NAMESTRING, 0), "WinNT1000");
}

TEST_F(SysInfo, StopClearsTheBlock) {
  FakeProbe probe;
  // A count of 40 makes the fake's state recognisable before the stop.
  probe.lCount = 40;
  OsCfgInfoCollectWith(probe);
  ASSERT_EQ(GetCpuCount(), 40);
  OsServicesStop();  // with no services running it only clears the process-wide state
  const char* szName = GetCfgInfoString(OS_CFGINFO_OS_NAMESTRING, 0);  // gathered again, from the system
  ASSERT_NE(szName, nullptr);
  EXPECT_STRNE(szName, "WinNT1000");
}

TEST_F(SysInfo, RealSystem) {
  CollectSystemInfo();
  // Platform 1 is expected on every system; the non-Windows case below also expects id 1.
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_OS_PLATFORM, 0), 1);
  EXPECT_GE(GetCpuCount(), 1);
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_PROCESSBITS, 0), static_cast<int32_t>(sizeof(void*) * 8));
#if defined(__x86_64__) || defined(_WIN64)
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_CPU_MACHINEBITS, 0), 64);
#endif
  EXPECT_TRUE(OsCfgOsVersionAtLeast(6, 0));  // any system this runs on is current

  const std::string szName = GetCfgInfoString(OS_CFGINFO_OS_NAMESTRING, 0);
  const std::string szVersion = GetCfgInfoString(OS_CFGINFO_OS_VERSIONSTRING, 0);
  // The version string is always four characters, two digits each for major and minor.
  EXPECT_EQ(szVersion.size(), 4u);
#ifdef _WIN32
  EXPECT_EQ(szName.compare(0, 3, "Win"), 0) << szName;
#else
  EXPECT_FALSE(szName.empty());
  EXPECT_EQ(GetCfgInfoInt(OS_CFGINFO_OS_ID, 0), 1);
#endif

#if defined(__i386__) || defined(__x86_64__)
  // Leaf 0 gives the vendor text in B, D, C order; it must match record 0's vendor string.
  OsCpuIdRegs regs{0, 0, 0, 0};
  CpuIdQuery(regs);
  char szVendor[13] = {};
  std::memcpy(szVendor, &regs.u32B, 4);
  std::memcpy(szVendor + 4, &regs.u32D, 4);
  std::memcpy(szVendor + 8, &regs.u32C, 4);
  EXPECT_STREQ(GetCfgInfoString(OS_CFGINFO_CPU_VENDORSTRING, 0), szVendor);
  EXPECT_EQ(GetCfgInfoBool(OS_CFGINFO_CPU_IS_FPU, 0), 1);
  EXPECT_EQ(GetCfgInfoBool(OS_CFGINFO_CPU_IS_SSE2, 0), 1);
#endif
  const int32_t lMhz = GetCfgInfoInt(OS_CFGINFO_CPU_MHZ, 0);
  // Accepts -1 or a positive speed.
  EXPECT_TRUE(lMhz == -1 || lMhz > 0) << lMhz;

  const int64_t llTotal = GetCfgInfoInt64(OS_CFGINFO_MEM_TOTALPHYS, 0);
  const int64_t llAvail = GetCfgInfoInt64(OS_CFGINFO_MEM_AVAILPHYS, 0);
  EXPECT_GT(llTotal, 0);
  EXPECT_GT(llAvail, 0);
  EXPECT_LE(llAvail, llTotal);
  EXPECT_GT(GetCfgInfoInt64(OS_CFGINFO_MEM_TOTALVIRTUAL, 0), 0);
  EXPECT_LE(GetCfgInfoInt64(OS_CFGINFO_MEM_AVAILVIRTUAL, 0), GetCfgInfoInt64(OS_CFGINFO_MEM_TOTALVIRTUAL, 0));
  // The page file total is expected to be at least physical memory.
  EXPECT_GE(GetCfgInfoInt64(OS_CFGINFO_MEM_TOTALPAGEFILE, 0), llTotal);
  const int32_t lLoad = GetCfgInfoInt(OS_CFGINFO_MEM_LOAD, 0);
  EXPECT_TRUE(lLoad >= 0 && lLoad <= 100) << lLoad;
}

TEST(ProcessHelpers, DebuggerAndModule) {
  EXPECT_FALSE(IsDebuggerAttached());
  const OsModule osmodule = GetModule();
  // GetModule returns a non-null handle, and the same one on every call.
  EXPECT_NE(osmodule, nullptr);
  EXPECT_EQ(GetModule(), osmodule);
}
