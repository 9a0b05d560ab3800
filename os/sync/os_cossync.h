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

#include <cstddef>
#include <cstdint>

void OsSyncLock(int32_t* a_plLock);
EOSSTS OsSyncTryLock(int32_t* a_plLock);
void OsSyncUnlock(int32_t* a_plLock);

// ===========================================================================
// Events, mutexes and sync groups
// ===========================================================================
//
// A COsSync is one auto-reset event or one mutex. A named object lives in a
// namespace every process of the machine shares, whichever user runs it:
// "abc", "Global\abc" and "global\abc" name one object (the prefix is
// compared without regard to case; the rest of the name exactly). Every user
// may open, set, wait on and release every named object.
//
// - EventCreate(name, group) / MutexCreate(name, group): makes the object, or
//   opens it when an object of that name already exists. An event may be
//   unnamed (null or ""), then it is this process's own; a mutex must have a
//   name. Events start not set, mutexes not owned. A non-empty group enters
//   the object in that sync group (below). OS_STS_FAILURE, logged, for a bad
//   combination ("cannot specify a group for an unnamed event", "a mutex must
//   have a name"), an object already in use, a name that is taken by an object
//   of the other type, or when the system refuses; OS_STS_BADARG for a group
//   name that is not one plain file name.
// - EventOpen(name) / MutexOpen(name): attaches to an object that exists
//   already; never makes one. OS_STS_NOFILE when no object of that name and
//   type exists (nothing is left behind), OS_STS_ACCESSDENIED when the system
//   refuses access, OS_STS_FAILURE for a null or empty name or an object in use.
// - EventSet / EventReset: the event becomes set / not set. A set event stays
//   set until one wait reports it (that wait resets it) or EventReset.
// - MutexRelease(name): releases the object's own mutex when a_szName is its
//   name, else the group member of that name (the one a group wait acquired).
//   A mutex is owned by a thread; a thread that owns it may wait on it again
//   and then releases it as often.
// - EventWait / MutexWait(ms, name, size): waits until the object (or, for a
//   group member, any member of its group), or the watched process, is
//   signalled, at most a_lTimeout ms (negative: no limit; 0: only looks).
//   OS_STS_SUCCESS: an event was set (and is reset by this wait) or a mutex
//   acquired; its name is copied to a_szName when that is given.
//   OS_STS_ABANDONED: the watched process ended, or a mutex was acquired whose
//   owner had ended without releasing it (the caller owns it now, and its
//   name is copied as on success). OS_STS_TIMEOUT: nothing was signalled in
//   time. Of several objects signalled at once the wait takes the first in
//   its list (the watched process first, then the group's members in slot
//   order) and consumes only that one.
// - EventWatchProcess / MutexWatchProcess(id, handle): a wait also ends, with
//   OS_STS_ABANDONED, once that process has ended. With a handle given it is
//   used and never closed here; without one the process is opened by its id.
//   An id of 0 stops watching. Win32: the handle is a process handle, null
//   for none; INVALID_HANDLE_VALUE is refused. POSIX: it is a process
//   descriptor (such as COsThread::SpawnAlive gives), negative for none.
// - EventClose / MutexClose, the destructor: the object is let go; it
//   disappears with the last user anywhere, and a later Create makes it anew.
// - Thread rule: a mutex object may be waited on, released and told to watch a
//   process only on the thread that created or opened it ("a mutex can only be
//   used in the thread that created it"); events have no such rule.
//
// Sync groups. Up to eight named objects of any processes enter one group:
// its table (OsSyncGroup below) is a shared block on the file named after the
// group in the RootCommonDirectory, opened or, when missing, made in one step
// (two first members made at once reach one table; the file stays). The
// services must run (the configuration and the memory manager). A wait on
// any member waits for every member and reports which one ended it. Each slot holds a member's name and
// a non-zero value standing for its handle in the process that entered it;
// a waiter never uses those values as handles: it reopens every other member
// by its name for the length of the wait, in its own process, and leaves out
// the names that no longer open (a member whose process ended without
// closing). A ninth member is refused ("m_possyncgroupShared is full"); a
// slot is free again once its member closes, and a full table first frees
// the slots whose members exist nowhere any more. The table file lies in a
// folder every user can write, so everything read from it is checked: the
// stored size (below 2128 refused: "mismatch detected in OsSyncGroup"), every
// name (terminated within its 260 bytes, else the slot is passed over), and
// the lock word, which a process that ended under it may have left taken: an
// operation that cannot take it within 2 s fails ("the group table stays
// locked").
//
// Win32: kernel events (auto-reset) and mutexes with names "Global\<name>",
// made with the access lists start-up builds for named events and mutexes
// (Everyone and Users full access; default security before start-up),
// opened with OpenEvent/OpenMutex, waited on with WaitForMultipleObjects;
// a process is opened with SYNCHRONIZE access.
//
// POSIX: the named objects are records in one file of shared memory,
// /dev/shm/zor/sync, in a folder every user can write (made 01777; the file
// 0666), reached only through the descriptor helpers (no link followed, a
// regular file with one link, its header and size checked; a damaged table
// that no one uses is made anew). A name is only ever compared with the
// names in the records, never used as a path, so no name reaches another
// file. Each record holds its type, its name, the event's state word and the
// mutex's owner and held words, and no address of any process; the file
// holds at most 1024 objects at once.
// - Users of a record: every object that created or opened it holds a shared
//   lock (an open-file-description lock) on one byte of the file standing for
//   that record, which the system drops when the descriptor closes or its
//   process ends. A record that no lock holds any more is free: a Create of
//   its name finds it gone and makes it anew (unset, not owned), an Open finds
//   no object, as with a Windows object after its last handle is closed.
//   The record table itself is changed under an exclusive lock of the file's
//   first byte.
// - Events: a 32-bit state word; a set wakes the threads asleep on it, and
//   the one that changes it from 1 to 0 takes the event.
// - Mutexes: owning one is holding an exclusive open-file-description lock
//   on its owner byte of the file, taken through the object's own
//   descriptor; the system drops it when the owner ends (process killed, the
//   object closed). The record's held word is 1 from an acquisition to its
//   release, so the next owner that finds it still 1 reports
//   OS_STS_ABANDONED. The owner word (its thread id, 0 when free) is what
//   waiters sleep on: a release clears it and wakes them; an owner's end
//   wakes no one, so a wait with a mutex among its objects looks again every
//   2 ms. Repeated waits of the owner are counted in the object, not the
//   record. A process made by fork shares its parent's descriptors, and with
//   them the ownership of the parent's mutexes.
// - Waits sleep in the kernel (futex_waitv, Linux 5.16 or later) on every
//   object of the list at once, with the deadline on the monotonic clock; a
//   waiting thread uses no processor. A watched process is a process
//   descriptor (pidfd_open); while a wait has one, a helper thread of that wait
//   polls it and wakes the wait when the process ends.
// - Every user may open every object, and the file is every user's: a user
//   can hold, set or reset any object, as with the Windows access lists. The
//   library checks what it reads of a record (type, name, index), and keeps
//   an object's type and ownership in the process, so a damaged record makes
//   its operations fail or its waits wake, never touch other memory. Unlike
//   a Windows kernel object, though, a record can be written directly by any
//   user: one who does can make waits wake, fail or never end, report a
//   mutex abandoned, or cut the file under its users (whose next access to
//   it then faults). The named objects order the work of cooperating
//   programs; they are no boundary between users.
//
// Statuses and log lines are those of the operations above; a failed system
// call is logged at OS_LOG_ERROR, misuse at OS_LOG_ASSERT, both with the
// prefix "sync>>> ".

// Object kinds, how an object was obtained, and its naming.
enum EOSSYNCTYPE : int32_t {
  OS_SYNC_TYPE_UNDEFINED = 0,
  OS_SYNC_TYPE_EVENT = 1,
  OS_SYNC_TYPE_MUTEX = 2,
  OS_SYNC_TYPE_LAST = 3,
};
enum EOSSYNCACCESS : int32_t {
  OS_SYNC_ACCESS_UNDEFINED = 0,  // object unused
  OS_SYNC_ACCESS_CREATE = 1,
  OS_SYNC_ACCESS_OPEN = 2,
  OS_SYNC_ACCESS_LAST = 3,
};
enum EOSSYNCNAME : int32_t {
  OS_SYNC_NAME_UNDEFINED = 0,
  OS_SYNC_NAME_UNNAMED = 1,
  OS_SYNC_NAME_NAMED = 2,
  OS_SYNC_NAME_GROUP = 3,
  OS_SYNC_NAME_LAST = 4,
};

// Members of one sync group.
constexpr int32_t OS_SYNC_GROUP_SLOTS = 8;
// Bytes of the group table.
constexpr uint64_t OS_SYNC_GROUP_SIZE = 2128;

// The group table: a block of shared memory, little-endian, 2128 bytes,
// guarded as a whole by the spin lock in lSpinLock.
struct OsSyncGroup {
  uint64_t u64Size;                                // 2128, written by the process that makes it
  int32_t lSpinLock;                               // 0 free, 1 taken
  uint32_t ahSync[OS_SYNC_GROUP_SLOTS];            // per slot: 0 free, else the member's handle value
  char aszName[OS_SYNC_GROUP_SLOTS][OS_PATH_MAX];  // per slot: the member's name
  uint8_t au8Padding[4];                           // to a multiple of 8
};
static_assert(offsetof(OsSyncGroup, u64Size) == 0, "OsSyncGroup layout");
static_assert(offsetof(OsSyncGroup, lSpinLock) == 8, "OsSyncGroup layout");
static_assert(offsetof(OsSyncGroup, ahSync) == 12, "OsSyncGroup layout");
static_assert(offsetof(OsSyncGroup, aszName) == 44, "OsSyncGroup layout");
static_assert(offsetof(OsSyncGroup, au8Padding) == 2124, "OsSyncGroup layout");
static_assert(sizeof(OsSyncGroup) == OS_SYNC_GROUP_SIZE, "OsSyncGroup is 2128 bytes");

class COsSyncImpl;

class COsSync {
public:
  COsSync();
  ~COsSync();
  COsSync(const COsSync&) = delete;
  COsSync& operator=(const COsSync&) = delete;

  EOSSTS EventCreate(const char* a_szName, const char* a_szGroup);
  EOSSTS EventOpen(const char* a_szName);
  EOSSTS EventSet();
  void EventReset();
  EOSSTS EventWait(int32_t a_lTimeout, char* a_szName = nullptr, size_t a_sizetName = 0);
  EOSSTS EventWatchProcess(uint32_t a_dwProcessId, OsHandle a_hProcess);
  void EventClose();

  EOSSTS MutexCreate(const char* a_szName, const char* a_szGroup);
  EOSSTS MutexOpen(const char* a_szName);
  void MutexRelease(const char* a_szName);
  EOSSTS MutexWait(int32_t a_lTimeout, char* a_szName = nullptr, size_t a_sizetName = 0);
  EOSSTS MutexWatchProcess(uint32_t a_dwProcessId, OsHandle a_hProcess);
  void MutexClose();

  EOSSYNCTYPE TypeGet();
  EOSSTS NameGet(char* a_szName, size_t a_sizetName);
  EOSSTS GroupGet(char* a_szGroup, size_t a_sizetGroup);

private:
  COsSyncImpl* m_possyncimpl;
};
