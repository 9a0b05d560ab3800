// Directory searches filling the caller's OsFileInfo record.
//
// The record's hFind points at a small search object: the platform's open
// search and the absolute folder of the pattern, so that every match gets its
// absolute path even when an earlier one did not fit.
#include "file/os_cosfile.h"
#include "file/os_cosfiledirplatform.h"

#include "log/os_coslog.h"
#include "platform/osplatform.h"
#include "platform/osutf.h"
#include "string/os_cosstring.h"

#include <cstring>
#include <new>

namespace {

constexpr const char* kModule = "os_cosfile";

// Owned through the record's hFind from a successful OsFileFindFirst until OsFileFindClose.
struct OsFileSearch {
  void* hPlatform = nullptr;
  std::string szDirectory;         // absolute, ending in '\'
  // Counted once per search, so FillRecord only has to count each name's units.
  size_t sizetDirectoryUnits = 0;  // its length in UTF-16 units
};

// Pure ASCII has one unit per byte, so conversion runs only when some byte is 0x80 or above.
size_t Utf16Units(const std::string& a_sz) {
  for (const char c : a_sz) {
    if (static_cast<unsigned char>(c) >= 0x80) return OsUtf8ToUtf16(a_sz.data(), a_sz.size(), nullptr, 0);
  }
  return a_sz.size();
}

// The found item into the record; OS_STS_BADARG when its path does not fit
// (szPath is then empty).
EOSSTS FillRecord(OsFileInfo* a_posfileinfo, const OsFileSearch& a_search, const OsFileItem& a_item) {
  OsFileInfo& info = *a_posfileinfo;
  const std::string& szName = a_item.szName;
  const size_t sizetDirectory = a_search.szDirectory.size();
  // Uses the same two limits as OsFilePathFits, applied to directory plus name without building
  // the joined string.
  const bool bFits = sizetDirectory + szName.size() < OS_PATH_MAX &&
                     a_search.sizetDirectoryUnits + Utf16Units(szName) <= OS_PATH_MAX - 2;
  if (bFits) {
    std::memcpy(info.szName, szName.c_str(), szName.size() + 1);
    std::memcpy(info.szPath, a_search.szDirectory.data(), sizetDirectory);
    std::memcpy(info.szPath + sizetDirectory, szName.c_str(), szName.size() + 1);
  } else {
    // The joined text fails the same test and is logged; the result is discarded.
    OsFilePathFits((a_search.szDirectory + szName).c_str(), __LINE__);  // logs the refused path
    // The name is still copied, bounded by its field, so the caller sees which entry was refused.
    SStrCpy(info.szName, sizeof(info.szName), szName.c_str());
    info.szPath[0] = '\0';
  }
  size_t i = 0;
  // Only ASCII capitals are folded; UTF-8 bytes are copied unchanged, so both names share index i.
  for (; info.szName[i]; ++i) {
    const char c = info.szName[i];
    info.szNameLower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  info.szNameLower[i] = '\0';
  // Only the low 32 bits of the 64-bit size are kept.
  info.u32Size = static_cast<uint32_t>(a_item.u64Size);
  info.eosfiletype = a_item.eosfiletype;
  info.eosfileaccess = a_item.bReadOnly ? OS_FILE_ACCESS_READ : OS_FILE_ACCESS_READWRITE;
  info.ostimerecordAccessed = a_item.ostimerecordAccessed;
  info.ostimerecordModified = a_item.ostimerecordModified;
  // BADARG marks a found entry without a path; the search stays open.
  return bFits ? OS_STS_SUCCESS : OS_STS_BADARG;
}

}  // namespace

EOSSTS OsFileFindFirst(const char* a_szFilename, OsFileInfo* a_posfileinfo) {
  if (!a_szFilename) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szFilename is NULL...");
    return OS_STS_BADARG;
  }
  if (!a_posfileinfo) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_posfileinfo is NULL...");
    return OS_STS_BADARG;
  }
  // Zeroing first leaves hFind null on every failure return below.
  std::memset(a_posfileinfo, 0, sizeof(*a_posfileinfo));
  if (!OsFilePathFits(a_szFilename, __LINE__)) return OS_STS_BADARG;

  char szPattern[OS_PATH_MAX];
  OsFilePathCopy(szPattern, sizeof(szPattern), a_szFilename);
  OsFilePathStripSeparator(szPattern);

  // The folder part: everything up to and including the last backslash.
  const char* pszLast = std::strrchr(szPattern, '\\');
  // A pattern with no backslash, such as *.txt, searches the current folder.
  const std::string szFolder =
      pszLast ? std::string(szPattern, static_cast<size_t>(pszLast + 1 - szPattern)) : std::string(".\\");
  std::string szAbsolute;
  if (!OsFileDirPlatformFullPath(szFolder.c_str(), szAbsolute)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "GetFullPathName failed...<%s>", szFolder.c_str());
    return OS_STS_FAILURE;
  }
  // The trailing backslash lets FillRecord append each name directly; a resolved root may already
  // end in one.
  if (szAbsolute.empty() || szAbsolute.back() != '\\') szAbsolute += '\\';
  // If the folder alone does not fit, no match could.
  if (!OsFilePathFits(szAbsolute.c_str(), __LINE__)) return OS_STS_BADARG;

  OsFileSearch* psearch = new (std::nothrow) OsFileSearch;
  if (!psearch) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "no memory for a search...<%s>", szPattern);
    return OS_STS_FAILURE;
  }
  psearch->szDirectory = std::move(szAbsolute);
  psearch->sizetDirectoryUnits = Utf16Units(psearch->szDirectory);

  OsFileItem item;
  // The platform searches the normalised pattern; the absolute folder is used only to build paths.
  const EOSSTS eosstsFind = OsFileDirPlatformFindFirst(szPattern, &psearch->hPlatform, &item);
  if (eosstsFind != OS_STS_SUCCESS) {
    delete psearch;
    // No match is not an error: it is returned unlogged with the last error cleared.
    if (eosstsFind == OS_STS_NOFILE) {
      OsPlatformLastErrorSet(0);
    } else {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "FindFirstFile failed...<%s>", szPattern);
    }
    return eosstsFind;
  }
  a_posfileinfo->hFind = psearch;
  // Even a BADARG result leaves hFind set, so the caller must still close the search.
  return FillRecord(a_posfileinfo, *psearch, item);
}

EOSSTS OsFileFindNext(OsFileInfo* a_posfileinfo) {
  if (!a_posfileinfo) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_posfileinfo is NULL...");
    return OS_STS_BADARG;
  }
  OsFileSearch* psearch = static_cast<OsFileSearch*>(a_posfileinfo->hFind);
  if (!psearch) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "no search is open...");
    return OS_STS_BADARG;
  }
  OsFileItem item;
  // The end of the matches clears the last error; other failures are returned unlogged.
  const EOSSTS eossts = OsFileDirPlatformFindNext(psearch->hPlatform, &item);
  if (eossts != OS_STS_SUCCESS) {
    if (eossts == OS_STS_NOFILE) OsPlatformLastErrorSet(0);
    return eossts;
  }
  return FillRecord(a_posfileinfo, *psearch, item);
}

EOSSTS OsFileFindClose(OsFileInfo* a_posfileinfo) {
  if (!a_posfileinfo) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_posfileinfo is NULL...");
    return OS_STS_BADARG;
  }
  if (OsFileSearch* psearch = static_cast<OsFileSearch*>(a_posfileinfo->hFind)) {
    OsFileDirPlatformFindClose(psearch->hPlatform);
    delete psearch;
  }
  // Zeroing the record makes a second close do nothing.
  std::memset(a_posfileinfo, 0, sizeof(*a_posfileinfo));
  return OS_STS_SUCCESS;
}

int32_t OsFileExists(const char* a_szFilename) {
  if (!a_szFilename) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szFilename is NULL");
    return 0;
  }
  // Left uninitialised here because OsFileFindFirst zeroes it before any return, so the close
  // always sees a zeroed or open record.
  OsFileInfo info;
  const EOSSTS eossts = OsFileFindFirst(a_szFilename, &info);
  OsFileFindClose(&info);
  // Only a match whose path fits counts: a found entry with an over-long path gives 0.
  return eossts == OS_STS_SUCCESS ? 1 : 0;
}
