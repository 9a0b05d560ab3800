// POSIX resources: a module has no resource section, so its resources are
// those of the appended directory of its file. The file is read, never
// loaded: no code of a library named by file runs.
#include "resource/os_cosresourceimpl.h"

#include "cfg/os_coscfg.h"
#include "log/os_coslog.h"
#include "platform/osplatform.h"

#include <dlfcn.h>
#include <link.h>

#include <string>

namespace {

constexpr const char* kModule = OS_RESOURCE_MODULE_NAME;
constexpr const char* kProgramFile = "/proc/self/exe";

// The file of a module handle from the dynamic linker: a shared library's
// path, or the program's own file for the main program.
std::string ModuleFile(void* a_pvModule) {
  struct link_map* plinkmap = nullptr;
  if (a_pvModule && dlinfo(a_pvModule, RTLD_DI_LINKMAP, &plinkmap) == 0 && plinkmap && plinkmap->l_name &&
      plinkmap->l_name[0] == '/') {
    return plinkmap->l_name;
  }
  return kProgramFile;
}

// The file holding the module's resources.
std::string LibraryFile(const char* a_szLibrary) {
  if (!a_szLibrary) return kProgramFile;
  if (std::string(a_szLibrary) == OS_RESOURCE_LOCAL) return ModuleFile(GetModule());
  return a_szLibrary;
}

}  // namespace

EOSSTS OsResourcePlatformLoad(COsResourceImpl* a_posresourceimpl, const char* a_szLibrary,
                              const char* a_szResourceName) {
  const std::string szFile = LibraryFile(a_szLibrary);
  void* pvData = nullptr;
  uint32_t u32Size = 0;
  const EOSSTS eossts = OsResourceAppendedLoad(szFile.c_str(), a_szResourceName, &pvData, &u32Size);
  if (eossts != OS_STS_SUCCESS) {
    if (OsLogDebugOn()) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG,
                  eossts == OS_STS_NOTFOUND ? "FindResource failed...<%s>" : "LoadResource failed...<%s>",
                  a_szResourceName);
    }
    OsPlatformLastErrorSet(0);
    return OS_STS_FAILURE;
  }
  a_posresourceimpl->m_hglobal = pvData;
  a_posresourceimpl->m_pData = pvData;
  a_posresourceimpl->m_sizetData = u32Size;
  return OS_STS_SUCCESS;
}

void OsResourcePlatformUnload(COsResourceImpl* a_posresourceimpl) {
  OsResourceFree(a_posresourceimpl->m_hglobal, __LINE__);
  a_posresourceimpl->m_hglobal = nullptr;
  a_posresourceimpl->m_hrsrc = nullptr;
  a_posresourceimpl->m_hinstance = nullptr;
  a_posresourceimpl->m_bFreeLibrary = false;
}

EOSSTS OsResourcePlatformNames(const char* a_szLibrary, void (*a_pfnAdd)(void*, const char*), void* a_pvContext) {
  const std::string szFile = LibraryFile(a_szLibrary);
  if (OsResourceAppendedNames(szFile.c_str(), a_pfnAdd, a_pvContext) != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "LoadLibraryEx failed...<%s>", szFile.c_str());
    OsPlatformLastErrorSet(0);
    return OS_STS_FAILURE;
  }
  return OS_STS_SUCCESS;
}

EOSSTS OsResourcePlatformUpdate(const char* a_szFilename, const char* a_szResourceName, uint32_t a_u32Length,
                                const void* a_pvData) {
  return OsResourceAppendedUpdate(a_szFilename, a_szResourceName, a_u32Length, a_pvData);
}
