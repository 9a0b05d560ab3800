// A program that reports its own resources, for the tests that stamp
// resources into a copy of it: one line "NAME<TAB>size<TAB>hex bytes" per
// resource of its own module, "local" when the library's module gives the
// same bytes, then the status of the FindNext that ended the list and the
// version text its "VERSION" resource gives.
#include "cfg/os_coscfginfoplatform.h"
#include "mem/os_cosmem.h"
#include "resource/os_cosresource.h"

#include <cstdio>
#include <cstring>

const char* g_szOsProgramArguments = "";

int main() {
  COsMem osmem(OS_MEM_METHOD_MALLOC, true);
  COsResource osresourceNames;
  char szName[64];
  EOSSTS eossts = osresourceNames.FindFirst(nullptr, szName, sizeof(szName));
  std::printf("first=%d\n", static_cast<int>(eossts));
  for (; eossts == OS_STS_SUCCESS; eossts = osresourceNames.FindNext(szName, sizeof(szName))) {
    COsResource osresource, osresourceLocal;
    if (osresource.Load(nullptr, szName, OS_RESOURCE_TYPE_RCDATA) != OS_STS_SUCCESS) {
      std::printf("%s\tnot loaded\n", szName);
      continue;
    }
    const unsigned char* pb = static_cast<const unsigned char*>(osresource.Data());
    std::printf("%s\t%u\t", szName, static_cast<unsigned>(osresource.Size()));
    for (uint32_t u32 = 0; u32 < osresource.Size(); ++u32) std::printf("%02x", pb[u32]);
    const bool bLocal = osresourceLocal.Load(OS_RESOURCE_LOCAL, szName, OS_RESOURCE_TYPE_RCDATA) == OS_STS_SUCCESS &&
                        osresourceLocal.Size() == osresource.Size() &&
                        std::memcmp(osresourceLocal.Data(), pb, osresource.Size()) == 0;
    std::printf("\t%s\n", bLocal ? "local" : "not local");
  }
  std::printf("end=%d\n", static_cast<int>(eossts));
  char szVersion[32];
  std::printf("version=%s\n", OsCfgVersionResource(szVersion, sizeof(szVersion)) ? szVersion : "(none)");
  return 0;
}
