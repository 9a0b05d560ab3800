// Navigation over a loaded document: the node cursor, copies out of the
// document, the in-place texts of the dispatcher, and the free functions on
// raw text (task header fields, substring tests).
#include "xml/os_cosxmlimpl.h"

#include "log/os_coslog.h"
#include "string/os_cosstring.h"

#include <algorithm>
#include <cstring>

// The gate for most navigation calls. It stays false until a Load succeeds, and Forget clears it
// again, so a failed load also closes navigation.
bool COsXmlImpl::Loaded() {
  if (pod.m_bLoaded) return true;
  XML_ASSERT("Must call COsXmlImpl::Load first...");
  return false;
}

// Properties follow their tag directly, so they are skipped first. The next atom is a child only
// when it is a tag exactly one level deeper. For "<a x='1'><b/></a>", atom 0 is a, atom 1 is x and
// atom 2 is b at depth 1, so FirstChild(0) is 2. For a self-closing tag, the next atom is a
// sibling or a shallower tag, which gives -1. a_lTag must be a valid atom index.
int32_t COsXmlImpl::FirstChild(int32_t a_lTag) const {
  const OsXmlAtom* posxmlatom = pod.m_posxmlatom;
  const int32_t lDepth = posxmlatom[a_lTag].lDepth;
  int32_t l = a_lTag + 1;
  while (l < pod.m_lAtomsInUse && posxmlatom[l].eosxmltype == OS_XML_TYPE_PROPERTY) ++l;
  if (l < pod.m_lAtomsInUse && posxmlatom[l].eosxmltype == OS_XML_TYPE_TAG && posxmlatom[l].lDepth == lDepth + 1) {
    return l;
  }
  return -1;
}

// --- The cursor ----------------------------------------------------------------

EOSSTS COsXmlImpl::NodeReset() {
  if (!Loaded()) return OS_STS_FAILURE;
  // Every level is cleared, then level 0 goes back to the first atom, as Load leaves it.
  std::fill(std::begin(pod.m_alNode), std::end(pod.m_alNode), -1);
  pod.m_alNode[0] = pod.m_lAtomsInUse > 0 ? 0 : -1;
  pod.m_lCurrentNode = 0;
  return OS_STS_SUCCESS;
}

EOSSTS COsXmlImpl::NodePush() {
  if (!Loaded()) return OS_STS_FAILURE;
  if (Current() < 0) return OS_STS_NOTFOUND;
  // The stack has OS_XML_MAX_DEPTH levels. A push from the top one fails, and the cursor stays
  // where it was.
  if (pod.m_lCurrentNode + 1 >= OS_XML_MAX_DEPTH) {
    XML_ASSERT("pod.m_lCurrentNode is in trouble...%d", pod.m_lCurrentNode);
    return OS_STS_RESOURCE;
  }
  const int32_t lNode = Current();
  // The new level starts on the same atom, so NodeNext or NodeChild move only this level while the
  // level below keeps its node.
  pod.m_alNode[++pod.m_lCurrentNode] = lNode;
  return OS_STS_SUCCESS;
}

EOSSTS COsXmlImpl::NodePop() {
  if (!Loaded()) return OS_STS_FAILURE;
  // The level being left is cleared. At level 0 nothing changes, and the call still succeeds.
  if (pod.m_lCurrentNode > 0) pod.m_alNode[pod.m_lCurrentNode--] = -1;
  return OS_STS_SUCCESS;
}

EOSSTS COsXmlImpl::NodeNext() {
  if (!Loaded()) return OS_STS_FAILURE;
  if (Current() < 0) return OS_STS_NOTFOUND;
  // lNext is the following tag at the same depth, linked by Parse, or -1 after the last one. On
  // NOTFOUND the cursor does not move.
  const int32_t lNext = pod.m_posxmlatom[Current()].lNext;
  if (lNext < 0) return OS_STS_NOTFOUND;
  pod.m_alNode[pod.m_lCurrentNode] = lNext;
  return OS_STS_SUCCESS;
}

EOSSTS COsXmlImpl::NodeChild() {
  if (!Loaded()) return OS_STS_FAILURE;
  if (Current() < 0) return OS_STS_NOTFOUND;
  const int32_t lChild = FirstChild(Current());
  if (lChild < 0) return OS_STS_NOTFOUND;
  pod.m_alNode[pod.m_lCurrentNode] = lChild;
  return OS_STS_SUCCESS;
}

OsXmlAtom* COsXmlImpl::NodeGetParent() {
  if (!Loaded() || pod.m_lCurrentNode == 0) return nullptr;
  // This is the atom held by the level below. It is the parent only when the push was followed by
  // NodeChild.
  const int32_t lParent = pod.m_alNode[pod.m_lCurrentNode - 1];
  return lParent < 0 ? nullptr : &pod.m_posxmlatom[lParent];
}

OsXmlAtom* COsXmlImpl::NodeGetOsXmlAtom() {
  if (!Loaded()) return nullptr;
  return Current() < 0 ? nullptr : &pod.m_posxmlatom[Current()];
}

// --- Copies ----------------------------------------------------------------------

namespace {

// Copies a span with its terminator when it fits a_sizetCapacity.
EOSSTS CopySpan(const char* a_pch, int32_t a_lLength, char* a_szDst, size_t a_sizetCapacity) {
  // A negative length counts as zero. The capacity must also hold the terminator: a 5-character
  // span needs 6 bytes. When it does not fit, nothing is written.
  const size_t sizetLength = static_cast<size_t>(std::max(a_lLength, 0));
  if (a_sizetCapacity <= sizetLength) return OS_STS_RESOURCE;
  std::memcpy(a_szDst, a_pch, sizetLength);
  a_szDst[sizetLength] = '\0';
  return OS_STS_SUCCESS;
}

}  // namespace

EOSSTS COsXmlImpl::NodeGetName(char* a_szName, size_t a_sizetName) {
  if (!a_szName) {
    XML_ASSERT("a_szName is null...");
    return OS_STS_FAILURE;
  }
  if (a_sizetName == 0) {
    XML_ASSERT("a_lName is too small...%zu", a_sizetName);
    return OS_STS_FAILURE;
  }
  if (Current() < 0) return OS_STS_NOTFOUND;
  const OsXmlAtom& atom = pod.m_posxmlatom[Current()];
  // The name is copied from the document copy, so it stays readable after any in-place terminate
  // has been restored.
  return CopySpan(pod.m_szDocument + atom.szName, atom.lName, a_szName, a_sizetName);
}

EOSSTS COsXmlImpl::NodeGetProperty(const char* a_szProperty, char* a_szValue, size_t a_sizetValue) {
  if (!a_szProperty) {
    XML_ASSERT("a_szProperty is null...");
    return OS_STS_FAILURE;
  }
  if (!a_szValue || a_sizetValue == 0) {
    XML_ASSERT("a_szValue is null or a_lValue is too small...%zu", a_sizetValue);
    return OS_STS_FAILURE;
  }
  if (!Loaded()) {
    a_szValue[0] = '\0';
    return OS_STS_FAILURE;
  }
  if (Current() < 0) {
    a_szValue[0] = '\0';
    return OS_STS_NOTFOUND;
  }
  return PropertyOf(Current(), a_szProperty, a_szValue, a_sizetValue);
}

// A tag's own properties follow it directly; the first other atom ends them.
EOSSTS COsXmlImpl::PropertyOf(int32_t a_lTag, const char* a_szProperty, char* a_szValue, size_t a_sizetValue) const {
  const OsXmlAtom* posxmlatom = pod.m_posxmlatom;
  // A property matches when its lName characters equal the first lName characters of a_szProperty.
  // The loop ends at the first atom that is not a property, which is where the tag's own
  // properties end.
  for (int32_t l = a_lTag + 1; l < pod.m_lAtomsInUse && posxmlatom[l].eosxmltype == OS_XML_TYPE_PROPERTY; ++l) {
    const OsXmlAtom& atom = posxmlatom[l];
    if (!OsXmlPrefixEqual(a_szProperty, pod.m_szDocument + atom.szName, static_cast<size_t>(atom.lName))) continue;
    const EOSSTS eossts = CopySpan(pod.m_szDocument + atom.szData, atom.lData, a_szValue, a_sizetValue);
    // A value too long for the buffer leaves an empty string and returns OS_STS_RESOURCE.
    if (eossts != OS_STS_SUCCESS) a_szValue[0] = '\0';
    return eossts;
  }
  // When no property matches, the result is OS_STS_FAILURE, not NOTFOUND, and a_szValue is not
  // touched here.
  return OS_STS_FAILURE;
}

EOSSTS COsXmlImpl::NodeGetData(char* a_szData, size_t a_sizetData) {
  if (!a_szData) {
    XML_ASSERT("a_szData is null...");
    return OS_STS_FAILURE;
  }
  if (!Loaded()) return OS_STS_FAILURE;
  if (Current() < 0) return OS_STS_NOTFOUND;
  const OsXmlAtom& atom = pod.m_posxmlatom[Current()];
  return CopySpan(pod.m_szDocument + atom.szData, atom.lData, a_szData, a_sizetData);
}

EOSSTS COsXmlImpl::NodeGetOffset(size_t* a_psizetOffset, size_t* a_psizetSize) {
  if (!a_psizetOffset) {
    XML_ASSERT("a_plOffset is null...");
    return OS_STS_FAILURE;
  }
  if (!a_psizetSize) {
    XML_ASSERT("a_plSize is null...");
    return OS_STS_FAILURE;
  }
  if (!Loaded()) return OS_STS_FAILURE;
  if (Current() < 0) return OS_STS_NOTFOUND;
  const OsXmlAtom& atom = pod.m_posxmlatom[Current()];
  *a_psizetOffset = static_cast<size_t>(atom.szData);
  *a_psizetSize = static_cast<size_t>(std::max(atom.lData, 0));
  return OS_STS_SUCCESS;
}

int32_t COsXmlImpl::NodeGetDepth() {
  if (!Loaded() || Current() < 0) return -1;
  return pod.m_posxmlatom[Current()].lDepth;
}

// --- In place ----------------------------------------------------------------------
// A terminate saves the character it overwrites and where; its restore puts
// it back once. A second terminate before the restore restores first, so the
// copy never keeps a stray zero.

char* COsXmlImpl::NodeNameTerminate() {
  // The zero goes just past the name, in the document copy. The returned text lasts until
  // NodeNameRestore, the next terminate, or the next load.
  if (Current() < 0) return nullptr;
  NodeNameRestore();
  const OsXmlAtom& atom = pod.m_posxmlatom[Current()];
  char* pchName = pod.m_szDocument + atom.szName;
  pod.m_pchNameSaved = pchName + atom.lName;
  pod.m_chNameSaved = *pod.m_pchNameSaved;
  *pod.m_pchNameSaved = '\0';
  return pchName;
}

void COsXmlImpl::NodeNameRestore() {
  if (!pod.m_pchNameSaved) return;
  *pod.m_pchNameSaved = pod.m_chNameSaved;
  pod.m_pchNameSaved = nullptr;
}

char* COsXmlImpl::NodeDataTerminate() {
  if (!Loaded() || Current() < 0) return nullptr;
  NodeDataRestore();
  const OsXmlAtom& atom = pod.m_posxmlatom[Current()];
  char* pchData = pod.m_szDocument + atom.szData;
  // With a negative length, the zero lands on the data's first character, so the text returned is
  // empty.
  pod.m_pchDataSaved = pchData + std::max(atom.lData, 0);
  pod.m_chDataSaved = *pod.m_pchDataSaved;
  *pod.m_pchDataSaved = '\0';
  return pchData;
}

void COsXmlImpl::NodeDataRestore() {
  // The restore runs at most once per terminate, because the saved pointer is cleared afterwards.
  if (!Loaded() || !pod.m_pchDataSaved) return;
  *pod.m_pchDataSaved = pod.m_chDataSaved;
  pod.m_pchDataSaved = nullptr;
}

// --- Raw text ------------------------------------------------------------------------

namespace {

// A task header field: "<task " first, the marker within the first 256
// characters, then a decimal number that must fit 32 signed bits.
bool TaskGetField(const char* a_szXml, uint64_t* a_pu64Value, const char* a_szMarker, const char* a_szNull) {
  if (!a_szXml) {
    XML_ASSERT("a_szXml is null");
    return false;
  }
  if (!a_pu64Value) {
    XML_ASSERT("%s", a_szNull);
    return false;
  }
  if (std::strncmp(a_szXml, "<task ", 6) != 0) {
    XML_ASSERT("not an XML task");
    return false;
  }
  const char* psz = SStrNstr(a_szXml, a_szMarker, 256);
  // A marker that is not found within the bound returns false without a log line.
  if (!psz) return false;
  psz += std::strlen(a_szMarker);
  const bool bNegative = *psz == '-';
  if (*psz == '-' || *psz == '+') ++psz;
  int64_t s64Value = 0;
  // When no digits follow the marker, the value stays 0 and the call succeeds, so "id=''" gives 0.
  for (; *psz >= '0' && *psz <= '9'; ++psz) {
    s64Value = s64Value * 10 + (*psz - '0');
    // Accumulation stops once the value passes INT32_MAX + 1. However many digits follow, the
    // int64 cannot overflow, and the range check below still rejects the value.
    if (s64Value > int64_t{INT32_MAX} + 1) break;
  }
  if (bNegative) s64Value = -s64Value;
  // The sign is applied first, so "-2147483648" passes and "2147483648" fails.
  if (s64Value > INT32_MAX || s64Value < INT32_MIN) {
    XML_ASSERT("xml>>> task field <%s> out of the 32-bit range...", a_szMarker);
    return false;
  }
  *a_pu64Value = static_cast<uint64_t>(s64Value);
  return true;
}

}  // namespace

bool OsXmlTaskGetId(const char* a_szXml, uint64_t* a_pu64Id) {
  return TaskGetField(a_szXml, a_pu64Id, "id='", "a_pu64Id is null");
}

bool OsXmlTaskGetReply(const char* a_szXml, uint64_t* a_pu64Reply) {
  return TaskGetField(a_szXml, a_pu64Reply, "reply='", "a_pu64Reply is null");
}

bool OsXmlTaskGetBytes(const char* a_szXml, uint64_t* a_pu64Bytes) {
  return TaskGetField(a_szXml, a_pu64Bytes, "bytes='", "a_pu64Bytes is null");
}

int32_t OsXmlContains(const char* a_szXml, const char* a_szText, int32_t a_lMax) {
  // A null text or null search string never matches.
  if (!a_szXml || !a_szText) return 0;
  const char* psz =
      a_lMax < 0 ? std::strstr(a_szXml, a_szText) : SStrNstr(a_szXml, a_szText, static_cast<size_t>(a_lMax));
  return psz ? 1 : 0;
}

int32_t OsXmlContainsBoth(const char* a_szXml, const char* a_szText, const char* a_szText2, int32_t a_lMax) {
  // The second text is searched only when the first was found.
  return OsXmlContains(a_szXml, a_szText, a_lMax) && OsXmlContains(a_szXml, a_szText2, a_lMax) ? 1 : 0;
}
