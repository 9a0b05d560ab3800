// Shared libraries through the file object: loading (with an alternate
// name), finding procedures (os_cosfileprocedure.cpp), freeing, and whether
// a library file exists. The system calls are in os_cosfilelibrary_posix.cpp
// and os_cosfilelibrary_win32.cpp.
#include "file/os_cosfile.h"
#include "file/os_cosfileimpl.h"

#include "cfg/os_coscfg.h"
#include "log/os_coslog.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Module name passed with every log line of this file.
constexpr const char* kModule = "os_cosfile";

// The format is applied only while debug logging is on, so a disabled log costs one check.
void LogDebug(int32_t a_lLine, const char* a_szFormat, const char* a_szText) {
  if (OsLogDebugOn()) OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_DEBUG, a_szFormat, a_szText);
}

// Loads or finds the first file the name stands for.
void* OpenModule(const char* a_szLibrary, EOSFILEOPEN a_eosfileopen) {
  // Candidates come without the forced extension: on POSIX "foo" tries "libfoo.so" and then
  // "foo.so", on Win32 the name as given. The first module obtained wins.
  for (const std::string& szFile : OsFilePlatformLibraryFiles(a_szLibrary, false)) {
    // With OS_FILE_OPEN_CREATE the file is loaded and a reference is held; otherwise only a module
    // the process already has is found and nothing is held.
    void* hinstance =
        a_eosfileopen == OS_FILE_OPEN_CREATE ? OsFilePlatformLibraryLoad(szFile) : OsFilePlatformLibraryFind(szFile);
    if (hinstance) return hinstance;
  }
  return nullptr;
}

}  // namespace

EOSSTS COsFile::SharedLibraryOpen(const char* a_szLibrary, EOSFILEOPEN a_eosfileopen, const char* a_szAlternate) {
  if (!m_posfileimpl) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "m_posfileimpl is null...");
    return OS_STS_FAILURE;
  }
  // The alternate is checked before the library name, so a bad alternate fails with OS_STS_FAILURE
  // even when a_szLibrary is null.
  if (a_szAlternate && a_szAlternate[0] != '+') {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Alternate library must started with + sign");
    return OS_STS_FAILURE;
  }
  if (!a_szLibrary) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szLibrary is NULL...");
    return OS_STS_BADARG;
  }
  if (a_eosfileopen != OS_FILE_OPEN_CREATE && a_eosfileopen != OS_FILE_OPEN_EXISTING) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Unrecognized a_eosfileopen...%d",
                static_cast<int>(a_eosfileopen));
    return OS_STS_BADARG;
  }
  // A module this object loaded before is not left loaded behind the new one.
  SharedLibraryClose();
  if (a_eosfileopen == OS_FILE_OPEN_CREATE) {
    PublishServicesArguments();
    LogDebug(__LINE__, "LoadLibrary(%s)", a_szLibrary);
  }
  void* hinstance = OpenModule(a_szLibrary, a_eosfileopen);
  if (!hinstance && a_szAlternate) {
    // The '+' is dropped and the rest appended to the library name: "engine" with "+64" tries
    // "engine64" once "engine" gave nothing.
    const std::string szAlternate = std::string(a_szLibrary) + (a_szAlternate + 1);
    hinstance = OpenModule(szAlternate.c_str(), a_eosfileopen);
  }
  if (!hinstance) {
    if (a_eosfileopen == OS_FILE_OPEN_CREATE) LogDebug(__LINE__, "LoadLibrary failed...<%s>", a_szLibrary);
    // As with every failure of the library, the thread's last-error value is cleared.
    OsPlatformLastErrorSet(0);
    return OS_STS_FAILURE;
  }
  if (a_eosfileopen == OS_FILE_OPEN_CREATE) LogDebug(__LINE__, "LoadLibrary succeeded...<%s>", a_szLibrary);
  m_posfileimpl->m_hinstance = hinstance;
  // Only a module this call loaded is freed by SharedLibraryClose or the destructor; a found one
  // stays with whoever loaded it.
  m_posfileimpl->m_bFreeLibrary = a_eosfileopen == OS_FILE_OPEN_CREATE;
  return OS_STS_SUCCESS;
}

bool COsFile::SharedLibraryIsOpen() const {
  if (!m_posfileimpl) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "m_posfileimpl is null...");
    return false;
  }
  // True for a module found as well as one loaded.
  return m_posfileimpl->m_hinstance != nullptr;
}

// Returns 1 when any candidate file exists, else 0. The platform extension is always added, so a
// name that already ends in ".dll" is looked up as "<name>.dll.dll" on Win32.
int32_t OsFileLibraryExists(const char* a_szFilename) {
  if (!a_szFilename) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szFilename is null...");
    return 0;
  }
  if (!*a_szFilename) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szFilename is empty...");
    return 0;
  }
  // The name is still checked after this log line. strstr matches anywhere in the name, not only
  // at its end.
  if (std::strstr(a_szFilename, ".dll") || std::strstr(a_szFilename, ".DLL")) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT,
                "badly formed name (don't include the extension!)...");
  }
  char szName[OS_PATH_MAX];
  OsFilePathCopy(szName, sizeof(szName), a_szFilename);
  for (const std::string& szFile : OsFilePlatformLibraryFiles(szName, true)) {
    // Candidates are tried in order; the first existing one ends the search.
    if (OsFileExists(szFile.c_str())) return 1;
  }
  return 0;
}
