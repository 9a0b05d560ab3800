// Process lookup: OsProcessFind matches a name against the image names of the
// running processes (the list comes from the platform), or asks for the
// still-image service's process.

#include "thread/os_costhread.h"

#include "log/os_coslog.h"
#include "thread/os_costhreadplatform.h"

#include <string>

namespace {

constexpr const char* kModule = "os_costhread";
constexpr size_t kNameMax = 128;  // characters of a name that are compared

std::string LowerPrefix(std::string_view a_sz) {
  std::string sz(a_sz.substr(0, kNameMax));
  for (char& c : sz) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
  return sz;
}

}  // namespace

EOSSTS OsProcessFind(const char* a_szName, bool a_bService, uint64_t* a_pu64ProcessId) {
  if (a_pu64ProcessId) *a_pu64ProcessId = 0;
  if (!a_szName) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szName is null...");
    return OS_STS_FAILURE;
  }
  uint64_t u64ProcessId = 0;
  if (a_bService) {
    const EOSSTS eossts = OsThreadPlatformStillImageService(&u64ProcessId);
    if (eossts == OS_STS_SUCCESS && a_pu64ProcessId) *a_pu64ProcessId = u64ProcessId;
    return eossts;
  }
  std::vector<OsProcessEntry> vprocesses;
  if (!OsThreadPlatformProcessList(vprocesses)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "process list cannot be read...");
    return OS_STS_FAILURE;
  }
  const std::string szName = LowerPrefix(a_szName);
  for (const OsProcessEntry& process : vprocesses) {
    if (process.szImageName.empty()) continue;
    if (LowerPrefix(process.szImageName).find(szName) == std::string::npos) continue;
    if (a_pu64ProcessId) *a_pu64ProcessId = process.u64ProcessId;
    return OS_STS_SUCCESS;
  }
  return OS_STS_FAILURE;
}
