// Threads and processes.
//
// Liveness tests. The log writer uses OsThreadAlive to reuse the record of a
// thread that has gone, the memory manager to release the per-thread blocks
// of threads that have gone; OsHandleAlive is offered to the suite's programs.
// Both keep no state, may be called from any thread, log nothing (the log
// writer calls OsThreadAlive while it holds its own lock) and leave the
// thread's last-error value as it was.
//
// OsThreadAlive(a_dwThreadId): true while the thread with that id, as the
// system numbers threads (OsPlatformThreadId), is running. A thread that has
// ended is not alive, even while someone still holds a handle to it. Id 0 is
// never alive.
// - Win32: any thread of the system; its id may be given to a new thread once
//   every handle to the old one is closed.
// - POSIX: a thread of the calling process (its kernel thread id, gettid);
//   the id of a thread of another process is not alive here. A thread counts
//   as ended once the kernel has released it, a moment after it returned.
//
// OsHandleAlive(a_h): waits on the handle with a time-out of zero and is true
// exactly when the wait times out, that is while its object is not signalled
// (a process or thread still running, an event not set). A handle that is not
// valid is not alive.
// - Win32: an OsHandle is a HANDLE; a process or thread handle is signalled
//   once it has ended.
// - POSIX: an OsHandle is a file descriptor, and it counts as signalled once it
//   polls readable (or hung up, or not open). This fits the descriptors that
//   stand for the Win32 objects: a process descriptor (pidfd_open) polls
//   readable once its process has ended, an eventfd once it is set. A negative
//   descriptor is not alive.
#pragma once

#include "platform/ostypes.h"

bool OsThreadAlive(uint32_t a_dwThreadId);
bool OsHandleAlive(OsHandle a_h);
