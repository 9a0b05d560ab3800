// What start-up and stop ask of each platform (os_cosservices_posix.cpp,
// os_cosservices_win32.cpp). Internal to the cfg module.
#pragma once

#include <cstdint>

// Builds the three access-list sets (files, events, mutexes), in that order.
// The first failing step leaves that set and the ones after it zero.
void OsServicesSecurityBuild(const char* a_szUniqueName);

// Releases the three sets and zeroes them.
void OsServicesSecurityRelease();

// The four numbers of the program module's file version (major, minor, patch,
// build); false when the module has no version block or it cannot be read.
bool OsServicesVersionBlock(uint16_t a_au16Version[4]);
