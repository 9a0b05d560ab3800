// Shared libraries through the file object: loading (with an alternate
// name), finding procedures, callbacks bound from their plain text, freeing,
// and whether a library file exists. The system calls are in
// os_cosfilelibrary_posix.cpp and os_cosfilelibrary_win32.cpp.
//
// A callback text "[Scope::]Class_Function" names the static member function
// Class_Function of class Class. Neither mingw-w64 nor Linux compilers
// decorate names the way the suite's other compiler does, so besides that
// compiler's decorations (tried first on Win32, where libraries it built may
// be loaded) the same functions are looked up under the C++ ABI's names:
// _ZN[<n>Scope]<n>Class<n>Class_FunctionEP13OsXmlCallback, and for kind 3
// ...EP11SimCallback, or the free function _Z<n>Class_FunctionP11SimCallback
// (_ZN<n>Scope<n>Class_FunctionEP11SimCallback in a scope).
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

constexpr const char* kModule = "os_cosfile";

void LogDebug(int32_t a_lLine, const char* a_szFormat, const char* a_szText) {
  if (OsLogDebugOn()) OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_DEBUG, a_szFormat, a_szText);
}

// "<length><name>", an identifier as the C++ ABI writes it.
std::string Counted(const std::string& a_sz) { return std::to_string(a_sz.size()) + a_sz; }

// The names a callback text may be exported under, in the order they are
// tried; false when the text names no class ("Badly constructed").
bool CallbackNames(const std::string& a_szText, EOSPROC a_eosproc, std::vector<std::string>& a_vNames) {
  const size_t sizetScope = a_szText.find("::");
  const std::string szScope = sizetScope == std::string::npos ? "" : a_szText.substr(0, sizetScope);
  const std::string szFunction = sizetScope == std::string::npos ? a_szText : a_szText.substr(sizetScope + 2);
  const size_t sizetUnderscore = szFunction.find('_');
  if (sizetUnderscore == std::string::npos) return false;
  const std::string szClass = szFunction.substr(0, sizetUnderscore);
  const std::string szArgument = a_eosproc == OS_PROC_XMLCALLBACK ? "OsXmlCallback" : "SimCallback";

  if (OsFilePlatformLibraryForeignNames()) {
    // Private, protected and public static members, then the free function.
    const std::string szScopeAt = szScope.empty() ? "" : szScope + "@";
    for (const char cAccess : {'C', 'K', 'S'}) {
      a_vNames.push_back("?" + szFunction + "@" + szClass + "@" + szScopeAt + "@" + cAccess + "A?AW4EOSSTS@@PAU" +
                         szArgument + "@@@Z");
    }
    if (a_eosproc == OS_PROC_SIMCALLBACK) {
      a_vNames.push_back("?" + a_szText + "@@YA?AW4EOSSTS@" + szScopeAt + "@PAUSimCallback@@@Z");
    }
  }
  const std::string szNested = szScope.empty() ? "" : Counted(szScope);
  a_vNames.push_back("_ZN" + szNested + Counted(szClass) + Counted(szFunction) + "EP" + Counted(szArgument));
  if (a_eosproc == OS_PROC_SIMCALLBACK) {
    a_vNames.push_back(szScope.empty() ? "_Z" + Counted(szFunction) + "P11SimCallback"
                                       : "_ZN" + szNested + Counted(szFunction) + "EP11SimCallback");
  }
  return true;
}

// Loads or finds the first file the name stands for.
void* OpenModule(const char* a_szLibrary, EOSFILEOPEN a_eosfileopen) {
  for (const std::string& szFile : OsFilePlatformLibraryFiles(a_szLibrary, false)) {
    void* hinstance = a_eosfileopen == OS_FILE_OPEN_CREATE ? OsFilePlatformLibraryLoad(szFile)
                                                           : OsFilePlatformLibraryFind(szFile);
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
    const std::string szAlternate = std::string(a_szLibrary) + (a_szAlternate + 1);
    hinstance = OpenModule(szAlternate.c_str(), a_eosfileopen);
  }
  if (!hinstance) {
    if (a_eosfileopen == OS_FILE_OPEN_CREATE) LogDebug(__LINE__, "LoadLibrary failed...<%s>", a_szLibrary);
    OsPlatformLastErrorSet(0);
    return OS_STS_FAILURE;
  }
  if (a_eosfileopen == OS_FILE_OPEN_CREATE) LogDebug(__LINE__, "LoadLibrary succeeded...<%s>", a_szLibrary);
  m_posfileimpl->m_hinstance = hinstance;
  m_posfileimpl->m_bFreeLibrary = a_eosfileopen == OS_FILE_OPEN_CREATE;
  return OS_STS_SUCCESS;
}

bool COsFile::SharedLibraryIsOpen() const {
  if (!m_posfileimpl) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "m_posfileimpl is null...");
    return false;
  }
  return m_posfileimpl->m_hinstance != nullptr;
}

void* COsFile::SharedLibraryGetProc(const char* a_szProcedure, void* a_hinstance, EOSPROC a_eosproc) {
  if (!m_posfileimpl) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "m_posfileimpl is null...");
    return nullptr;
  }
  if (!a_szProcedure) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szProcedure is NULL...");
    return nullptr;
  }
  if (a_hinstance == OsFileOwnModule()) {
    a_hinstance = m_posfileimpl->m_hinstance;
    if (!a_hinstance) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Must open a library first...");
      return nullptr;
    }
  }
  return OsFileProcedureFind(a_hinstance, a_szProcedure, a_eosproc);
}

void* OsFileProcedureFind(void* a_hinstance, const char* a_szProcedure, EOSPROC a_eosproc) {
  if (!a_hinstance || !a_szProcedure) return nullptr;
  if (a_eosproc == OS_PROC_PLAIN) {
    // A name longer than a path buffer is refused, never looked up cut.
    if (SStrLen(a_szProcedure, OS_PATH_MAX) < 0) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szProcedure too long...");
      return nullptr;
    }
    void* pv = OsFilePlatformLibrarySymbol(a_hinstance, a_szProcedure);
    OsPlatformLastErrorSet(0);
    return pv;
  }
  if (a_eosproc != OS_PROC_XMLCALLBACK && a_eosproc != OS_PROC_SIMCALLBACK) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Unrecognized %d...", static_cast<int>(a_eosproc));
    return nullptr;
  }
  std::vector<std::string> vNames;
  if (!CallbackNames(a_szProcedure, a_eosproc, vNames)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Badly constructed szProcedure...<%s>",
                a_szProcedure);
    return nullptr;
  }
  for (const std::string& szName : vNames) {
    if (void* pv = OsFilePlatformLibrarySymbol(a_hinstance, szName.c_str())) {
      OsPlatformLastErrorSet(0);
      return pv;
    }
  }
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "::GetProcAddress failed...<%s>",
              vNames.back().c_str());
  OsPlatformLastErrorSet(0);
  return nullptr;
}

int32_t OsFileLibraryExists(const char* a_szFilename) {
  if (!a_szFilename) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szFilename is null...");
    return 0;
  }
  if (!*a_szFilename) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szFilename is empty...");
    return 0;
  }
  if (std::strstr(a_szFilename, ".dll") || std::strstr(a_szFilename, ".DLL")) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "badly formed name (don't include the extension!)...");
  }
  char szName[OS_PATH_MAX];
  OsFilePathCopy(szName, sizeof(szName), a_szFilename);
  for (const std::string& szFile : OsFilePlatformLibraryFiles(szName, true)) {
    if (OsFileExists(szFile.c_str())) return 1;
  }
  return 0;
}
