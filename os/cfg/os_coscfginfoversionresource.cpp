// The one place the version text reads the program's "VERSION" resource.
// No resource is read here yet: the version text then comes from the
// configuration's version items.
#include "cfg/os_coscfginfoplatform.h"

bool OsCfgVersionResource(char* a_szText, size_t a_sizetText) {
  if (a_szText && a_sizetText) a_szText[0] = '\0';
  return false;
}
