// Files, paths and folders.
//
// Paths are UTF-8 text in 260-byte buffers with '\' as separator; '/' is
// accepted and normalised.
#pragma once

#include "cfg/os_coscfg.h"
#include "platform/ostypes.h"
#include "time/os_costime.h"

#include <cstdarg>

// Access to a file or folder; shared by the file object and the path
// functions.
enum EOSFILEACCESS : int32_t {
  OS_FILE_ACCESS_READ = 1,
  OS_FILE_ACCESS_WRITE = 2,
  OS_FILE_ACCESS_READWRITE = 3,
  OS_FILE_ACCESS_NONE = 4,
};

// ===========================================================================
// Paths, folders, searches and access rights
// ===========================================================================
//
// Free functions; none needs a service object, so all of them work before
// start-up and after stop (their log lines are dropped then), except
// OsFileGetTempDirectory, which reads the configuration.
//
// Path length. A path must fit its 260-byte buffer (259 bytes of UTF-8) and
// its UTF-16 form must fit 258 units. A longer path is refused with
// OS_STS_BADARG by every function that acts on the file system, never cut:
// a cut path can name an existing ancestor. A search whose found item's
// absolute path does not fit answers OS_STS_BADARG for that item.
//
// Links. Searches report an item as it is, never what it points at. Recursive
// delete, folder copy and both access functions never descend into a symbolic
// link, junction or other reparse point; they act on the link itself.
//
// The shared data tree. The brand's data root and everything below it are
// open to every user, and programs run there as root too, so every name in
// it may have been planted by someone else. Every function here and the file
// object act on an item itself, never through a link:
// - POSIX: a path is walked one folder at a time with descriptors; a link is
//   followed only in a folder nobody but root and the running user can
//   write, and refused (logged) anywhere else. Win32: a reparse point where
//   a folder is expected on the way is refused (logged).
// - A file is opened without following a link and without blocking, and only
//   a regular file is read, written or truncated; files are made exclusively.
// - POSIX: what is made in a folder every user can write is opened to every
//   user (folders 01777, files 0666) whatever the umask; a folder every user
//   can write is sticky; modes change through the item itself and never on a
//   file with more than one hard link; a recursive delete leaves whole a
//   folder the sticky bit protects from this user.
// - POSIX: a name found by a search that holds '\' is passed over (logged):
//   it cannot be written in the library's paths.
// The POSIX rules live in platform/osfd_posix.h, used by every module.
//
// POSIX. Paths reach the system with '/' for '\'. A search lists "." and
// ".." first and then the other names in byte order; wildcards ('*' any run,
// '?' one character) apply to the last component only, ASCII letters match
// regardless of case and "*.*" matches every name; a last component without
// wildcards names exactly one item. Items are looked at with lstat: a
// symbolic link, FIFO, socket or device is OS_FILE_TYPE_SYSTEM. An item is
// read-only when no write bit of its mode is set. Access lists are the mode
// bits plus a default access list on folders where the file system keeps
// one; the access-list sets of start-up are a mode there.

// Kinds of item.
enum EOSFILETYPE : int32_t {
  OS_FILE_TYPE_DIRECTORY = 1,
  OS_FILE_TYPE_FILE = 2,
  OS_FILE_TYPE_SYSTEM = 3,  // Win32: a non-folder with the system attribute; POSIX: link, FIFO, socket, device
};

// One search result, owned by the caller. hFind holds the open search between
// OsFileFindFirst and OsFileFindClose; null when none is open.
struct OsFileInfo {
  char szName[OS_PATH_MAX];       // name as stored on disk
  char szNameLower[OS_PATH_MAX];  // the same with ASCII letters in lower case
  char szPath[OS_PATH_MAX];       // absolute path; "." and ".." as the folder plus "\." or "\.."
  uint32_t u32Size;               // size, low 32 bits
  EOSFILETYPE eosfiletype;
  EOSFILEACCESS eosfileaccess;        // OS_FILE_ACCESS_READ when read-only, else OS_FILE_ACCESS_READWRITE
  OsTimeRecord ostimerecordAccessed;  // UTC
  OsTimeRecord ostimerecordModified;  // UTC
  void* hFind;
};

// --- Path text (no file-system access) ---------------------------------------

// Collapses each run of '/' and '\' into one a_cSeparator, keeping a leading
// pair of backslashes (a network path). Returns the path (null for null).
char* OsFilePathNormalize(char* a_szPath, char a_cSeparator);
// Appends '\' and the component, then normalises.
void OsFilePathAppend(char* a_szPath, size_t a_sizetCapacity, const char* a_szComponent);
// Copies the path, then normalises.
void OsFilePathCopy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc);
// Normalises and removes one trailing backslash.
void OsFilePathStripSeparator(char* a_szPath);
// Normalises the path in place and finds its last backslash: the directory
// length is its index and the name starts after it; with no backslash the
// length is 0 and the name is the whole path. Either output may be null.
void OsFilePathSplit(char* a_szPath, size_t* a_psizetDirectory, char** a_pszName);
// Appends ".exe" unless the path already ends in it (any case); normalises.
void OsFileAddExeExtension(char* a_szPath, size_t a_sizetCapacity);
// True when a_szName is one plain folder or file name: not empty, shorter
// than OS_PATH_MAX, no separator ('\\' or '/'), no drive (':'), no control
// character, not "." or ".." nor any other name of dots only, and no trailing
// dot or space (Windows drops those, so the name made would differ). A name
// that becomes a path component below a folder the library later deletes in
// must pass this.
bool OsFilePathIsPlainName(const char* a_szName);
// The absolute, normalised form of a_szName: 0, or 1 when it cannot be made
// or does not fit.
EOSSTS OsFileFullPath(char* a_szAbsolute, size_t a_sizetCapacity, const char* a_szName);

// --- Searches -----------------------------------------------------------------

// 0 and the first match; 257 when nothing matches; 3 for a null argument or
// a pattern or found path that does not fit; 1 when the system search fails.
// OsFileFindClose must follow every OsFileFindFirst.
EOSSTS OsFileFindFirst(const char* a_szFilename, OsFileInfo* a_posfileinfo);
// 0 and the next match; 257 when there are no more; 3 for a null record or a
// found path that does not fit (the search goes on with the next call).
EOSSTS OsFileFindNext(OsFileInfo* a_posfileinfo);
// Closes the search if one is open and zeroes the record: 0, or 3 for null.
EOSSTS OsFileFindClose(OsFileInfo* a_posfileinfo);
// 1 when OsFileFindFirst finds something for the path, else 0.
int32_t OsFileExists(const char* a_szFilename);

// --- File-system operations ---------------------------------------------------

// Creates the folder with every missing parent: the folder with the given
// access-list set (null: the system's default), the missing parents with the
// system's default. 0 created; 261 when the path exists already (logged when
// it is no folder); 1 on failure or a null path; 3 when the path does not
// fit. A component made by someone else meanwhile counts as present. A
// leading separator (POSIX root, Win32 rooted path) is kept; a network path's
// server and share are never created.
EOSSTS OsFileCreateDirectory(const char* a_szDirectory, const OsSecurityAttributes* a_possecurity = nullptr);
// Deletes a file, or a folder (with everything in it when a_bRecursive); the
// expected type 0 accepts either. 0 deleted; 1 on failure, a missing path or a
// type mismatch; 3 for a null path, a path with '*' or '?', or one that does
// not fit. A link is removed itself. A read-only file goes too; on POSIX a
// folder being emptied is made writable first. The first entry of a tree
// that cannot go ends the walk with its status.
EOSSTS OsFileDelete(const char* a_szFilename, EOSFILETYPE a_eosfiletype, bool a_bRecursive);
// Renames or moves; never replaces an existing target. A file moves across
// file systems by copy and delete, a folder does not. 0; 1 on failure; 3 for
// a null argument or a path that does not fit.
EOSSTS OsFileMove(const char* a_szFilename, const char* a_szNewFilename);
// Copies a file, never overwriting an existing destination; the copy keeps
// the mode (attributes) and the modification time, and an unfinished copy is
// removed. A link is copied as a link on POSIX. 0; 1 on failure; 3 for a
// null argument or a path that does not fit.
EOSSTS OsFileCopy(const char* a_szFilename, const char* a_szNewFilename);
// Creates the destination and copies the source folder's files into it, and
// its subfolders when a_bRecursive. Goes on past a failing entry and returns
// the first failure (0 when all went well; 3 for a null argument or a path
// that does not fit; 257 for a missing source, 1 for one that is no folder).
// A source that is a link is copied as the link.
EOSSTS OsFileCopyDirectory(const char* a_szSource, const char* a_szDestination, bool a_bRecursive);
// 0; 1 when the system call fails; 2 when the capacity is too small.
EOSSTS OsFileGetCurrentDirectory(char* a_szBuffer, size_t a_sizetCapacity);
// 0; 1 on failure; 3 for a null directory or one that does not fit.
EOSSTS OsFileSetCurrentDirectory(const char* a_szDirectory);
// Creates a new empty file with a unique name ("pre" from the first three
// characters of the prefix) in the directory and returns its path. 0; 1 on
// failure; 2 when the name would not fit a_sizetCapacity (nothing is made);
// 3 for a null argument or a directory that does not fit.
EOSSTS OsFileTempName(const char* a_szTempDir, char* a_szTempName, const char* a_szTempPrefix, size_t a_sizetCapacity);
// The configured temporary folder (item TmpDirectory), created on the first
// call in the process that finds one. 0; 1 without a configuration; 3 for a
// null buffer.
EOSSTS OsFileGetTempDirectory(char* a_szTempDir, size_t a_sizetCapacity);
// Sets (OS_FILE_ACCESS_READ) or clears (OS_FILE_ACCESS_READWRITE) the
// read-only state, of the whole tree when a_bRecursive; a_lDepth is 0 from
// outside. 0; 257 when the path is not found; 1 when the change is refused;
// 3 for a null path, one that does not fit, or another access value. POSIX:
// read-only clears every write bit, read-write sets the owner's.
EOSSTS OsFileSetAccess(const char* a_szFilename, EOSFILEACCESS a_eosfileaccess, bool a_bRecursive, int32_t a_lDepth);
// Gives Everyone and the Users group the access on a file or folder tree:
// Win32 replaces the access list with two inheritable entries; POSIX adds the
// mode bits to the whole tree (read r/r-x, write w/wx, read-write rw/rwx for
// files/folders) and writes a matching default access list on folders where
// the file system keeps one. 0 done or nothing to do (OS_FILE_ACCESS_NONE, a
// system older than NT 6.0); 1 on failure; 3 for a path that does not fit.
EOSSTS OsFileSetAccessRights(const char* a_szFilename, EOSFILEACCESS a_eosfileaccess);

// ===========================================================================
// End of paths, folders, searches and access rights
// ===========================================================================

// ===========================================================================
// File object
// ===========================================================================
//
// COsFile is a handle on one open file. It owns a COsFileImpl, made by the
// constructor; without one (allocation failed) every operation logs
// "m_posfileimpl is null..." and fails. One thread at a time uses an object.
//
// Open always closes the file the object had open before, and clears its
// lock slots, so a failed Open leaves the object closed. A name longer than
// 259 bytes, or whose UTF-16 form needs more than 257 units, is refused with
// OS_STS_BADARG and never cut (the stored name is then empty).
//
// Statuses. Read, Write, Size64, GetFilePointer, the seeks, SetEndOfFile,
// Flush and the file times answer OS_STS_BADARG (3) when no file is open;
// Lock, Unlock, GetFilePointer64 and GetName answer OS_STS_FAILURE (1). A
// failed system call is OS_STS_FAILURE, logged (except Read and Write, whose
// callers log their own), and the thread's last-error value is cleared.
//
// Locks. Lock takes an exclusive byte-range lock on one region (32-bit start
// and length) and records it in one of 64 slots; the same region twice takes
// one slot. A region that overlaps another one this object holds is never
// granted (Win32 refuses it on the same handle). Locks belong to the open
// file, as on Win32: two objects, even in one process, exclude each other,
// and closing the file ends its locks. IsLocked answers 0 for a region this
// object holds (and keeps it), 0 for a free region (left free), and 4 for a
// region someone else holds.
//
// Times are exchanged as UTC records. A record given to SetFileTimes is
// checked first (OS_STS_BADARG when not valid).
//
// POSIX.
// - Share modes are kept among the openers of this library (in any process)
//   by locks on marker bytes far beyond the 32-bit lock range; a conflict is
//   OS_STS_SHARINGVIOLATION as on Win32. Other programs are not bound by them.
//   As on Win32, OS_FILE_ACCESS_NONE takes no part in sharing, and a file
//   opened with OS_FILE_OPEN_TEMPORARY (delete on close) admits no other
//   opener with data access, nor is it opened while one exists.
// - OS_FILE_OPEN_CREATE and OS_FILE_OPEN_TEMPORARY truncate only after the
//   sharing check has passed.
// - A delete-on-close file is removed at Close (and so at destruction), as
//   long as its name still names the same file; a process that dies leaves
//   it behind.
// - Opened for OS_FILE_ACCESS_WRITE, the file is opened for reading too when
//   the system allows (the share markers need it); Read refuses all the same.
//   Read, Write, SetEndOfFile and SetFileTimes keep to the access asked for.
// - Lock needs a file opened with write access (the system's exclusive lock
//   does); on a file opened for reading only it fails with OS_STS_FAILURE.
// - A folder opened with any kind other than OS_FILE_OPEN_DIRECTORY is
//   OS_STS_ACCESSDENIED, as on Win32.
// - SetFileTimes sets the access and modification times; the creation time
//   cannot be set and stays as the system keeps it (the result is still 0).

// Kinds of procedure SharedLibraryGetProc finds.
enum EOSPROC : int32_t {
  OS_PROC_PLAIN = 1,        // an export by its own name
  OS_PROC_XMLCALLBACK = 2,  // EOSSTS Class::Class_Function(OsXmlCallback*), from "[Scope::]Class_Function"
  OS_PROC_SIMCALLBACK = 3,  // the same with SimCallback*, or the free function of that name
};

// The module value that tells SharedLibraryGetProc to search the object's
// own module (the invalid-handle value, as on Win32).
inline void* OsFileOwnModule() { return reinterpret_cast<void*>(static_cast<intptr_t>(-1)); }

// How Open finds or makes the file.
enum EOSFILEOPEN : int32_t {
  OS_FILE_OPEN_CREATE = 1,     // create, truncating an existing file
  OS_FILE_OPEN_EXISTING = 2,   // open an existing file only
  OS_FILE_OPEN_ALWAYS = 3,     // open, creating it when missing
  OS_FILE_OPEN_TEMPORARY = 4,  // create, truncating; deleted when closed
  OS_FILE_OPEN_DIRECTORY = 5,  // open an existing file or folder (to set a folder's times)
};

// What other openers may do while the file is open.
enum EOSFILESHARE : int32_t {
  OS_FILE_SHARE_NONE = 1,
  OS_FILE_SHARE_READ = 2,
  OS_FILE_SHARE_WRITE = 3,
  OS_FILE_SHARE_READWRITE = 4,
};

// Origin of a seek.
enum EOSFILEPOINTER : int32_t {
  OS_FILE_POINTER_BEGIN = 1,
  OS_FILE_POINTER_CURRENT = 2,
  OS_FILE_POINTER_END = 3,
};

// A locked region; a slot whose length is 0 is free.
struct OsFileLock {
  uint32_t sizetOffset;
  uint32_t sizetRegion;
};

constexpr size_t OS_FILE_LOCK_SLOTS = 64;

class COsFileImpl;

class COsFile {
public:
  COsFile();
  ~COsFile();
  COsFile(const COsFile&) = delete;
  COsFile& operator=(const COsFile&) = delete;

  // 0; 257 not found; 258 access denied (also a folder opened as a file);
  // 259 cannot be made; 260 sharing violation; 1 any other system error;
  // 3 for a null name, a name that does not fit, or a kind, access or
  // sharing out of range.
  EOSSTS Open(const char* a_szFilename, EOSFILEOPEN a_eosfileopen, EOSFILEACCESS a_eosfileaccess,
              EOSFILESHARE a_eosfileshare);
  // Closes the file if open, frees the formatting buffer, clears the lock
  // slots (the system ends the locks with the file). Always 0.
  EOSSTS Close();
  bool IsOpen() const;

  // 0; 1 when the system call fails (or the access does not allow it);
  // 3 when not open or no buffer. The out count is optional.
  EOSSTS Read(void* a_pBuffer, size_t a_sizetBytes, size_t* a_psizetRead = nullptr);
  EOSSTS Write(const void* a_pBuffer, size_t a_sizetBytes, size_t* a_psizetWritten = nullptr);

  // Formats into the buffer (a_sizetPrint bytes, 65536 at first) and writes
  // the text: its length, or -1 when it is empty, does not fit (a text as long
  // as the buffer does not), or was not written whole.
  int32_t Printf(const char* a_szFormat, ...) __attribute__((format(printf, 2, 3)));
  int32_t Vprintf(const char* a_szFormat, va_list a_valist) __attribute__((format(printf, 2, 0)));
  // Sets the buffer size for the next formatted write: the previous size, or
  // -1 without implementation.
  int64_t SetPrintBufferSize(uint32_t a_sizetPrint);

  // 0; 1 for a null out; 3 when not open.
  EOSSTS Size64(uint64_t* a_pu64Bytes);
  // As Size64, with the low 32 bits of the size.
  EOSSTS Size(uint32_t* a_psizetBytes);
  // 0; 3 when not open or a null out; 1 when the position does not fit 32 bits.
  EOSSTS GetFilePointer(uint32_t* a_psizetBytes);
  // 0; 1 when not open or a null out.
  EOSSTS GetFilePointer64(uint64_t* a_pu64Bytes);
  // 0; 3 when not open or the origin is bad; 1 when the system refuses the
  // move (before the start; for the 32-bit form, beyond 4 GiB - 1).
  EOSSTS SetFilePointer(EOSFILEPOINTER a_eosfilepointer, int32_t a_lDistance);
  EOSSTS SetFilePointer64(EOSFILEPOINTER a_eosfilepointer, int64_t a_i64Distance);
  // The current position becomes the end of the file.
  EOSSTS SetEndOfFile();
  EOSSTS Flush();

  // Access and modification times (UTC); either out may be null.
  EOSSTS GetFileTimes(OsTimeRecord* a_ptimerecordAccessed, OsTimeRecord* a_ptimerecordModified);
  // Sets the times given (null keeps one).
  EOSSTS SetFileTimes(const OsTimeRecord* a_ptimerecordAccessed, const OsTimeRecord* a_ptimerecordModified);

  // 0 locked (or held already); 4 still locked by someone else when the
  // time-out (at least 100 ms, one attempt per 100 ms) ran out; 1 when not
  // open, the length is 0, the slots are full or the system refuses.
  EOSSTS Lock(uint32_t a_sizetOffset, uint32_t a_sizetRegion, int32_t a_lMilliseconds);
  // 0, also when the region is not held; 1 when not open, the length is 0 or
  // the system refuses.
  EOSSTS Unlock(uint32_t a_sizetOffset, uint32_t a_sizetRegion);
  // 0 when the region is free or held by this object; 4 when someone else
  // holds it; 1 as Lock.
  EOSSTS IsLocked(uint32_t a_sizetOffset, uint32_t a_sizetRegion);

  // True when this process may take the open file's content as its
  // configuration: always, except that a POSIX process running as root or
  // set-id takes only a file owned by root or by its effective user (the
  // shared data tree is open to every user). False when no file is open.
  bool IsTrustedSource() const;

  // Shared libraries. The object holds at most one module.
  //
  // Library names. Win32: the system's rule (".dll" when the name has no
  // extension). POSIX: a name that ends in ".so" (or holds ".so.") is taken
  // as it is; otherwise "lib<name>.so" and then "<name>.so" are tried, in
  // the name's folder or, for a bare name, along the loader's search path.
  // A host program whose own symbols are to be found must export them
  // (CMake ENABLE_EXPORTS; on POSIX the linker's --export-dynamic).
  //
  // Opens the library: kind OS_FILE_OPEN_CREATE (1) loads it (publishing the
  // services arguments first, so that a library built on these services
  // finds them), OS_FILE_OPEN_EXISTING (2) only finds a module the process
  // has loaded already. An alternate "+<suffix>" is tried once as the name
  // followed by the suffix when the name itself fails. A module this object
  // loaded before is freed first. 0 when a module is held; 1 when it cannot
  // be loaded or found (or the alternate lacks its "+"); 3 for a null name
  // or another kind.
  EOSSTS SharedLibraryOpen(const char* a_szLibrary, EOSFILEOPEN a_eosfileopen, const char* a_szAlternate = nullptr);
  // Frees the module when this object loaded it; the object then holds none.
  void SharedLibraryClose();
  bool SharedLibraryIsOpen() const;
  // The address of a procedure of a_hinstance (OsFileOwnModule(): of the
  // object's module), or null (logged). Callback kinds take the text
  // "[Scope::]Class_Function" and find the static member function
  // Class_Function of class Class (in namespace Scope) taking an
  // OsXmlCallback* (kind 2) or SimCallback* (kind 3), or for kind 3 the free
  // function of that name: on Win32 first under the decorations of the
  // suite's other compiler, then, as on POSIX, under the C++ ABI's own names.
  void* SharedLibraryGetProc(const char* a_szProcedure, void* a_hinstance, EOSPROC a_eosproc);

  // Sends the bytes to the named printer as one raw job: 0 when every byte
  // was written, 1 otherwise (an unknown printer, no print system). Win32:
  // the spooler (winspool.drv from the system folder), loaded for the call.
  // POSIX: CUPS (libcups, loaded at run time), a raw job to the destination.
  EOSSTS PrintRaw(const char* a_szPrinter, const void* a_pvBytes, uint32_t a_u32Bytes);
  // Starts playing the sound file and returns at once: 0 once started, 1
  // when no sound library can be loaded, 3 for a null name. The library is
  // loaded once per process and kept until OsFileSoundFree. Win32: PlaySoundW
  // of winmm.dll from the system folder. POSIX: libcanberra, loaded at run
  // time; the name goes to it as a property, never through a shell.
  EOSSTS PlaySoundFile(const char* a_szSoundName);

  // 0 and the name given to Open; 1 when not open or no buffer; 2 when the
  // name does not fit a_sizetCapacity (the buffer is then empty).
  EOSSTS GetName(char* a_szName, size_t a_sizetCapacity);

private:
  COsFileImpl* m_posfileimpl;
};

// The procedure of a module found by its text and kind, as
// SharedLibraryGetProc finds it (a_hinstance must be a module).
void* OsFileProcedureFind(void* a_hinstance, const char* a_szProcedure, EOSPROC a_eosproc);

// Stops the sound playing and lets the sound library go (stop calls it). The
// library's code stays mapped: an asynchronous sound runs inside it, and
// unloading it under that sound would crash the process.
void OsFileSoundFree();

// 1 when the library file of the name (given without extension) exists: on
// Win32 <name>.dll, on POSIX lib<name>.so or <name>.so; else 0.
int32_t OsFileLibraryExists(const char* a_szFilename);

// ===========================================================================
// End of file object
// ===========================================================================

// ===========================================================================
// Compression stream
// ===========================================================================
//
// A block-sorting compressor of the library's own, working in memory on
// caller-supplied buffers. A stream is a 24-byte header ("ZORCMP01", header
// size 24, block-header size 16, the uncompressed length in 64 bits) and one
// block per 65536 input bytes: a 16-byte block header (handler, primary
// index, uncompressed length, stored length) and the stored bytes. All
// integers are little-endian. Handler 2 codes a block with the rotation sort
// (BWTTransform), move-to-front and the run-length code; handler 3 with the
// run-length code alone; a block whose code would not be smaller than the
// block is stored as it is (handler 0).
//
// Every length is checked against the buffer it is read from or written to:
// a damaged or hostile stream fails with a log line and writes nothing beyond
// the capacity it was given.
//
// Rotation sort. The block is turned to begin at its least rotation, whose
// rotations sort as its suffixes do, and the suffixes are sorted by induced
// sorting; so a block costs time linear in its length whatever its content
// (one repeated byte, a periodic text, a log of repeated lines). Equal
// rotations (a periodic block) may end in any order; each decodes to the same
// block. A block for the transform is shorter than 2^31 - 1 bytes.
//
// Threads. A buffer of many blocks is coded and decoded on several threads,
// up to the processors the calling thread may run on (its affinity mask);
// the stream is the same as with one.

// Counts and indices of the transforms.
using uNumber_t = uint32_t;

// The coding of a block; OS_COMPRESSION_AUTO asks the split-file functions
// to choose per file and is never stored.
enum EOSCOMPRESSION : int32_t {
  OS_COMPRESSION_NONE = 0,
  OS_COMPRESSION_AUTO = 1,
  OS_COMPRESSION_BWT = 2,
  OS_COMPRESSION_PACKBITS = 3,
};

constexpr size_t OS_COMPRESS_BLOCK = 65536;      // input bytes per block
constexpr size_t OS_COMPRESS_HEADER = 24;        // stream header written
constexpr size_t OS_COMPRESS_BLOCK_HEADER = 16;  // block header written
constexpr size_t OS_COMPRESS_SLACK = 1048576;    // what buffers hold beyond the data

// Bytes of output Compress needs for an input of a_sizetInput bytes (its
// worst case: every block stored); the usual input plus OS_COMPRESS_SLACK
// covers it for inputs up to 4 GiB.
size_t OsCompressBound(size_t a_sizetInput);

// The forward transform's work arrays, kept between the blocks of one job:
// the caller zeroes it before the first call and hands it to
// OsCompressWorkFree afterwards. uEntries is the block length the arrays were
// made for; a longer block makes them again.
struct OsCompressWork {
  uNumber_t uEntries;
  uNumber_t* puRows;  // the rows in order (the turned block's suffixes), and one entry more
  uNumber_t* puWork;  // the block turned, and the suffix sort's buckets, marks and levels
};
// Frees the arrays through the memory manager and zeroes the state.
void OsCompressWorkFree(OsCompressWork* a_poscompresswork);

// Writes the complete stream of a_sizetInput (1 to 4 GiB - 1) bytes with
// handler 2 or 3. The output holds at least OsCompressBound bytes, the
// scratch buffer at least the input length. 0 and the stream length; 3 for
// a null or empty argument or a bad handler; 2 for a buffer too small; 1
// when a stage fails (logged).
EOSSTS Compress(uint8_t* a_pu8Output, size_t a_sizetOutput, size_t* a_psizetStream, const uint8_t* a_pu8Input,
                size_t a_sizetInput, EOSCOMPRESSION a_eoscompression, uint8_t* a_pu8Scratch, size_t a_sizetScratch,
                OsCompressWork* a_poscompresswork);
// Writes the bytes of every block of the stream into a_pu8Output, which
// holds a_sizetOutput bytes; the scratch buffer holds as many. Header and
// block-header sizes above 24 and 16 are honoured (the rest skipped); a
// stream whose header declares 0 bytes gives nothing. Corrupt input fails
// with 1 and a log line, before anything is written beyond the block that
// declared it: a block-header size below 16, a stored length beyond the
// stream, an uncompressed length of 0, above 65536 or beyond the output, a
// block that decodes to another length, an unknown handler, a primary index
// outside its block. 0 and the bytes produced; 3 for a null argument or an
// empty stream.
EOSSTS Decompress(uint8_t* a_pu8Output, size_t a_sizetOutput, size_t* a_psizetProduced, const uint8_t* a_pu8Stream,
                  size_t a_sizetStream, uint8_t* a_pu8Scratch, size_t a_sizetScratch);

// The last column of the sorted rotations of a block, and in *a_puPrimary
// the row of the unrotated block (1 for a block of one byte). Needs a
// capacity of a_uLength; 2 otherwise, 1 when the work arrays cannot be made
// (or the block is 2^31 - 1 bytes or longer).
EOSSTS BWTTransform(uint8_t* a_szOutput, uNumber_t a_uCapacity, const uint8_t* a_pu8Input, uNumber_t a_uLength,
                    uNumber_t* a_puPrimary, OsCompressWork* a_poscompresswork);
// The block restored from its last column. A primary index not below the
// length (of 2 or more) is corrupt input: 1.
EOSSTS BWTUntransform(uint8_t* a_szOutput, uNumber_t a_uCapacity, const uint8_t* a_pu8Last, uNumber_t a_uLength,
                      uNumber_t a_uPrimary);
// One list position per byte (the list of byte values starting in ascending
// order, each byte moved to the front), and back. 2 when the capacity is
// below the length. The output may be the input.
EOSSTS MoveToFront(uint8_t* a_szOutput, uNumber_t a_uCapacity, const uint8_t* a_pu8Input, uNumber_t a_uLength);
EOSSTS UnmoveToFront(uint8_t* a_szOutput, uNumber_t a_uCapacity, const uint8_t* a_pu8Input, uNumber_t a_uLength);
// The run-length code: header bytes 0x00-0x7F followed by that many
// literals, 0x81-0xFF followed by one byte repeated (header - 0x80) times.
// The code can be longer than its input (4/3 for runs of three): every group
// is checked before it is written, and a code longer than a_uCapacity is 2
// (nothing written beyond the capacity); one of exactly a_uCapacity fits.
EOSSTS PackBits(uint8_t* a_szOutput, uNumber_t a_uCapacity, const uint8_t* a_pu8Input, uNumber_t a_uLength,
                uNumber_t* a_puCoded);
// Decodes a run-length code; a code of 0 or 1 byte gives nothing, a header
// in the last byte is ignored. A literal group cut short, or output beyond
// the capacity, is corrupt input: 1.
EOSSTS UnpackBits(uint8_t* a_szOutput, uNumber_t a_uCapacity, const uint8_t* a_pu8Code, uNumber_t a_uLength,
                  uNumber_t* a_puDecoded);

// ===========================================================================
// End of compression stream
// ===========================================================================

// ===========================================================================
// Split files
// ===========================================================================
//
// A split stream holds one file compressed in pieces of 32 MiB, so that a
// file of any size takes bounded memory: a 28-byte header ("ZORSPL01",
// header size 28, length-field size 4, the file size in 64 bits, the piece
// size: 33554432, or 0 for a file under 2 bytes), then for each piece a
// 4-byte length and that many bytes of compression stream. A file of 0 or 1
// byte is a 4-byte field holding its size and its byte.
//
// A header is taken only when its piece size is 0 (a file under 2 bytes) or
// 1 to 33554432 and its length-field size 1 to 4, before anything is
// allocated; every piece length is checked against the piece buffer and the
// bytes the caller allows the stream. DecompressFile writes into a new
// temporary file beside the destination and renames it over the destination
// only when the whole stream was good, so a damaged stream, a cancel or a
// full disk leaves an existing file of that name as it was and no partial
// file.

constexpr uint32_t OS_SPLIT_PIECE = 33554432;
constexpr uint32_t OS_SPLIT_HEADER = 28;
// DecompressFile's bound: the stream may run to the end of the input.
constexpr uint64_t OS_SPLIT_TO_END = UINT64_MAX;

// The progress of a job, owned by the caller, who sets cbRecord and zeroes
// the rest first; a package job passes one record through all its files.
struct OsFileProgress {
  uint32_t cbRecord;       // OS_FILE_PROGRESS_SIZE
  char szFile[512];        // the file being processed
  uint64_t u64FileBytes;   // its size
  uint64_t u64PieceBytes;  // bytes of the step being reported
  uint64_t u64TotalBytes;  // bytes of the whole job (a package's extraction sets it)
  uint64_t u64DoneBytes;   // bytes processed so far
};
constexpr uint32_t OS_FILE_PROGRESS_SIZE = 552;
static_assert(sizeof(OsFileProgress) == OS_FILE_PROGRESS_SIZE, "the record keeps its size on every target");

// Called at every step: 0 goes on, any other value cancels, and the job
// returns that value.
using OsFileProgressCallback = int32_t (*)(OsFileProgress* a_posfileprogress);

// The coding CompressFile uses when asked to choose (OS_COMPRESSION_AUTO) for
// the file a_szPath of a_u64Size bytes: text files (.ini, .log, .profile,
// .txt, .xml, any case) the rotation sort up to 128 MiB, except trace and dsp
// logs; everything else the run-length code. Other requests are returned as
// they are.
EOSCOMPRESSION OsFileCompressionChoose(const char* a_szPath, uint64_t a_u64Size, EOSCOMPRESSION a_eoscompression);

// Appends the split stream of the file a_szSource to a_posfileOutput (open
// for writing, positioned where the stream goes) and adds the bytes written
// to *a_pu64Written (set to 0 first). 0; the callback's value when it
// cancels; 1 or the file object's status on failure (logged). A source that
// ends before the size it had when opened fails. The output may then hold
// part of a stream.
EOSSTS CompressFile(COsFile* a_posfileOutput, uint64_t* a_pu64Written, const char* a_szSource,
                    EOSCOMPRESSION a_eoscompression, OsFileProgressCallback a_pfnCallback,
                    OsFileProgress* a_posfileprogress);
// Reads one split stream from a_posfileInput's position, taking at most
// a_u64Available bytes (OS_SPLIT_TO_END: up to the end of the file), and
// makes a_szDestination of it, replacing a file of that name only on
// success; *a_pu64Expanded receives the file's size. Leaves the input after
// the stream. 0; the callback's value when it cancels; 1 or the file
// object's status on failure (logged). On any failure the destination is as
// it was before.
EOSSTS DecompressFile(const char* a_szDestination, uint64_t* a_pu64Expanded, COsFile* a_posfileInput,
                      uint64_t a_u64Available, OsFileProgressCallback a_pfnCallback, OsFileProgress* a_posfileprogress);

// ===========================================================================
// End of split files
// ===========================================================================

// ===========================================================================
// Packages
// ===========================================================================
//
// A package carries a folder tree (or a set of files) in one file: a 24-byte
// header ("ZORPKG01", header size 24, record size 304, the bytes of all the
// files it holds) and one 304-byte record per entry (the size of the data
// that follows, the relative name with '\' as separator, zero-terminated in
// 256 bytes, the type, the access, the access and modification times in UTC),
// each file's record followed by its split stream.
//
// Creating. The header's total is the sum of exactly the files written, so an
// extraction's progress ends at 100%. A file that cannot be read is packed as
// a short text saying why ("Unable to package file: eossts=0x%x\r\n"), from a
// copy or a text file made under a new unique name in the log folder (the
// package's folder without a configuration). Links and other system items in
// the source are never packed nor followed. A new package (mode 1) is written
// beside its name and renamed over it only when whole; an append (modes 2 and
// 3) that fails cuts the package back to what it was, and an existing file
// that is not a sound package is left alone.
//
// Extracting. A package is outside input. A record name that is absolute,
// has a drive or a ".." component, or is not terminated within its field, a
// record or data that runs past the end of the package, a header or record
// size too small to hold a record, fail the extraction before anything is
// written for that record. No link in the destination tree is followed: an
// entry whose path below the destination meets a link fails. The first
// folder's delete (without keep-existing) only ever deletes a folder strictly
// below the destination. Files already extracted stay when a later record
// fails.

// One record as it is in the package, 304 bytes.
struct OsFilePackageChunk {
  uint64_t u64Size;
  char szFilename[256];
  uint32_t u32OsFileType;    // EOSFILETYPE: 1 folder, 2 file
  uint32_t u32OsFileAccess;  // EOSFILEACCESS: 1 read-only, 3 read-write
  OsTimeRecord ostimerecordAccessed;
  OsTimeRecord ostimerecordModified;
};
static_assert(sizeof(OsFilePackageChunk) == 304, "a package record keeps its size on every target");

// How OsFilePackageCreate treats the package.
enum EOSFILEPACKAGEMODE : int32_t {
  OS_FILE_PACKAGE_CREATE = 1,        // a new package
  OS_FILE_PACKAGE_APPEND = 2,        // the entries added at the end
  OS_FILE_PACKAGE_APPEND_EXTRA = 3,  // added under "<first folder>\extra"
};

// Packs a folder D (D, its files and, with a_bRecursive, its subfolders to
// 31 levels, named D\...), a file or a wildcard pattern (named .\...). With
// a_bIncludeImages clear, names holding ".jpg" or ".tif" are left out.
// a_eoscompression goes to CompressFile for every file. 0; the callback's
// value when it cancels; 1 or the failing status (logged).
EOSSTS OsFilePackageCreate(const char* a_szPackage, const char* a_szSource, bool a_bIncludeImages,
                           EOSFILEPACKAGEMODE a_eosfilepackagemode, bool a_bRecursive, EOSCOMPRESSION a_eoscompression,
                           OsFileProgressCallback a_pfnCallback);
// Recreates the package's entries below a_szDestination with their access
// and times; without a_bKeepExisting the first folder's existing tree is
// deleted first. With a_bDump the package's structure is written to
// ospackagedump.txt in the log folder. 0; the callback's value when it
// cancels; 1 or the failing status (logged).
EOSSTS OsFilePackageExtract(const char* a_szDestination, const char* a_szPackage, bool a_bKeepExisting,
                            OsFileProgressCallback a_pfnCallback, bool a_bDump);
// Writes the package's structure, as the extraction's dump does, into the
// file a_szDumpFile (made, or emptied), extracting nothing; the records are
// checked as an extraction checks them. 0, or 1 or the failing status at the
// first record that fails (the lines up to it are written).
EOSSTS OsFilePackageDump(const char* a_szPackage, const char* a_szDumpFile);

// ===========================================================================
// End of packages
// ===========================================================================
