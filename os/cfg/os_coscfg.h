// Services and configuration: start-up and stop of the library's services,
// the configuration handle, and the process-wide state they share.
//
// A program calls OsServicesStart once before it uses anything else of the
// library and OsServicesStop once at the end, both on its main thread while no
// other thread of the library runs. Start-up reads the program's own arguments
// document (g_szOsProgramArguments, a text every program defines), builds the
// access-list sets for shared objects and creates the four process-wide
// services in the order log, memory manager, configuration, locale. Stop
// destroys them in reverse order and clears everything start-up reads as
// already done, so that start-up could run again. A second start-up without
// a stop in between is refused with an assert line; the services that run
// stay as they are.
#pragma once

#include "platform/ostypes.h"

// The program's own arguments document: a flat tag-and-text text with the
// elements uniquename, entity, logfile, loglevel, logfilter, memorymethod,
// version (major, minor, patch, build, day, month, year) and inherit. Every
// program defines it; the library only reads it.
extern const char* g_szOsProgramArguments;

// Entity kind of a program.
enum EOSCFGENTITY : int32_t {
  OS_CFG_ENTITY_NONE = 0,
  OS_CFG_ENTITY_APPLICATION = 1,  // owns its services-arguments document
  OS_CFG_ENTITY_DRIVER = 2,       // owns it; its family folder is its install folder
  OS_CFG_ENTITY_UTILITY = 3,      // takes over the document of its process, or starts one
  OS_CFG_ENTITY_APPUTILITY = 4,   // as utility, reading an inherited document first
  OS_CFG_ENTITY_DLL = 5,          // owns its document, like an application
};

// Sizes of the process-wide texts.
constexpr size_t OS_CFG_NAME_MAX = 64;
constexpr size_t OS_CFG_SERVICESARGUMENTS_MAX = 2048;
constexpr size_t OS_CFG_VERSION_TEXTS = 7;
constexpr size_t OS_CFG_VERSION_TEXT_MAX = 16;

// Item store bounds: static sections 1..5 and tags 1..252.
constexpr int32_t OS_CFG_SECTION_MAX = 5;
constexpr int32_t OS_CFG_TAG_MAX = 252;
// A program's own items have section and tag numbers from this base on.
constexpr int32_t OS_CFG_LOCAL_BASE = 1000;

// The configuration file's buffer (LoadFile reads at most one byte less).
constexpr size_t OS_CFG_FILEDATA_MAX = 65536;

// The profile cache: slots, and the text a slot holds.
constexpr size_t OS_CFG_PROFILE_SLOTS = 8;
constexpr size_t OS_CFG_PROFILE_TEXT = 131072;

// Tags the library itself reads or points, named after the configuration
// file's key (OsCfgTagNames). The brand tags (154..158) are in section 2, all
// others in section 1.
enum EOSCFGTAG : int32_t {
  OS_CFGTAG_HOMEDIRECTORY = 1,
  OS_CFGTAG_HOMENAME = 2,
  OS_CFGTAG_ROOTCOMMONDIRECTORY = 3,
  OS_CFGTAG_COMMONDIRECTORY = 4,
  OS_CFGTAG_DESKTOPDIRECTORY = 5,
  OS_CFGTAG_USERDIRECTORY = 6,
  OS_CFGTAG_DRIVERDIRECTORY = 7,
  OS_CFGTAG_ROOTPATH = 8,
  OS_CFGTAG_LOGDIRECTORY = 9,
  OS_CFGTAG_USERROOTDIRECTORY = 10,
  OS_CFGTAG_MODELDIRECTORY = 11,
  OS_CFGTAG_MODELDIRECTORYREAL = 12,
  OS_CFGTAG_MULTIMEDIADIRECTORY = 13,
  OS_CFGTAG_DRIVERNAME = 14,
  OS_CFGTAG_DRIVERPATH = 15,
  OS_CFGTAG_SYSTEMDIRECTORY = 16,
  OS_CFGTAG_TMPDIRECTORY = 17,
  OS_CFGTAG_OSNAME = 19,
  OS_CFGTAG_CONSTINI = 24,
  OS_CFGTAG_ZORLOG = 25,
  OS_CFGTAG_SETUP001INI = 26,
  OS_CFGTAG_RAMSCANTXT = 27,
  OS_CFGTAG_DEBUG = 28,
  OS_CFGTAG_DEBUGFILTER = 29,
  OS_CFGTAG_DEBUGDISPLAYLENGTH = 31,
  OS_CFGTAG_VERSIONMAJORNUM = 41,
  OS_CFGTAG_VERSIONMINORNUM = 42,
  OS_CFGTAG_MANUFACTURER = 49,
  OS_CFGTAG_ZEDUVUVIVVERSION = 50,
  OS_CFGTAG_FW_LOGPATH = 54,
  OS_CFGTAG_PELOX_LOGPATH = 58,
  OS_CFGTAG_UI_LOGPATH = 62,
  OS_CFGTAG_UI_TIMEOUT = 63,
  OS_CFGTAG_LOGBACKUP = 64,
  OS_CFGTAG_FORCEDESKTOP = 88,
  OS_CFGTAG_FORCEPROGRAMNAME = 121,
  OS_CFGTAG_FORCESOCKETMONITORTIMEOUT = 130,
  OS_CFGTAG_FORCEUNITSBEHAVIOR = 133,
  OS_CFGTAG_FORCEUSBMONITORTIMEOUT = 135,
  OS_CFGTAG_APPLICATION = 142,
  OS_CFGTAG_COMPANYNAME = 154,
  OS_CFGTAG_COMPANYNAMESHORT = 155,
  OS_CFGTAG_COPYRIGHT = 156,
  OS_CFGTAG_PRODUCTFAMILY = 157,
  OS_CFGTAG_PRODUCTNAME = 158,
};

// One entry of a name table: how the configuration file spells a section or
// a tag, and its number. The static tables end with the number 0; a
// program's local tables end with a null name (and the number 1000).
struct OsCfgName {
  const char* szName;
  int32_t lNumber;
};

// The static section and tag tables.
const OsCfgName* OsCfgSectionNames();
const OsCfgName* OsCfgTagNames();
// The number of the first entry whose name matches (ASCII letters in any
// case), searching until the end entry; 0 when none matches or the name or
// table is null.
int32_t OsCfgNameNumber(const OsCfgName* a_poscfgname, const char* a_szName);
// The first name with that number; null when there is none.
const char* OsCfgNameText(const OsCfgName* a_poscfgname, int32_t a_lNumber);

class COsCfgImpl;
struct OsCfgEnvPair;

// The configuration handle. Every module reaches it through OsServicesCfg().
class COsCfg {
public:
  // Makes itself the process-wide configuration before anything else, then
  // creates its implementation.
  COsCfg(const char* a_szUniqueName, EOSCFGENTITY a_eoscfgentity, const char* a_szLocalItems,
         const char (*a_aszVersion)[OS_CFG_VERSION_TEXT_MAX]);
  ~COsCfg();
  COsCfg(const COsCfg&) = delete;
  COsCfg& operator=(const COsCfg&) = delete;

  // --- Items ---------------------------------------------------------------
  // Static items: sections 1..5, tags 1..252. A program's own items (both
  // numbers 1000 or above) come from the tables named in a_szLocalItems:
  //   <cfgsectionptr>hex</cfgsectionptr> the section-name table,
  //   <cfgtagptr>hex</cfgtagptr>         the tag-name table,
  //   <cfgdataptr>hex</cfgdataptr>       the data table,
  // addresses of the full pointer width. The name tables hold entries
  // numbered from 1001 and end with a null name; the data table has
  // (sections + 1) rows of (tags + 1) text references, item (1000 + s,
  // 1000 + t) being entry s * (tags + 1) + t. The tables belong to the
  // program and must outlive the configuration; a text with a missing or zero
  // address, or tables without entries, leaves the program without local items.
  //
  // The item's text; "" when unset or out of range, null without an implementation.
  const char* GetItem(int32_t a_lSection, int32_t a_lTag) const;
  // Points the item at a_szText (a reference, not a copy). 3 when out of range
  // (or a local pair without local tables).
  EOSSTS SetItem(int32_t a_lSection, int32_t a_lTag, const char* a_szText);
  // The same by name ("dsFiles", "Debug"; any case): the static tables
  // first, then the program's own. A name that matches nothing reads as ""
  // and is refused with 3.
  const char* GetItem(const char* a_szSection, const char* a_szTag) const;
  EOSSTS SetItem(const char* a_szSection, const char* a_szTag, const char* a_szText);

  // --- Profiles ------------------------------------------------------------
  // INI-style files of [section] headers and key=value lines, read through a
  // process-wide cache of OS_CFG_PROFILE_SLOTS profiles of at most
  // OS_CFG_PROFILE_TEXT bytes each. Sections and keys compare in any case;
  // file names compare in any case on Win32 and exactly on POSIX. A cached
  // profile is read again when the file's modification time changed (edits
  // not written yet are then lost, with a log line). A ninth profile writes
  // the dirty ones back and empties the cache. Only the process-wide
  // configuration empties the cache at its end, without writing it back.
  //
  // 0 and the value; 1 (and an empty buffer) when the file, section or key is
  // missing, the key is empty or an argument is null. The value is cut to
  // the capacity.
  EOSSTS GetProfileText(const char* a_szFile, const char* a_szSection, const char* a_szKey, char* a_szBuffer,
                        size_t a_sizetBuffer);
  // Sets the key in memory (the file is written by WriteProfile): replaces its
  // value, or adds the line after the section's last key line, or adds the
  // section at the end. 0; 1, with nothing changed, for a null argument, an
  // empty key, a section, key or value holding a line break, a profile too
  // large for the cache (it is read-only) or an edit after which the written
  // file would be larger than OS_CFG_PROFILE_TEXT bytes.
  EOSSTS SetProfileText(const char* a_szFile, const char* a_szSection, const char* a_szKey, const char* a_szValue);
  // Writes a changed profile back, each line ended by CR LF and an empty
  // line between sections and after the keys before a comment. The file is
  // replaced whole: written beside the old one and renamed over it. 0 written
  // or nothing to write; 1 when the profile is not cached, the file may not
  // be written or a write fails (the changes stay in memory).
  EOSSTS WriteProfile(const char* a_szFile);

  EOSCFGENTITY EntityGet() const;
  const char* UniqueNameGet() const;

  // --- Defaults and report -------------------------------------------------
  // Points every item at its default again, derives the directories and
  // reads the configuration file, as construction did (the log folder is not
  // made a second time).
  void SetDefaults();
  // Writes the support report "zoroscfg.txt" (a utility's carries its model
  // folder: "zoroscfg_<model>.txt"): the environment (values of variables
  // whose names look like secrets are "<redacted>"), the system information,
  // every item and the directories. Into a_szFolder, or the log folder when
  // it is null; the file is replaced whole. 0; 1 when the environment cannot
  // be read or there is no implementation; 259 when the folder or the file
  // cannot be created.
  EOSSTS WriteReport(const char* a_szFolder);

  // A fresh snapshot of the whole environment: (name, value) pairs ending with
  // a pair of nulls, valid until the next call or the configuration's end.
  // Null when it cannot be made.
  const OsCfgEnvPair* GetEnvironment();
  // The program's version: the text of its "VERSION" resource, or the items
  // Version.MajorNum..BuildNum as "%02d%02d%02d%02d" when there is none or the
  // configuration file changed the version; a_bDotted turns it into "4.5.1.2".
  const char* GetVersionText(bool a_bDotted);

  // The interface library's reply to an interface-open task: the library
  // "brenlet" from the folder of DriverPath, else from
  // SystemDirectory\ModelDirectory\lib, is loaded once and its
  // BrenletEntry given the task; its reply is kept (at most 2047
  // characters) until the configuration ends, when the library is told the
  // interface closes and is unloaded. No library, or an empty reply: the
  // ready-made success reply. A library without BrenletEntry: null (it is
  // unloaded again). Null without an implementation.
  const char* OpenInterfaceLibrary();

private:
  COsCfgImpl* m_poscfgimpl;
};

// The process-wide configuration reference.
COsCfg* OsServicesCfg();

void OsServicesStart(const char* a_szLocalItems);
void OsServicesStop();

// Access-list sets for folders, named events and named mutexes: Everyone and
// the local Users group get full access. Win32: the security attributes,
// all zero until start-up built the set (or when building it failed). POSIX:
// the permission mode that stands for it (0777 for folders, 0666 for named
// objects), zero likewise.
#ifdef _WIN32
using OsSecurityAttributes = struct _SECURITY_ATTRIBUTES;
#else
struct OsSecurityAttributes {
  uint32_t u32Mode;
};
#endif
const OsSecurityAttributes* OsServicesSecurityFiles();
const OsSecurityAttributes* OsServicesSecurityEvents();
const OsSecurityAttributes* OsServicesSecurityMutexes();

// Process-wide state of the services, read by the other modules.
const char* OsServicesUniqueName();
const char* OsServicesCallersUniqueName();
const char* OsServicesInheritedRootPath();
bool OsServicesArgumentsOwner();

// The services-arguments document handed from parent to child processes.
char* OsServicesArgumentsBuffer();
void BuildServicesArguments(const char* a_szLogPath, const char* a_szLogModel, const char* a_szLevel,
                            const char* a_szRootPath);
void PublishServicesArguments();
void ReadServicesArguments(char* a_szBuffer, size_t a_sizetBuffer);
void ClearServicesArguments();
// Prepares the services of a hosted component from an interface-open task
// (a text holding "<interfaceopen>", with <inherit>, <callername>,
// <logging> and <logginglevel>), before the component starts its services:
// the caller's data folder and log folder below the root, its level (its
// const.ini's Debug wins), built into the document, published, and this
// process made its owner. A process that has a document keeps it unless the
// task says <inherit>false</inherit>. A caller name that is not one plain
// folder name of at most 64 characters changes nothing (logged).
void InterfaceOpen(const char* a_szTask);

// ===========================================================================
// Environment, registry and system information
// ===========================================================================

// --- Environment -----------------------------------------------------------
// Texts are UTF-8. Win32 reads and writes the wide-character environment and
// converts at the boundary, so the narrow and wide forms of GetEnv give the
// same text; on POSIX both read the one environment.

// Copies the variable's value into a_szValue (capacity a_sizetBytes, at least
// 2). An unset variable gives a_szDefault (null: an empty text). 0 on success;
// 2 when the value (or the default) does not fit, leaving a_szValue empty;
// 3 for a null or empty name, a null buffer or a capacity of 1 or less.
EOSSTS GetEnv(const char* a_szEnvName, const char* a_szDefault, size_t a_sizetBytes, char* a_szValue,
              bool a_bWide = false);
// "true"/"1" and "false"/"0" (any case); a_bDefault when unset, unreadable or
// anything else.
bool GetEnvBool(const char* a_szEnvName, bool a_bDefault);
// The decimal value of the variable; a_lDefault when unset or unreadable.
int32_t GetEnvInt(const char* a_szEnvName, int32_t a_lDefault);
// True when the variable does not exist (or the name is null).
bool IsEnvMissing(const char* a_szEnvName);
// Sets the variable; a null value removes it (0 even when it did not exist).
// 2 when the system refuses, 3 for a null or empty name.
EOSSTS SetEnv(const char* a_szEnvName, const char* a_szValue);

// One entry of the environment snapshot (COsCfg::GetEnvironment). Both texts
// point into one copied block; the array ends with a pair of nulls.
struct OsCfgEnvPair {
  const char* szName;
  const char* szValue;
};

// --- Registry --------------------------------------------------------------
enum EOSCFGREGISTRY : int32_t {
  OS_CFG_REGISTRY_LOCALMACHINE = 1,
  OS_CFG_REGISTRY_CURRENTUSER = 2,
};

// Reads one string value. a_szKey is "path\name" ('/' is accepted), the part
// after the last separator naming the value (none: the key's default value).
// Only string values (REG_SZ, REG_EXPAND_SZ, unexpanded) are read, as UTF-8,
// always terminated. 0 on success; 2 when the value does not fit (a_szBuffer
// is then empty); 3 for bad arguments, a key or value that cannot be read, or
// a value that is not a string. POSIX has no registry: always 3.
EOSSTS GetRegistryValue(EOSCFGREGISTRY a_eoscfgregistry, const char* a_szKey, char* a_szBuffer, size_t a_sizetBuffer);

// --- Program module --------------------------------------------------------
// Win32: the HMODULE of the process's main program (GetModuleHandle of null),
// looked up on first use. POSIX: the dlopen handle of the main program, which
// dlsym searches like GetProcAddress searches a module; its file is
// /proc/self/exe.
using OsModule = void*;
OsModule GetModule();

// --- System information ------------------------------------------------------
// A process-wide block gathered once (CollectSystemInfo; every query gathers
// it first when needed) and cleared by OsServicesStop. Collection is guarded,
// so two threads asking at once gather it once.

// Operating-system ids, as the version numbers give them. Every Windows after
// Windows 7 / 2008 R2 (8, 10, 11 ...) has id 1, as has any system that is
// not Windows NT, so never compare ids to tell an older system from a newer
// one: ask OsCfgOsVersionAtLeast.
enum : int32_t {
  OS_CFG_OSID_OTHER = 1,
  OS_CFG_OSID_WINNT = 6,
  OS_CFG_OSID_WIN2K = 7,
  OS_CFG_OSID_WINXP = 8,
  OS_CFG_OSID_WINVISTA = 10,
  OS_CFG_OSID_WIN2008 = 11,
  OS_CFG_OSID_WIN7 = 12,
  OS_CFG_OSID_WIN2008R2 = 13,
};

// True when the system is Windows NT major.minor or later (5.1 is XP and
// Server 2003, 6.0 Vista and Server 2008); Windows 10 and 11 pass every gate.
// POSIX systems count as current and always pass.
bool OsCfgOsVersionAtLeast(uint32_t a_u32Major, uint32_t a_u32Minor);

// True for the name of a run's log folder as the library makes it: "log."
// and the 17 digits of a UTC time stamp. Nothing else is ever rotated away.
bool OsCfgIsLogFolderName(const char* a_szName);
// True when a live run holds the log folder (its "log.lock" is open).
bool OsCfgLogFolderHeld(const char* a_szLogFolder);

constexpr size_t OS_CFG_CPU_RECORDS = 16;  // records kept, whatever the processor count
constexpr size_t OS_CFG_CPU_FEATURES = 34;
constexpr size_t OS_CFG_CPU_TEXT = 64;
constexpr size_t OS_CFG_OS_NAME_MAX = 260;

// Feature flag positions in OsCpuRecord::abFeature.
enum : size_t {
  OS_CFG_CPU_FEATURE_FPU = 0,
  OS_CFG_CPU_FEATURE_MMX = 21,
  OS_CFG_CPU_FEATURE_SSE = 23,
  OS_CFG_CPU_FEATURE_SSE2 = 24,
  OS_CFG_CPU_FEATURE_SSE3 = 25,
  OS_CFG_CPU_FEATURE_SSSE3 = 26,
  OS_CFG_CPU_FEATURE_SSE41 = 27,
  OS_CFG_CPU_FEATURE_SSE42 = 28,
  OS_CFG_CPU_FEATURE_SSE4A = 29,
  OS_CFG_CPU_FEATURE_3DNOW = 30,
  OS_CFG_CPU_FEATURE_POPCNT = 31,
};

// One measured processor. On processors without CPUID everything CPUID would
// give is zero.
struct OsCpuRecord {
  int32_t lIndex;                  // position of the record
  char szVendor[OS_CFG_CPU_TEXT];  // 12-character vendor identification
  int32_t lFamily;                 // leaf 1 a, bits 8..11
  int32_t lModel;                  // leaf 1 a, bits 4..7
  char szModel[OS_CFG_CPU_TEXT];   // brand string, leading blanks removed
  int32_t lStepping;               // leaf 1 a, bits 0..3
  int32_t lMhz;                    // nominal speed, -1 when unknown
  int32_t lCacheSize;              // kilobytes (leaf 0x80000006 c, bits 16..31)
  int32_t lLevel;                  // never measured: 0
  int32_t lProcessBits;            // pointer width of this process
  int32_t lMachineBits;            // 64 on a 64-bit system, else 32
  uint8_t abFeature[OS_CFG_CPU_FEATURES];
};

// Queries of GetCfgInfo*. Forms: B bool, I 32-bit, L 64-bit, S text; a form a
// query does not offer logs "Unsupported..." and gives 0 (null for texts).
enum EOSCFGINFO : int32_t {
  OS_CFGINFO_OS_BUILDSTRING = 1,      // S
  OS_CFGINFO_OS_NAMESTRING = 2,       // S
  OS_CFGINFO_OS_VERSIONSTRING = 3,    // S, major and minor "%02d%02d"
  OS_CFGINFO_OS_RESERVED1 = 4,        // I L, always 0
  OS_CFGINFO_OS_RESERVED2 = 5,        // I L, always 0
  OS_CFGINFO_OS_PLATFORM = 6,         // I L
  OS_CFGINFO_OS_ID = 7,               // I L
  OS_CFGINFO_MEM_TOTALPHYS = 8,       // L
  OS_CFGINFO_MEM_AVAILPHYS = 9,       // L, refreshed first
  OS_CFGINFO_MEM_TOTALVIRTUAL = 10,   // L
  OS_CFGINFO_MEM_AVAILVIRTUAL = 11,   // L, refreshed first
  OS_CFGINFO_MEM_TOTALPAGEFILE = 12,  // L
  OS_CFGINFO_MEM_AVAILPAGEFILE = 13,  // L, refreshed first
  OS_CFGINFO_MEM_LOAD = 14,           // I, L (L refreshed first)
  OS_CFGINFO_CPU_CACHESIZE = 15,      // I L
  OS_CFGINFO_CPU_FAMILY = 16,         // I L
  OS_CFGINFO_CPU_IS_FPU = 17,         // B I L
  OS_CFGINFO_CPU_IS_MMX = 18,         // B I L
  OS_CFGINFO_CPU_IS_SSE = 19,         // B I L
  OS_CFGINFO_CPU_IS_SSE2 = 20,        // B I L
  OS_CFGINFO_CPU_IS_SSE3 = 21,        // B L
  OS_CFGINFO_CPU_IS_SSSE3 = 22,       // B L
  OS_CFGINFO_CPU_IS_SSE41 = 23,       // B L
  OS_CFGINFO_CPU_IS_SSE42 = 24,       // B L
  OS_CFGINFO_CPU_IS_SSE4A = 25,       // B L
  OS_CFGINFO_CPU_IS_POPCNT = 26,      // B L
  OS_CFGINFO_CPU_IS_3DNOW = 27,       // B L
  OS_CFGINFO_CPU_LEVEL = 28,          // I L
  OS_CFGINFO_CPU_MODEL = 29,          // I L
  OS_CFGINFO_CPU_MHZ = 30,            // I L
  OS_CFGINFO_CPU_MODELSTRING = 31,    // S
  OS_CFGINFO_CPU_STEPPING = 32,       // I L
  OS_CFGINFO_CPU_TOTAL = 33,          // I L, the processor count
  OS_CFGINFO_CPU_VENDORSTRING = 34,   // S
  OS_CFGINFO_CPU_PROCESSBITS = 35,    // I L
  OS_CFGINFO_CPU_MACHINEBITS = 36,    // I L
};

// Gathers the block unless it is gathered already.
void CollectSystemInfo();
// Re-reads the memory status into the block.
void RefreshMemoryStatus();
// The number of processors the system reports (records are kept for at most
// OS_CFG_CPU_RECORDS of them).
int32_t GetCpuCount();
// a_lCpu selects the processor record for the CPU queries (15..32, 34..36);
// an index without a measured record logs and gives 0 (null for texts).
// The other queries ignore it. 64-bit forms widen with the sign.
uint8_t GetCfgInfoBool(EOSCFGINFO a_eoscfginfo, int32_t a_lCpu);
int32_t GetCfgInfoInt(EOSCFGINFO a_eoscfginfo, int32_t a_lCpu);
int64_t GetCfgInfoInt64(EOSCFGINFO a_eoscfginfo, int32_t a_lCpu);
const char* GetCfgInfoString(EOSCFGINFO a_eoscfginfo, int32_t a_lCpu);

// --- Processor and process helpers for programs -------------------------------
// The four registers of one CPUID request and answer.
struct OsCpuIdRegs {
  uint32_t u32A, u32B, u32C, u32D;
};
// Runs CPUID with leaf a_regs.u32A and sub-leaf a_regs.u32C, stores the four
// result registers and returns a. Processors without CPUID give zeros.
uint32_t CpuIdQuery(OsCpuIdRegs& a_regs);
// Cores per physical package as CPUID leaf 4 reports them; 1 when it cannot tell.
int32_t GetCoresPerPackage();
// The open file's last-write time as one 64-bit value in 100-nanosecond units
// since 1601-01-01 UTC on both backends; 0 (and a log line) when it cannot be read.
uint64_t GetFileLastWriteTime(OsHandle a_oshandle);
// True while a debugger is attached (POSIX: the process is being traced).
bool IsDebuggerAttached();
