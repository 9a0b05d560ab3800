// POSIX side of start-up and stop.
//
// Access lists: the set's equivalent is a permission mode that lets every user
// read and write, 0777 for folders and 0666 for named objects. A program has
// no version block on POSIX.
#include "cfg/os_coscfg.h"
#include "cfg/os_cosservicesplatform.h"

namespace {
OsSecurityAttributes s_ossecurityFiles{};
OsSecurityAttributes s_ossecurityEvents{};
OsSecurityAttributes s_ossecurityMutexes{};
}  // namespace

const OsSecurityAttributes* OsServicesSecurityFiles() { return &s_ossecurityFiles; }
const OsSecurityAttributes* OsServicesSecurityEvents() { return &s_ossecurityEvents; }
const OsSecurityAttributes* OsServicesSecurityMutexes() { return &s_ossecurityMutexes; }

void OsServicesSecurityBuild(const char*) {
  s_ossecurityFiles.u32Mode = 0777;
  s_ossecurityEvents.u32Mode = 0666;
  s_ossecurityMutexes.u32Mode = 0666;
}

void OsServicesSecurityRelease() {
  s_ossecurityFiles = {};
  s_ossecurityEvents = {};
  s_ossecurityMutexes = {};
}

bool OsServicesVersionBlock(uint16_t*) { return false; }
