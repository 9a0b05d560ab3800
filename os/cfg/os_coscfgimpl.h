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
  // The unique name (cut to 127 characters) and the entity kind; no local
  // tables, no items set. Start-up makes short-lived ones too (a utility's
  // root derivation): an implementation object owns nothing process-wide.
  COsCfgImpl(const char* a_szUniqueName, EOSCFGENTITY a_eoscfgentity);

  // Root-only directory derivation, as a utility's start-up asks for it: the
  // root folder and the family folder name.
  EOSSTS SetDirectoriesRootOnly(char* a_szRoot, size_t a_sizetRoot, char* a_szFamily, size_t a_sizetFamily);

  // Takes the program's local tables from the three addresses of
  // a_szLocalItems (see COsCfg). Without all three, or with tables that have
  // no entries, the object has no local items.
  void SetLocalItems(const char* a_szLocalItems);

  // The debug texts the defaults point at: Debug "0", DebugFilter "",
  // DebugDisplayLength "512", the two monitor time-outs "99999" under a
  // debugger and "10" otherwise, UI_TIMEOUT "99999" or "0".
  void InitDebugTexts();

  // Points the items at their defaults. For now only Debug, at its own text.
  void SetDefaults();

  const char* GetItem(int32_t a_lSection, int32_t a_lTag) const;
  EOSSTS SetItem(int32_t a_lSection, int32_t a_lTag, const char* a_szText);
  // Names to numbers: the static table, then the local one. False when the
  // name matches neither.
  bool ResolveItem(const char* a_szSection, const char* a_szTag, int32_t* a_plSection, int32_t* a_plTag) const;

  // Reads a configuration file into the items: [section] lines select a
  // section by name (static and local), key=value lines point the items whose
  // tag names match at their values. The text is kept in a_szBuffer (at most
  // a_sizetBuffer - 1 bytes are read), cut into lines and keys in place, so
  // the buffer must live as long as the items (m_szFileData). 0 read (also
  // for a null or empty name); 257 when the file cannot be opened; 1 when it
  // cannot be read; 3 for a null buffer or one of fewer than 2 bytes.
  EOSSTS LoadFile(const char* a_szFilename, char* a_szBuffer, size_t a_sizetBuffer);

  // The static item table: sections 1..5, tags 1..252; row and column 0 unused.
  const char* m_apszItem[OS_CFG_SECTION_MAX + 1][OS_CFG_TAG_MAX + 1] = {};
  // The program's own tables; the counts are one more than the named entries.
  const OsCfgName* m_poscfgnameLocalSection = nullptr;
  const OsCfgName* m_poscfgnameLocalTag = nullptr;
  const char** m_ppszLocalData = nullptr;
  int32_t m_lLocalSections = 0;
  int32_t m_lLocalTags = 0;

  EOSCFGENTITY m_eoscfgentity;
  char m_szUniqueName[128] = {};
  char m_aszVersion[OS_CFG_VERSION_TEXTS][OS_CFG_VERSION_TEXT_MAX] = {};

  // Texts the defaults point the debug items at.
  char m_szDebug[16] = "0";               // Debug
  char m_szDebugFilter[128] = {};         // DebugFilter
  char m_szDebugDisplayLength[16] = {};   // DebugDisplayLength
  char m_szSocketMonitorTimeout[16] = {}; // ForceSocketMonitorTimeout
  char m_szUsbMonitorTimeout[16] = {};    // ForceUsbMonitorTimeout
  char m_szUiTimeout[16] = {};            // UI_TIMEOUT

  // The configuration file: its name and its text, which the items point into.
  char m_szConfigFilename[OS_PATH_MAX] = {};
  char m_szFileData[OS_CFG_FILEDATA_MAX] = {};

  int32_t m_lLogDirectoryStatus = OS_STS_EXISTS + 1;  // 262: no log folder checked yet
  OsCfgEnvSnapshot m_envsnapshot;
  bool m_bVersionChanged = false;  // the configuration file changed Version.MajorNum or MinorNum
};

// Parses a hexadecimal address of the full pointer width: an optional "0x"
// and the hex digits up to the first other character. 0 without digits, or
// with more significant digits than a pointer holds.
uintptr_t OsCfgParseAddress(const char* a_szText);

// --- The profile cache (os_coscfgprofile.cpp) ---------------------------------
// COsCfg forwards to these; the statuses are those of COsCfg.
EOSSTS OsCfgProfileGet(const char* a_szFile, const char* a_szSection, const char* a_szKey, char* a_szBuffer,
                       size_t a_sizetBuffer);
EOSSTS OsCfgProfileSet(const char* a_szFile, const char* a_szSection, const char* a_szKey, const char* a_szValue);
EOSSTS OsCfgProfileWrite(const char* a_szFile);
// Frees every slot without writing it back. The process-wide configuration
// calls it at its end.
void OsCfgProfileCacheFree();
