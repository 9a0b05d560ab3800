// Uses the installed library as another project would: every public header
// included by its installed path, a few services called, one line printed.
#include "cfg/os_coscfg.h"
#include "file/os_cosfile.h"
#include "locale/os_coslocale.h"
#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "platform/ostypes.h"
#include "resource/os_cosresource.h"
#include "string/os_cosstring.h"
#include "sync/os_cossync.h"
#include "thread/os_costhread.h"
#include "time/os_costime.h"
#include "xml/os_cosxml.h"

#include <cstdio>
#include <cstring>

// Every program of the library defines its arguments document.
const char* g_szOsProgramArguments = "<uniquename>consumer</uniquename>";

namespace {

int Fail(const char* a_szWhat) {
  std::fprintf(stderr, "consumer: %s failed\n", a_szWhat);
  return 1;
}

}  // namespace

int main() {
  char szText[64];
  SStrPrintf(szText, sizeof(szText), "%s-%d", "zor", 7);
  if (std::strcmp(szText, "zor-7") != 0) return Fail("SStrPrintf");
  if (SStrWildCmp("*.t?t", "notes.txt") != 0) return Fail("SStrWildCmp");

  OsXmlGetTagText("<a><name>consumer</name></a>", "<name>", "</name>", szText, sizeof(szText));
  if (std::strcmp(szText, "consumer") != 0) return Fail("OsXmlGetTagText");

  char szUtf8[16];
  const char16_t wszEuro[] = u"\u20AC1";
  if (COsLocale::CopyUtf8FromUnicode(szUtf8, sizeof(szUtf8), wszEuro, -1) != 5 || std::strcmp(szUtf8,
                                                                                              "\xE2\x82\xAC"
                                                                                              "1") != 0) {
    return Fail("CopyUtf8FromUnicode");
  }

  // A suspended log and a memory manager of its own: threads and the
  // system libraries the package names are linked.
  COsLog oslog("consumer", "", 0, nullptr);
  OsServicesLogSet(&oslog);
  {
    COsMem osmem(OS_MEM_METHOD_MALLOC, true);
    void* pv = osmem.OsMemAlloc(100, "consumer", __LINE__, OS_LOG_MEM_NORMAL, true);
    if (!pv || osmem.CountersGet().u32CC != 1) return Fail("OsMemAlloc");
    osmem.OsMemFree(pv, "consumer", __LINE__, OS_LOG_MEM_NORMAL, true);
    if (osmem.CountersGet().u32CC != 0) return Fail("OsMemFree");
  }
  OsServicesLogSet(nullptr);

  std::printf("consumer: ok\n");
  return 0;
}
