// The document object's life, the parser behind DocumentLoad, the declaration
// properties and the atom dump.
#include "xml/os_cosxmlimpl.h"

#include "file/os_cosfile.h"
#include "log/os_coslog.h"
#include "mem/os_cosmem.h"

#include <algorithm>
#include <bit>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr int32_t kGrowDefault = 256;
constexpr int32_t kGrowDeclarations = 8;

bool IsLeadingBlank(char a_ch) { return a_ch == '\t' || a_ch == '\n' || a_ch == '\r' || a_ch == ' '; }

// The copy of a document is followed by this many zero bytes (its terminator
// first), so the searches below may look a little past a position without a
// bounds check per character: they never look for a zero byte, so nothing
// past the end matches, and they never read beyond the padding.
constexpr size_t kPadding = 16;

// The first a_ch from a_sizetFrom on in the padded copy a_sz of a_sizetLength
// characters, or a_sizetLength (a_sizetFrom at most a_sizetLength). Names and
// values are short: their first 16 characters are compared here one by one,
// eight to a step (a fuller unrolling made the loop larger and no faster),
// and only a longer search calls memchr. Branches suit this better
// than computing the position from a whole word at once: the next search
// starts where this one ends, and a predicted branch lets the processor run on
// where a computed position would make it wait.
inline size_t Find(const char* a_sz, size_t a_sizetFrom, size_t a_sizetLength, char a_ch) {
  const char* pch = a_sz + a_sizetFrom;
#pragma GCC unroll 8
  for (size_t i = 0; i < 16; ++i) {
    if (pch[i] == a_ch) return a_sizetFrom + i;
  }
  const size_t sizetFar = a_sizetFrom + 16;
  if (sizetFar >= a_sizetLength) return a_sizetLength;
  const void* pv = std::memchr(a_sz + sizetFar, a_ch, a_sizetLength - sizetFar);
  return pv ? static_cast<size_t>(static_cast<const char*>(pv) - a_sz) : a_sizetLength;
}

// Words are read low byte first: a text's first character is the word's lowest byte.
static_assert(std::endian::native == std::endian::little, "the name compare assumes little-endian words");

inline uint64_t Word(const char* a_pch) {
  uint64_t u64;
  std::memcpy(&u64, a_pch, sizeof(u64));
  return u64;
}

// True when the a_sizet characters at a_pch1 and a_pch2 in the padded copy
// are the same; a word at a time, without a call for names of a few
// characters. The last word may reach past a name (never past the padding)
// and is compared only over the name's characters.
inline bool SameText(const char* a_pch1, const char* a_pch2, size_t a_sizet) {
  for (; a_sizet >= 8; a_sizet -= 8, a_pch1 += 8, a_pch2 += 8) {
    if (Word(a_pch1) != Word(a_pch2)) return false;
  }
  const uint64_t u64Mask = (uint64_t{1} << (8 * a_sizet)) - 1;  // a_sizet < 8
  return ((Word(a_pch1) ^ Word(a_pch2)) & u64Mask) == 0;
}

int32_t Pos(size_t a_sizet) { return static_cast<int32_t>(a_sizet); }

// Writing its atoms is what the load of a large document waits for: each new
// cache line of the array is first read from memory before an atom goes in.
// Asking for the line this many atoms ahead, for writing, lets those reads
// overlap the parsing (a 10 MB document of properties loads in half the time).
constexpr size_t kPrefetchAtoms = 64;

// A hint to fetch the line a_sizetAhead bytes after a_pv for writing. The
// address may lie past the block: the hint never faults and reads nothing.
inline void PrefetchForWrite(const void* a_pv, size_t a_sizetAhead) {
#if defined(__GNUC__)
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(a_pv) + a_sizetAhead), 1);
#else
  (void)a_pv;
  (void)a_sizetAhead;
#endif
}

// One property from a_sizetName on: its name runs to the next "=", which a
// single quote follows; the value runs to the next single quote and is not
// empty. The spans are set as far as the reading got.
enum class EProperty { kOk, kNoEquals, kNoQuote, kNoClosing };
struct PropertySpans {
  size_t sizetEquals;  // the "=" (or where the search stopped)
  size_t sizetValue;   // the first character inside the quotes
  size_t sizetClose;   // the closing quote (or where the search stopped)
};

inline EProperty ReadProperty(const char* s, size_t a_sizetName, size_t n, PropertySpans* a_pspans) {
  PropertySpans& spans = *a_pspans;
  spans.sizetEquals = Find(s, a_sizetName, n, '=');
  if (spans.sizetEquals == a_sizetName || spans.sizetEquals == n) return EProperty::kNoEquals;
  // At the end of the text this reads the terminator, which is no quote.
  if (s[spans.sizetEquals + 1] != '\'') return EProperty::kNoQuote;
  spans.sizetValue = spans.sizetEquals + 2;
  spans.sizetClose = Find(s, spans.sizetValue, n, '\'');
  if (spans.sizetClose == spans.sizetValue || spans.sizetClose == n) return EProperty::kNoClosing;
  return EProperty::kOk;
}

}  // namespace

void* OsXmlAlloc(size_t a_sizetSize, int32_t a_eoslogflag, int32_t a_lLine) {
  COsMem* posmem = OsServicesMem();
  return posmem ? posmem->OsMemAlloc(a_sizetSize, kOsXmlModule, a_lLine, a_eoslogflag, true) : nullptr;
}

void OsXmlFree(void* a_pv, int32_t a_eoslogflag, int32_t a_lLine) {
  if (!a_pv) return;
  if (COsMem* posmem = OsServicesMem()) posmem->OsMemFree(a_pv, kOsXmlModule, a_lLine, a_eoslogflag, true);
}

void* OsXmlGrow(void* a_pvOld, size_t a_sizetKeep, size_t a_sizetNew, int32_t a_eoslogflag, int32_t a_lLine) {
  void* pvNew = OsXmlAlloc(a_sizetNew, a_eoslogflag, a_lLine);
  if (!pvNew) return nullptr;
  if (a_pvOld) {
    std::memcpy(pvNew, a_pvOld, a_sizetKeep);
    OsXmlFree(a_pvOld, a_eoslogflag, a_lLine);
  }
  return pvNew;
}

// --- Object life ---------------------------------------------------------------

COsXmlImpl::COsXmlImpl(COsXml* a_posxml) : pod{} {
  pod.m_lState = OS_XML_STATE_FREE;
  pod.m_lGrowAtoms = kGrowDefault;
  pod.m_lGrowTemplate = kGrowDefault;
  pod.m_posxml = a_posxml;
  std::fill(std::begin(pod.m_alNode), std::end(pod.m_alNode), -1);
}

COsXmlImpl::~COsXmlImpl() {
  DocumentFree();
  DispatchFree();
  OsXmlFree(pod.m_szDocument, OS_LOG_MEM_NORMAL, __LINE__);
  OsXmlFree(pod.m_posxmlatom, OS_LOG_MEM_NORMAL, __LINE__);
  OsXmlFree(pod.m_posxmlatomDeclaration, OS_LOG_MEM_NORMAL, __LINE__);
  OsXmlFree(pod.m_posxmldispatchobject, OS_LOG_MEM_VIRTUAL, __LINE__);
  OsMemDelete(pod.m_posfileCallbacks, kOsXmlModule, __LINE__);
}

COsXml::COsXml() : m_posxmlimpl(OsMemNew<COsXmlImpl>("COsXmlImpl", kOsXmlModule, __LINE__, this)) {}

COsXml::~COsXml() { OsMemDelete(m_posxmlimpl, kOsXmlModule, __LINE__); }

// The callback sets of a template are one block, the one the first atom points to.
void COsXmlImpl::ReleaseCallbacks() {
  if (!pod.m_posxmlatom || !pod.m_posxmlatom[0].pCallbacks) return;
  OsXmlFree(pod.m_posxmlatom[0].pCallbacks, OS_LOG_MEM_VIRTUAL, __LINE__);
  for (int32_t l = 0; l < pod.m_lAtomsInUse; ++l) pod.m_posxmlatom[l].pCallbacks = nullptr;
}

// The parsed document is forgotten: atoms, declarations, cursor, callbacks.
void COsXmlImpl::Forget() {
  ReleaseCallbacks();
  pod.m_lAtomsInUse = 0;
  pod.m_lDeclarationsInUse = 0;
  pod.m_lCurrentNode = 0;
  std::fill(std::begin(pod.m_alNode), std::end(pod.m_alNode), -1);
  pod.m_bLoaded = false;
  pod.m_pchNameSaved = pod.m_pchDataSaved = nullptr;
}

// The copy goes with its capacity, so that nothing is ever read from a
// buffer whose capacity no longer says what it holds.
void COsXmlImpl::ReleaseCopy() {
  OsXmlFree(pod.m_szDocument, OS_LOG_MEM_NORMAL, __LINE__);
  pod.m_szDocument = nullptr;
  pod.m_sizetDocumentAllocated = 0;
}

void COsXmlImpl::DocumentFree() {
  Forget();
  ReleaseCopy();
  pod.m_lState = OS_XML_STATE_FREE;
}

void COsXmlImpl::StateSetSkip() {
  if (pod.m_lState != OS_XML_STATE_FREE) {
    OsLogPrintf(OsServicesLog(), kOsXmlModule, __LINE__, OS_LOG_ERROR, "Setting to skip something that wasn't free...");
  }
  pod.m_lState = OS_XML_STATE_SKIP;
}

int32_t COsXmlImpl::GrowAtomsSet(int32_t a_lGrow) {
  const int32_t lPrevious = pod.m_lGrowAtoms;
  if (a_lGrow >= kGrowDefault) pod.m_lGrowAtoms = a_lGrow;
  return lPrevious;
}

int32_t COsXmlImpl::GrowTemplateSet(int32_t a_lGrow) {
  const int32_t lPrevious = pod.m_lGrowTemplate;
  if (a_lGrow >= kGrowDefault) pod.m_lGrowTemplate = a_lGrow;
  return lPrevious;
}

// --- Parser --------------------------------------------------------------------

// Room for one more atom, the text read up to a_sizetPosition of a_sizetLength.
// The array grows by its own size, at least by the growth step, so a document
// of n atoms costs O(log n) copies of O(n) in all. It grows at once to what the
// rest of the text will need at the density read so far, plus an eighth, when
// that is more: a large document of like parts then costs one or two
// allocations and copies, not one per doubling, each with fresh pages to fault
// in. An atom takes at least three characters (a tag "<a>" or "<a/", a
// property " a='1'" more), which bounds the guess when the start was dense.
bool COsXmlImpl::GrowAtoms(size_t a_sizetPosition, size_t a_sizetLength) {
  int64_t s64Want = int64_t{pod.m_lAllocatedAtoms} + std::max<int64_t>(pod.m_lGrowAtoms, pod.m_lAllocatedAtoms);
  if (a_sizetPosition > 0 && a_sizetPosition < a_sizetLength) {
    const int64_t s64Rest = static_cast<int64_t>(a_sizetLength - a_sizetPosition);
    const int64_t s64Density = int64_t{pod.m_lAtomsInUse} * s64Rest / static_cast<int64_t>(a_sizetPosition);
    const int64_t s64Guess = pod.m_lAtomsInUse + std::min(s64Density + s64Density / 8, s64Rest / 3 + 1);
    s64Want = std::max(s64Want, s64Guess);
  }
  const int32_t lCapacity = static_cast<int32_t>(std::min<int64_t>(s64Want, std::numeric_limits<int32_t>::max()));
  OsXmlAtom* posxmlatom = nullptr;
  if (lCapacity > pod.m_lAllocatedAtoms && static_cast<uint64_t>(lCapacity) <= SIZE_MAX / sizeof(OsXmlAtom)) {
    posxmlatom = static_cast<OsXmlAtom*>(
        OsXmlGrow(pod.m_posxmlatom, static_cast<size_t>(pod.m_lAtomsInUse) * sizeof(OsXmlAtom),
                  static_cast<size_t>(lCapacity) * sizeof(OsXmlAtom), OS_LOG_MEM_NORMAL, __LINE__));
  }
  if (!posxmlatom) {
    XML_ASSERT("XML abort...out of memory. pos=<%d>", Pos(a_sizetPosition));
    return false;
  }
  pod.m_posxmlatom = posxmlatom;
  pod.m_lAllocatedAtoms = lCapacity;
  return true;
}

inline bool COsXmlImpl::AppendAtom(EOSXMLTYPE a_eosxmltype, int32_t a_lDepth, size_t a_sizetName, size_t a_sizetNameEnd,
                                   size_t a_sizetPosition, size_t a_sizetLength) {
  if (pod.m_lAtomsInUse >= pod.m_lAllocatedAtoms && !GrowAtoms(a_sizetPosition, a_sizetLength)) return false;
  const int32_t lIndex = pod.m_lAtomsInUse++;
  PrefetchForWrite(pod.m_posxmlatom + lIndex, kPrefetchAtoms * sizeof(OsXmlAtom));
  pod.m_posxmlatom[lIndex] =
      OsXmlAtom{a_eosxmltype, a_lDepth, lIndex, Pos(a_sizetName), Pos(a_sizetNameEnd - a_sizetName), 0, 0, -1, nullptr};
  return true;
}

bool COsXmlImpl::AppendDeclaration(size_t a_sizetName, size_t a_sizetNameEnd, size_t a_sizetValue,
                                   size_t a_sizetValueEnd, size_t a_sizetPosition) {
  if (pod.m_lDeclarationsInUse >= pod.m_lAllocatedDeclarations) {
    const int32_t lCapacity = pod.m_lAllocatedDeclarations + kGrowDeclarations;
    auto* posxmlatom = static_cast<OsXmlAtom*>(
        OsXmlGrow(pod.m_posxmlatomDeclaration, static_cast<size_t>(pod.m_lDeclarationsInUse) * sizeof(OsXmlAtom),
                  static_cast<size_t>(lCapacity) * sizeof(OsXmlAtom), OS_LOG_MEM_NORMAL, __LINE__));
    if (!posxmlatom) {
      XML_ASSERT("XML abort...out of memory. pos=<%d>", Pos(a_sizetPosition));
      return false;
    }
    pod.m_posxmlatomDeclaration = posxmlatom;
    pod.m_lAllocatedDeclarations = lCapacity;
  }
  const int32_t lIndex = pod.m_lDeclarationsInUse++;
  pod.m_posxmlatomDeclaration[lIndex] = OsXmlAtom{OS_XML_TYPE_PROPERTY,
                                                  0,
                                                  lIndex,
                                                  Pos(a_sizetName),
                                                  Pos(a_sizetNameEnd - a_sizetName),
                                                  Pos(a_sizetValue),
                                                  Pos(a_sizetValueEnd - a_sizetValue),
                                                  -1,
                                                  nullptr};
  return true;
}

EOSSTS COsXmlImpl::Load(const char* a_szDocument, size_t a_sizetLength) {
  if (!a_szDocument) {
    XML_ASSERT("a_szDocument is null...");
    return OS_STS_FAILURE;
  }
  if (a_sizetLength < 7) {
    XML_ASSERT("a_lDocumentLength is too small...");
    return OS_STS_FAILURE;
  }
  if (a_sizetLength >= OS_XML_MAX_DOCUMENT) {
    XML_ASSERT("a_lDocumentLength is too large...%zu", a_sizetLength);
    return OS_STS_FAILURE;
  }

  Forget();

  size_t sizetSkip = 0;
  while (sizetSkip < a_sizetLength && IsLeadingBlank(a_szDocument[sizetSkip])) ++sizetSkip;
  const size_t sizetLength = a_sizetLength - sizetSkip;

  if (!pod.m_szDocument || sizetLength >= pod.m_sizetDocumentAllocated) {
    ReleaseCopy();
    pod.m_sizetDocumentAllocated = sizetLength + static_cast<size_t>(pod.m_lGrowAtoms);
    pod.m_szDocument =
        static_cast<char*>(OsXmlAlloc(pod.m_sizetDocumentAllocated + kPadding, OS_LOG_MEM_NORMAL, __LINE__));
    if (!pod.m_szDocument) {
      pod.m_sizetDocumentAllocated = 0;
      XML_ASSERT("OsMemAlloc failed...");
      return OS_STS_RESOURCE;
    }
  }
  std::memcpy(pod.m_szDocument, a_szDocument + sizetSkip, sizetLength);
  std::memset(pod.m_szDocument + sizetLength, 0, kPadding);  // the terminator and the padding

  const EOSSTS eossts = Parse(sizetLength);
  if (eossts != OS_STS_SUCCESS) {
    // Nothing of the failed text stays: no copy, no atoms, no cursor.
    ReleaseCopy();
    if (pod.m_posxmlatom) {
      std::memset(pod.m_posxmlatom, 0, static_cast<size_t>(pod.m_lAtomsInUse) * sizeof(OsXmlAtom));
    }
    return eossts;
  }
  pod.m_bLoaded = true;
  pod.m_alNode[0] = pod.m_lAtomsInUse > 0 ? 0 : -1;
  pod.m_lState = OS_XML_STATE_LOADED;
  return OS_STS_SUCCESS;
}

// One pass over the copy m_szDocument[0, n). Every abort logs its message with
// the position it names and returns OS_STS_FAILURE.
EOSSTS COsXmlImpl::Parse(size_t n) {
  const char* s = pod.m_szDocument;
  if (n == 0 || s[0] != '<') {
    XML_ASSERT("XML abort...first char not <");
    return OS_STS_FAILURE;
  }
  int32_t lDepth = -1;
  int32_t alOpen[OS_XML_MAX_DEPTH];      // atom index of the open tag at each depth
  int32_t alLast[OS_XML_MAX_DEPTH + 1];  // last tag seen at each depth under the open tags
  alLast[0] = -1;                        // a tag's opening clears the level below it

  // A tag ends its opening part at q ('>' or '/'): where scanning resumes.
  auto endOpening = [&](size_t q) -> size_t {
    OsXmlAtom& atom = pod.m_posxmlatom[alOpen[lDepth]];
    if (s[q] == '>') {
      atom.szData = Pos(q + 1);
      return q + 1;
    }
    // "/": the tag closes itself; the ">" after it is taken as read, but never
    // beyond the end of the text.
    const size_t sizetNext = std::min(q + 2, n);
    atom.szData = Pos(sizetNext);
    atom.lData = 0;
    --lDepth;
    return sizetNext;
  };

  size_t p = Find(s, 0, n, '<');
  while (p < n) {
    const char chKind = s[p + 1];  // the terminator when p is the last character
    size_t sizetNext;
    if (chKind == '!') {
      // CDATA: only inside a tag, whose data becomes its content.
      if (p + 9 >= n) {
        XML_ASSERT("XML abort...invalid CDATA section. pos=<%d>", Pos(p + 1));
        return OS_STS_FAILURE;
      }
      if (std::memcmp(s + p + 2, "[CDATA[", 7) != 0) {
        XML_ASSERT("XML abort...invalid CDATA section. pos=<%d>", Pos(p + 9));
        return OS_STS_FAILURE;
      }
      if (lDepth < 0) {
        XML_ASSERT("XML abort...invalid CDATA section. pos=<%d>", Pos(p + 1));
        return OS_STS_FAILURE;
      }
      const size_t sizetContent = p + 9;
      size_t sizetEnd = sizetContent;
      for (;; ++sizetEnd) {
        sizetEnd = Find(s, sizetEnd, n, ']');
        if (sizetEnd + 2 >= n) {
          sizetEnd = n;
          break;
        }
        if (s[sizetEnd + 1] == ']' && s[sizetEnd + 2] == '>') break;
      }
      if (sizetEnd == n) break;  // unterminated: the open tag fails the nesting check
      OsXmlAtom& atom = pod.m_posxmlatom[alOpen[lDepth]];
      atom.szData = Pos(sizetContent);
      atom.lData = ~Pos(sizetEnd - sizetContent);
      sizetNext = sizetEnd + 3;
    } else if (chKind == '/') {
      const size_t c = p + 2;
      if (lDepth < 0) {
        XML_ASSERT("XML abort...more closing tags than opens. pos=<%d>", Pos(c));
        return OS_STS_FAILURE;
      }
      const size_t g = Find(s, c, n, '>');
      if (c >= n || g == c || g == n) {
        XML_ASSERT("XML abort...didn't find '>' in closing tag.  pos=<%d>", Pos(c));
        return OS_STS_FAILURE;
      }
      OsXmlAtom& atom = pod.m_posxmlatom[alOpen[lDepth]];
      const size_t sizetName = static_cast<size_t>(atom.lName);
      // Compared only over the opening name's length, and only when the
      // closing name is at least that long: never past its ">".
      if (g - c < sizetName || !SameText(s + atom.szName, s + c, sizetName)) {
        XML_ASSERT("XML abort...tags out of synch (closing doesn't match opening) %d %d %d %.64s", atom.szName, Pos(c),
                   Pos(n), s);
        return OS_STS_FAILURE;
      }
      if (atom.lData < 0) {
        atom.lData = ~atom.lData;
      } else {
        atom.lData = std::max(0, Pos(p) - atom.szData);
      }
      --lDepth;
      sizetNext = g + 1;
    } else if (chKind == '?') {
      // Declaration: properties from the first character on.
      size_t a = p + 2;
      for (;;) {
        PropertySpans spans;
        switch (ReadProperty(s, a, n, &spans)) {
          case EProperty::kNoEquals:
            XML_ASSERT("XML abort...didn't find '=' in property name. pos=<%d>", Pos(spans.sizetEquals));
            return OS_STS_FAILURE;
          case EProperty::kNoQuote:
            XML_ASSERT("XML abort...expected single quote. pos=<%d>", Pos(spans.sizetEquals + 1));
            return OS_STS_FAILURE;
          case EProperty::kNoClosing:
            XML_ASSERT("XML abort...didn't find ending single quote in property. pos=<%d>", Pos(spans.sizetValue));
            return OS_STS_FAILURE;
          case EProperty::kOk: break;
        }
        const size_t w = spans.sizetClose;
        if (!AppendDeclaration(a, spans.sizetEquals, spans.sizetValue, w, p + 1)) return OS_STS_FAILURE;
        const char chAfter = w + 1 < n ? s[w + 1] : '\0';
        if (w + 1 < n && chAfter == ' ') {
          a = w + 2;
          continue;
        }
        if (w + 1 < n && chAfter == '?') {
          if (w + 2 >= n || s[w + 2] != '>') {
            XML_ASSERT("XML abort...expected '>'. pos=<%d>", Pos(w + 2));
            return OS_STS_FAILURE;
          }
          sizetNext = w + 3;
          while (sizetNext < n && (s[sizetNext] == '\n' || s[sizetNext] == ' ' || s[sizetNext] == '\t')) ++sizetNext;
          break;
        }
        XML_ASSERT("XML abort...expected '?' character. pos=<%d>", Pos(w + 1));
        return OS_STS_FAILURE;
      }
    } else {
      // Opening tag: the name runs to the first blank, "/" or ">".
      if (++lDepth >= OS_XML_MAX_DEPTH) {
        XML_ASSERT("XML abort...exceeded max tag depth. pos=<%d>", Pos(p + 1));
        return OS_STS_FAILURE;
      }
      size_t q = p + 1;
      while (q < n && s[q] != ' ' && s[q] != '/' && s[q] != '>') ++q;
      if (q == p + 1 || q == n) {
        XML_ASSERT("XML abort...can't find ' ' or '>' or '/>' in tag. pos=<%d>", Pos(p + 1));
        return OS_STS_FAILURE;
      }
      if (!AppendAtom(OS_XML_TYPE_TAG, lDepth, p + 1, q, p + 1, n)) return OS_STS_FAILURE;
      const int32_t lTag = pod.m_lAtomsInUse - 1;
      alOpen[lDepth] = lTag;
      if (alLast[lDepth] >= 0) pod.m_posxmlatom[alLast[lDepth]].lNext = lTag;
      alLast[lDepth] = lTag;
      alLast[lDepth + 1] = -1;

      // Properties: one blank, a name up to "=", a value in single quotes.
      while (s[q] == ' ') {
        const size_t a = q + 1;
        PropertySpans spans;
        switch (ReadProperty(s, a, n, &spans)) {
          case EProperty::kNoEquals:
            XML_ASSERT("XML abort...can't find '=' in property. pos=<%d>", Pos(a));
            return OS_STS_FAILURE;
          case EProperty::kNoQuote:
            XML_ASSERT("XML abort...can't find ' after '=' in property (spaces after = not allowed). pos=<%d>",
                       Pos(spans.sizetEquals + 1));
            return OS_STS_FAILURE;
          case EProperty::kNoClosing:
            XML_ASSERT("XML abort...can't find closing ' in property data.  pos=<%d>", Pos(spans.sizetClose));
            return OS_STS_FAILURE;
          case EProperty::kOk: break;
        }
        if (!AppendAtom(OS_XML_TYPE_PROPERTY, lDepth, a, spans.sizetEquals, q, n)) return OS_STS_FAILURE;
        OsXmlAtom& atom = pod.m_posxmlatom[pod.m_lAtomsInUse - 1];
        atom.szData = Pos(spans.sizetValue);
        atom.lData = Pos(spans.sizetClose - spans.sizetValue);
        const size_t w = spans.sizetClose;
        q = w + 1;
        if (s[q] != ' ' && s[q] != '>' && s[q] != '/') {  // the terminator when q is the end
          XML_ASSERT("XML abort...expected closing bracket '>' or '/>'.  pos=<%d>", Pos(q));
          return OS_STS_FAILURE;
        }
      }
      sizetNext = endOpening(q);
    }
    p = Find(s, sizetNext, n, '<');
  }
  if (lDepth != -1) {
    XML_ASSERT("XML abort...nesting problem in document.");
    return OS_STS_FAILURE;
  }
  return OS_STS_SUCCESS;
}

// --- Declarations and dump ---------------------------------------------------------

bool OsXmlPrefixEqual(const char* a_szText, const char* a_pchName, size_t a_sizetName) {
  return strnlen(a_szText, a_sizetName) == a_sizetName && std::memcmp(a_szText, a_pchName, a_sizetName) == 0;
}

EOSSTS COsXmlImpl::DocumentGetProperty(const char* a_szProperty, char* a_szValue, size_t a_sizetValue) {
  if (!a_szProperty) {
    XML_ASSERT("a_szProperty is null...");
    return OS_STS_FAILURE;
  }
  if (!a_szValue) {
    XML_ASSERT("a_szValue is null...");
    return OS_STS_FAILURE;
  }
  if (a_sizetValue == 0) {
    XML_ASSERT("a_lValue is too small...%zu", a_sizetValue);
    return OS_STS_FAILURE;
  }
  if (!pod.m_bLoaded) {
    XML_ASSERT("Must call COsXmlImpl::Load first...");
    a_szValue[0] = '\0';
    return OS_STS_FAILURE;
  }
  a_szValue[0] = '\0';
  if (!pod.m_posxmlatomDeclaration) return OS_STS_NOTFOUND;
  for (int32_t l = 0; l < pod.m_lDeclarationsInUse; ++l) {
    const OsXmlAtom& atom = pod.m_posxmlatomDeclaration[l];
    if (!OsXmlPrefixEqual(a_szProperty, pod.m_szDocument + atom.szName, static_cast<size_t>(atom.lName))) continue;
    if (a_sizetValue <= static_cast<size_t>(atom.lData)) return OS_STS_RESOURCE;
    std::memcpy(a_szValue, pod.m_szDocument + atom.szData, static_cast<size_t>(atom.lData));
    a_szValue[atom.lData] = '\0';
    return OS_STS_SUCCESS;
  }
  return OS_STS_FAILURE;
}

namespace {

const char* TypeName(EOSXMLTYPE a_eosxmltype) {
  switch (a_eosxmltype) {
    case OS_XML_TYPE_UNDEFINED: return "OS_XML_TYPE_UNDEFINED";
    case OS_XML_TYPE_TAG: return "OS_XML_TYPE_TAG";
    case OS_XML_TYPE_PROPERTY: return "OS_XML_TYPE_PROPERTY";
    case OS_XML_TYPE_TEXT: return "OS_XML_TYPE_TEXT";
    case OS_XML_TYPE_LAST: return "OS_XML_TYPE_LAST";
  }
  return "<<invalid>>";
}

void DumpAtom(const OsXmlAtom* a_posxmlatom, const char* a_szDocument) {
  const char* szLine = "-------------------------------------------------------\n";
  std::printf("%s", szLine);
  std::printf("OsXmlAtom : this=0x%s\n", OsMemPointerText(a_posxmlatom).c_str());
  if (a_posxmlatom) {
    const OsXmlAtom& atom = *a_posxmlatom;
    std::printf("eosxmltype=%s\n", TypeName(atom.eosxmltype));
    std::printf("lDepth=%ld lIndex=%ld\n", static_cast<long>(atom.lDepth), static_cast<long>(atom.lIndex));
    if (a_szDocument) {
      std::printf("szName,lName=%ld,%ld \"%.*s\"\n", static_cast<long>(atom.szName), static_cast<long>(atom.lName),
                  static_cast<int>(atom.lName), a_szDocument + atom.szName);
      const int iData = atom.lData < 0 ? 0 : static_cast<int>(atom.lData);
      std::printf("szData,lData=%ld,%ld \"%.*s\"\n", static_cast<long>(atom.szData), static_cast<long>(atom.lData),
                  iData, a_szDocument + atom.szData);
    } else {
      std::printf("szName,lName=%ld (szData=null)\n", static_cast<long>(atom.szName));
      std::printf("szData,lData=%ld (szData=null)\n", static_cast<long>(atom.szData));
    }
    if (const OsXmlCallbacks* p = atom.pCallbacks) {
      auto pt = [](const void* a_pv) { return OsMemPointerText(a_pv); };
      auto fn = [](OsXmlCallbackFunction a_pfn) { return OsMemPointerText(reinterpret_cast<uintptr_t>(a_pfn)); };
      std::printf("pCallbacks=0x%s:\n", pt(p).c_str());
      std::printf("\tpvObjectEnter=0x%s\tosxmlcallbackfunctionEnter=0x%s\n", pt(p->pvObjectEnter).c_str(),
                  fn(p->osxmlcallbackfunctionEnter).c_str());
      std::printf("\tpvObjectExit =0x%s\tosxmlcallbackfunctionExit =0x%s\n", pt(p->pvObjectExit).c_str(),
                  fn(p->osxmlcallbackfunctionExit).c_str());
      std::printf("\tpvObjectUnknown =0x%s\tosxmlcallbackfunctionUnknown =0x%s\n", pt(p->pvObjectUnknown).c_str(),
                  fn(p->osxmlcallbackfunctionUnknown).c_str());
      std::printf("\tpvObjectUnordered =0x%s\tosxmlcallbackfunctionUnordered =0x%s\n", pt(p->pvObjectUnordered).c_str(),
                  fn(p->osxmlcallbackfunctionUnordered).c_str());
      std::printf("\n\tpvNameArg=0x%s\n", pt(p->pvNameArg).c_str());
    } else {
      std::printf("pCallbacks=null\n");
    }
  }
  std::printf("%s\n\n", szLine);
}

}  // namespace

void COsXmlImpl::DocumentDump() {
  std::printf("pod.m_lAllocatedAtoms=%ld\n", static_cast<long>(pod.m_lAllocatedAtoms));
  std::printf("pod.m_lAtomsInUse=%ld\n", static_cast<long>(pod.m_lAtomsInUse));
  for (int32_t l = 0; l < pod.m_lAtomsInUse; ++l) {
    std::printf("\nAtom %d:\n", static_cast<int>(l));
    DumpAtom(&pod.m_posxmlatom[l], pod.m_szDocument);
  }
}
