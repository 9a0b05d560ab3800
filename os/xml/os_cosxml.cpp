// COsXml: the handle forwards every operation to its implementation, after
// checking that there is one.
#include "xml/os_cosxmlimpl.h"

#include "cfg/os_coscfg.h"

#include <cstring>

namespace {

// a_fn on the implementation, or a_result after the assert line without one.
template <class R, class F>
R Forward(COsXmlImpl* a_posxmlimpl, R a_result, F a_fn) {
  // R is deduced from a_result, so each wrapper's fallback also fixes the return type: for
  // example, NodeGetDepth passes -1 so that a handle without an implementation reads as having no
  // current node.
  if (!a_posxmlimpl) {
    XML_ASSERT("xml>>> m_posxmlimpl is null...");
    return a_result;
  }
  return a_fn(*a_posxmlimpl);
}

// The void form reuses the value form with a dummy int 0 result. Operations that return nothing
// still get the null check and its assert line.
template <class F>
void Forward(COsXmlImpl* a_posxmlimpl, F a_fn) {
  Forward(a_posxmlimpl, 0, [&](COsXmlImpl& a_impl) {
    a_fn(a_impl);
    return 0;
  });
}

// The length of a zero-terminated text argument; false (after the assert
// line) for null.
bool TextLength(const char* a_sz, const char* a_szMessage, size_t* a_psizet) {
  // On null, *a_psizet is not written, so the caller's length stays 0.
  if (!a_sz) {
    XML_ASSERT("%s", a_szMessage);
    return false;
  }
  *a_psizet = std::strlen(a_sz);
  return true;
}

}  // namespace

EOSSTS COsXml::DocumentLoad(const char* a_szDocument, size_t a_sizetLength) {
  return Forward(m_posxmlimpl, OS_STS_FAILURE, [&](COsXmlImpl& a) { return a.Load(a_szDocument, a_sizetLength); });
}

EOSSTS COsXml::DocumentLoad(const char* a_szDocument) {
  size_t sizet = 0;
  // The text is measured only when an implementation exists. Without one, the length overload's
  // Forward logs the missing implementation, and a null a_szDocument is never dereferenced. Each
  // path writes at most one of the two null assertions.
  if (m_posxmlimpl && !TextLength(a_szDocument, "a_szDocument is null...", &sizet)) return OS_STS_FAILURE;
  return DocumentLoad(a_szDocument, sizet);
}

void COsXml::DocumentFree() {
  // Freeing through a handle without an implementation only logs the assert line; there is nothing
  // to release.
  Forward(m_posxmlimpl, [](COsXmlImpl& a) { a.DocumentFree(); });
}

EOSSTS COsXml::DocumentGetProperty(const char* a_szProperty, char* a_szValue, size_t a_sizetValue) {
  return Forward(m_posxmlimpl, OS_STS_FAILURE,
                 [&](COsXmlImpl& a) { return a.DocumentGetProperty(a_szProperty, a_szValue, a_sizetValue); });
}

void COsXml::DocumentDump() {
  Forward(m_posxmlimpl, [](COsXmlImpl& a) { a.DocumentDump(); });
}

int32_t COsXml::StateGet() {
  // The fallback 0 is none of the OS_XML_STATE values (1 to 3), so a caller can tell a missing
  // implementation apart from a free, loaded or skipped document.
  return Forward(m_posxmlimpl, 0, [](COsXmlImpl& a) { return a.StateGet(); });
}

void COsXml::StateSetSkip() {
  Forward(m_posxmlimpl, [](COsXmlImpl& a) { a.StateSetSkip(); });
}

int32_t COsXml::GrowAtomsSet(int32_t a_lGrow) {
  // The implementation returns the previous growth step; 0 here means no implementation answered,
  // not a previous step of 0.
  return Forward(m_posxmlimpl, 0, [&](COsXmlImpl& a) { return a.GrowAtomsSet(a_lGrow); });
}

int32_t COsXml::GrowTemplateSet(int32_t a_lGrow) {
  return Forward(m_posxmlimpl, 0, [&](COsXmlImpl& a) { return a.GrowTemplateSet(a_lGrow); });
}

EOSSTS COsXml::NodeReset() {
  return Forward(m_posxmlimpl, OS_STS_FAILURE, [](COsXmlImpl& a) { return a.NodeReset(); });
}

EOSSTS COsXml::NodePush() {
  return Forward(m_posxmlimpl, OS_STS_FAILURE, [](COsXmlImpl& a) { return a.NodePush(); });
}

EOSSTS COsXml::NodePop() {
  return Forward(m_posxmlimpl, OS_STS_FAILURE, [](COsXmlImpl& a) { return a.NodePop(); });
}

EOSSTS COsXml::NodeNext() {
  return Forward(m_posxmlimpl, OS_STS_FAILURE, [](COsXmlImpl& a) { return a.NodeNext(); });
}

EOSSTS COsXml::NodeChild() {
  return Forward(m_posxmlimpl, OS_STS_FAILURE, [](COsXmlImpl& a) { return a.NodeChild(); });
}

EOSSTS COsXml::NodeGetName(char* a_szName, size_t a_sizetName) {
  return Forward(m_posxmlimpl, OS_STS_FAILURE, [&](COsXmlImpl& a) { return a.NodeGetName(a_szName, a_sizetName); });
}

EOSSTS COsXml::NodeGetProperty(const char* a_szProperty, char* a_szValue, size_t a_sizetValue) {
  return Forward(m_posxmlimpl, OS_STS_FAILURE,
                 [&](COsXmlImpl& a) { return a.NodeGetProperty(a_szProperty, a_szValue, a_sizetValue); });
}

EOSSTS COsXml::NodeGetData(char* a_szData, size_t a_sizetData) {
  return Forward(m_posxmlimpl, OS_STS_FAILURE, [&](COsXmlImpl& a) { return a.NodeGetData(a_szData, a_sizetData); });
}

EOSSTS COsXml::NodeGetOffset(size_t* a_psizetOffset, size_t* a_psizetSize) {
  return Forward(m_posxmlimpl, OS_STS_FAILURE,
                 [&](COsXmlImpl& a) { return a.NodeGetOffset(a_psizetOffset, a_psizetSize); });
}

int32_t COsXml::NodeGetDepth() {
  // The fallback -1 matches the implementation's value for no current node, so callers need only
  // one check.
  return Forward(m_posxmlimpl, -1, [](COsXmlImpl& a) { return a.NodeGetDepth(); });
}

EOSSTS COsXml::DispatchAddObject(const char* a_szObjectName, const char* a_szClassName, void* a_pvDispatchObj) {
  return Forward(m_posxmlimpl, OS_STS_FAILURE,
                 [&](COsXmlImpl& a) { return a.DispatchAddObject(a_szObjectName, a_szClassName, a_pvDispatchObj); });
}

EOSSTS COsXml::DispatchLoad(const char* a_szTemplate, size_t a_sizetLength, void* a_hinstance) {
  return Forward(m_posxmlimpl, OS_STS_FAILURE,
                 [&](COsXmlImpl& a) { return a.DispatchLoad(a_szTemplate, a_sizetLength, a_hinstance); });
}

EOSSTS COsXml::DispatchLoad(const char* a_szTemplate, void* a_hinstance) {
  size_t sizet = 0;
  // This follows the same measure-then-forward pattern as the text-only DocumentLoad. Here the
  // length comes from strlen, so the template must be zero-terminated.
  if (m_posxmlimpl && !TextLength(a_szTemplate, "a_szTemplate is null...", &sizet)) return OS_STS_FAILURE;
  return DispatchLoad(a_szTemplate, sizet, a_hinstance);
}

EOSSTS COsXml::DispatchLoad(const char* a_szTemplate, size_t a_sizetLength) {
  // The overloads without a module pass GetModule(), so callbacks are looked up in the program's
  // own module.
  return DispatchLoad(a_szTemplate, a_sizetLength, GetModule());
}

// This chains through the text-only overload, which measures the length, and then into the
// three-argument one with the same module.
EOSSTS COsXml::DispatchLoad(const char* a_szTemplate) { return DispatchLoad(a_szTemplate, GetModule()); }

EOSSTS COsXml::Dispatch(void* a_pvArgument) {
  return Forward(m_posxmlimpl, OS_STS_FAILURE, [&](COsXmlImpl& a) { return a.Dispatch(a_pvArgument); });
}

EOSSTS COsXml::DocumentDispatch(const char* a_szDocument, size_t a_sizetLength, void* a_pvArgument) {
  // Dispatch starts at the cursor, and a fresh load puts the document's first tag at level 0, so
  // the walk covers that tag's subtree. A failed load returns its own status, for example
  // OS_STS_RESOURCE, without dispatching.
  const EOSSTS eossts = DocumentLoad(a_szDocument, a_sizetLength);
  return eossts == OS_STS_SUCCESS ? Dispatch(a_pvArgument) : eossts;
}

EOSSTS COsXml::DocumentDispatch(const char* a_szDocument, void* a_pvArgument) {
  size_t sizet = 0;
  // A null document is refused here before loading, so no earlier document is replaced and nothing
  // is dispatched.
  if (m_posxmlimpl && !TextLength(a_szDocument, "a_szDocument is null...", &sizet)) return OS_STS_FAILURE;
  return DocumentDispatch(a_szDocument, sizet, a_pvArgument);
}

EOSSTS COsXml::DispatchFree() {
  // Without an implementation this gives OS_STS_FAILURE, while an implementation with no template
  // loaded reports success.
  return Forward(m_posxmlimpl, OS_STS_FAILURE, [](COsXmlImpl& a) { return a.DispatchFree(); });
}
