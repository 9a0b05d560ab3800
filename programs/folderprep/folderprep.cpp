#include "folderprep.h"

#include "cfg/os_coscfg.h"
#include "file/os_cosfile.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include <cstdio>
#include <cstring>

// folderprep's own arguments document: an application named folderprep.
const char* g_szOsProgramArguments =
    "<arguments>\n\t<uniquename>folderprep</uniquename>\n\t<entity>application</entity>\n</arguments>";

namespace {
constexpr size_t kBrandMax = 64;  // the brand lives in a 64-character name
}  // namespace

bool FolderPrepBrandIsPlain(const char* a_szBrand) {
  return OsFilePathIsPlainName(a_szBrand) && std::strlen(a_szBrand) < kBrandMax;
}

void FolderPrepRun(const char* a_szBrand) {
  // An empty brand is no brand: start-up takes the program's own.
  if (a_szBrand) {
    if (*a_szBrand && !FolderPrepBrandIsPlain(a_szBrand)) {
      std::fprintf(stderr, "folderprep: the brand <%s> is not a plain folder name; nothing was prepared\n", a_szBrand);
      return;
    }
    OsPlatformEnvSet("ZOR_COMPANYNAMESHORT", a_szBrand);
  }
  OsPlatformEnvSet("ZOR_FORCESETACCESS", "1");

  OsServicesStart(nullptr);
  char szUserRoot[OS_PATH_MAX] = {};
  if (COsCfg* poscfg = OsServicesCfg()) {
    const char* szItem = poscfg->GetItem(1, OS_CFGTAG_USERROOTDIRECTORY);
    SStrCpy(szUserRoot, sizeof(szUserRoot), szItem ? szItem : "");
  }
  OsServicesStop();

  if (*szUserRoot) OsFileDelete(szUserRoot, OS_FILE_TYPE_DIRECTORY, true);
}
