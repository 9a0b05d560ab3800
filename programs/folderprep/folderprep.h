// The work of folderprep, apart from its entry point so that tests can run it.
#pragma once

#include <cstddef>

// True when a_szBrand is one plain folder name: not empty, at most 63
// characters (not bytes), no separator, no drive, no control character, none
// of the characters Windows forbids in names (* ? " < > |), not "." or ".."
// (nor any name of dots only), and no trailing dot or space.
// The brand becomes a path component of the data root that folderprep deletes
// below, so nothing else is accepted.
bool FolderPrepBrandIsPlain(const char* a_szBrand);

// Prepares the folders for a_szBrand (null or empty: the program's own
// brand). A brand that is not a plain folder name is refused with a message
// on standard error (control characters escaped); then nothing is prepared
// and nothing deleted. The per-program tree start-up made is deleted, except
// the log folders that live runs of folderprep still hold.
void FolderPrepRun(const char* a_szBrand);
