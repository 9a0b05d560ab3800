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
constexpr int32_t kTagUserRootDirectory = 10;
constexpr size_t kBrandMax = 64;  // the brand lives in a 64-character name
}  // namespace

bool FolderPrepBrandIsPlain(const char* a_szBrand) {
  if (!a_szBrand) return false;
  const size_t sizetLen = std::strlen(a_szBrand);
  if (sizetLen == 0 || sizetLen >= kBrandMax) return false;
  // ".", ".." and every other name of dots only; Windows also drops a trailing
  // dot or space, so the folder made would not carry the name given.
  if (std::strspn(a_szBrand, ".") == sizetLen) return false;
  if (a_szBrand[sizetLen - 1] == '.' || a_szBrand[sizetLen - 1] == ' ') return false;
  for (const char* p = a_szBrand; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || c == ':' || OsPlatformIsSeparator(*p)) return false;
  }
  return true;
}

void FolderPrepRun(const char* a_szBrand) {
  if (a_szBrand) {
    if (!FolderPrepBrandIsPlain(a_szBrand)) {
      std::fprintf(stderr, "folderprep: the brand <%s> is not a plain folder name; nothing was prepared\n", a_szBrand);
      return;
    }
    OsPlatformEnvSet("ZOR_COMPANYNAMESHORT", a_szBrand);
  }
  OsPlatformEnvSet("ZOR_FORCESETACCESS", "1");

  OsServicesStart(nullptr);
  char szUserRoot[OS_PATH_MAX] = {};
  if (COsCfg* poscfg = OsServicesCfg()) {
    const char* szItem = poscfg->GetItem(1, kTagUserRootDirectory);
    SStrCpy(szUserRoot, sizeof(szUserRoot), szItem ? szItem : "");
  }
  OsServicesStop();

  if (*szUserRoot) OsFileDelete(szUserRoot, OS_FILE_TYPE_DIRECTORY, true);
}
