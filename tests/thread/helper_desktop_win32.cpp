// Second process of the Win32 spawn tests: writes to the file named by its
// first argument the desktop it was started on as its parent named it
// ("startup:<name>") and as the system runs it ("desktop:<station>\<desktop>").
#include "platform/osplatform.h"
#include "platform/osutf.h"

#include <cstdio>
#include <string>

#include <windows.h>

namespace {

std::string ObjectName(HANDLE a_h) {
  wchar_t awszName[256] = {};
  DWORD dwNeeded = 0;
  if (!a_h || !GetUserObjectInformationW(a_h, UOI_NAME, awszName, sizeof(awszName) - sizeof(wchar_t), &dwNeeded))
    return "?";
  return OsUtf8FromUtf16(reinterpret_cast<const char16_t*>(awszName));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> vArgs = OsPlatformArguments(argc, argv);
  if (vArgs.size() < 2) return 2;
  std::FILE* pfile = std::fopen(vArgs[1].c_str(), "wb");
  if (!pfile) return 3;
  STARTUPINFOW startupinfo = {};
  startupinfo.cb = sizeof(startupinfo);
  GetStartupInfoW(&startupinfo);
  const std::string szStartup =
      startupinfo.lpDesktop ? OsUtf8FromUtf16(reinterpret_cast<const char16_t*>(startupinfo.lpDesktop)) : "";
  std::fprintf(pfile, "startup:%s\n", szStartup.c_str());
  std::fprintf(pfile, "desktop:%s\\%s\n", ObjectName(GetProcessWindowStation()).c_str(),
               ObjectName(GetThreadDesktop(GetCurrentThreadId())).c_str());
  std::fclose(pfile);
  return 0;
}
