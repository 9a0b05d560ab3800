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

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kModule = "os_cosfile";

void LogDebug(int32_t a_lLine, const char* a_szFormat, const char* a_szText) {
  if (OsLogDebugOn()) OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_DEBUG, a_szFormat, a_szText);
}

// One decorated name, built in place (no allocation: binding a callback is
// on the dispatch path). A name that does not fit is never looked up cut.
class Name {
public:
  Name& Text(std::string_view a_sv) {
    if (a_sv.size() < sizeof(m_sz) - m_sizetLength) {
      std::memcpy(m_sz + m_sizetLength, a_sv.data(), a_sv.size());
      m_sizetLength += a_sv.size();
    } else {
      m_bFits = false;
    }
    return *this;
  }
  // "<length><name>", an identifier as the C++ ABI writes it.
  Name& Counted(std::string_view a_sv) {
    char szLength[8];
    const auto result = std::to_chars(szLength, szLength + sizeof(szLength), a_sv.size());
    return Text(std::string_view(szLength, static_cast<size_t>(result.ptr - szLength))).Text(a_sv);
  }
  const char* Get() {
    m_sz[m_sizetLength] = '\0';
    return m_sz;
  }
  Name& Reset() {
    m_sizetLength = 0;
    m_bFits = true;
    return *this;
  }
  bool Fits() const { return m_bFits; }

private:
  char m_sz[3 * OS_PATH_MAX];
  size_t m_sizetLength = 0;
  bool m_bFits = true;
};

// Looks the callback text up under each name it may be exported under, in
// order; a_name holds the last name tried. False when the text names no
// class ("Badly constructed").
bool FindCallback(void* a_hinstance, std::string_view a_svText, EOSPROC a_eosproc, void** a_ppv, Name& a_name) {
  *a_ppv = nullptr;
  const size_t sizetScope = a_svText.find("::");
  const std::string_view svScope = sizetScope == std::string_view::npos ? "" : a_svText.substr(0, sizetScope);
  const std::string_view svFunction =
      sizetScope == std::string_view::npos ? a_svText : a_svText.substr(sizetScope + 2);
  const size_t sizetUnderscore = svFunction.find('_');
  if (sizetUnderscore == std::string_view::npos) return false;
  const std::string_view svClass = svFunction.substr(0, sizetUnderscore);
  const std::string_view svArgument = a_eosproc == OS_PROC_XMLCALLBACK ? "OsXmlCallback" : "SimCallback";
  const auto found = [&]() {
    if (!a_name.Fits()) return false;
    *a_ppv = OsFilePlatformLibrarySymbol(a_hinstance, a_name.Get());
    return *a_ppv != nullptr;
  };

  if (OsFilePlatformLibraryForeignNames()) {
    // Private, protected and public static members, then the free function.
    for (const char* szAccess : {"@CA", "@KA", "@SA"}) {
      a_name.Reset().Text("?").Text(svFunction).Text("@").Text(svClass).Text("@");
      if (!svScope.empty()) a_name.Text(svScope).Text("@");
      a_name.Text(szAccess).Text("?AW4EOSSTS@@PAU").Text(svArgument).Text("@@@Z");
      if (found()) return true;
    }
    if (a_eosproc == OS_PROC_SIMCALLBACK) {
      a_name.Reset().Text("?").Text(a_svText).Text("@@YA?AW4EOSSTS@");
      if (!svScope.empty()) a_name.Text(svScope).Text("@");
      a_name.Text("@PAUSimCallback@@@Z");
      if (found()) return true;
    }
  }
  a_name.Reset().Text("_ZN");
  if (!svScope.empty()) a_name.Counted(svScope);
  a_name.Counted(svClass).Counted(svFunction).Text("EP").Counted(svArgument);
  if (found() || a_eosproc != OS_PROC_SIMCALLBACK) return true;
  if (svScope.empty()) {
    a_name.Reset().Text("_Z").Counted(svFunction).Text("P11SimCallback");
  } else {
    a_name.Reset().Text("_ZN").Counted(svScope).Counted(svFunction).Text("EP11SimCallback");
  }
  found();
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
  void* pv = nullptr;
  Name name;
  if (!FindCallback(a_hinstance, a_szProcedure, a_eosproc, &pv, name)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Badly constructed szProcedure...<%s>",
                a_szProcedure);
    return nullptr;
  }
  if (!pv) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "::GetProcAddress failed...<%s>", name.Get());
  }
  OsPlatformLastErrorSet(0);
  return pv;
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
