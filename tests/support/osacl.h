// Win32 only: reading back the allow entries a folder's access list holds.
#pragma once

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace ostest {

struct Ace {
  std::string szSid;
  DWORD dwMask;
  BYTE bFlags;
};

// The explicit (not inherited) allow entries of the object's access list;
// false when the system cannot read it back.
inline bool ExplicitAces(const std::wstring& a_wszPath, std::vector<Ace>& a_vAces, std::string& a_szWhy) {
  PACL pacl = nullptr;
  PSECURITY_DESCRIPTOR psd = nullptr;
  const DWORD dwError = GetNamedSecurityInfoW(a_wszPath.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                              nullptr, &pacl, nullptr, &psd);
  if (dwError != ERROR_SUCCESS || !pacl) {
    a_szWhy = "GetNamedSecurityInfoW gave " + std::to_string(dwError);
    if (psd) LocalFree(psd);
    return false;
  }
  for (DWORD i = 0; i < pacl->AceCount; ++i) {
    void* pv = nullptr;
    if (!GetAce(pacl, i, &pv)) continue;
    const ACE_HEADER* phdr = static_cast<ACE_HEADER*>(pv);
    if (phdr->AceType != ACCESS_ALLOWED_ACE_TYPE || (phdr->AceFlags & INHERITED_ACE)) continue;
    ACCESS_ALLOWED_ACE* pace = static_cast<ACCESS_ALLOWED_ACE*>(pv);
    char* szSid = nullptr;
    if (!ConvertSidToStringSidA(&pace->SidStart, &szSid)) continue;
    a_vAces.push_back({szSid, pace->Mask, phdr->AceFlags});
    LocalFree(szSid);
  }
  LocalFree(psd);
  return true;
}

}  // namespace ostest
