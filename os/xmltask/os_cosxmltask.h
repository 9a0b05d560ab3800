// Task messages: the XML texts the suite's programs and libraries send each
// other, written element by element into one buffer without a tree.
//
// A task is a fixed-width header, tab-indented element lines and a closing
// line:
//
//   <task id='00000000000000000001' reply='00000000000000000000' bytes='00000000000000000134'>
//   \t<interfaceopen>
//   \t</interfaceopen>
//   </task>
//
// The three header fields are 20 decimal digits each: the task's id, the id
// of the task it answers (zeros for none) and the length of the finished text
// including its last line feed ("####################" until TaskEnd). A
// fragment is the same kind of element lines without the header, begun at any
// depth, to be pasted into a task with RawAdd. Values are copied as they are;
// a value that could close its CDATA section early ("]]>") is refused, since a
// reader's substring search would take what follows for an element.
//
// No operation returns a status: every failure is logged, writes nothing and
// sets the error flag, which stays set until ErrorGet clears it or Reset. A
// caller builds the whole task and checks ErrorGet once. One thread at a time
// uses an object.
#pragma once

#include "platform/ostypes.h"

#include <cstddef>
#include <cstdint>

class COsXmlTaskImpl;

class COsXmlTask {
public:
  // The capacity is a_lSize when it exceeds 65536 characters, else 65536.
  // With a non-empty a_szShared the text lives in the calling thread's named
  // block of that name (at most 63 characters, no ':'), obtained from the
  // memory manager at every operation and released with the object;
  // otherwise in a private buffer. A buffer that cannot be had sets the
  // error flag.
  explicit COsXmlTask(const char* a_szShared = nullptr, uint32_t a_lSize = 65536);
  ~COsXmlTask();
  COsXmlTask(const COsXmlTask&) = delete;
  COsXmlTask& operator=(const COsXmlTask&) = delete;

  // Back to idle: the text, the positions and the error flag cleared.
  void Reset();

  // Starts a task at the start of the buffer: the header, the id and reply
  // fields when non-zero, and with a non-empty status the body
  // <reportstatus><status>status</status></reportstatus>.
  void TaskBegin(int32_t a_nTaskId, int32_t a_nReplyId, const char* a_szStatus);
  // Rewrite the id or reply field of the task in the buffer (negative values
  // and a buffer without a task header are refused).
  void TaskIdSet(int32_t a_nTaskId);
  void TaskReplySet(int32_t a_nReplyId);
  // Closes the task: "</task>" and a line feed, and the bytes field.
  void TaskEnd();

  // Starts a fragment at the start of the buffer: the opening tag at a_lDepth.
  void Begin(const char* a_pszName, uint32_t a_lDepth);
  // Closes the fragment with its closing tag at the depth it was begun at and
  // a zero character that LengthGet counts. Every inner element must be
  // closed first.
  void End(const char* a_pszName);

  // An opening tag one level deeper (a_lDepth must be the current depth + 1).
  void TagOpen(const char* a_pszName, uint32_t a_lDepth);
  // The closing tag of the innermost element; the caller gives its name.
  void TagClose(const char* a_pszName);

  // A value line <name>value</name>, indented one level below the innermost
  // element, or without indentation when inline (the only form allowed
  // directly under the root).
  void ValueAdd(const char* a_pszName, const char* a_pszValue, bool a_bInline);
  void ValueAddInt(const char* a_pszName, int32_t a_lValue, bool a_bInline);
  // "%f"; not-a-number and the infinities as "nan", "inf" and "-inf".
  void ValueAddFloat(const char* a_pszName, double a_dValue, bool a_bInline);
  // The value inside a CDATA section.
  void ValueAddCdata(const char* a_pszName, const char* a_pszValue);
  // CDATA when the value holds '<' or '>', plain otherwise.
  void ValueAddAuto(const char* a_pszName, const char* a_pszValue);
  // Eight lower-case hexadecimal digits; never inline.
  void ValueAddHex(const char* a_pszName, uint32_t a_lValue);
  // Copies a ready-made text (a fragment): a first line feed is left out, and
  // a last tab is dropped again.
  void RawAdd(const char* a_szText);

  // The text (null without a buffer), its length, and the error flag (0 or
  // 1), cleared when a_bClear.
  char* TextGet();
  uint32_t LengthGet() const;
  int32_t ErrorGet(bool a_bClear);

private:
  COsXmlTaskImpl* m_posxmltaskimpl;
};

// The two ready-made replies (their bytes fields are as the suite has always
// sent them: readers must not check them strictly).
const char* OsXmlTaskSuccess();
const char* OsXmlTaskFailure();
