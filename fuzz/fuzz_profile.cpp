// Profiles and configuration files from arbitrary bytes.
//
// The bytes become a profile file: the keys and sections found in it (and a
// few made up) are read, one key is set and read back, the profile is
// written, read again from the file and the key must still hold its value.
// The first byte chooses the options: pad the file with a long comment so
// that edits meet the end of the slot, which key is set, and whether the
// profile is written; the second the length of the value set.
// The same bytes are then read as the program's configuration file.
#include "cfg/os_coscfg.h"
#include "cfg/os_coscfgimpl.h"
#include "platform/osplatform.h"
#include "support/ossandbox.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

const char* g_szOsProgramArguments = "";

namespace {

// Files in memory where the system has such a folder: every run rewrites
// them, and a disk that discards freed blocks makes that slow.
std::string TempPath(const char* a_szName) {
  const char* szDir = std::getenv("TMPDIR");
  std::string szFolder = szDir && *szDir ? szDir : "/tmp";
  if (FILE* pfile = std::fopen("/dev/shm/zor_fuzz_probe", "wb")) {
    std::fclose(pfile);
    std::remove("/dev/shm/zor_fuzz_probe");
    szFolder = "/dev/shm";
  }
  return szFolder + "/zor_fuzz_profile_" + std::to_string(OsPlatformProcessId()) + "_" + a_szName;
}

void WriteFile(const std::string& a_szPath, const std::string& a_szData) {
  FILE* pfile = std::fopen(a_szPath.c_str(), "wb");
  if (!pfile) return;
  std::fwrite(a_szData.data(), 1, a_szData.size(), pfile);
  std::fclose(pfile);
}

// Up to eight (section, key) names seen in the text: "[name]" lines and the
// text before '=' on the lines after them.
std::vector<std::pair<std::string, std::string>> NamesIn(const std::string& a_sz) {
  std::vector<std::pair<std::string, std::string>> v;
  std::string szSection;
  size_t sizetAt = 0;
  while (sizetAt < a_sz.size() && v.size() < 8) {
    size_t sizetEnd = a_sz.find_first_of("\r\n", sizetAt);
    if (sizetEnd == std::string::npos) sizetEnd = a_sz.size();
    const std::string szLine = a_sz.substr(sizetAt, sizetEnd - sizetAt);
    sizetAt = sizetEnd + 1;
    if (!szLine.empty() && szLine[0] == '[') {
      szSection = szLine.substr(1, szLine.find(']') == std::string::npos ? std::string::npos : szLine.find(']') - 1);
    } else if (szLine.find('=') != std::string::npos) {
      v.emplace_back(szSection, szLine.substr(0, szLine.find('=')));
    }
  }
  return v;
}

bool HasNul(const std::string& a_sz) { return a_sz.find('\0') != std::string::npos; }

// The first line of the loaded text starts with a byte-order mark of its own
// (after the file's mark, or after blank lines): written first in the file,
// it would be taken for the file's mark when read again.
bool FirstLineHasMark(const std::string& a_sz) {
  static const std::string kMark = "\xEF\xBB\xBF";
  size_t sizetAt = a_sz.compare(0, 3, kMark) == 0 ? 3 : 0;
  sizetAt = a_sz.find_first_not_of("\r\n", sizetAt);
  return sizetAt != std::string::npos && a_sz.compare(sizetAt, 3, kMark) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pu8Data, size_t a_sizetData) {
  // The configuration derives and creates its data tree: it goes into a
  // sandbox that is removed at exit, never below the machine's folders.
  static ostest::Sandbox s_sandbox("fuzz_profile");
  static COsCfg* s_poscfg = [] {
    s_sandbox.Arm();
    return new COsCfg("fuzz", OS_CFG_ENTITY_APPLICATION, nullptr, nullptr);
  }();
  static COsCfgImpl* s_poscfgimpl = new COsCfgImpl("fuzz", OS_CFG_ENTITY_APPLICATION);
  static const std::string s_szProfile = TempPath("profile.ini");
  static const std::string s_szConfig = TempPath("config.ini");
  static const int s_iCleanUp = std::atexit([] {
    std::remove(s_szProfile.c_str());
    std::remove(s_szConfig.c_str());
  });
  (void)s_iCleanUp;
  if (a_sizetData < 2) return 0;

  const uint8_t u8Options = a_pu8Data[0];
  const size_t sizetValue = a_pu8Data[1] % 2 ? a_pu8Data[1] : a_pu8Data[1] * 97u;
  const std::string szData(reinterpret_cast<const char*>(a_pu8Data + 2), a_sizetData - 2);
  std::string szFile = szData;
  if ((u8Options & 1) && szData.size() < OS_CFG_PROFILE_TEXT - 64) {
    szFile = ";" + std::string(OS_CFG_PROFILE_TEXT - 64 - szData.size(), 'c') + "\n" + szData;
  }

  // Each run starts from the file: the cache would keep a text whose file
  // time did not visibly change.
  OsCfgProfileCacheFree();
  WriteFile(s_szProfile, szFile);
  const char* szProfile = s_szProfile.c_str();
  char szValue[512];

  std::vector<std::pair<std::string, std::string>> vnames = NamesIn(szData);
  vnames.emplace_back("a", "x");
  vnames.emplace_back("", "");
  for (const auto& [szSection, szKey] : vnames) {
    s_poscfg->GetProfileText(szProfile, szSection.c_str(), szKey.c_str(), szValue, sizeof(szValue));
    if (std::strlen(szValue) >= sizeof(szValue)) __builtin_trap();
  }

  // Set one key and read it back, in memory and from the written file.
  const auto& [szSection, szKey] = vnames[(u8Options >> 1) % vnames.size()];
  const std::string szNew(sizetValue, static_cast<char>('a' + u8Options % 26));
  const bool bCheckable = !szKey.empty() && szKey[0] != '[' && !HasNul(szSection) && !HasNul(szKey) &&
                          szSection.find_first_of("\r\n") == std::string::npos &&
                          szKey.find_first_of("\r\n") == std::string::npos && szNew.size() < sizeof(szValue) &&
                          !FirstLineHasMark(szFile);
  const EOSSTS eosstsSet = s_poscfg->SetProfileText(szProfile, szSection.c_str(), szKey.c_str(), szNew.c_str());
  if (eosstsSet == OS_STS_SUCCESS && bCheckable) {
    if (s_poscfg->GetProfileText(szProfile, szSection.c_str(), szKey.c_str(), szValue, sizeof(szValue)) != 0 ||
        szNew != szValue) {
      __builtin_trap();
    }
  }
  // Writing flushes the file to the disk, which is slow: one run in eight.
  if ((u8Options & 0xE0) == 0xE0 && s_poscfg->WriteProfile(szProfile) == OS_STS_SUCCESS &&
      eosstsSet == OS_STS_SUCCESS && bCheckable) {
    OsCfgProfileCacheFree();
    if (s_poscfg->GetProfileText(szProfile, szSection.c_str(), szKey.c_str(), szValue, sizeof(szValue)) != 0 ||
        szNew != szValue) {
      __builtin_trap();
    }
  }

  // The same bytes as a configuration file.
  WriteFile(s_szConfig, szData);
  std::memset(s_poscfgimpl->m_szFileData, 0, sizeof(s_poscfgimpl->m_szFileData));
  std::memset(s_poscfgimpl->m_apszItem, 0, sizeof(s_poscfgimpl->m_apszItem));
  s_poscfgimpl->LoadFile(s_szConfig.c_str(), s_poscfgimpl->m_szFileData, sizeof(s_poscfgimpl->m_szFileData));
  size_t sizetTotal = 0;
  for (int32_t lSection = 1; lSection <= OS_CFG_SECTION_MAX; ++lSection) {
    for (int32_t lTag = 1; lTag <= OS_CFG_TAG_MAX; ++lTag)
      sizetTotal += std::strlen(s_poscfgimpl->GetItem(lSection, lTag));
  }
  if (sizetTotal > 2 * sizeof(s_poscfgimpl->m_szFileData) * OS_CFG_TAG_MAX) __builtin_trap();
  return 0;
}
