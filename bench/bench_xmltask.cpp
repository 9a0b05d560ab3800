// Building a task of about 1 KB with a dozen values, against writing the
// same text with snprintf into one buffer (the floor: no order checks, no
// depth, no measuring before writing). The builder reuses its buffer, as a
// program that sends task after task does.
#include "benchratio.h"

#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "xmltask/os_cosxmltask.h"

#include <cstdio>

namespace {

// The path is used twice, as profile and folder, which brings the task to about 1 KB.
constexpr const char* kPath = "c:\\ProgramData\\Zodo\\common\\scanner\\profiles\\default-duplex-color-300dpi.ini";

void OsTask(benchmark::State& a_state) {
  // Static, so it is made on the first run only and lasts across all iterations.
  static COsMem s_osmem(OS_MEM_METHOD_MALLOC, true);
  // Made outside the loop, so each TaskBegin starts the next task in the same object and buffer.
  COsXmlTask task;
  for (auto _ : a_state) {
    task.TaskBegin(1234, 77, nullptr);
    task.TagOpen("scanrequest", 1);
    task.ValueAdd("profile", kPath, false);
    task.ValueAdd("source", "adf-duplex", false);
    task.ValueAddInt("resolution", 300, false);
    task.ValueAddInt("pages", 25, false);
    task.ValueAddFloat("brightness", 0.125, false);
    task.ValueAddHex("flags", 0x00C0FFEEu);
    task.TagOpen("image", 2);
    task.ValueAdd("format", "tiff-g4", false);
    task.ValueAdd("folder", kPath, false);
    task.ValueAddInt("width", 2550, false);
    task.ValueAddInt("height", 3300, false);
    // The filter holds '<', '>' and '&'; the snprintf side writes it inside CDATA.
    task.ValueAddAuto("filter", "dpi>200 && color<>bw");
    task.ValueAdd("note", "the operator asked for a second pass over the first sheet", false);
    // Tags close innermost first, the reverse of their opening.
    task.TagClose("image");
    task.TagClose("scanrequest");
    task.TaskEnd();
    benchmark::DoNotOptimize(task.TextGet());
  }
  // The length of the last task built; every iteration builds the same text.
  a_state.counters["bytes"] = task.LengthGet();
}

void PeerTask(benchmark::State& a_state) {
  static char s_szBuffer[65536];
  int iLength = 0;
  for (auto _ : a_state) {
    iLength = std::snprintf(
        s_szBuffer, sizeof(s_szBuffer),
        "<task id='%020d' reply='%020d' bytes='####################'>\n\t<scanrequest>\n"
        "\t\t<profile>%s</profile>\n\t\t<source>%s</source>\n\t\t<resolution>%d</resolution>\n"
        "\t\t<pages>%d</pages>\n\t\t<brightness>%f</brightness>\n\t\t<flags>%08x</flags>\n\t\t<image>\n"
        "\t\t\t<format>%s</format>\n\t\t\t<folder>%s</folder>\n\t\t\t<width>%d</width>\n\t\t\t<height>%d</height>\n"
        "\t\t\t<filter><![CDATA[%s]]></filter>\n\t\t\t<note>%s</note>\n\t\t</image>\n\t</scanrequest>\n</task>\n",
        1234, 77, kPath, "adf-duplex", 300, 25, 0.125, 0x00C0FFEEu, "tiff-g4", kPath, 2550, 3300,
        "dpi>200 && color<>bw", "the operator asked for a second pass over the first sheet");
    // Puts the total length into the bytes field: 10 chars of "<task id='", 20 digits, 9 of "'
    // reply='", 20 digits and 9 of "' bytes='" put the field at offset 68.
    std::snprintf(s_szBuffer + 68, 21, "%020d", iLength);
    // snprintf ended the 20 digits with a NUL at 68 + 20 = 88; the quote it overwrote goes back.
    s_szBuffer[88] = '\'';
    benchmark::DoNotOptimize(s_szBuffer);
  }
  a_state.counters["bytes"] = iLength;
}

// Runs at static initialization, so both sides are registered before OS_BENCH_MAIN's main starts.
const bool g_bRegistered = [] {
  benchmark::RegisterBenchmark("os/task1k", OsTask);
  benchmark::RegisterBenchmark("peer/task1k", PeerTask);
  return true;
}();

}  // namespace

OS_BENCH_MAIN()
