// Procedures of a module found by their text, as SharedLibraryGetProc and
// the XML dispatch bind them. Apart from loading, so that binding a callback
// links none of it.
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

#include "log/os_coslog.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* kModule = "os_cosfile";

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
  const std::string_view svFunction = sizetScope == std::string_view::npos ? a_svText : a_svText.substr(sizetScope + 2);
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

}  // namespace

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
