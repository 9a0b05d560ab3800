// A stand-in for the interface library the tests load. BrenletEntry answers
// an interface-open task with a reply of its own (or null when
// ZOR_TEST_BRENLET_NULL is set) and appends one line per task to the file
// ZOR_TEST_BRENLET_LOG names, so a test can count the interface-close tasks.
// Built without OS_TEST_BRENLET_ENTRY it has no entry at all.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#define ZOR_TEST_EXPORT __declspec(dllexport)
#else
#define ZOR_TEST_EXPORT __attribute__((visibility("default")))
#endif

#ifdef OS_TEST_BRENLET_ENTRY
extern "C" ZOR_TEST_EXPORT const char* BrenletEntry(const char* a_szTask) {
  if (const char* szLog = std::getenv("ZOR_TEST_BRENLET_LOG")) {
    if (FILE* pfile = std::fopen(szLog, "ab")) {
      std::fputs(std::strstr(a_szTask, "<interfaceclose>") ? "close\n" : "open\n", pfile);
      std::fclose(pfile);
    }
  }
  if (std::getenv("ZOR_TEST_BRENLET_NULL")) return nullptr;
  return "<task id='00000000000000000000' reply='00000000000000000001' bytes='####################'>\n"
         "\t<reportstatus>\n\t\t<status>brenlet</status>\n\t</reportstatus>\n</task>\n";
}
#else
extern "C" ZOR_TEST_EXPORT int BrenletOther() { return 0; }
#endif
