// The library's XML dialect: the documents the suite's programs write for
// each other (argument documents, messages, dispatch templates).
//
// The dialect. Property values only in single quotes, exactly one blank before
// each property, no blanks around "=" or before ">", no empty values, no
// escaping, no comments; text between markup is never a node of its own; CDATA
// only as <![CDATA[ ... ]]>; a closing tag matches when it begins with the
// opening name (</ab> closes <a>); at most 64 tags open at once; declarations
// <?name='value' ...?> hold properties of the document. A tag's data is the raw
// text between its opening ">" and its closing "<", or the content of the last
// CDATA section inside it.
//
// A document is parsed once into a flat array of atoms (one per tag and one per
// property, in document order: a tag, its properties, then its children) that
// are spans into one private copy of the text. Parsing is one pass, linear in
// the text: the copy is reused while later texts fit, and the atom array grows
// by at least its own size (never less than the growth step), or at once to
// what the rest of the text needs at the density read so far, so a large
// document costs a few reallocations, not one per step. Each tag atom keeps the
// index of its next sibling, so moving to a sibling and looking up a property
// cost time in the tag's own properties, not in its subtree.
//
// Where this parser is stricter than the dialect's first description:
// - it reads exactly the given length: a zero byte is text like any other and
//   nothing after the length is ever looked at;
// - a closing tag shorter than the opening name does not match (it is never
//   compared past its ">"), and a "/" at the very end of the text ends there;
// - a CDATA section outside every tag is refused as an invalid CDATA section;
// - a failed load leaves no copy of the text behind; the next load makes one;
// - documents of 0x7FFF0000 characters or more are refused (offsets are 32-bit).
// A document without any tag (a declaration alone) loads: its declaration
// properties can be read, and navigation finds no current node.
//
// Every failure is a status and a log line (module "os_cosxml", messages
// prefixed "XML abort..." for the parser, naming the 0-based position in the
// text after its leading white space); nothing is thrown.
//
// Dispatch walks a loaded document against a template of the same tag
// structure whose tags name callbacks as "object.function" (properties enter,
// exit, unknown, unordered, user). Objects are declared with DispatchAddObject;
// a function is the static member function "<class>_<function>" of the
// object's class, found in the template's module by the file object's callback
// lookup (COsFile::SharedLibraryGetProc), the same rule on both backends: the
// module must export it. A "0x" address in a template is accepted only when it
// is a declared object or a function the lookup already found for the same
// template, never an arbitrary address.
//
// OsXmlGetTagText needs no document object: it pulls one value out of a small
// tag-and-text document by plain substring search, writes no log line and
// allocates nothing, so it works before any service exists.
#pragma once

#include "platform/ostypes.h"

#include <cstddef>
#include <cstdint>

enum EOSXMLTYPE : int32_t {
  OS_XML_TYPE_UNDEFINED = 0,
  OS_XML_TYPE_TAG = 1,
  OS_XML_TYPE_PROPERTY = 2,
  OS_XML_TYPE_TEXT = 3,  // named only: the parser makes no text atoms
  OS_XML_TYPE_LAST = 4,
};

enum : int32_t {
  OS_XML_STATE_FREE = 1,    // constructed or freed
  OS_XML_STATE_LOADED = 2,  // a load succeeded
  OS_XML_STATE_SKIP = 3,    // marked by StateSetSkip
};

// Tags that can be open at once, and levels of the node cursor.
constexpr int32_t OS_XML_MAX_DEPTH = 64;
// Texts of this many characters or more are refused.
constexpr size_t OS_XML_MAX_DOCUMENT = 0x7FFF0000;

struct OsXmlCallbacks;

// One tag or one property. Names and data are spans (offset, length) in the
// document's copy. lData of a tag holding a CDATA section is the complement of
// the section's length while the tag is still open.
struct OsXmlAtom {
  EOSXMLTYPE eosxmltype;
  int32_t lDepth;  // 0 for a top-level tag; a property has its tag's depth
  int32_t lIndex;  // place in its own array (atoms or declaration list)
  int32_t szName;
  int32_t lName;
  int32_t szData;
  int32_t lData;
  int32_t lNext;               // tag: index of its next sibling tag, -1 for none
  OsXmlCallbacks* pCallbacks;  // template tags only
};

class COsXml;

// What a callback receives. szName and szData are terminated in place and
// valid only during the call.
struct OsXmlCallback {
  void* pvObject;
  COsXml* posxml;
  int32_t lDepth;  // relative to the tag the dispatch started at (0)
  char* szName;
  char* szData;
  void* pvNameArg;
  void* pvArgument;
};

// A callback: OS_STS_SUCCESS goes on with the walk, anything else stops it
// and becomes Dispatch's result.
using OsXmlCallbackFunction = EOSSTS (*)(OsXmlCallback* a_posxmlcallback);

struct OsXmlCallbacks {
  void* pvObjectEnter;
  OsXmlCallbackFunction osxmlcallbackfunctionEnter;
  void* pvObjectExit;
  OsXmlCallbackFunction osxmlcallbackfunctionExit;
  void* pvObjectUnknown;
  OsXmlCallbackFunction osxmlcallbackfunctionUnknown;
  void* pvObjectUnordered;
  OsXmlCallbackFunction osxmlcallbackfunctionUnordered;
  void* pvNameArg;
};

// An entry of the dispatch object map; free when pvDispatchObj is null. The
// texts are the caller's and must live as long as the map.
struct OsXmlDispatchObject {
  const char* szObjectName;
  const char* szClassName;
  void* pvDispatchObj;
};

class COsXmlImpl;

class COsXml {
public:
  COsXml();
  ~COsXml();
  COsXml(const COsXml&) = delete;
  COsXml& operator=(const COsXml&) = delete;

  // Parsing. Exactly a_sizetLength characters are read (at least 7); leading
  // blanks, tabs and line breaks are skipped. OS_STS_FAILURE for bad
  // arguments and every parse abort, OS_STS_RESOURCE when memory runs out
  // for the copy.
  EOSSTS DocumentLoad(const char* a_szDocument, size_t a_sizetLength);
  EOSSTS DocumentLoad(const char* a_szDocument);
  void DocumentFree();
  // A declaration property: the first whose name equals the first characters
  // of a_szProperty. OS_STS_NOTFOUND before any declaration was ever stored,
  // OS_STS_FAILURE when none matches, OS_STS_RESOURCE when the value and its
  // terminator do not fit a_sizetValue (a_szValue is then "").
  EOSSTS DocumentGetProperty(const char* a_szProperty, char* a_szValue, size_t a_sizetValue);
  // The atoms, to standard output.
  void DocumentDump();
  int32_t StateGet();
  void StateSetSkip();
  // The previous step; a step below 256 is not taken.
  int32_t GrowAtomsSet(int32_t a_lGrow);
  int32_t GrowTemplateSet(int32_t a_lGrow);

  // Navigation: a stack of up to 64 current nodes. Level 0 holds the first
  // tag after a load. Only tags are ever current.
  EOSSTS NodeReset();
  EOSSTS NodePush();
  EOSSTS NodePop();
  EOSSTS NodeNext();
  EOSSTS NodeChild();
  // Copies need room for the text and its terminator; otherwise
  // OS_STS_RESOURCE with the buffer untouched (a property's buffer emptied).
  EOSSTS NodeGetName(char* a_szName, size_t a_sizetName);
  // The first property of the current tag whose name equals the first
  // characters of a_szProperty; OS_STS_FAILURE when there is none.
  EOSSTS NodeGetProperty(const char* a_szProperty, char* a_szValue, size_t a_sizetValue);
  EOSSTS NodeGetData(char* a_szData, size_t a_sizetData);
  EOSSTS NodeGetOffset(size_t* a_psizetOffset, size_t* a_psizetSize);
  // -1 without a current node.
  int32_t NodeGetDepth();

  // Dispatch. Objects first, then the template (callbacks are resolved when
  // it loads), then any number of documents.
  EOSSTS DispatchAddObject(const char* a_szObjectName, const char* a_szClassName, void* a_pvDispatchObj);
  EOSSTS DispatchLoad(const char* a_szTemplate, size_t a_sizetLength, void* a_hinstance);
  EOSSTS DispatchLoad(const char* a_szTemplate, void* a_hinstance);
  EOSSTS DispatchLoad(const char* a_szTemplate, size_t a_sizetLength);  // the program's module
  EOSSTS DispatchLoad(const char* a_szTemplate);
  // Walks the current node's subtree. A callback's failure is returned as it
  // is; a document nested deeper than the cursor allows gives OS_STS_RESOURCE.
  // Either way the cursor is left where the caller had it.
  EOSSTS Dispatch(void* a_pvArgument);
  EOSSTS DocumentDispatch(const char* a_szDocument, size_t a_sizetLength, void* a_pvArgument);
  EOSSTS DocumentDispatch(const char* a_szDocument, void* a_pvArgument);
  EOSSTS DispatchFree();

  // The implementation, for the module's own files.
  COsXmlImpl* ImplGet() const { return m_posxmlimpl; }

private:
  COsXmlImpl* m_posxmlimpl;
};

// Fields of a task header (<task id='...' reply='...' bytes='...' ...>), read
// from its first 256 characters: a decimal 32-bit number, sign-extended. False
// for a text that is not a task (logged), a missing field, and a number
// outside the 32-bit range (logged).
bool OsXmlTaskGetId(const char* a_szXml, uint64_t* a_pu64Id);
bool OsXmlTaskGetReply(const char* a_szXml, uint64_t* a_pu64Reply);
bool OsXmlTaskGetBytes(const char* a_szXml, uint64_t* a_pu64Bytes);

// 1 when a_szText (both texts) occur in the first a_lMax characters of a_szXml
// (all of it for a negative a_lMax), else 0; 0 for a null argument.
int32_t OsXmlContains(const char* a_szXml, const char* a_szText, int32_t a_lMax);
int32_t OsXmlContainsBoth(const char* a_szXml, const char* a_szText, const char* a_szText2, int32_t a_lMax);

// Copies the text between the first a_szOpen in a_szXml and the next a_szClose
// after it into a_szText (capacity a_sizetText, terminator included). A text
// wrapped in <![CDATA[ ... ]]> loses the wrapping. Nothing found, a missing
// closing marker or a null argument leave "". A longer text is cut to
// a_sizetText - 1 characters and terminated; a capacity of 0 writes nothing.
void OsXmlGetTagText(const char* a_szXml, const char* a_szOpen, const char* a_szClose, char* a_szText,
                     size_t a_sizetText);
