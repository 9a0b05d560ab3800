// The configuration's data, shared by the files of the cfg module only.
#pragma once

#include "cfg/os_coscfg.h"

class COsMem;

// The environment snapshot of GetEnvironment: one block of copied texts and
// the pair array pointing into it, both from the memory manager (so they are
// tracked and counted). Frees both when replaced or destroyed, through the
// manager that gave them while it is still the process-wide one.
struct OsCfgEnvSnapshot {
  OsCfgEnvSnapshot() = default;
  ~OsCfgEnvSnapshot() { Release(); }
  OsCfgEnvSnapshot(const OsCfgEnvSnapshot&) = delete;
  OsCfgEnvSnapshot& operator=(const OsCfgEnvSnapshot&) = delete;
  void Release();

  COsMem* posmem = nullptr;
  char* pszBlock = nullptr;
  OsCfgEnvPair* penvpair = nullptr;
};

class COsFile;

class COsCfgImpl {
public:
  // The unique name (cut to 127 characters) and the entity kind; no local
  // tables, no items set. Start-up makes short-lived ones too (a utility's
  // root derivation): an implementation object owns nothing process-wide.
  COsCfgImpl(const char* a_szUniqueName, EOSCFGENTITY a_eoscfgentity);
  // Closes the log-folder lock (the system then deletes the lock file).
  ~COsCfgImpl();
  COsCfgImpl(const COsCfgImpl&) = delete;
  COsCfgImpl& operator=(const COsCfgImpl&) = delete;

  // --- Directory model and brand (os_coscfgdirs.cpp) -----------------------
  // Derives the data tree. With a_szRoot given it runs root-only: it returns
  // the root, the family folder name and the name of the folder above the
  // family folder (each output optional), creates nothing and sets no member
  // but m_szRootPath. Without it, it runs in full: every directory member,
  // the items pointing at them, the folders created. a_szBrandRoot (both
  // modes, optional) receives the root followed by "zor_vexor". 0, or 1 when
  // the tree cannot be derived (logged).
  EOSSTS SetDirectories(char* a_szRoot, size_t a_sizetRoot, char* a_szFamily, size_t a_sizetFamily, char* a_szAbove,
                        size_t a_sizetAbove, char* a_szBrandRoot, size_t a_sizetBrandRoot);
  // Root-only derivation as a utility's start-up asks for it.
  EOSSTS SetDirectoriesRootOnly(char* a_szRoot, size_t a_sizetRoot, char* a_szFamily, size_t a_sizetFamily) {
    return SetDirectories(a_szRoot, a_sizetRoot, a_szFamily, a_sizetFamily, nullptr, 0, nullptr, 0);
  }
  // The brand folder name and the brand texts, from ZOR_COMPANYNAMESHORT or
  // the program's "BRAND" resource.
  void SetBrand();
  // Locks the current log folder and deletes old ones.
  void RotateLogDirectories();

  // --- Defaults and report (os_coscfgdefaults.cpp, os_coscfgreport.cpp) ----
  // Gathers the system information, the brand and the directories, points
  // every item at its default, overlays the configuration file and fills the
  // items that depend on the program; finally rotates the log folders.
  void SetDefaults();
  // Writes the report file into a_szFolder (null: the log folder). 0; 1 when
  // the environment cannot be read; 259 when the folder or file cannot be made.
  EOSSTS WriteReport(const char* a_szFolder);

  // Takes the program's local tables from the three addresses of
  // a_szLocalItems (see COsCfg). Without all three, or with tables that have
  // no entries, the object has no local items.
  void SetLocalItems(const char* a_szLocalItems);

  // The debug texts the defaults point at: Debug "0", DebugFilter "",
  // DebugDisplayLength "512", the two monitor time-outs "99999" under a
  // debugger and "10" otherwise, UI_TIMEOUT "99999" or "0".
  void InitDebugTexts();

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
  char m_szDebug[16] = "0";                // Debug
  char m_szDebugFilter[128] = {};          // DebugFilter
  char m_szDebugDisplayLength[16] = {};    // DebugDisplayLength
  char m_szSocketMonitorTimeout[16] = {};  // ForceSocketMonitorTimeout
  char m_szUsbMonitorTimeout[16] = {};     // ForceUsbMonitorTimeout
  char m_szUiTimeout[16] = {};             // UI_TIMEOUT

  // The data tree; the item each member stands behind after start-up.
  char m_szHomeDirectory[OS_PATH_MAX] = {};        // HomeDirectory: folder of the module
  char m_szProgramFileName[OS_PATH_MAX] = {};      // HomeName: file name of the module
  char m_szRootPath[OS_PATH_MAX] = {};             // RootPath
  char m_szRootCommonDirectory[OS_PATH_MAX] = {};  // RootCommonDirectory: root\common
  char m_szCommonDirectory[OS_PATH_MAX] = {};      // CommonDirectory: the family's common folder
  char m_szDesktopDirectory[OS_PATH_MAX] = {};     // DesktopDirectory: the common desktop
  char m_szUserDirectory[OS_PATH_MAX] = {};        // UserDirectory: the program's folder
  char m_szUserRootDirectory[OS_PATH_MAX] = {};    // UserRootDirectory: root\family
  char m_szModelDirectory[OS_PATH_MAX] = {};       // ModelDirectory: the family folder's name
  char m_szModelDirectoryReal[OS_PATH_MAX] = {};   // ModelDirectoryReal: the model folder's name
  char m_szMultimediaDirectory[OS_PATH_MAX] = {};  // MultimediaDirectory
  char m_szLibraryPath[OS_PATH_MAX] = {};          // DriverPath: the module's full path
  const char* m_szLibraryName = m_szLibraryPath;   // DriverName: its file-name part
  char m_szSystemDirectory[OS_PATH_MAX] = {};      // SystemDirectory
  char m_szLogDirectory[OS_PATH_MAX] = {};         // LogDirectory: this run's log folder
  char m_szTmpDirectory[OS_PATH_MAX] = {};         // TmpDirectory: log folder\tmp
  char m_szLogTimeStamp[OS_PATH_MAX] = {};         // start time, 17 digits
  char m_szFwDirectory[OS_PATH_MAX] = {};          // FW_LOGPATH (drivers)
  char m_szPeloxDirectory[OS_PATH_MAX] = {};       // PELOX_LOGPATH (drivers)
  char m_szUiDirectory[OS_PATH_MAX] = {};          // UI_LOGPATH (drivers)
  char m_szDriverDirectory[OS_PATH_MAX] = {};      // copy of the program's folder
  char m_szConfigFilenameConstIni[OS_PATH_MAX] = {};
  char m_szConfigFilename[OS_PATH_MAX] = {};     // CONST.INI: the configuration file
  char m_szLogFilename[OS_PATH_MAX] = {};        // ZOR.LOG
  char m_szGuiFilename[OS_PATH_MAX] = {};        // SETUP001.INI
  char m_szSimulatorFilename[OS_PATH_MAX] = {};  // RAMSCAN.TXT
  char m_szApplicationPath[OS_PATH_MAX] = {};    // Application: the running program
  char m_szUnitsBehavior[10] = {};               // ForceUnitsBehavior for known programs
  char m_szPrettyFamilyName[OS_PATH_MAX] = {};   // never filled; the report prints it

  // The brand folder name and the brand texts (section 2 items).
  char m_szBrand[OS_PATH_MAX] = {};
  char m_szCompanyName[OS_PATH_MAX] = {};
  char m_szCompanyNameShort[OS_PATH_MAX] = {};
  char m_szCopyright[OS_PATH_MAX] = {};
  char m_szProductFamily[OS_PATH_MAX] = {};
  char m_szProductName[OS_PATH_MAX] = {};

  // The open lock file of this run's log folder (RotateLogDirectories).
  COsFile* m_posfileLogLock = nullptr;

  // The interface library (OpenInterfaceLibrary): the library, its entry
  // and its reply, kept until the configuration ends, when the library is
  // told the interface closes and unloaded.
  COsFile* m_posfileInterface = nullptr;
  const char* (*m_pfnInterfaceEntry)(const char*) = nullptr;
  char* m_szInterfaceReply = nullptr;
  void InterfaceLibraryRelease();

  // The configuration file's text, which the items point into.
  char m_szFileData[OS_CFG_FILEDATA_MAX] = {};

  int32_t m_lLogDirectoryStatus = OS_STS_EXISTS + 1;  // 262: no log folder checked yet
  OsCfgEnvSnapshot m_envsnapshot;
  bool m_bVersionChanged = false;  // the configuration file changed Version.MajorNum or MinorNum
};

// --- Texts as the configuration compares and reads them ------------------------
// ASCII letters in lower case; every other byte as it is.
constexpr char OsCfgLowerAscii(char a_c) {
  return a_c >= 'A' && a_c <= 'Z' ? static_cast<char>(a_c + ('a' - 'A')) : a_c;
}
// Equal with ASCII letters in any case (null for neither text).
bool OsCfgEqualNoCase(const char* a_sz1, const char* a_sz2);
// An item's text as a number: the base from its form ("0x" hexadecimal, a
// leading 0 octal, else decimal), clamped to 32 bits; 0 for null.
int32_t OsCfgItemNumber(const char* a_szText);

// The process-wide ZEDUVUVIV_VERSION text the defaults point the item
// ZeduVuvivVersion at; stop clears it.
void OsCfgZeduVuvivVersionClear();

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
