// Win32 side of start-up and stop: the access-list sets and the version block.
#include "cfg/os_coscfg.h"
#include "cfg/os_cosservicesplatform.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <vector>

namespace {

// One access-list set: Everyone and Users, an access list of two inheritable
// grant entries, a descriptor carrying it and the attributes pointing at that.
struct SecuritySet {
  PSID psidEveryone;
  PSID psidUsers;
  PACL pacl;
  PSECURITY_DESCRIPTOR psd;
  SECURITY_ATTRIBUTES sa;
};

SecuritySet s_aSets[3];  // files, events, mutexes
constexpr DWORD kRights[3] = {
    GENERIC_ALL | DELETE,  // files and folders: 0x10010000
    EVENT_ALL_ACCESS,      // 0x1F0003
    MUTEX_ALL_ACCESS,      // 0x1F0001
};

bool BuildSet(SecuritySet& a_set, DWORD a_dwRights) {
  if (!ConvertStringSidToSidA("S-1-1-0", &a_set.psidEveryone)) return false;
  if (!ConvertStringSidToSidA("S-1-5-32-545", &a_set.psidUsers)) return false;

  EXPLICIT_ACCESS_A aea[2] = {};
  for (EXPLICIT_ACCESS_A& ea : aea) {
    ea.grfAccessPermissions = a_dwRights;
    ea.grfAccessMode = GRANT_ACCESS;
    ea.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  }
  aea[0].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  aea[0].Trustee.ptstrName = static_cast<LPSTR>(a_set.psidEveryone);
  aea[1].Trustee.TrusteeType = TRUSTEE_IS_GROUP;
  aea[1].Trustee.ptstrName = static_cast<LPSTR>(a_set.psidUsers);
  if (SetEntriesInAclA(2, aea, nullptr, &a_set.pacl) != ERROR_SUCCESS) return false;

  // The descriptor lives in committed read-write memory of its minimum length
  // (20 bytes on 32-bit Windows, 40 on 64-bit).
  a_set.psd = VirtualAlloc(nullptr, SECURITY_DESCRIPTOR_MIN_LENGTH, MEM_COMMIT, PAGE_READWRITE);
  if (!a_set.psd) return false;
  if (!InitializeSecurityDescriptor(a_set.psd, SECURITY_DESCRIPTOR_REVISION)) return false;
  if (!SetSecurityDescriptorDacl(a_set.psd, TRUE, a_set.pacl, FALSE)) return false;

  a_set.sa.nLength = sizeof(SECURITY_ATTRIBUTES);
  a_set.sa.lpSecurityDescriptor = a_set.psd;
  a_set.sa.bInheritHandle = FALSE;
  return true;
}

void ReleaseSet(SecuritySet& a_set) {
  if (a_set.psidEveryone) LocalFree(a_set.psidEveryone);
  if (a_set.psidUsers) LocalFree(a_set.psidUsers);
  if (a_set.pacl) LocalFree(a_set.pacl);
  if (a_set.psd) VirtualFree(a_set.psd, 0, MEM_RELEASE);
  a_set = {};
}

}  // namespace

const OsSecurityAttributes* OsServicesSecurityFiles() { return &s_aSets[0].sa; }
const OsSecurityAttributes* OsServicesSecurityEvents() { return &s_aSets[1].sa; }
const OsSecurityAttributes* OsServicesSecurityMutexes() { return &s_aSets[2].sa; }

void OsServicesSecurityBuild(const char* a_szUniqueName) {
  OsServicesSecurityRelease();
  for (int i = 0; i < 3; ++i) {
    if (!BuildSet(s_aSets[i], kRights[i])) {
      s_aSets[i].sa = {};  // this set and the ones after it stay zero
      break;
    }
  }
  // The tarvin program must not keep the complex-script library loaded.
  if (a_szUniqueName && std::strcmp(a_szUniqueName, "tarvin") == 0) {
    if (HMODULE hLpk = GetModuleHandleA("lpk.dll")) FreeLibrary(hLpk);
  }
}

void OsServicesSecurityRelease() {
  for (SecuritySet& set : s_aSets) ReleaseSet(set);
}

bool OsServicesVersionBlock(uint16_t a_au16Version[4]) {
  std::vector<wchar_t> wszModule(MAX_PATH);
  for (;;) {
    const DWORD dwLen = GetModuleFileNameW(nullptr, wszModule.data(), static_cast<DWORD>(wszModule.size()));
    if (dwLen == 0) return false;
    if (dwLen < wszModule.size()) break;
    wszModule.resize(wszModule.size() * 2);
  }
  // The fixed part lies at the start of the block: its first 512 bytes suffice.
  alignas(8) BYTE abBlock[512];
  if (!GetFileVersionInfoW(wszModule.data(), 0, sizeof(abBlock), abBlock)) return false;
  VS_FIXEDFILEINFO* pffi = nullptr;
  UINT uLen = 0;
  if (!VerQueryValueW(abBlock, L"\\", reinterpret_cast<void**>(&pffi), &uLen) || !pffi ||
      uLen < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  a_au16Version[0] = HIWORD(pffi->dwFileVersionMS);
  a_au16Version[1] = LOWORD(pffi->dwFileVersionMS);
  a_au16Version[2] = HIWORD(pffi->dwFileVersionLS);
  a_au16Version[3] = LOWORD(pffi->dwFileVersionLS);
  return true;
}
