// Events, mutexes and waits on POSIX: named objects are records in one file
// of shared memory (see the header of the module for the design); unnamed
// events are records of the process's own. Waits sleep on every record's
// futex word at once (futex_waitv) against a deadline on the monotonic clock.

#include "sync/os_cossyncplatform.h"

#include "platform/osfd_posix.h"
#include "platform/osplatform.h"
#include "sync/os_cossync.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr char kShmFolder[] = "/dev/shm";
constexpr char kFolder[] = "zor";
constexpr char kTable[] = "sync";
constexpr char kGlobalPrefix[] = "Global\\";

constexpr uint32_t kMagic = 0x4e59535aU;  // "ZSYN"
constexpr uint32_t kVersion = 2;
constexpr uint32_t kRecords = 1024;
constexpr uint32_t kPrivate = kRecords;  // the index of a record of the process's own

// Byte 0 of the file is locked exclusively while the record table changes;
// byte 1 + i is locked shared by every user of record i; byte 1 + 1024 + i
// is locked exclusively by the object that owns mutex i.
constexpr off_t kLockTable = 0;
constexpr off_t kLockFirstRecord = 1;
constexpr off_t kLockFirstOwner = kLockFirstRecord + kRecords;

// A wait that holds a mutex among its entries looks again this often: an
// owner that ends wakes no one, its lock simply goes.
constexpr long kOwnerCheckNs = 2 * 1000 * 1000;

// One event or mutex. Every user of the file can write it, so every field is
// read as outside input, and none holds an address: a wrong value can make a
// wait wake or sleep once too often, never make a process touch memory it
// did not mean to. Who owns a mutex is the system's record of the owner
// byte's lock, not a field.
struct alignas(64) SyncRecord {
  uint32_t u32Used;      // 1 while the record stands for an object
  uint32_t u32Type;      // OS_SYNC_TYPE_EVENT or OS_SYNC_TYPE_MUTEX
  uint32_t u32Signal;    // event: 1 set, 0 not (a futex word)
  uint32_t u32Sleepers;  // event: threads asleep on u32Signal
  uint32_t u32Owner;     // mutex: the owner's thread id, 0 when free (a futex word)
  uint32_t u32Held;      // mutex: 1 from an acquisition to its release; still 1 after an owner's end
  char szName[OS_PATH_MAX];
};

struct alignas(64) TableHeader {
  uint32_t u32Magic;
  uint32_t u32Version;
  uint32_t u32RecordSize;
  uint32_t u32Records;
  uint32_t u32Top;  // records at or above this index have never been used
};

struct Table {
  TableHeader header;
  SyncRecord arecord[kRecords];
};

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word is 32 bits");

using Word = std::atomic_ref<uint32_t>;

long FutexWake(uint32_t* a_pu32Word, int a_iCount) {
  return syscall(SYS_futex, a_pu32Word, FUTEX_WAKE, a_iCount, nullptr, nullptr, 0);
}

// An open-file-description lock of one byte (or a_len bytes); without
// a_bWait a taken byte is a refusal (false, errno EAGAIN).
bool ByteLock(int a_iFd, short a_sType, off_t a_offStart, bool a_bWait, off_t a_len = 1) {
  return OsFdRangeLock(a_iFd, a_sType, a_offStart, a_len, a_bWait);
}

bool NameTerminated(const SyncRecord& a_record) {
  return std::memchr(a_record.szName, '\0', sizeof(a_record.szName)) != nullptr;
}

bool RecordInit(SyncRecord& a_record, int32_t a_eossynctype, const char* a_szKey) {
  std::memset(static_cast<void*>(&a_record), 0, sizeof(a_record));
  a_record.u32Type = static_cast<uint32_t>(a_eossynctype);
  std::strncpy(a_record.szName, a_szKey, sizeof(a_record.szName) - 1);
  a_record.u32Used = 1;
  return true;
}

// The process's view of the table: mapped once and kept for the life of the
// process.
class SyncNamespace {
public:
  // Taken while this process looks up, makes or frees records: the process's
  // mutex, then the file's table byte.
  class Lock {
  public:
    explicit Lock(SyncNamespace& a_ns) : m_ns(a_ns), m_lock(a_ns.m_mutex) {
      m_bLocked = m_ns.m_ptable && m_ns.OwnDescriptor() && ByteLock(m_ns.m_osfdTable.Get(), F_WRLCK, kLockTable, true);
    }
    ~Lock() {
      if (m_bLocked) ByteLock(m_ns.m_osfdTable.Get(), F_UNLCK, kLockTable, false);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool Locked() const { return m_bLocked; }

  private:
    SyncNamespace& m_ns;
    std::lock_guard<std::mutex> m_lock;
    bool m_bLocked = false;
  };

  static SyncNamespace& Get() {
    static SyncNamespace* s_pns = new SyncNamespace;  // for the life of the process
    return *s_pns;
  }

  // Maps the table once; false (errno set) when it cannot be had.
  bool Ready() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ptable || Map();
  }

  Table& TableGet() { return *m_ptable; }

  // A record with this name, or -1.
  int32_t Find(const char* a_szKey) {
    const uint32_t u32Top = std::min(Word(m_ptable->header.u32Top).load(), kRecords);
    for (uint32_t i = 0; i < u32Top; ++i) {
      SyncRecord& record = m_ptable->arecord[i];
      if (record.u32Used && NameTerminated(record) && std::strcmp(record.szName, a_szKey) == 0)
        return static_cast<int32_t>(i);
    }
    return -1;
  }

  // True while some object anywhere holds record i (an owner of its mutex
  // holds it too).
  bool InUse(uint32_t a_u32Index) {
    for (const off_t offByte :
         {kLockFirstRecord + static_cast<off_t>(a_u32Index), kLockFirstOwner + static_cast<off_t>(a_u32Index)}) {
      if (!ByteLock(m_osfdTable.Get(), F_WRLCK, offByte, false)) return true;
      ByteLock(m_osfdTable.Get(), F_UNLCK, offByte, false);
    }
    return false;
  }

  void Free(uint32_t a_u32Index) {
    std::memset(static_cast<void*>(&m_ptable->arecord[a_u32Index]), 0, sizeof(SyncRecord));
  }

  // A record to make a new object in: a free one, one never used, or one
  // that no one uses any more. -1 when the table is full.
  int32_t Take() {
    uint32_t u32Top = std::min(Word(m_ptable->header.u32Top).load(), kRecords);
    for (uint32_t i = 0; i < u32Top; ++i) {
      if (!m_ptable->arecord[i].u32Used) return static_cast<int32_t>(i);
    }
    if (u32Top < kRecords) {
      Word(m_ptable->header.u32Top).store(u32Top + 1);
      return static_cast<int32_t>(u32Top);
    }
    for (uint32_t i = 0; i < kRecords; ++i) {
      if (!InUse(i)) {
        Free(i);
        return static_cast<int32_t>(i);
      }
    }
    return -1;
  }

  // A descriptor of the table of its own, holding record i: -1 (errno set)
  // when it cannot be had. Open for writing, so that it can own a mutex.
  int Hold(uint32_t a_u32Index) {
    OsFd osfd(OsFdOpenFileAt(m_osfdFolder.Get(), kTable, O_RDWR, OsFdCreate::kNever, nullptr, false));
    struct stat st {};
    if (!osfd || fstat(osfd.Get(), &st) != 0) return -1;
    if (st.st_dev != m_stTable.st_dev || st.st_ino != m_stTable.st_ino) {
      errno = ESTALE;  // the file was replaced under this process
      return -1;
    }
    if (!ByteLock(osfd.Get(), F_RDLCK, kLockFirstRecord + static_cast<off_t>(a_u32Index), false)) return -1;
    return osfd.Release();
  }

private:
  SyncNamespace() = default;

  // A child made by fork shares its parent's open file description, and
  // with it the parent's locks: it takes a description of its own first.
  bool OwnDescriptor() {
    if (getpid() == m_pidDescriptor) return true;
    OsFd osfd(OsFdOpenFileAt(m_osfdFolder.Get(), kTable, O_RDWR, OsFdCreate::kNever, nullptr, false));
    struct stat st {};
    if (!osfd || fstat(osfd.Get(), &st) != 0) return false;
    if (st.st_dev != m_stTable.st_dev || st.st_ino != m_stTable.st_ino) {
      errno = ESTALE;
      return false;
    }
    m_osfdTable = std::move(osfd);
    m_pidDescriptor = getpid();
    return true;
  }

  bool HeaderSound() const {
    const TableHeader& header = m_ptable->header;
    return header.u32Magic == kMagic && header.u32Version == kVersion && header.u32RecordSize == sizeof(SyncRecord) &&
           header.u32Records == kRecords && header.u32Top <= kRecords;
  }

  bool Map() {
    const OsFd osfdShm(OsFdOpenFolder(kShmFolder, O_PATH));
    if (!osfdShm) return false;
    if (!OsFdMakeFolderAt(osfdShm.Get(), kFolder, 0) && errno != EEXIST) return false;
    OsFd osfdFolder(OsFdOpenFolderAt(osfdShm.Get(), kFolder, O_PATH));
    struct stat stFolder {};
    if (!osfdFolder || fstat(osfdFolder.Get(), &stFolder) != 0) return false;
    // Someone else's folder is used only when it is sticky, so that no one
    // can rename or remove the table of another.
    if (!OsFdFolderTrusted(stFolder) && !(stFolder.st_mode & S_ISVTX)) {
      errno = EPERM;
      return false;
    }
    OsFd osfdTable(OsFdOpenFileAt(osfdFolder.Get(), kTable, O_RDWR, OsFdCreate::kIfMissing, nullptr, false));
    struct stat st {};
    if (!osfdTable || fstat(osfdTable.Get(), &st) != 0) return false;
    if (st.st_nlink != 1) {
      errno = EMLINK;
      return false;
    }
    if (!ByteLock(osfdTable.Get(), F_WRLCK, kLockTable, true)) return false;
    bool bMapped = false;
    if (st.st_size != static_cast<off_t>(sizeof(Table)) && !Format(osfdTable.Get(), st.st_size != 0)) {
      // left as it is: in use, or not ours to change
    } else {
      void* pv = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, osfdTable.Get(), 0);
      if (pv != MAP_FAILED) {
        m_ptable = static_cast<Table*>(pv);
        bMapped = HeaderSound() || (Format(osfdTable.Get(), true) && HeaderSound());
        if (!bMapped) {
          munmap(pv, sizeof(Table));
          m_ptable = nullptr;
        }
      }
    }
    const int iErrno = errno;
    ByteLock(osfdTable.Get(), F_UNLCK, kLockTable, false);
    if (!bMapped) {
      errno = iErrno ? iErrno : EPROTO;
      return false;
    }
    m_stTable = st;
    m_pidDescriptor = getpid();
    m_osfdFolder = std::move(osfdFolder);
    m_osfdTable = std::move(osfdTable);
    return true;
  }

  // Writes a fresh table: a new (empty) file always; a damaged one only when
  // no one holds any of its records.
  bool Format(int a_iFd, bool a_bDamaged) {
    if (a_bDamaged) {
      const off_t offAll = kLockFirstRecord;
      if (!ByteLock(a_iFd, F_WRLCK, offAll, false, 2 * static_cast<off_t>(kRecords))) {
        errno = EPROTO;
        return false;
      }
      ByteLock(a_iFd, F_UNLCK, offAll, false, 2 * static_cast<off_t>(kRecords));
      if (ftruncate(a_iFd, 0) != 0) return false;
    }
    if (ftruncate(a_iFd, static_cast<off_t>(sizeof(Table))) != 0) return false;
    TableHeader header{};
    header.u32Magic = kMagic;
    header.u32Version = kVersion;
    header.u32RecordSize = sizeof(SyncRecord);
    header.u32Records = kRecords;
    return pwrite(a_iFd, &header, sizeof(header), 0) == static_cast<ssize_t>(sizeof(header));
  }

  std::mutex m_mutex;
  OsFd m_osfdFolder;
  OsFd m_osfdTable;
  struct stat m_stTable {};
  Table* m_ptable = nullptr;
  pid_t m_pidDescriptor = 0;
};

// The platform object behind an OsSyncHandle. Its type and its ownership of
// a mutex are its own, never read back from the shared record.
struct OsSyncObject {
  SyncRecord* precord = nullptr;
  uint32_t u32Index = kPrivate;
  uint32_t u32Type = OS_SYNC_TYPE_UNDEFINED;
  int iHolder = -1;           // holds the shared record (and owns its mutex); -1 for one of the process's own
  bool bOwner = false;        // mutex: this object owns it
  uint32_t u32Recursion = 0;  // mutex: further acquisitions by its owner
  SyncRecord recordOwn;       // an unnamed event's record
};

off_t OwnerByte(const OsSyncObject& a_osobject) { return kLockFirstOwner + static_cast<off_t>(a_osobject.u32Index); }

OsSyncObject* ObjectOf(OsSyncHandle a_hSync) { return static_cast<OsSyncObject*>(a_hSync); }

// The record's key: the name without the prefix the portable layer added.
const char* KeyOf(const char* a_szKernelName) {
  const size_t sizetPrefix = sizeof(kGlobalPrefix) - 1;
  return std::strncmp(a_szKernelName, kGlobalPrefix, sizetPrefix) == 0 ? a_szKernelName + sizetPrefix : a_szKernelName;
}

// Attaches a new object to record i (its lock held by the caller).
OsSyncObject* Attach(SyncNamespace& a_ns, uint32_t a_u32Index) {
  const int iHolder = a_ns.Hold(a_u32Index);
  if (iHolder < 0) return nullptr;
  OsSyncObject* posobject = new (std::nothrow) OsSyncObject;
  if (!posobject) {
    close(iHolder);
    errno = ENOMEM;
    return nullptr;
  }
  posobject->precord = &a_ns.TableGet().arecord[a_u32Index];
  posobject->u32Index = a_u32Index;
  posobject->u32Type = posobject->precord->u32Type;
  posobject->iHolder = iHolder;
  return posobject;
}

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

}  // namespace

EOSSTS OsSyncPlatformCreate(int32_t a_eossynctype, const char* a_szKernelName, OsSyncHandle* a_phSync) {
  *a_phSync = nullptr;
  if (!a_szKernelName) {
    OsSyncObject* posobject = new (std::nothrow) OsSyncObject;
    if (!posobject) {
      errno = ENOMEM;
      return OsPlatformStatusFromLastError(), OS_STS_FAILURE;
    }
    posobject->precord = &posobject->recordOwn;
    posobject->u32Type = static_cast<uint32_t>(a_eossynctype);
    RecordInit(posobject->recordOwn, a_eossynctype, "");
    *a_phSync = posobject;
    return OS_STS_SUCCESS;
  }
  SyncNamespace& ns = SyncNamespace::Get();
  if (!ns.Ready()) return OsPlatformStatusFromLastError(), OS_STS_FAILURE;
  const char* szKey = KeyOf(a_szKernelName);
  const SyncNamespace::Lock lock(ns);
  if (!lock.Locked()) return OsPlatformStatusFromLastError(), OS_STS_FAILURE;
  int32_t lIndex = ns.Find(szKey);
  if (lIndex >= 0 && !ns.InUse(static_cast<uint32_t>(lIndex))) {
    ns.Free(static_cast<uint32_t>(lIndex));  // its last user has gone: made anew below
  } else if (lIndex >= 0) {
    if (ns.TableGet().arecord[lIndex].u32Type != static_cast<uint32_t>(a_eossynctype)) {
      errno = EEXIST;  // the name belongs to an object of the other type
      return OsPlatformStatusFromLastError(), OS_STS_FAILURE;
    }
    OsSyncObject* posobject = Attach(ns, static_cast<uint32_t>(lIndex));
    if (!posobject) return OsPlatformStatusFromLastError(), OS_STS_FAILURE;
    *a_phSync = posobject;
    return OS_STS_SUCCESS;
  }
  lIndex = ns.Take();
  if (lIndex < 0) {
    errno = ENOSPC;
    return OsPlatformStatusFromLastError(), OS_STS_FAILURE;
  }
  SyncRecord& record = ns.TableGet().arecord[lIndex];
  OsSyncObject* posobject =
      RecordInit(record, a_eossynctype, szKey) ? Attach(ns, static_cast<uint32_t>(lIndex)) : nullptr;
  if (!posobject) {
    const int iErrno = errno;
    ns.Free(static_cast<uint32_t>(lIndex));
    errno = iErrno;
    return OsPlatformStatusFromLastError(), OS_STS_FAILURE;
  }
  *a_phSync = posobject;
  return OS_STS_SUCCESS;
}

EOSSTS OsSyncPlatformOpen(int32_t a_eossynctype, const char* a_szKernelName, OsSyncHandle* a_phSync,
                          int32_t* a_peossynctype) {
  *a_phSync = nullptr;
  SyncNamespace& ns = SyncNamespace::Get();
  if (!ns.Ready()) return OsPlatformStatusFromLastError(), OS_STS_FAILURE;
  const char* szKey = KeyOf(a_szKernelName);
  const SyncNamespace::Lock lock(ns);
  if (!lock.Locked()) return OsPlatformStatusFromLastError(), OS_STS_FAILURE;
  const int32_t lIndex = ns.Find(szKey);
  if (lIndex < 0) return OS_STS_NOFILE;
  const uint32_t u32Index = static_cast<uint32_t>(lIndex);
  if (!ns.InUse(u32Index)) {
    ns.Free(u32Index);
    return OS_STS_NOFILE;
  }
  const uint32_t u32Type = ns.TableGet().arecord[u32Index].u32Type;
  if ((u32Type != OS_SYNC_TYPE_EVENT && u32Type != OS_SYNC_TYPE_MUTEX) ||
      (a_eossynctype != OS_SYNC_TYPE_UNDEFINED && u32Type != static_cast<uint32_t>(a_eossynctype)))
    return OS_STS_NOFILE;
  OsSyncObject* posobject = Attach(ns, u32Index);
  if (!posobject) {
    const EOSSTS eossts = OsPlatformStatusFromLastError();
    return eossts == OS_STS_ACCESSDENIED ? eossts : OS_STS_FAILURE;
  }
  if (a_peossynctype) *a_peossynctype = static_cast<int32_t>(u32Type);
  *a_phSync = posobject;
  return OS_STS_SUCCESS;
}

void OsSyncPlatformClose(OsSyncHandle a_hSync) {
  OsSyncObject* posobject = ObjectOf(a_hSync);
  if (!posobject) return;
  if (posobject->iHolder >= 0) {
    // An owned mutex is let go by its end, as a kernel mutex whose last
    // handle closes: the next owner finds it abandoned. Its sleepers look now.
    const bool bWake = posobject->bOwner;
    close(posobject->iHolder);
    if (bWake) {
      Word(posobject->precord->u32Owner).store(0);
      FutexWake(&posobject->precord->u32Owner, INT_MAX);
    }
    // The last user lets the record go, as the last handle does a kernel object.
    SyncNamespace& ns = SyncNamespace::Get();
    const SyncNamespace::Lock lock(ns);
    if (lock.Locked() && !ns.InUse(posobject->u32Index)) ns.Free(posobject->u32Index);
  }
  delete posobject;
}

uint32_t OsSyncPlatformToken(OsSyncHandle a_hSync) {
  const OsSyncObject* posobject = ObjectOf(a_hSync);
  return posobject ? posobject->u32Index + 1 : 0;
}

bool OsSyncPlatformEventSet(OsSyncHandle a_hSync) {
  SyncRecord& record = *ObjectOf(a_hSync)->precord;
  Word(record.u32Signal).store(1);
  if (Word(record.u32Sleepers).load() != 0) FutexWake(&record.u32Signal, INT_MAX);
  return true;
}

void OsSyncPlatformEventReset(OsSyncHandle a_hSync) { Word(ObjectOf(a_hSync)->precord->u32Signal).store(0); }

bool OsSyncPlatformMutexRelease(OsSyncHandle a_hSync) {
  OsSyncObject& osobject = *ObjectOf(a_hSync);
  if (osobject.u32Type != OS_SYNC_TYPE_MUTEX || !osobject.bOwner) {
    errno = EPERM;
    OsPlatformStatusFromLastError();
    return false;
  }
  if (osobject.u32Recursion > 0) {
    --osobject.u32Recursion;
    return true;
  }
  SyncRecord& record = *osobject.precord;
  Word(record.u32Held).store(0);
  Word(record.u32Owner).store(0);
  osobject.bOwner = false;
  if (!ByteLock(osobject.iHolder, F_UNLCK, OwnerByte(osobject), false)) {
    OsPlatformStatusFromLastError();
    return false;
  }
  FutexWake(&record.u32Owner, INT_MAX);
  return true;
}

bool OsSyncPlatformProcessGiven(OsHandle a_hProcess) { return a_hProcess >= 0; }

bool OsSyncPlatformProcessUsable(OsHandle a_hProcess) { return a_hProcess >= 0; }

bool OsSyncPlatformProcessOpen(uint32_t a_u32ProcessId, OsHandle* a_phProcess) {
  if (a_u32ProcessId > static_cast<uint32_t>(INT_MAX)) {
    errno = ESRCH;
    return OsPlatformStatusFromLastError(), false;
  }
  const int iPidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(a_u32ProcessId), 0));
  if (iPidfd < 0) return OsPlatformStatusFromLastError(), false;
  fcntl(iPidfd, F_SETFD, FD_CLOEXEC);
  *a_phProcess = iPidfd;
  return true;
}

void OsSyncPlatformProcessClose(OsHandle a_hProcess) {
  if (a_hProcess >= 0) close(a_hProcess);
}

namespace {

bool ProcessEnded(int a_iPidfd) {
  pollfd pfd{a_iPidfd, POLLIN, 0};
  int iReady;
  do {
    iReady = poll(&pfd, 1, 0);
  } while (iReady < 0 && errno == EINTR);
  return iReady != 0;  // ended, or a descriptor that cannot be polled
}

// For the length of one wait that watches a process: a thread polling its
// descriptor, which sets the wait's word and wakes it once the process ends.
class ProcessWatch {
public:
  ~ProcessWatch() { Stop(); }

  bool Start(int a_iPidfd, uint32_t* a_pu32Ended) {
    m_iStop = eventfd(0, EFD_CLOEXEC);
    if (m_iStop < 0) return false;
    try {
      m_thread = std::thread([iPidfd = a_iPidfd, iStop = m_iStop, pu32Ended = a_pu32Ended] {
        pollfd apfd[2] = {{iPidfd, POLLIN, 0}, {iStop, POLLIN, 0}};
        int iReady;
        do {
          iReady = poll(apfd, 2, -1);
        } while (iReady < 0 && errno == EINTR);
        if (iReady > 0 && apfd[0].revents != 0) {
          Word(*pu32Ended).store(1);
          FutexWake(pu32Ended, 1);
        }
      });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  void Stop() {
    if (m_thread.joinable()) {
      const uint64_t u64One = 1;
      while (write(m_iStop, &u64One, sizeof(u64One)) < 0 && errno == EINTR) {
      }
      m_thread.join();
    }
    if (m_iStop >= 0) close(m_iStop);
    m_iStop = -1;
  }

private:
  std::thread m_thread;
  int m_iStop = -1;
};

enum class Take { kNo, kYes, kAbandoned, kFailed };

// One attempt at the entry: an event taken when it is set, a mutex acquired
// when no one owns it (or this object already does). The mutex is the owner
// byte's lock: whoever takes it owns the mutex, and the system drops it when
// the owner ends. A mutex still marked held when taken was abandoned.
Take TryTake(OsSyncObject& a_osobject, int* a_piError) {
  SyncRecord& record = *a_osobject.precord;
  if (a_osobject.u32Type == OS_SYNC_TYPE_EVENT) {
    uint32_t u32Set = 1;
    return Word(record.u32Signal).compare_exchange_strong(u32Set, 0) ? Take::kYes : Take::kNo;
  }
  if (a_osobject.u32Type != OS_SYNC_TYPE_MUTEX || a_osobject.iHolder < 0) {
    *a_piError = EINVAL;
    return Take::kFailed;
  }
  if (a_osobject.bOwner) {
    ++a_osobject.u32Recursion;
    return Take::kYes;
  }
  if (!ByteLock(a_osobject.iHolder, F_WRLCK, OwnerByte(a_osobject), false)) {
    if (errno == EAGAIN || errno == EACCES) return Take::kNo;
    *a_piError = errno;
    return Take::kFailed;
  }
  a_osobject.bOwner = true;
  a_osobject.u32Recursion = 0;
  const bool bAbandoned = Word(record.u32Held).exchange(1) != 0;
  Word(record.u32Owner).store(static_cast<uint32_t>(ThreadId()));
  return bAbandoned ? Take::kAbandoned : Take::kYes;
}

timespec Deadline(int32_t a_lTimeout) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += a_lTimeout / 1000;
  ts.tv_nsec += static_cast<long>(a_lTimeout % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

}  // namespace

OsSyncWaitResult OsSyncPlatformWait(bool a_bProcess, OsHandle a_hProcess, const OsSyncHandle* a_ahSync,
                                    size_t a_sizetCount, int32_t a_lTimeout, size_t* a_psizetIndex,
                                    uint32_t* a_pu32Raw) {
  const size_t sizetFirst = a_bProcess ? 1 : 0;
  OsSyncObject* aposobject[OS_SYNC_GROUP_SLOTS];
  if (a_sizetCount > OS_SYNC_GROUP_SLOTS) a_sizetCount = OS_SYNC_GROUP_SLOTS;
  bool bMutex = false;
  for (size_t i = 0; i < a_sizetCount; ++i) {
    aposobject[i] = ObjectOf(a_ahSync[i]);
    bMutex = bMutex || aposobject[i]->u32Type == OS_SYNC_TYPE_MUTEX;
  }
  const timespec tsDeadline = Deadline(a_lTimeout < 0 ? 0 : a_lTimeout);
  uint32_t u32Ended = 0;  // set by the process watch
  ProcessWatch processwatch;
  bool bWatching = false;

  OsSyncWaitResult result = OsSyncWaitResult::kTimeout;
  for (;;) {
    // The first entry signalled, and only that one.
    if (a_bProcess && (Word(u32Ended).load() || ProcessEnded(a_hProcess))) {
      *a_psizetIndex = 0;
      result = OsSyncWaitResult::kSignalled;
      break;
    }
    Take take = Take::kNo;
    int iError = 0;
    size_t i = 0;
    for (; i < a_sizetCount && take == Take::kNo; ++i) take = TryTake(*aposobject[i], &iError);
    if (take != Take::kNo) {
      --i;
      if (take == Take::kFailed) {
        *a_pu32Raw = static_cast<uint32_t>(iError);
        result = OsSyncWaitResult::kFailed;
        break;
      }
      *a_psizetIndex = sizetFirst + i;
      result = take == Take::kYes ? OsSyncWaitResult::kSignalled : OsSyncWaitResult::kAbandoned;
      break;
    }
    if (a_lTimeout == 0) break;
    if (a_bProcess && !bWatching) {
      if (!processwatch.Start(a_hProcess, &u32Ended)) {
        *a_pu32Raw = static_cast<uint32_t>(errno);
        result = OsSyncWaitResult::kFailed;
        break;
      }
      bWatching = true;
    }

    // Sleep on every entry at once: an event's signal word, a mutex's owner
    // word as it is now (a release changes it and wakes every sleeper).
    futex_waitv awaitv[OS_SYNC_GROUP_SLOTS + 1] = {};
    size_t sizetWaits = 0;
    if (a_bProcess) awaitv[sizetWaits++] = futex_waitv{0, reinterpret_cast<uintptr_t>(&u32Ended), FUTEX_32, 0};
    bool bFree = false;
    size_t sizetRegistered = 0;
    for (; sizetRegistered < a_sizetCount && !bFree; ++sizetRegistered) {
      SyncRecord& record = *aposobject[sizetRegistered]->precord;
      if (aposobject[sizetRegistered]->u32Type == OS_SYNC_TYPE_EVENT) {
        Word(record.u32Sleepers).fetch_add(1);
        awaitv[sizetWaits++] = futex_waitv{0, reinterpret_cast<uintptr_t>(&record.u32Signal), FUTEX_32, 0};
      } else {
        const uint32_t u32Owner = Word(record.u32Owner).load();
        bFree = u32Owner == 0;
        awaitv[sizetWaits++] = futex_waitv{u32Owner, reinterpret_cast<uintptr_t>(&record.u32Owner), FUTEX_32, 0};
      }
    }
    // An owner that ends wakes no one: with a mutex among the entries the
    // sleep ends early enough to see its lock gone.
    timespec tsWake = tsDeadline;
    bool bEarly = false;
    if (bMutex) {
      timespec tsCheck = Deadline(0);
      tsCheck.tv_nsec += kOwnerCheckNs;
      if (tsCheck.tv_nsec >= 1000000000L) {
        tsCheck.tv_sec += 1;
        tsCheck.tv_nsec -= 1000000000L;
      }
      const bool bBefore = tsCheck.tv_sec < tsDeadline.tv_sec ||
                           (tsCheck.tv_sec == tsDeadline.tv_sec && tsCheck.tv_nsec < tsDeadline.tv_nsec);
      if (a_lTimeout < 0 || bBefore) {
        tsWake = tsCheck;
        bEarly = true;
      }
    }
    long lWoken = -1;
    int iErrno = EAGAIN;
    if (!bFree) {
      lWoken = syscall(SYS_futex_waitv, awaitv, static_cast<unsigned int>(sizetWaits), 0,
                       a_lTimeout < 0 && !bEarly ? nullptr : &tsWake, CLOCK_MONOTONIC);
      iErrno = errno;
    }
    for (size_t r = 0; r < sizetRegistered; ++r) {
      if (aposobject[r]->u32Type == OS_SYNC_TYPE_EVENT) Word(aposobject[r]->precord->u32Sleepers).fetch_sub(1);
    }
    if (lWoken < 0 && iErrno == ETIMEDOUT && !bEarly) {
      break;
    } else if (lWoken < 0 && iErrno != EAGAIN && iErrno != EINTR && iErrno != ETIMEDOUT) {
      *a_pu32Raw = static_cast<uint32_t>(iErrno);
      result = OsSyncWaitResult::kFailed;
      break;
    }
  }
  return result;
}
