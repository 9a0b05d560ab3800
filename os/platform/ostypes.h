// Types shared by every module of the services library.
#pragma once

#include <cstddef>
#include <cstdint>

// The status every library operation returns. Failures are reported, never thrown.
enum EOSSTS : int32_t {
  OS_STS_SUCCESS = 0,
  OS_STS_FAILURE = 1,             // general failure, missing implementation, failed system call
  OS_STS_RESOURCE = 2,            // buffer too small, value does not fit, allocation failed
  OS_STS_BADARG = 3,              // null, empty or out-of-range argument
  OS_STS_BUSY = 4,                // lock taken, object in use
  OS_STS_TIMEOUT = 5,             // wait timed out; thread or process still running
  OS_STS_NOTFOUND = 6,            // no (more) item
  OS_STS_LOCKED = 9,              // first byte of a mapped file is locked
  OS_STS_NOTLOCKED = 10,          // first byte of a mapped file is not locked
  OS_STS_ABANDONED = 13,          // watched process died, mutex abandoned
  OS_STS_NOFILE = 257,            // file, folder, event or mutex not found
  OS_STS_ACCESSDENIED = 258,      // open refused: access denied
  OS_STS_CREATEFAILED = 259,      // the file or folder cannot be made
  OS_STS_SHARINGVIOLATION = 260,  // open refused: in use by another opener
  OS_STS_EXISTS = 261,            // the folder already exists
};

// Paths live in buffers of this many bytes, terminator included.
constexpr size_t OS_PATH_MAX = 260;

// A kernel object the library waits on or closes. Win32: a HANDLE. POSIX: a
// file descriptor; the module that makes or takes one says which kind.
#ifdef _WIN32
using OsHandle = void*;
#else
using OsHandle = int;
#endif
