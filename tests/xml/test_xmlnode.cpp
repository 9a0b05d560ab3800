// Navigation: the cursor over the Part's sample document, copies out of the
// document, in-place texts, and the free functions on raw text.
#include "xmlfixture.h"

#include <string>

using xmltest::XmlTest;

namespace {

// Loads the sample before each test; a's atom has index 1.
class XmlNode : public XmlTest {
protected:
  void SetUp() override { ASSERT_EQ(Load("<r><a x='1' mode='m'><b/></a><c/></r>"), OS_STS_SUCCESS); }

  // Gives "(none)" on any failure, so names can be compared even when no node is current.
  std::string Name() {
    char sz[32] = "";
    return m_osxml.NodeGetName(sz, sizeof(sz)) == OS_STS_SUCCESS ? sz : "(none)";
  }
};

}  // namespace

// NodePush keeps the current level before NodeChild moves one level down; NodePop goes back to it.
TEST_F(XmlNode, WalksChildrenAndSiblings) {
  EXPECT_EQ(Name(), "r");
  EXPECT_EQ(m_osxml.NodeNext(), OS_STS_NOTFOUND);
  ASSERT_EQ(m_osxml.NodePush(), OS_STS_SUCCESS);
  ASSERT_EQ(m_osxml.NodeChild(), OS_STS_SUCCESS);
  EXPECT_EQ(Name(), "a");
  EXPECT_EQ(m_osxml.NodeGetDepth(), 1);
  ASSERT_EQ(m_osxml.NodePush(), OS_STS_SUCCESS);
  ASSERT_EQ(m_osxml.NodeChild(), OS_STS_SUCCESS);
  EXPECT_EQ(Name(), "b");
  EXPECT_EQ(m_osxml.NodeGetDepth(), 2);
  // NodeGetParent gives the atom of the level below the current one, and nullptr at level 0.
  EXPECT_EQ(m_osxml.ImplGet()->NodeGetParent()->lIndex, 1);  // a
  EXPECT_EQ(m_osxml.NodeChild(), OS_STS_NOTFOUND);
  EXPECT_EQ(m_osxml.NodeNext(), OS_STS_NOTFOUND);
  ASSERT_EQ(m_osxml.NodePop(), OS_STS_SUCCESS);
  EXPECT_EQ(Name(), "a");
  ASSERT_EQ(m_osxml.NodeNext(), OS_STS_SUCCESS);  // over x, mode and b
  EXPECT_EQ(Name(), "c");
  EXPECT_EQ(m_osxml.NodeNext(), OS_STS_NOTFOUND);
  EXPECT_EQ(m_osxml.NodeChild(), OS_STS_NOTFOUND);
  EXPECT_EQ(Name(), "c");  // a failed move keeps the node
  ASSERT_EQ(m_osxml.NodeReset(), OS_STS_SUCCESS);
  EXPECT_EQ(Name(), "r");
  EXPECT_EQ(m_osxml.ImplGet()->NodeGetParent(), nullptr);
}

// Top-level tags are linked as siblings of the first; a's text and b's child c are passed over.
TEST_F(XmlNode, TopLevelTagsAreSiblings) {
  ASSERT_EQ(Load("<a>t</a><b><c/></b><d/>"), OS_STS_SUCCESS);
  ASSERT_EQ(m_osxml.NodeNext(), OS_STS_SUCCESS);
  EXPECT_EQ(Name(), "b");
  ASSERT_EQ(m_osxml.NodeNext(), OS_STS_SUCCESS);
  EXPECT_EQ(Name(), "d");
}

// 63 pushes take level 0 to level 63, the last of 64; one more is refused and logged. A push
// leaves the current node in place, and pops at level 0 still succeed without moving.
TEST_F(XmlNode, StackHolds64Levels) {
  for (int i = 0; i < 63; ++i) ASSERT_EQ(m_osxml.NodePush(), OS_STS_SUCCESS) << i;
  EXPECT_EQ(m_osxml.NodePush(), OS_STS_RESOURCE);
  EXPECT_TRUE(m_logcapture.Has("pod.m_lCurrentNode is in trouble...63"));
  EXPECT_EQ(Name(), "r");
  for (int i = 0; i < 70; ++i) ASSERT_EQ(m_osxml.NodePop(), OS_STS_SUCCESS);  // level 0 stays
  EXPECT_EQ(Name(), "r");
  EXPECT_EQ(m_osxml.ImplGet()->Pod().m_lCurrentNode, 0);
}

// Each copy needs its length plus a terminator; a buffer of size 0 or a null buffer is a plain
// failure.
TEST_F(XmlNode, CopiesNeedRoomForTheTerminator) {
  char sz[8] = "#";
  EXPECT_EQ(m_osxml.NodeGetName(sz, 1), OS_STS_RESOURCE);  // "r" needs 2
  EXPECT_STREQ(sz, "#");
  EXPECT_EQ(m_osxml.NodeGetName(sz, 2), OS_STS_SUCCESS);
  EXPECT_STREQ(sz, "r");
  EXPECT_EQ(m_osxml.NodeGetName(sz, 0), OS_STS_FAILURE);
  EXPECT_EQ(m_osxml.NodeGetName(nullptr, 8), OS_STS_FAILURE);

  m_osxml.NodeChild();  // a
  // The requested name may run past the property's own name ("modes" finds mode) but not stop
  // short of it ("mod", ""); a value that does not fit clears the buffer and gives
  // OS_STS_RESOURCE.
  const struct {
    const char* szProperty;
    size_t sizetBuffer;
    EOSSTS eossts;
    const char* szValue;
  } cases[] = {
      {"x", 8, OS_STS_SUCCESS, "1"},   {"mode", 8, OS_STS_SUCCESS, "m"}, {"modes", 8, OS_STS_SUCCESS, "m"},
      {"mod", 8, OS_STS_FAILURE, "#"}, {"", 8, OS_STS_FAILURE, "#"},     {"y", 8, OS_STS_FAILURE, "#"},
      {"x", 1, OS_STS_RESOURCE, ""},
  };
  for (const auto& c : cases) {
    std::strcpy(sz, "#");
    EXPECT_EQ(m_osxml.NodeGetProperty(c.szProperty, sz, c.sizetBuffer), c.eossts) << c.szProperty;
    EXPECT_STREQ(sz, c.szValue) << c.szProperty;
  }
  EXPECT_EQ(m_osxml.NodeGetProperty(nullptr, sz, 8), OS_STS_FAILURE);
  EXPECT_EQ(m_osxml.NodeGetProperty("x", nullptr, 8), OS_STS_FAILURE);

  size_t sizetOffset = 0, sizetSize = 0;
  ASSERT_EQ(m_osxml.NodeGetOffset(&sizetOffset, &sizetSize), OS_STS_SUCCESS);
  // The offset is of a's data, not its tag: "<r>" is 3 characters and "<a x='1' mode='m'>" 18, so
  // the data starts at 21.
  EXPECT_EQ(sizetOffset, 21u);
  EXPECT_EQ(sizetSize, 4u);  // "<b/>"
  EXPECT_EQ(m_osxml.NodeGetOffset(nullptr, &sizetSize), OS_STS_FAILURE);
  EXPECT_EQ(m_osxml.NodeGetData(sz, 4), OS_STS_RESOURCE);
  ASSERT_EQ(m_osxml.NodeGetData(sz, 5), OS_STS_SUCCESS);
  EXPECT_STREQ(sz, "<b/>");
}

// Data keeps surrounding blanks, and from a CDATA section only its content.
TEST_F(XmlNode, DataKeepsBlanksAndCdata) {
  char sz[16];
  ASSERT_EQ(Load("<a>  x  </a>"), OS_STS_SUCCESS);
  ASSERT_EQ(m_osxml.NodeGetData(sz, sizeof(sz)), OS_STS_SUCCESS);
  EXPECT_STREQ(sz, "  x  ");
  ASSERT_EQ(Load("<a><![CDATA[<b>]]></a>"), OS_STS_SUCCESS);
  ASSERT_EQ(m_osxml.NodeGetData(sz, sizeof(sz)), OS_STS_SUCCESS);
  EXPECT_STREQ(sz, "<b>");
}

// The Terminate calls end a name or data in the document copy and return it in place; each Restore
// puts the overwritten character back, and the copy must then match for r, a, b and c.
TEST_F(XmlNode, InPlaceTextsRestoreTheCopy) {
  ASSERT_EQ(Load("<r><a x='1'>t<![CDATA[c]]></a><b/><c>u</c></r>"), OS_STS_SUCCESS);
  const std::string szBefore = Copy();
  COsXmlImpl& impl = *m_osxml.ImplGet();
  const char* aszNames[] = {"r", "a", "b", "c"};
  // a's data is only "c": its text t gives way to the CDATA section.
  const char* aszData[] = {"<a x='1'>t<![CDATA[c]]></a><b/><c>u</c>", "c", "", "u"};
  m_osxml.NodePush();
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(impl.NodeNameTerminate(), aszNames[i]);
    EXPECT_STREQ(impl.NodeDataTerminate(), aszData[i]);
    impl.NodeNameRestore();
    impl.NodeDataRestore();
    impl.NodeDataRestore();  // a second restore writes nothing
    EXPECT_EQ(Copy(), szBefore) << aszNames[i];
    // r's first child is a; b and c follow as siblings.
    if (i == 0) m_osxml.NodeChild();
    else m_osxml.NodeNext();
  }
}

// A fresh object with nothing loaded: moves and copies fail, depth is -1, and the property buffer
// is cleared even on failure.
TEST_F(XmlNode, UnloadedObjectsReportIt) {
  COsXml osxml;
  char sz[8] = "#";
  size_t sizet = 0;
  EXPECT_EQ(osxml.NodeReset(), OS_STS_FAILURE);
  EXPECT_EQ(osxml.NodePush(), OS_STS_FAILURE);
  EXPECT_EQ(osxml.NodePop(), OS_STS_FAILURE);
  EXPECT_EQ(osxml.NodeNext(), OS_STS_FAILURE);
  EXPECT_EQ(osxml.NodeChild(), OS_STS_FAILURE);
  EXPECT_EQ(osxml.NodeGetProperty("x", sz, sizeof(sz)), OS_STS_FAILURE);
  EXPECT_STREQ(sz, "");
  EXPECT_EQ(osxml.NodeGetData(sz, sizeof(sz)), OS_STS_FAILURE);
  EXPECT_EQ(osxml.NodeGetOffset(&sizet, &sizet), OS_STS_FAILURE);
  EXPECT_EQ(osxml.NodeGetDepth(), -1);
  EXPECT_EQ(osxml.ImplGet()->NodeDataTerminate(), nullptr);
  EXPECT_EQ(osxml.ImplGet()->NodeGetOsXmlAtom(), nullptr);
  EXPECT_TRUE(m_logcapture.Has("Must call COsXmlImpl::Load first..."));
  // These two report only that there is no current node.
  EXPECT_EQ(osxml.NodeGetName(sz, sizeof(sz)), OS_STS_NOTFOUND);
  EXPECT_EQ(osxml.ImplGet()->NodeNameTerminate(), nullptr);
}

// Fields are read only from a text that begins exactly with "<task" and within its first 256
// characters, so szFar's id, after 260 blanks, is not found. Ids must lie in the signed 32-bit
// range; -1 becomes UINT64_MAX.
TEST(XmlTaskHeader, ReadsFieldsOfTheFirst256Characters) {
  ostest::LogCapture logcapture("xml", 0);
  const std::string szFar = "<task " + std::string(260, ' ') + "id='5'>";
  const struct {
    std::string szXml;
    bool bOk;
    uint64_t u64Id;
  } cases[] = {
      {"<task id='00000000000000000042' reply='7'>", true, 42},
      {"<task id='-1'>", true, UINT64_MAX},
      {"<task id='2147483647'>", true, 2147483647},
      {"<task id='2147483648'>", false, 0},  // above the 32-bit range: no saturated id
      {"<task id='99999999999999999999999'>", false, 0},
      {"<task id='-2147483649'>", false, 0},
      {"<task reply='1'>", false, 0},
      {"<Task id='1'>", false, 0},
      {" <task id='1'>", false, 0},
      {"<task", false, 0},
      {szFar, false, 0},
  };
  for (const auto& c : cases) {
    uint64_t u64 = 0;
    EXPECT_EQ(OsXmlTaskGetId(c.szXml.c_str(), &u64), c.bOk) << c.szXml;
    if (c.bOk) {
      EXPECT_EQ(u64, c.u64Id) << c.szXml;
    }
  }
  EXPECT_TRUE(logcapture.Has("not an XML task"));
  EXPECT_TRUE(logcapture.Has("xml>>> task field <id='> out of the 32-bit range..."));

  uint64_t u64 = 0;
  // reply and bytes are read the same way; a null output pointer is refused and logged.
  EXPECT_TRUE(OsXmlTaskGetReply("<task id='1' reply='7' bytes='300'>", &u64));
  EXPECT_EQ(u64, 7u);
  EXPECT_TRUE(OsXmlTaskGetBytes("<task id='1' reply='7' bytes='300'>", &u64));
  EXPECT_EQ(u64, 300u);
  EXPECT_FALSE(OsXmlTaskGetId(nullptr, &u64));
  EXPECT_FALSE(OsXmlTaskGetBytes("<task bytes='1'>", nullptr));
  EXPECT_TRUE(logcapture.Has("a_pu64Bytes is null"));
}

// The third argument bounds the search, -1 meaning the whole text: "<a>needle" is 9 characters, so
// 9 finds the needle and 8 cuts its last letter. OsXmlContainsBoth needs both, and a null text or
// needle gives 0.
TEST(XmlContains, SearchesTheGivenPrefix) {
  EXPECT_EQ(OsXmlContains("<a>needle</a>", "needle", -1), 1);
  EXPECT_EQ(OsXmlContains("<a>needle</a>", "needle", 9), 1);
  EXPECT_EQ(OsXmlContains("<a>needle</a>", "needle", 8), 0);
  EXPECT_EQ(OsXmlContains("<a>needle</a>", "pin", -1), 0);
  EXPECT_EQ(OsXmlContains(nullptr, "x", -1), 0);
  EXPECT_EQ(OsXmlContains("x", nullptr, -1), 0);
  EXPECT_EQ(OsXmlContainsBoth("<a x='1'>b</a>", "x='1'", "b<", -1), 1);
  EXPECT_EQ(OsXmlContainsBoth("<a x='1'>b</a>", "x='1'", "c", -1), 0);
  EXPECT_EQ(OsXmlContainsBoth("<a x='1'>b</a>", nullptr, "b", -1), 0);
}
