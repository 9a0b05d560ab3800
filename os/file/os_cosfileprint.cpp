// Printing raw bytes and playing sounds through the file object. The system
// libraries are loaded only when first used (os_cosfileprint_posix.cpp,
// os_cosfileprint_win32.cpp).
#include "file/os_cosfile.h"
#include "file/os_cosfileimpl.h"

#include "log/os_coslog.h"
#include "platform/osplatform.h"

namespace {

constexpr const char* kModule = "os_cosfile";

}  // namespace

// The implementation object is required even though printing does not use it. Null bytes are
// allowed when the count is zero.
EOSSTS COsFile::PrintRaw(const char* a_szPrinter, const void* a_pvBytes, uint32_t a_u32Bytes) {
  if (!m_posfileimpl) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "m_posfileimpl is null...");
    return OS_STS_FAILURE;
  }
  if (!a_szPrinter || (!a_pvBytes && a_u32Bytes)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szPrinter or the bytes are NULL...");
    return OS_STS_FAILURE;
  }
  const bool bDone = OsFilePlatformPrintRaw(a_szPrinter, a_pvBytes, a_u32Bytes);
  // The last error is cleared whatever the outcome, so failure shows only in the returned status.
  OsPlatformLastErrorSet(0);
  return bDone ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

// A null name gives OS_STS_BADARG, unlike PrintRaw. Success means only that the sound was
// requested, because playing reports nothing.
EOSSTS COsFile::PlaySoundFile(const char* a_szSoundName) {
  if (!m_posfileimpl) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "m_posfileimpl is null...");
    return OS_STS_FAILURE;
  }
  if (!a_szSoundName) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "a_szSoundName is NULL...");
    return OS_STS_BADARG;
  }
  if (!OsFilePlatformSoundLoad()) return OS_STS_FAILURE;
  OsFilePlatformSoundPlay(a_szSoundName);
  return OS_STS_SUCCESS;
}

// Frees the player the first PlaySoundFile loaded; a later PlaySoundFile loads it again.
void OsFileSoundFree() { OsFilePlatformSoundFree(); }
