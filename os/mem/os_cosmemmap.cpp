// Release of a file-mapping view entered in the table. The manager itself
// makes no such blocks; the shared-memory operations that make them release
// them here.
#include "log/os_coslog.h"
#include "mem/os_cosmemimpl.h"

void OsMemMapRelease(const OsMemRecord& a_osmemrecord, const char* a_szFile, int32_t a_lLine) {
  OsLogPrintf(OsServicesLog(), "os_cosmem", __LINE__, OS_LOG_ASSERT, "mem>>> Unrecognized eosmemtype...%d",
              static_cast<int>(a_osmemrecord.eosmemtype));
  OsLogPrintf(OsServicesLog(), a_szFile, a_lLine, OS_LOG_ERROR, "mem>>> The error occurred here...");
}
