// The system version from which access rights are given: Windows XP (NT 5.1)
// on; an older system is left as it is. The version comes from a probe that
// stands in for the system, so both backends run every case.
#include "cfg/os_coscfginfoplatform.h"
#include "file/os_cosfile.h"

#include "dirfixture.h"

#include <gtest/gtest.h>

namespace {

class VersionProbe : public OsCfgInfoProbe {
public:
  VersionProbe(uint32_t a_u32Major, uint32_t a_u32Minor) : m_u32Major(a_u32Major), m_u32Minor(a_u32Minor) {}
  void Version(OsCfgOsVersion& a_osversion) override {
    a_osversion = OsCfgOsVersion{OS_CFG_PLATFORM_NT, m_u32Major, m_u32Minor, 2600, OS_CFG_PRODUCT_WORKSTATION, ""};
  }
  int32_t MachineBits() override { return 32; }
  int32_t ProcessorCount() override { return 1; }
  std::vector<uint32_t> Affinity() override { return {}; }
  bool Pin(uint32_t) override { return true; }
  void Restore() override {}
  void CpuId(OsCpuIdLeaves& a_leaves) override { a_leaves = OsCpuIdLeaves{}; }
  int32_t Mhz(uint32_t) override { return -1; }
  void Memory(OsCfgMemoryStatus& a_osmemorystatus) override { a_osmemorystatus = OsCfgMemoryStatus{}; }

private:
  uint32_t m_u32Major, m_u32Minor;
};

class AccessGate : public dirtest::DirTest {
protected:
  void TearDown() override {
    OsCfgInfoClear();  // later tests see the real system again
    dirtest::DirTest::TearDown();
  }
};

}  // namespace

// Past the gate a missing item is looked for and fails; before it nothing is
// looked at and the call succeeds.
TEST_F(AccessGate, RightsAreGivenFromWindowsXpOn) {
  const struct {
    uint32_t u32Major, u32Minor;
    EOSSTS eossts;
  } aCases[] = {
      {4, 0, OS_STS_SUCCESS}, {5, 0, OS_STS_SUCCESS},  // NT 4, 2000: left alone
      {5, 1, OS_STS_FAILURE}, {5, 2, OS_STS_FAILURE},  // XP, Server 2003
      {6, 0, OS_STS_FAILURE}, {10, 0, OS_STS_FAILURE},
  };
  for (const auto& c : aCases) {
    OsCfgInfoClear();
    VersionProbe probe(c.u32Major, c.u32Minor);
    OsCfgInfoCollectWith(probe);
    EXPECT_EQ(OsFileSetAccessRights(P("missing").c_str(), OS_FILE_ACCESS_READWRITE), c.eossts)
        << c.u32Major << "." << c.u32Minor;
  }
}
