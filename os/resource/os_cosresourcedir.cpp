// The appended directory: the one parser both backends use, the directory's
// bytes, reading a block, and the rewrite of a file's tail.
#include "resource/os_cosresourceimpl.h"

#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "string/os_cosstring.h"

#include <cstring>

namespace {

// Module name passed with every log line and memory call this file makes.
constexpr const char* kModule = OS_RESOURCE_MODULE_NAME;
// 2^32 bytes; offsets and lengths below it also fit the uint32_t sizes handed back to callers and
// the size_t casts below.
constexpr uint64_t kFileSizeLimit = uint64_t(1) << 32;  // files of 4 GiB or more are refused
// The marker's characters without the terminating NUL of the literal; Parse compares one byte more
// so that the NUL must be present in the slot too.
constexpr size_t kMarkerLength = sizeof(OS_RESOURCE_MARKER) - 1;

// Field offsets inside a slot.
constexpr size_t kOffsetField = 32;
// Each slot holds its name in bytes 0 to 31, the block's offset in the 8 bytes from 32 and its
// length in the 8 bytes from 40.
constexpr size_t kLengthField = 40;

// Little-endian decode: it starts from the last byte and shifts each earlier one in, so bytes 01
// 02 00 00 00 00 00 00 give 0x0201, that is 513.
uint64_t ReadU64(const uint8_t* a_pb) {
  uint64_t u64 = 0;
  for (int i = 7; i >= 0; --i) u64 = (u64 << 8) | a_pb[i];
  return u64;
}

// Inverse of ReadU64: the lowest byte goes first, so 513 is written as 01 02 followed by six zero
// bytes.
void WriteU64(uint8_t* a_pb, uint64_t a_u64) {
  for (int i = 0; i < 8; ++i) a_pb[i] = static_cast<uint8_t>(a_u64 >> (8 * i));
}

// Address of slot n, counted from the directory's first byte; no bounds check, so callers keep n
// inside the directory.
const uint8_t* Slot(const uint8_t* a_pbDirectory, size_t a_sizetSlot) {
  return a_pbDirectory + a_sizetSlot * OS_RESOURCE_SLOT_SIZE;
}

// Only A to Z are folded; every other byte, including non-ASCII, compares as it is.
char LowerAscii(char a_c) { return (a_c >= 'A' && a_c <= 'Z') ? static_cast<char>(a_c - 'A' + 'a') : a_c; }

// An open file's directory: 3 for a file of 4 GiB or more or an invalid
// directory, 1 when it cannot be read.
EOSSTS ReadDirectory(COsResourceFile& a_osresourcefile, OsResourceDirectory* a_posresourcedirectory,
                     uint64_t* a_pu64Size, const char** a_pszReason) {
  // The size is stored for the caller before the limit check, so a file that is too large still
  // reports its size.
  uint64_t u64Size = 0;
  if (!a_osresourcefile.Size(&u64Size)) {
    if (a_pszReason) *a_pszReason = "the file cannot be read";
    return OS_STS_FAILURE;
  }
  *a_pu64Size = u64Size;
  if (u64Size >= kFileSizeLimit) {
    if (a_pszReason) *a_pszReason = "the file is 4 GiB or larger";
    return OS_STS_BADARG;
  }
  uint8_t abTail[OS_RESOURCE_DIRECTORY_SIZE];
  // A file shorter than a directory is read whole, so a 100-byte file gives a 100-byte tail read
  // from offset 0, and Parse reports no directory.
  const size_t sizetTail = u64Size < OS_RESOURCE_DIRECTORY_SIZE ? static_cast<size_t>(u64Size) : sizeof(abTail);
  if (!a_osresourcefile.ReadAt(u64Size - sizetTail, abTail, sizetTail)) {
    if (a_pszReason) *a_pszReason = "the file cannot be read";
    return OS_STS_FAILURE;
  }
  return OsResourceDirectoryParse(abTail, sizetTail, u64Size, a_posresourcedirectory, a_pszReason);
}

// Writes the new tail at a_u64Base and makes the end of the file follow it.
bool WriteTail(COsResourceFile& a_osresourcefile, uint64_t a_u64Base, const void* a_pv, size_t a_sizetBytes) {
  // EndAt runs only after the write succeeds; it cuts off whatever followed the old, longer tail,
  // so a shrinking rewrite leaves no stale bytes at the end.
  return a_osresourcefile.WriteAt(a_u64Base, a_pv, a_sizetBytes) && a_osresourcefile.EndAt(a_u64Base + a_sizetBytes);
}

// Opens a file and reads its directory; logs what fails.
EOSSTS OpenAndRead(COsResourceFile& a_osresourcefile, const char* a_szFilename, bool a_bUpdate,
                   OsResourceDirectory* a_posresourcedirectory, uint64_t* a_pu64Size, const char** a_pszReason) {
  // An update opens with the exclusive lock, a read with the shared one, so the lock lasts as long
  // as the COsResourceFile the caller owns.
  EOSSTS eossts = a_osresourcefile.Open(a_szFilename, a_bUpdate, a_pszReason);
  if (eossts != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "osfileBinary.Open...<%s> %s", a_szFilename,
                *a_pszReason);
    return eossts;
  }
  eossts = ReadDirectory(a_osresourcefile, a_posresourcedirectory, a_pu64Size, a_pszReason);
  // BADARG covers both a file of 4 GiB or more and a directory the parser rejected; any other
  // failure means the file could not be sized or read.
  if (eossts == OS_STS_BADARG) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "invalid resource directory...<%s> %s", a_szFilename,
                *a_pszReason);
  } else if (eossts != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "osfileBinary.Read failed...<%s>", a_szFilename);
  }
  return eossts;
}

// The reason pointer a function writes through: the caller's, or a local one.
const char** ReasonOut(const char** a_pszReason, const char** a_pszLocal) {
  // Callers can then always write through the result; it is reset to an empty reason so that a
  // success never carries a stale one.
  const char** pszReason = a_pszReason ? a_pszReason : a_pszLocal;
  *pszReason = "";
  return pszReason;
}

}  // namespace

bool OsResourceNameEqual(const char* a_sz1, const char* a_sz2) {
  // Stops at the first byte that differs, or at the first string's NUL once both agree there;
  // "Icon" and "ICON" match, while "Ico" and "Icon" fail at the fourth byte, NUL against 'n'.
  for (;; ++a_sz1, ++a_sz2) {
    if (LowerAscii(*a_sz1) != LowerAscii(*a_sz2)) return false;
    if (!*a_sz1) return true;
  }
}

// The final true and the line number are passed on to the memory manager unchanged; without a
// manager every allocation fails with null.
void* OsResourceAlloc(size_t a_sizetSize, int32_t a_lLine) {
  COsMem* posmem = OsServicesMem();
  return posmem ? posmem->OsMemAlloc(a_sizetSize, kModule, a_lLine, OS_LOG_MEM_NORMAL, true) : nullptr;
}

void OsResourceFree(void* a_pv, int32_t a_lLine) {
  if (!a_pv) return;
  // Freeing null, or freeing without a manager, does nothing.
  if (COsMem* posmem = OsServicesMem()) posmem->OsMemFree(a_pv, kModule, a_lLine, OS_LOG_MEM_NORMAL, true);
}

// Win32 builds report false and every other build reports true.
bool OsResourceModuleStoreIsAppended() {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
}

EOSSTS OsResourceDirectoryParse(const uint8_t* a_pbTail, size_t a_sizetTail, uint64_t a_u64FileSize,
                                OsResourceDirectory* a_posresourcedirectory, const char** a_pszReason) {
  const char* szReason = nullptr;
  if (a_pszReason) *a_pszReason = "";
  // The output is cleared first, and base and directory start at the file size, so any early
  // return below leaves a directory that is absent and has no entries.
  if (!a_posresourcedirectory) return OS_STS_BADARG;
  OsResourceDirectory& dir = *a_posresourcedirectory;
  std::memset(&dir, 0, sizeof(dir));
  dir.u64Base = dir.u64Directory = a_u64FileSize;

  const uint64_t u64Expected = a_u64FileSize < OS_RESOURCE_DIRECTORY_SIZE ? a_u64FileSize : OS_RESOURCE_DIRECTORY_SIZE;
  // The tail must be exactly the last min(size, directory size) bytes; a null pointer is accepted
  // only with a length of zero.
  if ((!a_pbTail && a_sizetTail) || a_sizetTail != u64Expected) {
    if (a_pszReason) *a_pszReason = "the tail given is not the file's last bytes";
    return OS_STS_BADARG;
  }
  // A file shorter than one directory has no room for a directory; this is a success with bPresent
  // false.
  if (a_sizetTail < OS_RESOURCE_DIRECTORY_SIZE) return OS_STS_SUCCESS;

  // The marker is the whole name of slot 63; anything else is a file's own content.
  const uint8_t* pbMarker = Slot(a_pbTail, OS_RESOURCE_MARKER_SLOT);
  if (std::memcmp(pbMarker, OS_RESOURCE_MARKER, kMarkerLength + 1) != 0) return OS_STS_SUCCESS;
  dir.bPresent = true;
  dir.u64Directory = a_u64FileSize - OS_RESOURCE_DIRECTORY_SIZE;

  size_t sizetSlot = OS_RESOURCE_FIRST_SLOT + 1;
  // Walks down from slot 62, filling entries so that index 0 is slot 62, index 1 slot 61 and so
  // on, until it meets the first slot whose name begins with NUL.
  while (sizetSlot-- > 0) {
    const uint8_t* pbSlot = Slot(a_pbTail, sizetSlot);
    if (pbSlot[0] == 0) break;
    // Slot 0 must stay empty; a used slot 0 makes the whole directory invalid.
    if (sizetSlot == 0) {
      szReason = "slot 0 is used";
      break;
    }
    if (!std::memchr(pbSlot, 0, OS_RESOURCE_NAME_SIZE)) {
      szReason = "a name is not terminated within its 32 bytes";
      break;
    }
    const uint64_t u64Offset = ReadU64(pbSlot + kOffsetField);
    const uint64_t u64Length = ReadU64(pbSlot + kLengthField);
    // Written in this order so that nothing overflows: with the directory at 1000 and a length of
    // 200, an offset of 850 fails because 850 is more than 800.
    if (u64Length > dir.u64Directory || u64Offset > dir.u64Directory - u64Length) {
      szReason = "a block lies beyond the start of the directory";
      break;
    }
    OsResourceEntry& entry = dir.aosresourceentry[dir.u32Count++];
    std::memcpy(entry.szResource, pbSlot, OS_RESOURCE_NAME_SIZE);
    entry.u64Offset = u64Offset;
    entry.u64Length = u64Length;
  }
  // Every slot below the one that ended the walk must be empty too, or the directory is rejected.
  if (!szReason) {
    // Below the first free slot every slot is free.
    for (size_t sizet = 0; sizet < sizetSlot; ++sizet) {
      if (Slot(a_pbTail, sizet)[0] != 0) {
        szReason = "the used slots are not contiguous from slot 62";
        break;
      }
    }
  }
  if (!szReason) {
    // The blocks lie back to back, slot 62's first, and the last one ends
    // where the directory starts: everything before slot 62's block is the
    // file's own content, which a rewrite never touches.
    uint64_t u64End = dir.u64Directory;
    // Walks from the lowest slot back up to slot 62. Example with the directory at 1000: entry 1
    // at 800 with length 200 ends at 1000, entry 0 at 700 with length 100 ends at 800, so both
    // pass and the base becomes 700.
    for (uint32_t u32 = dir.u32Count; u32-- > 0;) {
      const OsResourceEntry& entry = dir.aosresourceentry[u32];
      // This sum cannot overflow, since the range check above kept the offset at or below the
      // directory start minus the length.
      if (entry.u64Offset + entry.u64Length != u64End) {
        szReason = "the blocks do not lie back to back up to the directory";
        break;
      }
      u64End = entry.u64Offset;
    }
  }
  // Any rejection discards the entries already read, so the caller sees the whole file as its own
  // content with the base at its end, along with the reason.
  if (szReason) {
    if (a_pszReason) *a_pszReason = szReason;
    std::memset(&dir, 0, sizeof(dir));
    dir.u64Base = dir.u64Directory = a_u64FileSize;
    return OS_STS_BADARG;
  }
  // A rewrite starts at slot 62's block; without resources, where the directory is.
  dir.u64Base = dir.u32Count ? dir.aosresourceentry[0].u64Offset : dir.u64Directory;
  return OS_STS_SUCCESS;
}

// Entry u32 goes into slot 62 minus u32, mirroring Parse. The buffer is zeroed first, so unused
// slots, unused name bytes and the byte after the marker are all NUL, which Parse depends on.
void OsResourceDirectoryBuild(const OsResourceDirectory* a_posresourcedirectory, uint8_t* a_pbDirectory) {
  std::memset(a_pbDirectory, 0, OS_RESOURCE_DIRECTORY_SIZE);
  const uint32_t u32Count =
      a_posresourcedirectory->u32Count < OS_RESOURCE_MAX ? a_posresourcedirectory->u32Count : OS_RESOURCE_MAX;
  for (uint32_t u32 = 0; u32 < u32Count; ++u32) {
    const OsResourceEntry& entry = a_posresourcedirectory->aosresourceentry[u32];
    uint8_t* pbSlot = a_pbDirectory + (OS_RESOURCE_FIRST_SLOT - u32) * OS_RESOURCE_SLOT_SIZE;
    // At most 31 name bytes are copied, so every slot name keeps at least one NUL within its 32
    // bytes.
    const size_t sizetName = strnlen(entry.szResource, OS_RESOURCE_NAME_SIZE - 1);
    std::memcpy(pbSlot, entry.szResource, sizetName);
    WriteU64(pbSlot + kOffsetField, entry.u64Offset);
    WriteU64(pbSlot + kLengthField, entry.u64Length);
  }
  std::memcpy(a_pbDirectory + OS_RESOURCE_MARKER_SLOT * OS_RESOURCE_SLOT_SIZE, OS_RESOURCE_MARKER, kMarkerLength);
}

// Returns the index of the first name that matches without case, or -1 when there is none or an
// argument is null.
int32_t OsResourceDirectoryFind(const OsResourceDirectory* a_posresourcedirectory, const char* a_szResourceName) {
  if (!a_posresourcedirectory || !a_szResourceName) return -1;
  const uint32_t u32Count =
      a_posresourcedirectory->u32Count < OS_RESOURCE_MAX ? a_posresourcedirectory->u32Count : OS_RESOURCE_MAX;
  for (uint32_t u32 = 0; u32 < u32Count; ++u32) {
    char szName[OS_RESOURCE_NAME_SIZE];
    // Each name is copied into a buffer whose last byte is forced to NUL, so even a name filling
    // all 32 bytes compares as at most 31 characters.
    std::memcpy(szName, a_posresourcedirectory->aosresourceentry[u32].szResource, sizeof(szName));
    szName[sizeof(szName) - 1] = '\0';
    if (OsResourceNameEqual(szName, a_szResourceName)) return static_cast<int32_t>(u32);
  }
  return -1;
}

EOSSTS OsResourceDirectoryRead(const char* a_szFilename, OsResourceDirectory* a_posresourcedirectory,
                               const char** a_pszReason) {
  const char* szLocal = "";
  const char** pszReason = ReasonOut(a_pszReason, &szLocal);
  if (!a_szFilename || !a_posresourcedirectory) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "bad argument...");
    return OS_STS_BADARG;
  }
  COsResourceFile osresourcefile;
  uint64_t u64Size = 0;
  // The size is needed only by update, so it is read into a local here and then dropped.
  return OpenAndRead(osresourcefile, a_szFilename, false, a_posresourcedirectory, &u64Size, pszReason);
}

EOSSTS OsResourceDirectoryLoad(const char* a_szFilename, const char* a_szResourceName, void** a_ppvData,
                               uint32_t* a_pu32Size, const char** a_pszReason) {
  const char* szLocal = "";
  const char** pszReason = ReasonOut(a_pszReason, &szLocal);
  if (!a_szFilename || !a_szResourceName || !a_ppvData || !a_pu32Size) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "bad argument...");
    return OS_STS_BADARG;
  }
  *a_ppvData = nullptr;
  *a_pu32Size = 0;
  COsResourceFile osresourcefile;
  OsResourceDirectory dir;
  uint64_t u64Size = 0;
  EOSSTS eossts = OpenAndRead(osresourcefile, a_szFilename, false, &dir, &u64Size, pszReason);
  if (eossts != OS_STS_SUCCESS) return eossts;
  // A name that is absent returns NOTFOUND without touching the reason, which ReasonOut left
  // empty.
  const int32_t lIndex = OsResourceDirectoryFind(&dir, a_szResourceName);
  if (lIndex < 0) return OS_STS_NOTFOUND;
  const OsResourceEntry& entry = dir.aosresourceentry[lIndex];
  const size_t sizetLength = static_cast<size_t>(entry.u64Length);  // below 4 GiB: the file is
  // A resource of length 0 still gets a 1-byte block, so success always hands back a non-null
  // pointer to release with OsResourceDataFree.
  void* pvData = OsResourceAlloc(sizetLength ? sizetLength : 1, __LINE__);
  if (!pvData) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "OsMemAlloc failed...<%s>", a_szFilename);
    *pszReason = "out of memory";
    return OS_STS_RESOURCE;
  }
  // The directory is read and the block loaded through the same open file, so both happen under
  // one shared lock.
  if (!osresourcefile.ReadAt(entry.u64Offset, pvData, sizetLength)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "osfileBinary.Read failed...<%s>", a_szFilename);
    OsResourceFree(pvData, __LINE__);
    *pszReason = "the file cannot be read";
    return OS_STS_FAILURE;
  }
  *a_ppvData = pvData;
  *a_pu32Size = static_cast<uint32_t>(sizetLength);
  return OS_STS_SUCCESS;
}

EOSSTS OsResourceFileLoad(const char* a_szFilename, void** a_ppvData, uint32_t* a_pu32Size, const char** a_pszReason) {
  const char* szLocal = "";
  const char** pszReason = ReasonOut(a_pszReason, &szLocal);
  if (!a_szFilename || !a_ppvData || !a_pu32Size) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "bad argument...");
    return OS_STS_BADARG;
  }
  *a_ppvData = nullptr;
  *a_pu32Size = 0;
  COsResourceFile osresourcefile;
  // The whole file is read here, and its directory is neither parsed nor checked.
  const EOSSTS eossts = osresourcefile.Open(a_szFilename, false, pszReason);
  if (eossts != OS_STS_SUCCESS) return eossts;
  uint64_t u64Size = 0;
  if (!osresourcefile.Size(&u64Size)) {
    *pszReason = "the file cannot be read";
    return OS_STS_FAILURE;
  }
  if (u64Size >= kFileSizeLimit) {
    *pszReason = "the file is 4 GiB or larger";
    return OS_STS_BADARG;
  }
  const size_t sizetSize = static_cast<size_t>(u64Size);
  // As in OsResourceDirectoryLoad, an empty file still gets a 1-byte block.
  void* pvData = OsResourceAlloc(sizetSize ? sizetSize : 1, __LINE__);
  if (!pvData) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "OsMemAlloc failed...<%s>", a_szFilename);
    *pszReason = "out of memory";
    return OS_STS_RESOURCE;
  }
  if (!osresourcefile.ReadAt(0, pvData, sizetSize)) {
    OsResourceFree(pvData, __LINE__);
    *pszReason = "the file cannot be read";
    return OS_STS_FAILURE;
  }
  *a_ppvData = pvData;
  *a_pu32Size = static_cast<uint32_t>(sizetSize);
  return OS_STS_SUCCESS;
}

void OsResourceDataFree(void* a_pvData) { OsResourceFree(a_pvData, __LINE__); }

EOSSTS OsResourceAppendedNames(const char* a_szFilename, void (*a_pfnAdd)(void*, const char*), void* a_pvContext) {
  OsResourceDirectory dir;
  // Failures are neither explained nor returned as a reason, only as the status; names are handed
  // over in entry order, slot 62's first.
  const EOSSTS eossts = OsResourceDirectoryRead(a_szFilename, &dir, nullptr);
  if (eossts != OS_STS_SUCCESS) return eossts;
  // The parser only accepts names ending with a NUL inside their slot, so each pointer passed here
  // is a terminated string.
  for (uint32_t u32 = 0; u32 < dir.u32Count; ++u32) a_pfnAdd(a_pvContext, dir.aosresourceentry[u32].szResource);
  return OS_STS_SUCCESS;
}

EOSSTS OsResourceDirectoryUpdate(const char* a_szFilename, const char* a_szResourceName, uint32_t a_u32Length,
                                 const void* a_pvData, OsResourceUpdateCheck a_pfnCheck, void* a_pvContext,
                                 const char** a_pszReason) {
  const char* szLocal = "";
  const char** pszReason = ReasonOut(a_pszReason, &szLocal);
  if (!a_szFilename || !a_szResourceName || !*a_szResourceName ||
      strnlen(a_szResourceName, OS_RESOURCE_NAME_SIZE) >= OS_RESOURCE_NAME_SIZE) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "bad argument...");
    *pszReason = "a resource name has 1 to 31 characters";
    return OS_STS_BADARG;
  }
  // A null pointer or a length of 0 means remove the resource rather than store an empty one.
  const bool bRemove = !a_pvData || a_u32Length == 0;

  // The file stays open and locked from the read to the end of the rewrite;
  // everything is checked and the new tail built before the file changes.
  COsResourceFile osresourcefile;
  OsResourceDirectory dir;
  uint64_t u64Size = 0;
  EOSSTS eossts = OpenAndRead(osresourcefile, a_szFilename, true, &dir, &u64Size, pszReason);
  if (eossts != OS_STS_SUCCESS) return eossts;
  // The check runs on the directory as read, while the exclusive lock is held, and any status
  // other than 0 it returns ends the call with the file unchanged.
  if (a_pfnCheck && (eossts = a_pfnCheck(&dir, a_pvContext)) != OS_STS_SUCCESS) return eossts;

  // The new list of resources; the target's bytes come from the caller.
  const int32_t lIndex = OsResourceDirectoryFind(&dir, a_szResourceName);
  OsResourceDirectory dirNew = dir;
  int32_t lTarget = -1;
  if (bRemove) {
    if (lIndex < 0) return OS_STS_SUCCESS;  // nothing to remove: the file stays as it is
    // Later entries move down one place so the list stays contiguous; their blocks will be moved
    // down by the rewrite below.
    for (uint32_t u32 = static_cast<uint32_t>(lIndex); u32 + 1 < dirNew.u32Count; ++u32) {
      dirNew.aosresourceentry[u32] = dirNew.aosresourceentry[u32 + 1];
    }
    --dirNew.u32Count;
    std::memset(&dirNew.aosresourceentry[dirNew.u32Count], 0, sizeof(OsResourceEntry));
  } else if (lIndex >= 0) {
    lTarget = lIndex;
  } else {
    if (dirNew.u32Count >= OS_RESOURCE_MAX) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "no free slots...");
      *pszReason = "no free slots";
      return OS_STS_FAILURE;
    }
    // A new resource becomes the last entry, so its block ends up just before the directory, in
    // the lowest used slot.
    lTarget = static_cast<int32_t>(dirNew.u32Count++);
    OsResourceEntry& entry = dirNew.aosresourceentry[lTarget];
    std::memset(&entry, 0, sizeof(entry));
    SStrCpy(entry.szResource, sizeof(entry.szResource), a_szResourceName);
  }
  // Only the target's length changes here; every offset is recomputed when the tail is laid out.
  if (lTarget >= 0) dirNew.aosresourceentry[lTarget].u64Length = a_u32Length;

  uint64_t u64Tail = OS_RESOURCE_DIRECTORY_SIZE;
  for (uint32_t u32 = 0; u32 < dirNew.u32Count; ++u32) u64Tail += dirNew.aosresourceentry[u32].u64Length;
  // The tail is the sum of every new block length plus one directory, placed from the old base.
  // Example: a base of 700 and blocks of 100 and 300 give 4084 bytes, ending at 4784.
  if (dir.u64Base + u64Tail >= kFileSizeLimit) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "the file would reach 4 GiB...<%s>", a_szFilename);
    *pszReason = "the file would reach 4 GiB";
    return OS_STS_BADARG;
  }
  // The blocks lie back to back from the base (the parser made sure), so the
  // old tail holds every old block.
  const size_t sizetTail = static_cast<size_t>(u64Tail);
  // The old tail runs from the base to the end of the file, covering every old block and the old
  // directory.
  const size_t sizetOldTail = static_cast<size_t>(u64Size - dir.u64Base);
  uint8_t* pbTail = static_cast<uint8_t*>(OsResourceAlloc(sizetTail, __LINE__));
  uint8_t* pbOldTail = static_cast<uint8_t*>(OsResourceAlloc(sizetOldTail, __LINE__));
  EOSSTS eosstsResult = OS_STS_SUCCESS;
  if (!pbTail || !pbOldTail) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "OsMemAlloc failed...<%s>", a_szFilename);
    *pszReason = "out of memory";
    eosstsResult = OS_STS_RESOURCE;
  } else if (!osresourcefile.ReadAt(dir.u64Base, pbOldTail, sizetOldTail)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "osfileBinary.Read failed...<%s>", a_szFilename);
    *pszReason = "the file cannot be read";
    eosstsResult = OS_STS_FAILURE;
  } else {
    // The blocks, slot 62's first, back to back from the base; then the directory.
    uint64_t u64Position = dir.u64Base;
    size_t sizetAt = 0;
    for (uint32_t u32 = 0; u32 < dirNew.u32Count; ++u32) {
      OsResourceEntry& entry = dirNew.aosresourceentry[u32];
      const size_t sizetLength = static_cast<size_t>(entry.u64Length);
      if (static_cast<int32_t>(u32) == lTarget) {
        std::memcpy(pbTail + sizetAt, a_pvData, sizetLength);
      } else {
        // Because the old tail starts at the base, an old block's bytes lie at its offset minus
        // the base within the buffer.
        std::memcpy(pbTail + sizetAt, pbOldTail + (entry.u64Offset - dir.u64Base), sizetLength);
      }
      // Offsets are reassigned in list order, so the blocks become contiguous again from the base
      // whatever their lengths were before.
      entry.u64Offset = u64Position;
      u64Position += sizetLength;
      sizetAt += sizetLength;
    }
    // The directory is built only after the loop, so it records the new offsets.
    OsResourceDirectoryBuild(&dirNew, pbTail + sizetAt);
    // Bytes before the base, the file's own content, are never written.
    if (!WriteTail(osresourcefile, dir.u64Base, pbTail, sizetTail)) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Write failed...<%s>", a_szFilename);
      *pszReason = "the file cannot be written";
      // Put the old tail back so that the resources that were there stay.
      if (!WriteTail(osresourcefile, dir.u64Base, pbOldTail, sizetOldTail)) {
        OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Write failed...<%s> old tail not restored",
                    a_szFilename);
      }
      eosstsResult = OS_STS_FAILURE;
    }
  }
  // Both blocks are freed on every path that reaches here, including the allocation failure, where
  // one of them may be null.
  OsResourceFree(pbOldTail, __LINE__);
  OsResourceFree(pbTail, __LINE__);
  return eosstsResult;
}
