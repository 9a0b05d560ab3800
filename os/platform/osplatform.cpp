// The portable half of the platform layer.
#include "platform/osplatform.h"

void OsPlatformNormaliseSeparators(char* a_szPath) {
  if (!a_szPath) return;
  for (char* p = a_szPath; *p; ++p) {
    if (*p == '/') *p = '\\';
  }
}
