// COsThread::Spawn and the watching of the child: arguments reach the child
// exactly, the child runs in its program's folder without the parent's
// descriptors, one child at a time, the Win32 command-line quoting and the
// desktop a Win32 child starts on.

#include "thread/os_costhread.h"
#include "thread/os_costhreadplatform.h"

#include "cfg/os_coscfg.h"
#include "support/oslogcapture.h"
#include "support/osprocess.h"
#include "support/ossandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

// Every program of the library defines its arguments document; Spawn
// publishes the services arguments built from it.
const char* g_szOsProgramArguments = "";

namespace {

// Both paths are resolved once, at static initialisation, and shared by the tests below.
const std::string kEcho = ostest::NativeProgramPath(OS_TEST_HELPER_ECHO);
const std::string kSleeper = ostest::NativeProgramPath(OS_TEST_HELPER_SLEEPER);

// The lines the echo helper wrote.
std::vector<std::string> EchoLines(const std::filesystem::path& a_path) {
  std::vector<std::string> vLines;
  const std::string szText = ostest::FileText(a_path);
  size_t sizetStart = 0;
  // Splits at each '\n'; text after the last newline is dropped and empty lines are kept, so
  // "a\n\nb\n" gives "a", "" and "b".
  for (size_t sizetEnd; (sizetEnd = szText.find('\n', sizetStart)) != std::string::npos; sizetStart = sizetEnd + 1)
    vLines.push_back(szText.substr(sizetStart, sizetEnd - sizetStart));
  return vLines;
}

// The length is the byte count, so "with space" becomes "10:with space", matching what the echo
// helper writes.
std::string Echoed(const std::string& a_sz) { return std::to_string(a_sz.size()) + ":" + a_sz; }

TEST(Spawn, ArgumentsReachTheChildExactly) {
  const std::filesystem::path pathOut = ostest::TempFileName("spawn", ".txt");
  const std::string szOut = pathOut.string();
  // The arguments cover spaces, an empty string, an embedded quote, a trailing backslash,
  // backslashes before a quote, a tab with non-ASCII bytes, and shell metacharacters, all of which
  // must survive the trip unchanged.
  const std::vector<std::string> vArgs = {"with space",      "",
                                          "em\"bed",         "trail\\",
                                          "a\\\\\"b\\\\",    "tab\tand \xc3\xbcn\xc3\xaf",
                                          "%PATH% & | <x> ^"};
  COsThread osthread;
  // After the program path and the child's own name come the arguments, ending at nullptr; the
  // output file is the child's first argument.
  ASSERT_EQ(OS_STS_SUCCESS, osthread.Spawn(0, kEcho.c_str(), "echo", szOut.c_str(), vArgs[0].c_str(), vArgs[1].c_str(),
                                           vArgs[2].c_str(), vArgs[3].c_str(), vArgs[4].c_str(), vArgs[5].c_str(),
                                           vArgs[6].c_str(), nullptr));
  // The child exits with 259 and still counts as ended.
  ASSERT_EQ(OS_STS_SUCCESS, osthread.SpawnWait(60000));
  // Once the wait succeeds, nothing is running or alive, and a zero-timeout wait succeeds at once.
  EXPECT_FALSE(osthread.SpawnRunning());
  EXPECT_EQ(OS_HANDLE_NONE, osthread.SpawnAlive());
  EXPECT_EQ(OS_STS_SUCCESS, osthread.SpawnWait(0));

  const std::vector<std::string> vLines = EchoLines(pathOut);
  // Expects one line per argument and then the cwd line.
  ASSERT_GE(vLines.size(), vArgs.size() + 1);
  for (size_t i = 0; i < vArgs.size(); ++i) EXPECT_EQ(Echoed(vArgs[i]), vLines[i]) << i;
  // The child runs in its program's folder and holds none of the parent's
  // descriptors but the standard three.
  const std::string szFolder = std::filesystem::path(OS_TEST_HELPER_ECHO).parent_path().filename().string();
  const std::string& szCwd = vLines[vArgs.size()];
  EXPECT_EQ(0u, szCwd.rfind("cwd:", 0));
  // Only the last folder name is compared, taken as the suffix of the full path the helper writes.
  EXPECT_EQ(szFolder, szCwd.substr(szCwd.size() - szFolder.size())) << szCwd;
  // Exactly one line more than the arguments means no "fd:" lines followed; on failure the last
  // line shows the first extra one.
  EXPECT_EQ(vArgs.size() + 1, vLines.size()) << vLines.back();
  std::filesystem::remove(pathOut);
}

#ifndef _WIN32
TEST(Spawn, PosixChildGetsNoneOfTheParentsDescriptors) {
  // Opened without close-on-exec on purpose.
  const int iFd = open("/dev/null", O_RDONLY);
  ASSERT_GE(iFd, 0);
  const std::filesystem::path pathOut = ostest::TempFileName("spawn", ".txt");
  COsThread osthread;
  ASSERT_EQ(OS_STS_SUCCESS, osthread.Spawn(0, kEcho.c_str(), "echo", pathOut.string().c_str(), nullptr));
  ASSERT_EQ(OS_STS_SUCCESS, osthread.SpawnWait(60000));
  // It is closed only after the child has ended, so it was open for the child's whole life.
  close(iFd);
  const std::vector<std::string> vLines = EchoLines(pathOut);
  // The child gets only its output file, so it writes no argument lines, and any leaked descriptor
  // would add an "fd:" line.
  ASSERT_EQ(1u, vLines.size());
  EXPECT_EQ(0u, vLines[0].rfind("cwd:", 0));
  std::filesystem::remove(pathOut);
}

// A process that ignores SIGCHLD has its children reaped by the system as
// they end, so a quick one can be gone before Spawn opens its process
// descriptor: it was still spawned, has ended, and must not be signalled.
TEST(Spawn, PosixChildReapedBeforeItIsWatchedStillCountsAsSpawned) {
  struct sigaction actionOld {};
  struct sigaction actionIgnore {};
  actionIgnore.sa_handler = SIG_IGN;
  // The old action is saved so that it can be restored after the loop.
  ASSERT_EQ(0, sigaction(SIGCHLD, &actionIgnore, &actionOld));
  COsThread osthread;
  int iFailed = 0;
  // 300 immediate exits make it likely that some child is reaped before Spawn watches it; the one
  // object is reused, so each wait must leave it free for the next Spawn.
  for (int i = 0; i < 300; ++i) {
    if (osthread.Spawn(0, "/bin/true", "true", nullptr) != OS_STS_SUCCESS) ++iFailed;
    EXPECT_EQ(OS_STS_SUCCESS, osthread.SpawnWait(60000));
    EXPECT_EQ(OS_HANDLE_NONE, osthread.SpawnAlive());
  }
  sigaction(SIGCHLD, &actionOld, nullptr);
  EXPECT_EQ(0, iFailed);
}
#endif

TEST(Spawn, OnlyTheFirstEightArgumentsArePassedOn) {
  const std::filesystem::path pathOut = ostest::TempFileName("spawn", ".txt");
  COsThread osthread;
  // Past the output file come nine numbers, but only the output file and "1" to "7", eight
  // arguments in all, reach the child.
  ASSERT_EQ(OS_STS_SUCCESS, osthread.Spawn(1, kEcho.c_str(), "echo", pathOut.string().c_str(), "1", "2", "3", "4", "5",
                                           "6", "7", "8", "9", nullptr));
  ASSERT_EQ(OS_STS_SUCCESS, osthread.SpawnWait(60000));
  const std::vector<std::string> vLines = EchoLines(pathOut);
  ASSERT_GE(vLines.size(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Echoed(std::to_string(i + 1)), vLines[i]);
  EXPECT_EQ(0u, vLines[7].rfind("cwd:", 0));
  std::filesystem::remove(pathOut);
}

TEST(Spawn, OneChildAtATimeAndBadArgumentsRefused) {
  ostest::LogCapture logcapture("spawn");
  COsThread osthread;
  // On a fresh object nothing is alive, and a zero-timeout wait succeeds.
  EXPECT_EQ(OS_HANDLE_NONE, osthread.SpawnAlive());
  EXPECT_EQ(OS_STS_SUCCESS, osthread.SpawnWait(0));
  osthread.SpawnTerminate();  // nothing spawned: nothing happens
  EXPECT_EQ(OS_STS_FAILURE, osthread.Spawn(0, nullptr, "x", nullptr));
  EXPECT_TRUE(logcapture.Has("Spawn: a_szProgram is NULL..."));
  EXPECT_EQ(OS_STS_FAILURE, osthread.Spawn(0, kSleeper.c_str(), nullptr, nullptr));
  EXPECT_TRUE(logcapture.Has("Spawn: a_szArg0 is NULL..."));
  const std::string szMissing = kSleeper + ".missing";
  // Only failure is required here, not a particular status.
  EXPECT_NE(OS_STS_SUCCESS, osthread.Spawn(0, szMissing.c_str(), "missing", nullptr));
  EXPECT_TRUE(logcapture.Has("Spawn: Failed to spawn...<" + szMissing + ">"));

  ASSERT_EQ(OS_STS_SUCCESS, osthread.Spawn(0, kSleeper.c_str(), "sleeper", "60000", nullptr));
  EXPECT_TRUE(osthread.SpawnRunning());
  EXPECT_NE(OS_HANDLE_NONE, osthread.SpawnAlive());
  // The child sleeps 60 s, so a 10 ms wait times out.
  EXPECT_EQ(OS_STS_TIMEOUT, osthread.SpawnWait(10));
  // A second Spawn while a child is alive is refused and leaves that child running.
  EXPECT_EQ(OS_STS_FAILURE, osthread.Spawn(0, kSleeper.c_str(), "sleeper", "1", nullptr));
  EXPECT_TRUE(logcapture.Has("Spawn: This object already has something spawned..."));
  // Terminating frees the object, so the Spawn below succeeds.
  osthread.SpawnTerminate();
  EXPECT_FALSE(osthread.SpawnRunning());
  EXPECT_EQ(OS_HANDLE_NONE, osthread.SpawnAlive());

  ASSERT_EQ(OS_STS_SUCCESS, osthread.Spawn(0, kSleeper.c_str(), "sleeper", "1", nullptr));
  EXPECT_EQ(OS_STS_SUCCESS, osthread.SpawnWait(60000));
}

TEST(Spawn, CommandLineQuoting) {
  struct Case {
    const char* szProgram;
    std::vector<const char*> vArgs;  // the first is the child's own name, left out
    EOSSTS eossts;
    const char* szCommandLine;
  };
  const Case acases[] = {
      {"C:\\x\\a.exe", {"a", "-v", "b c"}, OS_STS_SUCCESS, "\"C:\\x\\a.exe\" \"-v\" \"b c\""},
      {"a.exe",
       {"a", "", "q\"q", "t\\", "b\\\\\"c", "m\\n"},
       OS_STS_SUCCESS,
       "\"a.exe\" \"\" \"q\\\"q\" \"t\\\\\" \"b\\\\\\\\\\\"c\" \"m\\n\""},
      {"bad\".exe", {"a"}, OS_STS_BADARG, ""},
      {"run.CMD", {"a", "plain words"}, OS_STS_SUCCESS, "\"run.CMD\" \"plain words\""},
      {"run.bat", {"a", "x & y"}, OS_STS_BADARG, ""},
      {"run.cmd", {"a", "%PATH%"}, OS_STS_BADARG, ""},
      {"run.exe", {"a", "x & y"}, OS_STS_SUCCESS, "\"run.exe\" \"x & y\""},
  };
  for (const Case& c : acases) {
    // Filled with "stale" so that refused cases must leave it empty.
    std::string szCommandLine = "stale";
    EXPECT_EQ(c.eossts, OsThreadCommandLine(c.szProgram, c.vArgs, 8192, szCommandLine)) << c.szProgram;
    EXPECT_EQ(c.szCommandLine, szCommandLine) << c.szProgram;
  }
  // A line that would not fit is not cut short.
  const std::string szLong(100, 'x');
  std::string szCommandLine;
  // The quoted line "a.exe" plus a space plus 102 quoted characters is 110 long; a limit of 100
  // fails with the output left empty, and 112 fits.
  EXPECT_EQ(OS_STS_RESOURCE, OsThreadCommandLine("a.exe", {"a", szLong.c_str()}, 100, szCommandLine));
  EXPECT_EQ("", szCommandLine);
  EXPECT_EQ(OS_STS_SUCCESS, OsThreadCommandLine("a.exe", {"a", szLong.c_str()}, 112, szCommandLine));
}

TEST(Spawn, DesktopRule) {
  struct Case {
    const char* szForced;
    const char* szStation;
    const char* szDesktop;
  };
  const std::string szLong(100, 'd');  // no 64-character limit: never cut
  // A null or empty forced value gives the station's Default, a station that already names a
  // desktop is used as given, a null or empty station falls back to WinSta0\Default, and any
  // non-empty forced value wins as is.
  const Case acases[] = {
      {nullptr, "WinSta0", "WinSta0\\Default"},
      {"", "Service-0x0-3e7$", "Service-0x0-3e7$\\Default"},
      {"", "WinSta0\\Winlogon", "WinSta0\\Winlogon"},
      {nullptr, nullptr, "WinSta0\\Default"},
      {"", "", "WinSta0\\Default"},
      {"WinSta0\\Other", "WinSta0", "WinSta0\\Other"},
      {"Other", nullptr, "Other"},
      {szLong.c_str(), "WinSta0", szLong.c_str()},
  };
  for (const Case& c : acases)
    EXPECT_EQ(c.szDesktop, OsThreadSpawnDesktop(c.szForced, c.szStation))
        << (c.szForced ? c.szForced : "(null)") << " " << (c.szStation ? c.szStation : "(null)");
}

#ifdef _WIN32
// The desktop the child was handed, as its start-up record shows it.
std::string SpawnedDesktop() {
  const std::filesystem::path pathOut = ostest::TempFileName("desktop", ".txt");
  COsThread osthread;
  const std::string szHelper = ostest::NativeProgramPath(OS_TEST_HELPER_DESKTOP_WIN32);
  // "?" marks failure and cannot match any "startup:" line.
  if (osthread.Spawn(0, szHelper.c_str(), "desktop", pathOut.string().c_str(), nullptr) != OS_STS_SUCCESS) return "?";
  if (osthread.SpawnWait(60000) != OS_STS_SUCCESS) return "?";
  const std::vector<std::string> vLines = EchoLines(pathOut);
  std::filesystem::remove(pathOut);
  return vLines.empty() ? "?" : vLines[0];
}

TEST(Spawn, Win32ChildStartsOnTheStationsDefaultOrTheForcedDesktop) {
  EXPECT_EQ("startup:WinSta0\\Default", SpawnedDesktop());
  ostest::Sandbox sandbox("spawn");
  // The sandbox is armed before the item is written, so the configuration change stays inside it.
  sandbox.Arm();
  COsCfg oscfg("spawn", OS_CFG_ENTITY_APPLICATION, nullptr, nullptr);
  ASSERT_EQ(OS_STS_SUCCESS, oscfg.SetItem(1, OS_CFGTAG_FORCEDESKTOP, "WinSta0\\zortest"));
  EXPECT_EQ("startup:WinSta0\\zortest", SpawnedDesktop());
  // An empty forced desktop restores the station's default.
  ASSERT_EQ(OS_STS_SUCCESS, oscfg.SetItem(1, OS_CFGTAG_FORCEDESKTOP, ""));
  EXPECT_EQ("startup:WinSta0\\Default", SpawnedDesktop());
}
#endif

}  // namespace
