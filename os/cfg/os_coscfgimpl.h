// The configuration's data, shared by the files of the cfg module only.
#pragma once

#include "cfg/os_coscfg.h"

// The environment snapshot of GetEnvironment: one block of copied texts and
// the pair array pointing into it. Frees both when replaced or destroyed.
struct OsCfgEnvSnapshot {
  OsCfgEnvSnapshot() = default;
  ~OsCfgEnvSnapshot() { Release(); }
  OsCfgEnvSnapshot(const OsCfgEnvSnapshot&) = delete;
  OsCfgEnvSnapshot& operator=(const OsCfgEnvSnapshot&) = delete;
  void Release();

  char* pszBlock = nullptr;
  OsCfgEnvPair* penvpair = nullptr;
};

class COsCfgImpl {
public:
  COsCfgImpl(const char* a_szUniqueName, EOSCFGENTITY a_eoscfgentity);

  // Root-only directory derivation, as a utility's start-up asks for it: the
  // root folder and the family folder name.
  EOSSTS SetDirectoriesRootOnly(char* a_szRoot, size_t a_sizetRoot, char* a_szFamily, size_t a_sizetFamily);

  // The static item table: sections 1..5, tags 1..252; row and column 0 unused.
  const char* m_apszItem[OS_CFG_SECTION_MAX + 1][OS_CFG_TAG_MAX + 1] = {};
  EOSCFGENTITY m_eoscfgentity;
  char m_szUniqueName[128] = {};
  char m_aszVersion[OS_CFG_VERSION_TEXTS][OS_CFG_VERSION_TEXT_MAX] = {};
  char m_szDebug[16] = "0";  // the Debug item's own text
  int32_t m_lLogDirectoryStatus = OS_STS_EXISTS + 1;  // 262: no log folder checked yet
  OsCfgEnvSnapshot m_envsnapshot;
  bool m_bVersionChanged = false;  // the configuration file changed Version.MajorNum or MinorNum
};
