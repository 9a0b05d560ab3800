// Path text: joining, copying, splitting and normalising, and the absolute
// form of a path.
#include "file/os_cosfile.h"
#include "file/os_cosfiledirplatform.h"

#include "log/os_coslog.h"
#include "platform/osplatform.h"
#include "platform/osutf.h"
#include "string/os_cosstring.h"

#include <cstring>

namespace {
// Module name that every log line from this file reports.
constexpr const char* kModule = "os_cosfile";
}

// Rewrites the path in place, turning each run of separators (as OsPlatformIsSeparator judges
// them) into one a_cSeparator. The write position never passes the read position, so it only
// overwrites characters already read. With a backslash separator, a//b\c becomes a\b\c. Returns
// the buffer, or null for a null path, and callers use that as their null test.
char* OsFilePathNormalize(char* a_szPath, char a_cSeparator) {
  if (!a_szPath) return nullptr;
  char* pszIn = a_szPath;
  char* pszOut = a_szPath;
  if (pszIn[0] == '\\' && pszIn[1] == '\\') {  // a network path keeps its leading pair
    *pszOut++ = '\\';
    *pszOut++ = '\\';
    // Skips any further separators after the pair, so \\\server keeps exactly two.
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

// Normalising after the copy gives a/b//c as a\b\c.
void OsFilePathCopy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) {
  SStrCpy(a_szDst, a_sizetCapacity, a_szSrc);
  OsFilePathNormalize(a_szDst, '\\');
}

// Accepts only a single name component. It must be non-empty and shorter than OS_PATH_MAX, must
// not be all dots, and must not end in a dot or space. It may hold no control byte, DEL, colon or
// either slash.
bool OsFilePathIsPlainName(const char* a_szName) {
  if (!a_szName) return false;
  const size_t sizetLen = std::strlen(a_szName);
  if (sizetLen == 0 || sizetLen >= OS_PATH_MAX) return false;
  // strspn counts the leading dots, so ".", ".." and "..." are all refused.
  if (std::strspn(a_szName, ".") == sizetLen) return false;
  if (a_szName[sizetLen - 1] == '.' || a_szName[sizetLen - 1] == ' ') return false;
  for (const char* p = a_szName; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // Bytes of 0x80 and above pass, so UTF-8 names are accepted.
    if (c < 0x20 || c == 0x7F || c == ':' || c == '\\' || c == '/') return false;
  }
  return true;
}

void OsFilePathStripSeparator(char* a_szPath) {
  if (!OsFilePathNormalize(a_szPath, '\\')) return;
  const size_t sizetLen = std::strlen(a_szPath);
  if (sizetLen > 0 && a_szPath[sizetLen - 1] == '\\') a_szPath[sizetLen - 1] = '\0';
}

// Normalises in place, then splits at the last backslash. For a\b\c.txt the directory length is 3
// and the name points at c.txt. Without a backslash the length is 0 and the name is the whole
// string. Either output may be null.
void OsFilePathSplit(char* a_szPath, size_t* a_psizetDirectory, char** a_pszName) {
  if (!OsFilePathNormalize(a_szPath, '\\')) {
    if (a_psizetDirectory) *a_psizetDirectory = 0;
    if (a_pszName) *a_pszName = nullptr;
    return;
  }
  char* pszLast = std::strrchr(a_szPath, '\\');
  if (a_psizetDirectory) *a_psizetDirectory = pszLast ? static_cast<size_t>(pszLast - a_szPath) : 0;
  if (a_pszName) *a_pszName = pszLast ? pszLast + 1 : a_szPath;
}

void OsFileAddExeExtension(char* a_szPath, size_t a_sizetCapacity) {
  if (!a_szPath) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szPath is null...");
    return;
  }
  const size_t sizetLen = std::strlen(a_szPath);
  bool bHasExe = sizetLen >= 4;
  // Compares the last four characters with .exe, folding only ASCII capitals, so RUN.EXE is kept
  // as it is and run becomes run.exe. A path shorter than four characters always gets the
  // extension.
  for (size_t i = 0; bHasExe && i < 4; ++i) {
    char c = a_szPath[sizetLen - 4 + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bHasExe = c == ".exe"[i];
  }
  if (!bHasExe) SStrCat(a_szPath, a_sizetCapacity, ".exe");
  OsFilePathNormalize(a_szPath, '\\');
}

// The result is written only after every check passes. The resolved path must also be shorter than
// a_sizetCapacity to leave room for the terminator. On any failure a_szAbsolute is left untouched.
EOSSTS OsFileFullPath(char* a_szAbsolute, size_t a_sizetCapacity, const char* a_szName) {
  if (!a_szAbsolute) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szAbsolute is null...");
    return OS_STS_FAILURE;
  }
  if (!a_szName) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szName is null...");
    return OS_STS_FAILURE;
  }
  std::string szAbsolute;
  // The fit test runs first, so the platform never resolves an over-long name.
  if (!OsFilePathFits(a_szName, __LINE__) || !OsFileDirPlatformFullPath(a_szName, szAbsolute) ||
      szAbsolute.size() >= a_sizetCapacity || !OsFilePathFits(szAbsolute.c_str(), __LINE__)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "GetFullPathName failed...<%.259s>", a_szName);
    return OS_STS_FAILURE;
  }
  std::memcpy(a_szAbsolute, szAbsolute.c_str(), szAbsolute.size() + 1);
  OsFilePathNormalize(a_szAbsolute, '\\');
  return OS_STS_SUCCESS;
}

// --- Shared by the folder functions -------------------------------------------

bool OsFilePathFits(const char* a_szPath, int32_t a_lLine) {
  // strnlen stops at OS_PATH_MAX, so text with no terminator in range fails the byte test. The
  // UTF-16 unit count comes from converting with no buffer. a_lLine lets the log name the caller's
  // line.
  const size_t sizetLen = strnlen(a_szPath, OS_PATH_MAX);
  // The UTF-16 form goes into a 260-unit buffer that keeps one unit spare.
  if (sizetLen < OS_PATH_MAX && OsUtf8ToUtf16(a_szPath, sizetLen, nullptr, 0) <= OS_PATH_MAX - 2) return true;
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, "Path does not fit its buffer...<%.259s>", a_szPath);
  return false;
}

bool OsFilePathJoin(std::string& a_szOut, const std::string& a_szDirectory, const std::string& a_szName,
                    int32_t a_lLine) {
  a_szOut = a_szDirectory;
  // An empty directory also gets the backslash, so "" joined with x gives \x. a_szOut is filled
  // even when the join does not fit.
  if (a_szOut.empty() || a_szOut.back() != '\\') a_szOut += '\\';
  a_szOut += a_szName;
  return OsFilePathFits(a_szOut.c_str(), a_lLine);
}

// Only exactly "." or "..": a name such as "..." is not a dot name.
bool OsFileIsDotName(const std::string& a_szName) { return a_szName == "." || a_szName == ".."; }
