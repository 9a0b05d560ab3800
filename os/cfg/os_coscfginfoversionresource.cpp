// The one place the version text reads the program's "VERSION" resource: a
// binary-data resource of the library's module whose bytes are the version
// text ("04050102"), at most 31 of them. An empty one counts as none. The
// log is suspended while the resource is looked up (a program without one
// is the usual case) and put back as it was.
#include "cfg/os_coscfginfoplatform.h"

#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "resource/os_cosresource.h"

#include <cstring>

namespace {
constexpr const char* kModule = "os_coscfg";
}  // namespace

bool OsCfgVersionResource(char* a_szText, size_t a_sizetText) {
  if (!a_szText || !a_sizetText) return false;
  a_szText[0] = '\0';
  COsResource* posresource = OsMemNew<COsResource>("COsResource", kModule, __LINE__);
  if (!posresource) return false;

  COsLog* const poslog = OsServicesLog();
  const bool bSuspended = poslog ? poslog->SuspendSet(true) : false;
  if (posresource->Load(OS_RESOURCE_LOCAL, "VERSION", OS_RESOURCE_TYPE_RCDATA) == OS_STS_SUCCESS) {
    const char* pchData = static_cast<const char*>(posresource->Data());
    size_t sizetCopy = posresource->Size();
    if (sizetCopy > a_sizetText - 1) sizetCopy = a_sizetText - 1;
    if (pchData) std::memcpy(a_szText, pchData, sizetCopy);
    a_szText[sizetCopy] = '\0';
    posresource->Unload();
  }
  if (poslog) poslog->SuspendSet(bSuspended);

  OsMemDelete(posresource, kModule, __LINE__);
  return a_szText[0] != '\0';
}
