// Split files, Win32: the finished file replaces the destination with
// MoveFileExW, written through before it returns.
#include "file/os_cosfilesplitplatform.h"

#include "platform/osplatform.h"

#include <windows.h>

bool OsFileSplitPlatformReplace(const char* a_szFrom, const char* a_szTo) {
  return MoveFileExW(OsPlatformNativePath(a_szFrom).c_str(), OsPlatformNativePath(a_szTo).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool OsFileSplitPlatformOccupied(const char* a_szPath) {
  return GetFileAttributesW(OsPlatformNativePath(a_szPath).c_str()) != INVALID_FILE_ATTRIBUTES ||
         GetLastError() != ERROR_FILE_NOT_FOUND;
}
