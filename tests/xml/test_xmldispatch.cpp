// Dispatch: callbacks of a template called for a document, matching in and
// out of order, limits, failures, and the resolution of callback texts.
#include "xmlfixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <string>
#include <vector>

using xmltest::XmlTest;

namespace {

using Events = std::vector<std::string>;
// Passed as the object to every DispatchAddObject; callbacks only compare pvObject with its
// address, and its value is never read.
int s_iApp;  // the declared object

// Each callback records "<callback> <tag> <depth>", with the tag's property v
// when it has one (read through the document handle, at the current node).
void Record(const char* a_szCallback, OsXmlCallback* a_p) {
  // Builds "<callback> <tag> <depth>" from the callback's fields; the expected Events in every
  // test are written in this form.
  std::string sz = std::string(a_szCallback) + " " + a_p->szName + " " + std::to_string(a_p->lDepth);
  char szValue[16];
  // Reads through the document handle, so it sees the node the dispatch has made current; a value
  // that does not fit the 16 bytes gives no success and is left out.
  if (a_p->posxml->NodeGetProperty("v", szValue, sizeof(szValue)) == OS_STS_SUCCESS) sz += std::string(" v=") + szValue;
  // Printed in decimal, so a template's user='0x2a' shows as arg=42.
  if (a_p->pvNameArg) sz += " arg=" + std::to_string(reinterpret_cast<uintptr_t>(a_p->pvNameArg));
  if (a_p->pvObject != &s_iApp) sz += " (wrong object)";
  // pvArgument carries the Events pointer handed to Dispatch or DocumentDispatch, which is how the
  // events reach the test.
  static_cast<Events*>(a_p->pvArgument)->push_back(sz);
}

// Defines App_<name>, which records its call and returns the given status; App_Fail returns
// OS_STS_BUSY, which the failure test expects Dispatch to hand back.
#define XML_TEST_CALLBACK(a_name, a_result) \
  EOSSTS App_##a_name(OsXmlCallback* a_p) { \
    Record(#a_name, a_p);                   \
    return a_result;                        \
  }
XML_TEST_CALLBACK(Start, OS_STS_SUCCESS)
XML_TEST_CALLBACK(Stop, OS_STS_SUCCESS)
XML_TEST_CALLBACK(Page, OS_STS_SUCCESS)
XML_TEST_CALLBACK(Other, OS_STS_SUCCESS)
XML_TEST_CALLBACK(Enter, OS_STS_SUCCESS)
XML_TEST_CALLBACK(Unordered, OS_STS_SUCCESS)
XML_TEST_CALLBACK(Fail, OS_STS_BUSY)

// The symbols the test module exports, as the process's symbol lookup sees them.
OsXmlCallbackFunction TestLookup(void*, const char* a_szSymbol) {
  // Symbols are the declared class, an underscore and the template's function, so app.Start with
  // class App looks up App_Start. The bare Start entry also resolves, so a case that must fail
  // fails only if that name is not looked up.
  static const std::map<std::string, OsXmlCallbackFunction> s_map = {
      {"App_Start", App_Start}, {"App_Stop", App_Stop},           {"App_Page", App_Page}, {"App_Other", App_Other},
      {"App_Enter", App_Enter}, {"App_Unordered", App_Unordered}, {"App_Fail", App_Fail}, {"Start", App_Start},
  };
  const auto it = s_map.find(a_szSymbol);
  return it == s_map.end() ? nullptr : it->second;
}

std::string Hex(const void* a_pv) {
  char sz[32];
  // Writes 0x and lowercase hex digits, the form a template uses to name an object or function by
  // address.
  std::snprintf(sz, sizeof(sz), "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a_pv)));
  return sz;
}

// Nested(2, "<t>") gives "<t><t></t></t>"; the opening may carry properties, but its tag must be t
// for the closings to match.
std::string Nested(int a_iLevels, const std::string& a_szOpen) {
  std::string sz;
  for (int i = 0; i < a_iLevels; ++i) sz += a_szOpen;
  for (int i = 0; i < a_iLevels; ++i) sz += "</t>";
  return sz;
}

constexpr char kExample[] = "<doc enter='app.Start' exit='app.Stop' unknown='app.Other'><page enter='app.Page'/></doc>";

class XmlDispatch : public XmlTest {
protected:
  // Each test runs with TestLookup; the previous lookup is kept and put back by the destructor, so
  // a test that sets another affects no later test.
  XmlDispatch() : m_pfnPrevious(OsXmlSymbolLookupSet(TestLookup)) {}
  ~XmlDispatch() override { OsXmlSymbolLookupSet(m_pfnPrevious); }

  // Declares app, loads the template, then dispatches the document.
  Events Run(const std::string& a_szTemplate, const std::string& a_szDocument, EOSSTS a_eossts = OS_STS_SUCCESS) {
    Events events;
    EXPECT_EQ(m_osxml.DispatchAddObject("app", "App", &s_iApp), OS_STS_SUCCESS);
    EXPECT_EQ(m_osxml.DispatchLoad(a_szTemplate.c_str(), nullptr), OS_STS_SUCCESS) << a_szTemplate;
    EXPECT_EQ(m_osxml.DocumentDispatch(a_szDocument.c_str(), &events), a_eossts) << a_szDocument;
    return events;
  }

  OsXmlSymbolLookup m_pfnPrevious;
};

}  // namespace

// Enter runs before a tag's children and exit after them; page matches twice, v=1 only on the
// first, and note, absent from the template, goes to doc's unknown callback.
TEST_F(XmlDispatch, CallsEnterExitAndUnknown) {
  EXPECT_EQ(Run(kExample, "<doc><page v='1'/><page/><note/></doc>"),
            (Events{"Start doc 0", "Page page 1 v=1", "Page page 1", "Other note 1", "Stop doc 0"}));
}

// Template siblings are expected in order, a then b, and matching wraps around: a b a enters all
// three. A tag met out of that order first calls unordered, then its own enter.
TEST_F(XmlDispatch, MatchesSiblingsCyclically) {
  const std::string szTemplate =
      "<r unknown='app.Other' unordered='app.Unordered'><a enter='app.Enter'/><b enter='app.Enter'/></r>";
  const struct {
    const char* szDocument;
    Events events;
  } cases[] = {
      {"<r><a/><b/><a/></r>", {"Enter a 1", "Enter b 1", "Enter a 1"}},
      {"<r><b/><a/></r>", {"Unordered b 1", "Enter b 1", "Enter a 1"}},
      {"<r><a/><x/><b/></r>", {"Enter a 1", "Other x 1", "Unordered b 1", "Enter b 1"}},
      {"<r><x><a/></x></r>", {"Other x 1"}},  // an unknown tag's children are not visited
  };
  for (const auto& c : cases) EXPECT_EQ(Run(szTemplate, c.szDocument), c.events) << c.szDocument;
}

// a has no children in the template, so each child of a goes to a's unknown callback, and q,
// inside the unknown p, is never visited.
TEST_F(XmlDispatch, ChildrenOfAChildlessCounterpartAreUnknown) {
  EXPECT_EQ(Run("<r><a enter='app.Enter' unknown='app.Other'/></r>", "<r><a><p><q/></p><s/></a></r>"),
            (Events{"Enter a 1", "Other p 2", "Other s 2"}));
}

// A root missing from the template goes to the unknown callback of the first template tag, doc,
// and page below it is not visited.
TEST_F(XmlDispatch, AnUnknownRootGoesToTheFirstTemplateTag) {
  EXPECT_EQ(Run(kExample, "<z><page/></z>"), (Events{"Other z 0"}));
}

// Runs in a thread so a dispatch that never ends is caught; the future's destructor would wait for
// it, so after 30 seconds the test flushes output and ends the process with _Exit.
TEST_F(XmlDispatch, TwoTopLevelTemplateTagsAndAnUnknownStart) {
  auto future =
      std::async(std::launch::async, [&] { return Run("<a unknown='app.Other'/><b enter='app.Enter'/>", "<z/><a/>"); });
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "Dispatch does not end";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  EXPECT_EQ(future.get(), (Events{"Other z 0"}));  // only the start tag's subtree is walked
}

// The cursor holds levels 0 to 63: a 63-deep document enters every tag, a 64-deep one gets 63
// enters and OS_STS_RESOURCE, and either way the cursor ends at level 0.
TEST_F(XmlDispatch, DepthLimitOfTheCursor) {
  const std::string szTemplate = Nested(64, "<t enter='app.Enter'>");
  for (int iLevels : {62, 63, 64}) {
    const Events events = Run(szTemplate, Nested(iLevels, "<t>"), iLevels <= 63 ? OS_STS_SUCCESS : OS_STS_RESOURCE);
    EXPECT_EQ(events.size(), static_cast<size_t>(std::min(iLevels, 63))) << iLevels;
    EXPECT_EQ(m_osxml.ImplGet()->Pod().m_lCurrentNode, 0) << iLevels;
    EXPECT_EQ(m_osxml.NodeGetDepth(), 0) << iLevels;
  }
  EXPECT_TRUE(m_logcapture.Has("pod.m_lCurrentNode is in trouble...63"));
}

// Dispatch starts at r on cursor level 1. A failing enter stops it at once: no further enter, no
// exit, OS_STS_BUSY returned, the cursor back on level 1 and the document copy unchanged.
TEST_F(XmlDispatch, AFailingCallbackStopsAndLeavesTheCursor) {
  const struct {
    const char* szTemplate;
    Events events;
  } cases[] = {
      {"<r enter='app.Fail' exit='app.Stop'><a enter='app.Enter'/></r>", {"Fail r 0"}},
      {"<r enter='app.Enter' exit='app.Stop'><a><f enter='app.Fail'/><g enter='app.Enter'/></a></r>",
       {"Enter r 0", "Fail f 2"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(m_osxml.DispatchAddObject("app", "App", &s_iApp), OS_STS_SUCCESS);
    ASSERT_EQ(m_osxml.DispatchLoad(c.szTemplate, nullptr), OS_STS_SUCCESS);
    // x wraps r so that the dispatch starts at a level above 0.
    ASSERT_EQ(Load("<x><r><a><f/><g/></a></r></x>"), OS_STS_SUCCESS);
    const std::string szBefore = Copy();
    m_osxml.NodePush();
    m_osxml.NodeChild();  // r, at level 1
    Events events;
    EXPECT_EQ(m_osxml.Dispatch(&events), OS_STS_BUSY);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(m_osxml.ImplGet()->Pod().m_lCurrentNode, 1);
    EXPECT_EQ(m_osxml.NodeGetDepth(), 1);
    EXPECT_EQ(Copy(), szBefore);
  }
}

// Run loads the template; the document is then loaded on its own and Dispatch walks it, giving
// Start, Page with v=1, Other for note and Stop.
TEST_F(XmlDispatch, LeavesTheDocumentAndCursorAsTheyWere) {
  Run(kExample, "<doc><page/></doc>");
  ASSERT_EQ(Load("<doc><page v='1'>x<![CDATA[y]]></page><note>z</note></doc>"), OS_STS_SUCCESS);
  const std::string szBefore = Copy();
  Events events;
  EXPECT_EQ(m_osxml.Dispatch(&events), OS_STS_SUCCESS);
  EXPECT_EQ(events.size(), 4u);
  EXPECT_EQ(Copy(), szBefore);
  EXPECT_EQ(m_osxml.ImplGet()->Pod().m_lCurrentNode, 0);
  EXPECT_EQ(m_osxml.NodeGetDepth(), 0);
}

TEST_F(XmlDispatch, UserArgumentReachesTheCallbacks) {
  EXPECT_EQ(Run("<r enter='app.Enter' user='0x2a'/>", "<r></r>"), (Events{"Enter r 0 arg=42"}));
}

TEST_F(XmlDispatch, ResolvesOnlyDeclaredObjectsAndFoundFunctions) {
  ASSERT_EQ(m_osxml.DispatchLoad("<r enter='app.Start'/>", nullptr), OS_STS_FAILURE);
  EXPECT_TRUE(m_logcapture.Has("Must call DispatchAddObject first (null list)..."));

  // A 510-character class makes the joined symbol for long.Start too long.
  const std::string szLongClass(510, 'C');
  ASSERT_EQ(m_osxml.DispatchAddObject("appx", "App", &s_iApp), OS_STS_SUCCESS);
  ASSERT_EQ(m_osxml.DispatchAddObject("long", szLongClass.c_str(), &s_iApp), OS_STS_SUCCESS);
  const std::string szApp = Hex(&s_iApp);
  const std::string szStart = Hex(reinterpret_cast<void*>(App_Start));
  const std::string szStop = Hex(reinterpret_cast<void*>(App_Stop));
  const struct {
    std::string szTemplate;
    EOSSTS eossts;
    const char* szMessage;
  } cases[] = {
      {"<r enter='app.Start'/>", OS_STS_SUCCESS, nullptr},  // appx begins with app
      {"<r enter='" + szApp + ".Start'/>", OS_STS_SUCCESS, nullptr},
      {"<r enter='app.Start' exit='app." + szStart + "'/>", OS_STS_SUCCESS, nullptr},
      {"<r exit='app." + szStop + "'/>", OS_STS_FAILURE, nullptr},
      {"<r enter='0x1A2B.0x3C4D'/>", OS_STS_FAILURE,
       "could not find <0x1A2B> in object list. Declare objects in DispatchAddObject() before calling DispatchLoad()"},
      {"<r enter='0x" + std::string(40, 'f') + ".Start'/>", OS_STS_FAILURE, nullptr},  // wider than a pointer
      {"<r enter='other.Start'/>", OS_STS_FAILURE,
       "could not find <other> in object list. Declare objects in DispatchAddObject() before calling DispatchLoad()"},
      {"<r enter='appxy.Start'/>", OS_STS_FAILURE, nullptr},
      {"<r enter='.Start'/>", OS_STS_FAILURE,
       "could not find <> in object list. Declare objects in DispatchAddObject() before calling DispatchLoad()"},
      {"<r enter='app.Missing'/>", OS_STS_FAILURE, "callback function <App_Missing> evaluates to NULL"},
      {"<r enter='appStart'/>", OS_STS_FAILURE, "callback property must be 'object.function'..."},
      {"<r enter='long.Start'/>", OS_STS_FAILURE, nullptr},  // the symbol does not fit: never looked up cut
      {"<r enter='app." + std::string(130, 'S') + "'/>", OS_STS_FAILURE, nullptr},
      {"<r><a unknown='app.Nope'/></r>", OS_STS_FAILURE, "callback function <App_Nope> evaluates to NULL"},
      {"<r enter='app.Start'", OS_STS_FAILURE, "DocumentLoad failed..."},
  };
  for (const auto& c : cases) {
    // All cases load into the same object in turn; a case with a null message checks only the
    // status.
    EXPECT_EQ(m_osxml.DispatchLoad(c.szTemplate.c_str(), nullptr), c.eossts) << c.szTemplate;
    if (c.szMessage) {
      EXPECT_TRUE(m_logcapture.Has(c.szMessage)) << c.szMessage;
    }
  }
  EXPECT_TRUE(m_logcapture.Mentions("is too long..."));
}

// The file object's lookup, in this program's own exports (the test program
// is built with ENABLE_EXPORTS: --export-dynamic on POSIX).
#ifdef _WIN32
#define XML_TEST_EXPORT __declspec(dllexport)
#else
// Keeps XmlTestApp among the program's exported symbols, where the default lookup searches.
#define XML_TEST_EXPORT __attribute__((visibility("default")))
#endif
class XML_TEST_EXPORT XmlTestApp {
public:
  // Named class_function, the form the default lookup joins for object app of class XmlTestApp.
  static EOSSTS XmlTestApp_Enter(OsXmlCallback* a_p);
};
EOSSTS XmlTestApp::XmlTestApp_Enter(OsXmlCallback* a_p) { return App_Enter(a_p); }

TEST_F(XmlDispatch, FindsExportedCallbacksInTheModule) {
  // Clears the test lookup so DispatchLoad resolves through the module's exports; the fixture
  // destructor restores the earlier lookup.
  OsXmlSymbolLookupSet(nullptr);
  ASSERT_EQ(m_osxml.DispatchAddObject("app", "XmlTestApp", &s_iApp), OS_STS_SUCCESS);
  EXPECT_EQ(m_osxml.DispatchLoad("<r enter='app.Missing'/>"), OS_STS_FAILURE);
  EXPECT_TRUE(m_logcapture.Has("callback function <XmlTestApp_Missing> evaluates to NULL"));
  ASSERT_EQ(m_osxml.DispatchLoad("<r enter='app.Enter'/>"), OS_STS_SUCCESS);
  Events events;
  EXPECT_EQ(m_osxml.DocumentDispatch("<r></r>", &events), OS_STS_SUCCESS);
  EXPECT_EQ(events, (Events{"Enter r 0"}));
}

// 300 declarations grow the object map to 512 entries.
TEST_F(XmlDispatch, ObjectMapGrowsAndOutlivesAFreeWithoutTemplate) {
  std::vector<std::string> vNames;
  for (int i = 0; i < 300; ++i) vNames.push_back("obj" + std::to_string(i) + "_");
  for (const std::string& sz : vNames) ASSERT_EQ(m_osxml.DispatchAddObject(sz.c_str(), "App", &s_iApp), OS_STS_SUCCESS);
  EXPECT_EQ(m_osxml.ImplGet()->Pod().m_lDispatchObjects, 512);
  // An empty name, a null class or a null object is refused.
  EXPECT_EQ(m_osxml.DispatchAddObject("", "App", &s_iApp), OS_STS_FAILURE);
  EXPECT_EQ(m_osxml.DispatchAddObject("x", nullptr, &s_iApp), OS_STS_FAILURE);
  EXPECT_EQ(m_osxml.DispatchAddObject("x", "App", nullptr), OS_STS_FAILURE);

  EXPECT_EQ(m_osxml.DispatchFree(), OS_STS_SUCCESS);  // no template: the map stays
  ASSERT_EQ(m_osxml.DispatchLoad("<r enter='obj299_.Enter'/>", nullptr), OS_STS_SUCCESS);
  Events events;
  EXPECT_EQ(m_osxml.DocumentDispatch("<r></r>", &events), OS_STS_SUCCESS);
  EXPECT_EQ(events, (Events{"Enter r 0"}));
  // With a template loaded, DispatchFree also releases the object map.
  EXPECT_EQ(m_osxml.DispatchFree(), OS_STS_SUCCESS);
  EXPECT_EQ(m_osxml.ImplGet()->Pod().m_posxmldispatchobject, nullptr);
}

// Dispatch needs both a loaded template and a loaded document, each refusal with its own message:
// first no template, then a failed Load with the template in place.
TEST_F(XmlDispatch, RefusesUntilLoaded) {
  Events events;
  ASSERT_EQ(Load("<r></r>"), OS_STS_SUCCESS);
  EXPECT_EQ(m_osxml.Dispatch(&events), OS_STS_FAILURE);
  EXPECT_TRUE(m_logcapture.Has("Must call DispatchLoad first..."));
  ASSERT_EQ(m_osxml.DispatchAddObject("app", "App", &s_iApp), OS_STS_SUCCESS);
  ASSERT_EQ(m_osxml.DispatchLoad(kExample, nullptr), OS_STS_SUCCESS);
  EXPECT_EQ(Load("<r>text"), OS_STS_FAILURE);
  EXPECT_EQ(m_osxml.Dispatch(&events), OS_STS_FAILURE);
  EXPECT_TRUE(m_logcapture.Has("Must call COsXmlImpl::DocumentLoad first..."));
  EXPECT_EQ(m_osxml.DocumentDispatch(nullptr, &events), OS_STS_FAILURE);
  EXPECT_TRUE(events.empty());
}
