// What split files and packages share (os_cosfilesplit.cpp) and what they
// ask of each platform (os_cosfilesplit_posix.cpp, os_cosfilesplit_win32.cpp).
// Internal to the file module.
#pragma once

#include "file/os_cosfile.h"

#include <string>

// Reads exactly a_sizetBytes: 0, the file object's status, or 1 for a short
// read.
EOSSTS OsFileReadExactly(COsFile* a_posfile, void* a_pv, size_t a_sizetBytes);
// Writes exactly a_sizetBytes and adds them to *a_pu64Count (optional): 0,
// the file object's status, or 1 for a short write.
EOSSTS OsFileWriteExactly(COsFile* a_posfile, const void* a_pv, size_t a_sizetBytes, uint64_t* a_pu64Count = nullptr);
// Fills in and reports one step of a job (nothing without a record): the
// callback's answer, logged as a cancel when it is not 0.
int32_t OsFileProgressReport(OsFileProgressCallback a_pfnCallback, OsFileProgress* a_posfileprogress,
                             const char* a_szFile, uint64_t a_u64FileBytes, uint64_t a_u64PieceBytes,
                             uint64_t a_u64DoneBytes);
// The folder holding a_szPath's last item, with its separator ("\", "c:\",
// "a\b\"), or "." for a bare name: where a file that is to take the item's
// name by a rename is made.
std::string OsFileFolderOf(const char* a_szPath);

// Renames the file a_szFrom over a_szTo, in the same folder, replacing a file
// of that name in one step (a link of that name is replaced itself, never
// followed; a folder is not replaced). False and the system's error.
bool OsFileSplitPlatformReplace(const char* a_szFrom, const char* a_szTo);
// True unless a_szPath's name is known to be free (a link there counts
// itself, never followed): a file that is to replace something there is
// written through to the disk first.
bool OsFileSplitPlatformOccupied(const char* a_szPath);
