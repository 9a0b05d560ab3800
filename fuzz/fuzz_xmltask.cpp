// Random sequences of task-builder operations with random names, values and
// depths: the text never passes the capacity and is always terminated, and a
// task finished without an error reads back with the tag-text reader and
// carries its own length in the bytes field.
#include "mem/os_cosmem.h"
#include "xml/os_cosxml.h"
#include "xmltask/os_cosxmltask.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Takes bytes from the input as it is consumed; zeros once it is used up.
class Input {
public:
  Input(const uint8_t* a_pu8, size_t a_sizet) : m_pu8(a_pu8), m_sizet(a_sizet) {}
  bool Empty() const { return m_sizet == 0; }
  uint8_t Byte() {
    if (!m_sizet) return 0;
    --m_sizet;
    return *m_pu8++;
  }
  // A short text of the input's bytes (a zero ends it early).
  std::string Text() {
    const size_t sizetLength = Byte() % 24;
    std::string sz;
    for (size_t i = 0; i < sizetLength && m_sizet; ++i) {
      const char c = static_cast<char>(Byte());
      if (!c) break;
      sz += c;
    }
    return sz;
  }

private:
  const uint8_t* m_pu8;
  size_t m_sizet;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pu8Data, size_t a_sizetData) {
  static COsMem* s_posmem = new COsMem(OS_MEM_METHOD_MALLOC, true);
  (void)s_posmem;
  Input input(a_pu8Data, a_sizetData);
  COsXmlTask task(nullptr, 0);
  bool bFinished = false;  // the text is a task that TaskEnd closed
  while (!input.Empty()) {
    const uint8_t u8Op = input.Byte() % 16;
    const uint32_t lBefore = task.LengthGet();
    const std::string szName = input.Text();
    switch (u8Op) {
      case 0: task.TaskBegin(static_cast<int8_t>(input.Byte()), input.Byte(), input.Byte() % 2 ? "ok" : nullptr); break;
      case 1: task.TaskEnd(); break;
      case 2: task.Begin(szName.c_str(), input.Byte() % 4); break;
      case 3: task.End(szName.c_str()); break;
      case 4: task.TagOpen(szName.c_str(), input.Byte() % 6); break;
      case 5: task.TagClose(szName.c_str()); break;
      case 6: task.ValueAdd(szName.c_str(), input.Text().c_str(), input.Byte() % 2); break;
      case 7: task.ValueAddInt(szName.c_str(), static_cast<int32_t>(input.Byte() * 16777619u), input.Byte() % 2); break;
      case 8:
        task.ValueAddFloat(szName.c_str(), static_cast<double>(input.Byte()) * 1e-3 - 0.1, input.Byte() % 2);
        break;
      case 9: task.ValueAddCdata(szName.c_str(), input.Text().c_str()); break;
      case 10: task.ValueAddAuto(szName.c_str(), input.Text().c_str()); break;
      case 11: task.ValueAddHex(szName.c_str(), input.Byte() * 2654435761u); break;
      case 12: task.RawAdd(std::string(input.Byte() * 64u, '\t').append(szName).c_str()); break;
      case 13: task.TaskIdSet(static_cast<int8_t>(input.Byte())); break;
      case 14: task.ErrorGet(true); break;
      default: task.Reset(); break;
    }
    const uint32_t lLength = task.LengthGet();
    if (u8Op == 1 && lLength != lBefore) {
      bFinished = true;
    } else if (lLength != lBefore || u8Op == 0 || u8Op == 2 || u8Op == 15) {
      bFinished = false;
    }
    if (lLength >= 65536) __builtin_trap();
    if (task.TextGet()[lLength] != '\0') __builtin_trap();
  }
  // A finished task: its bytes field is its length.
  const char* szText = task.TextGet();
  const uint32_t lLength = task.LengthGet();
  if (bFinished) {
    if (lLength < 99 || std::memcmp(szText + lLength - 8, "</task>\n", 8) != 0) __builtin_trap();
    char szBytes[21] = {};
    std::memcpy(szBytes, szText + 68, 20);
    if (std::strtoul(szBytes, nullptr, 10) != lLength) __builtin_trap();
    char szValue[32];
    OsXmlGetTagText(szText, "<task id='", "'", szValue, sizeof(szValue));
    if (std::strlen(szValue) != 20) __builtin_trap();
  }
  return 0;
}
