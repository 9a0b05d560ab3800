// Task messages: byte-exact texts, the order rules, overflow at the
// capacity, and a task read back with the tag-text reader.
#include "xmltask/os_cosxmltask.h"

#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "xml/os_cosxml.h"

#include "support/oslogcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

const std::string kHeaderZero = "<task id='00000000000000000000' reply='00000000000000000000' bytes='";

class XmlTask : public ::testing::Test {
protected:
  // The builder's buffers come from the memory manager.
  COsMem m_osmem{OS_MEM_METHOD_MALLOC, true};
  ostest::LogCapture m_logcapture{"xmltask"};

  static std::string Text(COsXmlTask& a_task) { return std::string(a_task.TextGet(), a_task.LengthGet()); }
};

}  // namespace

TEST_F(XmlTask, TasksAreByteExact) {
  COsXmlTask task;
  task.TaskBegin(1, 0, nullptr);
  task.TagOpen("interfaceopen", 1);
  task.TagClose("interfaceopen");
  task.TaskEnd();
  EXPECT_EQ(Text(task),
            "<task id='00000000000000000001' reply='00000000000000000000' bytes='00000000000000000134'>\n"
            "\t<interfaceopen>\n\t</interfaceopen>\n</task>\n");
  EXPECT_EQ(task.LengthGet(), 134u);
  EXPECT_EQ(task.ErrorGet(false), 0);

  // The status body; the ready-made reply carries 157 (without the last line
  // feed, and as the suite has always sent it).
  task.TaskBegin(0, 0, "success");
  task.TaskEnd();
  EXPECT_EQ(Text(task), kHeaderZero +
                            "00000000000000000159'>\n\t<reportstatus>\n\t\t<status>success</status>\n"
                            "\t</reportstatus>\n</task>\n");
  EXPECT_EQ(std::string(OsXmlTaskSuccess()).substr(kHeaderZero.size(), 20), "00000000000000000157");
  EXPECT_EQ(std::string(OsXmlTaskFailure()).substr(kHeaderZero.size(), 20), "00000000000000000154");
  EXPECT_NE(std::string(OsXmlTaskFailure()).find("<status>fail</status>"), std::string::npos);

  // Every value form, nested two deep; ids rewritten in place.
  task.TaskBegin(7, 3, nullptr);
  task.TagOpen("a", 1);
  task.ValueAdd("s", "text", false);
  task.ValueAddInt("i", -42, false);
  task.ValueAddFloat("f", 1.5, false);
  task.ValueAddHex("h", 0xBEEFu);
  task.ValueAddAuto("expr", "a<b");
  task.ValueAddAuto("plain", "ab");
  task.TagOpen("b", 2);
  task.ValueAddCdata("c", "x>y");
  task.ValueAdd("in", "line", true);
  task.TagClose("b");
  task.TagClose("a");
  task.TaskIdSet(42);
  task.TaskEnd();
  ASSERT_EQ(task.ErrorGet(false), 0);
  const std::string szBody =
      "\t<a>\n\t\t<s>text</s>\n\t\t<i>-42</i>\n\t\t<f>1.500000</f>\n\t\t<h>0000beef</h>\n"
      "\t\t<expr><![CDATA[a<b]]></expr>\n\t\t<plain>ab</plain>\n\t\t<b>\n\t\t\t<c><![CDATA[x>y]]></c>\n"
      "<in>line</in>\n\t\t</b>\n\t</a>\n</task>\n";
  const std::string szText = Text(task);
  EXPECT_EQ(szText.substr(0, 68), "<task id='00000000000000000042' reply='00000000000000000003' bytes='");
  EXPECT_EQ(szText.substr(68, 20),
            std::string(20 - std::to_string(szText.size()).size(), '0') + std::to_string(szText.size()));
  EXPECT_EQ(szText.substr(91), szBody);

  // Read back as a receiver reads it: the header fields and a value.
  uint64_t u64Id = 0, u64Reply = 0, u64Bytes = 0;
  EXPECT_TRUE(OsXmlTaskGetId(task.TextGet(), &u64Id));
  EXPECT_TRUE(OsXmlTaskGetReply(task.TextGet(), &u64Reply));
  EXPECT_TRUE(OsXmlTaskGetBytes(task.TextGet(), &u64Bytes));
  EXPECT_EQ(u64Id, 42u);
  EXPECT_EQ(u64Reply, 3u);
  EXPECT_EQ(u64Bytes, szText.size());
  char szValue[32];
  OsXmlGetTagText(task.TextGet(), "<i>", "</i>", szValue, sizeof(szValue));
  EXPECT_STREQ(szValue, "-42");
}

TEST_F(XmlTask, FragmentsPasteIntoATask) {
  COsXmlTask fragment;
  fragment.Begin("item", 2);
  fragment.ValueAdd("v", "1", false);
  fragment.End("item");
  const std::string szFragment = "\t\t<item>\n\t\t\t<v>1</v>\n\t\t</item>\n";
  EXPECT_EQ(Text(fragment), szFragment + std::string(1, '\0'));  // the zero is counted

  COsXmlTask task;
  task.TaskBegin(1, 0, nullptr);
  task.TagOpen("list", 1);
  task.RawAdd(fragment.TextGet());
  task.RawAdd("\n\t");  // a first line feed and a last tab are left out
  task.RawAdd("");
  task.TagClose("list");
  task.TaskEnd();
  EXPECT_EQ(task.ErrorGet(false), 0);
  EXPECT_NE(Text(task).find("\t<list>\n" + szFragment + "\t</list>\n</task>\n"), std::string::npos) << Text(task);
}

// Each call out of order, and each refused value, writes nothing and sets
// the error flag until it is cleared.
TEST_F(XmlTask, RefusedCallsWriteNothingAndSetTheFlag) {
  const struct {
    const char* szCase;
    void (*pfnAct)(COsXmlTask&);
  } kCases[] = {
      {"value at the root, not inline", [](COsXmlTask& t) { t.ValueAdd("v", "1", false); }},
      {"depth skipped", [](COsXmlTask& t) { t.TagOpen("x", 2); }},
      {"close at the root", [](COsXmlTask& t) { t.TagClose("x"); }},
      {"end with an element open",
       [](COsXmlTask& t) {
         t.TagOpen("x", 1);
         t.ErrorGet(true);
         t.TaskEnd();
       }},
      {"fragment end on a task", [](COsXmlTask& t) { t.End("task"); }},
      {"second begin", [](COsXmlTask& t) { t.TaskBegin(1, 0, nullptr); }},
      {"negative id", [](COsXmlTask& t) { t.TaskIdSet(-1); }},
      {"negative reply", [](COsXmlTask& t) { t.TaskReplySet(-1); }},
      {"CDATA end in a value",
       [](COsXmlTask& t) {
         t.TagOpen("x", 1);
         t.ErrorGet(true);
         t.ValueAddCdata("v", "a]]><x>");
       }},
      {"CDATA end, chosen automatically",
       [](COsXmlTask& t) {
         t.TagOpen("x", 1);
         t.ErrorGet(true);
         t.ValueAddAuto("v", "]]>");
       }},
      {"null name", [](COsXmlTask& t) { t.ValueAdd(nullptr, "1", true); }},
      {"null value", [](COsXmlTask& t) { t.ValueAdd("v", nullptr, true); }},
      {"float too long", [](COsXmlTask& t) { t.ValueAddFloat("f", 1e300, true); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.szCase);
    COsXmlTask task;
    task.TaskBegin(5, 0, nullptr);
    const std::string szBefore = Text(task);
    const uint32_t lLength = task.LengthGet();
    c.pfnAct(task);
    EXPECT_EQ(task.ErrorGet(true), 1);
    EXPECT_EQ(task.ErrorGet(false), 0);
    if (std::string(c.szCase).find("open") == std::string::npos &&
        std::string(c.szCase).find("CDATA") == std::string::npos) {
      EXPECT_EQ(task.LengthGet(), lLength);
      EXPECT_EQ(Text(task), szBefore);
    }
  }
  EXPECT_TRUE(m_logcapture.Has("xmltask>>> out of order..."));
  EXPECT_TRUE(m_logcapture.Has("xmltask>>> depth error...2, must be 1"));
  EXPECT_TRUE(m_logcapture.Has("xmltask>>> a_nTaskId is negative..."));

  // Outside a task: no header fields to write into, no end.
  COsXmlTask idle;
  idle.TaskIdSet(3);
  idle.TaskEnd();
  EXPECT_EQ(idle.ErrorGet(false), 1);
  EXPECT_EQ(idle.LengthGet(), 0u);
  EXPECT_EQ(std::string(idle.TextGet()), "");
  // A fragment with an inner element open does not end.
  COsXmlTask fragment;
  fragment.Begin("item", 1);
  fragment.TagOpen("inner", 2);
  fragment.End("item");
  EXPECT_EQ(fragment.ErrorGet(true), 1);
  fragment.TagClose("inner");
  fragment.End("item");
  EXPECT_EQ(fragment.ErrorGet(false), 0);
}

TEST_F(XmlTask, FloatsReadAlikeOnEveryBackend) {
  const struct {
    double d;
    const char* sz;
  } kCases[] = {{0.0, "0.000000"},
                {-2.25, "-2.250000"},
                {1e10, "10000000000.000000"},
                {std::numeric_limits<double>::quiet_NaN(), "nan"},
                {-std::numeric_limits<double>::quiet_NaN(), "nan"},
                {std::numeric_limits<double>::infinity(), "inf"},
                {-std::numeric_limits<double>::infinity(), "-inf"}};
  for (const auto& c : kCases) {
    COsXmlTask task;
    task.Begin("f", 0);
    task.ValueAddFloat("v", c.d, true);
    EXPECT_EQ(Text(task), std::string("<f>\n<v>") + c.sz + "</v>\n") << c.sz;
  }
}

// Nothing is written past the capacity: the last character stays free for
// the terminator, and the closing line that does not fit leaves the task open.
TEST_F(XmlTask, NothingPassesTheCapacity) {
  COsXmlTask task(nullptr, 0);  // the minimum, 65536
  task.TaskBegin(1, 0, nullptr);
  task.TagOpen("big", 1);  // 98 characters so far; a value line adds its value and 10
  task.ValueAdd("v", std::string(65428, 'x').c_str(), false);
  EXPECT_EQ(task.ErrorGet(true), 1);  // would reach the capacity
  EXPECT_EQ(task.LengthGet(), 98u);
  task.ValueAdd("v", std::string(65427, 'x').c_str(), false);
  EXPECT_EQ(task.ErrorGet(true), 0);
  EXPECT_EQ(task.LengthGet(), 65535u);  // the last character stays free
  task.TagClose("big");
  EXPECT_EQ(task.ErrorGet(true), 1);
  EXPECT_EQ(task.LengthGet(), 65535u);
  EXPECT_EQ(task.TextGet()[65535], '\0');
}

// A named buffer is the calling thread's block of that name: two objects of
// one name in one thread write the same text.
TEST_F(XmlTask, ANamedBufferIsTheThreadsBlock) {
  {
    COsXmlTask first("taskbuf", 0);
    first.TaskBegin(3, 0, "success");
    first.TaskEnd();
    ASSERT_EQ(first.ErrorGet(false), 0);
    COsXmlTask second("taskbuf", 0);
    EXPECT_EQ(std::string(second.TextGet()), std::string(first.TextGet()));  // one block, one text
    second.TaskBegin(4, 0, nullptr);
    EXPECT_EQ(std::string(first.TextGet()).substr(0, 30), "<task id='00000000000000000004");
  }
  for (const char* szBad : {"a:b", "0123456789012345678901234567890123456789012345678901234567890123"}) {
    COsXmlTask bad(szBad, 0);
    EXPECT_EQ(bad.ErrorGet(false), 1) << szBad;
  }
}
