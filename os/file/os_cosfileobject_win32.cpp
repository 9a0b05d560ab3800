// Win32 backend of the file object: the handle is a HANDLE from CreateFileW,
// with the system's own share modes, delete-on-close and byte-range locks.
#include "file/os_cosfileimpl.h"

#include "log/os_coslog.h"
#include "platform/osplatform.h"

#include <windows.h>

namespace {

constexpr const char* kModule = "os_cosfile";

// Milliseconds from 1601-01-01 (the file-time origin) to 1970-01-01.
constexpr int64_t kMsFrom1601To1970 = 11644473600000;

// Every backend call below goes through this cast of the stored handle, so it only means something
// between a successful OsFilePlatformOpen and OsFilePlatformClose.
HANDLE H(const COsFileImpl* a_posfileimpl) { return static_cast<HANDLE>(a_posfileimpl->m_hFile); }

// Maps the CreateFileW error to a status: a missing file and a missing folder both give
// OS_STS_NOFILE, and any code not listed gives OS_STS_FAILURE.
EOSSTS OpenStatus(DWORD a_dwError) {
  switch (a_dwError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return OS_STS_NOFILE;
    case ERROR_ACCESS_DENIED: return OS_STS_ACCESSDENIED;
    case ERROR_SHARING_VIOLATION: return OS_STS_SHARINGVIOLATION;
    case ERROR_CANNOT_MAKE: return OS_STS_CREATEFAILED;
    default: return OS_STS_FAILURE;
  }
}

// A FILETIME counts 100-nanosecond ticks, so dividing by 10000 gives milliseconds since 1601. For
// example, the 1970 tick count 116444736000000000 becomes 11644473600000, and the subtraction
// turns that into 0.
int64_t MillisecondsFromFileTime(const FILETIME& a_filetime) {
  const uint64_t u64 = (uint64_t{a_filetime.dwHighDateTime} << 32) | a_filetime.dwLowDateTime;
  return static_cast<int64_t>(u64 / 10000) - kMsFrom1601To1970;
}

// A_i64Ms comes from a valid record (year 1601 or later), so it is never
// before the file-time origin.
FILETIME FileTimeFromMilliseconds(int64_t a_i64Ms) {
  // This is the inverse of MillisecondsFromFileTime: shift to the 1601 origin first, then scale to
  // ticks. So 0 ms gives 116444736000000000, which is split into its low and high 32-bit halves.
  const uint64_t u64 = static_cast<uint64_t>(a_i64Ms + kMsFrom1601To1970) * 10000;
  FILETIME filetime;
  filetime.dwLowDateTime = static_cast<DWORD>(u64);
  filetime.dwHighDateTime = static_cast<DWORD>(u64 >> 32);
  return filetime;
}

// Returns false and leaves the thread's last error as the failing call (or the line just before)
// set it; that last error is how callers of the boolean functions learn the reason.
bool Fail() { return false; }

}  // namespace

EOSSTS OsFilePlatformOpen(COsFileImpl* a_posfileimpl, const char* a_szFilename, EOSFILEOPEN a_eosfileopen,
                          EOSFILEACCESS a_eosfileaccess, EOSFILESHARE a_eosfileshare) {
  // A value outside the three listed ones leaves the access or share mask at 0, and a share mask
  // of 0 opens the file exclusively.
  DWORD dwAccess = 0;
  if (a_eosfileaccess == OS_FILE_ACCESS_READ) dwAccess = GENERIC_READ;
  if (a_eosfileaccess == OS_FILE_ACCESS_WRITE) dwAccess = GENERIC_WRITE;
  if (a_eosfileaccess == OS_FILE_ACCESS_READWRITE) dwAccess = GENERIC_READ | GENERIC_WRITE;
  DWORD dwShare = 0;
  if (a_eosfileshare == OS_FILE_SHARE_READ) dwShare = FILE_SHARE_READ;
  if (a_eosfileshare == OS_FILE_SHARE_WRITE) dwShare = FILE_SHARE_WRITE;
  if (a_eosfileshare == OS_FILE_SHARE_READWRITE) dwShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // OPEN_EXISTING is also what an open mode the switch does not name ends up with.
  DWORD dwCreation = OPEN_EXISTING;
  DWORD dwFlags = FILE_ATTRIBUTE_NORMAL;
  switch (a_eosfileopen) {
    case OS_FILE_OPEN_CREATE: dwCreation = CREATE_ALWAYS; break;
    case OS_FILE_OPEN_EXISTING: dwCreation = OPEN_EXISTING; break;
    case OS_FILE_OPEN_ALWAYS: dwCreation = OPEN_ALWAYS; break;
    // A temporary file is created empty, and the system removes it when its last handle closes.
    case OS_FILE_OPEN_TEMPORARY:
      dwCreation = CREATE_ALWAYS;
      dwFlags |= FILE_FLAG_DELETE_ON_CLOSE;
      break;
    case OS_FILE_OPEN_DIRECTORY:
      dwCreation = OPEN_EXISTING;
      // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW return a handle to a folder, for
      // example to set its times.
      dwFlags |= FILE_FLAG_BACKUP_SEMANTICS;
      break;
  }
  const std::wstring wszName = OsPlatformNativePath(a_szFilename);
  const HANDLE hFile = CreateFileW(wszName.c_str(), dwAccess, dwShare, nullptr, dwCreation, dwFlags, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    const EOSSTS eossts = OpenStatus(GetLastError());
    if (OsLogDebugOn()) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "CreateFileW failed...%d 0x%x 0x%x 0x%x 0x%x <%s>",
                  static_cast<int>(eossts), static_cast<unsigned>(dwAccess), static_cast<unsigned>(dwShare),
                  static_cast<unsigned>(dwCreation), static_cast<unsigned>(dwFlags), a_szFilename);
    }
    // The last error is cleared once it has been mapped into eossts, so the returned status is the
    // only report of the failure.
    SetLastError(ERROR_SUCCESS);
    return eossts;
  }
  a_posfileimpl->m_hFile = hFile;
  a_posfileimpl->m_eosfileaccess = a_eosfileaccess;
  // Remembers that closing this handle will delete the file.
  a_posfileimpl->m_bDeleteOnClose = a_eosfileopen == OS_FILE_OPEN_TEMPORARY;
  return OS_STS_SUCCESS;
}

void OsFilePlatformClose(COsFileImpl* a_posfileimpl) {
  CloseHandle(H(a_posfileimpl));
  // The fields go back to their closed values so the same object can be opened again.
  a_posfileimpl->m_hFile = OsFileHandleInvalid();
  a_posfileimpl->m_bDeleteOnClose = false;
  a_posfileimpl->m_eosfileaccess = OS_FILE_ACCESS_NONE;
}

bool OsFilePlatformRead(COsFileImpl* a_posfileimpl, void* a_pBuffer, size_t a_sizetBytes, size_t* a_psizetDone) {
  // ReadFile takes 32-bit counts; a larger request goes in pieces.
  constexpr size_t kPiece = 0x40000000;
  *a_psizetDone = 0;
  char* pch = static_cast<char*>(a_pBuffer);
  // Each pass reads at most 1 GiB. A 3 GiB request therefore takes three calls of 0x40000000 bytes
  // each, and a 100-byte request takes a single call.
  while (*a_psizetDone < a_sizetBytes) {
    const size_t sizetPiece = a_sizetBytes - *a_psizetDone < kPiece ? a_sizetBytes - *a_psizetDone : kPiece;
    DWORD dwRead = 0;
    if (!ReadFile(H(a_posfileimpl), pch + *a_psizetDone, static_cast<DWORD>(sizetPiece), &dwRead, nullptr)) {
      return Fail();
    }
    *a_psizetDone += dwRead;
    // A short count means end of file, not an error: the loop stops with *a_psizetDone below
    // a_sizetBytes and still returns true.
    if (dwRead < sizetPiece) break;
  }
  return true;
}

bool OsFilePlatformWrite(COsFileImpl* a_posfileimpl, const void* a_pBuffer, size_t a_sizetBytes, size_t* a_psizetDone) {
  constexpr size_t kPiece = 0x40000000;
  *a_psizetDone = 0;
  const char* pch = static_cast<const char*>(a_pBuffer);
  // This is a do-while so that even a zero-byte request makes one WriteFile call.
  do {
    const size_t sizetPiece = a_sizetBytes - *a_psizetDone < kPiece ? a_sizetBytes - *a_psizetDone : kPiece;
    DWORD dwWritten = 0;
    if (!WriteFile(H(a_posfileimpl), pch + *a_psizetDone, static_cast<DWORD>(sizetPiece), &dwWritten, nullptr)) {
      return Fail();
    }
    *a_psizetDone += dwWritten;
    // A short write that raised no error is reported as a full disk, so the caller finds a reason
    // in the last error. *a_psizetDone keeps the count of bytes that did reach the file.
    if (dwWritten < sizetPiece) {
      SetLastError(ERROR_DISK_FULL);
      return Fail();
    }
  } while (*a_psizetDone < a_sizetBytes);
  return true;
}

bool OsFilePlatformSize(COsFileImpl* a_posfileimpl, uint64_t* a_pu64Bytes) {
  LARGE_INTEGER li{};
  if (!GetFileSizeEx(H(a_posfileimpl), &li)) return Fail();
  *a_pu64Bytes = static_cast<uint64_t>(li.QuadPart);
  return true;
}

bool OsFilePlatformSeek(COsFileImpl* a_posfileimpl, EOSFILEPOINTER a_eosfilepointer, int64_t a_i64Distance,
                        uint64_t* a_pu64Position) {
  // Any pointer mode other than BEGIN or CURRENT seeks from the end.
  const DWORD dwMethod = a_eosfilepointer == OS_FILE_POINTER_BEGIN     ? FILE_BEGIN
                         : a_eosfilepointer == OS_FILE_POINTER_CURRENT ? FILE_CURRENT
                                                                       : FILE_END;
  LARGE_INTEGER liDistance{};
  liDistance.QuadPart = a_i64Distance;
  LARGE_INTEGER liPosition{};
  // The new absolute position comes back through liPosition; a zero distance from CURRENT
  // therefore reports where the pointer is.
  if (!SetFilePointerEx(H(a_posfileimpl), liDistance, &liPosition, dwMethod)) return Fail();
  *a_pu64Position = static_cast<uint64_t>(liPosition.QuadPart);
  return true;
}

bool OsFilePlatformSetEndOfFile(COsFileImpl* a_posfileimpl) { return SetEndOfFile(H(a_posfileimpl)) != FALSE; }

bool OsFilePlatformFlush(COsFileImpl* a_posfileimpl) { return FlushFileBuffers(H(a_posfileimpl)) != FALSE; }

bool OsFilePlatformGetTimes(COsFileImpl* a_posfileimpl, int64_t* a_pi64Accessed, int64_t* a_pi64Modified) {
  FILETIME filetimeAccessed{};
  FILETIME filetimeModified{};
  // Passing null for the creation time leaves it out of the query.
  if (!GetFileTime(H(a_posfileimpl), nullptr, &filetimeAccessed, &filetimeModified)) return Fail();
  *a_pi64Accessed = MillisecondsFromFileTime(filetimeAccessed);
  *a_pi64Modified = MillisecondsFromFileTime(filetimeModified);
  return true;
}

bool OsFilePlatformSetTimes(COsFileImpl* a_posfileimpl, const int64_t* a_pi64Accessed, const int64_t* a_pi64Modified) {
  // The times not given are read back and written unchanged; the creation
  // time becomes the last-write time.
  FILETIME filetimeAccessed{};
  FILETIME filetimeModified{};
  if (!GetFileTime(H(a_posfileimpl), nullptr, &filetimeAccessed, &filetimeModified)) return Fail();
  if (a_pi64Accessed) filetimeAccessed = FileTimeFromMilliseconds(*a_pi64Accessed);
  if (a_pi64Modified) filetimeModified = FileTimeFromMilliseconds(*a_pi64Modified);
  // SetFileTime takes the creation, access and write times in that order, so the modified value is
  // passed twice.
  return SetFileTime(H(a_posfileimpl), &filetimeModified, &filetimeAccessed, &filetimeModified) != FALSE;
}

// The offset and the length are each 32 bits, and both high halves passed are 0. So a locked range
// starts in the first 4 GiB and is shorter than 4 GiB.
EOSSTS OsFilePlatformTryLock(COsFileImpl* a_posfileimpl, uint32_t a_sizetOffset, uint32_t a_sizetRegion) {
  OVERLAPPED overlapped{};
  overlapped.Offset = a_sizetOffset;
  if (LockFileEx(H(a_posfileimpl), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, a_sizetRegion, 0,
                 &overlapped)) {
    return OS_STS_SUCCESS;
  }
  const DWORD dwError = GetLastError();
  // With LOCKFILE_FAIL_IMMEDIATELY, a range already locked elsewhere shows up as
  // ERROR_LOCK_VIOLATION or ERROR_IO_PENDING. Both become OS_STS_BUSY so the caller can try again;
  // any other error is a failure.
  return dwError == ERROR_LOCK_VIOLATION || dwError == ERROR_IO_PENDING ? OS_STS_BUSY : OS_STS_FAILURE;
}

bool OsFilePlatformUnlock(COsFileImpl* a_posfileimpl, uint32_t a_sizetOffset, uint32_t a_sizetRegion) {
  OVERLAPPED overlapped{};
  overlapped.Offset = a_sizetOffset;
  // Windows unlocks only a range that matches a locked one exactly, so the offset and size must be
  // the ones given to OsFilePlatformTryLock.
  return UnlockFileEx(H(a_posfileimpl), 0, a_sizetRegion, 0, &overlapped) != FALSE;
}

bool OsFilePlatformTrustedSource(const COsFileImpl*) { return true; }
