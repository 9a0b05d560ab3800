/*
 * Copies into the caller's buffer the text between the first opening marker and the next closing
 * marker after it, dropping a leading CDATA wrapper and cutting to fit. The buffer is left empty
 * when a marker is missing.
 */
#include "xml/os_cosxml.h"

#include <cstring>

void OsXmlGetTagText(const char* a_szXml, const char* a_szOpen, const char* a_szClose, char* a_szText,
                     size_t a_sizetText) {
  if (!a_szText || a_sizetText == 0) return;
  a_szText[0] = '\0';
  if (!a_szXml || !a_szOpen || !a_szClose) return;

  const char* pszOpen = std::strstr(a_szXml, a_szOpen);
  if (!pszOpen) return;
  const char* pszStart = pszOpen + std::strlen(a_szOpen);
  const char* pszEnd = std::strstr(pszStart, a_szClose);
  if (!pszEnd) return;

  static constexpr char kCdataOpen[] = "<![CDATA[";
  static constexpr size_t kCdataOpenLen = sizeof(kCdataOpen) - 1;
  if (std::strncmp(pszStart, kCdataOpen, kCdataOpenLen) == 0) {
    pszStart += kCdataOpenLen;
    pszEnd -= 3;  // the "]]>" before the closing marker
  }
  if (pszEnd <= pszStart) return;

  size_t sizetLen = static_cast<size_t>(pszEnd - pszStart);
  // A size of 8 keeps at most 7 characters plus the terminator.
  if (sizetLen >= a_sizetText) sizetLen = a_sizetText - 1;
  std::memcpy(a_szText, pszStart, sizetLen);
  a_szText[sizetLen] = '\0';
}
