// POSIX side of the path, folder and access functions.
//
// Items are looked at with lstat and never followed: a symbolic link, FIFO,
// socket or device is a system item. A search reads the whole folder at its
// start, keeps the names that match the last component of the pattern
// (Windows rules: '*' and '?', ASCII letters in any case, "*.*" for every
// name) and hands them out "." and ".." first, the rest in byte order; each
// name is looked at when it is handed out.
//
// Every item is reached through descriptors (platform/osfd_posix.h): a path
// is walked one folder at a time, a link is followed only in a folder that no
// one but root and this user can write, and each operation acts on the item
// itself relative to the folder that holds it. A name that holds '\\' cannot
// be written in the library's paths: a search passes it over with a log line,
// so no path built from a search ever names another item.
//
// Access lists: the mode bits of the whole tree, plus a default access list
// on folders (written as the kernel's "system.posix_acl_default" attribute in
// its documented binary form) so that items made later inherit the access;
// a file system without access lists keeps the mode bits alone.
#include "file/os_cosfiledirplatform.h"

#include "log/os_coslog.h"
#include "platform/osfd_posix.h"
#include "platform/osplatform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr const char* kModule = "os_cosfile";

void KeepErrno() { OsPlatformLastErrorSet(static_cast<uint32_t>(errno)); }

bool IsMissing(int a_iErrno) { return a_iErrno == ENOENT || a_iErrno == ENOTDIR; }

// Seconds since 1970 as a UTC calendar record, by day arithmetic (the
// proleptic Gregorian calendar counted in 400-year eras from 1 March 0000);
// no lock and no time-zone data, as a search converts two times per item.
// The items of one folder mostly share their days: the thread keeps the
// date of the last day it converted.
OsTimeRecord UtcRecord(const timespec& a_ts) {
  struct DayCache {
    int64_t i64Days = INT64_MIN;
    OsTimeRecord date{};
  };
  thread_local DayCache t_daycache;

  constexpr int64_t kSecondsPerDay = 86400;
  int64_t i64Days = a_ts.tv_sec / kSecondsPerDay;
  int64_t i64Seconds = a_ts.tv_sec % kSecondsPerDay;
  if (i64Seconds < 0) {
    i64Seconds += kSecondsPerDay;
    --i64Days;
  }
  if (i64Days != t_daycache.i64Days) {
    OsTimeRecord date{};
    const int64_t i64Shifted = i64Days + 719468;  // days since 0000-03-01
    const int64_t i64Era = (i64Shifted >= 0 ? i64Shifted : i64Shifted - 146096) / 146097;
    const int64_t i64DayOfEra = i64Shifted - i64Era * 146097;
    const int64_t i64YearOfEra = (i64DayOfEra - i64DayOfEra / 1460 + i64DayOfEra / 36524 - i64DayOfEra / 146096) / 365;
    const int64_t i64DayOfYear = i64DayOfEra - (365 * i64YearOfEra + i64YearOfEra / 4 - i64YearOfEra / 100);
    const int64_t i64MonthFromMarch = (5 * i64DayOfYear + 2) / 153;
    const int64_t i64Month = i64MonthFromMarch < 10 ? i64MonthFromMarch + 3 : i64MonthFromMarch - 9;
    const int64_t i64Year = i64YearOfEra + i64Era * 400 + (i64Month <= 2 ? 1 : 0);
    if (i64Year >= 1601 && i64Year <= 30827) {  // what a file time can hold; else all zero
      date.wYear = static_cast<uint16_t>(i64Year);
      date.wMonth = static_cast<uint16_t>(i64Month);
      date.wDayOfWeek = static_cast<uint16_t>((i64Days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
      date.wDay = static_cast<uint16_t>(i64DayOfYear - (153 * i64MonthFromMarch + 2) / 5 + 1);
    }
    t_daycache.i64Days = i64Days;
    t_daycache.date = date;
  }
  OsTimeRecord rec = t_daycache.date;
  if (rec.wYear == 0) return rec;
  rec.wHour = static_cast<uint16_t>(i64Seconds / 3600);
  rec.wMinute = static_cast<uint16_t>(i64Seconds / 60 % 60);
  rec.wSecond = static_cast<uint16_t>(i64Seconds % 60);
  rec.wMilliseconds = static_cast<uint16_t>(a_ts.tv_nsec / 1000000);
  return rec;
}

void ItemFromStat(const struct stat& a_st, const char* a_szName, OsFileItem* a_pitem) {
  a_pitem->szName.assign(a_szName);
  a_pitem->u64Size = static_cast<uint64_t>(a_st.st_size);
  a_pitem->eosfiletype = S_ISDIR(a_st.st_mode)   ? OS_FILE_TYPE_DIRECTORY
                         : S_ISREG(a_st.st_mode) ? OS_FILE_TYPE_FILE
                                                 : OS_FILE_TYPE_SYSTEM;
  a_pitem->bLink = S_ISLNK(a_st.st_mode);
  a_pitem->bReadOnly = (a_st.st_mode & 0222) == 0;
  a_pitem->u32Native = a_st.st_mode;
  a_pitem->u64Device = static_cast<uint64_t>(a_st.st_dev);
  a_pitem->u64Inode = static_cast<uint64_t>(a_st.st_ino);
  a_pitem->u32Owner = static_cast<uint32_t>(a_st.st_uid);
  a_pitem->ostimerecordAccessed = UtcRecord(a_st.st_atim);
  a_pitem->ostimerecordModified = UtcRecord(a_st.st_mtim);
}

char AsciiLower(char a_c) { return a_c >= 'A' && a_c <= 'Z' ? static_cast<char>(a_c - 'A' + 'a') : a_c; }

// '*' any run, '?' one character, anything else itself in any ASCII case.
bool WildMatch(const char* a_pszPattern, const char* a_pszName) {
  const char* pszStar = nullptr;
  const char* pszResume = nullptr;
  while (*a_pszName) {
    if (*a_pszPattern == '*') {
      pszStar = ++a_pszPattern;
      pszResume = a_pszName;
    } else if (*a_pszPattern == '?' || (*a_pszPattern && AsciiLower(*a_pszPattern) == AsciiLower(*a_pszName))) {
      ++a_pszPattern;
      ++a_pszName;
    } else if (pszStar) {
      a_pszPattern = pszStar;
      a_pszName = ++pszResume;
    } else {
      return false;
    }
  }
  while (*a_pszPattern == '*') ++a_pszPattern;
  return *a_pszPattern == '\0';
}

// An open search: the folder and the matching names still to hand out, or
// the one item a pattern without wildcards named.
// The names live one after another, each terminated, in szNames; vOffsets
// holds where each starts, in the order they are handed out.
struct PosixSearch {
  DIR* pdir = nullptr;
  std::string szNames;
  std::vector<uint32_t> vOffsets;
  size_t sizetNext = 0;
  ~PosixSearch() {
    if (pdir) closedir(pdir);
  }
};

// The native path split into its folder and last component.
void SplitNative(const std::string& a_szNative, std::string& a_szFolder, std::string& a_szLast) {
  const size_t sizetSlash = a_szNative.rfind('/');
  if (sizetSlash == std::string::npos) {
    a_szFolder.assign(1, '.');
    a_szLast = a_szNative;
  } else {
    a_szFolder.assign(a_szNative, 0, sizetSlash == 0 ? 1 : sizetSlash);
    a_szLast.assign(a_szNative, sizetSlash + 1);
  }
}

// Changes the mode of the item a_szName of the folder a_iFolder itself,
// never through a link.
bool ChangeModeAt(int a_iFolder, const char* a_szName, mode_t a_mode) {
  if (OsFdChangeModeAt(a_iFolder, a_szName, a_mode)) return true;
  KeepErrno();
  return false;
}

void LogRefusedLink(int32_t a_lLine, const char* a_szPath) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ERROR, "a link where a folder is expected, not followed...<%s>",
              a_szPath);
}

// The mode read-only or read-write gives an item.
mode_t ReadOnlyMode(const OsFileItem& a_item, bool a_bReadOnly) {
  const mode_t modeOld = static_cast<mode_t>(a_item.u32Native & 07777);
  return a_bReadOnly ? (modeOld & ~mode_t{0222}) : (modeOld | 0200);
}

}  // namespace

EOSSTS OsFileDirPlatformLookup(const char* a_szPath, OsFileItem* a_pitem) {
  const std::string szNative = OsPlatformNativePath(a_szPath);
  struct stat st;
  if (szNative.empty() || lstat(szNative.c_str(), &st) != 0) {
    KeepErrno();
    return szNative.empty() || IsMissing(errno) ? OS_STS_NOFILE : OS_STS_FAILURE;
  }
  std::string szFolder, szLast;
  SplitNative(szNative, szFolder, szLast);
  ItemFromStat(st, (szLast.empty() ? szNative : szLast).c_str(), a_pitem);
  return OS_STS_SUCCESS;
}

EOSSTS OsFileDirPlatformFindNext(void* a_hFind, OsFileItem* a_pitem) {
  PosixSearch* psearch = static_cast<PosixSearch*>(a_hFind);
  if (!psearch || !psearch->pdir) return OS_STS_NOFILE;
  const int iFd = dirfd(psearch->pdir);
  while (psearch->sizetNext < psearch->vOffsets.size()) {
    const char* pszName = psearch->szNames.c_str() + psearch->vOffsets[psearch->sizetNext++];
    struct stat st;
    if (fstatat(iFd, pszName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      ItemFromStat(st, pszName, a_pitem);
      return OS_STS_SUCCESS;
    }
    if (errno != ENOENT) {  // a name removed since the folder was read is skipped
      KeepErrno();
      return OS_STS_FAILURE;
    }
  }
  return OS_STS_NOFILE;
}

EOSSTS OsFileDirPlatformFindFirst(const char* a_szPattern, void** a_phFind, OsFileItem* a_pitem) {
  *a_phFind = nullptr;
  const std::string szNative = OsPlatformNativePath(a_szPattern);
  std::string szFolder, szLast;
  SplitNative(szNative, szFolder, szLast);
  if (szLast.empty()) return OS_STS_NOFILE;
  if (szLast.find_first_of("*?") == std::string::npos) {
    const EOSSTS eossts = OsFileDirPlatformLookup(a_szPattern, a_pitem);
    if (eossts != OS_STS_SUCCESS) return eossts;
    // The search has nothing more to hand out.
    PosixSearch* psearch = new (std::nothrow) PosixSearch;
    if (!psearch) return OS_STS_FAILURE;
    *a_phFind = psearch;
    return OS_STS_SUCCESS;
  }

  std::unique_ptr<PosixSearch> psearch(new (std::nothrow) PosixSearch);
  if (!psearch) return OS_STS_FAILURE;
  const int iFolder = OsFdOpenFolder(szFolder.c_str(), O_RDONLY);
  psearch->pdir = iFolder >= 0 ? fdopendir(iFolder) : nullptr;
  if (!psearch->pdir) {
    KeepErrno();
    if (iFolder >= 0) close(iFolder);
    if (errno == ELOOP) LogRefusedLink(__LINE__, a_szPattern);
    return IsMissing(errno) ? OS_STS_NOFILE : OS_STS_FAILURE;
  }
  const bool bEvery = szLast == "*" || szLast == "*.*";
  std::string& szNames = psearch->szNames;
  // Sorted by the first eight bytes as one number first, by the rest only
  // when those are equal.
  struct Key {
    uint64_t u64Head;
    uint32_t u32Offset;
  };
  std::vector<Key> vKeys;
  uint32_t au32Dots[2] = {UINT32_MAX, UINT32_MAX};  // where "." and ".." are kept
  errno = 0;
  while (const dirent* pdirent = readdir(psearch->pdir)) {
    const char* pszName = pdirent->d_name;
    if (!bEvery && !WildMatch(szLast.c_str(), pszName)) continue;
    if (std::strchr(pszName, '\\')) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a name with a backslash, passed over...<%s>",
                  pszName);
      continue;
    }
    const uint32_t u32Offset = static_cast<uint32_t>(szNames.size());
    const size_t sizetLen = std::strlen(pszName);
    szNames.append(pszName, sizetLen + 1);
    if (pszName[0] == '.' && (pszName[1] == '\0' || (pszName[1] == '.' && pszName[2] == '\0'))) {
      au32Dots[pszName[1] == '\0' ? 0 : 1] = u32Offset;
      continue;
    }
    uint64_t u64Head = 0;
    for (size_t i = 0; i < 8; ++i) {
      u64Head = (u64Head << 8) | (i < sizetLen ? static_cast<unsigned char>(pszName[i]) : 0u);
    }
    vKeys.push_back({u64Head, u32Offset});
  }
  if (errno != 0) {
    KeepErrno();
    return OS_STS_FAILURE;
  }
  const char* pszNames = szNames.c_str();
  std::sort(vKeys.begin(), vKeys.end(), [pszNames](const Key& a_keyA, const Key& a_keyB) {
    if (a_keyA.u64Head != a_keyB.u64Head) return a_keyA.u64Head < a_keyB.u64Head;
    // Equal heads without a terminator in them: the rest decides.
    if ((a_keyA.u64Head & 0xFF) == 0) return false;
    return std::strcmp(pszNames + a_keyA.u32Offset + 8, pszNames + a_keyB.u32Offset + 8) < 0;
  });
  std::vector<uint32_t>& vOffsets = psearch->vOffsets;
  vOffsets.reserve(vKeys.size() + 2);
  for (const uint32_t u32Dot : au32Dots) {  // "." and ".." go to the front
    if (u32Dot != UINT32_MAX) vOffsets.push_back(u32Dot);
  }
  for (const Key& key : vKeys) vOffsets.push_back(key.u32Offset);
  const EOSSTS eossts = OsFileDirPlatformFindNext(psearch.get(), a_pitem);
  if (eossts != OS_STS_SUCCESS) return eossts;
  *a_phFind = psearch.release();
  return OS_STS_SUCCESS;
}

void OsFileDirPlatformFindClose(void* a_hFind) { delete static_cast<PosixSearch*>(a_hFind); }

bool OsFileDirPlatformFullPath(const char* a_szName, std::string& a_szAbsolute) {
  std::string szPath = a_szName;
  std::replace(szPath.begin(), szPath.end(), '/', '\\');
  if (szPath.empty() || szPath[0] != '\\') {
    std::string szCurrent;
    if (!OsFileDirPlatformGetCurrentDirectory(szCurrent)) return false;
    szPath = szCurrent + "\\" + szPath;
  }
  // Resolve "." and ".." by the text, as the system's own full-path call does.
  std::vector<std::string> vParts;
  size_t sizetPos = 0;
  while (sizetPos <= szPath.size()) {
    size_t sizetEnd = szPath.find('\\', sizetPos);
    if (sizetEnd == std::string::npos) sizetEnd = szPath.size();
    const std::string szPart = szPath.substr(sizetPos, sizetEnd - sizetPos);
    if (szPart == "..") {
      if (!vParts.empty()) vParts.pop_back();
    } else if (!szPart.empty() && szPart != ".") {
      vParts.push_back(szPart);
    }
    sizetPos = sizetEnd + 1;
  }
  a_szAbsolute.clear();
  for (const std::string& szPart : vParts) a_szAbsolute += "\\" + szPart;
  const char cLast = szPath.back();
  if (a_szAbsolute.empty() || cLast == '\\') a_szAbsolute += '\\';
  return true;
}

EOSSTS OsFileDirPlatformMakeDirectories(const char* a_szPath, size_t a_sizetFixed,
                                        const OsSecurityAttributes* a_possecurity) {
  const std::string szPath = a_szPath;
  size_t sizetPos = a_sizetFixed;
  while (sizetPos < szPath.size() && szPath[sizetPos] == '\\') ++sizetPos;
  // The root part ("/", or a "//server/share" that POSIX takes as folders)
  // is reached through the walk like the rest.
  const std::string szFixed = OsPlatformNativePath(szPath.substr(0, sizetPos).c_str());
  OsFd osfd(OsFdOpenFolder(szFixed.empty() ? "." : szFixed.c_str(), O_PATH));
  const mode_t modeLast = a_possecurity && a_possecurity->u32Mode ? static_cast<mode_t>(a_possecurity->u32Mode) : 0;
  std::string szComponent;
  while (osfd && sizetPos < szPath.size()) {
    size_t sizetEnd = szPath.find('\\', sizetPos);
    if (sizetEnd == std::string::npos) sizetEnd = szPath.size();
    szComponent.assign(szPath, sizetPos, sizetEnd - sizetPos);
    const bool bLast = szPath.find_first_not_of('\\', sizetEnd) == std::string::npos;
    sizetPos = sizetEnd + 1;
    if (szComponent.empty() || szComponent == ".") continue;
    OsFd osfdNext(OsFdOpenFolderAt(osfd.Get(), szComponent.c_str(), O_PATH));
    if (!osfdNext && errno == ENOENT) {
      // Made by someone else meanwhile: present all the same.
      if (OsFdMakeFolderAt(osfd.Get(), szComponent.c_str(), bLast ? modeLast : 0) || errno == EEXIST) {
        osfdNext.Reset(OsFdOpenFolderAt(osfd.Get(), szComponent.c_str(), O_PATH));
      }
    }
    if (!osfdNext && errno == ELOOP) LogRefusedLink(__LINE__, szPath.substr(0, sizetEnd).c_str());
    osfd = std::move(osfdNext);
  }
  if (osfd) return OS_STS_SUCCESS;
  KeepErrno();
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "CreateDirectory failed...<%s>", a_szPath);
  return OS_STS_FAILURE;
}

bool OsFileDirPlatformRemoveFile(const char* a_szPath) {
  std::string szLast;
  const OsFd osfdFolder(OsFdOpenParent(OsPlatformNativePath(a_szPath).c_str(), szLast));
  if (osfdFolder && unlinkat(osfdFolder.Get(), szLast.c_str(), 0) == 0) return true;
  KeepErrno();
  return false;
}

struct OsFileFolder {
  int iFd;
};

namespace {

// True when this user may remove the entry a_item of the folder: in a folder
// with the sticky bit only root, the folder's owner and the entry's owner may.
bool MayRemoveAt(int a_iParent, const OsFileItem& a_item) {
  struct stat st {};
  if (fstat(a_iParent, &st) != 0 || !(st.st_mode & S_ISVTX)) return true;
  const uid_t uid = geteuid();
  return uid == 0 || uid == st.st_uid || uid == a_item.u32Owner;
}

// Opens the folder a_szName of a_iParent without following a link, and only
// when it still is the item that was looked at.
OsFileFolder* OpenFolderAt(int a_iParent, const char* a_szName, const OsFileItem& a_item, bool a_bMakeWritable) {
  if (a_bMakeWritable && !MayRemoveAt(a_iParent, a_item)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "folder of another user, left whole...<%s>",
                a_szName);
    errno = EPERM;
    KeepErrno();
    return nullptr;
  }
  if (a_bMakeWritable && (a_item.u32Native & 0700) != 0700) {
    ChangeModeAt(a_iParent, a_szName, static_cast<mode_t>((a_item.u32Native & 07777) | 0700));
  }
  const int iFd = openat(a_iParent, a_szName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (iFd < 0) {
    KeepErrno();
    return nullptr;
  }
  struct stat st;
  if (fstat(iFd, &st) != 0 || static_cast<uint64_t>(st.st_dev) != a_item.u64Device ||
      static_cast<uint64_t>(st.st_ino) != a_item.u64Inode) {
    close(iFd);
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "folder changed while the tree was walked...<%s>",
                a_szName);
    errno = ESTALE;
    KeepErrno();
    return nullptr;
  }
  OsFileFolder* pfolder = new (std::nothrow) OsFileFolder{iFd};
  if (!pfolder) close(iFd);
  return pfolder;
}

}  // namespace

EOSSTS OsFileDirPlatformParentOpen(const char* a_szPath, OsFileFolder** a_ppfolder, OsFileItem* a_pitem) {
  *a_ppfolder = nullptr;
  std::string szLast;
  OsFd osfd(OsFdOpenParent(OsPlatformNativePath(a_szPath).c_str(), szLast));
  struct stat st {};
  if (!osfd || fstatat(osfd.Get(), szLast.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    KeepErrno();
    if (errno == ELOOP) LogRefusedLink(__LINE__, a_szPath);
    return IsMissing(errno) ? OS_STS_NOFILE : OS_STS_FAILURE;
  }
  OsFileFolder* pfolder = new (std::nothrow) OsFileFolder{osfd.Get()};
  if (!pfolder) return OS_STS_FAILURE;
  osfd.Release();
  ItemFromStat(st, szLast.c_str(), a_pitem);
  *a_ppfolder = pfolder;
  return OS_STS_SUCCESS;
}

OsFileFolder* OsFileDirPlatformFolderOpenAt(OsFileFolder* a_pfolder, const OsFileItem& a_item, bool a_bMakeWritable) {
  return OpenFolderAt(a_pfolder->iFd, a_item.szName.c_str(), a_item, a_bMakeWritable);
}

void OsFileDirPlatformFolderClose(OsFileFolder* a_pfolder) {
  close(a_pfolder->iFd);
  delete a_pfolder;
}

EOSSTS OsFileDirPlatformFolderList(OsFileFolder* a_pfolder, std::vector<OsFileItem>& a_vItems) {
  // A descriptor of its own, so that every listing starts at the beginning.
  const int iList = openat(a_pfolder->iFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* pdir = iList >= 0 ? fdopendir(iList) : nullptr;
  if (!pdir) {
    KeepErrno();
    if (iList >= 0) close(iList);
    return OS_STS_FAILURE;
  }
  std::vector<std::string> vNames;
  errno = 0;
  while (const dirent* pdirent = readdir(pdir)) {
    const std::string szName = pdirent->d_name;
    if (!OsFileIsDotName(szName)) vNames.push_back(szName);
  }
  const int iErrno = errno;
  closedir(pdir);
  if (iErrno != 0) {
    errno = iErrno;
    KeepErrno();
    return OS_STS_FAILURE;
  }
  std::sort(vNames.begin(), vNames.end());
  a_vItems.clear();
  a_vItems.reserve(vNames.size());
  for (std::string& szName : vNames) {
    struct stat st;
    if (fstatat(a_pfolder->iFd, szName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      a_vItems.emplace_back();
      ItemFromStat(st, szName.c_str(), &a_vItems.back());
    } else if (errno != ENOENT) {  // a name removed since the folder was read is passed over
      KeepErrno();
      return OS_STS_FAILURE;
    }
  }
  return OS_STS_SUCCESS;
}

bool OsFileDirPlatformRemoveAt(OsFileFolder* a_pfolder, const OsFileItem& a_item) {
  const bool bFolder = a_item.eosfiletype == OS_FILE_TYPE_DIRECTORY && !a_item.bLink;
  if (unlinkat(a_pfolder->iFd, a_item.szName.c_str(), bFolder ? AT_REMOVEDIR : 0) == 0) return true;
  KeepErrno();
  return false;
}

bool OsFileDirPlatformSetReadOnlyAt(OsFileFolder* a_pfolder, const OsFileItem& a_item, bool a_bReadOnly) {
  if (a_item.bLink) return true;  // a link has no mode of its own
  // A file with another name elsewhere is refused (EMLINK) by the change itself.
  const mode_t modeNew = ReadOnlyMode(a_item, a_bReadOnly);
  return modeNew == static_cast<mode_t>(a_item.u32Native & 07777) ||
         ChangeModeAt(a_pfolder->iFd, a_item.szName.c_str(), modeNew);
}

namespace {

// An item named by the folder that holds it, opened through the walk, and
// its name there.
struct Entry {
  OsFd osfdFolder;
  std::string szName;
};

bool OpenEntry(const char* a_szPath, Entry& a_entry) {
  a_entry.osfdFolder.Reset(OsFdOpenParent(OsPlatformNativePath(a_szPath).c_str(), a_entry.szName));
  if (a_entry.osfdFolder) return true;
  KeepErrno();
  if (errno == ELOOP) LogRefusedLink(__LINE__, a_szPath);
  return false;
}

// Removes what a failed operation made, keeping the reason it failed.
void RemoveKeepingError(const Entry& a_entry) {
  const uint32_t u32Error = OsPlatformLastErrorGet();
  unlinkat(a_entry.osfdFolder.Get(), a_entry.szName.c_str(), 0);
  OsPlatformLastErrorSet(u32Error);
}

}  // namespace

bool OsFileDirPlatformMove(const char* a_szFrom, const char* a_szTo) {
  Entry from, to;
  if (!OpenEntry(a_szFrom, from) || !OpenEntry(a_szTo, to)) return false;
  const int iFrom = from.osfdFolder.Get();
  const int iTo = to.osfdFolder.Get();
  if (renameat2(iFrom, from.szName.c_str(), iTo, to.szName.c_str(), RENAME_NOREPLACE) == 0) return true;
  struct stat st;
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system that cannot refuse the replacement itself.
    if (fstatat(iTo, to.szName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      errno = EEXIST;
    } else if (renameat(iFrom, from.szName.c_str(), iTo, to.szName.c_str()) == 0) {
      return true;
    }
  } else if (errno == EXDEV) {
    // Another file system: a file is copied and then deleted; a folder stays.
    if (fstatat(iFrom, from.szName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      errno = EXDEV;
    } else {
      if (!OsFileDirPlatformCopy(a_szFrom, a_szTo)) return false;
      if (unlinkat(iFrom, from.szName.c_str(), 0) == 0) return true;
      KeepErrno();
      RemoveKeepingError(to);
      return false;
    }
  }
  KeepErrno();
  return false;
}

bool OsFileDirPlatformCopy(const char* a_szFrom, const char* a_szTo) {
  Entry from, to;
  if (!OpenEntry(a_szFrom, from) || !OpenEntry(a_szTo, to)) return false;
  struct stat st;
  if (fstatat(from.osfdFolder.Get(), from.szName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    KeepErrno();
    return false;
  }
  if (S_ISLNK(st.st_mode)) {  // the link itself
    std::vector<char> vTarget(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t sizeLen = readlinkat(from.osfdFolder.Get(), from.szName.c_str(), vTarget.data(), vTarget.size());
    if (sizeLen < 0 || static_cast<size_t>(sizeLen) >= vTarget.size()) {
      if (sizeLen >= 0) errno = ENAMETOOLONG;
      KeepErrno();
      return false;
    }
    vTarget[static_cast<size_t>(sizeLen)] = '\0';
    if (symlinkat(vTarget.data(), to.osfdFolder.Get(), to.szName.c_str()) == 0) return true;
    KeepErrno();
    return false;
  }
  if (!S_ISREG(st.st_mode)) {  // a FIFO or device would be read, not copied
    errno = EINVAL;
    KeepErrno();
    return false;
  }

  const OsFd osfdIn(OsFdOpenFileAt(from.osfdFolder.Get(), from.szName.c_str(), O_RDONLY, OsFdCreate::kNever));
  if (!osfdIn) {
    KeepErrno();
    return false;
  }
  OsFd osfdOut(OsFdOpenFileAt(to.osfdFolder.Get(), to.szName.c_str(), O_WRONLY, OsFdCreate::kNew));
  if (!osfdOut) {
    KeepErrno();
    return false;
  }
  const int iIn = osfdIn.Get();
  const int iOut = osfdOut.Get();
  bool bOk = fstat(iIn, &st) == 0;
  // The kernel copies without passing the data through this process where
  // it can; otherwise a plain read and write loop.
  bool bLoop = false;
  for (bool bFirst = true; bOk;) {
    const ssize_t sizeCopied = copy_file_range(iIn, nullptr, iOut, nullptr, size_t{1} << 30, 0);
    if (sizeCopied > 0) {
      bFirst = false;
      continue;
    }
    if (sizeCopied == 0) break;
    if (errno == EINTR) continue;
    if (bFirst && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL || errno == EBADF ||
                   errno == EPERM)) {
      bLoop = true;
      break;
    }
    bOk = false;
  }
  if (bOk && bLoop) {
    constexpr size_t kBuffer = size_t{1} << 20;
    std::unique_ptr<char[]> pBuffer(new (std::nothrow) char[kBuffer]);
    if (!pBuffer) {
      errno = ENOMEM;
      bOk = false;
    }
    while (bOk) {
      const ssize_t sizeRead = read(iIn, pBuffer.get(), kBuffer);
      if (sizeRead == 0) break;
      if (sizeRead < 0) {
        if (errno == EINTR) continue;
        bOk = false;
        break;
      }
      for (ssize_t sizeDone = 0; bOk && sizeDone < sizeRead;) {
        const ssize_t sizeWritten = write(iOut, pBuffer.get() + sizeDone, static_cast<size_t>(sizeRead - sizeDone));
        if (sizeWritten < 0 && errno != EINTR) bOk = false;
        if (sizeWritten > 0) sizeDone += sizeWritten;
      }
    }
  }
  if (bOk) {
    const timespec ats[2] = {{0, UTIME_OMIT}, st.st_mtim};
    bOk = fchmod(iOut, st.st_mode & 0777) == 0 && futimens(iOut, ats) == 0;
  }
  if (!bOk) KeepErrno();
  if (close(osfdOut.Release()) != 0 && bOk) {
    KeepErrno();
    bOk = false;
  }
  if (!bOk) RemoveKeepingError(to);  // no half copy stays behind
  return bOk;
}

bool OsFileDirPlatformGetCurrentDirectory(std::string& a_szDirectory) {
  std::vector<char> vBuffer(512);
  for (;;) {
    if (getcwd(vBuffer.data(), vBuffer.size())) break;
    if (errno != ERANGE) {
      KeepErrno();
      return false;
    }
    vBuffer.resize(vBuffer.size() * 2);
  }
  a_szDirectory = OsPlatformLibraryPath(vBuffer.data());
  return true;
}

bool OsFileDirPlatformSetCurrentDirectory(const char* a_szDirectory) {
  if (chdir(OsPlatformNativePath(a_szDirectory).c_str()) == 0) return true;
  KeepErrno();
  return false;
}

bool OsFileDirPlatformTempName(const char* a_szDirectory, const char* a_szPrefix, std::string& a_szName) {
  // The prefix's first three characters, never cutting a UTF-8 sequence.
  std::string szPrefix;
  int iCharacters = 0;
  for (const char* p = a_szPrefix; *p; ++p) {
    const bool bLead = (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
    if (bLead && ++iCharacters > 3) break;
    szPrefix += *p;
  }
  const OsFd osfdFolder(OsFdOpenFolder(OsPlatformNativePath(a_szDirectory).c_str(), O_PATH));
  if (!osfdFolder) {
    KeepErrno();
    return false;
  }
  // Six characters of letters and digits, tried until a name is free.
  static std::atomic<uint64_t> s_u64Counter{0};
  constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  uint64_t u64Seed = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32);
  for (int iAttempt = 0; iAttempt < 1000; ++iAttempt) {
    uint64_t u64 = (u64Seed + s_u64Counter.fetch_add(1)) * 0x9E3779B97F4A7C15ull;
    u64 ^= u64 >> 29;
    std::string szName = szPrefix;
    for (int i = 0; i < 6; ++i, u64 /= 62) szName += kDigits[u64 % 62];
    szName += ".tmp";
    const int iFd = OsFdOpenFileAt(osfdFolder.Get(), szName.c_str(), O_RDWR, OsFdCreate::kNew);
    if (iFd >= 0) {
      close(iFd);
      std::string szPath = a_szDirectory;
      if (szPath.empty() || szPath.back() != '\\') szPath += '\\';
      a_szName = szPath + szName;
      return true;
    }
    if (errno != EEXIST) break;
    u64Seed += 0x632BE59BD9B4E019ull;
  }
  KeepErrno();
  return false;
}

void OsFileDirPlatformSettle() {}

namespace {

// Default access list: the owner keeps everything, the owning group and
// everyone else get a_u16Perm (r=4, w=2, x=1).
bool WriteDefaultAcl(int a_iFolder, uint16_t a_u16Perm) {
  struct Entry {
    uint16_t u16Tag, u16Perm;
    uint32_t u32Id;
  };
  constexpr uint32_t kVersion = 2, kUndefinedId = 0xFFFFFFFFu;
  constexpr uint16_t kUserObj = 0x01, kGroupObj = 0x04, kOther = 0x20;
  const Entry aEntries[3] = {{kUserObj, 7, kUndefinedId},
                             {kGroupObj, a_u16Perm, kUndefinedId},
                             {kOther, a_u16Perm, kUndefinedId}};
  // The attribute is little-endian: a 32-bit version, then 8-byte entries.
  unsigned char abValue[4 + sizeof(aEntries)];
  size_t sizetAt = 0;
  const auto put = [&](uint32_t a_u32, size_t a_sizetBytes) {
    for (size_t i = 0; i < a_sizetBytes; ++i) abValue[sizetAt++] = static_cast<unsigned char>(a_u32 >> (8 * i));
  };
  put(kVersion, 4);
  for (const Entry& entry : aEntries) {
    put(entry.u16Tag, 2);
    put(entry.u16Perm, 2);
    put(entry.u32Id, 4);
  }
  if (fsetxattr(a_iFolder, "system.posix_acl_default", abValue, sizeof(abValue), 0) == 0) return true;
  if (errno == ENOTSUP || errno == EOPNOTSUPP) return true;  // no access lists here: the mode bits do
  KeepErrno();
  return false;
}

// The rights for every user: bits added to files and folders, and the
// permissions of the default access list.
struct OpenBits {
  mode_t modeFile;
  mode_t modeFolder;
  uint16_t u16Perm;
};

// Adds the bits to the entry a_szName of a_iParent itself. A folder every
// user can write gets the sticky bit; a file with more than one hard link, a
// link and any other kind of item are left as they are.
bool AddModeAt(int a_iParent, const char* a_szName, const OsFileItem& a_item, const OpenBits& a_bits,
               const std::string& a_szPath) {
  if (a_item.bLink || a_item.eosfiletype == OS_FILE_TYPE_SYSTEM) return true;
  const bool bFolder = a_item.eosfiletype == OS_FILE_TYPE_DIRECTORY;
  const mode_t modeOld = static_cast<mode_t>(a_item.u32Native & 07777);
  mode_t modeNew = modeOld | (bFolder ? a_bits.modeFolder : a_bits.modeFile);
  if (bFolder && (modeNew & S_IWOTH)) modeNew |= S_ISVTX;
  if (modeNew == modeOld || ChangeModeAt(a_iParent, a_szName, modeNew)) return true;
  if (OsPlatformLastErrorGet() == EMLINK) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a file with other hard links, left as it is...<%s>",
                a_szPath.c_str());
    return true;
  }
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "chmod failed...%d <%s>",
              static_cast<int>(OsPlatformLastErrorGet()), a_szPath.c_str());
  return false;
}

// Opens everything in the open folder to every user; goes on past failures.
bool OpenEntries(OsFileFolder* a_pfolder, const std::string& a_szFolder, const OpenBits& a_bits) {
  bool bOk = WriteDefaultAcl(a_pfolder->iFd, a_bits.u16Perm);
  if (!bOk) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "setxattr failed...%d <%s>",
                static_cast<int>(OsPlatformLastErrorGet()), a_szFolder.c_str());
  }
  std::vector<OsFileItem> vItems;
  if (OsFileDirPlatformFolderList(a_pfolder, vItems) != OS_STS_SUCCESS) return false;
  std::string szPath;
  for (const OsFileItem& item : vItems) {
    if (item.bLink) continue;  // never followed, and it has no mode of its own
    if (!OsFilePathJoin(szPath, a_szFolder, item.szName, __LINE__)) {
      bOk = false;
      continue;
    }
    if (!AddModeAt(a_pfolder->iFd, item.szName.c_str(), item, a_bits, szPath)) bOk = false;
    if (item.eosfiletype != OS_FILE_TYPE_DIRECTORY) continue;
    OsFileFolder* pfolder = OpenFolderAt(a_pfolder->iFd, item.szName.c_str(), item, false);
    if (!pfolder || !OpenEntries(pfolder, szPath, a_bits)) bOk = false;
    if (pfolder) OsFileDirPlatformFolderClose(pfolder);
  }
  return bOk;
}

}  // namespace

EOSSTS OsFileDirPlatformSetAccessRights(const char* a_szPath, EOSFILEACCESS a_eosfileaccess) {
  OsFileFolder* pfolderParent = nullptr;
  OsFileItem item;
  if (OsFileDirPlatformParentOpen(a_szPath, &pfolderParent, &item) != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Can't find file to set its access rights: %s",
                a_szPath);
    return OS_STS_FAILURE;
  }
  OpenBits bits{0666, 0777, 7};
  if (a_eosfileaccess == OS_FILE_ACCESS_READ) {
    bits = {0444, 0555, 5};
  } else if (a_eosfileaccess == OS_FILE_ACCESS_WRITE) {
    bits = {0222, 0333, 3};
  }
  bool bOk = true;
  if (item.bLink) {
    // Never followed, and it has no mode of its own.
    LogRefusedLink(__LINE__, a_szPath);
  } else {
    bOk = AddModeAt(pfolderParent->iFd, item.szName.c_str(), item, bits, a_szPath);
    if (item.eosfiletype == OS_FILE_TYPE_DIRECTORY) {
      OsFileFolder* pfolder = OpenFolderAt(pfolderParent->iFd, item.szName.c_str(), item, false);
      if (!pfolder || !OpenEntries(pfolder, a_szPath, bits)) bOk = false;
      if (pfolder) OsFileDirPlatformFolderClose(pfolder);
    }
  }
  OsFileDirPlatformFolderClose(pfolderParent);
  return bOk ? OS_STS_SUCCESS : OS_STS_FAILURE;
}
