// Path text: joining, copying and normalising, with no file-system access.
#include "file/os_cosfile.h"

#include "platform/osplatform.h"
#include "string/os_cosstring.h"

char* OsFilePathNormalize(char* a_szPath, char a_cSeparator) {
  if (!a_szPath) return nullptr;
  char* pszIn = a_szPath;
  char* pszOut = a_szPath;
  if (pszIn[0] == '\\' && pszIn[1] == '\\') {  // a network path keeps its leading pair
    *pszOut++ = '\\';
    *pszOut++ = '\\';
    pszIn += 2;
    while (OsPlatformIsSeparator(*pszIn)) ++pszIn;
  }
  while (*pszIn) {
    if (OsPlatformIsSeparator(*pszIn)) {
      *pszOut++ = a_cSeparator;
      while (OsPlatformIsSeparator(*pszIn)) ++pszIn;
    } else {
      *pszOut++ = *pszIn++;
    }
  }
  *pszOut = '\0';
  return a_szPath;
}

void OsFilePathAppend(char* a_szPath, size_t a_sizetCapacity, const char* a_szComponent) {
  SStrCat(a_szPath, a_sizetCapacity, "\\");
  SStrCat(a_szPath, a_sizetCapacity, a_szComponent);
  OsFilePathNormalize(a_szPath, '\\');
}

void OsFilePathCopy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) {
  SStrCpy(a_szDst, a_sizetCapacity, a_szSrc);
  OsFilePathNormalize(a_szDst, '\\');
}
