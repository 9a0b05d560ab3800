// The file object: argument and state checks, lock slots and the retrying
// lock loop, formatted output and time records. The system calls are in
// os_cosfileobject_posix.cpp and os_cosfileobject_win32.cpp.
#include "file/os_cosfileimpl.h"

#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "platform/osplatform.h"
#include "platform/osutf.h"
#include "string/os_cosstring.h"
#include "time/os_costime.h"

#include <cstring>
#include <new>

namespace {

// Module name passed with every log line of this file.
constexpr const char* kModule = "os_cosfile";

// The UTF-16 form of a name may use this many units before its terminator.
constexpr size_t kNameUnitsMax = 257;

// Lock retries: one attempt per this many milliseconds of the time-out.
constexpr int32_t kLockStepMs = 100;

// Logged at OS_LOG_ASSERT: only a failed allocation in the constructor leaves the object without
// an implementation.
void LogNoImpl(int32_t a_lLine) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, "m_posfileimpl is null...");
}

// Logged at OS_LOG_ERROR: calling before Open is a caller error rather than a broken object.
void LogNotOpen(int32_t a_lLine) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ERROR, "Need to open a file first...");
}

// The two checks an operation on an open file starts with, each with its log
// line: OS_STS_SUCCESS, else the status to return (failure without an
// implementation, a_eosstsNotOpen when no file is open).
EOSSTS CheckOpen(const COsFileImpl* a_posfileimpl, int32_t a_lLine, EOSSTS a_eosstsNotOpen) {
  // Most callers pass OS_STS_BADARG for a closed file; GetFilePointer64 passes OS_STS_FAILURE.
  if (!a_posfileimpl) {
    LogNoImpl(a_lLine);
    return OS_STS_FAILURE;
  }
  if (!a_posfileimpl->IsOpen()) {
    LogNotOpen(a_lLine);
    return a_eosstsNotOpen;
  }
  return OS_STS_SUCCESS;
}

// Logs a failed system call with the thread's last-error value, then clears
// that value as every failure of the library does.
void LogSystemFailure(int32_t a_lLine, const char* a_szCall, const COsFileImpl* a_posfileimpl) {
  // a_posfileimpl must be non-null, since its name goes into the log line.
  const uint32_t u32Error = OsPlatformLastErrorGet();
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ERROR, "%s failed...%u <%s>", a_szCall,
              static_cast<unsigned>(u32Error), a_posfileimpl->m_szFilename);
  OsPlatformLastErrorSet(0);
}

bool OriginValid(EOSFILEPOINTER a_eosfilepointer) {
  // A range check, so it relies on the origins being numbered contiguously from
  // OS_FILE_POINTER_BEGIN to OS_FILE_POINTER_END.
  return a_eosfilepointer >= OS_FILE_POINTER_BEGIN && a_eosfilepointer <= OS_FILE_POINTER_END;
}

bool Overlaps(uint64_t a_u64Offset1, uint64_t a_u64Length1, uint64_t a_u64Offset2, uint64_t a_u64Length2) {
  // Half-open regions: offset 10 length 5 and offset 15 length 5 do not overlap, because 15 < 15
  // is false. The sums are 64-bit, so two 32-bit values never wrap.
  return a_u64Offset1 < a_u64Offset2 + a_u64Length2 && a_u64Offset2 < a_u64Offset1 + a_u64Length1;
}

// The slot holding exactly this region, or -1.
int32_t FindSlot(const COsFileImpl* a_posfileimpl, uint32_t a_sizetOffset, uint32_t a_sizetRegion) {
  // A free slot is all zeros (memset or Unlock's {0, 0}). Because a zero length is refused before
  // any lock is taken, FindSlot(…, 0, 0) finds exactly the free slots.
  for (size_t i = 0; i < OS_FILE_LOCK_SLOTS; ++i) {
    const OsFileLock& osfilelock = a_posfileimpl->m_aosfilelock[i];
    if (osfilelock.sizetRegion == a_sizetRegion && osfilelock.sizetOffset == a_sizetOffset) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// One attempt at the region. A region overlapping another one this object
// holds is refused here: Win32 refuses it on the same handle, while POSIX
// would merge the two into one lock, and Unlock of either would then free
// part of the other.
EOSSTS TryLock(COsFileImpl* a_posfileimpl, uint32_t a_sizetOffset, uint32_t a_sizetRegion) {
  // An exact region already held would also be refused here. Lock and IsLocked look it up with
  // FindSlot first, so only a different, overlapping region reaches this check.
  for (const OsFileLock& osfilelock : a_posfileimpl->m_aosfilelock) {
    if (osfilelock.sizetRegion != 0 &&
        Overlaps(osfilelock.sizetOffset, osfilelock.sizetRegion, a_sizetOffset, a_sizetRegion)) {
      return OS_STS_BUSY;
    }
  }
  return OsFilePlatformTryLock(a_posfileimpl, a_sizetOffset, a_sizetRegion);
}

// The checks Lock, Unlock and IsLocked share: 0 when the call may go on.
EOSSTS CheckRegion(const COsFileImpl* a_posfileimpl, uint32_t a_sizetRegion, int32_t a_lLine) {
  // Unlike CheckOpen, a closed file gives OS_STS_FAILURE here.
  if (!a_posfileimpl) {
    LogNoImpl(a_lLine);
    return OS_STS_FAILURE;
  }
  if (!a_posfileimpl->IsOpen()) {
    LogNotOpen(a_lLine);
    return OS_STS_FAILURE;
  }
  if (a_sizetRegion == 0) {
    OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ERROR, "a_sizetRegion must be greater than zero...");
    return OS_STS_FAILURE;
  }
  return OS_STS_SUCCESS;
}

void ClearLockSlots(COsFileImpl* a_posfileimpl) {
  // Called when the handle goes away: its system locks go with it, so every slot becomes free.
  std::memset(a_posfileimpl->m_aosfilelock, 0, sizeof(a_posfileimpl->m_aosfilelock));
}

// Milliseconds (UTC) of a record from the caller, which is checked first.
EOSSTS MillisecondsFromCaller(const OsTimeRecord* a_ptimerecord, const char* a_szName, int64_t* a_pi64Ms) {
  // The caller's record is converted before any time is set. A bad record gives OS_STS_BADARG and
  // a log line naming the argument.
  if (TimeRecordToMilliseconds(a_ptimerecord, a_pi64Ms) == OS_STS_SUCCESS) return OS_STS_SUCCESS;
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "%s is not a valid time...", a_szName);
  return OS_STS_BADARG;
}

}  // namespace

// std::nothrow: on failure the object lives with a null implementation. Every method then logs and
// fails, except Close, Unlock and IsTrustedSource, which return quietly.
COsFile::COsFile() : m_posfileimpl(new (std::nothrow) COsFileImpl) {
  if (!m_posfileimpl) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "OsMemNew failed...");
    return;
  }
  if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "mem>>> addr:%s  size:%7d  new %s",
                OsMemPointerText(m_posfileimpl).c_str(), static_cast<int>(sizeof(COsFileImpl)), "COsFileImpl");
  }
}

COsFile::~COsFile() {
  if (!m_posfileimpl) return;
  // The file is closed before the library is freed and the record is deleted, so the backend still
  // has its fields while closing.
  Close();
  if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "mem>>> addr:%s delete-object",
                OsMemPointerText(m_posfileimpl).c_str());
  }
  SharedLibraryClose();  // a module this object loaded goes with it
  delete m_posfileimpl;
}

// Here rather than with the rest of the shared-library operations, so that
// a program that never loads a library links none of them.
void COsFile::SharedLibraryClose() {
  if (!m_posfileimpl) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "m_posfileimpl is null...");
    return;
  }
  // A module only found by SharedLibraryOpen (m_bFreeLibrary 0) is forgotten here but not freed.
  if (m_posfileimpl->m_hinstance && m_posfileimpl->m_bFreeLibrary)
    OsFilePlatformLibraryFree(m_posfileimpl->m_hinstance);
  m_posfileimpl->m_hinstance = nullptr;
  m_posfileimpl->m_bFreeLibrary = 0;
}

EOSSTS COsFile::Open(const char* a_szFilename, EOSFILEOPEN a_eosfileopen, EOSFILEACCESS a_eosfileaccess,
                     EOSFILESHARE a_eosfileshare) {
  if (!m_posfileimpl) {
    LogNoImpl(__LINE__);
    return OS_STS_FAILURE;
  }
  // Whatever happens next, the file opened before is not left open behind
  // the new one, and the slots of its locks (which its handle held) go too.
  Close();
  if (!a_szFilename) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szFilename is NULL...");
    return OS_STS_BADARG;
  }
  // These range checks rely on each enum being numbered contiguously between the bounds named.
  if (a_eosfileopen < OS_FILE_OPEN_CREATE || a_eosfileopen > OS_FILE_OPEN_DIRECTORY) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_eosfileopen is bad...%d",
                static_cast<int>(a_eosfileopen));
    return OS_STS_BADARG;
  }
  if (a_eosfileaccess < OS_FILE_ACCESS_READ || a_eosfileaccess > OS_FILE_ACCESS_NONE) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_eosfileaccess is bad...%d",
                static_cast<int>(a_eosfileaccess));
    return OS_STS_BADARG;
  }
  if (a_eosfileshare < OS_FILE_SHARE_NONE || a_eosfileshare > OS_FILE_SHARE_READWRITE) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_eosfileshare is bad...%d",
                static_cast<int>(a_eosfileshare));
    return OS_STS_BADARG;
  }
  // A name is used whole or not at all: a cut name names another file, and
  // with a creating kind that file would be truncated.
  const size_t sizetName = std::strlen(a_szFilename);
  // Both limits must hold: fewer than OS_PATH_MAX bytes, and at most 257 UTF-16 units. A 300-byte
  // name, or a shorter name whose UTF-16 form needs 258 units, is refused without touching the
  // file system.
  if (sizetName >= OS_PATH_MAX || OsUtf8ToUtf16(a_szFilename, sizetName, nullptr, 0) > kNameUnitsMax) {
    m_posfileimpl->m_szFilename[0] = '\0';
    // At most 259 bytes of the refused name go into the log.
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szFilename is too long...%u <%.259s>",
                static_cast<unsigned>(sizetName), a_szFilename);
    return OS_STS_BADARG;
  }
  // The length was checked against OS_PATH_MAX above, so the name and its terminator fit
  // m_szFilename.
  std::memcpy(m_posfileimpl->m_szFilename, a_szFilename, sizetName + 1);
  // The backend starts from a cleared value, so any reason it leaves comes from this open.
  OsPlatformLastErrorSet(0);
  return OsFilePlatformOpen(m_posfileimpl, a_szFilename, a_eosfileopen, a_eosfileaccess, a_eosfileshare);
}

EOSSTS COsFile::Close() {
  // No log here. Close is called from Open and the destructor, and closing an object without a
  // file is not an error.
  if (!m_posfileimpl) return OS_STS_SUCCESS;
  if (m_posfileimpl->IsOpen()) OsFilePlatformClose(m_posfileimpl);
  // The formatting buffer belongs to the open file. The next formatted write makes a new one of
  // m_sizetPrint bytes.
  delete[] m_posfileimpl->m_szPrint;
  m_posfileimpl->m_szPrint = nullptr;
  ClearLockSlots(m_posfileimpl);
  return OS_STS_SUCCESS;
}

bool COsFile::IsOpen() const {
  if (!m_posfileimpl) {
    LogNoImpl(__LINE__);
    return false;
  }
  return m_posfileimpl->IsOpen();
}

EOSSTS COsFile::Read(void* a_pBuffer, size_t a_sizetBytes, size_t* a_psizetRead) {
  // Zeroed first, so every early return reports nothing read.
  if (a_psizetRead) *a_psizetRead = 0;
  if (const EOSSTS eossts = CheckOpen(m_posfileimpl, __LINE__, OS_STS_BADARG); eossts != OS_STS_SUCCESS) return eossts;
  if (!a_pBuffer) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_pBuffer is NULL...");
    return OS_STS_BADARG;
  }
  size_t sizetDone = 0;
  const bool bOk = OsFilePlatformRead(m_posfileimpl, a_pBuffer, a_sizetBytes, &sizetDone);
  // The count is passed on even on failure, so a caller sees how much arrived before the error.
  // The failure itself is not logged; only last-error is cleared.
  if (a_psizetRead) *a_psizetRead = sizetDone;
  if (bOk) return OS_STS_SUCCESS;
  OsPlatformLastErrorSet(0);
  return OS_STS_FAILURE;
}

EOSSTS COsFile::Write(const void* a_pBuffer, size_t a_sizetBytes, size_t* a_psizetWritten) {
  if (a_psizetWritten) *a_psizetWritten = 0;
  if (const EOSSTS eossts = CheckOpen(m_posfileimpl, __LINE__, OS_STS_BADARG); eossts != OS_STS_SUCCESS) return eossts;
  if (!a_pBuffer) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_pBuffer is NULL...");
    return OS_STS_BADARG;
  }
  size_t sizetDone = 0;
  const bool bOk = OsFilePlatformWrite(m_posfileimpl, a_pBuffer, a_sizetBytes, &sizetDone);
  // As in Read, a partial count is reported on failure too. Write logs nothing of the system
  // error.
  if (a_psizetWritten) *a_psizetWritten = sizetDone;
  if (bOk) return OS_STS_SUCCESS;
  OsPlatformLastErrorSet(0);
  return OS_STS_FAILURE;
}

int32_t COsFile::Printf(const char* a_szFormat, ...) {
  va_list valist;
  va_start(valist, a_szFormat);
  const int32_t lWritten = Vprintf(a_szFormat, valist);
  va_end(valist);
  return lWritten;
}

// Returns the number of bytes written, or -1. Empty output (length 0) also counts as -1, and
// nothing is written.
int32_t COsFile::Vprintf(const char* a_szFormat, va_list a_valist) {
  if (!m_posfileimpl) {
    LogNoImpl(__LINE__);
    return -1;
  }
  if (!a_szFormat) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szFormat is null...");
    return -1;
  }
  if (!m_posfileimpl->m_szPrint) {
    // The buffer is made on first use at the current m_sizetPrint. SetPrintBufferSize or Close
    // drops it, and the next call remakes it.
    m_posfileimpl->m_szPrint = new (std::nothrow) char[m_posfileimpl->m_sizetPrint];
    if (!m_posfileimpl->m_szPrint) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "OsMemAlloc failed...");
      return -1;
    }
  }
  const int32_t lLen = SStrVprintf(m_posfileimpl->m_szPrint, m_posfileimpl->m_sizetPrint, a_szFormat, a_valist);
  if (lLen <= 0) return -1;
  size_t sizetWritten = 0;
  // A short write that still sent some bytes is reported by its count rather than as -1.
  if (Write(m_posfileimpl->m_szPrint, static_cast<size_t>(lLen), &sizetWritten) != OS_STS_SUCCESS ||
      sizetWritten == 0 || sizetWritten > static_cast<size_t>(lLen)) {
    return -1;
  }
  // The buffer is terminated after what actually went out.
  m_posfileimpl->m_szPrint[sizetWritten] = '\0';
  return static_cast<int32_t>(sizetWritten);
}

// Returns the previous size. The int64_t return holds any uint32_t size as well as the -1 for a
// missing implementation. The new size applies at the next formatted write.
int64_t COsFile::SetPrintBufferSize(uint32_t a_sizetPrint) {
  if (!m_posfileimpl) {
    LogNoImpl(__LINE__);
    return -1;
  }
  const uint32_t sizetPrevious = m_posfileimpl->m_sizetPrint;
  delete[] m_posfileimpl->m_szPrint;
  m_posfileimpl->m_szPrint = nullptr;
  m_posfileimpl->m_sizetPrint = a_sizetPrint;
  return sizetPrevious;
}

EOSSTS COsFile::Size64(uint64_t* a_pu64Bytes) {
  if (!m_posfileimpl) {
    LogNoImpl(__LINE__);
    return OS_STS_FAILURE;
  }
  // The pointer is checked before the open state, so a closed file with a null pointer gives
  // OS_STS_FAILURE rather than OS_STS_BADARG.
  if (!a_pu64Bytes) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_pu64Bytes is null...");
    return OS_STS_FAILURE;
  }
  if (!m_posfileimpl->IsOpen()) {
    LogNotOpen(__LINE__);
    return OS_STS_BADARG;
  }
  if (OsFilePlatformSize(m_posfileimpl, a_pu64Bytes)) return OS_STS_SUCCESS;
  LogSystemFailure(__LINE__, "GetFileSize", m_posfileimpl);
  return OS_STS_FAILURE;
}

EOSSTS COsFile::Size(uint32_t* a_psizetBytes) {
  if (!m_posfileimpl) {
    LogNoImpl(__LINE__);
    return OS_STS_FAILURE;
  }
  if (!a_psizetBytes) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_psizetBytes is null...");
    return OS_STS_FAILURE;
  }
  uint64_t u64Bytes = 0;
  const EOSSTS eossts = Size64(&u64Bytes);
  *a_psizetBytes = static_cast<uint32_t>(u64Bytes);
  return eossts;
}

EOSSTS COsFile::GetFilePointer(uint32_t* a_psizetBytes) {
  if (const EOSSTS eossts = CheckOpen(m_posfileimpl, __LINE__, OS_STS_BADARG); eossts != OS_STS_SUCCESS) return eossts;
  if (!a_psizetBytes) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_psizetBytes is NULL...");
    return OS_STS_BADARG;
  }
  uint64_t u64Position = 0;
  // A move of 0 from the current position reads the pointer without changing it.
  if (!OsFilePlatformSeek(m_posfileimpl, OS_FILE_POINTER_CURRENT, 0, &u64Position)) {
    LogSystemFailure(__LINE__, "SetFilePointer", m_posfileimpl);
    return OS_STS_FAILURE;
  }
  // A position beyond 32 bits has no 32-bit form (Win32's call fails too).
  if (u64Position > UINT32_MAX) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "file pointer does not fit 32 bits...%llu <%s>",
                static_cast<unsigned long long>(u64Position), m_posfileimpl->m_szFilename);
    return OS_STS_FAILURE;
  }
  *a_psizetBytes = static_cast<uint32_t>(u64Position);
  return OS_STS_SUCCESS;
}

EOSSTS COsFile::GetFilePointer64(uint64_t* a_pu64Bytes) {
  if (const EOSSTS eossts = CheckOpen(m_posfileimpl, __LINE__, OS_STS_FAILURE); eossts != OS_STS_SUCCESS) return eossts;
  if (!a_pu64Bytes) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_pu64Bytes is NULL...");
    return OS_STS_FAILURE;
  }
  if (OsFilePlatformSeek(m_posfileimpl, OS_FILE_POINTER_CURRENT, 0, a_pu64Bytes)) return OS_STS_SUCCESS;
  LogSystemFailure(__LINE__, "SetFilePointer", m_posfileimpl);
  return OS_STS_FAILURE;
}

EOSSTS COsFile::SetFilePointer(EOSFILEPOINTER a_eosfilepointer, int32_t a_lDistance) {
  if (const EOSSTS eossts = CheckOpen(m_posfileimpl, __LINE__, OS_STS_BADARG); eossts != OS_STS_SUCCESS) return eossts;
  if (!OriginValid(a_eosfilepointer)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_eosfilepointer is bad...%d",
                static_cast<int>(a_eosfilepointer));
    return OS_STS_BADARG;
  }
  // The 32-bit form reaches positions 0 to 4 GiB - 1 only. The target is
  // worked out first, so that a refused move leaves the pointer where it was.
  int64_t i64Base = 0;
  // OS_FILE_POINTER_BEGIN leaves the base at 0, so the target is the distance itself.
  uint64_t u64Base = 0;
  bool bOk = true;
  if (a_eosfilepointer == OS_FILE_POINTER_CURRENT) {
    bOk = OsFilePlatformSeek(m_posfileimpl, OS_FILE_POINTER_CURRENT, 0, &u64Base);
  } else if (a_eosfilepointer == OS_FILE_POINTER_END) {
    bOk = OsFilePlatformSize(m_posfileimpl, &u64Base);
  }
  if (!bOk) {
    LogSystemFailure(__LINE__, "SetFilePointer", m_posfileimpl);
    return OS_STS_FAILURE;
  }
  i64Base = static_cast<int64_t>(u64Base);
  const int64_t i64Target = i64Base + a_lDistance;
  // Pointer at 100, distance -150: the target is -50 and is refused. For a file of 4 GiB - 1
  // bytes, OS_FILE_POINTER_END with +1 is refused too. In both cases the pointer has not moved.
  if (i64Target < 0 || i64Target > int64_t{UINT32_MAX}) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "SetFilePointer failed...%lld <%s>",
                static_cast<long long>(i64Target), m_posfileimpl->m_szFilename);
    return OS_STS_FAILURE;
  }
  uint64_t u64Position = 0;
  // The move is always made from the beginning to the absolute target worked out above.
  if (OsFilePlatformSeek(m_posfileimpl, OS_FILE_POINTER_BEGIN, i64Target, &u64Position)) return OS_STS_SUCCESS;
  LogSystemFailure(__LINE__, "SetFilePointer", m_posfileimpl);
  return OS_STS_FAILURE;
}

EOSSTS COsFile::SetFilePointer64(EOSFILEPOINTER a_eosfilepointer, int64_t a_i64Distance) {
  if (const EOSSTS eossts = CheckOpen(m_posfileimpl, __LINE__, OS_STS_BADARG); eossts != OS_STS_SUCCESS) return eossts;
  if (!OriginValid(a_eosfilepointer)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_eosfilepointer is bad...%d",
                static_cast<int>(a_eosfilepointer));
    return OS_STS_BADARG;
  }
  uint64_t u64Position = 0;
  // The 64-bit form is passed straight to the backend with no range check here; the backend
  // decides what a negative result does.
  if (OsFilePlatformSeek(m_posfileimpl, a_eosfilepointer, a_i64Distance, &u64Position)) return OS_STS_SUCCESS;
  LogSystemFailure(__LINE__, "SetFilePointerEx", m_posfileimpl);
  return OS_STS_FAILURE;
}

EOSSTS COsFile::SetEndOfFile() {
  if (const EOSSTS eossts = CheckOpen(m_posfileimpl, __LINE__, OS_STS_BADARG); eossts != OS_STS_SUCCESS) return eossts;
  if (OsFilePlatformSetEndOfFile(m_posfileimpl)) return OS_STS_SUCCESS;
  LogSystemFailure(__LINE__, "SetEndOfFile", m_posfileimpl);
  return OS_STS_FAILURE;
}

EOSSTS COsFile::Flush() {
  if (const EOSSTS eossts = CheckOpen(m_posfileimpl, __LINE__, OS_STS_BADARG); eossts != OS_STS_SUCCESS) return eossts;
  if (OsFilePlatformFlush(m_posfileimpl)) return OS_STS_SUCCESS;
  LogSystemFailure(__LINE__, "FlushFileBuffers", m_posfileimpl);
  return OS_STS_FAILURE;
}

EOSSTS COsFile::GetFileTimes(OsTimeRecord* a_ptimerecordAccessed, OsTimeRecord* a_ptimerecordModified) {
  if (const EOSSTS eossts = CheckOpen(m_posfileimpl, __LINE__, OS_STS_BADARG); eossts != OS_STS_SUCCESS) return eossts;
  int64_t i64Accessed = 0;
  int64_t i64Modified = 0;
  // Both times are read even when the caller wants only one; a null record pointer just skips its
  // copy.
  if (!OsFilePlatformGetTimes(m_posfileimpl, &i64Accessed, &i64Modified)) {
    LogSystemFailure(__LINE__, "GetFileTime", m_posfileimpl);
    return OS_STS_FAILURE;
  }
  // Both are converted before either is written, so a failure leaves both
  // records as they were.
  OsTimeRecord timerecordAccessed{};
  OsTimeRecord timerecordModified{};
  if (TimeRecordFromMilliseconds(i64Accessed, &timerecordAccessed) != OS_STS_SUCCESS ||
      TimeRecordFromMilliseconds(i64Modified, &timerecordModified) != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "FileTimeToSystemTime failed...<%s>",
                m_posfileimpl->m_szFilename);
    return OS_STS_FAILURE;
  }
  if (a_ptimerecordAccessed) *a_ptimerecordAccessed = timerecordAccessed;
  if (a_ptimerecordModified) *a_ptimerecordModified = timerecordModified;
  return OS_STS_SUCCESS;
}

EOSSTS COsFile::SetFileTimes(const OsTimeRecord* a_ptimerecordAccessed, const OsTimeRecord* a_ptimerecordModified) {
  if (const EOSSTS eossts = CheckOpen(m_posfileimpl, __LINE__, OS_STS_BADARG); eossts != OS_STS_SUCCESS) return eossts;
  int64_t i64Accessed = 0;
  int64_t i64Modified = 0;
  // Both records are checked before anything is set, so a bad modification time leaves the access
  // time unchanged too.
  if (a_ptimerecordAccessed &&
      MillisecondsFromCaller(a_ptimerecordAccessed, "a_ptimerecordAccessed", &i64Accessed) != OS_STS_SUCCESS) {
    return OS_STS_BADARG;
  }
  if (a_ptimerecordModified &&
      MillisecondsFromCaller(a_ptimerecordModified, "a_ptimerecordModified", &i64Modified) != OS_STS_SUCCESS) {
    return OS_STS_BADARG;
  }
  // A null record becomes a null pointer, which tells the backend to keep that time.
  if (OsFilePlatformSetTimes(m_posfileimpl, a_ptimerecordAccessed ? &i64Accessed : nullptr,
                             a_ptimerecordModified ? &i64Modified : nullptr)) {
    return OS_STS_SUCCESS;
  }
  LogSystemFailure(__LINE__, "SetFileTime", m_posfileimpl);
  return OS_STS_FAILURE;
}

EOSSTS COsFile::Lock(uint32_t a_sizetOffset, uint32_t a_sizetRegion, int32_t a_lMilliseconds) {
  const EOSSTS eosstsCheck = CheckRegion(m_posfileimpl, a_sizetRegion, __LINE__);
  if (eosstsCheck != OS_STS_SUCCESS) return eosstsCheck;
  // The same region already held by this object succeeds at once, with no system call and no
  // second slot.
  if (FindSlot(m_posfileimpl, a_sizetOffset, a_sizetRegion) >= 0) return OS_STS_SUCCESS;
  // A free slot is found before any attempt, so a lock is never taken that could not be recorded.
  const int32_t lFree = FindSlot(m_posfileimpl, 0, 0);
  if (lFree < 0) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "lock slots are all full...");
    return OS_STS_FAILURE;
  }
  // One attempt per 100 ms of the time-out, at least one: 0 to 100 makes
  // one attempt, 250 makes three, 100 ms apart.
  int64_t i64Remaining = a_lMilliseconds < kLockStepMs ? kLockStepMs : a_lMilliseconds;
  for (;;) {
    const EOSSTS eossts = TryLock(m_posfileimpl, a_sizetOffset, a_sizetRegion);
    if (eossts == OS_STS_SUCCESS) {
      // The slot is filled only after the system granted the lock.
      m_posfileimpl->m_aosfilelock[lFree] = OsFileLock{a_sizetOffset, a_sizetRegion};
      return OS_STS_SUCCESS;
    }
    // Only OS_STS_BUSY is retried; a refused call fails at once.
    if (eossts != OS_STS_BUSY) {
      LogSystemFailure(__LINE__, "LockFileEx", m_posfileimpl);
      return OS_STS_FAILURE;
    }
    // No sleep follows the last attempt: with 250 ms the attempts are at 0, 100 and 200 ms, then
    // the count reaches -50 and the loop ends.
    if (i64Remaining > kLockStepMs) OsSleep(kLockStepMs);
    i64Remaining -= kLockStepMs;
    if (i64Remaining <= 0) break;
  }
  if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "File is already locked...%u %u <%s>",
                static_cast<unsigned>(a_sizetOffset), static_cast<unsigned>(a_sizetRegion),
                m_posfileimpl->m_szFilename);
  }
  // OS_STS_BUSY means the time-out ran out with the region held elsewhere, or overlapping another
  // region this object holds.
  return OS_STS_BUSY;
}

EOSSTS COsFile::Unlock(uint32_t a_sizetOffset, uint32_t a_sizetRegion) {
  // Quiet success with no implementation, unlike Lock and IsLocked, which log.
  if (!m_posfileimpl) return OS_STS_SUCCESS;
  const EOSSTS eosstsCheck = CheckRegion(m_posfileimpl, a_sizetRegion, __LINE__);
  if (eosstsCheck != OS_STS_SUCCESS) return eosstsCheck;
  const int32_t lSlot = FindSlot(m_posfileimpl, a_sizetOffset, a_sizetRegion);
  // Only an exact region match is released. A region never locked, or part of a held one, returns
  // success without a system call.
  if (lSlot < 0) return OS_STS_SUCCESS;
  // The slot is freed before the system call, so a failed unlock still leaves the slot free.
  m_posfileimpl->m_aosfilelock[lSlot] = OsFileLock{0, 0};
  if (OsFilePlatformUnlock(m_posfileimpl, a_sizetOffset, a_sizetRegion)) return OS_STS_SUCCESS;
  LogSystemFailure(__LINE__, "UnlockFileEx", m_posfileimpl);
  return OS_STS_FAILURE;
}

// OS_STS_SUCCESS means the region is free to this object or already held by it; OS_STS_BUSY means
// someone else holds part of it, or it overlaps a different region this object holds.
EOSSTS COsFile::IsLocked(uint32_t a_sizetOffset, uint32_t a_sizetRegion) {
  const EOSSTS eosstsCheck = CheckRegion(m_posfileimpl, a_sizetRegion, __LINE__);
  if (eosstsCheck != OS_STS_SUCCESS) return eosstsCheck;
  // A region this object holds stays held: the question is whether someone
  // else has it, and releasing ours would hand it to them.
  if (FindSlot(m_posfileimpl, a_sizetOffset, a_sizetRegion) >= 0) return OS_STS_SUCCESS;
  // One attempt, which needs no slot; a region taken only to look is freed at once.
  const EOSSTS eossts = TryLock(m_posfileimpl, a_sizetOffset, a_sizetRegion);
  if (eossts == OS_STS_SUCCESS) {
    if (OsFilePlatformUnlock(m_posfileimpl, a_sizetOffset, a_sizetRegion)) return OS_STS_SUCCESS;
    LogSystemFailure(__LINE__, "UnlockFileEx", m_posfileimpl);
    return OS_STS_FAILURE;
  }
  if (eossts != OS_STS_BUSY) {
    LogSystemFailure(__LINE__, "LockFileEx", m_posfileimpl);
    return OS_STS_FAILURE;
  }
  if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "File is already locked...%u %u <%s>",
                static_cast<unsigned>(a_sizetOffset), static_cast<unsigned>(a_sizetRegion),
                m_posfileimpl->m_szFilename);
  }
  return OS_STS_BUSY;
}

bool COsFile::IsTrustedSource() const {
  // False, without a log line, when there is no implementation or no open file.
  return m_posfileimpl && m_posfileimpl->IsOpen() && OsFilePlatformTrustedSource(m_posfileimpl);
}

EOSSTS COsFile::GetName(char* a_szName, size_t a_sizetCapacity) {
  if (!m_posfileimpl) {
    LogNoImpl(__LINE__);
    return OS_STS_FAILURE;
  }
  // A capacity of 0 is treated like a null buffer, since not even the terminator would fit.
  if (!a_szName || a_sizetCapacity == 0) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szName is null...");
    return OS_STS_FAILURE;
  }
  if (!m_posfileimpl->IsOpen()) {
    // An empty string is returned whenever the buffer was usable but no name is given.
    a_szName[0] = '\0';
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "file must be open to get the name...");
    return OS_STS_FAILURE;
  }
  // A cut name would name another file.
  const size_t sizetName = std::strlen(m_posfileimpl->m_szFilename);
  // The capacity must include the terminator: a 20-byte name needs 21. A smaller buffer gives
  // OS_STS_RESOURCE and an empty string.
  if (sizetName >= a_sizetCapacity) {
    a_szName[0] = '\0';
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szName is too small...%u <%s>",
                static_cast<unsigned>(a_sizetCapacity), m_posfileimpl->m_szFilename);
    return OS_STS_RESOURCE;
  }
  std::memcpy(a_szName, m_posfileimpl->m_szFilename, sizetName + 1);
  return OS_STS_SUCCESS;
}
