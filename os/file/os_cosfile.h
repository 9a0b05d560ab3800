// Files, paths and folders.
//
// Paths are UTF-8 text in 260-byte buffers with '\' as separator; '/' is
// accepted and normalised.
#pragma once

#include "platform/ostypes.h"

// Kinds of item.
enum EOSFILETYPE : int32_t {
  OS_FILE_TYPE_DIRECTORY = 1,
  OS_FILE_TYPE_FILE = 2,
  OS_FILE_TYPE_SYSTEM = 3,
};

// Collapses each run of '/' and '\' into one a_cSeparator, keeping a leading
// pair of backslashes (a network path). Returns the path.
char* OsFilePathNormalize(char* a_szPath, char a_cSeparator);

// Appends '\' and the component, then normalises.
void OsFilePathAppend(char* a_szPath, size_t a_sizetCapacity, const char* a_szComponent);

// Copies the path, then normalises.
void OsFilePathCopy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc);

// Creates the folder with every missing parent: 0, or 261 when it existed.
EOSSTS OsFileCreateDirectory(const char* a_szPath);

// Deletes a file, or a folder (with everything in it when a_bRecursive).
EOSSTS OsFileDelete(const char* a_szPath, EOSFILETYPE a_eosfiletype, bool a_bRecursive);
