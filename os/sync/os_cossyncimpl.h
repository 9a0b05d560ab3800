// The implementation object of COsSync, and the group table's operations
// (os_cossyncgroup.cpp) that the object's operations call. Internal to the
// sync module.
#pragma once

#include "sync/os_cossync.h"
#include "sync/os_cossyncplatform.h"

#include <cstddef>
#include <cstdint>

// All zero while unused; Close zeroes it again.
class COsSyncImpl {
public:
  EOSSYNCACCESS m_eossyncaccess;
  EOSSYNCNAME m_eossyncname;
  char m_szName[OS_PATH_MAX];   // the name as given
  char m_szGroup[OS_PATH_MAX];  // the group, empty for none
  uint32_t m_dwProcessId;       // the watched process, 0 for none
  uint32_t m_dwThreadId;        // the thread that created or opened the object
  EOSSYNCTYPE m_eossynctype;
  OsSyncHandle m_hSync;
  OsHandle m_hProcess;  // valid while m_dwProcessId is not 0
  int32_t m_lSlot;      // this object's slot in the group table
  OsSyncGroup* m_possyncgroupShared;
  OsSyncGroup* m_possyncgroupLocal;  // the table as a wait found it
  uint8_t m_bProcessBorrowed;        // m_hProcess is the caller's: never closed here
};

// One entry of a group wait: a member's handle and the slot whose name it has.
struct OsSyncMember {
  OsSyncHandle hSync;
  int32_t lSlot;
  bool bOpened;  // opened for this wait: closed after it
};

// Enters the object (its handle made, name and group set) in its group's
// table: the table's block attached, a slot taken. On failure the caller
// closes the object; the status is the one to return.
EOSSTS OsSyncGroupJoin(COsSyncImpl& a_impl);
// Frees the object's slot and lets go of the table and the private copy.
void OsSyncGroupLeave(COsSyncImpl& a_impl);
// The members to wait on, in slot order: the object's own handle for its
// slot, every other member reopened by its name; names that no longer open
// are left out. The table is copied into the private copy first. The count.
size_t OsSyncGroupMembers(COsSyncImpl& a_impl, OsSyncMember* a_aosmember);
// The name of slot a_lSlot of the private copy, as the last wait found it.
const char* OsSyncGroupSlotName(const COsSyncImpl& a_impl, int32_t a_lSlot);
// Opens the group member a_szName (a mutex) for a release: null when the
// table has no such member or it no longer opens.
OsSyncHandle OsSyncGroupOpenMember(COsSyncImpl& a_impl, const char* a_szName);

// The platform name of a_szName: "Global\" and the name, without a prefix
// "Global\" of its own in any case. False when it does not fit.
bool OsSyncKernelName(const char* a_szName, char* a_szKernelName, size_t a_sizetKernelName);
