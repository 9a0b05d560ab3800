// The log writer on both backends: the exact line, the level, flag and module
// filters, the thread slots, several processes appending to one file, long
// messages, the caller's last-error value, the path forms (@VAR@suffix,
// ZOR_DEBUGDIR), folders made on a failed open, the fall-back file, and the
// small operations.
#include "log/os_coslog.h"
#include "log/os_coslogimpl.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include "support/osenv.h"
#include "support/oslogcapture.h"
#include "support/osprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Reads the file in binary so CR LF pairs reach the helpers below unchanged; a file that cannot be
// opened gives an empty string.
std::string Content(const fs::path& a_path) {
  std::ifstream stream(a_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// A header line has " V", one marker character and a space, then "### ". In "... S9 VE ### (" the
// text four past the first " V" starts with "### ".
bool IsHeaderLine(const std::string& a_szLine) {
  const size_t sizetMarker = a_szLine.find(" V");
  return sizetMarker != std::string::npos && a_szLine.compare(sizetMarker + 4, 4, "### ") == 0;
}

// The content without the header lines a run puts at the top of its file.
std::string Body(const fs::path& a_path) {
  // Header lines can sit anywhere in the file once several runs or processes append to it, so each
  // line is tested on its own rather than skipping a fixed count.
  const std::string szContent = Content(a_path);
  std::string szBody;
  size_t sizetStart = 0;
  while (sizetStart < szContent.size()) {
    size_t sizetEnd = szContent.find("\r\n", sizetStart);
    // The +2 keeps the CR LF inside szLine, so the kept lines join back into the file's exact
    // bytes.
    sizetEnd = sizetEnd == std::string::npos ? szContent.size() : sizetEnd + 2;
    const std::string szLine = szContent.substr(sizetStart, sizetEnd - sizetStart);
    if (!IsHeaderLine(szLine)) szBody += szLine;
    sizetStart = sizetEnd;
  }
  return szBody;
}

// The ordinary lines of a log file without their CR LF (header lines left
// out); a last line without CR LF is kept as it is, so that a test sees it.
std::vector<std::string> Lines(const fs::path& a_path) {
  // Works on Body, so the five header lines of a run never count.
  // LineCarriesCounterTimeErrorAndState still sees counters from 5 because the header took 0 to 4.
  const std::string szContent = Body(a_path);
  std::vector<std::string> vLines;
  size_t sizetStart = 0;
  while (sizetStart < szContent.size()) {
    const size_t sizetEnd = szContent.find("\r\n", sizetStart);
    if (sizetEnd == std::string::npos) {
      vLines.push_back(szContent.substr(sizetStart));
      break;
    }
    vLines.push_back(szContent.substr(sizetStart, sizetEnd - sizetStart));
    // Skips the two bytes of CR LF; a file ending in CR LF therefore yields no empty last entry.
    sizetStart = sizetEnd + 2;
  }
  return vLines;
}

// The message of a line: what follows the prefix ("... V? ").
std::string Message(const std::string& a_szLine) {
  // Skips " V", the marker and its space, four bytes in all, so "... S9 VE opened" gives "opened".
  // A line without the marker, or one that ends before the message, gives an empty string.
  const size_t sizetMarker = a_szLine.find(" V");
  return sizetMarker == std::string::npos || sizetMarker + 4 > a_szLine.size() ? std::string()
                                                                               : a_szLine.substr(sizetMarker + 4);
}

std::vector<std::string> Messages(const fs::path& a_path) {
  std::vector<std::string> vMessages;
  for (const std::string& szLine : Lines(a_path)) vMessages.push_back(Message(szLine));
  return vMessages;
}

bool Contains(const std::vector<std::string>& a_v, const std::string& a_sz) {
  for (const std::string& sz : a_v) {
    if (sz == a_sz) return true;
  }
  return false;
}

// Formats the current thread the way the log's T field shows it, zero-padded to at least four
// digits: thread 7 gives "T0007".
std::string ThreadField() {
  char sz[32];
  std::snprintf(sz, sizeof(sz), "T%04lu", OsPlatformThreadId());
  return sz;
}

using EnvScope = ostest::ScopedEnv;

// A fresh folder per test; ZOR_DEBUGDIR is unset meanwhile.
class Log : public ::testing::Test {
protected:
  // The folder name joins the process id and the test name, so concurrent runs and different tests
  // never share files. remove_all first clears what an interrupted earlier run left behind.
  void SetUp() override {
    const ::testing::TestInfo* pinfo = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() / ("zor_log_" + std::to_string(OsPlatformProcessId()) + "_" + pinfo->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_log = m_dir / "test.log";
  }
  // The process-wide log is cleared first, so no registered log points at a file in the folder
  // being removed. The error_code overload keeps a failed removal from throwing out of TearDown.
  void TearDown() override {
    OsServicesLogSet(nullptr);
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  // A log into a_path, its echo off.
  static std::unique_ptr<COsLog> MakeLog(const fs::path& a_path, int32_t a_lDebug, const char* a_szFilter = nullptr) {
    // Echo is turned off so ordinary lines do not reach stderr. Tests that check the echo turn it
    // back on themselves.
    auto poslog = std::make_unique<COsLog>("test_log", a_path.string().c_str(), a_lDebug, a_szFilter);
    poslog->EchoSet(0);
    return poslog;
  }

  // As a member this is set before SetUp runs and restored after TearDown. A ZOR_DEBUGDIR in the
  // outer environment would otherwise send every log into its own folder, as
  // DebugDirGivesEachLogAFileOfItsOwn shows.
  EnvScope m_envDebugDir{"ZOR_DEBUGDIR", nullptr};
  fs::path m_dir;
  fs::path m_log;
};

// --- The line ------------------------------------------------------------------

TEST(LogPrefix, MatchesThePrintfFormatForEveryField) {
  // The cases push every field past its width: counters above five digits and below zero, an empty
  // module, a module of exactly 32 characters and one longer (cut by %-32.32s), and thread ids
  // with the top bit set, which print negative after the cast to int32_t.
  struct Case {
    int32_t lCounter;
    uint16_t wHour, wMinute, wSecond, wMs;
    const char* szModule;
    int32_t lLine, lError;
    uint32_t u32Thread, u32State;
    char cMarker;
  } const aCases[] = {
      {0, 0, 0, 0, 0, "os_cosfile", 42, 0, 5, 9, 'E'},
      {99999, 23, 59, 59, 999, "", 0, 2, 1234, 0, 'A'},
      {100000, 1, 2, 3, 4, "a_module_name_of_exactly_32_char", 12345, 123456, 98765, 255, 'P'},
      {-7, 10, 0, 9, 50, "a_module_name_longer_than_thirty_two_characters", -3, -1, 0x80000001u, 1, '.'},
      {INT32_MIN, 12, 30, 0, 7, "m", INT32_MAX, INT32_MIN, 0xFFFFFFFFu, 200, '.'},
      {2147483647, 0, 0, 0, 0, "x", -99999, 99999, 12, 3, 'E'},
  };
  for (const Case& c : aCases) {
    char szExpected[256];
    // The format exactly as the log file's documentation gives it, with the
    // '0' flags that a precision makes void.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    std::snprintf(szExpected, sizeof(szExpected), "%05.5d %02.2d%02.2d%02.2d%03.3d %-32.32s %5d %5d T%04d S%d V%c ",
                  c.lCounter, c.wHour, c.wMinute, c.wSecond, c.wMs, c.szModule, c.lLine, c.lError,
                  static_cast<int32_t>(c.u32Thread), static_cast<int>(c.u32State), c.cMarker);
#pragma GCC diagnostic pop
    // Only hour, minute, second and millisecond appear in the expected prefix; the other fields of
    // the record have no effect on it.
    OsTimeRecord ostimerecord{2024, 5, 1, 15, c.wHour, c.wMinute, c.wSecond, c.wMs};
    char szLine[oslog::OS_LOG_PREFIX_MAX];
    // FormatPrefix returns a length; the comparison builds the string from that length and never
    // relies on a terminator in szLine.
    const size_t sizetLen = oslog::FormatPrefix(szLine, c.lCounter, ostimerecord, c.szModule, c.lLine, c.lError,
                                                c.u32Thread, c.u32State, c.cMarker);
    EXPECT_EQ(std::string(szLine, sizetLen), szExpected) << c.lCounter;
  }
}

// The module is the text after the last slash or backslash, cut at its last dot and lower-cased.
// Dots in folder names are ignored, "os_costime.tar.gz" loses only ".gz", and a trailing separator
// leaves an empty name.
TEST(LogModuleName, IsTheLastComponentWithoutItsExtension) {
  const struct {
    const char* szFile;
    const char* szModule;
  } aCases[] = {
      {".\\os_cosfile", "os_cosfile"},
      {"..\\lib\\Os_CosFile.x", "os_cosfile"},
      {"c:\\src\\my.dir\\os_cosmem", "os_cosmem"},
      {"/home/a.b/src/OS_COSSYNC.cpp", "os_cossync"},
      {"os_costime.tar.gz", "os_costime.tar"},
      {"os_coscfg", "os_coscfg"},
      {"dir\\", ""},
      {"", ""},
  };
  for (const auto& c : aCases) {
    char szModule[OS_PATH_MAX];
    oslog::ModuleName(c.szFile, szModule, sizeof(szModule));
    EXPECT_STREQ(szModule, c.szModule) << c.szFile;
  }
}

// With OS_LOG_FLAG_NOTIME the counter and time stay zero on every line ("00000 000000000"). The
// error column reads 0 even though the last error was 5. The state shows 9 when none was given,
// and an empty message leaves the space after "V.".
TEST_F(Log, LineWithoutTimeIsExactlyThePrefixAndTheMessage) {
  auto poslog = MakeLog(m_log, OS_LOG_FLAG_NOTIME | 1);
  OsPlatformLastErrorSet(5);
  OsLogPrintf(poslog.get(), "..\\lib\\Os_CosFile.cpp", 42, OS_LOG_ERROR, "opened <%s> %d", "a.txt", 7);
  OsLogPrintf(poslog.get(), "os_a_module_name_longer_than_thirty_two", 7, OS_LOG_PASS, "pass");
  OsLogPrintf(poslog.get(), "main", 12345, OS_LOG_DEBUG, "%s", "");
  OsPlatformLastErrorSet(0);

  const std::string szThread = ThreadField();
  EXPECT_EQ(Body(m_log), "00000 000000000 os_cosfile                          42     0 " + szThread +
                             " S9 VE opened <a.txt> 7\r\n"
                             "00000 000000000 os_a_module_name_longer_than_thi     7     0 " +
                             szThread +
                             " S9 VP pass\r\n"
                             "00000 000000000 main                             12345     0 " +
                             szThread + " S9 V. \r\n");
}

// The byte passed to Update becomes the S field (S4). Each line carries the last error value as it
// stood at its call: 1234, 1235, 1236.
TEST_F(Log, LineCarriesCounterTimeErrorAndState) {
  auto poslog = MakeLog(m_log, 1);
  uint8_t bState = 4;
  poslog->Update(m_log.string().c_str(), 1, nullptr, &bState);
  for (int i = 0; i < 3; ++i) {
    OsPlatformLastErrorSet(static_cast<uint32_t>(1234 + i));
    OsLogPrintf(poslog.get(), "os_cosfile", 10 + i, OS_LOG_ASSERT, "line %d", i);
  }
  OsPlatformLastErrorSet(0);
  const std::vector<std::string> vLines = Lines(m_log);
  ASSERT_EQ(vLines.size(), 3u);
  // The 26 spaces come from the module column: 32 - 10 = 22 padding after "os_cosfile", 1
  // separator, and 3 leading spaces of %5d for a two-digit line number. The four-digit error
  // leaves one pad space, hence the two spaces before it.
  const std::regex rePrefix(R"(^(\d{5}) (\d{9}) os_cosfile {26}(\d\d)  (\d{4}) )" + ThreadField() +
                            R"( S4 VA line (\d)$)");
  for (int i = 0; i < 3; ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(vLines[i], match, rePrefix)) << vLines[i];
    EXPECT_EQ(std::stoi(match[1]), 5 + i);  // after the five lines of the header
    // The first two digits of the time field are the hour, so they stay below 24.
    EXPECT_LT(std::stoi(match[2].str().substr(0, 2)), 24);
    EXPECT_EQ(std::stoi(match[3]), 10 + i);
    EXPECT_EQ(std::stoi(match[4]), 1234 + i);
    EXPECT_EQ(std::stoi(match[5]), i);
  }
}

// --- Filters -------------------------------------------------------------------

TEST_F(Log, LevelFilterFollowsTheFlags) {
  constexpr int32_t kOther = 17;  // not a level of its own: treated as a debug line
  // Every flag combination keeps the level values 1 and 64. 32 survives only when
  // OS_LOG_FLAG_EXTRA is set. BRIEF together with MEMORY keeps the same set as BRIEF alone. kOther
  // passes only under plain 1 and under EXTRA.
  const int32_t alLevels[] = {OS_LOG_ERROR, OS_LOG_DEBUG,      OS_LOG_BRIEF,       OS_LOG_EXTRA,    OS_LOG_ASSERT,
                              OS_LOG_PASS,  OS_LOG_MEM_NORMAL, OS_LOG_MEM_VIRTUAL, OS_LOG_MEM_8100, OS_LOG_MEM_8200,
                              kOther};
  const struct {
    int32_t lFlags;
    std::set<int32_t> setWritten;
  } aCases[] = {
      {1, {1, 4, 8, 64, 128, 256, 4352, 33024, 33280, kOther}},
      {OS_LOG_FLAG_BRIEF, {1, 8, 64}},
      {OS_LOG_FLAG_MEMORY, {1, 64, 256, 4352, 33024, 33280}},
      {OS_LOG_FLAG_BRIEF | OS_LOG_FLAG_MEMORY, {1, 8, 64}},
      {OS_LOG_FLAG_QUIET, {1, 64, 128}},
      {OS_LOG_FLAG_QUIET | OS_LOG_FLAG_BRIEF, {1, 64}},
      {OS_LOG_FLAG_EXTRA, {1, 4, 8, 32, 64, 128, 256, 4352, 33024, 33280, kOther}},
      {OS_LOG_FLAG_EXTRA | OS_LOG_FLAG_QUIET | OS_LOG_FLAG_BRIEF, {1, 32, 64}},
  };
  int iCase = 0;
  for (const auto& c : aCases) {
    // Each case writes into a file of its own, so lines from earlier cases never reach this set.
    const fs::path path = m_dir / ("levels" + std::to_string(iCase++) + ".log");
    auto poslog = MakeLog(path, c.lFlags);
    for (int32_t lLevel : alLevels) OsLogPrintf(poslog.get(), "os_cosfile", 1, lLevel, "%d", lLevel);
    std::set<int32_t> setWritten;
    // Each message is the level printed with "%d", so stoi recovers the level of every line that
    // was written.
    for (const std::string& szMessage : Messages(path)) setWritten.insert(std::stoi(szMessage));
    EXPECT_EQ(setWritten, c.setWritten) << "flags 0x" << std::hex << c.lFlags;
  }
}

// The error line "E main" passes every filter; only the assert lines are filtered. A filter given
// to the constructor is matched as written, so "COSFILE" matches nothing. The same filter given to
// Update matches os_cosfile. "~" alone excludes every module, and "~cosmem ~cossync" excludes only
// those.
TEST_F(Log, ModuleFilterIncludesAndExcludes) {
  const struct {
    const char* szFilter;
    bool bByUpdate;
    std::set<std::string>
        setWritten;  // of: error main, assert main, assert os_cosfile, assert os_cosmem, assert zordat
  } aCases[] = {
      {"cos ~cosmem", false, {"E main", "A os_cosfile"}},
      {"~cosmem ~cossync", false, {"E main", "A main", "A os_cosfile", "A zordat"}},
      {"cosfile", false, {"E main", "A os_cosfile"}},
      {"~", false, {"E main"}},
      {"COSFILE", false, {"E main"}},
      {"COSFILE", true, {"E main", "A os_cosfile"}},
      {"TWAIN\tcosmem", true, {"E main", "A os_cosmem", "A zordat"}},
      {"xml ~~", true, {"E main"}},
  };
  int iCase = 0;
  for (const auto& c : aCases) {
    const fs::path path = m_dir / ("filter" + std::to_string(iCase++) + ".log");
    auto poslog = MakeLog(path, 1, c.bByUpdate ? nullptr : c.szFilter);
    if (c.bByUpdate) poslog->Update(path.string().c_str(), 1, c.szFilter, nullptr);
    OsLogPrintf(poslog.get(), "main", 1, OS_LOG_ERROR, "E main");
    for (const char* szModule : {"main", "os_cosfile", "os_cosmem", "zordat"}) {
      OsLogPrintf(poslog.get(), szModule, 1, OS_LOG_ASSERT, "A %s", szModule);
    }
    const std::vector<std::string> vMessages = Messages(path);
    EXPECT_EQ(std::set<std::string>(vMessages.begin(), vMessages.end()), c.setWritten) << c.szFilter;
  }
}

// The constructor's "COSFILE" matched nothing ("before" is missing). After Update with an empty
// filter the same entry matches os_cosfile, while os_cosmem still fails it.
TEST_F(Log, UpdateWithoutFilterKeepsTheEntriesAndLowerCasesTheFirst) {
  auto poslog = MakeLog(m_log, 1, "COSFILE");
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ASSERT, "before");
  poslog->Update(m_log.string().c_str(), 1, "", nullptr);
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ASSERT, "after");
  OsLogPrintf(poslog.get(), "os_cosmem", 1, OS_LOG_ASSERT, "other");
  EXPECT_EQ(Messages(m_log), std::vector<std::string>{"after"});
}

// OS_LOG_FLAG_FLUSH shows in DebugGet until the first line is written, then the value reads 0.
// That first line is still written.
TEST_F(Log, FlushFlagIsTakenAtTheFirstLine) {
  auto poslog = MakeLog(m_log, OS_LOG_FLAG_FLUSH);
  EXPECT_EQ(poslog->DebugGet(), OS_LOG_FLAG_FLUSH);
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_DEBUG, "flushed");
  EXPECT_EQ(poslog->DebugGet(), 0);
  EXPECT_EQ(Messages(m_log), std::vector<std::string>{"flushed"});
}

// The constructor moves OS_LOG_FLAG_CFGREPORT and OS_LOG_FLAG_EXTRA out of the debug value into
// their own getters and keeps QUIET and APPEND. Update then replaces the debug value with 8,
// dropping APPEND while CfgReportGet stays 1. DebugSet stores its value as given, EXTRA included.
TEST_F(Log, FlagsAreLatchedOrKept) {
  auto poslog = MakeLog(m_log, 1 | OS_LOG_FLAG_CFGREPORT | OS_LOG_FLAG_EXTRA | OS_LOG_FLAG_QUIET | OS_LOG_FLAG_APPEND);
  EXPECT_EQ(poslog->DebugGet(), 1 | OS_LOG_FLAG_QUIET | OS_LOG_FLAG_APPEND);
  EXPECT_EQ(poslog->CfgReportGet(), 1);
  EXPECT_EQ(poslog->ExtraGet(), 1);
  poslog->Update(m_log.string().c_str(), OS_LOG_FLAG_APPEND | 8, nullptr, nullptr);
  EXPECT_EQ(poslog->DebugGet(), 8);
  EXPECT_EQ(poslog->CfgReportGet(), 1);
  poslog->DebugSet(OS_LOG_FLAG_APPEND | OS_LOG_FLAG_EXTRA);
  EXPECT_EQ(poslog->DebugGet(), OS_LOG_FLAG_APPEND | OS_LOG_FLAG_EXTRA);
  // No configuration: no display length.
  EXPECT_EQ(poslog->DisplayLengthGet(), 0);
  EXPECT_EQ(OsLogDisplayLengthGet(), 0);
}

// --- Suspension, state, path operations -----------------------------------------

TEST_F(Log, SuspensionDropsLinesAndUpdateResumes) {
  // SuspendSet returns the state before the call. An empty path suspends the log and an Update
  // with a null path leaves it suspended; a real path resumes it.
  auto poslog = MakeLog("", 1);
  EXPECT_TRUE(poslog->SuspendSet(true));  // no path: suspended from the start
  poslog->Update(nullptr, 1, nullptr, nullptr);
  EXPECT_TRUE(poslog->SuspendSet(true));
  poslog->Update(m_log.string().c_str(), 1, nullptr, nullptr);
  EXPECT_FALSE(poslog->SuspendSet(true));
  // Written while suspended, so it never reaches the file.
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ERROR, "dropped");
  EXPECT_TRUE(poslog->SuspendSet(false));
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ERROR, "written");
  poslog->Update("", 1, nullptr, nullptr);  // the path stays: resumed
  EXPECT_FALSE(poslog->SuspendSet(false));
  EXPECT_EQ(Messages(m_log), std::vector<std::string>{"written"});
}

// The S field follows StateGet. StateQuery reads 0 with no state set, 1 after StateSet(0), and the
// pointed-to byte once StatePointerSet gives one, after which StateSet writes through that pointer
// (bOwn becomes 5 and the line shows S5). StatePointerAssign(nullptr) drops the pointer and leaves
// 1, so the next line shows S1. StatePointerSet(nullptr) leaves StateGet at 0.
TEST_F(Log, StateOperations) {
  auto poslog = MakeLog(m_log, OS_LOG_FLAG_NOTIME);
  EXPECT_EQ(poslog->StateGet(), 9);
  EXPECT_EQ(poslog->StateQuery(), 0);
  poslog->StateSet(0);
  EXPECT_EQ(poslog->StateQuery(), 1);
  uint8_t bOwn = 3;
  poslog->StatePointerSet(&bOwn);
  EXPECT_EQ(poslog->StateQuery(), 3);
  poslog->StateSet(5);
  EXPECT_EQ(bOwn, 5);
  OsLogPrintf(poslog.get(), "m", 1, OS_LOG_ERROR, "own");
  poslog->StatePointerAssign(nullptr);
  EXPECT_EQ(poslog->StateGet(), 1);
  EXPECT_EQ(poslog->StateQuery(), 0);
  poslog->StateSet(7);  // no byte: nothing happens
  OsLogPrintf(poslog.get(), "m", 1, OS_LOG_ERROR, "none");
  poslog->StatePointerSet(nullptr);
  EXPECT_EQ(poslog->StateGet(), 0);
  const std::vector<std::string> vLines = Lines(m_log);
  ASSERT_EQ(vLines.size(), 2u);
  EXPECT_NE(vLines[0].find(" S5 VE own"), std::string::npos) << vLines[0];
  EXPECT_NE(vLines[1].find(" S1 VE none"), std::string::npos) << vLines[1];
}

// The size must exceed the path length. A size equal to the length is refused, and one more byte
// succeeds.
TEST_F(Log, LogFileGetNeedsRoomForPathAndTerminator) {
  auto poslog = MakeLog(m_dir / "a/b.log", 0);
  const std::string szPath = poslog->LogFileName();
  char szBuffer[OS_PATH_MAX];
  EXPECT_EQ(poslog->LogFileGet(nullptr, sizeof(szBuffer)), OS_STS_BADARG);
  EXPECT_EQ(poslog->LogFileGet(szBuffer, 0), OS_STS_BADARG);
  EXPECT_EQ(poslog->LogFileGet(szBuffer, szPath.size()), OS_STS_BADARG);
  // Filling with 'x' makes the comparison below depend on the terminator LogFileGet writes.
  std::memset(szBuffer, 'x', sizeof(szBuffer));
  EXPECT_EQ(poslog->LogFileGet(szBuffer, szPath.size() + 1), OS_STS_SUCCESS);
  EXPECT_EQ(szBuffer, szPath);

  // Update keeps the path as given; LogFileCopy normalises it.
  poslog->Update("x//y/z.log", 0, nullptr, nullptr);
  // Update keeps the text as given; LogFileCopy merges the doubled slash and turns slashes into
  // backslashes.
  EXPECT_STREQ(poslog->LogFileName(), "x//y/z.log");
  poslog->LogFileCopy(szBuffer, sizeof(szBuffer));
  EXPECT_STREQ(szBuffer, "x\\y\\z.log");
  poslog->LogFileCopy(nullptr, sizeof(szBuffer));  // nothing
}

// --- The caller's last error; no log --------------------------------------------

TEST_F(Log, CallerLastErrorIsKeptWhateverHappensToTheLine) {
  // With OS_LOG_FLAG_BRIEF the debug line is dropped by level and the assert goes to the file and
  // to stderr. The capture keeps that echo out of the test output.
  auto poslog = MakeLog(m_log, OS_LOG_FLAG_BRIEF);
  poslog->EchoSet(1);
  ostest::StderrCapture capture;
  const struct {
    int32_t lLevel;
    const char* szWhat;
  } aCases[] = {{OS_LOG_ERROR, "written"}, {OS_LOG_DEBUG, "dropped by level"}, {OS_LOG_ASSERT, "echoed"}};
  for (const auto& c : aCases) {
    OsPlatformLastErrorSet(4321);
    OsLogPrintf(poslog.get(), "os_cosfile", 1, c.lLevel, "%s", c.szWhat);
    // The last error must be the caller's 4321 after each call, whether the line was written,
    // dropped or echoed.
    EXPECT_EQ(OsPlatformLastErrorGet(), 4321u) << c.szWhat;
  }
  OsPlatformLastErrorSet(4321);
  // A null log writes nothing, yet the last error still comes back unchanged.
  OsLogPrintf(nullptr, "os_cosfile", 1, OS_LOG_ERROR, "no log");
  EXPECT_EQ(OsPlatformLastErrorGet(), 4321u);
  OsPlatformLastErrorSet(0);
  capture.Stop();
  EXPECT_EQ(Messages(m_log), (std::vector<std::string>{"written", "echoed"}));
}

// With no service registered, the assert SStrCpy raises on the overlong copy and the explicit line
// are both lost, and OsLogDebugOn reports false.
TEST_F(Log, WithoutServiceNothingIsWritten) {
  OsServicesLogSet(nullptr);
  char szBuffer[4];
  SStrCpy(szBuffer, sizeof(szBuffer), "too long for it");  // logs an assert through the (missing) service
  OsLogPrintf(OsServicesLog(), "os_cosfile", 1, OS_LOG_ERROR, "nothing");
  EXPECT_FALSE(OsLogDebugOn());

  // A log that goes away takes the process-wide reference with it.
  auto poslog = MakeLog(m_log, 1);
  OsServicesLogSet(poslog.get());
  EXPECT_TRUE(OsLogDebugOn());
  // Destroying the registered log clears OsServicesLog, so later calls find no log and do not
  // reach the destroyed object.
  poslog.reset();
  EXPECT_EQ(OsServicesLog(), nullptr);
  EXPECT_FALSE(OsLogDebugOn());
}

// --- Echo and long messages ---------------------------------------------------------

TEST_F(Log, AssertIsEchoedEvenWhenSuspended) {
  auto poslog = MakeLog("", 1);
  poslog->EchoSet(1);
  ostest::StderrCapture capture;
  OsLogPrintf(poslog.get(), "..\\src\\os_cosfile.cpp", 77, OS_LOG_ASSERT, "bad <%s>...", "arg");
  OsLogPrintf(poslog.get(), "os_cosfile", 78, OS_LOG_ERROR, "not echoed");
  poslog->EchoSet(0);
  OsLogPrintf(poslog.get(), "os_cosfile", 79, OS_LOG_ASSERT, "echo off");
  EXPECT_EQ(capture.Stop(), "<..\\src\\os_cosfile.cpp> <77> <bad <%s>...>\r\n");
}

// The log is registered as the service because the formatter reports its own failure through it
// while the writer is running.
TEST_F(Log, MessageBeyondTheLineBufferLeavesThePrefix) {
  auto poslog = MakeLog(m_log, OS_LOG_FLAG_NOTIME);
  poslog->EchoSet(1);
  OsServicesLogSet(poslog.get());  // the formatter reports its failure from inside the writer
  char szPrefix[oslog::OS_LOG_PREFIX_MAX];
  const OsTimeRecord ostimerecord{};
  const size_t sizetPrefix = oslog::FormatPrefix(szPrefix, 0, ostimerecord, "os_cosfile", 1, 0,
                                                 static_cast<uint32_t>(OsPlatformThreadId()), 9, 'E');
  // szLongest is the longest message that fits. Prefix P plus B - P - 3 message bytes gives a line
  // of B - 3, plus CR LF gives B - 1, which leaves one byte of the line buffer B for the
  // terminator. One more byte makes formatting fail.
  const size_t sizetLongest = OS_LOG_LINE_BUFFER - sizetPrefix - 3;
  const std::string szLongest(sizetLongest, 'f');
  const std::string szTooLong(sizetLongest + 1, 't');
  const std::string szHuge(OS_LOG_LINE_BUFFER + 100, 'h');

  ostest::StderrCapture capture;
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ERROR, "%s", szLongest.c_str());
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ERROR, "%s", szTooLong.c_str());
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ERROR, "%s", szHuge.c_str());
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ERROR, "after");
  const std::string szEcho = capture.Stop();
  OsServicesLogSet(nullptr);

  // A failed message leaves only the prefix, without its closing space, hence sizetPrefix - 1.
  const std::string szBare = std::string(szPrefix, sizetPrefix - 1);
  const std::vector<std::string> vLines = Lines(m_log);
  ASSERT_EQ(vLines.size(), 4u);
  EXPECT_EQ(vLines[0], std::string(szPrefix, sizetPrefix) + szLongest);
  // Checks the arithmetic above: the written line plus CR LF is one byte short of the buffer.
  EXPECT_EQ(vLines[0].size() + 2, OS_LOG_LINE_BUFFER - 1);
  EXPECT_EQ(vLines[1], szBare);
  EXPECT_EQ(vLines[2], szBare);
  EXPECT_EQ(Message(vLines[3]), "after");
  // The formatter's own report is dropped from the log but echoed.
  EXPECT_NE(szEcho.find("<SStrVprintf failed...<%s>>\r\n"), std::string::npos) << szEcho;
}

// sizetLine counts the line with its CR LF, because the message gets sizetLine - prefix - 2 bytes.
// The lines therefore run from three bytes under the slot text size to two over it. Each length
// uses its own letter, so a piece landing in the wrong line shows.
TEST_F(Log, LinesAroundTheSlotSizeAreWrittenWhole) {
  auto poslog = MakeLog(m_log, OS_LOG_FLAG_NOTIME);
  char szPrefix[oslog::OS_LOG_PREFIX_MAX];
  const OsTimeRecord ostimerecord{};
  const size_t sizetPrefix = oslog::FormatPrefix(szPrefix, 0, ostimerecord, "os_cosfile", 1, 0,
                                                 static_cast<uint32_t>(OsPlatformThreadId()), 9, 'E');
  std::vector<std::string> vExpected;
  for (size_t sizetLine = OS_LOG_SLOT_TEXT - 3; sizetLine <= OS_LOG_SLOT_TEXT + 2; ++sizetLine) {
    const std::string szMessage(sizetLine - sizetPrefix - 2, static_cast<char>('a' + sizetLine % 26));
    OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ERROR, "%s", szMessage.c_str());
    vExpected.push_back(std::string(szPrefix, sizetPrefix) + szMessage);
  }
  EXPECT_EQ(Lines(m_log), vExpected);
}

// --- Threads ---------------------------------------------------------------------

TEST_F(Log, SixtyFifthThreadIsDroppedUntilASlotIsFree) {
  // Each holder writes one line and then stays alive, so every slot is held when the extra thread
  // writes.
  auto poslog = MakeLog(m_log, 1);
  std::atomic<int> iLogged{0};
  std::atomic<bool> bRelease{false};
  std::vector<std::thread> vHolders;
  for (int i = 0; i < static_cast<int>(OS_LOG_SLOTS); ++i) {
    vHolders.emplace_back([&, i] {
      OsLogPrintf(poslog.get(), "os_costhread", 1, OS_LOG_ERROR, "holder %d", i);
      ++iLogged;
      while (!bRelease.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
  while (iLogged.load() < static_cast<int>(OS_LOG_SLOTS)) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // With every slot taken, this thread's line is dropped.
  std::thread([&] { OsLogPrintf(poslog.get(), "os_costhread", 1, OS_LOG_ERROR, "dropped"); }).join();
  EXPECT_FALSE(Contains(Messages(m_log), "dropped"));

  bRelease = true;
  for (std::thread& thread : vHolders) thread.join();
  // The system releases an ended thread a moment after it returned.
  bool bWritten = false;
  // A freed slot may come back only after the system has finished the ended threads. The retry
  // runs up to 500 times, 10 ms apart, and each attempt uses its own message so that earlier
  // attempts do not count.
  for (int i = 0; i < 500 && !bWritten; ++i) {
    std::thread([&] { OsLogPrintf(poslog.get(), "os_costhread", 1, OS_LOG_ERROR, "reused %d", i); }).join();
    bWritten = Contains(Messages(m_log), "reused " + std::to_string(i));
    if (!bWritten) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(bWritten);
  const std::vector<std::string> vMessages = Messages(m_log);
  for (int i = 0; i < static_cast<int>(OS_LOG_SLOTS); ++i)
    EXPECT_TRUE(Contains(vMessages, "holder " + std::to_string(i)));
}

// Threads writing their first lines at once: every line whole, every counter
// value once, each header line once and at the top.
TEST_F(Log, ThreadsWriteWholeLinesWithDistinctCounters) {
  // 8 threads of 200 lines give 1600 lines. Their counters must be 5 to 1604, each once, because
  // the header takes 0 to 4.
  auto poslog = MakeLog(m_log, 1);
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> vThreads;
  for (int t = 0; t < kThreads; ++t) {
    vThreads.emplace_back([&, t] {
      for (int n = 0; n < kLines; ++n) OsLogPrintf(poslog.get(), "os_costhread", 1, OS_LOG_ERROR, "t%d n%d", t, n);
    });
  }
  for (std::thread& thread : vThreads) thread.join();
  const std::vector<std::string> vLines = Lines(m_log);
  ASSERT_EQ(vLines.size(), static_cast<size_t>(kThreads * kLines));
  std::set<int> setCounters;
  std::set<std::string> setMessages;
  for (const std::string& szLine : vLines) {
    setCounters.insert(std::stoi(szLine.substr(0, 5)));
    setMessages.insert(Message(szLine));
  }
  EXPECT_EQ(setCounters.size(), vLines.size());
  EXPECT_EQ(*setCounters.begin(), 5);
  EXPECT_EQ(*setCounters.rbegin(), kThreads * kLines + 4);
  // Distinct messages show that no line was lost or duplicated.
  EXPECT_EQ(setMessages.size(), vLines.size());

  const std::string szContent = Content(m_log);
  const char* const apszKeywords[] = {"### (", "### systemInfo <", "### osInfo <", "### appInfo <", "### dllInfo <"};
  for (size_t i = 0; i < 5; ++i) {
    const size_t sizetAt = szContent.find(apszKeywords[i]);
    ASSERT_NE(sizetAt, std::string::npos) << apszKeywords[i];
    // A second find from just past the first hit must fail, so each header keyword appears once.
    EXPECT_EQ(szContent.find(apszKeywords[i], sizetAt + 1), std::string::npos) << apszKeywords[i];
    // The header lines come first, numbered 0 to 4.
    const size_t sizetLineStart = szContent.rfind('\n', sizetAt);
    const size_t sizetNumber = sizetLineStart == std::string::npos ? 0 : sizetLineStart + 1;
    EXPECT_EQ(std::stoi(szContent.substr(sizetNumber, 5)), static_cast<int>(i)) << apszKeywords[i];
  }
}

// Reconfiguring while threads write: every line lands whole in one of the
// files (and a thread sanitizer build sees no race).
TEST_F(Log, ReconfiguringWhileThreadsWrite) {
  // Four writers run while Update switches between two files, debug values 1 to 3, two filters
  // and, every fourth round, a state pointer. Each round ends with DebugSet(1) and StateSet.
  const fs::path pathOther = m_dir / "other.log";
  auto poslog = MakeLog(m_log, 1);
  std::atomic<bool> bStop{false};
  std::atomic<int> iCalls{0};
  std::vector<std::thread> vThreads;
  for (int t = 0; t < 4; ++t) {
    vThreads.emplace_back([&, t] {
      for (int n = 0; !bStop.load(); ++n) {
        OsLogPrintf(poslog.get(), "os_costhread", 1, OS_LOG_ERROR, "t%d n%d", t, n);
        ++iCalls;
      }
    });
  }
  // bState lives until after the writers are joined, so the pointer handed to Update stays valid
  // while they write.
  uint8_t bState = 3;
  for (int i = 0; i < 100; ++i) {
    poslog->Update((i % 2 ? pathOther : m_log).string().c_str(), 1 + (i % 3), i % 2 ? "cos ~cosmem" : "TWAIN",
                   i % 4 ? nullptr : &bState);
    poslog->StateSet(static_cast<uint8_t>(i % 8));
    poslog->DebugSet(1);
    char szPath[OS_PATH_MAX];
    EXPECT_EQ(poslog->LogFileGet(szPath, sizeof(szPath)), OS_STS_SUCCESS);
    // Every tenth round waits for 20 more writer calls, so writes fall between reconfigurations
    // rather than all landing before or after them.
    if (i % 10 == 0) {
      const int iNow = iCalls.load();
      while (iCalls.load() < iNow + 20) std::this_thread::yield();
    }
  }
  bStop = true;
  for (std::thread& thread : vThreads) thread.join();
  // "os_costhread" has 12 characters: 20 padding and 1 separator make the 21 spaces. A line number
  // of 1 then takes further pad spaces.
  const std::regex reLine(R"(^\d{5} \d{9} os_costhread {21} +1 +-?\d+ T\d{4,} S\d VE t\d n\d+$)");
  size_t sizetLines = 0;
  for (const fs::path& path : {m_log, pathOther}) {
    for (const std::string& szLine : Lines(path)) {
      ++sizetLines;
      EXPECT_TRUE(std::regex_match(szLine, reLine)) << szLine;
    }
  }
  EXPECT_GT(sizetLines, 0u);
}

// --- Several processes ---------------------------------------------------------------

TEST_F(Log, ProcessesAppendWithoutLosingOrTearingLines) {
  // Four processes of four threads write at once into one file in append mode. Every line must
  // arrive whole and exactly once.
  constexpr int kProcesses = 4;
  constexpr int kThreads = 4;
#ifdef _WIN32
  constexpr int kLines = 150;  // a line costs about a millisecond under wine
#else
  constexpr int kLines = 1000;
#endif
  const fs::path pathGo = m_dir / "go";
  ostest::Process aWriters[kProcesses];
  for (int p = 0; p < kProcesses; ++p) {
    ASSERT_TRUE(aWriters[p].Start(OS_TEST_HELPER_WRITER, {m_log.string(), std::to_string(p), std::to_string(kThreads),
                                                          std::to_string(kLines), pathGo.string()}));
  }
  // The temporary stream closes at the end of the statement. The writers, which start only when
  // the go file exists, all begin after every process was started.
  std::ofstream(pathGo).put('x');
  for (ostest::Process& writer : aWriters) EXPECT_EQ(writer.Wait(), 0);

  const std::string szContent = Content(m_log);
  ASSERT_GE(szContent.size(), 2u);
  // The file must end with CR LF, so no write stopped halfway.
  EXPECT_EQ(szContent.substr(szContent.size() - 2), "\r\n");
  const std::regex reLine(
      R"(^\d{5} \d{9} helper_writer {20} +\d+ +-?\d+ T\d{4,} S9 VE p(\d) t(\d) n(\d+) ([a-z]{64})$)");
  std::set<std::string> setSeen;
  size_t sizetOrdinary = 0;
  for (const std::string& szLine : Lines(m_log)) {
    // Each writer process starts its own run and puts its header lines into the shared file, so
    // they are skipped here.
    if (szLine.find(" ### ") != std::string::npos) continue;  // a header line of a run
    ++sizetOrdinary;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(szLine, match, reLine)) << szLine;
    const int p = std::stoi(match[1]), t = std::stoi(match[2]), n = std::stoi(match[3]);
    EXPECT_EQ(match[4].str(), std::string(64, static_cast<char>('a' + (p * 7 + t * 3 + n) % 26))) << szLine;
    // insert returns false for a triple seen before, which catches a line written twice.
    EXPECT_TRUE(setSeen.insert(match[1].str() + " " + match[2].str() + " " + match[3].str()).second) << szLine;
  }
  EXPECT_EQ(sizetOrdinary, static_cast<size_t>(kProcesses * kThreads * kLines));
  EXPECT_EQ(setSeen.size(), static_cast<size_t>(kProcesses * kThreads * kLines));
}

// --- The header ------------------------------------------------------------------

// Every line of the file, header lines included.
std::vector<std::string> AllLines(const fs::path& a_path) {
  // Unlike Lines, header lines stay. A file that ends in CR LF yields no empty last entry, and a
  // last line without CR LF is kept.
  const std::string szContent = Content(a_path);
  std::vector<std::string> vLines;
  for (size_t sizetStart = 0; sizetStart < szContent.size();) {
    size_t sizetEnd = szContent.find("\r\n", sizetStart);
    if (sizetEnd == std::string::npos) sizetEnd = szContent.size();
    vLines.push_back(szContent.substr(sizetStart, sizetEnd - sizetStart));
    sizetStart = sizetEnd + 2;
  }
  return vLines;
}

int Counter(const std::string& a_szLine) { return std::stoi(a_szLine.substr(0, 5)); }

TEST_F(Log, FirstLineBringsTheHeaderInOrderAndNumbered) {
  auto poslog = MakeLog(m_log, 0);
  poslog->Update(m_log.string().c_str(), 0x1001, "Os_CosFile ~xml", nullptr);
  OsLogPrintf(poslog.get(), "os_cosfile", 7, OS_LOG_ERROR, "first");
  OsLogPrintf(poslog.get(), "os_cosfile", 8, OS_LOG_ERROR, "second");
  const std::vector<std::string> vLines = AllLines(m_log);
  ASSERT_EQ(vLines.size(), 7u);
  // 27 spaces: 22 padding after the 10-character module, 1 separator and 4 pad spaces for the
  // one-digit line number.
  const std::string szPrefix = R"(\d{5} \d{9} os_cosfile {27}7 +-?\d+ )" + ThreadField() + R"( S9 VE )";
  const std::string szOs =
#ifdef _WIN32
      "windows";
#else
      "linux";
#endif
  const std::regex areLine[] = {
      std::regex(szPrefix + R"(### \(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}\) Debug=4097 DebugFilter=<os_cosfile ~xml> )"
                            R"(Version=~3\.24\.0\.0)"),
      std::regex(szPrefix +
                 R"(### systemInfo <arch:\d+ ps:\d+ pmask:0x[0-9a-f]{8} ncpu:\d+ cputype:\d+ )"
                 R"(cpulevel:\d+ cpurev:\d+ bits:proc-(32|64)/mach-(32|64) spd:~-?\d+ pid:)" +
                 std::to_string(OsPlatformProcessId()) +
                 R"( pmem:\d+/\d+ vmem:\d+/\d+ memload:\d+ proc-affinity:0x[0-9a-f]{8} sys-affinity:0x[0-9a-f]{8}>)"),
      std::regex(szPrefix + "### osInfo <Os:" + szOs +
                 R"( Major:(\d+) Minor:\d+ Build:(\d+)/0x[0-9a-f]{8} )"
                 R"(Platform:\d+ Info:\[[^\]]*\]>)"),
      std::regex(szPrefix + R"(### appInfo <.+> internal=\d+\.\d+\.\d+\.\d+ build=\S* package=.*)"),
      std::regex(szPrefix + R"(### dllInfo <.+> internal=\d+\.\d+\.\d+\.\d+ build=\S* package=.*)"),
  };
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(std::regex_match(vLines[i], areLine[i])) << vLines[i];
    EXPECT_EQ(Counter(vLines[i]), static_cast<int>(i)) << vLines[i];
  }
  // The build number once in decimal, once in hexadecimal.
  std::smatch match;
  // The osInfo line gives the build number twice, in decimal and in hexadecimal, and both must
  // denote the same value.
  ASSERT_TRUE(std::regex_search(vLines[2], match, std::regex(R"(Build:(\d+)/0x([0-9a-f]{8}))")));
  EXPECT_EQ(std::stoul(match[1]), std::stoul(match[2], nullptr, 16));
  EXPECT_EQ(Counter(vLines[5]), 5);
  EXPECT_EQ(Message(vLines[5]), "first");
  EXPECT_EQ(Counter(vLines[6]), 6);
}

// The date line empties a file an earlier run left, unless in append mode;
// a new path makes only the date line due, in the new file.
TEST_F(Log, DateLineTruncatesUnlessAppendingAndFollowsAPathChange) {
  struct Case {
    int32_t lDebug;
    bool bKept;
  };
  for (const Case& c : {Case{1, false}, Case{1 | OS_LOG_FLAG_APPEND, true}}) {
    // Each case starts from a file holding one line of an earlier run.
    std::ofstream(m_log, std::ios::binary) << "earlier run\r\n";
    {
      auto poslog = MakeLog(m_log, 0);
      // The flags go through Update, so APPEND decides whether the date line empties the file.
      // Without APPEND the earlier line is gone; with it that line stays first.
      poslog->Update(m_log.string().c_str(), c.lDebug, nullptr, nullptr);
      OsLogPrintf(poslog.get(), "m", 1, OS_LOG_ERROR, "now");
    }
    const std::vector<std::string> vLines = AllLines(m_log);
    ASSERT_FALSE(vLines.empty());
    EXPECT_EQ(vLines[0] == "earlier run", c.bKept) << c.lDebug;
    // The header, the line and the log's own line on its deletion.
    EXPECT_EQ(vLines.size(), c.bKept ? 8u : 7u);
  }

  const fs::path pathOther = m_dir / "other.log";
  std::ofstream(pathOther, std::ios::binary) << "stale\r\n";
  auto poslog = MakeLog(m_log, 1);
  OsLogPrintf(poslog.get(), "m", 1, OS_LOG_ERROR, "in the first");
  // Moving to a new path makes only the date line due. The other file loses its stale line and
  // holds the date line with counter 0, then the next line with counter 1.
  poslog->Update(pathOther.string().c_str(), 1, nullptr, nullptr);
  OsLogPrintf(poslog.get(), "m", 1, OS_LOG_ERROR, "in the other");
  const std::vector<std::string> vOther = AllLines(pathOther);
  ASSERT_EQ(vOther.size(), 2u);
  EXPECT_EQ(Message(vOther[0]).substr(0, 5), "### (");
  EXPECT_EQ(Counter(vOther[0]), 0);
  EXPECT_EQ(Message(vOther[1]), "in the other");
  EXPECT_EQ(Counter(vOther[1]), 1);
  EXPECT_EQ(Messages(m_log), std::vector<std::string>{"in the first"});
}

// Without time the ordinary lines show zeros, the header lines the real time.
TEST_F(Log, HeaderLinesShowTheRealTimeWithoutTime) {
  // The prefix time of the first header line must equal the time inside its "### (" stamp. The
  // following ordinary line shows zeros.
  auto poslog = MakeLog(m_log, OS_LOG_FLAG_NOTIME | 1);
  OsLogPrintf(poslog.get(), "m", 1, OS_LOG_ERROR, "line");
  const std::vector<std::string> vLines = AllLines(m_log);
  ASSERT_EQ(vLines.size(), 6u);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(
      vLines[0], match,
      std::regex(R"(^\d{5} (\d\d)(\d\d)(\d\d)(\d{3}) .*### \(\d{4}/\d\d/\d\d (\d\d):(\d\d):(\d\d)\.(\d{3})\))")))
      << vLines[0];
  // Groups 1 to 4 are hour, minute, second and millisecond of the prefix; groups 5 to 8 are the
  // same fields in the stamp.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(match[i], match[i + 4]);
  EXPECT_EQ(vLines[5].substr(0, 16), "00000 000000000 ");
}

TEST_F(Log, IdentitiesAreHeldBackThenWrittenOncePerSet) {
  // Identities set while the state byte is 1 or 2 are not written at once ("held" and "still held"
  // come out alone). Once the DS identity has a family and the byte is 3, both identity lines
  // appear, DS first, before "both", and only once. The message count of 12 is 5 header lines, 5
  // ordinary lines and 2 identity lines.
  auto poslog = MakeLog(m_log, 1);
  uint8_t bState = 1;
  poslog->StatePointerSet(&bState);
  OsLogPrintf(poslog.get(), "m", 1, OS_LOG_ERROR, "header");

  poslog->DsIdentitySet("Maker", "", "Name", 1, 2, 3, 4, "info", 2, 1, 3);  // no family: never printed
  poslog->AppIdentitySet("App maker", "App family", "App", 5, 6, 7, 8, "app info", 2, 2, 0x10000003);
  OsLogPrintf(poslog.get(), "m", 1, OS_LOG_ERROR, "held");
  bState = 2;
  OsLogPrintf(poslog.get(), "m", 1, OS_LOG_ERROR, "still held");
  // A 300-character product name is cut to 255 in the written line and in what DsIdentityGet
  // returns.
  std::string szLong(300, 'x');
  poslog->DsIdentitySet("Maker", "Family", szLong.c_str(), 1, 2, 3, 4, "info", 2, 1, 3);
  bState = 3;
  OsLogPrintf(poslog.get(), "m", 1, OS_LOG_ERROR, "both");
  OsLogPrintf(poslog.get(), "m", 1, OS_LOG_ERROR, "after");

  std::vector<std::string> vMessages;
  for (const std::string& szLine : AllLines(m_log)) vMessages.push_back(Message(szLine));
  ASSERT_EQ(vMessages.size(), 12u) << ::testing::PrintToString(vMessages);
  EXPECT_EQ(std::vector<std::string>(vMessages.begin() + 5, vMessages.end()),
            (std::vector<std::string>{
                "header", "held", "still held",
                "### dsIdentity <Mnft:'Maker'  Prdfm:'Family'  Prdnm:'" + std::string(255, 'x') +
                    "'  v1.2  Lang:3  Ctry:4  Info:'info'  TWAIN:2.1  Grps:0x3>",
                "### appIdentity <Mnft:'App maker'  Prdfm:'App family'  Prdnm:'App'  v5.6  Lang:7  Ctry:8  "
                "Info:'app info'  TWAIN:2.2  Grps:0x10000003>",
                "both", "after"}));

  const char *szMaker = nullptr, *szFamily = nullptr, *szName = nullptr, *szInfo = nullptr;
  int32_t alNumbers[7] = {};
  poslog->AppIdentityGet(&szMaker, &szFamily, &szName, &alNumbers[0], &alNumbers[1], &alNumbers[2], &alNumbers[3],
                         &szInfo, &alNumbers[4], &alNumbers[5], &alNumbers[6]);
  EXPECT_STREQ(szMaker, "App maker");
  EXPECT_STREQ(szFamily, "App family");
  EXPECT_STREQ(szName, "App");
  EXPECT_STREQ(szInfo, "app info");
  EXPECT_EQ(std::vector<int32_t>(alNumbers, alNumbers + 7), (std::vector<int32_t>{5, 6, 7, 8, 2, 2, 0x10000003}));
  // Null out-parameters are passed over; only the name is fetched here.
  poslog->DsIdentityGet(nullptr, nullptr, &szName, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr);
  EXPECT_EQ(std::strlen(szName), 255u);
}

// --- Paths ---------------------------------------------------------------------------

// The name of the folder two levels above the running program (for
// c:\a\b\c\x.exe it is b), lower-cased.
std::string HostFolder() {
#ifdef _WIN32
  // Reads the running program's path; on POSIX the /proc/self/exe link gives the same.
  wchar_t wsz[MAX_PATH];
  GetModuleFileNameW(nullptr, wsz, MAX_PATH);
  fs::path path(wsz);
#else
  fs::path path = fs::read_symlink("/proc/self/exe");
#endif
  std::string sz = path.parent_path().parent_path().filename().string();
  for (char& c : sz) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return sz;
}

// At creation, "@VAR@rest" takes VAR's value, turns slashes into backslashes, and adds "_" plus
// the host folder in place of any extension: "mylog.txt" becomes "mylog_<host>.log". An unset
// variable gives ".". Update with the same text expands the variable but leaves out the suffix and
// keeps the separators. Text without a closing '@', or an '@' not at the start, stays literal.
TEST_F(Log, VariablePathForms) {
  const std::string szDir = m_dir.string();
  std::string szNormal = szDir;
  for (char& c : szNormal) {
    if (c == '/') c = '\\';
  }
  EnvScope envDir("ZOR_TEST_LOGDIR", szDir.c_str());
  EnvScope envDotted("ZOR_TEST_LOGDOTTED", (szDir + "/my.dir").c_str());
  EnvScope envUnset("ZOR_TEST_LOGUNSET", nullptr);
  const std::string szHost = HostFolder();
  const struct {
    const char* szGiven;
    std::string szCreated;  // LogFileName after creation
    std::string szUpdated;  // after Update with the same text
  } aCases[] = {
      {"@ZOR_TEST_LOGDIR@\\mylog.txt", szNormal + "\\mylog_" + szHost + ".log", szDir + "\\mylog.txt"},
      {"@ZOR_TEST_LOGDOTTED@/sub/mylog", szNormal + "\\my.dir\\sub\\mylog_" + szHost + ".log",
       szDir + "/my.dir/sub/mylog"},
      {"@ZOR_TEST_LOGUNSET@\\x.log", ".\\x_" + szHost + ".log", ".\\x.log"},
      {"@ZOR_TEST_LOGDIR", "@ZOR_TEST_LOGDIR", "@ZOR_TEST_LOGDIR"},
      {"c:\\users\\me@corp\\@x@.log", "c:\\users\\me@corp\\@x@.log", "c:\\users\\me@corp\\@x@.log"},
  };
  for (const auto& c : aCases) {
    COsLog oslog("test_log", c.szGiven, 0, nullptr);
    EXPECT_EQ(std::string(oslog.LogFileName()), c.szCreated) << c.szGiven;
    oslog.Update(c.szGiven, 0, nullptr, nullptr);
    EXPECT_EQ(std::string(oslog.LogFileName()), c.szUpdated) << c.szGiven;
  }

  // And a line goes there.
  auto poslog = MakeLog("@ZOR_TEST_LOGDIR@\\mylog.txt", 1);
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ERROR, "there");
  // The expanded creation path is the one that receives the line.
  EXPECT_EQ(Messages(m_dir / ("mylog_" + szHost + ".log")), std::vector<std::string>{"there"});
}

// With ZOR_DEBUGDIR set, the given path is never used and m_log stays absent. Each log writes a
// file named by 17 digits plus ".log" inside that folder, which is made with its parents, and
// Update starts a further file.
TEST_F(Log, DebugDirGivesEachLogAFileOfItsOwn) {
  const fs::path pathDebug = m_dir / "debug" / "sub";
  EnvScope env("ZOR_DEBUGDIR", pathDebug.string().c_str());
  auto poslog = MakeLog(m_log, 1);
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ERROR, "first");
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ERROR, "second");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  poslog->Update(m_log.string().c_str(), 1, nullptr, nullptr);
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ERROR, "after update");

  EXPECT_FALSE(fs::exists(m_log));
  std::vector<fs::path> vFiles;
  for (const auto& entry : fs::directory_iterator(pathDebug)) vFiles.push_back(entry.path());
  // Sorting by name puts the file made first before the one Update made.
  std::sort(vFiles.begin(), vFiles.end());
  ASSERT_EQ(vFiles.size(), 2u);
  for (const fs::path& path : vFiles) {
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex(R"(\d{17}\.log)"))) << path;
  }
  EXPECT_EQ(Messages(vFiles[0]), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(Messages(vFiles[1]), std::vector<std::string>{"after update"});
  std::string szName = poslog->LogFileName();
  // 21 characters are the 17 digits and ".log" of the file Update made.
  EXPECT_EQ(szName.substr(szName.size() - 21), vFiles[1].filename().string());
}

// A line whose folders are missing is dropped and nothing is made. Once the folders exist, lines
// are written. After they are removed again, the next line remakes them and starts a fresh file,
// so only "folder remade" remains.
TEST_F(Log, MissingFoldersWaitForTheFirstButAreRemadeLater) {
  const fs::path pathLog = m_dir / "a" / "b" / "x.log";
  auto poslog = MakeLog(pathLog, 1);
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ERROR, "no folder yet");
  EXPECT_FALSE(fs::exists(m_dir / "a"));

  fs::create_directories(pathLog.parent_path());
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ERROR, "folder there");
  fs::remove_all(m_dir / "a");
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ERROR, "folder remade");
  EXPECT_EQ(Messages(pathLog), std::vector<std::string>{"folder remade"});

  // A bare file name has no folder to find: never written.
  const std::string szBare = "zor_log_bare_" + std::to_string(OsPlatformProcessId()) + ".log";
  // A bare name relative to the working folder is never written.
  auto poslogBare = MakeLog(szBare, 1);
  OsLogPrintf(poslogBare.get(), "os_cosfile", 1, OS_LOG_ERROR, "bare");
  EXPECT_FALSE(fs::exists(szBare));
}

// The log's path cannot be opened nor its folders made (a file stands where a
// folder should be): the fall-back file takes the lines.
class LogFallback : public Log {
protected:
  void SetUp() override {
    Log::SetUp();
    // A plain file named "file" stands where the log's folder should be, so "file/x.log" can be
    // neither opened nor given its folders.
    std::ofstream(m_dir / "file").put('x');
    m_blocked = m_dir / "file" / "x.log";
    m_szUnique = "zor_log_fallback_" + std::to_string(OsPlatformProcessId());
#ifdef _WIN32
    m_fallback = fs::path("c:\\" + m_szUnique + ".log");
#else
    // On POSIX the fall-back file lies under XDG_STATE_HOME, in "zor", named after the log's first
    // constructor argument.
    m_envState = std::make_unique<EnvScope>("XDG_STATE_HOME", (m_dir / "state").string().c_str());
    m_fallback = m_dir / "state" / "zor" / (m_szUnique + ".log");
#endif
  }
  void TearDown() override {
    std::error_code ec;
    // The fall-back file can lie outside m_dir, so it is removed on its own before the base class
    // clears the folder.
    fs::remove_all(m_fallback, ec);
    m_envState.reset();
    Log::TearDown();
  }

  std::unique_ptr<COsLog> MakeBlockedLog() {
    // m_szUnique, which holds the process id, names the fall-back file, so concurrent runs do not
    // share it.
    auto poslog = std::make_unique<COsLog>(m_szUnique.c_str(), m_blocked.string().c_str(), 1, nullptr);
    poslog->EchoSet(0);
    return poslog;
  }

  fs::path m_blocked;
  fs::path m_fallback;
  std::string m_szUnique;
  std::unique_ptr<EnvScope> m_envState;
};

TEST_F(LogFallback, TakesTheLinesWhenThePathCannotBeOpened) {
  auto poslog = MakeBlockedLog();
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ERROR, "fell back");
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ERROR, "still there");
  // Both lines go to the fall-back file. LogFileName then ends in that file's name, and the log is
  // not suspended.
  EXPECT_EQ(Messages(m_fallback), (std::vector<std::string>{"fell back", "still there"}));
  const std::string szName = poslog->LogFileName();
  const std::string szTail = "\\" + m_szUnique + ".log";
  ASSERT_GT(szName.size(), szTail.size());
  EXPECT_EQ(szName.substr(szName.size() - szTail.size()), szTail);
  EXPECT_FALSE(poslog->SuspendSet(false));
}

// A folder already stands at the fall-back path. Nothing is written into it, and the log stays
// suspended.
TEST_F(LogFallback, RefusesAFolderPlantedInItsPlace) {
  fs::create_directories(m_fallback);
  auto poslog = MakeBlockedLog();
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ERROR, "nowhere");
  EXPECT_TRUE(fs::is_empty(m_fallback));
  EXPECT_TRUE(poslog->SuspendSet(false));  // suspended for good
}

TEST_F(LogFallback, RefusesALinkPlantedInItsPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "planting a symbolic link needs a privilege on Windows; the planted folder stands for it";
#else
  // A symbolic link at the fall-back path points to another file, and that file must keep its
  // content.
  const fs::path pathVictim = m_dir / "victim";
  std::ofstream(pathVictim) << "untouched";
  fs::create_directories(m_fallback.parent_path());
  fs::create_symlink(pathVictim, m_fallback);
  auto poslog = MakeBlockedLog();
  OsLogPrintf(poslog.get(), "os_cosfile", 1, OS_LOG_ERROR, "through the link");
  EXPECT_EQ(Content(pathVictim), "untouched");
  EXPECT_TRUE(poslog->SuspendSet(false));
#endif
}

}  // namespace
