// Sync groups: the table of up to eight members in a shared block on a file
// below the RootCommonDirectory. The file lies in a folder every user can
// write, so the table is read as outside input: its stored size, every name,
// and its lock word, which is given a limited time.

#include "sync/os_cossyncimpl.h"

#include "cfg/os_coscfg.h"
#include "file/os_cosfile.h"
#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "string/os_cosstring.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr const char* kModule = "os_cossync";
constexpr int32_t kRootCommonSection = 1;
constexpr int32_t kRootCommonTag = 3;
// A table lock held longer than this is taken as left behind by a process
// that ended under it: the operation fails rather than waiting for ever.
constexpr auto kLockPatience = std::chrono::seconds(2);

bool GroupLock(OsSyncGroup* a_possyncgroup, const COsSyncImpl& a_impl) {
  const auto tGiveUp = std::chrono::steady_clock::now() + kLockPatience;
  for (int iAttempt = 0;; ++iAttempt) {
    if (OsSyncTryLock(&a_possyncgroup->lSpinLock) == OS_STS_SUCCESS) return true;
    if (std::chrono::steady_clock::now() > tGiveUp) break;
    if (iAttempt < 64) std::this_thread::yield();
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "sync>>> the group table stays locked...<%s>",
              a_impl.m_szGroup);
  return false;
}

// A slot's name as the table holds it: terminated within its bytes and not
// empty, else null.
const char* SlotName(const OsSyncGroup& a_osgroup, int32_t a_lSlot) {
  const char* szName = a_osgroup.aszName[a_lSlot];
  if (!std::memchr(szName, '\0', OS_PATH_MAX) || !szName[0]) return nullptr;
  return szName;
}

// Opens the member a_szName in this process (a_eossynctype, or either type).
OsSyncHandle OpenByName(const char* a_szName, int32_t a_eossynctype) {
  char szKernelName[OS_PATH_MAX];
  OsSyncHandle hSync = nullptr;
  if (!OsSyncKernelName(a_szName, szKernelName, sizeof(szKernelName))) return nullptr;
  return OsSyncPlatformOpen(a_eossynctype, szKernelName, &hSync, nullptr) == OS_STS_SUCCESS ? hSync : nullptr;
}

// A full table: the slots whose members no longer exist anywhere (their
// process ended without closing them) are freed. Tested outside the lock,
// freed under it only while they still hold what was tested.
void FreeLeftSlots(COsSyncImpl& a_impl) {
  OsSyncGroup& osgroupLocal = *a_impl.m_possyncgroupLocal;
  if (!GroupLock(a_impl.m_possyncgroupShared, a_impl)) return;
  std::memcpy(&osgroupLocal, a_impl.m_possyncgroupShared, sizeof(OsSyncGroup));
  OsSyncUnlock(&a_impl.m_possyncgroupShared->lSpinLock);
  bool abLeft[OS_SYNC_GROUP_SLOTS] = {};
  for (int32_t i = 0; i < OS_SYNC_GROUP_SLOTS; ++i) {
    const char* szName = SlotName(osgroupLocal, i);
    if (osgroupLocal.ahSync[i] == 0) continue;
    const OsSyncHandle hSync = szName ? OpenByName(szName, OS_SYNC_TYPE_UNDEFINED) : nullptr;
    abLeft[i] = hSync == nullptr;
    OsSyncPlatformClose(hSync);
  }
  if (!GroupLock(a_impl.m_possyncgroupShared, a_impl)) return;
  OsSyncGroup& osgroupShared = *a_impl.m_possyncgroupShared;
  for (int32_t i = 0; i < OS_SYNC_GROUP_SLOTS; ++i) {
    if (abLeft[i] && osgroupShared.ahSync[i] == osgroupLocal.ahSync[i] &&
        std::memcmp(osgroupShared.aszName[i], osgroupLocal.aszName[i], OS_PATH_MAX) == 0) {
      osgroupShared.ahSync[i] = 0;
      std::memset(osgroupShared.aszName[i], 0, OS_PATH_MAX);
    }
  }
  OsSyncUnlock(&osgroupShared.lSpinLock);
}

// Takes the first free slot: its index, or -1 when all are taken (or the
// table is refused; *a_pbRefused then).
int32_t TakeSlot(COsSyncImpl& a_impl, bool* a_pbRefused) {
  OsSyncGroup& osgroup = *a_impl.m_possyncgroupShared;
  *a_pbRefused = true;
  if (!GroupLock(&osgroup, a_impl)) return -1;
  // A new file is all zero: its first user writes the size.
  if (osgroup.u64Size == 0) osgroup.u64Size = OS_SYNC_GROUP_SIZE;
  if (osgroup.u64Size < OS_SYNC_GROUP_SIZE) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "sync>>> mismatch detected in OsSyncGroup...%d < %d",
                static_cast<int>(osgroup.u64Size), static_cast<int>(OS_SYNC_GROUP_SIZE));
    OsSyncUnlock(&osgroup.lSpinLock);
    return -1;
  }
  *a_pbRefused = false;
  int32_t lSlot = -1;
  for (int32_t i = 0; i < OS_SYNC_GROUP_SLOTS && lSlot < 0; ++i) {
    if (osgroup.ahSync[i] == 0) lSlot = i;
  }
  if (lSlot >= 0) {
    osgroup.ahSync[lSlot] = OsSyncPlatformToken(a_impl.m_hSync);
    std::memset(osgroup.aszName[lSlot], 0, OS_PATH_MAX);
    SStrCpy(osgroup.aszName[lSlot], OS_PATH_MAX, a_impl.m_szName);
  }
  OsSyncUnlock(&osgroup.lSpinLock);
  return lSlot;
}

}  // namespace

EOSSTS OsSyncGroupJoin(COsSyncImpl& a_impl) {
  COsMem* posmem = OsServicesMem();
  const COsCfg* poscfg = OsServicesCfg();
  const char* szRoot = poscfg ? poscfg->GetItem(kRootCommonSection, kRootCommonTag) : nullptr;
  char szPath[OS_PATH_MAX] = "";
  if (szRoot && *szRoot) {
    SStrCpy(szPath, sizeof(szPath), szRoot);
    OsFilePathAppend(szPath, sizeof(szPath), a_impl.m_szGroup);
  }
  a_impl.m_possyncgroupLocal = posmem ? static_cast<OsSyncGroup*>(posmem->OsMemAlloc(sizeof(OsSyncGroup), kModule,
                                                                                     __LINE__, OS_LOG_MEM_NORMAL, true))
                                      : nullptr;
  if (!a_impl.m_possyncgroupLocal) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "sync>>> OsMemAlloc failed...");
    return OS_STS_FAILURE;
  }
  // Opened, or made when missing, in one step: two first members made at once
  // reach the same table. The file keeps its size at least that of the table.
  if (szPath[0])
    a_impl.m_possyncgroupShared =
        static_cast<OsSyncGroup*>(posmem->OsMemSharedAlloc(OS_SHAREDALLOC_OPENALWAYS, szPath, OS_SYNC_GROUP_SIZE, 0,
                                                           static_cast<int64_t>(OS_SYNC_GROUP_SIZE), OS_SHAREDLOCK_NONE,
                                                           OS_SHAREDFLAG_NOPAGEFILE, kModule, __LINE__));
  if (!a_impl.m_possyncgroupShared) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "sync>>> OsMemSharedAlloc failed...<%s> <%s>",
                a_impl.m_szName, a_impl.m_szGroup);
    return OS_STS_FAILURE;
  }
  bool bRefused = false;
  int32_t lSlot = TakeSlot(a_impl, &bRefused);
  if (lSlot < 0 && !bRefused) {
    FreeLeftSlots(a_impl);
    lSlot = TakeSlot(a_impl, &bRefused);
  }
  if (lSlot < 0) {
    if (!bRefused)
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "sync>>> m_possyncgroupShared is full...<%s> <%s>",
                  a_impl.m_szName, a_impl.m_szGroup);
    return OS_STS_FAILURE;
  }
  a_impl.m_lSlot = lSlot;
  return OS_STS_SUCCESS;
}

void OsSyncGroupLeave(COsSyncImpl& a_impl) {
  COsMem* posmem = OsServicesMem();
  if (a_impl.m_possyncgroupShared) {
    OsSyncGroup& osgroup = *a_impl.m_possyncgroupShared;
    // The slot is freed while it is still this object's.
    if (a_impl.m_lSlot >= 0 && a_impl.m_lSlot < OS_SYNC_GROUP_SLOTS && GroupLock(&osgroup, a_impl)) {
      const int32_t lSlot = a_impl.m_lSlot;
      const char* szName = SlotName(osgroup, lSlot);
      if (szName && std::strcmp(szName, a_impl.m_szName) == 0) {
        osgroup.ahSync[lSlot] = 0;
        std::memset(osgroup.aszName[lSlot], 0, OS_PATH_MAX);
      }
      OsSyncUnlock(&osgroup.lSpinLock);
    }
    if (posmem) posmem->OsMemFree(a_impl.m_possyncgroupShared, kModule, __LINE__, OS_LOG_MEM_VIRTUAL, true);
    a_impl.m_possyncgroupShared = nullptr;
  }
  if (a_impl.m_possyncgroupLocal && posmem)
    posmem->OsMemFree(a_impl.m_possyncgroupLocal, kModule, __LINE__, OS_LOG_MEM_NORMAL, true);
  a_impl.m_possyncgroupLocal = nullptr;
}

size_t OsSyncGroupMembers(COsSyncImpl& a_impl, OsSyncMember* a_aosmember) {
  OsSyncGroup& osgroupLocal = *a_impl.m_possyncgroupLocal;
  size_t sizetMembers = 0;
  bool bOwn = false;
  if (GroupLock(a_impl.m_possyncgroupShared, a_impl)) {
    std::memcpy(&osgroupLocal, a_impl.m_possyncgroupShared, sizeof(OsSyncGroup));
    OsSyncUnlock(&a_impl.m_possyncgroupShared->lSpinLock);
    for (int32_t i = 0; i < OS_SYNC_GROUP_SLOTS; ++i) {
      const char* szName = SlotName(osgroupLocal, i);
      if (osgroupLocal.ahSync[i] == 0 || !szName) continue;
      if (i == a_impl.m_lSlot) {
        a_aosmember[sizetMembers++] = OsSyncMember{a_impl.m_hSync, i, false};
        bOwn = true;
        continue;
      }
      // Another member: reached by its name in this process, never through
      // the value another process entered.
      const OsSyncHandle hSync = OpenByName(szName, OS_SYNC_TYPE_UNDEFINED);
      if (hSync) a_aosmember[sizetMembers++] = OsSyncMember{hSync, i, true};
    }
  }
  // The object itself is always waited on, whatever the table says.
  if (!bOwn) {
    std::memset(osgroupLocal.aszName[a_impl.m_lSlot], 0, OS_PATH_MAX);
    SStrCpy(osgroupLocal.aszName[a_impl.m_lSlot], OS_PATH_MAX, a_impl.m_szName);
    size_t sizetAt = 0;
    while (sizetAt < sizetMembers && a_aosmember[sizetAt].lSlot < a_impl.m_lSlot) ++sizetAt;
    for (size_t i = sizetMembers; i > sizetAt; --i) a_aosmember[i] = a_aosmember[i - 1];
    a_aosmember[sizetAt] = OsSyncMember{a_impl.m_hSync, a_impl.m_lSlot, false};
    ++sizetMembers;
  }
  return sizetMembers;
}

const char* OsSyncGroupSlotName(const COsSyncImpl& a_impl, int32_t a_lSlot) {
  if (!a_impl.m_possyncgroupLocal || a_lSlot < 0 || a_lSlot >= OS_SYNC_GROUP_SLOTS) return "";
  const char* szName = SlotName(*a_impl.m_possyncgroupLocal, a_lSlot);
  return szName ? szName : "";
}

OsSyncHandle OsSyncGroupOpenMember(COsSyncImpl& a_impl, const char* a_szName) {
  OsSyncGroup osgroup;
  if (!GroupLock(a_impl.m_possyncgroupShared, a_impl)) return nullptr;
  std::memcpy(&osgroup, a_impl.m_possyncgroupShared, sizeof(osgroup));
  OsSyncUnlock(&a_impl.m_possyncgroupShared->lSpinLock);
  for (int32_t i = 0; i < OS_SYNC_GROUP_SLOTS; ++i) {
    const char* szName = SlotName(osgroup, i);
    if (osgroup.ahSync[i] != 0 && szName && std::strcmp(szName, a_szName) == 0)
      return OpenByName(szName, OS_SYNC_TYPE_MUTEX);
  }
  return nullptr;
}
