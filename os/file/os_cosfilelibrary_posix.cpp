// POSIX shared libraries: dlopen, dlsym and dlclose. A library name without
// ".so" stands for "lib<name>.so" and then "<name>.so"; a bare name is looked
// for along the loader's search path, as LoadLibrary searches on Win32.
#include "file/os_cosfileimpl.h"

#include "platform/osplatform.h"

#include <dlfcn.h>

std::vector<std::string> OsFilePlatformLibraryFiles(const char* a_szLibrary, bool a_bExtension) {
  const std::string szLibrary = a_szLibrary;
  const size_t sizetSlash = szLibrary.find_last_of("\\/");
  const std::string szFolder = sizetSlash == std::string::npos ? "" : szLibrary.substr(0, sizetSlash + 1);
  const std::string szName = szLibrary.substr(szFolder.size());
  const bool bSharedObject = szName.size() > 3 && (szName.compare(szName.size() - 3, 3, ".so") == 0 ||
                                                   szName.find(".so.") != std::string::npos);
  if (bSharedObject && !a_bExtension) return {szLibrary};
  return {szFolder + "lib" + szName + ".so", szFolder + szName + ".so"};
}

void* OsFilePlatformLibraryLoad(const std::string& a_szFile) {
  return dlopen(OsPlatformNativePath(a_szFile.c_str()).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* OsFilePlatformLibraryFind(const std::string& a_szFile) {
  // RTLD_NOLOAD hands out a reference of its own: given back at once, since
  // the caller holds none (the module stays while whoever loaded it holds it).
  void* hinstance = dlopen(OsPlatformNativePath(a_szFile.c_str()).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (hinstance) dlclose(hinstance);
  return hinstance;
}

void OsFilePlatformLibraryFree(void* a_hinstance) { dlclose(a_hinstance); }

void* OsFilePlatformLibrarySymbol(void* a_hinstance, const char* a_szSymbol) { return dlsym(a_hinstance, a_szSymbol); }

bool OsFilePlatformLibraryForeignNames() { return false; }
