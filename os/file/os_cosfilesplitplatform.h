// What the split-file functions ask of each platform (os_cosfilesplit_posix.cpp,
// os_cosfilesplit_win32.cpp). Internal to the file module.
#pragma once

// Renames the file a_szFrom over a_szTo, in the same folder, replacing a file
// of that name in one step (a link of that name is replaced itself, never
// followed; a folder is not replaced). False and the system's error.
bool OsFileSplitPlatformReplace(const char* a_szFrom, const char* a_szTo);
