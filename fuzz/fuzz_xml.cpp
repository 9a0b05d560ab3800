// XML documents from arbitrary bytes: DocumentLoad, navigation's in-place
// texts, dispatch against a fixed template, and the task header readers.
//
// Invariants of a load: every span lies inside the text; a tag is at most one
// level deeper than the tag before it and its properties share its depth; a
// sibling link leads forward to a tag of the same depth; terminating and
// restoring each tag's name and data leaves the copy byte for byte as it was;
// a walk with the cursor visits every tag once;
// an object whose buffer still holds a longer earlier text parses the bytes
// exactly as a fresh object does. Dispatch ends, returns the cursor to where
// it started and leaves the copy as it was.
#include "mem/os_cosmem.h"
#include "xml/os_cosxmlimpl.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

EOSSTS Count(OsXmlCallback* a_p) {
  ++*static_cast<int*>(a_p->pvArgument);
  return a_p->szName[0] == 'f' ? OS_STS_BUSY : OS_STS_SUCCESS;  // a failing callback now and then
}

OsXmlCallbackFunction Lookup(void*, const char*) { return Count; }

int s_iObject;

constexpr char kTemplate[] =
    "<a enter='o.E' exit='o.X' unknown='o.U' unordered='o.O'><b enter='o.E'><c enter='o.E'/></b>"
    "<d exit='o.X'><e enter='o.E'/><f enter='o.E'/></d></a><b enter='o.E'/>";

void Check(bool a_b) {
  if (!a_b) __builtin_trap();
}

std::string Copy(const OsXmlPod& a_pod) { return std::string(a_pod.m_szDocument, a_pod.m_sizetDocumentAllocated); }

void CheckAtoms(const OsXmlPod& a_pod) {
  int32_t lLastTagDepth = -1;
  const auto inside = [&](int32_t a_lOffset, int32_t a_lLength) {
    return a_lOffset >= 0 && a_lLength >= 0 &&
           static_cast<size_t>(a_lOffset) + static_cast<size_t>(a_lLength) <= a_pod.m_sizetDocumentAllocated;
  };
  for (int32_t l = 0; l < a_pod.m_lAtomsInUse; ++l) {
    const OsXmlAtom& atom = a_pod.m_posxmlatom[l];
    Check(atom.lIndex == l);
    Check(inside(atom.szName, atom.lName) && atom.lName > 0);
    Check(inside(atom.szData, atom.lData));
    if (atom.eosxmltype == OS_XML_TYPE_TAG) {
      Check(atom.lDepth >= 0 && atom.lDepth <= lLastTagDepth + 1 && atom.lDepth < OS_XML_MAX_DEPTH);
      lLastTagDepth = atom.lDepth;
      if (atom.lNext >= 0) {
        Check(atom.lNext > l && atom.lNext < a_pod.m_lAtomsInUse);
        Check(a_pod.m_posxmlatom[atom.lNext].eosxmltype == OS_XML_TYPE_TAG);
        Check(a_pod.m_posxmlatom[atom.lNext].lDepth == atom.lDepth);
      }
    } else {
      Check(atom.eosxmltype == OS_XML_TYPE_PROPERTY && atom.lDepth == lLastTagDepth);
    }
  }
}

bool SameAtoms(const OsXmlPod& a_pod1, const OsXmlPod& a_pod2) {
  if (a_pod1.m_lAtomsInUse != a_pod2.m_lAtomsInUse) return false;
  for (int32_t l = 0; l < a_pod1.m_lAtomsInUse; ++l) {
    const OsXmlAtom& a1 = a_pod1.m_posxmlatom[l];
    const OsXmlAtom& a2 = a_pod2.m_posxmlatom[l];
    if (a1.eosxmltype != a2.eosxmltype || a1.lDepth != a2.lDepth || a1.szName != a2.szName || a1.lName != a2.lName ||
        a1.szData != a2.szData || a1.lData != a2.lData || a1.lNext != a2.lNext) {
      return false;
    }
  }
  return true;
}

// A walk with the cursor (first child, else next sibling, else up) visits
// every tag once; at each one the name and data are terminated and restored.
void CheckWalk(COsXml& a_osxml) {
  COsXmlImpl& impl = *a_osxml.ImplGet();
  const OsXmlPod& pod = impl.Pod();
  const std::string szBefore = Copy(pod);
  int32_t lTags = 0;
  for (int32_t l = 0; l < pod.m_lAtomsInUse; ++l) lTags += pod.m_posxmlatom[l].eosxmltype == OS_XML_TYPE_TAG;
  int32_t lVisited = 0;
  Check(a_osxml.NodeReset() == OS_STS_SUCCESS);
  for (bool bMore = pod.m_lAtomsInUse > 0; bMore;) {
    ++lVisited;
    Check(impl.NodeNameTerminate() != nullptr);
    Check(impl.NodeDataTerminate() != nullptr);
    impl.NodeNameRestore();
    impl.NodeDataRestore();
    if (impl.FirstChild(impl.NodeGetOsXmlAtom()->lIndex) >= 0) {
      Check(a_osxml.NodePush() == OS_STS_SUCCESS);
      Check(a_osxml.NodeChild() == OS_STS_SUCCESS);
      Check(a_osxml.NodeGetDepth() == pod.m_lCurrentNode);
      continue;
    }
    while (a_osxml.NodeNext() != OS_STS_SUCCESS) {
      if (pod.m_lCurrentNode == 0) {
        bMore = false;
        break;
      }
      Check(a_osxml.NodePop() == OS_STS_SUCCESS);
    }
  }
  Check(lVisited == lTags);
  Check(Copy(pod) == szBefore);
  Check(a_osxml.NodeReset() == OS_STS_SUCCESS);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pu8Data, size_t a_sizetData) {
  static COsMem* s_posmem = new COsMem(OS_MEM_METHOD_MALLOC, true);
  (void)s_posmem;
  static COsXml* s_posxmlReused = [] {
    OsXmlSymbolLookupSet(Lookup);
    return new COsXml;
  }();

  const char* szData = reinterpret_cast<const char*>(a_pu8Data);
  const std::string szText(szData, a_sizetData);

  // The task header readers, on the bytes as a terminated text.
  uint64_t u64 = 0;
  OsXmlTaskGetId(szText.c_str(), &u64);
  OsXmlTaskGetReply(szText.c_str(), &u64);
  OsXmlTaskGetBytes(szText.c_str(), &u64);

  COsXml osxml;
  const EOSSTS eossts = osxml.DocumentLoad(szData, a_sizetData);

  // The reused object first holds a longer text, so its buffer is reused.
  const std::string szLonger = "<z>" + std::string(a_sizetData + 16, 'y') + "</z>";
  s_posxmlReused->DocumentLoad(szLonger.data(), szLonger.size());
  Check(s_posxmlReused->DocumentLoad(szData, a_sizetData) == eossts);
  if (eossts != OS_STS_SUCCESS) return 0;
  const OsXmlPod& pod = osxml.ImplGet()->Pod();
  Check(SameAtoms(pod, s_posxmlReused->ImplGet()->Pod()));
  CheckAtoms(pod);
  CheckWalk(osxml);

  // Dispatch against the fixed template, from the first tag.
  if (osxml.DispatchAddObject("o", "O", &s_iObject) != OS_STS_SUCCESS) return 0;
  if (osxml.DispatchLoad(kTemplate, nullptr) != OS_STS_SUCCESS) __builtin_trap();
  // DispatchLoad leaves the document alone; dispatch from the start tag.
  const std::string szBefore = Copy(pod);
  int iCalls = 0;
  osxml.Dispatch(&iCalls);
  Check(pod.m_lCurrentNode == 0);
  Check(Copy(pod) == szBefore);
  return 0;
}
