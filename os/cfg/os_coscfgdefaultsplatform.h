// What the defaults ask of each platform (os_coscfgdefaults_posix.cpp,
// os_coscfgdefaults_win32.cpp). Internal to the cfg module.
#pragma once

#include <cstddef>

// The full path of the running program's executable in the library's form
// ('\' separators, UTF-8), cut to the capacity. False (and an empty text)
// when the system cannot tell.
bool OsCfgProgramPath(char* a_szPath, size_t a_sizetPath);
