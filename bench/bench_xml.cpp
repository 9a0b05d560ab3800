// DocumentLoad's throughput on documents of the dialect, side by side with
// pugixml (parse_minimal, in place: the named peer of the ratios), and, as
// plain rows, expat, tinyxml2 and a memchr scan for '<' as the floor. Every
// parser gets the same bytes; the in-place parsers pay for their copy, as
// DocumentLoad copies too. Then a walk over every tag of the large document.
//
// Kinds: a 1 KB task; 100 KB and 10 MB of many small tags, of tags with many
// properties, and of tags holding large CDATA sections. The MB/s of 10 MB
// against 100 KB shows whether parsing stays linear.
#include "benchratio.h"

#include "mem/os_cosmem.h"
#include "xml/os_cosxmlimpl.h"

#include <cstring>
#include <string>
#include <vector>

#ifdef OS_BENCH_HAVE_PUGIXML
#include <pugixml.hpp>
#endif
#ifdef OS_BENCH_HAVE_EXPAT
#include <expat.h>
#endif
#ifdef OS_BENCH_HAVE_TINYXML2
#include <tinyxml2.h>
#endif

namespace {

// Appends a_szItem only while head, items and tail still fit in a_sizetTarget. For example,
// SmallTags(100 << 10) takes 5688 of its 18-byte items between the 3-byte head and the 4-byte
// tail, 102391 bytes in all.
std::string Repeat(const std::string& a_szHead, const std::string& a_szItem, const std::string& a_szTail,
                   size_t a_sizetTarget) {
  std::string sz = a_szHead;
  for (size_t i = 0; sz.size() + a_szItem.size() + a_szTail.size() <= a_sizetTarget; ++i) sz += a_szItem;
  return sz + a_szTail;
}

std::string Task() {
  // The fixed header lies outside Repeat's target, so the task is that header plus up to 1024
  // bytes, a little over 1 KB.
  return "<task id='00000000000000000042' reply='00000000000000000000' bytes='00000000000000000980'>"
         "<header><command>scan</command><source name='adf' duplex='1'/></header>" +
         Repeat("<settings>", "<item name='resolution' value='300' unit='dpi'/>", "</settings></task>", 1024);
}

std::string SmallTags(size_t a_sizet) { return Repeat("<r>", "<t>x</t><u a='1'/>", "</r>", a_sizet); }

std::string ManyProperties(size_t a_sizet) {
  return Repeat("<r>", "<t a='1' b='22' c='333' d='4444' e='55555' f='666666' g='7' h='8'/>", "</r>", a_sizet);
}

std::string LargeCdata(size_t a_sizet) {
  // Each item is 4030 bytes; the '<' of "<not a tag>" inside the CDATA is counted by the memchr
  // floor, but a parser must take it as text.
  return Repeat("<r>", "<t><![CDATA[" + std::string(4000, 'c') + "<not a tag>]]></t>", "</r>", a_sizet);
}

struct Kind {
  const char* szName;
  std::string szText;
};

const std::vector<Kind>& Kinds() {
  // The list is built once, on first use, so the 10 MB texts are made at that point and not once
  // per case.
  static const std::vector<Kind> s_v = {
      {"task_1KB", Task()},
      {"smalltags_100KB", SmallTags(100 << 10)},
      {"smalltags_10MB", SmallTags(10 << 20)},
      {"properties_100KB", ManyProperties(100 << 10)},
      {"properties_10MB", ManyProperties(10 << 20)},
      {"cdata_100KB", LargeCdata(100 << 10)},
      {"cdata_10MB", LargeCdata(10 << 20)},
  };
  return s_v;
}

COsMem& Mem() {
  static COsMem s_osmem(OS_MEM_METHOD_MALLOC, true);
  return s_osmem;
}

void Os(benchmark::State& a_state, const std::string& a_szText) {
  // Makes sure the static COsMem exists before the COsXml below is constructed; OsWalk does the
  // same.
  Mem();
  COsXml osxml;  // one object for every load, as a program reuses it
  for (auto _ : a_state) {
    if (osxml.DocumentLoad(a_szText.data(), a_szText.size()) != OS_STS_SUCCESS) a_state.SkipWithError("load failed");
  }
  a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * a_szText.size()));
  // The counter is read once, from the object's state after the last load.
  a_state.counters["atoms"] = osxml.ImplGet()->Pod().m_lAtomsInUse;
}

void Memchr(benchmark::State& a_state, const std::string& a_szText) {
  for (auto _ : a_state) {
    size_t sizetCount = 0;
    // Each memchr starts one byte past the previous '<' and is bounded by the bytes left, so every
    // '<' is counted once and the scan stops at the end.
    for (const char *p = a_szText.data(), *pEnd = p + a_szText.size();
         (p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(pEnd - p)))) != nullptr; ++p) {
      ++sizetCount;
    }
    benchmark::DoNotOptimize(sizetCount);
  }
  a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * a_szText.size()));
}

#ifdef OS_BENCH_HAVE_PUGIXML
void Pugixml(benchmark::State& a_state, const std::string& a_szText) {
  std::vector<char> vBuffer(a_szText.size());
  pugi::xml_document doc;
  for (auto _ : a_state) {
    // The in-place parse writes into its buffer, so each load starts from a fresh copy of the
    // bytes; that copy is timed, just as DocumentLoad's own copy is.
    std::memcpy(vBuffer.data(), a_szText.data(), a_szText.size());
    if (!doc.load_buffer_inplace(vBuffer.data(), vBuffer.size(), pugi::parse_minimal)) a_state.SkipWithError("pugi");
  }
  a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * a_szText.size()));
}
#endif

#ifdef OS_BENCH_HAVE_EXPAT
void Expat(benchmark::State& a_state, const std::string& a_szText) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  for (auto _ : a_state) {
    // One parser is created outside the loop and reset before each parse; the whole text is passed
    // in one call marked final.
    XML_ParserReset(parser, nullptr);
    if (XML_Parse(parser, a_szText.data(), static_cast<int>(a_szText.size()), 1) != XML_STATUS_OK) {
      a_state.SkipWithError("expat");
    }
  }
  XML_ParserFree(parser);
  a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * a_szText.size()));
}
#endif

#ifdef OS_BENCH_HAVE_TINYXML2
void Tinyxml2(benchmark::State& a_state, const std::string& a_szText) {
  tinyxml2::XMLDocument doc;
  for (auto _ : a_state) {
    if (doc.Parse(a_szText.data(), a_szText.size()) != tinyxml2::XML_SUCCESS) a_state.SkipWithError("tinyxml2");
  }
  a_state.SetBytesProcessed(static_cast<int64_t>(a_state.iterations() * a_szText.size()));
}
#endif

// Every tag of the document, with NodeChild and NodeNext.
void OsWalk(benchmark::State& a_state, const std::string& a_szText) {
  Mem();
  COsXml osxml;
  // The document is loaded once, outside timing, so only the walk is measured.
  osxml.DocumentLoad(a_szText.data(), a_szText.size());
  for (auto _ : a_state) {
    int64_t s64Tags = 0;
    osxml.NodeReset();
    // The walk is depth-first. Each pass counts the node it stands on, then descends when NodePush
    // and NodeChild both succeed; otherwise it undoes the push and moves on to the next sibling.
    for (bool bMore = true; bMore;) {
      ++s64Tags;
      if (osxml.NodePush() == OS_STS_SUCCESS) {
        if (osxml.NodeChild() == OS_STS_SUCCESS) continue;
        osxml.NodePop();
      }
      // When there is no next sibling, a current node of 0 ends the walk; any other node is left
      // with NodePop, whose position's next sibling is tried in turn.
      while (osxml.NodeNext() != OS_STS_SUCCESS) {
        if (osxml.ImplGet()->Pod().m_lCurrentNode == 0) {
          bMore = false;
          break;
        }
        osxml.NodePop();
      }
    }
    // The count includes the node the walk starts on.
    a_state.counters["tags"] = static_cast<double>(s64Tags);
  }
}

#ifdef OS_BENCH_HAVE_PUGIXML
void PugixmlWalk(benchmark::State& a_state, const std::string& a_szText) {
  std::vector<char> vBuffer(a_szText.begin(), a_szText.end());
  pugi::xml_document doc;
  doc.load_buffer_inplace(vBuffer.data(), vBuffer.size(), pugi::parse_minimal);
  for (auto _ : a_state) {
    int64_t s64Tags = 0;
    struct Counter : pugi::xml_tree_walker {
      int64_t* ps64;
      bool for_each(pugi::xml_node& a_node) override {
        *ps64 += a_node.type() == pugi::node_element;
        return true;
      }
    } counter;
    counter.ps64 = &s64Tags;
    doc.traverse(counter);
    a_state.counters["tags"] = static_cast<double>(s64Tags);
  }
}
#endif

// Runs during static initialization, before main; the call to Kinds builds every text first.
const int s_iRegistered = [] {
  for (const Kind& kind : Kinds()) {
    const std::string szName = kind.szName;
    // Each case receives its kind's text as an extra argument, so every parser of a kind sees the
    // same bytes.
    benchmark::RegisterBenchmark(("os/" + szName).c_str(), Os, kind.szText);
#ifdef OS_BENCH_HAVE_PUGIXML
    benchmark::RegisterBenchmark(("peer/" + szName).c_str(), Pugixml, kind.szText);
#endif
#ifdef OS_BENCH_HAVE_EXPAT
    benchmark::RegisterBenchmark(("expat/" + szName).c_str(), Expat, kind.szText);
#endif
#ifdef OS_BENCH_HAVE_TINYXML2
    benchmark::RegisterBenchmark(("tinyxml2/" + szName).c_str(), Tinyxml2, kind.szText);
#endif
    benchmark::RegisterBenchmark(("memchr/" + szName).c_str(), Memchr, kind.szText);
  }
  // Index 2 depends on the order of the list in Kinds, so reordering that list changes which text
  // is walked.
  const std::string& szLarge = Kinds()[2].szText;  // smalltags_10MB
  benchmark::RegisterBenchmark("os/walk_smalltags_10MB", OsWalk, szLarge);
#ifdef OS_BENCH_HAVE_PUGIXML
  benchmark::RegisterBenchmark("peer/walk_smalltags_10MB", PugixmlWalk, szLarge);
#endif
  return 0;
}();

}  // namespace

OS_BENCH_MAIN()
