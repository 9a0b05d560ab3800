// Synchronisation.
//
// The spin lock guards the library's short critical sections (the profile
// cache, the log writer's slot table and line buffer, the memory manager's
// tracking table, the locale conversion buffers, the shared sync-group table).
// It needs no kernel object, no allocation and no service, so it works before
// start-up and after stop.
//
// The lock is one 32-bit word: 0 free, 1 taken. It has no owner record and may
// live in any memory, including a mapping shared by several processes; it must
// be 4-byte aligned. The word is only ever touched atomically (a lock-free
// 32-bit atomic on both backends), so the same word works across processes.
//
// - OsSyncLock returns once the caller holds the lock. It spins briefly on a
//   taken word (reading it, with the processor's pause hint) and then gives up
//   the rest of its time slice before it tries again; there is no time-out.
// - OsSyncTryLock makes one attempt: OS_STS_SUCCESS when it took the lock,
//   OS_STS_BUSY when the lock was taken.
// - OsSyncUnlock frees it (a release store: whatever the holder wrote is
//   visible to the next holder).
//
// Taking the lock acquires, freeing it releases. The uncontended path makes
// no system call.
//
// The lock is not reentrant: a thread that takes a lock it already holds
// spins for ever. Code that may already hold a lock takes a flag instead.
//
// A null or misaligned word is refused with a log line: OsSyncTryLock returns
// OS_STS_BADARG, OsSyncLock and OsSyncUnlock return without touching it.
#pragma once

#include "platform/ostypes.h"

void OsSyncLock(int32_t* a_plLock);
EOSSTS OsSyncTryLock(int32_t* a_plLock);
void OsSyncUnlock(int32_t* a_plLock);
