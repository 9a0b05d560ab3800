// The per-thread named blocks.
//
// A per-thread block carries ":name:<thread id>:" as its record's name, so
// one scan of the table under the manager's lock finds a thread's block by
// name, every thread's block of a name, and the blocks of threads that have
// ended. Only names that begin with ':' are taken for such blocks: a mapping
// or named block whose name merely contains the text is left alone.
#include "mem/os_cosmem.h"

#include "log/os_coslog.h"
#include "mem/os_cosmemimpl.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"
#include "sync/os_cossync.h"
#include "thread/os_costhread.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kModule = "os_cosmem";
constexpr size_t kKeyMax = 64;

bool NullImpl(const COsMemImpl* a_posmemimpl) {
  if (a_posmemimpl) return false;
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> m_posmemimpl is null...");
  return true;
}

void ErrorHere(const char* a_szFile, int32_t a_lLine) {
  OsLogPrintf(OsServicesLog(), a_szFile, a_lLine, OS_LOG_ERROR, "mem>>> Error occurred here...");
}

// The thread id of a per-thread block's name ":name:<hex id>:"; 0 when the
// name is not of that form.
uint32_t ThreadOfName(const char* a_szName) {
  if (a_szName[0] != ':') return 0;
  const char* pszSecond = std::strchr(a_szName + 1, ':');
  if (!pszSecond || pszSecond == a_szName + 1) return 0;
  char* pszEnd = nullptr;
  const unsigned long long ull = std::strtoull(pszSecond + 1, &pszEnd, 16);
  if (pszEnd == pszSecond + 1 || *pszEnd != ':' || pszEnd[1] != '\0' || ull > UINT32_MAX) return 0;
  return static_cast<uint32_t>(ull);
}

}  // namespace

void* COsMem::ThreadSafeAlloc(const char* a_szName, uint64_t a_u64Bytes, int32_t a_eoslogflag, const char* a_szFile,
                              int32_t a_lLine) {
  if (NullImpl(m_posmemimpl)) return nullptr;
  const char* szRefusal = nullptr;
  if (!a_szName || !*a_szName) {
    szRefusal = "mem>>> a_szName is null or an empty string...";
  } else if (a_u64Bytes == 0) {
    szRefusal = "mem>>> a_u64Bytes is 0...";
  } else if (a_u64Bytes > UINT32_MAX) {
    // Sizes here are 32-bit: a larger one would be cut, not honoured.
    szRefusal = "mem>>> a_u64Bytes is larger than 32 bits...";
  } else if (a_eoslogflag != OS_LOG_MEM_NORMAL && a_eoslogflag != OS_LOG_MEM_VIRTUAL) {
    szRefusal = "mem>>> a_eoslogflag must be normal or virtual...";
  } else if (std::strchr(a_szName, ':')) {
    szRefusal = "mem>>> thread-safe names can't have colons in them...";
  }
  if (szRefusal) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "%s", szRefusal);
    ErrorHere(a_szFile, a_lLine);
    return nullptr;
  }
  char szKey[kKeyMax];
  SStrPrintf(szKey, sizeof(szKey), ":%s:%lx:", a_szName, OsPlatformThreadId());
  const size_t sizetBytes = static_cast<size_t>(a_u64Bytes);

  COsMemImpl& impl = *m_posmemimpl;
  OsSyncLock(&impl.m_lLock);
  impl.PendingEnter();  // blocks handed out without the lock take their slots first
  int32_t lOld = -1;
  for (int32_t lSlot = 0; lSlot < OS_MEM_SLOTS && lOld < 0; ++lSlot) {
    if (impl.m_apvAddress[lSlot] && std::strcmp(impl.m_aosmemrecord[lSlot].szName, szKey) == 0) lOld = lSlot;
  }
  if (lOld >= 0 && impl.m_aosmemrecord[lOld].sizetSize >= sizetBytes + OS_MEM_SLACK) {
    void* pvOld = impl.m_apvAddress[lOld];
    OsSyncUnlock(&impl.m_lLock);
    return pvOld;
  }
  void* pvNew = OsMemAlloc(sizetBytes, a_szFile, a_lLine, a_eoslogflag, false, szKey);
  if (!pvNew) {
    OsSyncUnlock(&impl.m_lLock);
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Alloc failed...");
    return nullptr;
  }
  if (lOld >= 0) {
    void* pvOld = impl.m_apvAddress[lOld];
    const size_t sizetOld = impl.m_aosmemrecord[lOld].sizetSize;
    // The old block is smaller than the new one's request: all of it fits.
    std::memcpy(pvNew, pvOld, sizetOld < sizetBytes ? sizetOld : sizetBytes);
    OsMemFree(pvOld, a_szFile, a_lLine, a_eoslogflag, false);
  }
  const int32_t lNew = impl.SlotFind(pvNew);
  if (lNew >= 0) {
    SStrCpy(impl.m_aosmemrecord[lNew].szName, OS_MEM_NAME_MAX, szKey);
  } else {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT,
                "Manage failed while trying to grow thread-safe memory...");
  }
  OsSyncUnlock(&impl.m_lLock);
  return pvNew;
}

void COsMem::ThreadSafeFree(const char* a_szName, const char* a_szFile, int32_t a_lLine, int32_t a_eoslogflag) {
  if (NullImpl(m_posmemimpl)) return;
  if (a_szName && std::strchr(a_szName, ':')) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT,
                "mem>>> thread-safe names can't have colons in them...");
    ErrorHere(a_szFile, a_lLine);
    return;
  }
  char szPrefix[kKeyMax] = {};
  if (a_szName && *a_szName) SStrPrintf(szPrefix, sizeof(szPrefix), ":%s:", a_szName);
  const size_t sizetPrefix = std::strlen(szPrefix);

  COsMemImpl& impl = *m_posmemimpl;
  OsSyncLock(&impl.m_lLock);
  impl.PendingEnter();  // blocks handed out without the lock take their slots first
  for (int32_t lSlot = 0; lSlot < OS_MEM_SLOTS; ++lSlot) {
    void* pv = impl.m_apvAddress[lSlot];
    const OsMemRecord& record = impl.m_aosmemrecord[lSlot];
    if (!pv || record.eosmemtype == OS_MEM_METHOD_MEMORYMAP) continue;
    const uint32_t u32Thread = ThreadOfName(record.szName);
    if (u32Thread == 0) continue;
    const bool bNamed = sizetPrefix && std::strncmp(record.szName, szPrefix, sizetPrefix) == 0;
    if (bNamed || !OsThreadAlive(u32Thread)) OsMemFree(pv, a_szFile, a_lLine, a_eoslogflag, false);
  }
  OsSyncUnlock(&impl.m_lLock);
}
