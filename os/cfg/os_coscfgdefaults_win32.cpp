// The running program's path on Win32: the file of the process's main module.
#include "cfg/os_coscfgdefaultsplatform.h"

#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include <windows.h>

#include <vector>

bool OsCfgProgramPath(char* a_szPath, size_t a_sizetPath) {
  if (!a_szPath || !a_sizetPath) return false;
  a_szPath[0] = '\0';
  // Long-path names reach 32767 units; GetModuleFileNameW cuts silently, so
  // the buffer grows until the name fits.
  std::vector<wchar_t> vwszModule(MAX_PATH + 1);
  for (;;) {
    const DWORD dwLen = GetModuleFileNameW(nullptr, vwszModule.data(), static_cast<DWORD>(vwszModule.size()));
    if (dwLen == 0) return false;
    if (dwLen < vwszModule.size() - 1) break;
    if (vwszModule.size() > 32768) return false;
    vwszModule.resize(vwszModule.size() * 2);
  }
  SStrCpy(a_szPath, a_sizetPath, OsPlatformLibraryPath(vwszModule.data()).c_str());
  return true;
}
