// The running program's path on POSIX: the link /proc/self/exe.
#include "cfg/os_coscfgdefaultsplatform.h"

#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include <unistd.h>

#include <climits>

bool OsCfgProgramPath(char* a_szPath, size_t a_sizetPath) {
  if (!a_szPath || !a_sizetPath) return false;
  a_szPath[0] = '\0';
  char szNative[PATH_MAX + 1];
  // readlink writes no terminating zero, so one byte is held back for the one set below.
  const ssize_t sLen = readlink("/proc/self/exe", szNative, sizeof(szNative) - 1);
  // On failure the caller keeps the empty text set above.
  if (sLen <= 0) return false;
  szNative[sLen] = '\0';
  SStrCpy(a_szPath, a_sizetPath, OsPlatformLibraryPath(szNative).c_str());
  return true;
}
