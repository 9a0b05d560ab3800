// Callback dispatch: declared objects, templates whose tags name callbacks,
// and the walk of a document against its template.
//
// Matching. At each level the template's sibling tags are the expected order;
// the template cursor moves one sibling on after every document tag, wrapping
// to the level's first tag (at the top level too, so a start tag that matches
// no top-level template tag ends its search instead of looping). A document
// tag that is not the one expected but matches another sibling is out of
// order; one that matches none is unknown.
#include "xml/os_cosxmlimpl.h"

#include "file/os_cosfile.h"
#include "log/os_coslog.h"
#include "mem/os_cosmem.h"

#include <atomic>
#include <cstring>

namespace {

constexpr int32_t kDispatchObjectsStep = 256;
constexpr size_t kPropertyValue = 128;  // a callback property's value, terminator included
constexpr size_t kSymbol = 512;         // a symbol text, terminator included

std::atomic<OsXmlSymbolLookup> s_pfnLookup{nullptr};

// The four (object, function) pairs of a callback set.
enum EPair { kEnter, kExit, kUnknown, kUnordered };
constexpr struct {
  void* OsXmlCallbacks::*pvObject;
  OsXmlCallbackFunction OsXmlCallbacks::*pfnFunction;
} kPairs[] = {
    {&OsXmlCallbacks::pvObjectEnter, &OsXmlCallbacks::osxmlcallbackfunctionEnter},
    {&OsXmlCallbacks::pvObjectExit, &OsXmlCallbacks::osxmlcallbackfunctionExit},
    {&OsXmlCallbacks::pvObjectUnknown, &OsXmlCallbacks::osxmlcallbackfunctionUnknown},
    {&OsXmlCallbacks::pvObjectUnordered, &OsXmlCallbacks::osxmlcallbackfunctionUnordered},
};

bool IsHexPrefix(const char* a_psz, size_t a_sizetLength) {
  return a_sizetLength >= 2 && a_psz[0] == '0' && (a_psz[1] == 'x' || a_psz[1] == 'X');
}

// The hexadecimal number after "0x" in [a_psz, a_psz + a_sizetLength), at
// pointer width: false for no digit, any other character, or a value wider
// than a pointer.
bool ParseAddress(const char* a_psz, size_t a_sizetLength, uintptr_t* a_puptr) {
  if (!IsHexPrefix(a_psz, a_sizetLength) || a_sizetLength == 2) return false;
  uintptr_t uptr = 0;
  for (size_t i = 2; i < a_sizetLength; ++i) {
    const char ch = a_psz[i];
    unsigned uDigit;
    if (ch >= '0' && ch <= '9') {
      uDigit = static_cast<unsigned>(ch - '0');
    } else if ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'f') {
      uDigit = static_cast<unsigned>((ch | 0x20) - 'a' + 10);
    } else {
      return false;
    }
    if (uptr > (UINTPTR_MAX >> 4)) return false;
    uptr = (uptr << 4) | uDigit;
  }
  *a_puptr = uptr;
  return true;
}

}  // namespace

OsXmlSymbolLookup OsXmlSymbolLookupSet(OsXmlSymbolLookup a_pfnLookup) {
  return s_pfnLookup.exchange(a_pfnLookup, std::memory_order_acq_rel);
}

// The process's lookup when one is set, else the callback lookup of the file
// object in the template's module.
OsXmlCallbackFunction COsXmlImpl::Lookup(const char* a_szSymbol) {
  if (const OsXmlSymbolLookup pfnLookup = s_pfnLookup.load(std::memory_order_acquire)) {
    return pfnLookup(pod.m_hinstanceCallbacks, a_szSymbol);
  }
  if (!pod.m_posfileCallbacks) {
    pod.m_posfileCallbacks = OsMemNew<COsFile>("COsFile", kOsXmlModule, __LINE__);
    if (!pod.m_posfileCallbacks) {
      XML_ASSERT("OsMemNew failed...%s", a_szSymbol);
      return nullptr;
    }
  }
  return reinterpret_cast<OsXmlCallbackFunction>(
      pod.m_posfileCallbacks->SharedLibraryGetProc(a_szSymbol, pod.m_hinstanceCallbacks, OS_PROC_XMLCALLBACK));
}

// --- Objects ---------------------------------------------------------------------

EOSSTS COsXmlImpl::DispatchAddObject(const char* a_szObjectName, const char* a_szClassName, void* a_pvDispatchObj) {
  if (!a_szObjectName || !*a_szObjectName) {
    XML_ASSERT("a_szObjectName is null or empty...");
    return OS_STS_FAILURE;
  }
  if (!a_szClassName || !*a_szClassName) {
    XML_ASSERT("a_szClassName is null or empty...");
    return OS_STS_FAILURE;
  }
  if (!a_pvDispatchObj) {
    XML_ASSERT("a_pvDispatchObj is null...");
    return OS_STS_FAILURE;
  }
  // The last entry always stays free and ends every search.
  int32_t lFree = 0;
  while (lFree < pod.m_lDispatchObjects - 1 && pod.m_posxmldispatchobject[lFree].pvDispatchObj) ++lFree;
  if (lFree >= pod.m_lDispatchObjects - 1) {
    const int32_t lCapacity = pod.m_lDispatchObjects + kDispatchObjectsStep;
    if (pod.m_posxmldispatchobject && OsLogDebugOn()) {
      OsLogPrintf(OsServicesLog(), kOsXmlModule, __LINE__, OS_LOG_DEBUG,
                  "xml>>> growing the dispatch object map...%d -> %d", pod.m_lDispatchObjects, lCapacity);
    }
    auto* posxmldispatchobject = static_cast<OsXmlDispatchObject*>(
        OsXmlGrow(pod.m_posxmldispatchobject, static_cast<size_t>(pod.m_lDispatchObjects) * sizeof(OsXmlDispatchObject),
                  static_cast<size_t>(lCapacity) * sizeof(OsXmlDispatchObject), OS_LOG_MEM_VIRTUAL, __LINE__));
    if (!posxmldispatchobject) {
      XML_ASSERT("OsMemAlloc failed...");
      return OS_STS_FAILURE;
    }
    pod.m_posxmldispatchobject = posxmldispatchobject;
    pod.m_lDispatchObjects = lCapacity;
  }
  pod.m_posxmldispatchobject[lFree] = OsXmlDispatchObject{a_szObjectName, a_szClassName, a_pvDispatchObj};
  return OS_STS_SUCCESS;
}

// --- Resolving a template ---------------------------------------------------------

EOSSTS COsXmlImpl::DispatchGetCallback(const char* a_szProperty, void** a_ppvObject,
                                       OsXmlCallbackFunction* a_ppfnCallback) {
  if (!a_szProperty) {
    XML_ASSERT("a_szProperty is null");
    return OS_STS_FAILURE;
  }
  if (!a_ppvObject) {
    XML_ASSERT("a_pvObject is null");
    return OS_STS_FAILURE;
  }
  if (!a_ppfnCallback) {
    XML_ASSERT("a_pvCallbackFunction is null");
    return OS_STS_FAILURE;
  }
  const char* pszDot = std::strchr(a_szProperty, '.');
  if (!pszDot) {
    XML_ASSERT("callback property must be 'object.function'...");
    return OS_STS_FAILURE;
  }
  const size_t sizetObject = static_cast<size_t>(pszDot - a_szProperty);
  const int iObject = static_cast<int>(sizetObject);

  // The object: a declared name (the first entry that begins with it), or the
  // address of a declared object.
  void* pvObject = nullptr;
  const char* szClass = nullptr;
  uintptr_t uptrObject = 0;
  const bool bAddress = IsHexPrefix(a_szProperty, sizetObject);
  if (bAddress && !ParseAddress(a_szProperty, sizetObject, &uptrObject)) {
    XML_ASSERT("object <%.*s> is not an address...", iObject, a_szProperty);
    return OS_STS_FAILURE;
  }
  if (!pod.m_posxmldispatchobject) {
    XML_ASSERT("Must call DispatchAddObject first (null list)...");
    return OS_STS_FAILURE;
  }
  // An empty object part would be a prefix of every name: it names none.
  for (const OsXmlDispatchObject* p = pod.m_posxmldispatchobject; sizetObject > 0 && p->pvDispatchObj; ++p) {
    if (bAddress ? reinterpret_cast<uintptr_t>(p->pvDispatchObj) == uptrObject
                 : OsXmlPrefixEqual(p->szObjectName, a_szProperty, sizetObject)) {
      pvObject = p->pvDispatchObj;
      szClass = bAddress ? nullptr : p->szClassName;
      break;
    }
  }
  if (!pvObject) {
    XML_ASSERT(
        "could not find <%.*s> in object list. Declare objects in DispatchAddObject() before calling "
        "DispatchLoad()",
        iObject, a_szProperty);
    return OS_STS_FAILURE;
  }

  // The function: the symbol "<class>_<function>" (the function alone after
  // an address), or the address of a function already found for this template.
  const char* pszFunction = pszDot + 1;
  const size_t sizetFunction = std::strlen(pszFunction);
  OsXmlCallbackFunction pfn = nullptr;
  char szSymbol[kSymbol] = "";
  if (IsHexPrefix(pszFunction, sizetFunction)) {
    uintptr_t uptrFunction = 0;
    if (ParseAddress(pszFunction, sizetFunction, &uptrFunction)) {
      for (int32_t l = 0; l < m_lCallbacksFound && !pfn; ++l) {
        for (const auto& pair : kPairs) {
          const OsXmlCallbackFunction pfnFound = m_posxmlcallbacksFound[l].*pair.pfnFunction;
          if (pfnFound && reinterpret_cast<uintptr_t>(pfnFound) == uptrFunction) pfn = pfnFound;
        }
      }
    }
    if (!pfn) {
      XML_ASSERT("callback function <%s> is not a function found for this template...", pszFunction);
      return OS_STS_FAILURE;
    }
  } else {
    const size_t sizetClass = szClass ? std::strlen(szClass) + 1 : 0;
    if (sizetClass + sizetFunction >= kSymbol) {
      XML_ASSERT("callback symbol <%.64s...> is too long...", a_szProperty);
      return OS_STS_FAILURE;
    }
    if (szClass) {
      std::memcpy(szSymbol, szClass, sizetClass - 1);
      szSymbol[sizetClass - 1] = '_';
    }
    std::memcpy(szSymbol + sizetClass, pszFunction, sizetFunction + 1);
    pfn = Lookup(szSymbol);
    if (!pfn) {
      XML_ASSERT("callback function <%s> evaluates to NULL", szSymbol);
      return OS_STS_FAILURE;
    }
  }
  *a_ppvObject = pvObject;
  *a_ppfnCallback = pfn;
  return OS_STS_SUCCESS;
}

// Fills the callback set of one template tag; what it leaves out of unknown
// and unordered comes from its parent's set.
EOSSTS COsXmlImpl::ResolveTag(COsXmlImpl& a_posxmlimplTemplate, int32_t a_lTag, OsXmlCallbacks* a_posxmlcallbacks,
                              const OsXmlCallbacks* a_posxmlcallbacksParent) {
  static constexpr const char* kszProperties[] = {"enter", "exit", "unknown", "unordered"};
  char szValue[kPropertyValue];
  auto read = [&](const char* a_szProperty) -> EOSSTS {
    const EOSSTS eossts = a_posxmlimplTemplate.PropertyOf(a_lTag, a_szProperty, szValue, sizeof(szValue));
    if (eossts == OS_STS_RESOURCE) {
      XML_ASSERT("xml>>> template property <%s> is %zu characters or longer...", a_szProperty, kPropertyValue);
    }
    return eossts;
  };
  for (int iPair = kEnter; iPair <= kUnordered; ++iPair) {
    const auto& pair = kPairs[iPair];
    const EOSSTS eossts = read(kszProperties[iPair]);
    if (eossts == OS_STS_RESOURCE) return OS_STS_FAILURE;
    if (eossts == OS_STS_SUCCESS) {
      const EOSSTS eosstsResolve =
          DispatchGetCallback(szValue, &(a_posxmlcallbacks->*pair.pvObject), &(a_posxmlcallbacks->*pair.pfnFunction));
      if (eosstsResolve != OS_STS_SUCCESS) return eosstsResolve;
    } else if (a_posxmlcallbacksParent && (iPair == kUnknown || iPair == kUnordered)) {
      a_posxmlcallbacks->*pair.pvObject = a_posxmlcallbacksParent->*pair.pvObject;
      a_posxmlcallbacks->*pair.pfnFunction = a_posxmlcallbacksParent->*pair.pfnFunction;
    }
  }
  // "user": an argument handed to the tag's callbacks, never called.
  const EOSSTS eossts = read("user");
  if (eossts == OS_STS_RESOURCE) return OS_STS_FAILURE;
  if (eossts == OS_STS_SUCCESS) {
    uintptr_t uptr = 0;
    if (IsHexPrefix(szValue, std::strlen(szValue))) {
      if (!ParseAddress(szValue, std::strlen(szValue), &uptr)) {
        XML_ASSERT("xml>>> user argument <%s> is not an address...", szValue);
        return OS_STS_FAILURE;
      }
    } else {
      uptr = reinterpret_cast<uintptr_t>(Lookup(szValue));
    }
    a_posxmlcallbacks->pvNameArg = reinterpret_cast<void*>(uptr);
  }
  return OS_STS_SUCCESS;
}

EOSSTS COsXmlImpl::DispatchLoad(const char* a_szTemplate, size_t a_sizetLength, void* a_hinstance) {
  if (!a_szTemplate) {
    XML_ASSERT("a_szTemplate is NULL...");
    return OS_STS_FAILURE;
  }
  if (!pod.m_posxmlTemplate) {
    pod.m_posxmlTemplate = OsMemNew<COsXml>("COsXml", kOsXmlModule, __LINE__);
    if (pod.m_posxmlTemplate && !pod.m_posxmlTemplate->ImplGet()) {
      OsMemDelete(pod.m_posxmlTemplate, kOsXmlModule, __LINE__);
      pod.m_posxmlTemplate = nullptr;
    }
    if (!pod.m_posxmlTemplate) {
      XML_ASSERT("new failed...");
      return OS_STS_FAILURE;
    }
    pod.m_posxmlTemplate->GrowAtomsSet(pod.m_lGrowTemplate);
  }
  COsXmlImpl& tpl = *pod.m_posxmlTemplate->ImplGet();
  pod.m_hinstanceCallbacks = a_hinstance;
  if (tpl.Load(a_szTemplate, a_sizetLength) != OS_STS_SUCCESS) {
    XML_ASSERT("DocumentLoad failed...");
    return OS_STS_FAILURE;
  }
  const int32_t lAtoms = tpl.pod.m_lAtomsInUse;
  if (lAtoms == 0) {
    XML_ASSERT("xml>>> the template has no tag...");
    return OS_STS_FAILURE;
  }
  auto* posxmlcallbacks = static_cast<OsXmlCallbacks*>(
      OsXmlAlloc(static_cast<size_t>(lAtoms + 1) * sizeof(OsXmlCallbacks), OS_LOG_MEM_VIRTUAL, __LINE__));
  if (!posxmlcallbacks) {
    XML_ASSERT("OsMemAlloc failed...");
    return OS_STS_FAILURE;
  }
  // The block hangs on the first tag from the start, so a reload or a free
  // releases it whatever happens below.
  OsXmlAtom* posxmlatom = tpl.pod.m_posxmlatom;
  posxmlatom[0].pCallbacks = posxmlcallbacks;

  // The first top-level tag's subtree, in document order; later top-level
  // tags get no callbacks.
  const int32_t lEnd = posxmlatom[0].lNext >= 0 ? posxmlatom[0].lNext : lAtoms;
  const OsXmlCallbacks* aposxmlcallbacksLevel[OS_XML_MAX_DEPTH] = {};
  int32_t lSet = 0;
  EOSSTS eossts = OS_STS_SUCCESS;
  for (int32_t l = 0; l < lEnd && eossts == OS_STS_SUCCESS; ++l) {
    if (posxmlatom[l].eosxmltype != OS_XML_TYPE_TAG) continue;
    OsXmlCallbacks* posxmlcallbacksTag = &posxmlcallbacks[lSet++];
    posxmlatom[l].pCallbacks = posxmlcallbacksTag;
    const int32_t lDepth = posxmlatom[l].lDepth;
    aposxmlcallbacksLevel[lDepth] = posxmlcallbacksTag;
    m_posxmlcallbacksFound = posxmlcallbacks;
    m_lCallbacksFound = lSet;
    eossts = ResolveTag(tpl, l, posxmlcallbacksTag, lDepth > 0 ? aposxmlcallbacksLevel[lDepth - 1] : nullptr);
  }
  m_posxmlcallbacksFound = nullptr;
  m_lCallbacksFound = 0;
  if (eossts != OS_STS_SUCCESS) return eossts;
  return tpl.NodeReset();
}

EOSSTS COsXmlImpl::DispatchFree() {
  if (!pod.m_posxmlTemplate) return OS_STS_SUCCESS;
  OsMemDelete(pod.m_posxmlTemplate, kOsXmlModule, __LINE__);
  pod.m_posxmlTemplate = nullptr;
  pod.m_lDispatchObjects = 0;
  OsXmlFree(pod.m_posxmldispatchobject, OS_LOG_MEM_VIRTUAL, __LINE__);
  pod.m_posxmldispatchobject = nullptr;
  return OS_STS_SUCCESS;
}

// --- The walk -------------------------------------------------------------------------

EOSSTS COsXmlImpl::Call(const OsXmlCallbacks* a_posxmlcallbacks, int a_iPair, int32_t a_lDepth, void* a_pvArgument) {
  if (!a_posxmlcallbacks) return OS_STS_SUCCESS;
  void* pvObject = a_posxmlcallbacks->*kPairs[a_iPair].pvObject;
  const OsXmlCallbackFunction pfn = a_posxmlcallbacks->*kPairs[a_iPair].pfnFunction;
  if (!pvObject || !pfn) return OS_STS_SUCCESS;
  OsXmlCallback osxmlcallback{
      pvObject,    pod.m_posxml, a_lDepth, NodeNameTerminate(), NodeDataTerminate(), a_posxmlcallbacks->pvNameArg,
      a_pvArgument};
  const EOSSTS eossts = pfn(&osxmlcallback);
  NodeNameRestore();
  NodeDataRestore();
  return eossts;
}

void COsXmlImpl::CursorRestore(int32_t a_lLevel) {
  while (pod.m_lCurrentNode > a_lLevel) pod.m_alNode[pod.m_lCurrentNode--] = -1;
}

EOSSTS COsXmlImpl::Dispatch(void* a_pvArgument) {
  COsXmlImpl* posxmlimplTemplate = pod.m_posxmlTemplate ? pod.m_posxmlTemplate->ImplGet() : nullptr;
  if (!posxmlimplTemplate || pod.m_lState != OS_XML_STATE_LOADED || !posxmlimplTemplate->pod.m_bLoaded ||
      posxmlimplTemplate->pod.m_lAtomsInUse == 0) {
    XML_ASSERT("Must call DispatchLoad first...");
    return OS_STS_FAILURE;
  }
  if (!pod.m_bLoaded) {
    XML_ASSERT("Must call COsXmlImpl::DocumentLoad first...");
    return OS_STS_FAILURE;
  }
  if (Current() < 0) return OS_STS_NOTFOUND;

  const COsXmlImpl& tpl = *posxmlimplTemplate;
  const OsXmlAtom* T = tpl.pod.m_posxmlatom;
  const OsXmlAtom* D = pod.m_posxmlatom;
  const int32_t lCallerLevel = pod.m_lCurrentNode;
  // The walk runs above the caller's level, which keeps the start tag.
  EOSSTS eossts = NodePush();
  if (eossts != OS_STS_SUCCESS) return eossts;

  int32_t alTemplate[OS_XML_MAX_DEPTH];  // the template cursor at each depth of the walk
  bool abFound[OS_XML_MAX_DEPTH];
  int32_t lDepth = 0;
  alTemplate[0] = 0;
  auto sets = [&](int32_t a_lTag) { return T[a_lTag].pCallbacks; };
  auto parentSets = [&](int32_t a_lDepth, int32_t a_lTopLevel) {
    return sets(a_lDepth > 0 ? alTemplate[a_lDepth - 1] : a_lTopLevel);
  };
  auto nextCyclic = [&](int32_t a_lTag, int32_t a_lDepth) {
    if (T[a_lTag].lNext >= 0) return T[a_lTag].lNext;
    return a_lDepth > 0 ? tpl.FirstChild(alTemplate[a_lDepth - 1]) : 0;
  };
  auto namesEqual = [&](const OsXmlAtom& a_d, const OsXmlAtom& a_t) {
    return a_d.lName == a_t.lName && std::memcmp(pod.m_szDocument + a_d.szName, tpl.pod.m_szDocument + a_t.szName,
                                                 static_cast<size_t>(a_d.lName)) == 0;
  };
#define XML_CALL(a_sets, a_pair, a_depth)                       \
  do {                                                          \
    eossts = Call((a_sets), (a_pair), (a_depth), a_pvArgument); \
    if (eossts != OS_STS_SUCCESS) {                             \
      CursorRestore(lCallerLevel);                              \
      return eossts;                                            \
    }                                                           \
  } while (false)

  for (;;) {
    // Match the document's current tag among the template tags of its level.
    const OsXmlAtom& d = D[Current()];
    const int32_t lStart = alTemplate[lDepth];
    int32_t t = lStart;
    bool bOutOfOrder = false;
    bool bFound = false;
    for (;;) {
      if (namesEqual(d, T[t])) {
        bFound = true;
        break;
      }
      bOutOfOrder = true;
      t = nextCyclic(t, lDepth);
      if (t == lStart) break;
    }
    alTemplate[lDepth] = t;
    abFound[lDepth] = bFound;
    if (!bFound) {
      XML_CALL(parentSets(lDepth, 0), kUnknown, lDepth);
    } else {
      if (bOutOfOrder) XML_CALL(parentSets(lDepth, t), kUnordered, lDepth);
      XML_CALL(sets(t), kEnter, lDepth);
      if (FirstChild(Current()) >= 0) {
        eossts = NodePush();
        if (eossts != OS_STS_SUCCESS) {
          CursorRestore(lCallerLevel);
          return eossts;
        }
        NodeChild();
        const int32_t lTemplateChild = tpl.FirstChild(t);
        if (lTemplateChild >= 0) {
          alTemplate[++lDepth] = lTemplateChild;
          continue;
        }
        // The counterpart expects no children: each goes to its unknown
        // callback, without their subtrees.
        do {
          XML_CALL(sets(t), kUnknown, lDepth + 1);
        } while (NodeNext() == OS_STS_SUCCESS);
        NodePop();
      }
    }
    // Leave the tag, and its parents while they have no next sibling.
    for (;;) {
      if (abFound[lDepth]) XML_CALL(sets(alTemplate[lDepth]), kExit, lDepth);
      if (lDepth == 0) {
        CursorRestore(lCallerLevel);
        return OS_STS_SUCCESS;
      }
      if (NodeNext() == OS_STS_SUCCESS) {
        alTemplate[lDepth] = nextCyclic(alTemplate[lDepth], lDepth);
        break;
      }
      NodePop();
      --lDepth;
    }
  }
#undef XML_CALL
}
