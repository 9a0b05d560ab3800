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
constexpr size_t kPadding = 32;
// How many characters a search compares one by one before it calls memchr.
constexpr size_t kNear = 30;
static_assert(kNear <= kPadding, "the one-by-one compares stay in the padding");

// Find past its first kNear characters: rare (long values and texts), so kept
// out of line, where its call does not make the parse around it hold its
// values in the few registers that a call leaves alone.
[[gnu::cold]] [[gnu::noinline]] size_t FindFar(const char* a_sz, size_t a_sizetFar, size_t a_sizetLength, char a_ch) {
  if (a_sizetFar >= a_sizetLength) return a_sizetLength;
  const void* pv = std::memchr(a_sz + a_sizetFar, a_ch, a_sizetLength - a_sizetFar);
  return pv ? static_cast<size_t>(static_cast<const char*>(pv) - a_sz) : a_sizetLength;
}

// The first a_ch from a_sizetFrom on in the padded copy a_sz of a_sizetLength
// characters, or a_sizetLength (a_sizetFrom at most a_sizetLength). Names and
// values are short: their first kNear characters are compared here one by
// one, and only a longer search calls memchr (a task's fixed-width numbers of
// twenty digits stay below that). Branches suit this better than computing
// the position from a whole word at once: the next search starts where this
// one ends, and a predicted branch lets the processor run on where a computed
// position would make it wait. The first two characters, where most searches
// end (the "<" after a ">", a one-letter name), give their position from the
// start; further on a pointer steps four characters at a time and the
// position is worked out only where the search ends, not kept up to date at
// every character.
inline size_t Find(const char* a_sz, size_t a_sizetFrom, size_t a_sizetLength, char a_ch) {
  const char* pch = a_sz + a_sizetFrom;
  if (pch[0] == a_ch) return a_sizetFrom;
  if (pch[1] == a_ch) return a_sizetFrom + 1;
  static_assert((kNear - 2) % 4 == 0, "whole steps of four after the first two");
  const char* const pchNear = pch + kNear;
  for (pch += 2; pch != pchNear; pch += 4) {
    if (pch[0] == a_ch) return static_cast<size_t>(pch - a_sz);
    if (pch[1] == a_ch) return static_cast<size_t>(pch + 1 - a_sz);
    if (pch[2] == a_ch) return static_cast<size_t>(pch + 2 - a_sz);
    if (pch[3] == a_ch) return static_cast<size_t>(pch + 3 - a_sz);
  }
  return FindFar(a_sz, a_sizetFrom + kNear, a_sizetLength, a_ch);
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
  // The low a_sizet bytes of a word (a_sizet < 8), from a table: a shift by a
  // count in a register costs more.
  static constexpr uint64_t s_au64Mask[8] = {0,          0xFF,         0xFFFF,         0xFFFFFF,
                                             0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF};
  return ((Word(a_pch1) ^ Word(a_pch2)) & s_au64Mask[a_sizet]) == 0;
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
  if (spans.sizetEquals == a_sizetName) return EProperty::kNoEquals;
  // A search that found no "=" stops at the end of the text, where the
  // padding follows, which is no quote: one test serves both.
  if (s[spans.sizetEquals + 1] != '\'') {
    return spans.sizetEquals == n ? EProperty::kNoEquals : EProperty::kNoQuote;
  }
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
  // At each depth the open tag, and once it closed the last tag there: the
  // next tag there is its sibling. -1 for none under the tags open now (a
  // tag's opening clears the level below it).
  int32_t alTag[OS_XML_MAX_DEPTH + 1];
  alTag[0] = -1;

  // The atom array's base, count and capacity live in locals while the text
  // is read, and go back to the pod only when the array must grow and on the
  // way out: kept in the pod, they would be read again after every atom
  // written, as an atom's fields might for all the compiler knows be the pod's.
  OsXmlAtom* posxmlatom = pod.m_posxmlatom;
  int32_t lAtoms = pod.m_lAtomsInUse;
  int32_t lAllocated = pod.m_lAllocatedAtoms;
  // Room for one more atom, the text read up to a_sizetPosition; false after
  // the log line when the array cannot grow.
  auto room = [&](size_t a_sizetPosition) -> bool {
    if (lAtoms < lAllocated) [[likely]] {
      PrefetchForWrite(posxmlatom + lAtoms, kPrefetchAtoms * sizeof(OsXmlAtom));
      return true;
    }
    pod.m_lAtomsInUse = lAtoms;
    if (!GrowAtoms(a_sizetPosition, n)) return false;
    posxmlatom = pod.m_posxmlatom;
    lAllocated = pod.m_lAllocatedAtoms;
    return true;
  };
  // An abort, after its log line: the atoms written so far are counted, for
  // Load to clear them.
  auto aborted = [&] {
    pod.m_lAtomsInUse = lAtoms;
    return OS_STS_FAILURE;
  };

  size_t p = Find(s, 0, n, '<');
  while (p < n) {
    const char chKind = s[p + 1];  // the terminator when p is the last character
    size_t sizetNext;
    // Mostly an opening tag whose name starts with a letter: above "?", so
    // none of the three marks, and one comparison sends it on its way.
    if (static_cast<unsigned char>(chKind) > '?' || (chKind != '/' && chKind != '!' && chKind != '?')) {
      // Opening tag: the name runs to the first blank, "/" or ">".
      if (++lDepth >= OS_XML_MAX_DEPTH) {
        XML_ASSERT("XML abort...exceeded max tag depth. pos=<%d>", Pos(p + 1));
        return aborted();
      }
      // The copy's terminator ends the scan at the end of the text; a zero
      // byte before it is a character of the name like any other.
      const size_t sizetName = p + 1;
      size_t q = sizetName;
      for (;; ++q) {
        const char ch = s[q];
        if (ch == ' ' || ch == '/' || ch == '>') break;
        if (ch == '\0' && q >= n) break;
      }
      if (q == sizetName || q == n) {
        XML_ASSERT("XML abort...can't find ' ' or '>' or '/>' in tag. pos=<%d>", Pos(sizetName));
        return aborted();
      }
      if (!room(sizetName)) return aborted();
      const int32_t lTag = lAtoms++;
      OsXmlAtom& atomTag = posxmlatom[lTag];
      atomTag = OsXmlAtom{OS_XML_TYPE_TAG, lDepth, lTag, Pos(sizetName), Pos(q - sizetName), 0, 0, -1, nullptr};
      if (alTag[lDepth] >= 0) posxmlatom[alTag[lDepth]].lNext = lTag;
      alTag[lDepth] = lTag;
      alTag[lDepth + 1] = -1;

      // Properties, each after one blank: a name up to "=", a value in single
      // quotes; then ">" or "/>".
      for (;;) {
        const char ch = s[q];
        if (ch == ' ') {
          const size_t a = q + 1;
          PropertySpans spans;
          switch (ReadProperty(s, a, n, &spans)) {
            case EProperty::kNoEquals:
              XML_ASSERT("XML abort...can't find '=' in property. pos=<%d>", Pos(a));
              return aborted();
            case EProperty::kNoQuote:
              XML_ASSERT("XML abort...can't find ' after '=' in property (spaces after = not allowed). pos=<%d>",
                         Pos(spans.sizetEquals + 1));
              return aborted();
            case EProperty::kNoClosing:
              XML_ASSERT("XML abort...can't find closing ' in property data.  pos=<%d>", Pos(spans.sizetClose));
              return aborted();
            case EProperty::kOk: break;
          }
          if (!room(q)) return aborted();
          const int32_t lProperty = lAtoms++;
          posxmlatom[lProperty] = OsXmlAtom{OS_XML_TYPE_PROPERTY,
                                            lDepth,
                                            lProperty,
                                            Pos(a),
                                            Pos(spans.sizetEquals - a),
                                            Pos(spans.sizetValue),
                                            Pos(spans.sizetClose - spans.sizetValue),
                                            -1,
                                            nullptr};
          q = spans.sizetClose + 1;
          continue;
        }
        if (ch == '>') {
          sizetNext = q + 1;
          posxmlatom[lTag].szData = Pos(sizetNext);
          break;
        }
        if (ch == '/') {
          // The tag closes itself; the ">" after it is taken as read, but
          // never beyond the end of the text.
          sizetNext = std::min(q + 2, n);
          posxmlatom[lTag].szData = Pos(sizetNext);
          --lDepth;
          break;
        }
        // Only after a property (a name ends at one of the three); at the end
        // of the text this is the terminator.
        XML_ASSERT("XML abort...expected closing bracket '>' or '/>'.  pos=<%d>", Pos(q));
        return aborted();
      }
    } else if (chKind == '/') {
      const size_t c = p + 2;
      if (lDepth < 0) {
        XML_ASSERT("XML abort...more closing tags than opens. pos=<%d>", Pos(c));
        return aborted();
      }
      const size_t g = Find(s, c, n, '>');
      if (g == c || g == n) {  // at the end, c is n and so is g
        XML_ASSERT("XML abort...didn't find '>' in closing tag.  pos=<%d>", Pos(c));
        return aborted();
      }
      OsXmlAtom& atom = posxmlatom[alTag[lDepth]];
      const size_t sizetName = static_cast<size_t>(atom.lName);
      // Compared only over the opening name's length, and only when the
      // closing name is at least that long: never past its ">".
      if (g - c < sizetName || !SameText(s + atom.szName, s + c, sizetName)) {
        XML_ASSERT("XML abort...tags out of synch (closing doesn't match opening) %d %d %d %.64s", atom.szName, Pos(c),
                   Pos(n), s);
        return aborted();
      }
      if (atom.lData < 0) {
        atom.lData = ~atom.lData;
      } else {
        atom.lData = std::max(0, Pos(p) - atom.szData);
      }
      --lDepth;
      sizetNext = g + 1;
    } else if (chKind == '!') {
      // CDATA: only inside a tag, whose data becomes its content.
      if (p + 9 >= n) {
        XML_ASSERT("XML abort...invalid CDATA section. pos=<%d>", Pos(p + 1));
        return aborted();
      }
      if (std::memcmp(s + p + 2, "[CDATA[", 7) != 0) {
        XML_ASSERT("XML abort...invalid CDATA section. pos=<%d>", Pos(p + 9));
        return aborted();
      }
      if (lDepth < 0) {
        XML_ASSERT("XML abort...invalid CDATA section. pos=<%d>", Pos(p + 1));
        return aborted();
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
      OsXmlAtom& atom = posxmlatom[alTag[lDepth]];
      atom.szData = Pos(sizetContent);
      atom.lData = ~Pos(sizetEnd - sizetContent);
      sizetNext = sizetEnd + 3;
    } else {
      // Declaration: properties from the first character on.
      size_t a = p + 2;
      for (;;) {
        PropertySpans spans;
        switch (ReadProperty(s, a, n, &spans)) {
          case EProperty::kNoEquals:
            XML_ASSERT("XML abort...didn't find '=' in property name. pos=<%d>", Pos(spans.sizetEquals));
            return aborted();
          case EProperty::kNoQuote:
            XML_ASSERT("XML abort...expected single quote. pos=<%d>", Pos(spans.sizetEquals + 1));
            return aborted();
          case EProperty::kNoClosing:
            XML_ASSERT("XML abort...didn't find ending single quote in property. pos=<%d>", Pos(spans.sizetValue));
            return aborted();
          case EProperty::kOk: break;
        }
        const size_t w = spans.sizetClose;
        if (!AppendDeclaration(a, spans.sizetEquals, spans.sizetValue, w, p + 1)) return aborted();
        const char chAfter = w + 1 < n ? s[w + 1] : '\0';
        if (w + 1 < n && chAfter == ' ') {
          a = w + 2;
          continue;
        }
        if (w + 1 < n && chAfter == '?') {
          if (w + 2 >= n || s[w + 2] != '>') {
            XML_ASSERT("XML abort...expected '>'. pos=<%d>", Pos(w + 2));
            return aborted();
          }
          sizetNext = w + 3;
          while (sizetNext < n && (s[sizetNext] == '\n' || s[sizetNext] == ' ' || s[sizetNext] == '\t')) ++sizetNext;
          break;
        }
        XML_ASSERT("XML abort...expected '?' character. pos=<%d>", Pos(w + 1));
        return aborted();
      }
    }
    p = Find(s, sizetNext, n, '<');
  }
  if (lDepth != -1) {
    XML_ASSERT("XML abort...nesting problem in document.");
    return aborted();
  }
  pod.m_lAtomsInUse = lAtoms;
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
