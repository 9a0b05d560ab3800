// Creating, deleting, moving and copying files and folders; current and
// temporary folders; the read-only state.
//
// The walks over a tree (delete, folder copy, read-only state) look at each
// item as it is and never enter a link: a link inside a tree is deleted,
// copied or changed itself, so nothing outside the tree is ever touched.
#include "file/os_cosfile.h"
#include "file/os_cosfiledirplatform.h"

#include "cfg/os_coscfg.h"
#include "log/os_coslog.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>

namespace {

// Module name passed with every log line written from this file.
constexpr const char* kModule = "os_cosfile";
// Item number read from configuration section 1 by OsFileGetTempDirectory.
constexpr int32_t kTagTmpDirectory = 17;  // section 1

// Trace lines are written only while the debug flags are on.
void LogDebug(int32_t a_lLine, const char* a_szFormat, ...) OS_LOG_PRINTF_FORMAT(2, 3);
// The debug check comes before va_start, so nothing is formatted while tracing is off.
void LogDebug(int32_t a_lLine, const char* a_szFormat, ...) {
  if (!OsLogDebugOn()) return;
  va_list valist;
  va_start(valist, a_szFormat);
  OsLogPrintfV(OsServicesLog(), kModule, a_lLine, OS_LOG_DEBUG, a_szFormat, valist);
  va_end(valist);
}

// Calls a_fn(path, item) for every entry of a folder other than "." and
// "..", in the order of the system's search. OS_STS_BADARG when an entry's
// path does not fit (a_fn is not called for it); otherwise the search's
// failure, or 0.
template <typename Fn>
EOSSTS ForEachEntry(const std::string& a_szFolder, Fn a_fn) {
  std::string szPattern;
  if (!OsFilePathJoin(szPattern, a_szFolder, "*", __LINE__)) return OS_STS_BADARG;
  void* hFind = nullptr;
  OsFileItem item;
  EOSSTS eossts = OsFileDirPlatformFindFirst(szPattern.c_str(), &hFind, &item);
  // No entry at all ends the walk at once with success and a_fn never called.
  if (eossts == OS_STS_NOFILE) return OS_STS_SUCCESS;
  EOSSTS eosstsResult = eossts;
  std::string szPath;
  for (; eossts == OS_STS_SUCCESS; eossts = OsFileDirPlatformFindNext(hFind, &item)) {
    if (OsFileIsDotName(item.szName)) continue;
    if (OsFilePathJoin(szPath, a_szFolder, item.szName, __LINE__)) {
      a_fn(szPath, item);
    } else if (eosstsResult == OS_STS_SUCCESS) {
      // Only the first unfitting path is recorded; the walk still goes on to the remaining
      // entries.
      eosstsResult = OS_STS_BADARG;
    }
  }
  OsFileDirPlatformFindClose(hFind);
  // NOFILE is the normal end of a search. Any other stop is reported, unless an earlier BADARG is
  // already kept. For example, a join failure followed by a failed FindNext still returns BADARG.
  if (eossts != OS_STS_NOFILE && eosstsResult == OS_STS_SUCCESS) eosstsResult = eossts;
  return eosstsResult;
}

// A path that must not be cut: copied, normalised, checked.
bool TakePath(const char* a_szPath, std::string& a_szOut, int32_t a_lLine) {
  // The length is checked first, so the copy into the OS_PATH_MAX buffer never has to cut the
  // path.
  if (!OsFilePathFits(a_szPath, a_lLine)) return false;
  char sz[OS_PATH_MAX];
  OsFilePathCopy(sz, sizeof(sz), a_szPath);
  a_szOut = sz;
  return true;
}

// Closes a walk's folder at the end of a scope.
struct FolderCloser {
  // Null when the open failed; the destructor then closes nothing.
  OsFileFolder* pfolder;
  ~FolderCloser() {
    if (pfolder) OsFileDirPlatformFolderClose(pfolder);
  }
};

// Declared ahead because DeleteEntry and DeleteEntries call each other down the tree.
EOSSTS DeleteEntries(OsFileFolder* a_pfolder, const std::string& a_szFolder);

// Deletes the entry a_item of the open folder a_pfolder; a_szPath is its path.
EOSSTS DeleteEntry(OsFileFolder* a_pfolder, const std::string& a_szPath, const OsFileItem& a_item) {
  // A link to a folder is not a folder here: it is removed as a link and never entered.
  const bool bFolder = a_item.eosfiletype == OS_FILE_TYPE_DIRECTORY && !a_item.bLink;
  if (!a_item.bLink && !bFolder && a_item.eosfiletype != OS_FILE_TYPE_FILE) {
    // A system file (Win32) or a FIFO, socket or device (POSIX) stays.
    LogDebug(__LINE__, "not deleting a system item...%s", a_szPath.c_str());
    return OS_STS_FAILURE;
  }
  if (bFolder) {
    // Opened with true: on POSIX this checks the sticky-bit rights and adds owner rwx, so the
    // contents can be listed and removed.
    const FolderCloser closer{OsFileDirPlatformFolderOpenAt(a_pfolder, a_item, true)};
    if (!closer.pfolder) {
      LogDebug(__LINE__, "RemoveDirectory failed...%s", a_szPath.c_str());
      return OS_STS_FAILURE;
    }
    const EOSSTS eossts = DeleteEntries(closer.pfolder, a_szPath);
    if (eossts != OS_STS_SUCCESS) return eossts;
  }
  // Removed through the parent's open folder, by name, as the item that was looked at.
  if (OsFileDirPlatformRemoveAt(a_pfolder, a_item)) return OS_STS_SUCCESS;
  LogDebug(__LINE__, bFolder ? "RemoveDirectory failed...%s" : "DeleteFile failed...%s", a_szPath.c_str());
  return OS_STS_FAILURE;
}

// Deletes everything in the open folder; the first entry that cannot go ends
// the walk with its status.
EOSSTS DeleteEntries(OsFileFolder* a_pfolder, const std::string& a_szFolder) {
  std::vector<OsFileItem> vItems;
  // The whole listing is taken before anything is deleted, so removals never disturb the reading
  // of the folder.
  if (OsFileDirPlatformFolderList(a_pfolder, vItems) != OS_STS_SUCCESS) {
    LogDebug(__LINE__, "cannot list the folder...%s", a_szFolder.c_str());
    return OS_STS_FAILURE;
  }
  std::string szPath;
  for (const OsFileItem& item : vItems) {
    // An entry path that does not fit stops the walk with BADARG; entries before it stay deleted.
    if (!OsFilePathJoin(szPath, a_szFolder, item.szName, __LINE__)) return OS_STS_BADARG;
    const EOSSTS eossts = DeleteEntry(a_pfolder, szPath, item);
    if (eossts != OS_STS_SUCCESS) return eossts;
  }
  return OS_STS_SUCCESS;
}

// Sets the read-only state of everything in the open folder, subfolders
// first; single failures are logged and passed over.
void SetAccessEntries(OsFileFolder* a_pfolder, const std::string& a_szFolder, bool a_bReadOnly) {
  std::vector<OsFileItem> vItems;
  if (OsFileDirPlatformFolderList(a_pfolder, vItems) != OS_STS_SUCCESS) return;
  std::string szPath;
  for (const OsFileItem& item : vItems) {
    if (!OsFilePathJoin(szPath, a_szFolder, item.szName, __LINE__)) continue;
    if (item.eosfiletype == OS_FILE_TYPE_DIRECTORY && !item.bLink) {
      // Opened with false, so no mode is changed just to enter the folder.
      const FolderCloser closer{OsFileDirPlatformFolderOpenAt(a_pfolder, item, false)};
      // A folder that cannot be opened still has its own state set below.
      if (closer.pfolder) SetAccessEntries(closer.pfolder, szPath, a_bReadOnly);
    }
    if (!OsFileDirPlatformSetReadOnlyAt(a_pfolder, item, a_bReadOnly)) {
      // Logged as an error, but the walk continues, and the caller sees no status.
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "SetFileAttributes failed...<%s>", szPath.c_str());
    }
  }
}

EOSSTS CopyFolder(const std::string& a_szSource, const std::string& a_szDestination, bool a_bRecursive) {
  // The destination and any missing parents are made. An existing one, even if it is not a folder,
  // counts as present.
  const EOSSTS eosstsCreate = OsFileCreateDirectory(a_szDestination.c_str());
  if (eosstsCreate != OS_STS_SUCCESS && eosstsCreate != OS_STS_EXISTS) return eosstsCreate;
  EOSSTS eosstsFirst = OS_STS_SUCCESS;
  // Keeps the first failure only, while every later entry is still tried.
  const auto note = [&](EOSSTS a_eossts) {
    if (eosstsFirst == OS_STS_SUCCESS) eosstsFirst = a_eossts;
  };
  const EOSSTS eosstsWalk = ForEachEntry(a_szSource, [&](const std::string& a_szEntry, const OsFileItem& a_entry) {
    std::string szTarget;
    if (!OsFilePathJoin(szTarget, a_szDestination, a_entry.szName, __LINE__)) {
      note(OS_STS_BADARG);
    } else if (a_entry.eosfiletype == OS_FILE_TYPE_DIRECTORY && !a_entry.bLink) {
      // Without recursion, subfolders are skipped entirely; not even an empty one is made.
      if (a_bRecursive) note(CopyFolder(a_szEntry, szTarget, true));
    } else {
      // Files, links and system items all go through OsFileCopy. On POSIX a link is copied as a
      // link, and a FIFO or device fails there.
      note(OsFileCopy(a_szEntry.c_str(), szTarget.c_str()));
    }
  });
  // The walk's own status is noted last, so an entry's failure takes precedence over it.
  note(eosstsWalk);
  return eosstsFirst;
}

}  // namespace

EOSSTS OsFileCreateDirectory(const char* a_szDirectory, const OsSecurityAttributes* a_possecurity) {
  if (!a_szDirectory) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szDirectory is NULL...");
    return OS_STS_FAILURE;
  }
  std::string szPath;
  // A path too long for OS_PATH_MAX gives BADARG before the system is touched.
  if (!TakePath(a_szDirectory, szPath, __LINE__)) return OS_STS_BADARG;
  OsFileItem item;
  // The lookup does not follow a link. Any existing item returns EXISTS, and one that is not a
  // plain folder is only logged.
  if (OsFileDirPlatformLookup(szPath.c_str(), &item) == OS_STS_SUCCESS) {
    if (item.bLink || item.eosfiletype != OS_FILE_TYPE_DIRECTORY) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "not a folder, left as it is...<%s>",
                  szPath.c_str());
    }
    return OS_STS_EXISTS;
  }
  LogDebug(__LINE__, "Creating directory...<%s>", szPath.c_str());

  // The path's own root is never made: a drive, the POSIX root or a rooted
  // path's separator, or a network path's server and share.
  size_t sizetFixed = OsPlatformDrivePrefixLength(szPath);
  // For "\\\\srv\\shr\\a", the first find gives 5 (after srv) and the second gives 9 (after shr).
  // Only "a" is then made. Without a separator after the share, nothing is made.
  if (szPath.compare(0, 2, "\\\\") == 0) {
    size_t sizetShareEnd = szPath.find('\\', 2);
    if (sizetShareEnd != std::string::npos) sizetShareEnd = szPath.find('\\', sizetShareEnd + 1);
    sizetFixed = sizetShareEnd == std::string::npos ? szPath.size() : sizetShareEnd;
  }
  const EOSSTS eossts = OsFileDirPlatformMakeDirectories(szPath.c_str(), sizetFixed, a_possecurity);
  OsPlatformLastErrorSet(0);
  return eossts;
}

EOSSTS OsFileDelete(const char* a_szFilename, EOSFILETYPE a_eosfiletype, bool a_bRecursive) {
  if (!a_szFilename) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szFilename is NULL...");
    return OS_STS_BADARG;
  }
  // Checked before the path is taken, so any '*' or '?' is refused outright.
  if (std::strpbrk(a_szFilename, "*?")) {
    LogDebug(__LINE__, "we don't support deleting with wildcards...");
    return OS_STS_BADARG;
  }
  std::string szPath;
  if (!TakePath(a_szFilename, szPath, __LINE__)) return OS_STS_BADARG;
  LogDebug(__LINE__, "Delete: <%s> %d %d", szPath.c_str(), static_cast<int>(a_eosfiletype), a_bRecursive ? 1 : 0);
  // A trailing separator names the folder itself. A path without a name of
  // its own (a root, "." or "..") names no item that could be deleted.
  if (szPath.size() > 1 && szPath.back() == '\\') szPath.pop_back();
  // Start of the last component, or 0 when the path has no separator.
  const size_t sizetName = szPath.rfind('\\') == std::string::npos ? 0 : szPath.rfind('\\') + 1;
  // The drive prefix is never part of the name. "\\a\\..\\" loses its separator, leaving the name
  // "..", which is refused below.
  const std::string szName = szPath.substr(std::max(sizetName, OsPlatformDrivePrefixLength(szPath)));
  if (szName.empty() || OsFileIsDotName(szName)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "not deleting a root or dot name...<%s>",
                szPath.c_str());
    return OS_STS_BADARG;
  }
  OsFileFolder* pfolder = nullptr;
  OsFileItem item;
  // Opens the folder that holds the item and looks at the item itself, without following a link.
  if (OsFileDirPlatformParentOpen(szPath.c_str(), &pfolder, &item) != OS_STS_SUCCESS) {
    OsPlatformLastErrorSet(0);
    return OS_STS_FAILURE;
  }
  const FolderCloser closer{pfolder};
  // A type of 0 accepts any item. Otherwise the item's type must equal it exactly, or nothing is
  // deleted.
  if (a_eosfiletype != 0 && a_eosfiletype != item.eosfiletype) return OS_STS_FAILURE;
  // Not recursive: a single removal, which fails on a folder that still has entries.
  if (!a_bRecursive && item.eosfiletype == OS_FILE_TYPE_DIRECTORY && !item.bLink) {
    // Only an empty folder goes.
    if (OsFileDirPlatformRemoveAt(pfolder, item)) return OS_STS_SUCCESS;
    LogDebug(__LINE__, "RemoveDirectory failed...%s", szPath.c_str());
    OsPlatformLastErrorSet(0);
    return OS_STS_FAILURE;
  }
  // Files, links and recursive folders all go through the tree walk.
  const EOSSTS eossts = DeleteEntry(pfolder, szPath, item);
  if (eossts != OS_STS_SUCCESS) OsPlatformLastErrorSet(0);
  return eossts;
}

namespace {

// The source and target of a move or copy, both present and both fitting.
bool TakeSourceAndTarget(const char* a_szFilename, const char* a_szNewFilename, std::string& a_szFrom,
                         std::string& a_szTo) {
  if (!a_szFilename) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szFilename is NULL...");
    return false;
  }
  if (!a_szNewFilename) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szNewFilename is NULL...");
    return false;
  }
  // The source is taken first; if it does not fit, the target is never checked.
  return TakePath(a_szFilename, a_szFrom, __LINE__) && TakePath(a_szNewFilename, a_szTo, __LINE__);
}

}  // namespace

EOSSTS OsFileMove(const char* a_szFilename, const char* a_szNewFilename) {
  std::string szFrom, szTo;
  if (!TakeSourceAndTarget(a_szFilename, a_szNewFilename, szFrom, szTo)) return OS_STS_BADARG;
  // On POSIX an existing target is not replaced. Across file systems a file is copied and then
  // deleted, while a folder is refused.
  if (OsFileDirPlatformMove(szFrom.c_str(), szTo.c_str())) return OS_STS_SUCCESS;
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "MoveFileW failed...");
  OsPlatformLastErrorSet(0);
  return OS_STS_FAILURE;
}

EOSSTS OsFileCopy(const char* a_szFilename, const char* a_szNewFilename) {
  std::string szFrom, szTo;
  if (!TakeSourceAndTarget(a_szFilename, a_szNewFilename, szFrom, szTo)) return OS_STS_BADARG;
  // The reason for a failure is logged only while debug tracing is on.
  if (OsFileDirPlatformCopy(szFrom.c_str(), szTo.c_str())) return OS_STS_SUCCESS;
  LogDebug(__LINE__, "CopyFile failed...");
  LogDebug(__LINE__, "src: %s", szFrom.c_str());
  LogDebug(__LINE__, "dst: %s", szTo.c_str());
  OsPlatformLastErrorSet(0);
  return OS_STS_FAILURE;
}

EOSSTS OsFileCopyDirectory(const char* a_szSource, const char* a_szDestination, bool a_bRecursive) {
  if (!a_szSource || !a_szDestination) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "%s is NULL...",
                a_szSource ? "a_szDestination" : "a_szSource");
    return OS_STS_BADARG;
  }
  std::string szSource, szDestination;
  if (!TakePath(a_szSource, szSource, __LINE__) || !TakePath(a_szDestination, szDestination, __LINE__)) {
    return OS_STS_BADARG;
  }
  // One trailing separator is dropped, so the lookup names the folder by its own last component.
  if (szSource.size() > 1 && szSource.back() == '\\') szSource.pop_back();
  OsFileItem item;
  if (OsFileDirPlatformLookup(szSource.c_str(), &item) != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Can't find folder to copy: %s", szSource.c_str());
    OsPlatformLastErrorSet(0);
    return OS_STS_NOFILE;
  }
  // A link is copied as a link, never entered.
  if (item.bLink) return OsFileCopy(szSource.c_str(), szDestination.c_str());
  if (item.eosfiletype != OS_FILE_TYPE_DIRECTORY) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "not a folder to copy: %s", szSource.c_str());
    return OS_STS_FAILURE;
  }
  return CopyFolder(szSource, szDestination, a_bRecursive);
}

EOSSTS OsFileGetCurrentDirectory(char* a_szBuffer, size_t a_sizetCapacity) {
  if (!a_szBuffer) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szBuffer is NULL...");
    return OS_STS_BADARG;
  }
  std::string szDirectory;
  if (!OsFileDirPlatformGetCurrentDirectory(szDirectory)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "GetCurrentDirectory failed...");
    return OS_STS_FAILURE;
  }
  // The terminator needs one more byte: a 10-character folder with capacity 10 gives RESOURCE and
  // logs 11. A capacity of 0 always fails.
  if (szDirectory.size() >= a_sizetCapacity) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "buffer too small for the directory...%d",
                static_cast<int>(szDirectory.size() + 1));
    return OS_STS_RESOURCE;
  }
  std::memcpy(a_szBuffer, szDirectory.c_str(), szDirectory.size() + 1);
  return OS_STS_SUCCESS;
}

EOSSTS OsFileSetCurrentDirectory(const char* a_szDirectory) {
  if (!a_szDirectory) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szDirectory is NULL...");
    return OS_STS_BADARG;
  }
  std::string szDirectory;
  if (!TakePath(a_szDirectory, szDirectory, __LINE__)) return OS_STS_BADARG;
  if (OsFileDirPlatformSetCurrentDirectory(szDirectory.c_str())) return OS_STS_SUCCESS;
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "SetCurrentDirectory failed...<%s>",
              szDirectory.c_str());
  OsPlatformLastErrorSet(0);
  return OS_STS_FAILURE;
}

EOSSTS OsFileTempName(const char* a_szTempDir, char* a_szTempName, const char* a_szTempPrefix, size_t a_sizetCapacity) {
  if (!a_szTempDir) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szTempDir is NULL...%d",
                static_cast<int>(a_sizetCapacity));
    return OS_STS_BADARG;
  }
  if (!a_szTempName) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szTempName is NULL...");
    return OS_STS_BADARG;
  }
  if (!a_szTempPrefix) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szTempPrefix is NULL...");
    return OS_STS_BADARG;
  }
  std::string szDirectory;
  if (!TakePath(a_szTempDir, szDirectory, __LINE__)) return OS_STS_BADARG;
  std::string szName;
  // The platform call creates the file as well as choosing its name. On POSIX the name is the
  // prefix's first three characters, six random characters and ".tmp".
  if (!OsFileDirPlatformTempName(szDirectory.c_str(), a_szTempPrefix, szName)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "GetTempFileName failed...<%s>", szDirectory.c_str());
    OsPlatformLastErrorSet(0);
    return OS_STS_FAILURE;
  }
  // The name must fit both the caller's buffer and the path limit. Otherwise the file just created
  // is removed, so nothing is left behind.
  if (szName.size() >= a_sizetCapacity || !OsFilePathFits(szName.c_str(), __LINE__)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "temporary name does not fit...%d",
                static_cast<int>(a_sizetCapacity));
    OsFileDirPlatformRemoveFile(szName.c_str());
    OsPlatformLastErrorSet(0);
    return OS_STS_RESOURCE;
  }
  std::memcpy(a_szTempName, szName.c_str(), szName.size() + 1);
  OsPlatformLastErrorSet(0);
  return OS_STS_SUCCESS;
}

EOSSTS OsFileGetTempDirectory(char* a_szTempDir, size_t a_sizetCapacity) {
  static std::atomic<bool> s_bFirstCall{true};
  if (!a_szTempDir) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szTempDir is null...");
    return OS_STS_BADARG;
  }
  COsCfg* poscfg = OsServicesCfg();
  // A missing configuration service is treated like a missing item.
  const char* szItem = poscfg ? poscfg->GetItem(1, kTagTmpDirectory) : nullptr;
  if (!szItem) {
    // The buffer is emptied only when it has room for the terminator.
    if (a_sizetCapacity > 0) a_szTempDir[0] = '\0';
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "no configuration for the temporary folder...");
    return OS_STS_FAILURE;
  }
  OsFilePathCopy(a_szTempDir, a_sizetCapacity, szItem);
  // Only the first call with a non-empty value creates the folder. Its result is ignored, and
  // later calls never recreate it.
  if (*szItem && s_bFirstCall.exchange(false)) OsFileCreateDirectory(a_szTempDir);
  return OS_STS_SUCCESS;
}

EOSSTS OsFileSetAccess(const char* a_szFilename, EOSFILEACCESS a_eosfileaccess, bool a_bRecursive, int32_t a_lDepth) {
  if (!a_szFilename) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szFilename is NULL...");
    return OS_STS_BADARG;
  }
  std::string szPath;
  if (!TakePath(a_szFilename, szPath, __LINE__)) return OS_STS_BADARG;
  while (szPath.size() > 1 && szPath.back() == '\\') szPath.pop_back();
  OsFileFolder* pfolder = nullptr;
  OsFileItem item;
  const EOSSTS eosstsFound = OsFileDirPlatformParentOpen(szPath.c_str(), &pfolder, &item);
  // Made before the status check; on a failed lookup the folder is null and nothing is closed.
  const FolderCloser closer{pfolder};
  if (eosstsFound != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Can't find file to set its access: %s",
                szPath.c_str());
    OsPlatformLastErrorSet(0);
    // Every failure other than NOFILE is reported as FAILURE.
    return eosstsFound == OS_STS_NOFILE ? OS_STS_NOFILE : OS_STS_FAILURE;
  }
  // Checked after the lookup, so a missing item gives NOFILE even with an invalid access value.
  if (a_eosfileaccess != OS_FILE_ACCESS_READ && a_eosfileaccess != OS_FILE_ACCESS_READWRITE) {
    LogDebug(__LINE__, "Invalid file access for SetFileAccess: %d", static_cast<int>(a_eosfileaccess));
    return OS_STS_BADARG;
  }
  const bool bReadOnly = a_eosfileaccess == OS_FILE_ACCESS_READ;
  // Only a real folder is walked. Its contents get the state before the folder itself does.
  if (a_bRecursive && item.eosfiletype == OS_FILE_TYPE_DIRECTORY && !item.bLink) {
    const FolderCloser closerTree{OsFileDirPlatformFolderOpenAt(pfolder, item, false)};
    if (closerTree.pfolder) SetAccessEntries(closerTree.pfolder, szPath, bReadOnly);
  }
  if (!OsFileDirPlatformSetReadOnlyAt(pfolder, item, bReadOnly)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "SetFileAttributes failed...<%s>", szPath.c_str());
    OsPlatformLastErrorSet(0);
    return OS_STS_FAILURE;
  }
  // Only a call with depth 0 settles; on POSIX OsFileDirPlatformSettle does nothing.
  if (a_lDepth == 0) OsFileDirPlatformSettle();
  return OS_STS_SUCCESS;
}
