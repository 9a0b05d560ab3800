#include "folderprep.h"

#include "cfg/os_coscfg.h"
#include "file/os_cosfile.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// folderprep's own arguments document: an application named folderprep.
const char* g_szOsProgramArguments =
    "<arguments>\n\t<uniquename>folderprep</uniquename>\n\t<entity>application</entity>\n</arguments>";

namespace {

constexpr size_t kBrandMax = 64;  // the brand lives in a 64-character name

// The number of characters of a UTF-8 text (bytes that do not continue one).
size_t Characters(const char* a_sz) {
  size_t sizetCount = 0;
  for (const char* p = a_sz; *p; ++p) {
    if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++sizetCount;
  }
  return sizetCount;
}

// The text with control characters written as escapes, for a message.
std::string Printable(const char* a_sz) {
  std::string szOut;
  for (const char* p = a_sz; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) {
      char szEscape[8];
      std::snprintf(szEscape, sizeof(szEscape), "\\x%02X", c);
      szOut += szEscape;
    } else {
      szOut += *p;
    }
  }
  return szOut;
}

// Deletes the folder's tree but for the log folders a live run of the
// program still holds (and the folders above them): parallel runs share the
// tree. True when all of it went.
bool DeleteKeepingLiveRuns(const std::string& a_szFolder) {
  struct Entry {
    std::string szPath;
    std::string szName;
    bool bFolder;
  };
  std::vector<Entry> vEntries;
  const std::string szPattern = a_szFolder + "\\*";
  OsFileInfo osfileinfo{};
  for (EOSSTS eossts = OsFileFindFirst(szPattern.c_str(), &osfileinfo);
       eossts == OS_STS_SUCCESS || (eossts == OS_STS_BADARG && osfileinfo.hFind);
       eossts = OsFileFindNext(&osfileinfo)) {
    if (eossts != OS_STS_SUCCESS || std::strcmp(osfileinfo.szName, ".") == 0 ||
        std::strcmp(osfileinfo.szName, "..") == 0) {
      continue;
    }
    vEntries.push_back({osfileinfo.szPath, osfileinfo.szName, osfileinfo.eosfiletype == OS_FILE_TYPE_DIRECTORY});
  }
  OsFileFindClose(&osfileinfo);
  bool bAll = true;
  for (const Entry& entry : vEntries) {
    if (entry.bFolder && OsCfgIsLogFolderName(entry.szName.c_str()) && OsCfgLogFolderHeld(entry.szPath.c_str())) {
      bAll = false;  // a live run logs there
    } else if (entry.bFolder) {
      bAll = DeleteKeepingLiveRuns(entry.szPath) && bAll;
    } else if (OsFileDelete(entry.szPath.c_str(), static_cast<EOSFILETYPE>(0), false) != OS_STS_SUCCESS) {
      bAll = false;
    }
  }
  return bAll && OsFileDelete(a_szFolder.c_str(), OS_FILE_TYPE_DIRECTORY, false) == OS_STS_SUCCESS;
}

}  // namespace

bool FolderPrepBrandIsPlain(const char* a_szBrand) {
  // Besides the plain-name rule, none of the characters Windows forbids in a
  // name, so that a brand means the same folder on every system.
  return OsFilePathIsPlainName(a_szBrand) && !std::strpbrk(a_szBrand, "*?\"<>|") && Characters(a_szBrand) < kBrandMax;
}

void FolderPrepRun(const char* a_szBrand) {
  // An empty brand is no brand: start-up takes the program's own.
  if (a_szBrand) {
    if (*a_szBrand && !FolderPrepBrandIsPlain(a_szBrand)) {
      std::fprintf(stderr, "folderprep: the brand <%s> is not a plain folder name; nothing was prepared\n",
                   Printable(a_szBrand).c_str());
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

  if (*szUserRoot) DeleteKeepingLiveRuns(szUserRoot);
}
