// Shared libraries through the file object: loading by the library's naming
// rule (with an alternate), finding a module already loaded, procedures and
// callbacks bound from their text in a library and in the program itself,
// and freeing.
#include "cfg/os_coscfg.h"
#include "file/os_cosfile.h"

#include "support/oslogcapture.h"
#include "support/osprocess.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

struct OsXmlCallback;

// Loading a library publishes the services arguments, which name the program.
const char* g_szOsProgramArguments =
    "<arguments>\n\t<uniquename>test_file</uniquename>\n\t<entity>application</entity>\n</arguments>";

#ifdef _WIN32
#define ZOR_TEST_EXPORT __declspec(dllexport)
#else
#define ZOR_TEST_EXPORT __attribute__((visibility("default")))
#endif

// A callback of the test program itself.
class ZOR_TEST_EXPORT CSelf {
public:
  static EOSSTS CSelf_OnStart(OsXmlCallback*);
};
EOSSTS CSelf::CSelf_OnStart(OsXmlCallback*) { return static_cast<EOSSTS>(21); }

namespace {

// The test library's folder and a name in it, as the system reaches it.
std::string Library(const std::string& a_szName) {
  return ostest::NativeProgramPath(std::string(OS_TEST_LIBRARY_DIR) + "/" + a_szName);
}

template <class Arg>
int Call(void* a_pv) {
  return static_cast<int>(reinterpret_cast<EOSSTS (*)(Arg*)>(a_pv)(nullptr));
}

}  // namespace

TEST(SharedLibrary, CallbacksAreFoundByTheirText) {
  ostest::LogCapture logcapture("library");
  COsFile osfile;
  ASSERT_EQ(osfile.SharedLibraryOpen(Library("zortestlib").c_str(), OS_FILE_OPEN_CREATE), OS_STS_SUCCESS);
  ASSERT_TRUE(osfile.SharedLibraryIsOpen());

  void* pvPlain = osfile.SharedLibraryGetProc("ZorTestPlain", OsFileOwnModule(), OS_PROC_PLAIN);
  ASSERT_NE(pvPlain, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(pvPlain)(), 42);

  const struct {
    const char* szText;
    EOSPROC eosproc;
    int iResult;  // 0: not found
  } kCases[] = {
      {"CScanner_OnStart", OS_PROC_XMLCALLBACK, 11},
      {"Ns::CScanner_OnStart", OS_PROC_XMLCALLBACK, 12},
      {"CScanner_OnHidden", OS_PROC_XMLCALLBACK, 16},
      {"CScanner_OnSim", OS_PROC_SIMCALLBACK, 13},
      {"Sim_Go", OS_PROC_SIMCALLBACK, 14},
      {"Ns::Sim_Go", OS_PROC_SIMCALLBACK, 15},
      {"CScanner_OnSim", OS_PROC_XMLCALLBACK, 0},
      {"CScanner_Missing", OS_PROC_XMLCALLBACK, 0},
      {"OnStart", OS_PROC_XMLCALLBACK, 0},
      {"Sim_Go", OS_PROC_XMLCALLBACK, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.szText);
    void* pv = osfile.SharedLibraryGetProc(c.szText, OsFileOwnModule(), c.eosproc);
    if (!c.iResult) {
      EXPECT_EQ(pv, nullptr);
    } else if (c.eosproc == OS_PROC_XMLCALLBACK) {
      ASSERT_NE(pv, nullptr);
      EXPECT_EQ(Call<OsXmlCallback>(pv), c.iResult);
    } else {
      ASSERT_NE(pv, nullptr);
      EXPECT_EQ(Call<struct SimCallback>(pv), c.iResult);
    }
  }
  EXPECT_TRUE(logcapture.Has("Badly constructed szProcedure...<OnStart>"));
  EXPECT_EQ(osfile.SharedLibraryGetProc("x_y", OsFileOwnModule(), static_cast<EOSPROC>(9)), nullptr);
  EXPECT_EQ(osfile.SharedLibraryGetProc(nullptr, OsFileOwnModule(), OS_PROC_PLAIN), nullptr);

  // The program's own callbacks (it exports its symbols).
  void* pvSelf = osfile.SharedLibraryGetProc("CSelf_OnStart", GetModule(), OS_PROC_XMLCALLBACK);
  ASSERT_NE(pvSelf, nullptr);
  EXPECT_EQ(Call<OsXmlCallback>(pvSelf), 21);
}

TEST(SharedLibrary, OpenCloseAndTheAlternate) {
  ostest::LogCapture logcapture("library");
  const std::string szLibrary = Library("zortestlib");
  {
    COsFile osfile;
    COsFile osfileFound;
    // Only finding: not loaded yet.
    EXPECT_EQ(osfileFound.SharedLibraryOpen(szLibrary.c_str(), OS_FILE_OPEN_EXISTING), OS_STS_FAILURE);
    // The name fails, the name with the alternate's suffix loads.
    ASSERT_EQ(osfile.SharedLibraryOpen(Library("zortest").c_str(), OS_FILE_OPEN_CREATE, "+lib"), OS_STS_SUCCESS);
    EXPECT_EQ(osfileFound.SharedLibraryOpen(szLibrary.c_str(), OS_FILE_OPEN_EXISTING), OS_STS_SUCCESS);
    osfileFound.SharedLibraryClose();  // found, not loaded: nothing is freed
    EXPECT_NE(osfile.SharedLibraryGetProc("ZorTestPlain", OsFileOwnModule(), OS_PROC_PLAIN), nullptr);
    // Opening again frees the module loaded before: still one reference.
    ASSERT_EQ(osfile.SharedLibraryOpen(szLibrary.c_str(), OS_FILE_OPEN_CREATE), OS_STS_SUCCESS);
    osfile.SharedLibraryClose();
    EXPECT_FALSE(osfile.SharedLibraryIsOpen());
    EXPECT_EQ(osfile.SharedLibraryGetProc("ZorTestPlain", OsFileOwnModule(), OS_PROC_PLAIN), nullptr);
    EXPECT_TRUE(logcapture.Has("Must open a library first..."));
  }
  // Every reference was given back: the library is gone from the process.
  COsFile osfile;
  EXPECT_EQ(osfile.SharedLibraryOpen(szLibrary.c_str(), OS_FILE_OPEN_EXISTING), OS_STS_FAILURE);

  EXPECT_EQ(osfile.SharedLibraryOpen(Library("zortest").c_str(), OS_FILE_OPEN_CREATE, "lib"), OS_STS_FAILURE);
  EXPECT_TRUE(logcapture.Has("Alternate library must started with + sign"));
  EXPECT_FALSE(osfile.SharedLibraryIsOpen());
  EXPECT_EQ(osfile.SharedLibraryOpen(Library("missing").c_str(), OS_FILE_OPEN_CREATE), OS_STS_FAILURE);
  EXPECT_EQ(osfile.SharedLibraryOpen(nullptr, OS_FILE_OPEN_CREATE), OS_STS_BADARG);
  EXPECT_EQ(osfile.SharedLibraryOpen(szLibrary.c_str(), OS_FILE_OPEN_ALWAYS), OS_STS_BADARG);

  EXPECT_EQ(OsFileLibraryExists(szLibrary.c_str()), 1);
  EXPECT_EQ(OsFileLibraryExists(Library("missing").c_str()), 0);
  EXPECT_EQ(OsFileLibraryExists((szLibrary + ".dll").c_str()), 0);  // looks for <name>.dll.dll
  EXPECT_TRUE(logcapture.Has("badly formed name (don't include the extension!)..."));
  EXPECT_EQ(OsFileLibraryExists(""), 0);
  EXPECT_EQ(OsFileLibraryExists(nullptr), 0);
}

// Printing to a printer that does not exist fails and leaves nothing
// loaded; a sound starts when a sound library is there, and is refused
// with 1 when none is.
TEST(SharedLibrary, PrintAndSound) {
  COsFile osfile;
  const char abData[] = "raw bytes\f";
  EXPECT_EQ(osfile.PrintRaw("zor-no-such-printer", abData, sizeof(abData) - 1), OS_STS_FAILURE);
  EXPECT_EQ(osfile.PrintRaw(nullptr, abData, 1), OS_STS_FAILURE);
#ifdef _WIN32
  EXPECT_EQ(GetModuleHandleW(L"winspool.drv"), nullptr);
  const bool bSound = true;  // winmm.dll is part of the system
#else
  void* hinstance = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (!hinstance) hinstance = dlopen("libcanberra.so.0", RTLD_NOW);
  const bool bSound = hinstance != nullptr;
  if (hinstance) dlclose(hinstance);
#endif
  EXPECT_EQ(osfile.PlaySoundFile(nullptr), OS_STS_BADARG);
  EXPECT_EQ(osfile.PlaySoundFile("no such sound.wav"), bSound ? OS_STS_SUCCESS : OS_STS_FAILURE);
  OsFileSoundFree();
  OsFileSoundFree();  // twice is harmless
}
