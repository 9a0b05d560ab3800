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
//
// Worker threads. A COsThread runs one thread with a name, a thread procedure
// and a caller object, and a control channel between the owner and the
// thread: a manual-reset wake-up event and a one-word request (1 = none,
// 2 = stop, other values the owner's own) that the owner posts and the thread
// takes. The procedure is expected to follow this protocol:
//
//   for (;;) {
//     if (posthread->RequestTake() != 1) break;
//     EOSSTS eossts = posthread->EventWait(period);
//     if (posthread->RequestTake() != 1 || eossts != OS_STS_TIMEOUT) break;
//     ... the periodic work ...
//   }
//   posthread->Exit();
//
// Start: OS_STS_BADARG for a null procedure, OS_STS_FAILURE while this object
//   runs a thread ("thr>>> you're already running this thread...<name>") or
//   when no thread can be had. Returns once the thread runs (IdGet is set).
// Stop: asks the thread to stop (request 2, event set) and waits up to 5 s for
//   it to end. A request of the owner's still pending is given up to 2 s to be
//   taken, and then the stop goes ahead anyway. A thread that ignores the stop
//   is given up: "thr>>> something is wrong, a thread we asked to stop isn't
//   terminating, so we're terminating it...<name>" is logged, the thread is
//   detached, and the object is idle and may start another thread. A thread
//   cannot be ended safely from outside on either backend (it may hold a lock,
//   the heap's included), so the given-up thread runs on with a control state
//   of its own that stays alive as long as it does; its requests read 2 (stop)
//   and its waits return at once. Called on the thread itself, Stop is Exit.
//   Always OS_STS_SUCCESS.
// Exit: on the thread itself, marks the object idle and ends the thread (by
//   unwinding its stack to the start routine: a procedure must not swallow
//   every exception around Exit). From another thread it only logs "thr>>> bad
//   exit attempt...<name> <caller id> <thread id>".
// ExitWait(ms): OS_STS_SUCCESS once the thread has ended (then cleaned up as by
//   Stop), OS_STS_TIMEOUT while it still runs. A negative time-out waits
//   without limit.
// EventSignal(set), EventWait(ms): the manual-reset wake-up event; EventWait
//   returns OS_STS_SUCCESS when it was set (and resets it), OS_STS_TIMEOUT
//   after the time-out (negative: no limit), OS_STS_FAILURE without a thread.
// EventWaitUntil(deadline): EventWait with an absolute deadline on the steady
//   clock (time_point::max(): no limit), for procedures that keep a schedule
//   of their own finer than a millisecond, as the timers do.
// RequestPost(request, signal): OS_STS_FAILURE without an implementation or a
//   running thread, OS_STS_BUSY while another request is pending; the request
//   word changes only from "none" (compare-and-swap), so no request is lost.
// RequestTake: the pending request, replaced by 1 (none) in one step.
// RunningGet: 2 while the thread runs, 1 once it has ended, whatever its
//   procedure returned. StateGet: 1 from Start until Exit or Stop, else 3.
//
// AffinityGet: the processors the thread may use, one bit each: the process's
//   mask, kept once read (1 on a machine with one processor; 0 and a log line
//   without an implementation).
// IdealProcessorSet(mask): asks the system to prefer, for the running thread,
//   the lowest processor of a_u64Mask (of AffinityGet when it is 0); the value
//   is a mask, so every processor of it may be named. OS_STS_FAILURE ("Set
//   ThreadIdealProcessor failed...") without a running thread or when the
//   system refuses (a processor outside the process's mask); no effect and
//   OS_STS_SUCCESS with one processor. POSIX has no such preference: the
//   processor is checked against the mask, nothing else happens.
// OsThreadAffinityDefaultSet(mask): for every thread started afterwards, its
//   AffinityGet and this mask, when they share a processor, are handed to
//   IdealProcessorSet at its start.
//
// The thread is a standard-library thread; the wake-up event is a condition
// variable with a flag, on both backends.
//
// Spawned processes. Spawn(flags, program, arg0, args..., nullptr) starts one
// child, never through a shell; the list must end with a null pointer (the
// compiler checks it). a_szArg0 is the child's own name; of the texts after
// it the first eight are passed on, each reaching the child exactly as given.
// The child runs in the program's folder (the caller's when the path names
// none) and inherits the environment, with the services arguments published
// into it first. Bit 0 of a_lFlags: no console window (Win32). On Win32 the
// child starts on the desktop named by the ForceDesktop setting (section 1,
// tag 88) when that is not empty, else on the default desktop of the
// process's window station ("WinSta0\Default" when the station's name cannot
// be read); the name is passed on in full. POSIX has no console windows, no
// window stations and no desktops: the flag and the setting have no
// equivalent there and are ignored. OS_STS_FAILURE for a null program or
// arg0, while a child of this object still runs, or when the system refuses;
// OS_STS_BADARG for what cannot be passed faithfully (a program path holding a
// double quote; for a ".bat" or ".cmd" file an argument holding one of
// "%!^&|<>()" or a line break); OS_STS_RESOURCE when the Win32 command line
// would be longer than 8191 characters (nothing is run).
// - Win32: CreateProcessW with a command line quoted by the C run time's
//   rules (CommandLineToArgvW gives the arguments back), no handle inherited.
// - POSIX: posix_spawn with the argument vector; the child's descriptors are
//   the standard three only (the rest are closed in the child).
// SpawnAlive: the child's handle while it runs (Win32 the process handle,
// POSIX a process descriptor), else OS_HANDLE_NONE. SpawnWait(ms):
// OS_STS_TIMEOUT while it runs, else OS_STS_SUCCESS (negative: no limit).
// SpawnRunning: true while it runs. SpawnTerminate: ends it and waits up to 5
// s. Whether a child runs is asked of the system, never read from its exit
// code, so a child that exits with 259 has ended. The destructor leaves a
// running child alone.
#pragma once

#include "platform/ostypes.h"

#include <chrono>

#ifdef _WIN32
inline const OsHandle OS_HANDLE_NONE = nullptr;
#else
inline constexpr OsHandle OS_HANDLE_NONE = -1;
#endif

// Process lookup. OsProcessFind(name, service, &id): the id of the first
// running process whose image name (its program's file name) holds a_szName,
// letters compared in any case, at most 128 characters of each
// ("scan" finds "MyScanner.exe"); with a_bService the name is not used and the
// result is the process of the still-image service. OS_STS_FAILURE when none
// is found, or for a null name (logged); *a_pu64ProcessId (may be null) is 0
// then.
// - Win32: a tool-help snapshot of the processes; the service "stisvc" from
//   the service manager.
// - POSIX: the processes of /proc, the image name being the file name of
//   /proc/<pid>/exe, or the process's kernel name (15 characters at most) where
//   that link may not be read. There is no still-image service: with
//   a_bService the result is always OS_STS_FAILURE.
void OsThreadAffinityDefaultSet(uint64_t a_u64Mask);

EOSSTS OsProcessFind(const char* a_szName, bool a_bService, uint64_t* a_pu64ProcessId);

bool OsThreadAlive(uint32_t a_dwThreadId);
bool OsHandleAlive(OsHandle a_h);

class COsThread;
class COsThreadImpl;

// A thread procedure: gets the COsThread that runs it; its result is the
// thread's exit code.
using OsThreadProc = uint32_t (*)(COsThread* a_posthread);

class COsThread {
public:
  COsThread();
  ~COsThread();
  COsThread(const COsThread&) = delete;
  COsThread& operator=(const COsThread&) = delete;

  EOSSTS Start(const char* a_szName, OsThreadProc a_osthreadproc, void* a_pvArg);
  EOSSTS Stop();
  void Exit();
  EOSSTS ExitWait(int32_t a_lTimeout);
  void EventSignal(int32_t a_bSet);
  EOSSTS EventWait(int32_t a_lTimeout);
  EOSSTS EventWaitUntil(std::chrono::steady_clock::time_point a_tDeadline);
  EOSSTS RequestPost(int32_t a_lRequest, int32_t a_bSignal);
  int32_t RequestTake();
  void* ArgGet();
  uint32_t IdGet();
  int32_t StateGet();
  int32_t RunningGet();
  int32_t UserGet();
  void UserSet(int32_t a_lUser);
  uint64_t AffinityGet();
  EOSSTS IdealProcessorSet(uint64_t a_u64Mask);

  EOSSTS Spawn(int32_t a_lFlags, const char* a_szProgram, const char* a_szArg0, ...) __attribute__((sentinel));
  OsHandle SpawnAlive();
  EOSSTS SpawnWait(int32_t a_lTimeout);
  bool SpawnRunning();
  void SpawnTerminate();

private:
  COsThreadImpl* m_posthreadimpl;
};
