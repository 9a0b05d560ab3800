// The XML module's implementation object, shared by its files (parser,
// navigation, dispatch) and by tests and harnesses that check what only the
// implementation offers (in-place texts, the raw atoms, the symbol lookup).
#pragma once

#include "log/os_coslog.h"
#include "xml/os_cosxml.h"

#include <cstddef>
#include <cstdint>

// The module's name in log lines, and its assert lines (the caller's line).
inline constexpr char kOsXmlModule[] = "os_cosxml";
#define XML_ASSERT(...) OsLogPrintf(OsServicesLog(), kOsXmlModule, __LINE__, OS_LOG_ASSERT, __VA_ARGS__)

// Finds the callback named a_szSymbol ("Class_Function") in the module
// a_hinstance; null when there is none (after a log line of its own).
using OsXmlSymbolLookup = OsXmlCallbackFunction (*)(void* a_hinstance, const char* a_szSymbol);
// A lookup every dispatcher of the process uses instead of the file object's
// callback lookup (COsFile::SharedLibraryGetProc, OS_PROC_XMLCALLBACK), for
// tests and hosts that resolve callbacks themselves; null (the start) goes
// back to the file object's. Returns the previous one.
OsXmlSymbolLookup OsXmlSymbolLookupSet(OsXmlSymbolLookup a_pfnLookup);

// Memory of the module, through the process's memory manager (null without one).
void* OsXmlAlloc(size_t a_sizetSize, int32_t a_eoslogflag, int32_t a_lLine);
void OsXmlFree(void* a_pv, int32_t a_eoslogflag, int32_t a_lLine);
// A block of a_sizetNew bytes holding the first a_sizetKeep of a_pvOld, which
// is released; null (a_pvOld kept) when there is no memory.
void* OsXmlGrow(void* a_pvOld, size_t a_sizetKeep, size_t a_sizetNew, int32_t a_eoslogflag, int32_t a_lLine);

// True when the first a_sizetName characters of a_szText are exactly
// a_pchName's; a shorter text never matches and is never read past its end.
bool OsXmlPrefixEqual(const char* a_szText, const char* a_pchName, size_t a_sizetName);

class COsFile;

// The plain record of one document object.
struct OsXmlPod {
  int32_t m_lState;
  size_t m_sizetDocumentAllocated;  // capacity of the copy, terminator not counted
  char* m_szDocument;
  int32_t m_lAllocatedAtoms;
  int32_t m_lAtomsInUse;
  OsXmlAtom* m_posxmlatom;
  int32_t m_lCurrentNode;              // level of the node stack holding the current node
  int32_t m_alNode[OS_XML_MAX_DEPTH];  // node stack: atom indices, -1 for none
  bool m_bLoaded;                      // the last load succeeded
  int32_t m_lAllocatedDeclarations;
  int32_t m_lDeclarationsInUse;
  OsXmlAtom* m_posxmlatomDeclaration;
  int32_t m_lDispatchObjects;
  COsXml* m_posxmlTemplate;
  OsXmlDispatchObject* m_posxmldispatchobject;
  void* m_hinstanceCallbacks;
  int32_t m_lGrowAtoms;
  int32_t m_lGrowTemplate;
  COsXml* m_posxml;
  COsFile* m_posfileCallbacks;  // looks up callback symbols; made on first use
  char* m_pchNameSaved;         // where NodeNameTerminate wrote its zero, and what was there
  char m_chNameSaved;
  char* m_pchDataSaved;
  char m_chDataSaved;
};

class COsXmlImpl {
public:
  explicit COsXmlImpl(COsXml* a_posxml);
  ~COsXmlImpl();
  COsXmlImpl(const COsXmlImpl&) = delete;
  COsXmlImpl& operator=(const COsXmlImpl&) = delete;

  // Parser (os_cosxmlparse.cpp).
  EOSSTS Load(const char* a_szDocument, size_t a_sizetLength);
  void DocumentFree();
  EOSSTS DocumentGetProperty(const char* a_szProperty, char* a_szValue, size_t a_sizetValue);
  void DocumentDump();
  int32_t StateGet() const { return pod.m_lState; }
  void StateSetSkip();
  int32_t GrowAtomsSet(int32_t a_lGrow);
  int32_t GrowTemplateSet(int32_t a_lGrow);

  // Navigation (os_cosxmlnode.cpp).
  EOSSTS NodeReset();
  EOSSTS NodePush();
  EOSSTS NodePop();
  EOSSTS NodeNext();
  EOSSTS NodeChild();
  OsXmlAtom* NodeGetParent();
  OsXmlAtom* NodeGetOsXmlAtom();
  EOSSTS NodeGetName(char* a_szName, size_t a_sizetName);
  EOSSTS NodeGetProperty(const char* a_szProperty, char* a_szValue, size_t a_sizetValue);
  EOSSTS NodeGetData(char* a_szData, size_t a_sizetData);
  EOSSTS NodeGetOffset(size_t* a_psizetOffset, size_t* a_psizetSize);
  int32_t NodeGetDepth();
  char* NodeNameTerminate();
  void NodeNameRestore();
  char* NodeDataTerminate();
  void NodeDataRestore();

  // Dispatch (os_cosxmldispatch.cpp).
  EOSSTS DispatchAddObject(const char* a_szObjectName, const char* a_szClassName, void* a_pvDispatchObj);
  EOSSTS DispatchGetCallback(const char* a_szProperty, void** a_ppvObject, OsXmlCallbackFunction* a_ppfnCallback);
  EOSSTS DispatchLoad(const char* a_szTemplate, size_t a_sizetLength, void* a_hinstance);
  EOSSTS Dispatch(void* a_pvArgument);
  EOSSTS DispatchFree();

  // The first child tag of the tag a_lTag; -1 for none.
  int32_t FirstChild(int32_t a_lTag) const;
  // NodeGetProperty of the tag a_lTag (valid arguments, a loaded document).
  EOSSTS PropertyOf(int32_t a_lTag, const char* a_szProperty, char* a_szValue, size_t a_sizetValue) const;
  // The atoms and the text, for the module's own files, tests and harnesses.
  const OsXmlPod& Pod() const { return pod; }

private:
  bool Loaded();  // logs "Must call COsXmlImpl::Load first..." when not
  int32_t Current() const { return pod.m_alNode[pod.m_lCurrentNode]; }
  void ReleaseCallbacks();
  void Forget();
  void ReleaseCopy();
  bool GrowAtoms(size_t a_sizetPosition, size_t a_sizetLength);
  bool AppendDeclaration(size_t a_sizetName, size_t a_sizetNameEnd, size_t a_sizetValue, size_t a_sizetValueEnd,
                         size_t a_sizetPosition);
  EOSSTS Parse(size_t a_sizetLength);
  EOSSTS Call(const OsXmlCallbacks* a_posxmlcallbacks, int a_iPair, int32_t a_lDepth, void* a_pvArgument);
  OsXmlCallbackFunction Lookup(const char* a_szSymbol);
  EOSSTS ResolveTag(COsXmlImpl& a_posxmlimplTemplate, int32_t a_lTag, OsXmlCallbacks* a_posxmlcallbacks,
                    const OsXmlCallbacks* a_posxmlcallbacksParent);
  void CursorRestore(int32_t a_lLevel);

  OsXmlPod pod;
  // While DispatchLoad resolves a template: its callback sets so far, the
  // functions a "0x" address may name.
  const OsXmlCallbacks* m_posxmlcallbacksFound = nullptr;
  int32_t m_lCallbacksFound = 0;
};
