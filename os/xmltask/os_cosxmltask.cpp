// Task messages: the builder (see os_cosxmltask.h).
//
// Every addition is measured whole before anything is written, so a line that
// does not fit (one character always stays free for the terminator) leaves
// the text as it was. The text is terminated after every addition.
#include "xmltask/os_cosxmltask.h"

#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "string/os_cosstring.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdarg>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* kModule = "os_cosxmltask";
// Smallest buffer the constructor accepts; any smaller requested size is raised to it.
constexpr uint32_t kCapacityMin = 65536;
constexpr size_t kSharedName = 64;

// Each field is 20 characters wide, so the id digits start at 10 and the reply digits at
// 10+20+9=39. The bytes digits start at 39+20+9=68, and the header ends after 68+20+3=91
// characters.
constexpr char kHeader[] =
    "<task id='00000000000000000000' reply='00000000000000000000' bytes='####################'>\n";
static_assert(sizeof(kHeader) - 1 == 91, "the body starts at 91");
constexpr uint32_t kIdPos = 10;
constexpr uint32_t kReplyPos = 39;
constexpr uint32_t kBytesPos = 68;
constexpr uint32_t kFieldDigits = 20;
// Closing line written by TaskEnd, 8 characters long.
constexpr std::string_view kTaskClose = "</task>\n";

// Ready-made status replies with zero ids, returned as they stand by OsXmlTaskSuccess and
// OsXmlTaskFailure.
constexpr const char* kSuccess =
    "<task id='00000000000000000000' reply='00000000000000000000' bytes='00000000000000000157'>\n"
    "\t<reportstatus>\n\t\t<status>success</status>\n\t</reportstatus>\n</task>";
constexpr const char* kFailure =
    "<task id='00000000000000000000' reply='00000000000000000000' bytes='00000000000000000154'>\n"
    "\t<reportstatus>\n\t\t<status>fail</status>\n\t</reportstatus>\n</task>";

void Assert(int32_t a_lLine, const char* a_szFormat, ...) OS_LOG_PRINTF_FORMAT(2, 3);
// Logs a formatted message at assert level under this module's name, tagged with the caller's
// line.
void Assert(int32_t a_lLine, const char* a_szFormat, ...) {
  va_list valist;
  va_start(valist, a_szFormat);
  OsLogPrintfV(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, a_szFormat, valist);
  va_end(valist);
}

}  // namespace

// State of one builder: m_lLength is both the write position and the reported length, and TagClose
// keeps m_lDepth from dropping below m_lBaseDepth.
class COsXmlTaskImpl {
public:
  char* m_szBuffer = nullptr;  // private text buffer; null with a shared name
  uint32_t m_lLength = 0;      // characters written so far
  uint32_t m_lBytesPos = 0;    // offsets of the header fields (0 without a task header)
  uint32_t m_lIdPos = 0;
  uint32_t m_lReplyPos = 0;
  uint8_t m_bOpen = 0;    // a task or fragment is being written
  uint8_t m_bNested = 0;  // an element below the root level is open
  char m_szShared[kSharedName] = {};
  // Size of the buffer in characters, at least kCapacityMin; Line::WriteTo keeps one character
  // free for the terminator.
  uint32_t m_lCapacity = 0;
  uint32_t m_lDepth = 0;  // depth of the innermost open element
  // Set by any refused call and cleared only by Reset or ErrorGet(true).
  uint8_t m_bError = 0;
  uint32_t m_lBaseDepth = 0;  // depth the open task (0) or fragment began at

  // The current buffer: the private one, or the calling thread's named
  // block, obtained afresh at every operation.
  char* Buffer() {
    // An empty name means the private buffer; otherwise the mem service is asked for the named
    // block of m_lCapacity characters. The result is null when there is no mem service.
    if (!m_szShared[0]) return m_szBuffer;
    COsMem* posmem = OsServicesMem();
    return posmem ? static_cast<char*>(
                        posmem->ThreadSafeAlloc(m_szShared, m_lCapacity, OS_LOG_MEM_NORMAL, kModule, __LINE__))
                  : nullptr;
  }

  // Logs the message and marks the builder as failed; the calling operation then returns without
  // writing.
  void Fail(int32_t a_lLine, const char* a_szMessage) {
    Assert(a_lLine, "%s", a_szMessage);
    m_bError = 1;
  }
  // False (logged, error flag) for a null element name.
  bool NameGiven(const char* a_pszName, int32_t a_lLine) {
    if (!a_pszName) Fail(a_lLine, "xmltask>>> a_pszName is null...");
    return a_pszName != nullptr;
  }
  // Always false, so callers can log and return in one step.
  bool OutOfOrder(int32_t a_lLine) {
    Fail(a_lLine, "xmltask>>> out of order...");
    return false;
  }
};

namespace {

// One line or piece of text, gathered before it is written so that it is
// written whole or not at all.
class Line {
public:
  // Indentation goes first in the line, and its count adds to the measured length.
  Line& Tabs(uint32_t a_lCount) {
    m_lTabs = a_lCount;
    m_sizetLength += a_lCount;
    return *this;
  }
  Line& Text(std::string_view a_sv) {
    // At most kParts pieces; a ninth marks the line too long, so WriteTo refuses it whole rather
    // than dropping a piece.
    if (m_sizetParts < kParts) {
      m_asvParts[m_sizetParts++] = a_sv;
      m_sizetLength += a_sv.size();
    } else {
      m_bTooMany = true;
    }
    return *this;
  }
  // Appends the line at the write position: false (logged, error flag) when
  // it does not fit, leaving the text as it was.
  bool WriteTo(COsXmlTaskImpl* a_pimpl, int32_t a_lLine) const {
    char* szBuffer = a_pimpl->Buffer();
    if (!szBuffer) {
      a_pimpl->Fail(a_lLine, "xmltask>>> no buffer...");
      return false;
    }
    // Refused when the line plus its terminator would not fit. With capacity 65536 and length
    // 65530, a 6-character line is refused, while a 5-character one fits with its terminator at
    // the last index, 65535.
    if (m_bTooMany || a_pimpl->m_lLength >= a_pimpl->m_lCapacity ||
        m_sizetLength >= static_cast<size_t>(a_pimpl->m_lCapacity - a_pimpl->m_lLength)) {
      a_pimpl->Fail(a_lLine, "xmltask>>> overflow...");
      return false;
    }
    char* psz = szBuffer + a_pimpl->m_lLength;
    std::memset(psz, '\t', m_lTabs);
    psz += m_lTabs;
    for (size_t i = 0; i < m_sizetParts; ++i) {
      std::memcpy(psz, m_asvParts[i].data(), m_asvParts[i].size());
      psz += m_asvParts[i].size();
    }
    *psz = '\0';
    // The terminator is not counted, so the next write overwrites it.
    a_pimpl->m_lLength += static_cast<uint32_t>(m_sizetLength);
    return true;
  }

private:
  static constexpr size_t kParts = 8;
  std::string_view m_asvParts[kParts];
  size_t m_sizetParts = 0;
  size_t m_sizetLength = 0;
  uint32_t m_lTabs = 0;
  bool m_bTooMany = false;
};

// One opening or closing tag on its own line, indented one tab per depth level; depth 2 closing
// 'a' gives two tabs, then '</a>' and a newline.
bool WriteTag(COsXmlTaskImpl* a_pimpl, const char* a_pszName, uint32_t a_lDepth, bool a_bClosing, int32_t a_lLine) {
  return Line().Tabs(a_lDepth).Text(a_bClosing ? "</" : "<").Text(a_pszName).Text(">\n").WriteTo(a_pimpl, a_lLine);
}

// Writes the 20 zero-padded decimal digits of a header field in place.
void WriteField(char* a_szBuffer, uint32_t a_lPos, uint32_t a_u32Value) {
  // Fills from the last digit backwards, and once the value runs out the divisions give zeros, so
  // 157 becomes seventeen zeros followed by 157.
  char* pszDigit = a_szBuffer + a_lPos + kFieldDigits;
  for (uint32_t i = 0; i < kFieldDigits; ++i, a_u32Value /= 10) *--pszDigit = static_cast<char>('0' + a_u32Value % 10);
}

}  // namespace

// Opens each member: a builder whose state could not be allocated logs and returns the value
// given, or nothing.
#define OS_XMLTASK_IMPL(...)                         \
  COsXmlTaskImpl* pimpl = m_posxmltaskimpl;          \
  if (!pimpl) {                                      \
    Assert(__LINE__, "m_posxmltaskimpl is null..."); \
    return __VA_ARGS__;                              \
  }

// Capacity is the requested size raised to at least 65536; 1000 gives 65536 and 100000 stays
// 100000. A non-empty a_szShared selects a named block instead of a private buffer.
COsXmlTask::COsXmlTask(const char* a_szShared, uint32_t a_lSize) : m_posxmltaskimpl(nullptr) {
  COsXmlTaskImpl* pimpl = OsMemNew<COsXmlTaskImpl>("COsXmlTaskImpl", kModule, __LINE__);
  if (!pimpl) return;
  m_posxmltaskimpl = pimpl;
  pimpl->m_lCapacity = a_lSize > kCapacityMin ? a_lSize : kCapacityMin;
  if (a_szShared && *a_szShared) {
    // A name the block's record could not carry whole is refused, never cut.
    if (std::strlen(a_szShared) >= kSharedName || std::strchr(a_szShared, ':')) {
      pimpl->Fail(__LINE__, "xmltask>>> a_szShared is no block name...");
      return;
    }
    SStrCpy(pimpl->m_szShared, sizeof(pimpl->m_szShared), a_szShared);
    if (!pimpl->Buffer()) pimpl->Fail(__LINE__, "OsMemAlloc failed");
    return;
  }
  COsMem* posmem = OsServicesMem();
  pimpl->m_szBuffer =
      posmem ? static_cast<char*>(posmem->OsMemAlloc(pimpl->m_lCapacity, kModule, __LINE__, OS_LOG_MEM_NORMAL, true))
             : nullptr;
  if (!pimpl->m_szBuffer) {
    pimpl->Fail(__LINE__, "OsMemAlloc failed");
    return;
  }
  // The private buffer starts zeroed, so the text reads as empty before any write.
  std::memset(pimpl->m_szBuffer, 0, pimpl->m_lCapacity);
}

// Releases whichever buffer the builder used, then its state; with no mem service neither buffer
// is freed.
COsXmlTask::~COsXmlTask() {
  COsXmlTaskImpl* pimpl = m_posxmltaskimpl;
  if (!pimpl) return;
  COsMem* posmem = OsServicesMem();
  if (pimpl->m_szBuffer && posmem) posmem->OsMemFree(pimpl->m_szBuffer, kModule, __LINE__, OS_LOG_MEM_NORMAL, true);
  if (pimpl->m_szShared[0] && posmem) posmem->ThreadSafeFree(pimpl->m_szShared, kModule, __LINE__, OS_LOG_MEM_NORMAL);
  OsMemDelete(pimpl, kModule, __LINE__);
}

// Returns the builder to its freshly built state for either kind of message, zeroing the whole
// buffer and clearing the error flag.
void COsXmlTask::Reset() {
  OS_XMLTASK_IMPL()
  pimpl->m_lLength = pimpl->m_lBytesPos = pimpl->m_lIdPos = pimpl->m_lReplyPos = 0;
  pimpl->m_bOpen = pimpl->m_bNested = 0;
  pimpl->m_lDepth = pimpl->m_lBaseDepth = 0;
  pimpl->m_bError = 0;
  if (char* szBuffer = pimpl->Buffer()) std::memset(szBuffer, 0, pimpl->m_lCapacity);
}

void COsXmlTask::TaskBegin(int32_t a_nTaskId, int32_t a_nReplyId, const char* a_szStatus) {
  OS_XMLTASK_IMPL()
  if (pimpl->m_bOpen || pimpl->m_bNested) {
    pimpl->OutOfOrder(__LINE__);
    return;
  }
  // Writing restarts at offset 0, so any earlier message is overwritten.
  pimpl->m_lLength = 0;
  if (!Line().Text(kHeader).WriteTo(pimpl, __LINE__)) return;
  pimpl->m_lDepth = pimpl->m_lBaseDepth = 0;
  pimpl->m_bOpen = 1;
  pimpl->m_lIdPos = kIdPos;
  pimpl->m_lReplyPos = kReplyPos;
  pimpl->m_lBytesPos = kBytesPos;
  // Zero ids keep the header's zeros, so they need no write.
  if (a_nTaskId != 0) TaskIdSet(a_nTaskId);
  if (a_nReplyId != 0) TaskReplySet(a_nReplyId);
  // An optional status becomes a reportstatus element at depth 1, holding a status value such as
  // 'success' at depth 2.
  if (a_szStatus && *a_szStatus) {
    TagOpen("reportstatus", 1);
    ValueAdd("status", a_szStatus, false);
    TagClose("reportstatus");
  }
}

namespace {

// Writes an id field of the task header (a_lPos 0: there is none).
void SetIdField(COsXmlTaskImpl* a_pimpl, uint32_t a_lPos, int32_t a_nId, const char* a_szNegative, int32_t a_lLine) {
  // Negative ids are refused because the field holds only unsigned digits. A non-negative int32
  // has at most 10 digits, well within the 20.
  if (a_nId < 0) {
    a_pimpl->Fail(a_lLine, a_szNegative);
    return;
  }
  char* szBuffer = a_pimpl->Buffer();
  if (!a_lPos || !szBuffer) {
    a_pimpl->OutOfOrder(a_lLine);  // no task header to write into
    return;
  }
  WriteField(szBuffer, a_lPos, static_cast<uint32_t>(a_nId));
}

}  // namespace

// Writes into the header in place, so it works even after TaskEnd: the positions stay set until
// Begin or Reset.
void COsXmlTask::TaskIdSet(int32_t a_nTaskId) {
  OS_XMLTASK_IMPL()
  SetIdField(pimpl, pimpl->m_lIdPos, a_nTaskId, "xmltask>>> a_nTaskId is negative...", __LINE__);
}

void COsXmlTask::TaskReplySet(int32_t a_nReplyId) {
  OS_XMLTASK_IMPL()
  SetIdField(pimpl, pimpl->m_lReplyPos, a_nReplyId, "xmltask>>> a_nReplyId is negative...", __LINE__);
}

// Finishes a task only at depth 0 with no element open, writing the closing tag and then the total
// length into the bytes field.
void COsXmlTask::TaskEnd() {
  OS_XMLTASK_IMPL()
  if (!pimpl->m_bOpen || pimpl->m_bNested || !pimpl->m_lBytesPos) {
    pimpl->OutOfOrder(__LINE__);
    return;
  }
  if (pimpl->m_lDepth != 0) {
    Assert(__LINE__, "xmltask>>> depth error...%u, must be 0", static_cast<unsigned>(pimpl->m_lDepth));
    pimpl->m_bError = 1;
    return;
  }
  // The closing tag plus its terminator must fit, so length + 8 has to stay below capacity.
  if (static_cast<uint64_t>(pimpl->m_lLength) + kTaskClose.size() >= pimpl->m_lCapacity) {
    // Nothing past the buffer: the task stays open and unfinished.
    Assert(__LINE__, "buffer overflow...%u", static_cast<unsigned>(pimpl->m_lLength + kTaskClose.size()));
    pimpl->m_bError = 1;
    return;
  }
  if (!Line().Text(kTaskClose).WriteTo(pimpl, __LINE__)) return;
  pimpl->m_bOpen = 0;
  // The length now counts header, body and closing tag; an empty task is 91 + 8 = 99 characters.
  WriteField(pimpl->Buffer(), pimpl->m_lBytesPos, pimpl->m_lLength);
}

// Starts a fragment: a root element with no task header, indented to a_lDepth, which becomes the
// floor TagClose cannot go below.
void COsXmlTask::Begin(const char* a_pszName, uint32_t a_lDepth) {
  OS_XMLTASK_IMPL()
  if (!pimpl->NameGiven(a_pszName, __LINE__)) return;
  if (pimpl->m_bOpen || pimpl->m_bNested) {
    pimpl->OutOfOrder(__LINE__);
    return;
  }
  pimpl->m_lLength = 0;
  pimpl->m_lBytesPos = pimpl->m_lIdPos = pimpl->m_lReplyPos = 0;  // a fragment has no header
  if (!WriteTag(pimpl, a_pszName, a_lDepth, false, __LINE__)) return;
  pimpl->m_lDepth = pimpl->m_lBaseDepth = a_lDepth;
  // A root below level 0 counts as nested, so indented values may be added straight under it.
  pimpl->m_bNested = a_lDepth > 0;
  pimpl->m_bOpen = 1;
}

void COsXmlTask::End(const char* a_pszName) {
  OS_XMLTASK_IMPL()
  if (!pimpl->NameGiven(a_pszName, __LINE__)) return;
  // A task ends with TaskEnd; a fragment only once its inner elements are closed.
  if (!pimpl->m_bOpen || pimpl->m_lBytesPos || pimpl->m_lDepth != pimpl->m_lBaseDepth) {
    pimpl->OutOfOrder(__LINE__);
    return;
  }
  // The closing tag and a zero character that the length counts.
  if (!Line()
           .Tabs(pimpl->m_lDepth)
           .Text("</")
           .Text(a_pszName)
           .Text(std::string_view(">\n\0", 3))
           .WriteTo(pimpl, __LINE__)) {
    return;
  }
  // The fragment is closed and the builder accepts another Begin or TaskBegin; the text stays in
  // the buffer.
  pimpl->m_bOpen = pimpl->m_bNested = 0;
  pimpl->m_lDepth = pimpl->m_lBaseDepth = 0;
}

// Opens a child exactly one level below the innermost open element; right after TaskBegin only
// depth 1 is accepted.
void COsXmlTask::TagOpen(const char* a_pszName, uint32_t a_lDepth) {
  OS_XMLTASK_IMPL()
  if (!pimpl->NameGiven(a_pszName, __LINE__)) return;
  if (!pimpl->m_bOpen) {
    pimpl->OutOfOrder(__LINE__);
    return;
  }
  if (a_lDepth != pimpl->m_lDepth + 1) {
    Assert(__LINE__, "xmltask>>> depth error...%u, must be %u", static_cast<unsigned>(a_lDepth),
           static_cast<unsigned>(pimpl->m_lDepth + 1));
    pimpl->m_bError = 1;
    return;
  }
  if (!WriteTag(pimpl, a_pszName, a_lDepth, false, __LINE__)) return;
  pimpl->m_lDepth = a_lDepth;
  pimpl->m_bNested = 1;
}

void COsXmlTask::TagClose(const char* a_pszName) {
  OS_XMLTASK_IMPL()
  if (!pimpl->NameGiven(a_pszName, __LINE__)) return;
  if (!pimpl->m_bOpen || !pimpl->m_bNested) {
    pimpl->OutOfOrder(__LINE__);
    return;
  }
  if (pimpl->m_lDepth <= pimpl->m_lBaseDepth) {
    // A task's root level, or a fragment's own root (End closes that).
    if (pimpl->m_lDepth == 0) {
      Assert(__LINE__, "xmltask>>> depth error...0, must be 1 or more");
      pimpl->m_bError = 1;
    } else {
      pimpl->OutOfOrder(__LINE__);
    }
    return;
  }
  // The closing tag is indented like its opening tag, at the current depth, and the name is
  // written as given.
  if (!WriteTag(pimpl, a_pszName, pimpl->m_lDepth, true, __LINE__)) return;
  --pimpl->m_lDepth;
  // Back at level 0 nothing is nested, so only inline values or TagOpen may follow.
  pimpl->m_bNested = pimpl->m_lDepth > 0;
}

namespace {

// The value element in its plain or CDATA form.
void AddValue(COsXmlTaskImpl* a_pimpl, const char* a_pszName, const char* a_pszValue, bool a_bInline, bool a_bCdata,
              int32_t a_lLine) {
  if (!a_pszName || !a_pszValue) {
    a_pimpl->Fail(a_lLine, "xmltask>>> a_pszName or a_pszValue is null...");
    return;
  }
  // Inline values carry no indentation and are allowed at the root level; the others need an open
  // element and are indented one level below it.
  if (!a_pimpl->m_bOpen || (!a_pimpl->m_bNested && !a_bInline)) {
    a_pimpl->OutOfOrder(a_lLine);
    return;
  }
  // A CDATA section cannot contain its own end marker, so such a value is refused rather than
  // split.
  if (a_bCdata && std::strstr(a_pszValue, "]]>")) {
    a_pimpl->Fail(a_lLine, "xmltask>>> a CDATA value may not hold \"]]>\"...");
    return;
  }
  // Seven pieces, within the Line limit of eight; name 'n' and value 'v' at depth 1 give two tabs,
  // then '<n>v</n>' and a newline.
  Line()
      .Tabs(a_bInline ? 0 : a_pimpl->m_lDepth + 1)
      .Text("<")
      .Text(a_pszName)
      .Text(a_bCdata ? "><![CDATA[" : ">")
      .Text(a_pszValue)
      .Text(a_bCdata ? "]]></" : "</")
      .Text(a_pszName)
      .Text(">\n")
      .WriteTo(a_pimpl, a_lLine);
}

}  // namespace

void COsXmlTask::ValueAdd(const char* a_pszName, const char* a_pszValue, bool a_bInline) {
  OS_XMLTASK_IMPL()
  AddValue(pimpl, a_pszName, a_pszValue, a_bInline, false, __LINE__);
}

// to_chars gets 15 characters, and the longest int32, -2147483648, needs 11, leaving room for the
// terminator.
void COsXmlTask::ValueAddInt(const char* a_pszName, int32_t a_lValue, bool a_bInline) {
  OS_XMLTASK_IMPL()
  char szValue[16];
  *std::to_chars(szValue, szValue + sizeof(szValue) - 1, a_lValue).ptr = '\0';
  AddValue(pimpl, a_pszName, szValue, a_bInline, false, __LINE__);
}

// nan and the infinities are spelled out, while other values print with six decimals, so 1.5 gives
// 1.500000. A value whose text exceeds 31 characters, such as 1e30, is refused.
void COsXmlTask::ValueAddFloat(const char* a_pszName, double a_dValue, bool a_bInline) {
  OS_XMLTASK_IMPL()
  char szValue[32];
  if (std::isnan(a_dValue)) {
    SStrCpy(szValue, sizeof(szValue), "nan");
  } else if (std::isinf(a_dValue)) {
    SStrCpy(szValue, sizeof(szValue), a_dValue < 0 ? "-inf" : "inf");
  } else {
    // A number whose text does not fit is refused, never written cut.
    const int iLength = std::snprintf(szValue, sizeof(szValue), "%f", a_dValue);
    if (iLength < 0 || static_cast<size_t>(iLength) >= sizeof(szValue)) {
      pimpl->Fail(__LINE__, "xmltask>>> the number does not fit its text...");
      return;
    }
  }
  AddValue(pimpl, a_pszName, szValue, a_bInline, false, __LINE__);
}

void COsXmlTask::ValueAddCdata(const char* a_pszName, const char* a_pszValue) {
  OS_XMLTASK_IMPL()
  AddValue(pimpl, a_pszName, a_pszValue, false, true, __LINE__);
}

// Switches to CDATA when the value holds '<' or '>'; a null value reaches AddValue, which refuses
// it.
void COsXmlTask::ValueAddAuto(const char* a_pszName, const char* a_pszValue) {
  OS_XMLTASK_IMPL()
  if (!a_pszName) {
    pimpl->Fail(__LINE__, "a_pszName is null...");
    return;
  }
  AddValue(pimpl, a_pszName, a_pszValue, false, a_pszValue && std::strpbrk(a_pszValue, "<>"), __LINE__);
}

// Written indented under the open element, never inline.
void COsXmlTask::ValueAddHex(const char* a_pszName, uint32_t a_lValue) {
  OS_XMLTASK_IMPL()
  char szValue[32];
  SStrHexFromNum(szValue, sizeof(szValue), a_lValue);
  AddValue(pimpl, a_pszName, szValue, false, false, __LINE__);
}

// Appends text as it stands with no indentation, once any task or fragment is open. One leading
// newline and one trailing tab are dropped, so '\nabc\t' becomes 'abc'.
void COsXmlTask::RawAdd(const char* a_szText) {
  OS_XMLTASK_IMPL()
  if (!a_szText) {
    pimpl->Fail(__LINE__, "xmltask>>> a_szText is null...");
    return;
  }
  if (!pimpl->m_bOpen) {
    pimpl->OutOfOrder(__LINE__);
    return;
  }
  std::string_view svText(a_szText);
  if (!svText.empty() && svText.front() == '\n') svText.remove_prefix(1);
  if (!svText.empty() && svText.back() == '\t') svText.remove_suffix(1);
  Line().Text(svText).WriteTo(pimpl, __LINE__);
}

// For a named block this asks the mem service again rather than keeping a pointer.
char* COsXmlTask::TextGet() {
  OS_XMLTASK_IMPL(nullptr)
  return pimpl->Buffer();
}

// Counts the characters written, not the terminator; after End it includes the zero character End
// writes.
uint32_t COsXmlTask::LengthGet() const {
  OS_XMLTASK_IMPL(0)
  return pimpl->m_lLength;
}

// Returns 1 when any call has been refused since the last clear, else 0.
int32_t COsXmlTask::ErrorGet(bool a_bClear) {
  OS_XMLTASK_IMPL(0)
  const int32_t lError = pimpl->m_bError;
  if (a_bClear) pimpl->m_bError = 0;
  return lError;
}

const char* OsXmlTaskSuccess() { return kSuccess; }
const char* OsXmlTaskFailure() { return kFailure; }
