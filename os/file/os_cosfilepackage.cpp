// Packages: a folder tree, a file or a pattern packed into one file, and a
// package extracted below a destination folder.
//
// Both targets are little-endian, so a record is read and written as the
// 304 bytes of OsFilePackageChunk.
#include "file/os_cosfile.h"
#include "file/os_cosfiledirplatform.h"
#include "file/os_cosfilesplitplatform.h"

#include "cfg/os_coscfg.h"
#include "log/os_coslog.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kModule = "os_cosfile";
// Only the 8 characters are written and compared; the terminating zero of the literal is never
// stored.
constexpr char kTag[] = "ZORPKG01";
constexpr size_t kTagLength = 8;
// The header is 24 bytes: the 8-byte tag, the header size, the record size (4 bytes each) and the
// 8-byte total of original bytes.
constexpr uint32_t kHeader = 24;
constexpr uint32_t kChunk = sizeof(OsFilePackageChunk);
// A record must hold at least the size and the whole name field.
constexpr uint32_t kChunkMinimum = 8 + 256;
// PackFolder refuses a depth above this, so a source folder at depth 0 can hold 31 nested levels
// below it.
constexpr int32_t kDepthMax = 31;
constexpr int32_t kSectionMain = 1;
constexpr int32_t kTagLogDirectory = 9;
constexpr char kUnable[] = "Unable to package file: eossts=0x%x\r\n";

// Logs the error and never returns success, so callers can write "return Failed(...)" even when
// the status they pass in is OS_STS_SUCCESS.
EOSSTS Failed(int32_t a_lLine, const char* a_szWhat, const char* a_szName, EOSSTS a_eossts = OS_STS_FAILURE) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ERROR, "%s...<%s>", a_szWhat, a_szName);
  return a_eossts == OS_STS_SUCCESS ? OS_STS_FAILURE : a_eossts;
}

// Fields are copied in native byte order at offsets 0, 8, 12 and 16; CheckPackage and the
// Extractor read them back at the same offsets.
void MakeHeader(uint8_t* a_pu8, uint64_t a_u64Total) {
  std::memcpy(a_pu8, kTag, kTagLength);
  std::memcpy(a_pu8 + 8, &kHeader, 4);
  std::memcpy(a_pu8 + 12, &kChunk, 4);
  std::memcpy(a_pu8 + 16, &a_u64Total, 8);
}

// The folder for the job's own files: the log folder, else the folder of
// a_szBeside.
std::string WorkFolder(const char* a_szBeside) {
  COsCfg* poscfg = OsServicesCfg();
  // With no configuration, or an empty log folder item, the package's own folder is used.
  const char* szLog = poscfg ? poscfg->GetItem(kSectionMain, kTagLogDirectory) : nullptr;
  if (szLog && *szLog) return szLog;
  return OsFileFolderOf(a_szBeside);
}

// --- Creating ---------------------------------------------------------------------

struct Packer {
  COsFile osfilePackage;
  std::string szPackage;
  std::string szWork;  // the folder for copies and proxy texts
  bool bIncludeImages = false;
  bool bRecursive = false;
  // Source is run twice. With bWrite false, only sizes are added up; WriteRecord does nothing and
  // Stand makes no copies or proxies.
  bool bWrite = false;  // the second pass
  EOSCOMPRESSION eoscompression = OS_COMPRESSION_AUTO;
  OsFileProgressCallback pfnCallback = nullptr;
  OsFileProgress progress{OS_FILE_PROGRESS_SIZE, {}, 0, 0, 0, 0};
  // This is reset to 0 between the passes. The header total therefore counts the second pass,
  // whose sizes can differ from the first, for example when a copy succeeds only then.
  uint64_t u64Files = 0;  // bytes of the files packed (or, first pass, to pack)

  EOSSTS WriteRecord(const std::string& a_szName, uint64_t a_u64Size, EOSFILETYPE a_eosfiletype,
                     EOSFILEACCESS a_eosfileaccess, const OsTimeRecord& a_accessed, const OsTimeRecord& a_modified) {
    // In the first pass nothing is written.
    if (!bWrite) return OS_STS_SUCCESS;
    OsFilePackageChunk chunk{};
    // The record is zero-filled and memcpy copies no terminator, so a name must leave at least one
    // byte of the name field free for the zero.
    if (a_szName.size() >= sizeof(chunk.szFilename)) return Failed(__LINE__, "Name too long", a_szName.c_str());
    chunk.u64Size = a_u64Size;
    std::memcpy(chunk.szFilename, a_szName.c_str(), a_szName.size());
    chunk.u32OsFileType = uint32_t(a_eosfiletype);
    chunk.u32OsFileAccess = uint32_t(a_eosfileaccess);
    chunk.ostimerecordAccessed = a_accessed;
    chunk.ostimerecordModified = a_modified;
    const EOSSTS eossts = OsFileWriteExactly(&osfilePackage, &chunk, sizeof(chunk));
    return eossts == OS_STS_SUCCESS ? eossts : Failed(__LINE__, "Write failed", szPackage.c_str(), eossts);
  }

  // A file the job cannot open is replaced by a copy, or by a text saying
  // why; a_szUsed names what is packed and a_szMade what the job made.
  EOSSTS Stand(const std::string& a_szPath, std::string& a_szUsed, std::string& a_szMade, uint64_t& a_u64Size) {
    COsFile osfile;
    EOSSTS eossts = osfile.Open(a_szPath.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ);
    a_szUsed = a_szPath;
    // A copy is tried only in the write pass; in the first pass a file that cannot be opened is
    // counted at the length of its proxy text.
    if (eossts != OS_STS_SUCCESS && bWrite) {
      char szCopy[OS_PATH_MAX];
      if (OsFileTempName(szWork.c_str(), szCopy, "cpy", sizeof(szCopy)) == OS_STS_SUCCESS) {
        a_szMade = szCopy;
        // The copy never overwrites: the unique name is taken over only once
        // the empty file made for it is gone.
        OsFileDelete(szCopy, OS_FILE_TYPE_FILE, false);
        const EOSSTS eosstsCopy = OsFileCopy(a_szPath.c_str(), szCopy);
        if (eosstsCopy == OS_STS_SUCCESS) {
          eossts = osfile.Open(szCopy, OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ);
          a_szUsed = szCopy;
        } else {
          eossts = eosstsCopy;
        }
        // A copy that was made but could not be used is deleted at once, so it leaves no file
        // behind.
        if (eossts != OS_STS_SUCCESS) OsFileDelete(szCopy, OS_FILE_TYPE_FILE, false);
      }
    }
    if (eossts != OS_STS_SUCCESS) {
      char szText[64];
      // The proxy text states the open status, and its length becomes the packed size in both
      // passes.
      SStrPrintf(szText, sizeof(szText), kUnable, unsigned(eossts));
      a_u64Size = std::strlen(szText);
      if (!bWrite) return OS_STS_SUCCESS;
      char szProxy[OS_PATH_MAX];
      EOSSTS eosstsProxy = OsFileTempName(szWork.c_str(), szProxy, "pxy", sizeof(szProxy));
      if (eosstsProxy != OS_STS_SUCCESS) return Failed(__LINE__, "Open failed", szWork.c_str(), eosstsProxy);
      a_szMade = szProxy;
      a_szUsed = szProxy;
      // OsFileTempName leaves an empty file under the name, which is why the proxy is opened with
      // OS_FILE_OPEN_EXISTING.
      eosstsProxy = osfile.Open(szProxy, OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_READ);
      if (eosstsProxy == OS_STS_SUCCESS) eosstsProxy = OsFileWriteExactly(&osfile, szText, size_t(a_u64Size));
      return eosstsProxy == OS_STS_SUCCESS ? eosstsProxy : Failed(__LINE__, "Write failed", szProxy, eosstsProxy);
    }
    eossts = osfile.Size64(&a_u64Size);
    return eossts == OS_STS_SUCCESS ? eossts : Failed(__LINE__, "Size64 failed", a_szUsed.c_str(), eossts);
  }

  EOSSTS PackFile(const OsFileInfo& a_info, const std::string& a_szName) {
    std::string szUsed, szMade;
    uint64_t u64Size = 0;
    EOSSTS eossts = Stand(a_info.szPath, szUsed, szMade, u64Size);
    // Every source file adds to u64Files, the pass total used for progress (first pass) and for
    // the header (second pass).
    u64Files += u64Size;
    if (eossts != OS_STS_SUCCESS || !bWrite) return eossts;
    uint64_t u64Record = 0;
    // The record's position is kept so that its size field can be filled in once the compressed
    // length is known.
    eossts = osfilePackage.GetFilePointer64(&u64Record);
    if (eossts == OS_STS_SUCCESS) {
      // The record starts with size 0, and both of its times are the found file's modified time.
      eossts = WriteRecord(a_szName, 0, OS_FILE_TYPE_FILE, a_info.eosfileaccess, a_info.ostimerecordModified,
                           a_info.ostimerecordModified);
    }
    if (eossts == OS_STS_SUCCESS && u64Size > 0) {
      uint64_t u64Written = 0;
      eossts = CompressFile(&osfilePackage, &u64Written, szUsed.c_str(), eoscompression, pfnCallback, &progress);
      if (eossts != OS_STS_SUCCESS) {
        Failed(__LINE__, "Compress failed", szUsed.c_str(), eossts);
      } else if ((eossts = osfilePackage.SetFilePointer64(OS_FILE_POINTER_BEGIN, int64_t(u64Record))) ==
                     OS_STS_SUCCESS &&
                 (eossts = OsFileWriteExactly(&osfilePackage, &u64Written, sizeof(u64Written))) == OS_STS_SUCCESS) {
        eossts = osfilePackage.SetFilePointer64(OS_FILE_POINTER_END, 0);
      }
    } else if (eossts == OS_STS_SUCCESS) {
      // An empty file has no data after its record, but progress is still reported for it.
      eossts = EOSSTS(OsFileProgressReport(pfnCallback, &progress, szUsed.c_str(), 0, 0, 0));
    }
    // The copy or proxy made for this file is removed once its data is in the package.
    if (!szMade.empty()) OsFileDelete(szMade.c_str(), OS_FILE_TYPE_FILE, false);
    return eossts;
  }

  // Packs what the search a_szPattern finds, naming it a_szPrefix\name;
  // a_lDepth counts the folders open above it.
  EOSSTS Walk(const std::string& a_szPattern, const std::string& a_szPrefix, int32_t a_lDepth) {
    OsFileInfo info{};
    EOSSTS eossts = OsFileFindFirst(a_szPattern.c_str(), &info);
    // A search that finds nothing packs nothing and still succeeds.
    if (eossts == OS_STS_NOFILE) return OS_STS_SUCCESS;
    for (; eossts == OS_STS_SUCCESS || eossts == OS_STS_BADARG; eossts = OsFileFindNext(&info)) {
      // The continue still advances the search, because it runs the loop's FindNext.
      if (eossts == OS_STS_BADARG) continue;  // a found path that does not fit: passed over, logged
      const std::string szName = a_szPrefix + "\\" + info.szName;
      EOSSTS eosstsEntry = OS_STS_SUCCESS;
      if (info.eosfiletype == OS_FILE_TYPE_FILE) {
        // The test matches ".jpg" or ".tif" anywhere in the lowercase name, so names such as
        // "a.tiff" or "a.jpg.bak" are skipped too.
        if (!bIncludeImages && (std::strstr(info.szNameLower, ".jpg") || std::strstr(info.szNameLower, ".tif"))) {
          continue;
        }
        eosstsEntry = PackFile(info, szName);
      } else if (info.eosfiletype == OS_FILE_TYPE_DIRECTORY && bRecursive && std::strcmp(info.szName, ".") != 0 &&
                 std::strcmp(info.szName, "..") != 0) {
        eosstsEntry = PackFolder(info, szName, a_lDepth + 1);
      }
      // The first entry that fails closes the search and ends the whole walk with that status.
      if (eosstsEntry != OS_STS_SUCCESS) {
        OsFileFindClose(&info);
        return eosstsEntry;
      }
    }
    OsFileFindClose(&info);
    // The loop ends on the first status other than success or BADARG; only OS_STS_NOFILE, the end
    // of the search, counts as a normal finish.
    return eossts == OS_STS_NOFILE ? OS_STS_SUCCESS : Failed(__LINE__, "FindNext failed", a_szPattern.c_str(), eossts);
  }

  // The opening record, the folder's entries and the closing record.
  EOSSTS PackFolder(const OsFileInfo& a_info, const std::string& a_szName, int32_t a_lDepth) {
    if (a_lDepth > kDepthMax) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Directory depth overflow...<%s> %d", a_info.szPath,
                  a_lDepth);
      return OS_STS_FAILURE;
    }
    // Only the top folder's opening record carries its accessed time; every other folder record
    // carries the modified time twice.
    EOSSTS eossts = WriteRecord(a_szName, 0, OS_FILE_TYPE_DIRECTORY, a_info.eosfileaccess,
                                a_lDepth == 0 ? a_info.ostimerecordAccessed : a_info.ostimerecordModified,
                                a_info.ostimerecordModified);
    // Entries of a folder get the folder's record name as their prefix, so the packed names repeat
    // the tree, such as "top\sub\a.txt".
    if (eossts == OS_STS_SUCCESS) eossts = Walk(std::string(a_info.szPath) + "\\*", a_szName, a_lDepth);
    if (eossts == OS_STS_SUCCESS) {
      // The closing record has the same name, so extraction sets the folder's times again after
      // its entries were created inside it.
      eossts = WriteRecord(a_szName, 0, OS_FILE_TYPE_DIRECTORY, a_info.eosfileaccess, a_info.ostimerecordModified,
                           a_info.ostimerecordModified);
    }
    return eossts;
  }

  // The whole source: a folder, a file or a pattern.
  EOSSTS Source(const char* a_szSource, const std::string& a_szPrefix) {
    // A pattern and a single file are packed with the prefix ".", which gives names such as
    // ".\a.txt"; extraction drops the "." component.
    if (std::strpbrk(a_szSource, "?*")) return Walk(a_szSource, ".", 0);
    OsFileInfo infoSearch{};
    const EOSSTS eossts = OsFileFindFirst(a_szSource, &infoSearch);
    // info is copied out before the close clears the search record, because its fields are needed
    // below.
    OsFileInfo info = infoSearch;  // closing the search clears its record
    OsFileFindClose(&infoSearch);
    if (eossts != OS_STS_SUCCESS) return Failed(__LINE__, "FindFirst failed", a_szSource, eossts);
    // Walking the file's own path finds just that file, so it gets the same naming as a pattern
    // match.
    if (info.eosfiletype == OS_FILE_TYPE_FILE) return Walk(a_szSource, ".", 0);
    if (info.eosfiletype != OS_FILE_TYPE_DIRECTORY) return Failed(__LINE__, "Not a file or folder", a_szSource);
    const std::string szName = a_szPrefix.empty() ? std::string(info.szName) : a_szPrefix + "\\" + info.szName;
    return PackFolder(info, szName, 0);
  }
};

// Checks an existing package before an append: its header and the walk of
// its records, which must end exactly at its end. a_szFirst receives the
// name of its first folder record.
EOSSTS CheckPackage(COsFile& a_osfile, const char* a_szPackage, uint64_t a_u64Size, uint8_t* a_pu8Header,
                    std::string& a_szFirst) {
  // The header is read into the caller's buffer, which OsFilePackageCreate later uses to get the
  // old total and to restore the old header.
  EOSSTS eossts = OsFileReadExactly(&a_osfile, a_pu8Header, kHeader);
  if (eossts != OS_STS_SUCCESS) return Failed(__LINE__, "Read failed", a_szPackage, eossts);
  if (std::memcmp(a_pu8Header, kTag, kTagLength) != 0) return Failed(__LINE__, "Not a package file", a_szPackage);
  uint32_t u32Header = 0, u32Chunk = 0;
  std::memcpy(&u32Header, a_pu8Header + 8, 4);
  std::memcpy(&u32Chunk, a_pu8Header + 12, 4);
  uint64_t u64Position = u32Header;
  // The walk starts at the header size recorded in the file, not at kHeader, and stops as soon as
  // a whole record would no longer fit.
  while (u32Chunk >= kChunkMinimum && u64Position < a_u64Size && a_u64Size - u64Position >= u32Chunk) {
    OsFilePackageChunk chunk{};
    eossts = a_osfile.SetFilePointer64(OS_FILE_POINTER_BEGIN, int64_t(u64Position));
    // Reading min(u32Chunk, kChunk) bytes accepts records longer or shorter than this build's,
    // while the position still advances by the recorded u32Chunk.
    if (eossts == OS_STS_SUCCESS) eossts = OsFileReadExactly(&a_osfile, &chunk, std::min(u32Chunk, kChunk));
    if (eossts != OS_STS_SUCCESS) return Failed(__LINE__, "Error reading chunk", a_szPackage, eossts);
    if (a_szFirst.empty() && chunk.u32OsFileType == OS_FILE_TYPE_DIRECTORY) {
      a_szFirst.assign(chunk.szFilename, strnlen(chunk.szFilename, sizeof(chunk.szFilename)));
    }
    // Data that would run past the end stops the walk, leaving u64Position short of the end so
    // that the check below fails.
    if (chunk.u64Size > a_u64Size - u64Position - u32Chunk) break;
    // For example, a 428-byte file with a 24-byte header, a 304-byte record and 100 data bytes
    // ends with 24 + 304 + 100 = 428, which equals the size.
    u64Position += u32Chunk + chunk.u64Size;
  }
  if (u64Position != a_u64Size) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Corrupt package file...%s (%llu != %llu)",
                a_szPackage, static_cast<unsigned long long>(u64Position), static_cast<unsigned long long>(a_u64Size));
    return OS_STS_FAILURE;
  }
  // The pointer is left at the end, so the appended records follow the old ones.
  return a_osfile.SetFilePointer64(OS_FILE_POINTER_END, 0);
}

// --- Extracting -------------------------------------------------------------------

// The record's name as components below the destination: false for a name
// not terminated in its field, absolute, with a drive or a ".." component.
// "." components and empty ones are dropped.
bool NameComponents(const OsFilePackageChunk& a_chunk, std::vector<std::string>& a_vComponents) {
  // A name that fills its whole field has no terminator and is refused.
  const size_t sizetLength = strnlen(a_chunk.szFilename, sizeof(a_chunk.szFilename));
  if (sizetLength == sizeof(a_chunk.szFilename)) return false;
  const std::string szName(a_chunk.szFilename, sizetLength);
  if (!szName.empty() && OsPlatformIsSeparator(szName[0])) return false;
  // Any ':' is refused, which rules out a drive-letter name such as "C:x".
  if (szName.find(':') != std::string::npos) return false;
  a_vComponents.clear();
  size_t sizetStart = 0;
  // Using <= also handles the text after the last separator. For example, ".\a\b.txt" gives {"a",
  // "b.txt"}, and an empty name gives no components but is still accepted.
  while (sizetStart <= szName.size()) {
    size_t sizetEnd = sizetStart;
    while (sizetEnd < szName.size() && !OsPlatformIsSeparator(szName[sizetEnd])) sizetEnd++;
    const std::string szComponent = szName.substr(sizetStart, sizetEnd - sizetStart);
    if (szComponent == "..") return false;
    for (char c : szComponent) {
      // A component holding any control character below 0x20 refuses the whole name.
      if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    if (!szComponent.empty() && szComponent != ".") a_vComponents.push_back(szComponent);
    sizetStart = sizetEnd + 1;
  }
  return true;
}

struct Extractor {
  std::string szDestination;
  std::string szPackage;
  COsFile osfilePackage;
  COsFile osfileDump;
  bool bKeepExisting = false;
  bool bDump = false;
  bool bExtract = true;  // false: the records are checked and dumped only
  // Only the first directory record may clear an existing target, and only when it has components.
  bool bFirstFolder = true;
  OsFileProgressCallback pfnCallback = nullptr;
  OsFileProgress progress{OS_FILE_PROGRESS_SIZE, {}, 0, 0, 0, 0};

  void Dump(const char* a_szFormat, ...) __attribute__((format(printf, 2, 3))) {
    if (!bDump) return;
    va_list valist;
    va_start(valist, a_szFormat);
    osfileDump.Vprintf(a_szFormat, valist);
    va_end(valist);
  }

  void DumpTime(const char* a_szLabel, const OsTimeRecord& a_time) {
    Dump(" %s%04d/%02d/%02d %02d:%02d:%02d.%03d (%d)\r\n", a_szLabel, a_time.wYear, a_time.wMonth, a_time.wDay,
         a_time.wHour, a_time.wMinute, a_time.wSecond, a_time.wMilliseconds, a_time.wDayOfWeek);
  }

  // The target of a record, checked item by item below the destination: a
  // link or reparse point on the way (or in its place) is refused, never
  // followed.
  EOSSTS Target(const std::vector<std::string>& a_vComponents, std::string& a_szTarget) {
    a_szTarget = szDestination;
    for (const std::string& szComponent : a_vComponents) {
      a_szTarget += "\\" + szComponent;
      if (!OsFilePathFits(a_szTarget.c_str(), __LINE__)) return OS_STS_BADARG;
      OsFileItem item;
      // A component that does not exist yet has nothing to check, and later components cannot
      // exist below it.
      if (OsFileDirPlatformLookup(a_szTarget.c_str(), &item) != OS_STS_SUCCESS) continue;
      // A found item that is a link or a system item stops the extraction before anything is
      // written through it.
      if (item.bLink || item.eosfiletype == OS_FILE_TYPE_SYSTEM) {
        return Failed(__LINE__, "Link or system item in the destination, not followed", a_szTarget.c_str());
      }
    }
    return OS_STS_SUCCESS;
  }

  EOSSTS SetTimes(const std::string& a_szTarget, EOSFILEOPEN a_eosfileopen, const OsFilePackageChunk& a_chunk) {
    COsFile osfile;
    const EOSSTS eossts =
        osfile.Open(a_szTarget.c_str(), a_eosfileopen, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_READWRITE);
    if (eossts != OS_STS_SUCCESS) return Failed(__LINE__, "Open failed", a_szTarget.c_str(), eossts);
    // Failing to set the times is logged but does not fail the record.
    if (osfile.SetFileTimes(&a_chunk.ostimerecordAccessed, &a_chunk.ostimerecordModified) != OS_STS_SUCCESS) {
      Failed(__LINE__, "SetFileTimes failed", a_szTarget.c_str());
    }
    return OS_STS_SUCCESS;
  }

  EOSSTS Folder(const std::vector<std::string>& a_vComponents, const std::string& a_szTarget,
                const OsFilePackageChunk& a_chunk) {
    // When existing files are not kept, the first folder is deleted and made again. A first record
    // named "." or with an empty name leaves the destination itself in place.
    if (bFirstFolder && !bKeepExisting && !a_vComponents.empty()) {
      OsFileItem item;
      if (OsFileDirPlatformLookup(a_szTarget.c_str(), &item) == OS_STS_SUCCESS) {
        OsFileDelete(a_szTarget.c_str(), OS_FILE_TYPE_DIRECTORY, true);
      }
    }
    bFirstFolder = false;
    const EOSSTS eossts = OsFileCreateDirectory(a_szTarget.c_str());
    // A folder that already exists is accepted, so a closing record just sets the times again.
    if (eossts != OS_STS_SUCCESS && eossts != OS_STS_EXISTS) {
      return Failed(__LINE__, "OsFileCreateDirectory failed", a_szTarget.c_str(), eossts);
    }
    return SetTimes(a_szTarget, OS_FILE_OPEN_DIRECTORY, a_chunk);
  }

  EOSSTS File(const std::string& a_szTarget, const OsFilePackageChunk& a_chunk) {
    EOSSTS eossts = OS_STS_SUCCESS;
    if (a_chunk.u64Size > 0) {
      uint64_t u64Expanded = 0;
      // DecompressFile reads the record's data from the package's current position, which Run has
      // set to the start of that data.
      eossts =
          DecompressFile(a_szTarget.c_str(), &u64Expanded, &osfilePackage, a_chunk.u64Size, pfnCallback, &progress);
      if (eossts != OS_STS_SUCCESS) return Failed(__LINE__, "Decompress failed", a_szTarget.c_str(), eossts);
    } else {
      eossts = EOSSTS(OsFileProgressReport(pfnCallback, &progress, a_szTarget.c_str(), 0, 0, 0));
      if (eossts != OS_STS_SUCCESS) return eossts;
      COsFile osfile;
      // An empty file is created, truncating any file already at the target.
      eossts = osfile.Open(a_szTarget.c_str(), OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_READ);
      if (eossts != OS_STS_SUCCESS) return Failed(__LINE__, "Open failed", a_szTarget.c_str(), eossts);
    }
    // Times first: a read-only file cannot be opened to set them afterwards.
    eossts = SetTimes(a_szTarget, OS_FILE_OPEN_EXISTING, a_chunk);
    if (eossts != OS_STS_SUCCESS) return eossts;
    const EOSFILEACCESS eosfileaccess =
        a_chunk.u32OsFileAccess == OS_FILE_ACCESS_READ ? OS_FILE_ACCESS_READ : OS_FILE_ACCESS_READWRITE;
    if (OsFileSetAccess(a_szTarget.c_str(), eosfileaccess, true, 1) != OS_STS_SUCCESS) {
      Failed(__LINE__, "SetAccess failed", a_szTarget.c_str());
    }
    return OS_STS_SUCCESS;
  }

  EOSSTS Run() {
    uint64_t u64Size = 0;
    uint8_t au8Header[kHeader] = {};
    EOSSTS eossts =
        osfilePackage.Open(szPackage.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ);
    if (eossts != OS_STS_SUCCESS) return Failed(__LINE__, "Open failed", szPackage.c_str(), eossts);
    eossts = osfilePackage.Size64(&u64Size);
    if (eossts != OS_STS_SUCCESS) return Failed(__LINE__, "Size64 failed", szPackage.c_str(), eossts);
    // The 16 common bytes come first; they hold the tag and both sizes.
    if (u64Size < 16 || OsFileReadExactly(&osfilePackage, au8Header, 16) != OS_STS_SUCCESS) {
      return Failed(__LINE__, "Read failed", szPackage.c_str());
    }
    uint32_t u32Header = 0, u32Chunk = 0;
    std::memcpy(&u32Header, au8Header + 8, 4);
    std::memcpy(&u32Chunk, au8Header + 12, 4);
    // The common header is dumped before the tag is checked, so a dump also shows a file that is
    // not a package.
    Dump("Package: %s\r\n", szPackage.c_str());
    Dump("\r\n");
    Dump("Package Common Header\r\n");
    Dump(" au8Tag...................%8.8s\r\n", reinterpret_cast<const char*>(au8Header));
    Dump(" u32OsFilePackageHeader...%u\r\n", u32Header);
    Dump(" u32OsFilePackageChunk....%u\r\n", u32Chunk);
    if (std::memcmp(au8Header, kTag, kTagLength) != 0) return Failed(__LINE__, "Not a package file", szPackage.c_str());
    // The header must be at least the common 16 bytes and fit in the file, and a record must hold
    // the size and the whole name field.
    if (u32Header < 16 || u32Header > u64Size || u32Chunk < kChunkMinimum) {
      return Failed(__LINE__, "Corrupt package header", szPackage.c_str());
    }
    // Only the header bytes that both this build and the file know are read. The total is taken
    // only when all 24 bytes are present, and is 0 otherwise.
    const uint32_t u32Known = std::min(u32Header, kHeader);
    if (u32Known > 16 && OsFileReadExactly(&osfilePackage, au8Header + 16, u32Known - 16) != OS_STS_SUCCESS) {
      return Failed(__LINE__, "Read failed", szPackage.c_str());
    }
    uint64_t u64Total = 0;
    if (u32Known >= 24) std::memcpy(&u64Total, au8Header + 16, 8);
    Dump("\r\n");
    Dump("Package Header\r\n");
    Dump(" au8Tag...................%8.8s\r\n", reinterpret_cast<const char*>(au8Header));
    Dump(" u32OsFilePackageHeader...%u\r\n", u32Header);
    Dump(" u32OsFilePackageChunk....%u\r\n", u32Chunk);
    Dump(" u64TotalOriginalBytes....%llu\r\n", static_cast<unsigned long long>(u64Total));
    progress.u64TotalBytes = u64Total;

    int32_t lCount = 0;
    // Records follow the header back to back, each one u32Chunk bytes plus its u64Size data bytes.
    for (uint64_t u64Position = u32Header; u64Position < u64Size;) {
      OsFilePackageChunk chunk{};
      if (u64Size - u64Position < u32Chunk) return Failed(__LINE__, "Error reading chunk", szPackage.c_str());
      eossts = osfilePackage.SetFilePointer64(OS_FILE_POINTER_BEGIN, int64_t(u64Position));
      if (eossts == OS_STS_SUCCESS) eossts = OsFileReadExactly(&osfilePackage, &chunk, std::min(u32Chunk, kChunk));
      if (eossts != OS_STS_SUCCESS) return Failed(__LINE__, "Error reading chunk", szPackage.c_str(), eossts);
      const std::vector<std::string> vNoComponents;
      std::vector<std::string> vComponents;
      // The name is parsed before the checks below, so even a record that is about to be refused
      // appears in the dump.
      const bool bName = NameComponents(chunk, vComponents);
      Dump("\r\n");
      Dump("Package Chunk (count=%d offset=%llu)\r\n", ++lCount, static_cast<unsigned long long>(u64Position));
      Dump(" u64Size..................%llu\r\n", static_cast<unsigned long long>(chunk.u64Size));
      Dump(" szFilename...............%.*s\r\n", 255, chunk.szFilename);
      Dump(" u32OsFileType............%u (%s)\r\n", chunk.u32OsFileType,
           chunk.u32OsFileType == OS_FILE_TYPE_DIRECTORY ? "dir" : "file");
      Dump(" u32OsFileAccess..........%u (%s)\r\n", chunk.u32OsFileAccess,
           chunk.u32OsFileAccess == OS_FILE_ACCESS_READ ? "readonly" : "readwrite");
      DumpTime("ostimerecordAccessed.....", chunk.ostimerecordAccessed);
      DumpTime("ostimerecordModified.....", chunk.ostimerecordModified);
      // The data bound is checked before anything is extracted, so a damaged record stops the run
      // before it is written out.
      if (chunk.u64Size > u64Size - u64Position - u32Chunk) {
        return Failed(__LINE__, "Corrupt package: data runs past the end", szPackage.c_str());
      }
      if (!bName) return Failed(__LINE__, "Refused record name", szPackage.c_str());
      const uint64_t u64Data = u64Position + u32Chunk;
      // The next position is set here, so a dump-only run skips straight to the next record
      // without reading the data.
      u64Position = u64Data + chunk.u64Size;
      if (!bExtract) continue;
      std::string szTarget;
      eossts = Target(vComponents, szTarget);
      if (eossts != OS_STS_SUCCESS) return eossts;
      // The data starts after the whole record, however long the record is.
      eossts = osfilePackage.SetFilePointer64(OS_FILE_POINTER_BEGIN, int64_t(u64Data));
      if (eossts != OS_STS_SUCCESS) return Failed(__LINE__, "SetFilePointer64 failed", szPackage.c_str(), eossts);
      if (chunk.u32OsFileType == OS_FILE_TYPE_DIRECTORY) {
        eossts = Folder(vComponents, szTarget, chunk);
      } else if (vComponents.empty()) {
        eossts = Failed(__LINE__, "File record without a name", szPackage.c_str());
      } else {
        eossts = File(szTarget, chunk);
      }
      if (eossts != OS_STS_SUCCESS) return eossts;
    }
    return OS_STS_SUCCESS;
  }
};

}  // namespace

EOSSTS OsFilePackageCreate(const char* a_szPackage, const char* a_szSource, bool a_bIncludeImages,
                           EOSFILEPACKAGEMODE a_eosfilepackagemode, bool a_bRecursive, EOSCOMPRESSION a_eoscompression,
                           OsFileProgressCallback a_pfnCallback) {
  // The mode must lie in the enum's range from CREATE to APPEND_EXTRA; each append mode writes
  // into the existing file.
  if (!a_szPackage || !a_szSource || a_eosfilepackagemode < OS_FILE_PACKAGE_CREATE ||
      a_eosfilepackagemode > OS_FILE_PACKAGE_APPEND_EXTRA) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Programmer goofed...");
    return OS_STS_BADARG;
  }
  Packer packer;
  packer.szPackage = a_szPackage;
  packer.szWork = WorkFolder(a_szPackage);
  packer.bIncludeImages = a_bIncludeImages;
  packer.bRecursive = a_bRecursive;
  packer.eoscompression = a_eoscompression;
  packer.pfnCallback = a_pfnCallback;

  // A new package is written under a unique name beside its own and takes
  // the name only when whole; an append remembers where the package ended.
  const bool bAppend = a_eosfilepackagemode != OS_FILE_PACKAGE_CREATE;
  std::string szWrite = a_szPackage;
  if (!bAppend) {
    char szTemp[OS_PATH_MAX];
    // The unique name is made in the package's own folder, so the final replace stays within one
    // folder.
    const EOSSTS eossts = OsFileTempName(OsFileFolderOf(a_szPackage).c_str(), szTemp, "pkg", sizeof(szTemp));
    if (eossts != OS_STS_SUCCESS) return Failed(__LINE__, "Open failed", a_szSource, eossts);
    szWrite = szTemp;
  }
  EOSSTS eossts =
      packer.osfilePackage.Open(szWrite.c_str(), bAppend ? OS_FILE_OPEN_ALWAYS : OS_FILE_OPEN_EXISTING,
                                OS_FILE_ACCESS_READWRITE, bAppend ? OS_FILE_SHARE_READWRITE : OS_FILE_SHARE_WRITE);
  if (eossts != OS_STS_SUCCESS) {
    if (!bAppend) OsFileDelete(szWrite.c_str(), OS_FILE_TYPE_FILE, false);
    return Failed(__LINE__, "Open failed", a_szSource, eossts);
  }
  uint64_t u64Old = 0;
  uint8_t au8Old[kHeader] = {};
  std::string szFirst;
  eossts = packer.osfilePackage.Size64(&u64Old);
  if (eossts != OS_STS_SUCCESS) {
    Failed(__LINE__, "Size64 failed", a_szSource, eossts);
  } else if (u64Old > 0) {
    // An existing package is checked first, and error messages name a_szPackage even for the
    // unique file.
    eossts = CheckPackage(packer.osfilePackage, a_szPackage, u64Old, au8Old, szFirst);
    if (eossts != OS_STS_SUCCESS) {
      // Not a sound package: left exactly as it was.
      packer.osfilePackage.Close();
      return eossts;
    }
  }
  std::string szPrefix;
  // APPEND_EXTRA puts the new entries under "extra" in the package's first folder, for example
  // "top\extra\...". With no folder record, there is no prefix.
  if (a_eosfilepackagemode == OS_FILE_PACKAGE_APPEND_EXTRA && !szFirst.empty()) szPrefix = szFirst + "\\extra";

  // First pass: the bytes to pack, for progress.
  if (eossts == OS_STS_SUCCESS) eossts = packer.Source(a_szSource, szPrefix);
  uint64_t u64OldTotal = 0;
  // au8Old was filled by CheckPackage, so its offset 16 holds the old total original bytes.
  if (u64Old > 0) std::memcpy(&u64OldTotal, au8Old + 16, 8);
  uint8_t au8Header[kHeader];
  if (eossts == OS_STS_SUCCESS) {
    packer.progress.u64TotalBytes = packer.u64Files;
    packer.u64Files = 0;
    packer.bWrite = true;
    MakeHeader(au8Header, u64OldTotal);
    // Only an empty file gets a header now; an append keeps the old header until the final rewrite
    // below.
    if (u64Old == 0 && (eossts = OsFileWriteExactly(&packer.osfilePackage, au8Header, kHeader)) != OS_STS_SUCCESS) {
      Failed(__LINE__, "Write failed", a_szSource, eossts);
    }
  }
  // Second pass: the records and data; then the header with the bytes of
  // exactly the files written.
  if (eossts == OS_STS_SUCCESS) eossts = packer.Source(a_szSource, szPrefix);
  if (eossts == OS_STS_SUCCESS) {
    // The final header adds the bytes packed in the second pass to the old total.
    MakeHeader(au8Header, u64OldTotal + packer.u64Files);
    eossts = packer.osfilePackage.SetFilePointer64(OS_FILE_POINTER_BEGIN, 0);
    if (eossts == OS_STS_SUCCESS) eossts = OsFileWriteExactly(&packer.osfilePackage, au8Header, kHeader);
    if (eossts == OS_STS_SUCCESS) eossts = packer.osfilePackage.Flush();
    if (eossts != OS_STS_SUCCESS) Failed(__LINE__, "Write failed", a_szSource, eossts);
  }
  // A failed append to an existing package is cut back to its old size and given back its old
  // header.
  if (eossts != OS_STS_SUCCESS && bAppend && u64Old > 0) {
    // The package as it was: its old end and its old header.
    packer.osfilePackage.SetFilePointer64(OS_FILE_POINTER_BEGIN, int64_t(u64Old));
    packer.osfilePackage.SetEndOfFile();
    packer.osfilePackage.SetFilePointer64(OS_FILE_POINTER_BEGIN, 0);
    OsFileWriteExactly(&packer.osfilePackage, au8Old, kHeader);
  }
  packer.osfilePackage.Close();
  // The unique file replaces the package only once it is complete and closed; if the rename fails,
  // the last error is cleared after logging.
  if (eossts == OS_STS_SUCCESS && !bAppend && !OsFileSplitPlatformReplace(szWrite.c_str(), a_szPackage)) {
    eossts = Failed(__LINE__, "Rename failed", a_szPackage);
    OsPlatformLastErrorSet(0);
  }
  if (eossts != OS_STS_SUCCESS) {
    if (!bAppend) {
      OsFileDelete(szWrite.c_str(), OS_FILE_TYPE_FILE, false);
    } else if (u64Old == 0) {
      // When the append itself created the package, a failure removes it.
      OsFileDelete(a_szPackage, OS_FILE_TYPE_FILE, false);  // made by this append
    }
  }
  return eossts;
}

EOSSTS OsFilePackageExtract(const char* a_szDestination, const char* a_szPackage, bool a_bKeepExisting,
                            OsFileProgressCallback a_pfnCallback, bool a_bDump) {
  if (!a_szDestination || !a_szPackage) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Programmer goofed...");
    return OS_STS_BADARG;
  }
  Extractor extractor;
  char szDestination[OS_PATH_MAX];
  OsFilePathCopy(szDestination, sizeof(szDestination), a_szDestination);
  // The trailing separator is removed so that Target can join each component with a single
  // backslash.
  OsFilePathStripSeparator(szDestination);
  extractor.szDestination = szDestination;
  extractor.szPackage = a_szPackage;
  extractor.bKeepExisting = a_bKeepExisting;
  extractor.bDump = a_bDump;
  extractor.pfnCallback = a_pfnCallback;
  if (a_bDump) {
    COsCfg* poscfg = OsServicesCfg();
    const char* szLog = poscfg ? poscfg->GetItem(kSectionMain, kTagLogDirectory) : nullptr;
    // The dump goes to ospackagedump.txt in the log folder; with no log folder configured, the
    // open is not attempted and the call fails.
    std::string szDump = std::string(szLog ? szLog : "") + "\\ospackagedump.txt";
    const EOSSTS eossts = szLog && *szLog ? extractor.osfileDump.Open(szDump.c_str(), OS_FILE_OPEN_CREATE,
                                                                      OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_READ)
                                          : OS_STS_NOFILE;
    if (eossts != OS_STS_SUCCESS) return Failed(__LINE__, "Open failed", szDump.c_str(), eossts);
  }
  OsFileItem item;
  // A destination that does not exist yet passes; one that exists must be a real folder and not a
  // link.
  if (OsFileDirPlatformLookup(szDestination, &item) == OS_STS_SUCCESS &&
      (item.bLink || item.eosfiletype != OS_FILE_TYPE_DIRECTORY)) {
    return Failed(__LINE__, "Destination not a directory", szDestination);
  }
  return extractor.Run();
}

EOSSTS OsFilePackageDump(const char* a_szPackage, const char* a_szDumpFile) {
  if (!a_szPackage || !a_szDumpFile) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Programmer goofed...");
    return OS_STS_BADARG;
  }
  Extractor extractor;
  extractor.szPackage = a_szPackage;
  extractor.bDump = true;
  // With bExtract false, Run checks and dumps every record and writes nothing, so szDestination is
  // never used.
  extractor.bExtract = false;
  const EOSSTS eossts =
      extractor.osfileDump.Open(a_szDumpFile, OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_READ);
  if (eossts != OS_STS_SUCCESS) return Failed(__LINE__, "Open failed", a_szDumpFile, eossts);
  return extractor.Run();
}
