// What events, mutexes and waits ask of each platform (os_cossync_posix.cpp,
// os_cossync_win32.cpp). The operations' checks, the thread rule, the names
// and the groups are portable (os_cossync.cpp). Internal to the sync module.
#pragma once

#include "platform/ostypes.h"

#include <cstddef>
#include <cstdint>

// An event or mutex as the platform holds it. Win32: the kernel handle.
// POSIX: the backend's own record of the object. Null for none.
using OsSyncHandle = void*;

// Makes the object a_szKernelName ("Global\<name>"), or opens it when one of
// that name exists; a null name makes an unnamed event of this process.
// Events are auto-reset and start not set, mutexes start not owned.
// OS_STS_FAILURE when the system refuses (also for a name taken by an object
// of the other type); the last-error value holds the reason.
EOSSTS OsSyncPlatformCreate(int32_t a_eossynctype, const char* a_szKernelName, OsSyncHandle* a_phSync);

// Opens the existing object a_szKernelName, never making one. a_eossynctype
// is the type asked for, or OS_SYNC_TYPE_UNDEFINED for either (the type found
// goes to *a_peossynctype when that is given). OS_STS_NOFILE when no object of
// that name and type exists, OS_STS_ACCESSDENIED when access is refused,
// OS_STS_FAILURE otherwise.
EOSSTS OsSyncPlatformOpen(int32_t a_eossynctype, const char* a_szKernelName, OsSyncHandle* a_phSync,
                          int32_t* a_peossynctype);

// Lets go of the object (null: nothing).
void OsSyncPlatformClose(OsSyncHandle a_hSync);

// A non-zero 32-bit value standing for the handle in a group slot.
uint32_t OsSyncPlatformToken(OsSyncHandle a_hSync);

// The event becomes set / not set. False when the system refuses.
bool OsSyncPlatformEventSet(OsSyncHandle a_hSync);
void OsSyncPlatformEventReset(OsSyncHandle a_hSync);

// Releases the mutex once (the calling thread must own it). False when it
// does not, or the system refuses.
bool OsSyncPlatformMutexRelease(OsSyncHandle a_hSync);

// A watched process. OsSyncPlatformProcessGiven: the caller handed a handle
// (Win32 non-null, POSIX a descriptor >= 0). OsSyncPlatformProcessUsable:
// that handle may be waited on (Win32: not INVALID_HANDLE_VALUE).
bool OsSyncPlatformProcessGiven(OsHandle a_hProcess);
bool OsSyncPlatformProcessUsable(OsHandle a_hProcess);
// Opens the process a_u32ProcessId for waiting (Win32 SYNCHRONIZE access, not
// inherited; POSIX pidfd_open). False when it cannot be opened.
bool OsSyncPlatformProcessOpen(uint32_t a_u32ProcessId, OsHandle* a_phProcess);
void OsSyncPlatformProcessClose(OsHandle a_hProcess);

// The outcome of a wait.
enum class OsSyncWaitResult {
  kSignalled,  // entry *a_psizetIndex was signalled (an event taken, a mutex acquired)
  kAbandoned,  // a mutex was acquired from an owner that ended without releasing it
  kTimeout,
  kFailed,  // *a_pu32Raw holds the system's raw result
};

// Waits until one entry of the list is signalled: the watched process first
// when a_bProcess (index 0), then a_ahSync in order. Of several signalled
// entries the first is taken, and only that one. a_lTimeout in ms: 0 only
// looks; Win32 hands it on unchanged, POSIX waits without limit when it is
// negative.
OsSyncWaitResult OsSyncPlatformWait(bool a_bProcess, OsHandle a_hProcess, const OsSyncHandle* a_ahSync,
                                    size_t a_sizetCount, int32_t a_lTimeout, size_t* a_psizetIndex,
                                    uint32_t* a_pu32Raw);
