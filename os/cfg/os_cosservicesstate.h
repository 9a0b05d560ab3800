// The process-wide state of start-up and stop, shared by the files of the cfg
// module only. Written by start-up and stop on the main thread while no other
// thread of the library runs; read by every thread in between.
#pragma once

#include "cfg/os_coscfg.h"

struct OsServicesState {
  char szUniqueName[OS_CFG_NAME_MAX];
  char szCallersUniqueName[OS_CFG_NAME_MAX];
  char szInheritedRootPath[OS_PATH_MAX];
  char szServicesArguments[OS_CFG_SERVICESARGUMENTS_MAX];
  bool bArgumentsOwner;
  bool bStarted;  // start-up has run (even when it ended early) since the last stop
};

extern OsServicesState g_osservicesstate;

// What start-up reads from ZOR_DEBUG and the program's arguments document
// before it creates anything.
struct OsStartSettings {
  int32_t lLevel = 0;
  int32_t lMethod = 2;  // OS_MEM_METHOD_GLOBALALLOC
  EOSCFGENTITY eoscfgentity = OS_CFG_ENTITY_NONE;
  char szLogFile[OS_PATH_MAX] = {};
  char szLogFilter[OS_PATH_MAX] = {};
  char aszVersion[OS_CFG_VERSION_TEXTS][OS_CFG_VERSION_TEXT_MAX] = {};
};

// Reads the settings; also sets the process-wide unique name when the
// document names one.
void OsServicesReadStartSettings(const char* a_szXml, OsStartSettings& a_settings);
