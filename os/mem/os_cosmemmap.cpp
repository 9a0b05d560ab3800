// Shared and mapped blocks: views of file mappings entered in the table, the
// page-file mappings another process reaches through a link file, moving a
// view, the first-byte lock, flushing, and the release of a mapped block.
//
// Every operation runs under the manager's lock. What the system does lives
// in os_cosmemmapplatform.h; what is decided (modes, flags, sizes, views,
// the link text, the records) is decided here, once for both backends.
//
// Departures from the plain reading of the rules, each to keep memory and
// files safe:
// - Sizes, offsets and view sizes are 32-bit; larger ones are refused.
// - A view never reaches past its mapping: the rest of the mapping from the
//   offset when the whole rest is asked for, and a view size clamped to what
//   lies behind the offset (on OsMemSharedAlloc and on Remap alike).
// - OS_SHAREDALLOC_OPENALWAYS of an existing file never shortens it.
// - A link's maxsize may not exceed what its mapping holds.
// - A failed call leaves the count of blocks held as it was.
// - A copy-on-write block keeps its copy-on-write view when moved.
// - MapFlush and MapCheck of an address that is no mapped block fail.
#include "mem/os_cosmem.h"

#include "cfg/os_coscfg.h"
#include "log/os_coslog.h"
#include "mem/os_cosmemimpl.h"
#include "mem/os_cosmemlink.h"
#include "mem/os_cosmemmapplatform.h"
#include "mem/os_cosmemplatform.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"
#include "sync/os_cossync.h"

#include <cstdlib>
#include <cstring>

namespace {

// The module name under which this file's assertion and debug lines are logged.
constexpr const char* kModule = "os_cosmem";
constexpr int32_t kSectionMain = 1;
// The key of the ForceMemoryMap item in the main section of the configuration.
constexpr int32_t kTagForceMemoryMap = 105;
constexpr int32_t kOsIdWin2K = 7;  // the system id whose default is plain file mappings

// Indexed by the shared mode value. LogMode checks the range 0 to OS_SHAREDMODE_LAST before
// indexing, so the names must follow the mode values in order.
const char* const kModeNames[] = {"OS_SHAREDMODE_UNDEFINED",      "OS_SHAREDMODE_MAPFILEASNEEDED",
                                  "OS_SHAREDMODE_MAPFILEALL",     "OS_SHAREDMODE_MAPPAGEFILEASNEEDED",
                                  "OS_SHAREDMODE_MAPPAGEFILEALL", "OS_SHAREDMODE_LAST"};

// Logs an assertion-level line for this module at the given source line.
template <class... Args>
void Assert(int32_t a_lLine, const char* a_szFormat, Args... a_args) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, a_szFormat, a_args...);
}

// Logs the caller's own file and line, so a failure can be traced back to the call that caused it.
void ErrorHere(const char* a_szFile, int32_t a_lLine) {
  OsLogPrintf(OsServicesLog(), a_szFile, a_lLine, OS_LOG_ERROR, "mem>>> Error occurred here...");
}

// Returns true, after logging, when the manager has no implementation. Every public call here
// checks this first.
bool NullImpl(const COsMemImpl* a_posmemimpl) {
  if (a_posmemimpl) return false;
  Assert(__LINE__, "mem>>> m_posmemimpl is null...");
  return true;
}

// For example, 5000 with a granularity of 4096 gives 8192, and exact multiples stay as they are.
// The granularity must not be zero.
uint64_t RoundUp(uint64_t a_u64, uint64_t a_u64Granularity) {
  return (a_u64 + a_u64Granularity - 1) / a_u64Granularity * a_u64Granularity;
}

// For example, 5000 with a granularity of 4096 gives 4096.
uint64_t RoundDown(uint64_t a_u64, uint64_t a_u64Granularity) { return a_u64 / a_u64Granularity * a_u64Granularity; }

// Holds the manager's lock for a scope, with the blocks that threads handed
// out without it entered first, so the table is whole.
class Locked {
public:
  // With a_bTake false no lock is taken, for callers such as Remap that may already hold it.
  // Pending blocks are entered either way.
  Locked(COsMemImpl& a_osmemimpl, bool a_bTake) : m_plLock(a_bTake ? &a_osmemimpl.m_lLock : nullptr) {
    if (m_plLock) OsSyncLock(m_plLock);
    a_osmemimpl.PendingEnter();
  }
  ~Locked() {
    if (m_plLock) OsSyncUnlock(m_plLock);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

private:
  // Null when no lock was taken, so the destructor releases only what this object took.
  int32_t* m_plLock;
};

// The configured ForceMemoryMap value (a number, decimal or "0x" hex).
int32_t ForceMemoryMap() {
  // Without a configuration or without the item, the value is 0, which leaves the choice to the
  // system default. strtol with base 0 also reads a leading 0 as octal.
  COsCfg* poscfg = OsServicesCfg();
  const char* szForce = poscfg ? poscfg->GetItem(kSectionMain, kTagForceMemoryMap) : nullptr;
  return szForce ? static_cast<int32_t>(std::strtol(szForce, nullptr, 0)) : 0;
}

void LogMode(const char* a_szPrefix, int32_t a_lMode) {
  if (a_lMode >= 0 && a_lMode <= OS_SHAREDMODE_LAST) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "mem>>> %sshared mode is %s", a_szPrefix,
                kModeNames[a_lMode]);
  } else {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "mem>>> %sshared mode is unknown...%d", a_szPrefix,
                a_lMode);
  }
}

// Read-only wins over copy-on-write. Otherwise copy-on-write gives a private view, and every other
// case gets read-write.
OsMemMapAccess Access(bool a_bReadOnly, bool a_bCopy) {
  if (a_bReadOnly) return OsMemMapAccess::kRead;
  return a_bCopy ? OsMemMapAccess::kCopy : OsMemMapAccess::kReadWrite;
}

// The view a mapped block's address lies in: where it starts and its length.
struct ViewSpan {
  char* pcBase;
  size_t sizetLength;
};

// A whole-mapping block was viewed from byte 0, so its view starts sizetOffset bytes before the
// address and spans the whole size. Otherwise the view began at the address rounded down to the
// granularity. For example, an address 0x1234 past a 0x1000 boundary with sizetView 0x100 gives
// that boundary and a length of 0x334. A zero sizetView is left by Remap's view from the start,
// whose address is already aligned; its length falls back to one granularity.
ViewSpan SpanOf(const OsMemRecord& a_osmemrecord, const void* a_pvAddress, size_t a_sizetGranularity) {
  const uintptr_t uptrAddress = reinterpret_cast<uintptr_t>(a_pvAddress);
  if (a_osmemrecord.u32MapFlags & OS_MAPFLAG_WHOLE) {
    return {reinterpret_cast<char*>(uptrAddress - a_osmemrecord.sizetOffset), a_osmemrecord.sizetSize};
  }
  const uintptr_t uptrBase = RoundDown(uptrAddress, a_sizetGranularity);
  const size_t sizetLength = a_osmemrecord.sizetView + (uptrAddress - uptrBase);
  return {reinterpret_cast<char*>(uptrBase), sizetLength ? sizetLength : a_sizetGranularity};
}

// Closes a mapping and its file: the file cut to *a_pu64Cut bytes first when
// that is given (after the mapping, which would hold it at its length), its
// first-byte lock let go, and the file removed when it goes with its block.
void CloseMappingAndFile(OsHandle a_hMapping, OsHandle a_hFile, bool a_bLocked, const char* a_szName, bool a_bRemove,
                         const uint64_t* a_pu64Cut = nullptr) {
  OsMemPlatformMapClose(a_hMapping);
  // The cut is skipped when the block has no file, as for a page-file mapping without a name.
  if (a_pu64Cut && a_hFile != OS_MEM_NO_HANDLE) OsMemPlatformMapFileSetSize(a_hFile, *a_pu64Cut);
  // The first-byte lock is let go before the file is closed, and only when this block holds it.
  if (a_bLocked) OsMemPlatformMapFileUnlock(a_hFile);
  OsMemPlatformMapFileClose(a_hFile, a_szName, a_bRemove);
}

// What one OsMemSharedAlloc has obtained so far; a failure gives it all back.
struct Obtained {
  // Kept as an empty string rather than null, so the log lines and the close always receive a
  // string.
  const char* szName = "";
  OsHandle hFile = OS_MEM_NO_HANDLE;
  OsHandle hMapping = OS_MEM_NO_HANDLE;
  void* pvView = nullptr;
  size_t sizetView = 0;
  bool bLocked = false;
  bool bRemove = false;

  // This works at any stage of an allocation: a missing view is skipped, and handles still at
  // OS_MEM_NO_HANDLE go to the close as they are. The reset afterwards leaves nothing for a second
  // call to give back.
  void GiveBack() {
    if (pvView) OsMemPlatformMapUnview(pvView, sizetView);
    CloseMappingAndFile(hMapping, hFile, bLocked, szName, bRemove);
    *this = Obtained{};
  }
};

// A request to OsMemSharedAlloc, with what the steps decide on the way.
struct Request {
  int32_t eossharedalloc;
  const char* szName;  // null: no file
  uint64_t u64Size;
  uint64_t u64Offset;
  // A positive view size, or 0 and below for the rest of the mapping from the offset. The rest is
  // allowed for OS_SHAREDALLOC_OPEN only.
  int64_t llView;
  int32_t eossharedlock;
  // OS_SHAREDFLAG_* bits. The steps may add WHOLE and PAGEFILE and may clear PAGEFILE again.
  uint8_t u8Flags;
  // Set by SharedAllocLocked; OsMemPlatformMapFileOpen may change it through its pointer.
  bool bReadOnly;
  uint64_t u64Mapped;  // what the mapping holds for a view of "the rest"
};

// Makes the mapping of the shared block: the file's own, a new page-file
// mapping with its link text, or the one a link names. False when it fails
// (logged).
bool MakeMapping(Request& a_request, Obtained& a_obtained, size_t a_sizetGranularity) {
  const char* szName = a_request.szName ? a_request.szName : "";
  const bool bCopy = (a_request.u8Flags & OS_SHAREDFLAG_COPYONWRITE) != 0;
  const bool bPageFile = (a_request.u8Flags & OS_SHAREDFLAG_PAGEFILE) != 0;

  // Only a creation reaches this branch with a file open: SharedAllocLocked clears PAGEFILE when
  // there is no name.
  if (bPageFile && a_request.eossharedalloc == OS_SHAREDALLOC_CREATE) {
    // A creation: the memory from the page file, the named file its link.
    const uint64_t u64Rounded = RoundUp(a_request.u64Size, a_sizetGranularity);
    // The page-file mapping is rounded up to the granularity, for example 5000 to 8192, while the
    // link records the requested 5000 as maxsize.
    a_obtained.hMapping = OsMemPlatformMapCreate(OS_MEM_NO_HANDLE, u64Rounded, OsMemMapAccess::kReadWrite);
    if (a_obtained.hMapping == OS_MEM_NO_HANDLE) {
      Assert(__LINE__, "mem>>> CreateFileMapping (pagefile) failed (size = %d)...<%s>", static_cast<int>(u64Rounded),
             szName);
      return false;
    }
    char szText[OS_MEM_LINK_TEXT];
    // The size fits the 32-bit cast because OsMemSharedAlloc refuses anything above UINT32_MAX.
    const OsMemLink osmemlink{static_cast<uint32_t>(OsPlatformProcessId()),
                              OsMemPlatformMapHandleValue(a_obtained.hMapping),
                              static_cast<uint32_t>(a_request.u64Size)};
    const size_t sizetText = OsMemLinkFormat(osmemlink, szText, sizeof(szText));
    // On failure OsMemLinkFormat has emptied szText. The page-file mapping stays in a_obtained for
    // GiveBack to close.
    if (sizetText == 0) {
      Assert(__LINE__, "mem>>> requested XML link is too large...<%s> %d %d", szText, static_cast<int>(sizetText),
             static_cast<int>(OS_MEM_LINK_TEXT));
      return false;
    }
    // The text and its terminating zero, sizetText + 1 bytes, are written into the named file
    // through a short-lived mapping of their own. The page-file mapping stays the block's mapping.
    const OsHandle hLink = OsMemPlatformMapCreate(a_obtained.hFile, sizetText + 1, OsMemMapAccess::kReadWrite);
    if (hLink == OS_MEM_NO_HANDLE) {
      Assert(__LINE__, "mem>>> CreateFileMapping (link) failed...<%s>", szName);
      return false;
    }
    void* pvLink = OsMemPlatformMapView(hLink, 0, sizetText + 1, OsMemMapAccess::kReadWrite);
    if (!pvLink) {
      Assert(__LINE__, "mem>>> MapViewOfFile failed...<%s> %d %d", szName, 0, static_cast<int>(sizetText + 1));
      OsMemPlatformMapClose(hLink);
      return false;
    }
    std::memcpy(pvLink, szText, sizetText + 1);
    // The text is flushed before the view goes, so it reaches the file that other processes read.
    OsMemPlatformMapFlush(pvLink, sizetText + 1);
    OsMemPlatformMapUnview(pvLink, sizetText + 1);
    OsMemPlatformMapClose(hLink);
    a_request.u64Mapped = a_request.u64Size;
    return true;
  }

  // Any request other than a creation that still carries PAGEFILE reads the file as a possible
  // link. For opens, OpenFile sets the flag on files under OS_MEM_LINK_TEXT.
  if (bPageFile) {
    // An open that may meet a link: read the file first.
    uint64_t u64File = 0;
    OsMemPlatformMapFileSize(a_obtained.hFile, &u64File);
    // A file this large cannot be a link, and since a link was asked for, the request fails.
    if (u64File >= OS_MEM_LINK_TEXT) {
      Assert(__LINE__, "XML link overflow...(got %d, but only have %d)", static_cast<int>(u64File),
             static_cast<int>(OS_MEM_LINK_TEXT));
      return false;
    }
    // Access(true, ...) always gives a read-only mapping of the file's present length. For an
    // ordinary small file, this mapping becomes the block's own.
    a_obtained.hMapping = OsMemPlatformMapCreate(a_obtained.hFile, u64File, Access(true, bCopy));
    if (a_obtained.hMapping == OS_MEM_NO_HANDLE) {
      Assert(__LINE__, "mem>>> CreateFileMapping failed...<%s>", szName);
      return false;
    }
    const size_t sizetFile = static_cast<size_t>(u64File);
    void* pvFile = OsMemPlatformMapView(a_obtained.hMapping, 0, sizetFile, OsMemMapAccess::kRead);
    if (!pvFile) {
      Assert(__LINE__, "mem>>> MapViewOfFile failed...<%s> %d %d", szName, 0, static_cast<int>(sizetFile));
      return false;
    }
    // The zero-filled copy passes the parser at most u64File bytes, followed by zeros.
    char szText[OS_MEM_LINK_TEXT] = {};
    std::memcpy(szText, pvFile, sizetFile);
    OsMemPlatformMapUnview(pvFile, sizetFile);
    OsMemLink osmemlink{};
    const EOSMEMLINK eosmemlink = OsMemLinkParse(szText, sizetFile, &osmemlink);
    // When the file is not a link, PAGEFILE is cleared so the block is recorded as an ordinary
    // file, and "the rest" is the file's length.
    if (eosmemlink == OS_MEM_LINK_NOTLINK) {
      // An ordinary small file, mapped through this read-only mapping.
      a_request.u8Flags &= static_cast<uint8_t>(~OS_SHAREDFLAG_PAGEFILE);
      a_request.u64Mapped = u64File;
      return true;
    }
    // For a link, the mapping of the text is closed now and its handle cleared, so GiveBack will
    // not close it again. The handle is replaced by the mapping the link names.
    OsMemPlatformMapClose(a_obtained.hMapping);
    a_obtained.hMapping = OS_MEM_NO_HANDLE;
    const char* szFailure = nullptr;
    // OS_MEM_LINK_TOOLARGE cannot come back here because of the size check above, and
    // OS_MEM_LINK_OK leaves szFailure null.
    switch (eosmemlink) {
      case OS_MEM_LINK_NOPID: szFailure = "mem>>> failed to find the pid...<%s> <%s>"; break;
      case OS_MEM_LINK_NOMAPHANDLE: szFailure = "mem>>> failed to find the maphandle...<%s> <%s>"; break;
      case OS_MEM_LINK_NOMAXSIZE: szFailure = "mem>>> failed to find the maxsize...<%s> <%s>"; break;
      case OS_MEM_LINK_BADPID: szFailure = "mem>>> failed to convert pid...<%s> <%s>"; break;
      case OS_MEM_LINK_BADMAPHANDLE: szFailure = "mem>>> failed to convert maphandle...<%s> <%s>"; break;
      case OS_MEM_LINK_BADMAXSIZE: szFailure = "mem>>> failed to convert maxsize...<%s> <%s>"; break;
      default: break;
    }
    if (szFailure) {
      Assert(__LINE__, szFailure, szName, szText);
      return false;
    }
    uint64_t u64Held = 0;
    // On kDone the platform has set a_obtained.hMapping to the creator's mapping and u64Held to
    // what that mapping holds.
    switch (OsMemPlatformMapLinkOpen(osmemlink.u32Pid, osmemlink.u32MapHandle, a_obtained.hFile, &a_obtained.hMapping,
                                     &u64Held)) {
      case OsMemLinkReach::kNoProcess:
        Assert(__LINE__, "mem>>> OpenProcess failed...<%s> <%s>", szName, szText);
        return false;
      case OsMemLinkReach::kNoHandle:
        Assert(__LINE__, "mem>>> DuplicateHandle failed...<%s> <%s>", szName, szText);
        return false;
      case OsMemLinkReach::kDone: break;
    }
    if (osmemlink.u32MaxSize > u64Held) {
      // The text is anyone's: it may not claim more than the mapping holds.
      Assert(__LINE__, "mem>>> maxsize is larger than the mapping...<%s> <%s>", szName, szText);
      return false;
    }
    // From here the block's size is the link's maxsize, whatever size the caller asked for, and
    // "the rest" is measured against it.
    a_request.u64Size = osmemlink.u32MaxSize;
    a_request.u64Mapped = osmemlink.u32MaxSize;
    return true;
  }

  // An ordinary mapping of the file, or of the page file without a name.
  const uint64_t u64Mapping = a_request.bReadOnly ? a_request.u64Size : RoundUp(a_request.u64Size, a_sizetGranularity);
  a_obtained.hMapping = OsMemPlatformMapCreate(a_obtained.hFile, u64Mapping, Access(a_request.bReadOnly, bCopy));
  if (a_obtained.hMapping == OS_MEM_NO_HANDLE) {
    Assert(__LINE__, "mem>>> CreateFileMapping failed...<%s>", szName);
    return false;
  }
  // With a file, "the rest" is what the file holds after OpenFile. The requested size stays when
  // the file's size cannot be read.
  a_request.u64Mapped = a_request.u64Size;
  if (a_obtained.hFile != OS_MEM_NO_HANDLE) {
    uint64_t u64File = 0;
    if (OsMemPlatformMapFileSize(a_obtained.hFile, &u64File)) a_request.u64Mapped = u64File;
  }
  return true;
}

// Opens the named file, locks it as asked and sets its size (steps of a
// named block before the mapping). False when it fails (logged).
bool OpenFile(Request& a_request, Obtained& a_obtained, size_t a_sizetGranularity) {
  // iDisposition serves only the failure log line.
  OsMemMapOpen osmemmapopen = OsMemMapOpen::kOpen;
  int iDisposition = 3;
  switch (a_request.eossharedalloc) {
    case OS_SHAREDALLOC_CREATEFILE:
      osmemmapopen = OsMemMapOpen::kCreate;
      iDisposition = 2;
      break;
    case OS_SHAREDALLOC_CREATE:
      osmemmapopen = OsMemMapOpen::kCreateTemp;
      iDisposition = 2;
      break;
    case OS_SHAREDALLOC_OPEN:
      osmemmapopen = OsMemMapOpen::kOpen;
      iDisposition = 3;
      break;
    case OS_SHAREDALLOC_OPENALWAYS:
      osmemmapopen = OsMemMapOpen::kOpenAlways;
      iDisposition = 4;
      break;
    default: Assert(__LINE__, "mem>>> Unrecognized a_eossharedalloc...<%d>", a_request.eossharedalloc); return false;
  }
  bool bExisted = false;
  // Reports through its pointers whether the file existed, and may change bReadOnly.
  a_obtained.hFile = OsMemPlatformMapFileOpen(a_request.szName, osmemmapopen, &a_request.bReadOnly, &bExisted);
  if (a_obtained.hFile == OS_MEM_NO_HANDLE) {
    Assert(__LINE__, "mem>>> CreateFile failed...<%s> %d", a_request.szName, iDisposition);
    return false;
  }
  // Only a creation, which opens a temporary file, removes that file together with its block.
  a_obtained.bRemove = osmemmapopen == OsMemMapOpen::kCreateTemp;

  switch (a_request.eossharedlock) {
    case OS_SHAREDLOCK_NONE: break;
    case OS_SHAREDLOCK_CREATOR:
      // OS_SHAREDLOCK_CREATOR takes the lock only when this call made the file.
      if (bExisted) break;
      [[fallthrough]];
    case OS_SHAREDLOCK_ALWAYS:
      // Held elsewhere is no failure: the block is simply not marked locked.
      a_obtained.bLocked = OsMemPlatformMapFileLock(a_obtained.hFile);
      break;
    default: Assert(__LINE__, "mem>>> Unrecognized a_eossharedlock...<%d>", a_request.eossharedlock); return false;
  }

  uint64_t u64File = 0;
  OsMemPlatformMapFileSize(a_obtained.hFile, &u64File);
  const bool bOpen = a_request.eossharedalloc == OS_SHAREDALLOC_OPEN;
  // An open with size 0 takes the file's present size.
  if (bOpen && a_request.u64Size == 0) a_request.u64Size = u64File;
  // An open of a file under OS_MEM_LINK_TEXT may meet a link, so MakeMapping reads it as one
  // unless NOPAGEFILE or NOLINK forbids it.
  if (bOpen && u64File < OS_MEM_LINK_TEXT && !(a_request.u8Flags & (OS_SHAREDFLAG_NOPAGEFILE | OS_SHAREDFLAG_NOLINK))) {
    a_request.u8Flags |= OS_SHAREDFLAG_PAGEFILE;
  }
  // The size is set on creations and on OPENALWAYS, and on opens only with SETSIZE. It is never
  // set for page-file requests, whose file holds only the link.
  if (!(a_request.u8Flags & OS_SHAREDFLAG_PAGEFILE) && (!bOpen || (a_request.u8Flags & OS_SHAREDFLAG_SETSIZE))) {
    const uint64_t u64Rounded = RoundUp(a_request.u64Size, a_sizetGranularity);
    // For example, OPENALWAYS of a 20000-byte file asking 5000 rounds to 8192 and keeps the file
    // at 20000. A failed size change is logged but does not fail the call.
    const bool bKeep = a_request.eossharedalloc == OS_SHAREDALLOC_OPENALWAYS && u64File > u64Rounded;
    switch (bKeep ? OsMemSetSize::kDone : OsMemPlatformMapFileSetSize(a_obtained.hFile, u64Rounded)) {
      case OsMemSetSize::kPointerFailed:
        Assert(__LINE__, "mem>>> SetFilePointer failed...%d", static_cast<int>(u64Rounded));
        break;
      case OsMemSetSize::kEndFailed: Assert(__LINE__, "mem>>> SetEndOfFile failed..."); break;
      case OsMemSetSize::kDone: break;
    }
  }
  return true;
}

// The rest of OsMemSharedAlloc, under the manager's lock. Null on failure
// (logged, with everything obtained given back).
void* SharedAllocLocked(COsMemImpl& a_osmemimpl, Request& a_request, int32_t a_lForce, const char* a_szFile,
                        int32_t a_lLine) {
  // The call counts are raised first. A failure below takes back only CC, so the count of blocks
  // held stays as it was.
  ++a_osmemimpl.m_u32AC;
  ++a_osmemimpl.m_u32CC;

  const int32_t lMode = a_osmemimpl.m_lSharedMode;
  // Force bit 0x1 or either "ALL" mode maps the whole block from byte 0 rather than only the
  // requested view.
  if ((a_lForce & 0x1) || lMode == OS_SHAREDMODE_MAPFILEALL || lMode == OS_SHAREDMODE_MAPPAGEFILEALL) {
    a_request.u8Flags |= OS_SHAREDFLAG_WHOLE;
  }
  // Force bit 0x2 or either page-file mode turns a creation into page-file memory with a link
  // file, unless NOPAGEFILE is set.
  if (a_request.eossharedalloc == OS_SHAREDALLOC_CREATE && !(a_request.u8Flags & OS_SHAREDFLAG_NOPAGEFILE) &&
      ((a_lForce & 0x2) || lMode == OS_SHAREDMODE_MAPPAGEFILEASNEEDED || lMode == OS_SHAREDMODE_MAPPAGEFILEALL)) {
    a_request.u8Flags |= OS_SHAREDFLAG_PAGEFILE;
  }
  // Only opens with READONLY are read-only; creations are always writable.
  a_request.bReadOnly = a_request.eossharedalloc == OS_SHAREDALLOC_OPEN && (a_request.u8Flags & OS_SHAREDFLAG_READONLY);

  const size_t sizetGranularity = a_osmemimpl.m_sizetGranularity;
  Obtained obtained;
  obtained.szName = a_request.szName ? a_request.szName : "";
  bool bDone = true;
  if (a_request.szName) {
    bDone = OpenFile(a_request, obtained, sizetGranularity);
  } else {
    // No file: memory of this process only, and never a link.
    a_request.u8Flags &= static_cast<uint8_t>(~OS_SHAREDFLAG_PAGEFILE);
  }
  // MakeMapping runs only when the file step succeeded, and a false result skips the view below.
  bDone = bDone && MakeMapping(a_request, obtained, sizetGranularity);

  // The view.
  const bool bWhole = (a_request.u8Flags & OS_SHAREDFLAG_WHOLE) != 0;
  const bool bCopy = (a_request.u8Flags & OS_SHAREDFLAG_COPYONWRITE) != 0;
  const uint64_t u64Size = a_request.u64Size;
  const uint64_t u64Offset = a_request.u64Offset;
  uint64_t u64View = 0;
  // A given view is clamped to the size and to what lies behind the offset. For example, size
  // 10000, offset 8000 and view 5000 give 2000.
  if (a_request.llView > 0) {
    u64View = static_cast<uint64_t>(a_request.llView);
    if (u64View > u64Size) u64View = u64Size;
    if (u64Offset < u64Size && u64View > u64Size - u64Offset) u64View = u64Size - u64Offset;
  } else if (a_request.u64Mapped > u64Offset) {
    u64View = a_request.u64Mapped - u64Offset;
  }
  char* pcAddress = nullptr;
  if (bDone) {
    const OsMemMapAccess osmemmapaccess = Access(a_request.bReadOnly, bCopy);
    // The whole block is viewed from byte 0, and the address points into it at the offset. Nothing
    // is mapped when the offset lies at or past the end.
    if (bWhole) {
      obtained.sizetView = static_cast<size_t>(u64Size);
      obtained.pvView = u64Offset < u64Size
                            ? OsMemPlatformMapView(obtained.hMapping, 0, obtained.sizetView, osmemmapaccess)
                            : nullptr;
      if (obtained.pvView) pcAddress = static_cast<char*>(obtained.pvView) + u64Offset;
    } else {
      // For example, offset 5000 with granularity 4096 and view 1000 maps 1904 bytes from 4096 and
      // returns the view plus 904.
      const uint64_t u64Aligned = RoundDown(u64Offset, sizetGranularity);
      obtained.sizetView = static_cast<size_t>(u64View + (u64Offset - u64Aligned));
      obtained.pvView =
          u64View ? OsMemPlatformMapView(obtained.hMapping, u64Aligned, obtained.sizetView, osmemmapaccess) : nullptr;
      if (obtained.pvView) pcAddress = static_cast<char*>(obtained.pvView) + (u64Offset - u64Aligned);
    }
    if (!pcAddress) {
      Assert(__LINE__, "mem>>> MapViewOfFile failed...<%s> %d %d", obtained.szName, static_cast<int>(u64Offset),
             static_cast<int>(a_request.llView));
      bDone = false;
    }
  }

  int32_t lSlot = -1;
  if (bDone) {
    // The table entry keys the block by the returned address, which is what every Map* call and
    // Remap look up.
    lSlot = a_osmemimpl.SlotEnter(pcAddress, OS_MEM_METHOD_MEMORYMAP, static_cast<size_t>(u64Size));
    if (lSlot < 0) {
      Assert(__LINE__, "mem>>> No free slots...");
      Assert(__LINE__, "mem>>> Manage failed...<%s>", obtained.szName);
      bDone = false;
    }
  }
  // Failure path: everything obtained is given back, CC is restored, and the table is dumped
  // before the report.
  if (!bDone) {
    ErrorHere(a_szFile, a_lLine);
    obtained.GiveBack();
    --a_osmemimpl.m_u32CC;
    OsMemDumpLocked(&a_osmemimpl, nullptr);
    OsMemSystemReport(OS_MEM_CRASH_REPORT);
    return nullptr;
  }

  OsMemRecord& record = a_osmemimpl.m_aosmemrecord[lSlot];
  // The offset and view size are kept so SpanOf and MapFlush can find the view again from the
  // block's address.
  record.sizetOffset = static_cast<size_t>(u64Offset);
  record.sizetView = static_cast<size_t>(u64View);
  record.hFile = obtained.hFile;
  record.hMapping = obtained.hMapping;
  // The record keeps how the block was made, so Remap, the Map* calls and OsMemMapRelease act on
  // it without the request.
  record.u32MapFlags = (obtained.bLocked ? OS_MAPFLAG_LOCKED : 0) | (bWhole ? OS_MAPFLAG_WHOLE : 0) |
                       (a_request.bReadOnly ? OS_MAPFLAG_READONLY : 0) | (bCopy ? OS_MAPFLAG_COPYONWRITE : 0) |
                       ((a_request.u8Flags & OS_SHAREDFLAG_TRUNCATE) ? OS_MAPFLAG_TRUNCATE : 0) |
                       (obtained.bRemove ? OS_MAPFLAG_REMOVE : 0);
  SStrCpy(record.szName, OS_MEM_NAME_MAX, obtained.szName);
  // CB adds up the sizes of all blocks held.
  a_osmemimpl.m_sizetCB += static_cast<size_t>(u64Size);
  if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), a_szFile, a_lLine, OS_LOG_MEM_VIRTUAL,
                "mem>>> f+   AD:%s   SZ:%-9zu  AC:%-6u  FC:%-6u  CC:%-6u  CB:%-9zu  PB:%-9zu %s",
                OsMemPointerText(pcAddress).c_str(), record.sizetSize, a_osmemimpl.m_u32AC, a_osmemimpl.m_u32FC,
                a_osmemimpl.m_u32CC, a_osmemimpl.m_sizetCB, a_osmemimpl.m_sizetPB, record.szName);
  }
  return pcAddress;
}

// The slot of a mapped block for the Map* calls, or -1 after the log lines
// (with the caller's position when a_bHere).
int32_t MappedSlot(const COsMemImpl& a_osmemimpl, const void* a_pvMem, bool a_bHere, const char* a_szFile,
                   int32_t a_lLine) {
  // Refused when the address is no block, or is a block made by another method.
  const int32_t lSlot = a_osmemimpl.SlotFind(a_pvMem);
  if (lSlot < 0) {
    Assert(__LINE__, "mem>>> Manage didn't find mapping...");
  } else if (a_osmemimpl.m_aosmemrecord[lSlot].eosmemtype != OS_MEM_METHOD_MEMORYMAP) {
    Assert(__LINE__, "mem>>> This isn't a memory mapped pointer...");
  } else {
    return lSlot;
  }
  if (a_bHere) ErrorHere(a_szFile, a_lLine);
  return -1;
}

bool NullAddress(const void* a_pvMem) {
  if (a_pvMem) return false;
  Assert(__LINE__, "mem>>> a_pvMem is NULL...");
  return true;
}

}  // namespace

void* COsMem::OsMemSharedAlloc(int32_t a_eossharedalloc, const char* a_szName, uint64_t a_u64Size, uint64_t a_u64Offset,
                               int64_t a_llView, int32_t a_eossharedlock, uint8_t a_u8Flags, const char* a_szFile,
                               int32_t a_lLine) {
  if (NullImpl(m_posmemimpl)) return nullptr;
  // A view size of 0 or below asks for the rest of the mapping, which is only allowed for opens.
  if (a_eossharedalloc != OS_SHAREDALLOC_OPEN && a_llView <= 0) {
    Assert(__LINE__, "mem>>> a_sizetView can only be -1 for OS_SHAREDALLOC_OPEN...");
    ErrorHere(a_szFile, a_lLine);
    return nullptr;
  }
  // Checked before anything is obtained, so the later 32-bit casts and the link's maxsize cannot
  // be cut short.
  if (a_u64Size > UINT32_MAX || a_u64Offset > UINT32_MAX || a_llView > static_cast<int64_t>(UINT32_MAX)) {
    Assert(__LINE__, "mem>>> sizes and offsets of a shared block are 32-bit...");
    ErrorHere(a_szFile, a_lLine);
    return nullptr;
  }
  COsMemImpl& osmemimpl = *m_posmemimpl;
  // What the first block decides comes from the configuration and the
  // system, read before the manager's lock is taken.
  const int32_t lForce = ForceMemoryMap();
  int32_t lMode = 0;
  {
    // The lock is held briefly, only to read the current mode.
    Locked locked(osmemimpl, true);
    lMode = osmemimpl.m_lSharedMode;
  }
  // With no mode yet, a non-zero ForceMemoryMap value becomes the mode itself; otherwise the
  // system id chooses the default.
  if (lMode == OS_SHAREDMODE_UNDEFINED) {
    const int32_t lPlatform = GetCfgInfoInt(OS_CFGINFO_OS_PLATFORM, 0);
    const int32_t lOsId = GetCfgInfoInt(OS_CFGINFO_OS_ID, 0);
    if (OsLogDebugOn()) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "mem>>> ForceMemoryMap=%d Platform=%d Windows=%d",
                  lForce, lPlatform, lOsId);
    }
    if (lForce != 0) {
      lMode = lForce;
    } else {
      lMode = lOsId == kOsIdWin2K ? OS_SHAREDMODE_MAPFILEASNEEDED : OS_SHAREDMODE_MAPPAGEFILEASNEEDED;
    }
  }

  Locked locked(osmemimpl, true);
  // Another thread may have set the mode while the lock was free, so it is written only if still
  // undefined, and this call's choice may go unused.
  if (osmemimpl.m_lSharedMode == OS_SHAREDMODE_UNDEFINED) {
    osmemimpl.m_lSharedMode = lMode;
    if (OsLogDebugOn()) LogMode("", lMode);
  }
  Request request{a_eossharedalloc, a_szName, a_u64Size, a_u64Offset, a_llView, a_eossharedlock, a_u8Flags, false, 0};
  return SharedAllocLocked(osmemimpl, request, lForce, a_szFile, a_lLine);
}

void* COsMem::Remap(void* a_pvMem, uint64_t a_u64Offset, uint64_t a_u64View, const char* a_szFile, int32_t a_lLine,
                    uint8_t a_bLock) {
  if (NullImpl(m_posmemimpl)) return nullptr;
  COsMemImpl& osmemimpl = *m_posmemimpl;
  // With a_bLock zero the caller must already hold the manager's lock.
  Locked locked(osmemimpl, a_bLock != 0);
  const int32_t lSlot = MappedSlot(osmemimpl, a_pvMem, true, a_szFile, a_lLine);
  if (lSlot < 0) return nullptr;
  OsMemRecord& record = osmemimpl.m_aosmemrecord[lSlot];
  // A failed remap closed this block's mapping and file, so only its release is left.
  if (record.u32MapFlags & OS_MAPFLAG_NOVIEW) {
    Assert(__LINE__, "mem>>> the block has no view since a failed remap...<%s>", record.szName);
    ErrorHere(a_szFile, a_lLine);
    return nullptr;
  }
  const uint64_t u64Size = record.sizetSize;
  // The offset must lie inside the block. For a page-file link the block's size is the link's
  // maxsize.
  if (a_u64Offset >= u64Size) {
    Assert(__LINE__, "mem>>> The offset is larger than the file...");
    ErrorHere(a_szFile, a_lLine);
    return nullptr;
  }
  const size_t sizetGranularity = osmemimpl.m_sizetGranularity;
  // Never past the mapping: what lies behind the offset at most.
  const uint64_t u64Count = a_u64View < u64Size - a_u64Offset ? a_u64View : u64Size - a_u64Offset;
  char* pcNew = nullptr;
  uint64_t u64NewOffset = a_u64Offset, u64NewView = u64Count;
  if (record.u32MapFlags & OS_MAPFLAG_WHOLE) {
    // The whole mapping is viewed already, so moving is pointer arithmetic: back by the old
    // offset, then forward by the new one.
    pcNew = static_cast<char*>(a_pvMem) + a_u64Offset - record.sizetOffset;
  } else {
    const ViewSpan viewspan = SpanOf(record, a_pvMem, sizetGranularity);
    // The old view goes first. Its failure is logged, and the call goes on to make the new view.
    if (!OsMemPlatformMapUnview(viewspan.pcBase, viewspan.sizetLength)) {
      Assert(__LINE__, "mem>>> UnmapViewOfFile failed...we'll keep going...");
      ErrorHere(a_szFile, a_lLine);
    }
    const bool bReadOnly = (record.u32MapFlags & OS_MAPFLAG_READONLY) != 0;
    const OsMemMapAccess osmemmapaccess = Access(bReadOnly, (record.u32MapFlags & OS_MAPFLAG_COPYONWRITE) != 0);
    // uAccessCode appears only in the log lines.
    const unsigned uAccessCode = bReadOnly ? 4 : 6;
    if (a_u64View != 0) {
      const uint64_t u64Aligned = RoundDown(a_u64Offset, sizetGranularity);
      const size_t sizetViewed = static_cast<size_t>(u64Count + (a_u64Offset - u64Aligned));
      char* pcView = static_cast<char*>(OsMemPlatformMapView(record.hMapping, u64Aligned, sizetViewed, osmemmapaccess));
      if (pcView) {
        pcNew = pcView + (a_u64Offset - u64Aligned);
      } else {
        Assert(__LINE__,
               "mem>>> MapViewOfFile failed...<%s> 0x%0x uoff=%llu uview=%llu coff=%llu cview=%llu pagesize=%llu "
               "aview=%llu size=%llu",
               record.szName, uAccessCode, static_cast<unsigned long long>(a_u64Offset),
               static_cast<unsigned long long>(a_u64View), static_cast<unsigned long long>(u64Aligned),
               static_cast<unsigned long long>(u64Count), static_cast<unsigned long long>(sizetGranularity - 1),
               static_cast<unsigned long long>(sizetViewed), static_cast<unsigned long long>(u64Size));
      }
    } else {
      // One granularity's worth from the start, or the whole block when smaller.
      const size_t sizetViewed = static_cast<size_t>(u64Size < sizetGranularity ? u64Size : sizetGranularity);
      // A view size of 0 maps from byte 0. The record's offset and view are set to 0, which SpanOf
      // reads as one granularity.
      pcNew = static_cast<char*>(OsMemPlatformMapView(record.hMapping, 0, sizetViewed, osmemmapaccess));
      u64NewOffset = 0;
      u64NewView = 0;
      if (!pcNew) {
        Assert(__LINE__, "mem>>> MapViewOfFile failed...<%s> 0x%08x %llu", record.szName, uAccessCode,
               static_cast<unsigned long long>(sizetGranularity));
      }
    }
    if (!pcNew) {
      ErrorHere(a_szFile, a_lLine);
      // No view any more: the mapping and the file go now, the record stays.
      CloseMappingAndFile(record.hMapping, record.hFile, (record.u32MapFlags & OS_MAPFLAG_LOCKED) != 0, record.szName,
                          (record.u32MapFlags & OS_MAPFLAG_REMOVE) != 0);
      record.hMapping = OS_MEM_NO_HANDLE;
      record.hFile = OS_MEM_NO_HANDLE;
      // OS_MAPFLAG_NOVIEW makes later Remap and MapFlush calls refuse the block and makes
      // OsMemMapRelease skip the unmap. The lock flag is cleared because the file is closed.
      record.u32MapFlags = (record.u32MapFlags & ~OS_MAPFLAG_LOCKED) | OS_MAPFLAG_NOVIEW;
      return nullptr;
    }
  }
  // The table is keyed by address, so a moved view must move its slot.
  if (pcNew != a_pvMem) osmemimpl.SlotMove(lSlot, pcNew);
  record.sizetOffset = static_cast<size_t>(u64NewOffset);
  record.sizetView = static_cast<size_t>(u64NewView);
  if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), a_szFile, a_lLine, OS_LOG_MEM_VIRTUAL, "mem>>> remap: %s --> %s %9llu %9llu %s",
                OsMemPointerText(a_pvMem).c_str(), OsMemPointerText(pcNew).c_str(),
                static_cast<unsigned long long>(a_u64Offset), static_cast<unsigned long long>(a_u64View),
                record.szName);
  }
  return pcNew;
}

// The lock is tried only when the block has a file and does not hold it yet. The result reflects
// the record, and a lock held elsewhere yields NOTLOCKED.
EOSSTS COsMem::MapLock(void* a_pvMem, const char* a_szFile, int32_t a_lLine) {
  if (NullImpl(m_posmemimpl) || NullAddress(a_pvMem)) return OS_STS_FAILURE;
  Locked locked(*m_posmemimpl, true);
  const int32_t lSlot = MappedSlot(*m_posmemimpl, a_pvMem, true, a_szFile, a_lLine);
  // An address that is no mapped block reports NOTLOCKED, not a failure.
  if (lSlot < 0) return OS_STS_NOTLOCKED;
  OsMemRecord& record = m_posmemimpl->m_aosmemrecord[lSlot];
  if (!(record.u32MapFlags & OS_MAPFLAG_LOCKED) && record.hFile != OS_MEM_NO_HANDLE &&
      OsMemPlatformMapFileLock(record.hFile)) {
    record.u32MapFlags |= OS_MAPFLAG_LOCKED;
  }
  return (record.u32MapFlags & OS_MAPFLAG_LOCKED) ? OS_STS_LOCKED : OS_STS_NOTLOCKED;
}

EOSSTS COsMem::MapLockQuery(void* a_pvMem, const char* a_szFile, int32_t a_lLine) {
  if (NullImpl(m_posmemimpl) || NullAddress(a_pvMem)) return OS_STS_FAILURE;
  Locked locked(*m_posmemimpl, true);
  const int32_t lSlot = MappedSlot(*m_posmemimpl, a_pvMem, true, a_szFile, a_lLine);
  if (lSlot < 0) return OS_STS_NOTLOCKED;
  // Reports only the block's own flag; this call does not ask the file.
  return (m_posmemimpl->m_aosmemrecord[lSlot].u32MapFlags & OS_MAPFLAG_LOCKED) ? OS_STS_LOCKED : OS_STS_NOTLOCKED;
}

// Releases the lock only when this block holds it. The result is NOTLOCKED in every case after the
// checks.
EOSSTS COsMem::MapUnlock(void* a_pvMem, const char* a_szFile, int32_t a_lLine) {
  if (NullImpl(m_posmemimpl) || NullAddress(a_pvMem)) return OS_STS_FAILURE;
  Locked locked(*m_posmemimpl, true);
  const int32_t lSlot = MappedSlot(*m_posmemimpl, a_pvMem, true, a_szFile, a_lLine);
  if (lSlot < 0) return OS_STS_NOTLOCKED;
  OsMemRecord& record = m_posmemimpl->m_aosmemrecord[lSlot];
  if (record.u32MapFlags & OS_MAPFLAG_LOCKED) {
    OsMemPlatformMapFileUnlock(record.hFile);
    record.u32MapFlags &= ~OS_MAPFLAG_LOCKED;
  }
  return OS_STS_NOTLOCKED;
}

EOSSTS COsMem::MapFlush(void* a_pvMem) {
  if (NullImpl(m_posmemimpl) || NullAddress(a_pvMem)) return OS_STS_FAILURE;
  Locked locked(*m_posmemimpl, true);
  const int32_t lSlot = MappedSlot(*m_posmemimpl, a_pvMem, false, nullptr, 0);
  if (lSlot < 0) return OS_STS_FAILURE;
  const OsMemRecord& record = m_posmemimpl->m_aosmemrecord[lSlot];
  if (record.u32MapFlags & OS_MAPFLAG_NOVIEW) return OS_STS_FAILURE;
  // A whole-mapping block is flushed from the address to its end, any other block through its
  // view. A zero view, left by Remap's view from the start, flushes nothing and succeeds.
  const size_t sizetLength =
      (record.u32MapFlags & OS_MAPFLAG_WHOLE) ? record.sizetSize - record.sizetOffset : record.sizetView;
  if (sizetLength && !OsMemPlatformMapFlush(a_pvMem, sizetLength)) {
    Assert(__LINE__, "mem>>> FlushViewOfFile failed...<%s>", record.szName);
    return OS_STS_FAILURE;
  }
  return OS_STS_SUCCESS;
}

EOSSTS COsMem::MapCheck(void* a_pvMem) {
  if (NullImpl(m_posmemimpl) || NullAddress(a_pvMem)) return OS_STS_FAILURE;
  Locked locked(*m_posmemimpl, true);
  // Succeeds only for an address that is a block made by memory mapping.
  return MappedSlot(*m_posmemimpl, a_pvMem, false, nullptr, 0) < 0 ? OS_STS_FAILURE : OS_STS_SUCCESS;
}

// Returns the previous mode, which may be undefined. The new mode is logged after the lock is
// released.
int32_t COsMem::SharedModeExchange(int32_t a_lMode) {
  if (NullImpl(m_posmemimpl)) return 0;
  int32_t lPrevious = 0;
  {
    Locked locked(*m_posmemimpl, true);
    lPrevious = m_posmemimpl->m_lSharedMode;
    m_posmemimpl->m_lSharedMode = a_lMode;
  }
  if (OsLogDebugOn()) LogMode("new ", a_lMode);
  return lPrevious;
}

EOSSTS COsMem::SharedModeSet(int32_t a_lMode, const char* a_szFile, int32_t a_lLine) {
  if (NullImpl(m_posmemimpl)) {
    ErrorHere(a_szFile, a_lLine);
    return OS_STS_FAILURE;
  }
  Locked locked(*m_posmemimpl, true);
  // The mode is set without logging, and without regard to what it was.
  m_posmemimpl->m_lSharedMode = a_lMode;
  return OS_STS_SUCCESS;
}

// This call takes no lock and does not change the table. It undoes the view, mapping, lock and
// file the record names, in that order.
void OsMemMapRelease(const OsMemRecord& a_osmemrecord, const char* a_szFile, int32_t a_lLine) {
  const uint32_t u32Flags = a_osmemrecord.u32MapFlags;
  if (!(u32Flags & OS_MAPFLAG_NOVIEW)) {
    const ViewSpan viewspan = SpanOf(a_osmemrecord, a_osmemrecord.pvAddress, OsMemPlatformGranularity());
    if (!OsMemPlatformMapUnview(viewspan.pcBase, viewspan.sizetLength)) {
      Assert(__LINE__, "mem>>> UnmapViewOfFile failed...<%s>", a_osmemrecord.szName);
      ErrorHere(a_szFile, a_lLine);
    }
  }
  // With OS_MAPFLAG_TRUNCATE the file is cut to the block's size, which drops the rounding slack a
  // writable mapping added. u64Cut outlives the call that reads it.
  const uint64_t u64Cut = a_osmemrecord.sizetSize;
  CloseMappingAndFile(a_osmemrecord.hMapping, a_osmemrecord.hFile, (u32Flags & OS_MAPFLAG_LOCKED) != 0,
                      a_osmemrecord.szName, (u32Flags & OS_MAPFLAG_REMOVE) != 0,
                      (u32Flags & OS_MAPFLAG_TRUNCATE) ? &u64Cut : nullptr);
}
