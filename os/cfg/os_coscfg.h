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
// already done, so that start-up could run again.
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

class COsCfgImpl;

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

  // The item's text; "" when unset or out of range, null without an implementation.
  const char* GetItem(int32_t a_lSection, int32_t a_lTag) const;
  // Points the item at a_szText (a reference, not a copy). 3 when out of range.
  EOSSTS SetItem(int32_t a_lSection, int32_t a_lTag, const char* a_szText);

  EOSCFGENTITY EntityGet() const;
  const char* UniqueNameGet() const;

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
