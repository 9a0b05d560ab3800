// The process-wide state of start-up and stop and its readers. Kept apart
// from start-up itself, so that a program using the configuration or the
// log without starting the services need not bring an arguments document.
#include "cfg/os_cosservicesstate.h"

OsServicesState g_osservicesstate{};

const char* OsServicesUniqueName() { return g_osservicesstate.szUniqueName; }
const char* OsServicesCallersUniqueName() { return g_osservicesstate.szCallersUniqueName; }
const char* OsServicesInheritedRootPath() { return g_osservicesstate.szInheritedRootPath; }
bool OsServicesArgumentsOwner() { return g_osservicesstate.bArgumentsOwner; }
