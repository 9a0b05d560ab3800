// Win32 shared libraries: LoadLibraryW, GetModuleHandleW, GetProcAddress and
// FreeLibrary; the system's own naming rule (".dll" for a name without an
// extension).
#include "file/os_cosfileimpl.h"

#include "platform/osplatform.h"

#include <windows.h>

std::vector<std::string> OsFilePlatformLibraryFiles(const char* a_szLibrary, bool a_bExtension) {
  return {a_bExtension ? std::string(a_szLibrary) + ".dll" : std::string(a_szLibrary)};
}

void* OsFilePlatformLibraryLoad(const std::string& a_szFile) {
  return LoadLibraryW(OsPlatformNativePath(a_szFile.c_str()).c_str());
}

void* OsFilePlatformLibraryFind(const std::string& a_szFile) {
  return GetModuleHandleW(OsPlatformNativePath(a_szFile.c_str()).c_str());
}

void OsFilePlatformLibraryFree(void* a_hinstance) { FreeLibrary(static_cast<HMODULE>(a_hinstance)); }

void* OsFilePlatformLibrarySymbol(void* a_hinstance, const char* a_szSymbol) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(a_hinstance), a_szSymbol));
}

bool OsFilePlatformLibraryForeignNames() { return true; }
