// The file object's implementation record and what each backend supplies for
// it (os_cosfileobject_posix.cpp, os_cosfileobject_win32.cpp). The rules that
// are the same everywhere (argument checks, lock slots, retrying, formatted
// output, time records) live in os_cosfileobject.cpp. Internal to the file
// module.
#pragma once

#include "file/os_cosfile.h"

#include <string>
#include <vector>

// Size of the formatting buffer of a new object.
constexpr uint32_t OS_FILE_PRINT_SIZE_DEFAULT = 65536;

// The value of m_hFile while no file is open: INVALID_HANDLE_VALUE on Win32,
// -1 on POSIX.
inline OsHandle OsFileHandleInvalid() {
#ifdef _WIN32
  return reinterpret_cast<OsHandle>(static_cast<intptr_t>(-1));
#else
  return -1;
#endif
}

class COsFileImpl {
public:
  char m_szFilename[OS_PATH_MAX] = {};                 // name given to the last Open
  OsFileLock m_aosfilelock[OS_FILE_LOCK_SLOTS] = {};   // regions held; length 0 is a free slot
  uint32_t m_sizetPrint = OS_FILE_PRINT_SIZE_DEFAULT;  // size of the formatting buffer
  char* m_szPrint = nullptr;                           // formatting buffer, made on the first formatted write
  OsHandle m_hFile = OsFileHandleInvalid();            // the open file
  void* m_hinstance = nullptr;                         // shared library loaded through this object
  int32_t m_bFreeLibrary = 0;                          // the destructor frees m_hinstance

  // What the backends need besides the handle.
  EOSFILEACCESS m_eosfileaccess = OS_FILE_ACCESS_NONE;  // access asked for at Open
  bool m_bDeleteOnClose = false;                        // POSIX: remove the file at Close

  bool IsOpen() const { return m_hFile != OsFileHandleInvalid(); }
};

// --- Backend ------------------------------------------------------------------
// Each function works on an open file (the portable layer checks that). A
// function that fails leaves the system's reason as the thread's last-error
// value; the portable layer logs and clears it.

// Opens a_szFilename (its UTF-16 form known to fit) into m_hFile with the
// creation kind, access and sharing given, and fills the backend fields.
// Returns 0, or 257, 258, 259, 260 or 1 as the system's reason maps; on
// failure m_hFile stays invalid, the attempt is logged at debug level and the
// last-error value is cleared.
EOSSTS OsFilePlatformOpen(COsFileImpl* a_posfileimpl, const char* a_szFilename, EOSFILEOPEN a_eosfileopen,
                          EOSFILEACCESS a_eosfileaccess, EOSFILESHARE a_eosfileshare);
// Closes m_hFile (POSIX: removes a delete-on-close file first) and marks it
// invalid.
void OsFilePlatformClose(COsFileImpl* a_posfileimpl);

// Reads up to a_sizetBytes, stopping early only at the end of the file.
bool OsFilePlatformRead(COsFileImpl* a_posfileimpl, void* a_pBuffer, size_t a_sizetBytes, size_t* a_psizetDone);
// Writes all a_sizetBytes; a_psizetDone tells how many went out.
bool OsFilePlatformWrite(COsFileImpl* a_posfileimpl, const void* a_pBuffer, size_t a_sizetBytes, size_t* a_psizetDone);

bool OsFilePlatformSize(COsFileImpl* a_posfileimpl, uint64_t* a_pu64Bytes);
// Moves the file pointer; a_pu64Position receives the new position.
bool OsFilePlatformSeek(COsFileImpl* a_posfileimpl, EOSFILEPOINTER a_eosfilepointer, int64_t a_i64Distance,
                        uint64_t* a_pu64Position);
bool OsFilePlatformSetEndOfFile(COsFileImpl* a_posfileimpl);
bool OsFilePlatformFlush(COsFileImpl* a_posfileimpl);

// File times as milliseconds since 1970-01-01 00:00:00 UTC.
bool OsFilePlatformGetTimes(COsFileImpl* a_posfileimpl, int64_t* a_pi64Accessed, int64_t* a_pi64Modified);
// Sets the times given (null: keep). Win32 also sets the creation time to
// the last-write time.
bool OsFilePlatformSetTimes(COsFileImpl* a_posfileimpl, const int64_t* a_pi64Accessed, const int64_t* a_pi64Modified);

// One attempt at an exclusive lock of the region: 0 locked; OS_STS_BUSY when
// someone else holds part of it; OS_STS_FAILURE when the system refuses the
// call itself (the last-error value says why).
EOSSTS OsFilePlatformTryLock(COsFileImpl* a_posfileimpl, uint32_t a_sizetOffset, uint32_t a_sizetRegion);
bool OsFilePlatformUnlock(COsFileImpl* a_posfileimpl, uint32_t a_sizetOffset, uint32_t a_sizetRegion);
// True when the open file may be taken as configuration by this process.
bool OsFilePlatformTrustedSource(const COsFileImpl* a_posfileimpl);

// --- Shared libraries (os_cosfilelibrary_posix.cpp, os_cosfilelibrary_win32.cpp)

// The files a library name stands for, in the order they are tried (see
// COsFile::SharedLibraryOpen); with a_bExtension the platform's extension is
// always added (OsFileLibraryExists).
std::vector<std::string> OsFilePlatformLibraryFiles(const char* a_szLibrary, bool a_bExtension);
// Loads a library file: its module, or null.
void* OsFilePlatformLibraryLoad(const std::string& a_szFile);
// The module of that file the process has loaded already, or null; nothing
// is held for the caller.
void* OsFilePlatformLibraryFind(const std::string& a_szFile);
void OsFilePlatformLibraryFree(void* a_hinstance);
void* OsFilePlatformLibrarySymbol(void* a_hinstance, const char* a_szSymbol);
// True where the suite's other compiler's decorated names may be exported
// (Win32): they are tried before the C++ ABI's own.
bool OsFilePlatformLibraryForeignNames();

// --- Printing and sound (os_cosfileprint_posix.cpp, os_cosfileprint_win32.cpp)

// One raw job of the bytes to the printer: true when every byte went out.
bool OsFilePlatformPrintRaw(const char* a_szPrinter, const void* a_pvBytes, uint32_t a_u32Bytes);
// The process-wide player: loaded on first use (once, whatever the threads),
// false when no sound library can be loaded.
bool OsFilePlatformSoundLoad();
// Starts playing the file, asynchronously.
void OsFilePlatformSoundPlay(const char* a_szSoundName);
void OsFilePlatformSoundFree();
