// Win32 side of the path, folder and access functions: the wide-character
// file calls, with paths converted at the boundary.
//
// A reparse point (symbolic link, junction, mount point) is handled as the
// link itself: it is removed with the call for its own kind, its attributes
// and access list are changed through a handle opened on the reparse point,
// and a folder walk never enters it. Where a folder is expected on the way to
// an item that is created, deleted or changed, a reparse point is refused
// with a log line (a junction needs no privilege, and the shared data tree
// is open to every user): the library never acts through one.
#include "file/os_cosfiledirplatform.h"

#include "cfg/os_coscfg.h"
#include "log/os_coslog.h"
#include "platform/osplatform.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Wraps the Win32 wide-character file calls behind narrow-path functions: each entry point
// converts its path with OsPlatformNativePath, calls the system, and turns the results back
// through OsPlatformLibraryPath and ItemFromFind into OsFileItem records. Lookups and searches
// report an absent item as OS_STS_NOFILE and other errors as OS_STS_FAILURE, using IsMissingError.
// Tree work goes through OsFileFolder, a heap-held folder path: ParentOpen checks every folder
// above an item with WalkFolders, FolderOpenAt descends, FolderList reads entries, RemoveAt and
// SetReadOnlyAt act on one entry, and FolderClose frees it. Several helpers save and restore the
// last error around cleanup calls.
constexpr const char* kModule = "os_cosfile";

// The attributes a program may set; the others belong to the file system.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Lookup uses this to refuse a path holding * or ?, so that FindFirstFileW matches one exact name
// and does not run a pattern search.
bool HasWildcards(const std::wstring& a_wsz) { return a_wsz.find_first_of(L"*?") != std::wstring::npos; }

// The error codes that mean the item is absent rather than that the call failed; every other code
// is mapped to OS_STS_FAILURE by the callers.
bool IsMissingError(DWORD a_dwError) {
  return a_dwError == ERROR_FILE_NOT_FOUND || a_dwError == ERROR_PATH_NOT_FOUND || a_dwError == ERROR_NO_MORE_FILES ||
         a_dwError == ERROR_INVALID_NAME || a_dwError == ERROR_BAD_NETPATH || a_dwError == ERROR_BAD_NET_NAME ||
         a_dwError == ERROR_INVALID_DRIVE || a_dwError == ERROR_DIRECTORY;
}

// Copies the converted SYSTEMTIME byte for byte into the record, sizeof(rec) bytes of it; if the
// conversion fails, the record stays all zero.
OsTimeRecord UtcRecord(const FILETIME& a_ft) {
  OsTimeRecord rec{};
  SYSTEMTIME st;
  if (FileTimeToSystemTime(&a_ft, &st)) std::memcpy(&rec, &st, sizeof(rec));
  return rec;
}

// The size joins the two halves: high 1 and low 16 give 4294967312. The directory bit is tested
// before the system bit, so a system folder is typed as a directory. The raw bits kept in
// u32Native are what RemoveLink and SetReadOnly later read.
void ItemFromFind(const WIN32_FIND_DATAW& a_fd, OsFileItem* a_pitem) {
  const DWORD dwAttributes = a_fd.dwFileAttributes;
  a_pitem->szName = OsPlatformLibraryPath(a_fd.cFileName);
  a_pitem->u64Size = (static_cast<uint64_t>(a_fd.nFileSizeHigh) << 32) | a_fd.nFileSizeLow;
  a_pitem->eosfiletype = (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? OS_FILE_TYPE_DIRECTORY
                         : (dwAttributes & FILE_ATTRIBUTE_SYSTEM)  ? OS_FILE_TYPE_SYSTEM
                                                                   : OS_FILE_TYPE_FILE;
  a_pitem->bLink = (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  a_pitem->bReadOnly = (dwAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  a_pitem->u32Native = dwAttributes;
  a_pitem->ostimerecordAccessed = UtcRecord(a_fd.ftLastAccessTime);
  a_pitem->ostimerecordModified = UtcRecord(a_fd.ftLastWriteTime);
}

// Sets the attributes of a reparse point itself, not of what it points at.
bool SetLinkAttributes(const std::wstring& a_wszPath, DWORD a_dwAttributes) {
  // FILE_FLAG_OPEN_REPARSE_POINT puts the handle on the link itself, and backup semantics lets a
  // folder link be opened at all.
  HANDLE h =
      CreateFileW(a_wszPath.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILE_BASIC_INFO info{};  // zero times are left as they are
  // A zero FileAttributes leaves the attributes unchanged, so an empty set is sent as
  // FILE_ATTRIBUTE_NORMAL to clear them all.
  info.FileAttributes = a_dwAttributes ? a_dwAttributes : FILE_ATTRIBUTE_NORMAL;
  const bool bOk = SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof(info)) != 0;
  // Saved before CloseHandle, which can overwrite the last error, so the caller still reads the
  // error from SetFileInformationByHandle.
  const DWORD dwError = GetLastError();
  CloseHandle(h);
  SetLastError(dwError);
  return bOk;
}

}  // namespace

// Only the first find result is needed, so the handle is closed at once. An empty converted path
// gives OS_STS_NOFILE without any system call.
EOSSTS OsFileDirPlatformLookup(const char* a_szPath, OsFileItem* a_pitem) {
  const std::wstring wszPath = OsPlatformNativePath(a_szPath);
  if (wszPath.empty() || HasWildcards(wszPath)) return OS_STS_NOFILE;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(wszPath.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return IsMissingError(GetLastError()) ? OS_STS_NOFILE : OS_STS_FAILURE;
  FindClose(h);
  ItemFromFind(fd, a_pitem);
  return OS_STS_SUCCESS;
}

// On success *a_phFind holds the open find handle that FindNext reads and FindClose must release;
// on any failure it stays null, which FindNext and FindClose both accept.
EOSSTS OsFileDirPlatformFindFirst(const char* a_szPattern, void** a_phFind, OsFileItem* a_pitem) {
  *a_phFind = nullptr;
  const std::wstring wszPattern = OsPlatformNativePath(a_szPattern);
  if (wszPattern.empty()) return OS_STS_NOFILE;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(wszPattern.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return IsMissingError(GetLastError()) ? OS_STS_NOFILE : OS_STS_FAILURE;
  ItemFromFind(fd, a_pitem);
  *a_phFind = h;
  return OS_STS_SUCCESS;
}

// A null handle, as left by a failed FindFirst, reads as the end of the search.
// ERROR_NO_MORE_FILES ends the search as OS_STS_NOFILE; any other error is a failure.
EOSSTS OsFileDirPlatformFindNext(void* a_hFind, OsFileItem* a_pitem) {
  if (!a_hFind) return OS_STS_NOFILE;
  WIN32_FIND_DATAW fd;
  if (!FindNextFileW(static_cast<HANDLE>(a_hFind), &fd)) {
    return GetLastError() == ERROR_NO_MORE_FILES ? OS_STS_NOFILE : OS_STS_FAILURE;
  }
  ItemFromFind(fd, a_pitem);
  return OS_STS_SUCCESS;
}

void OsFileDirPlatformFindClose(void* a_hFind) {
  if (a_hFind) FindClose(static_cast<HANDLE>(a_hFind));
}

bool OsFileDirPlatformFullPath(const char* a_szName, std::string& a_szAbsolute) {
  const std::wstring wszName = OsPlatformNativePath(a_szName);
  wchar_t wszAbsolute[MAX_PATH];
  // A result that does not fit returns the needed size, so dwLen >= MAX_PATH, and the call fails
  // rather than handing back a cut-off path.
  const DWORD dwLen = GetFullPathNameW(wszName.c_str(), MAX_PATH, wszAbsolute, nullptr);
  if (dwLen == 0 || dwLen >= MAX_PATH) return false;
  a_szAbsolute = OsPlatformLibraryPath(wszAbsolute);
  return true;
}

namespace {

// The folder bit kept from the listing picks RemoveDirectoryW or DeleteFileW. Only a read-only
// link gets a second try: its read-only bit is cleared on the link alone, its other settable bits
// kept, and removal is retried; if clearing fails, the first removal's error is restored.
bool RemoveLink(const std::wstring& a_wszPath, const OsFileItem& a_item) {
  const bool bFolder = (a_item.u32Native & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const auto remove = [&] { return bFolder ? RemoveDirectoryW(a_wszPath.c_str()) : DeleteFileW(a_wszPath.c_str()); };
  if (remove()) return true;
  if (!(a_item.u32Native & FILE_ATTRIBUTE_READONLY)) return false;
  const DWORD dwError = GetLastError();
  if (!SetLinkAttributes(a_wszPath, a_item.u32Native & kSettableAttributes & ~FILE_ATTRIBUTE_READONLY)) {
    SetLastError(dwError);
    return false;
  }
  return remove();
}

bool RemoveFolder(const std::wstring& a_wszPath) {
  // The result is ignored; this only clears a read-only bit that could block removal.
  // RemoveDirectoryW still needs the folder to be empty.
  SetFileAttributesW(a_wszPath.c_str(), FILE_ATTRIBUTE_NORMAL);
  return RemoveDirectoryW(a_wszPath.c_str()) != 0;
}

// For a link, the link's own settable bits are rewritten with read-only added or taken away, so
// READONLY|ARCHIVE becomes ARCHIVE. Anything else gets read-only alone or NORMAL, which drops bits
// such as hidden or system.
bool SetReadOnly(const std::wstring& a_wszPath, const OsFileItem& a_item, bool a_bReadOnly) {
  if (a_item.bLink) {
    const DWORD dwKept = a_item.u32Native & kSettableAttributes & ~FILE_ATTRIBUTE_READONLY;
    return SetLinkAttributes(a_wszPath, a_bReadOnly ? (dwKept | FILE_ATTRIBUTE_READONLY) : dwKept);
  }
  return SetFileAttributesW(a_wszPath.c_str(), a_bReadOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL) != 0;
}

// a_lLine is the caller's line, so the log points at the check that refused the path.
void LogRefusedLink(int32_t a_lLine, const std::string& a_szPath) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ERROR, "a link where a folder is expected, not followed...<%s>",
              a_szPath.c_str());
}

// The first position after a path's own root (drive, rooted separator or a
// network path's server and share), which is never checked nor made.
size_t RootLength(const std::string& a_szPath) {
  size_t sizetPos = OsPlatformDrivePrefixLength(a_szPath);
  // Network path: the second separator after the leading pair ends the share. For \\srv\share\x it
  // is found at index 11, so the walk starts there. With no separator after the share, the whole
  // path counts as root and nothing is walked.
  if (a_szPath.compare(0, 2, "\\\\") == 0) {
    size_t sizetShareEnd = a_szPath.find('\\', 2);
    if (sizetShareEnd != std::string::npos) sizetShareEnd = a_szPath.find('\\', sizetShareEnd + 1);
    sizetPos = sizetShareEnd == std::string::npos ? a_szPath.size() : sizetShareEnd;
  }
  return sizetPos;
}

// Walks the folders of a path from a_sizetFrom to a_sizetEnd: each existing
// one must be a folder and no reparse point. a_fnMissing is asked to make a
// missing one (the prefix and whether it is the last); without it a missing
// folder ends the walk with ERROR_PATH_NOT_FOUND. 0, 257 or 1.
template <typename Fn>
EOSSTS WalkFolders(const std::string& a_szPath, size_t a_sizetFrom, size_t a_sizetEnd, Fn a_fnMissing) {
  size_t sizetPos = a_sizetFrom;
  while (sizetPos < a_sizetEnd && a_szPath[sizetPos] == '\\') ++sizetPos;
  // For \\srv\share\x\y walked from 11 to 15, the prefixes checked are \\srv\share\x and then the
  // whole path.
  while (sizetPos < a_sizetEnd) {
    size_t sizetStop = a_szPath.find('\\', sizetPos);
    // The component is clamped to a_sizetEnd, so ParentOpen's walk stops before the item's own
    // name.
    if (sizetStop == std::string::npos || sizetStop > a_sizetEnd) sizetStop = a_sizetEnd;
    const std::string szPrefix = a_szPath.substr(0, sizetStop);
    const std::wstring wszPrefix = OsPlatformNativePath(szPrefix.c_str());
    DWORD dwAttributes = GetFileAttributesW(wszPrefix.c_str());
    // Only an absent prefix is offered to a_fnMissing; any other attribute error falls through to
    // the failure below.
    if (dwAttributes == INVALID_FILE_ATTRIBUTES && IsMissingError(GetLastError())) {
      // True when only separators remain after this component, so a trailing separator still marks
      // the last folder.
      const bool bLast = a_szPath.find_first_not_of('\\', sizetStop) >= a_sizetEnd;
      // The callback's own last error decides the status: ParentOpen's sets ERROR_PATH_NOT_FOUND,
      // which comes back as OS_STS_NOFILE.
      if (!a_fnMissing(wszPrefix, bLast)) return IsMissingError(GetLastError()) ? OS_STS_NOFILE : OS_STS_FAILURE;
      // Read again so that a folder just made, or one another process made meanwhile, passes the
      // same link and folder checks.
      dwAttributes = GetFileAttributesW(wszPrefix.c_str());
    }
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return OS_STS_FAILURE;
    // Tested before the directory bit, because a folder junction carries both bits.
    if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      LogRefusedLink(__LINE__, szPrefix);
      SetLastError(ERROR_CANT_ACCESS_FILE);
      return OS_STS_FAILURE;
    }
    if (!(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      SetLastError(ERROR_DIRECTORY);
      return OS_STS_FAILURE;
    }
    sizetPos = sizetStop + 1;
    while (sizetPos < a_sizetEnd && a_szPath[sizetPos] == '\\') ++sizetPos;
  }
  return OS_STS_SUCCESS;
}

}  // namespace

// Nothing before a_sizetFixed is checked or made. Only the last folder gets the given security;
// intermediate folders get the default. Every walk failure, including OS_STS_NOFILE, a refused
// link or a file in the way, is logged and returned as OS_STS_FAILURE.
EOSSTS OsFileDirPlatformMakeDirectories(const char* a_szPath, size_t a_sizetFixed,
                                        const OsSecurityAttributes* a_possecurity) {
  // A set that start-up did not build is all zero: the system's default then.
  SECURITY_ATTRIBUTES* psa =
      a_possecurity && a_possecurity->lpSecurityDescriptor ? const_cast<SECURITY_ATTRIBUTES*>(a_possecurity) : nullptr;
  const std::string szPath = a_szPath;
  const EOSSTS eossts = WalkFolders(szPath, a_sizetFixed, szPath.size(), [&](const std::wstring& a_wsz, bool a_bLast) {
    // Made by someone else meanwhile: present all the same.
    return CreateDirectoryW(a_wsz.c_str(), a_bLast ? psa : nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
  });
  if (eossts == OS_STS_SUCCESS) return OS_STS_SUCCESS;
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "CreateDirectory failed...<%s>", a_szPath);
  return OS_STS_FAILURE;
}

bool OsFileDirPlatformRemoveFile(const char* a_szPath) {
  const std::wstring wszPath = OsPlatformNativePath(a_szPath);
  // Clears read-only first; the result of this call is ignored and only DeleteFileW decides.
  SetFileAttributesW(wszPath.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(wszPath.c_str()) != 0;
}

// Holds only the folder's path text: each *At call rebuilds the entry's path by joining with a
// backslash, so no handle stays open between calls.
struct OsFileFolder {
  std::string szPath;
};

namespace {

std::string EntryPath(const OsFileFolder* a_pfolder, const OsFileItem& a_item) {
  return a_pfolder->szPath + "\\" + a_item.szName;
}

}  // namespace

EOSSTS OsFileDirPlatformParentOpen(const char* a_szPath, OsFileFolder** a_ppfolder, OsFileItem* a_pitem) {
  *a_ppfolder = nullptr;
  const std::string szPath = a_szPath;
  const size_t sizetSlash = szPath.rfind('\\');
  const size_t sizetRoot = RootLength(szPath);
  // The folder ends at the last separator, or at the root when there is none or it falls inside
  // the root; for \\srv\share\x\f.txt only \\srv\share\x is walked.
  const size_t sizetFolderEnd = sizetSlash == std::string::npos || sizetSlash < sizetRoot ? sizetRoot : sizetSlash;
  // Missing parent folders are never made here, so a missing one ends the open as OS_STS_NOFILE.
  const EOSSTS eossts = WalkFolders(szPath, sizetRoot, sizetFolderEnd, [](const std::wstring&, bool) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  });
  if (eossts != OS_STS_SUCCESS) return eossts;
  // The item itself is only looked up, not walked, so a link as the final item is reported through
  // bLink rather than refused.
  const EOSSTS eosstsItem = OsFileDirPlatformLookup(a_szPath, a_pitem);
  if (eosstsItem != OS_STS_SUCCESS) return eosstsItem;
  OsFileFolder* pfolder = new (std::nothrow)
      OsFileFolder{sizetSlash == std::string::npos ? std::string(".") : szPath.substr(0, sizetSlash)};
  if (!pfolder) return OS_STS_FAILURE;
  *a_ppfolder = pfolder;
  return OS_STS_SUCCESS;
}

OsFileFolder* OsFileDirPlatformFolderOpenAt(OsFileFolder* a_pfolder, const OsFileItem& a_item, bool) {
  // The bool is ignored and the entry is not checked again; this only joins the path. It returns
  // null if allocation fails, and the caller frees the result with FolderClose.
  return new (std::nothrow) OsFileFolder{EntryPath(a_pfolder, a_item)};
}

void OsFileDirPlatformFolderClose(OsFileFolder* a_pfolder) { delete a_pfolder; }

EOSSTS OsFileDirPlatformFolderList(OsFileFolder* a_pfolder, std::vector<OsFileItem>& a_vItems) {
  a_vItems.clear();
  WIN32_FIND_DATAW fd;
  // Reads every entry of the folder through the pattern folder\*; dot names are skipped and the
  // rest are kept in the order the system returns them.
  HANDLE h = FindFirstFileW(OsPlatformNativePath((a_pfolder->szPath + "\\*").c_str()).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return OS_STS_FAILURE;
  do {
    OsFileItem item;
    ItemFromFind(fd, &item);
    if (!OsFileIsDotName(item.szName)) a_vItems.push_back(std::move(item));
  } while (FindNextFileW(h, &fd));
  const DWORD dwError = GetLastError();
  FindClose(h);
  SetLastError(dwError);
  // Succeeds only when the loop ends on ERROR_NO_MORE_FILES; any other stop fails, with that error
  // restored after FindClose.
  return dwError == ERROR_NO_MORE_FILES ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

bool OsFileDirPlatformRemoveAt(OsFileFolder* a_pfolder, const OsFileItem& a_item) {
  const std::string szPath = EntryPath(a_pfolder, a_item);
  // Links are handled first, so a folder link is unlinked and never emptied or entered; a plain
  // folder must already be empty.
  if (a_item.bLink) return RemoveLink(OsPlatformNativePath(szPath.c_str()), a_item);
  return a_item.eosfiletype == OS_FILE_TYPE_DIRECTORY ? RemoveFolder(OsPlatformNativePath(szPath.c_str()))
                                                      : OsFileDirPlatformRemoveFile(szPath.c_str());
}

bool OsFileDirPlatformSetReadOnlyAt(OsFileFolder* a_pfolder, const OsFileItem& a_item, bool a_bReadOnly) {
  return SetReadOnly(OsPlatformNativePath(EntryPath(a_pfolder, a_item).c_str()), a_item, a_bReadOnly);
}

bool OsFileDirPlatformMove(const char* a_szFrom, const char* a_szTo) {
  // Without a replace flag, the move fails when a_szTo already exists.
  return MoveFileW(OsPlatformNativePath(a_szFrom).c_str(), OsPlatformNativePath(a_szTo).c_str()) != 0;
}

bool OsFileDirPlatformCopy(const char* a_szFrom, const char* a_szTo) {
  const std::wstring wszFrom = OsPlatformNativePath(a_szFrom);
  const std::wstring wszTo = OsPlatformNativePath(a_szTo);
  const DWORD dwAttributes = GetFileAttributesW(wszFrom.c_str());
  DWORD dwFlags = COPY_FILE_FAIL_IF_EXISTS;
  // Unreadable attributes fall back to a plain copy; either way the copy fails if the destination
  // exists.
  if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    dwFlags |= COPY_FILE_COPY_SYMLINK;  // the link, not what it points at
  }
  return CopyFileExW(wszFrom.c_str(), wszTo.c_str(), nullptr, nullptr, nullptr, dwFlags) != 0;
}

bool OsFileDirPlatformGetCurrentDirectory(std::string& a_szDirectory) {
  std::wstring wszBuffer(MAX_PATH, L'\0');
  // Starts at MAX_PATH; a buffer that is too small returns the needed size, the buffer is resized
  // and the call repeated. A fitting result is shorter than the buffer, and c_str stops the text
  // at its terminator.
  for (;;) {
    const DWORD dwLen = GetCurrentDirectoryW(static_cast<DWORD>(wszBuffer.size()), wszBuffer.data());
    if (dwLen == 0) return false;
    if (dwLen < wszBuffer.size()) break;
    wszBuffer.assign(dwLen, L'\0');  // dwLen counts the terminator then
  }
  a_szDirectory = OsPlatformLibraryPath(wszBuffer.c_str());
  return true;
}

bool OsFileDirPlatformSetCurrentDirectory(const char* a_szDirectory) {
  return SetCurrentDirectoryW(OsPlatformNativePath(a_szDirectory).c_str()) != 0;
}

bool OsFileDirPlatformTempName(const char* a_szDirectory, const char* a_szPrefix, std::string& a_szName) {
  wchar_t wszName[MAX_PATH];
  // Unique number 0 makes the system pick the name and create the empty file, so the name is taken
  // once this returns.
  if (!GetTempFileNameW(OsPlatformNativePath(a_szDirectory).c_str(), OsPlatformNativePath(a_szPrefix).c_str(), 0,
                        wszName)) {
    return false;
  }
  a_szName = OsPlatformLibraryPath(wszName);
  return true;
}

void OsFileDirPlatformSettle() {
  // Later systems need a moment before the new attributes are seen everywhere.
  if (OsCfgOsVersionAtLeast(6, 0)) Sleep(1);
}

EOSSTS OsFileDirPlatformSetAccessRights(const char* a_szPath, EOSFILEACCESS a_eosfileaccess) {
  // READ maps to GENERIC_READ, WRITE to GENERIC_WRITE, and any other value to GENERIC_ALL plus
  // DELETE.
  const DWORD dwRights = a_eosfileaccess == OS_FILE_ACCESS_READ    ? GENERIC_READ
                         : a_eosfileaccess == OS_FILE_ACCESS_WRITE ? GENERIC_WRITE
                                                                   : GENERIC_ALL | DELETE;
  PSID psidEveryone = nullptr;
  PSID psidUsers = nullptr;
  PACL pacl = nullptr;
  EOSSTS eossts = OS_STS_FAILURE;
  // Each SID is allocated by the call and freed with LocalFree below; if the first conversion
  // fails, the second is never tried.
  if (!ConvertStringSidToSidW(L"S-1-1-0", &psidEveryone) || !ConvertStringSidToSidW(L"S-1-5-32-545", &psidUsers)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "ConvertStringSidToSid failed...");
  } else {
    EXPLICIT_ACCESS_W aea[2] = {};
    for (EXPLICIT_ACCESS_W& ea : aea) {
      ea.grfAccessPermissions = dwRights;
      ea.grfAccessMode = GRANT_ACCESS;
      // Both entries grant the same rights and are inherited by subfolders and files.
      ea.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
      ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    }
    aea[0].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    aea[0].Trustee.ptstrName = static_cast<LPWSTR>(psidEveryone);
    aea[1].Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    aea[1].Trustee.ptstrName = static_cast<LPWSTR>(psidUsers);
    // With no old list passed in, the new list holds just these two entries.
    DWORD dwError = SetEntriesInAclW(2, aea, nullptr, &pacl);
    if (dwError != ERROR_SUCCESS) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "SetEntriesInAcl failed...%d",
                  static_cast<int>(dwError));
    } else {
      // The list replaces the object's own entries; left unprotected, the
      // entries inherited from the parent stay in force.
      constexpr SECURITY_INFORMATION kInfo = DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION;
      std::wstring wszPath = OsPlatformNativePath(a_szPath);
      const DWORD dwAttributes = GetFileAttributesW(wszPath.c_str());
      // A reparse point gets the list through a handle opened on the link; anything else,
      // including a path whose attributes cannot be read, is set by name.
      if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        HANDLE h = CreateFileW(wszPath.c_str(), READ_CONTROL | WRITE_DAC,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
          dwError = GetLastError();
        } else {
          dwError = SetSecurityInfo(h, SE_FILE_OBJECT, kInfo, nullptr, nullptr, pacl, nullptr);
          CloseHandle(h);
        }
      } else {
        dwError = SetNamedSecurityInfoW(wszPath.data(), SE_FILE_OBJECT, kInfo, nullptr, nullptr, pacl, nullptr);
      }
      if (dwError != ERROR_SUCCESS) {
        OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "SetNamedSecurityInfo failed...%d",
                    static_cast<int>(dwError));
      } else {
        eossts = OS_STS_SUCCESS;
      }
    }
  }
  // Each pointer stays null until its allocation succeeds, so every path out frees exactly what
  // was allocated.
  if (pacl) LocalFree(pacl);
  if (psidUsers) LocalFree(psidUsers);
  if (psidEveryone) LocalFree(psidEveryone);
  return eossts;
}
