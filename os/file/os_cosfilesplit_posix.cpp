// Split files, POSIX: the finished file replaces the destination by renameat
// between the two folders reached through the descriptor walk, so neither
// name is looked up through a link.
#include "file/os_cosfilesplitplatform.h"

#include "platform/osfd_posix.h"
#include "platform/osplatform.h"

#include <string>

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

bool OsFileSplitPlatformReplace(const char* a_szFrom, const char* a_szTo) {
  std::string szFrom, szTo;
  const OsFd osfdFrom(OsFdOpenParent(OsPlatformNativePath(a_szFrom).c_str(), szFrom));
  if (!osfdFrom) return false;
  const OsFd osfdTo(OsFdOpenParent(OsPlatformNativePath(a_szTo).c_str(), szTo));
  if (!osfdTo) return false;
  return renameat(osfdFrom.Get(), szFrom.c_str(), osfdTo.Get(), szTo.c_str()) == 0;
}

bool OsFileSplitPlatformOccupied(const char* a_szPath) {
  std::string szLast;
  const OsFd osfdFolder(OsFdOpenParent(OsPlatformNativePath(a_szPath).c_str(), szLast));
  struct stat st {};
  return !osfdFolder || fstatat(osfdFolder.Get(), szLast.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}
