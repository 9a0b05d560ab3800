// The work of folderprep, apart from its entry point so that tests can run it.
#pragma once

#include <cstddef>

// True when a_szBrand is one plain folder name: not empty, at most 63
// characters, no separator, no drive, no control character, not "." or ".."
// (nor any name of dots only), and no trailing dot or space.
// The brand becomes a path component of the data root that folderprep deletes
// below, so nothing else is accepted.
bool FolderPrepBrandIsPlain(const char* a_szBrand);

// Prepares the folders for a_szBrand (null or empty: the program's own
// brand). A brand that is not a plain folder name is refused with a message
// on standard error; then nothing is prepared and nothing deleted.
void FolderPrepRun(const char* a_szBrand);
