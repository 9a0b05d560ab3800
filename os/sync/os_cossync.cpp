// Events and mutexes: COsSync and its implementation object. The checks, the
// thread rule, the names and the meaning of a wait's outcome are here; the
// objects themselves are the platform's (os_cossyncplatform.h), the group
// table is os_cossyncgroup.cpp.

#include "sync/os_cossyncimpl.h"

#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include <cstring>

namespace {

constexpr const char* kModule = "os_cossync";
constexpr char kGlobalPrefix[] = "Global\\";
// The prefix has 7 characters, not counting the terminator.
constexpr size_t kGlobalPrefixLength = sizeof(kGlobalPrefix) - 1;

const char* TypeName(int32_t a_eossynctype) {
  switch (a_eossynctype) {
    case OS_SYNC_TYPE_UNDEFINED: return "Undefined";
    case OS_SYNC_TYPE_EVENT: return "Event";
    case OS_SYNC_TYPE_MUTEX: return "Mutex";
    case OS_SYNC_TYPE_LAST: return "Last";
    default: return "Unknown";
  }
}

const char* NullText(const char* a_sz) { return a_sz ? a_sz : "null"; }
// A null pointer and an empty text both count as no name.
bool Empty(const char* a_sz) { return !a_sz || !*a_sz; }

void LogImplNull(int32_t a_lLine) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, "sync>>> m_possyncimpl is null...");
}

// A group name becomes one component of a path: one plain file name only.
bool GroupNameUsable(const char* a_szGroup) {
  const size_t sizetLength = std::strlen(a_szGroup);
  // Refuses names too long for a path buffer and the two names that refer to directories.
  if (sizetLength >= OS_PATH_MAX || std::strcmp(a_szGroup, ".") == 0 || std::strcmp(a_szGroup, "..") == 0) return false;
  for (const char* pc = a_szGroup; *pc; ++pc) {
    const unsigned char c = static_cast<unsigned char>(*pc);
    // The loop never reaches the terminator, so strchr, which would also match a terminator,
    // matches only the listed characters; control characters below 0x20 are refused as well.
    if (c < 0x20 || std::strchr("\\/:*?\"<>|", c)) return false;
  }
  return true;
}

}  // namespace

namespace {

// The prefix in any case ("global\", "GLOBAL\" ...).
bool HasGlobalPrefix(const char* a_szName) {
  for (size_t i = 0; i < kGlobalPrefixLength; ++i) {
    const char c = a_szName[i];
    const char cLower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    const char cPrefix = kGlobalPrefix[i];
    const char cPrefixLower = cPrefix >= 'A' && cPrefix <= 'Z' ? static_cast<char>(cPrefix - 'A' + 'a') : cPrefix;
    if (cLower != cPrefixLower) return false;  // also stops at the terminator
  }
  return true;
}

}  // namespace

// Any spelling of the prefix is replaced by the canonical one, so "global\Foo" and "Foo" both
// become "Global\Foo" and name the same object. Nothing is written when prefix, rest and
// terminator don't fit.
bool OsSyncKernelName(const char* a_szName, char* a_szKernelName, size_t a_sizetKernelName) {
  const char* szRest = a_szName;
  if (HasGlobalPrefix(a_szName)) szRest += kGlobalPrefixLength;
  if (kGlobalPrefixLength + std::strlen(szRest) >= a_sizetKernelName) return false;
  std::memcpy(a_szKernelName, kGlobalPrefix, kGlobalPrefixLength);
  std::strcpy(a_szKernelName + kGlobalPrefixLength, szRest);
  return true;
}

namespace {

// The operations of the implementation object, in the order of the Part.
class COsSyncOps {
public:
  // Holds only a reference; each COsSync method builds one for a single call, so all state lives
  // in COsSyncImpl.
  explicit COsSyncOps(COsSyncImpl& a_impl) : m(a_impl) {}

  EOSSTS Create(EOSSYNCTYPE a_eossynctype, const char* a_szName, const char* a_szGroup);
  EOSSTS Open(EOSSYNCTYPE a_eossynctype, const char* a_szName);
  EOSSTS Set();
  void Reset();
  void Release(const char* a_szName);
  EOSSTS WatchProcess(uint32_t a_dwProcessId, OsHandle a_hProcess);
  EOSSTS Wait(int32_t a_lTimeout, char* a_szName, size_t a_sizetName);
  void Close();

private:
  bool ThreadRuleKept(int32_t a_lLine);
  void StopWatching();

  COsSyncImpl& m;
};

bool COsSyncOps::ThreadRuleKept(int32_t a_lLine) {
  // Only a mutex is bound to a thread: the one that created or opened it. An event may be used
  // from any thread.
  if (m.m_eossynctype != OS_SYNC_TYPE_MUTEX) return true;
  const uint32_t dwThreadId = static_cast<uint32_t>(OsPlatformThreadId());
  if (dwThreadId == m.m_dwThreadId) return true;
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ERROR,
              "sync>>> a mutex can only be used in the thread that created it...%ld != %ld",
              static_cast<long>(m.m_dwThreadId), static_cast<long>(dwThreadId));
  return false;
}

EOSSTS COsSyncOps::Create(EOSSYNCTYPE a_eossynctype, const char* a_szName, const char* a_szGroup) {
  if (OsLogDebugOn())
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "sync>>> Create(%s,%s,%s)", TypeName(a_eossynctype),
                NullText(a_szName), NullText(a_szGroup));
  // The checks before the first field is set change nothing, so a refused call leaves an object
  // already in use exactly as it was.
  if (Empty(a_szName) && !Empty(a_szGroup)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT,
                "sync>>> cannot specify a group for an unnamed event...");
    return OS_STS_FAILURE;
  }
  if (a_eossynctype == OS_SYNC_TYPE_MUTEX && Empty(a_szName)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "sync>>> a mutex must have a name...");
    return OS_STS_FAILURE;
  }
  if (m.m_eossyncaccess != OS_SYNC_ACCESS_UNDEFINED) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "sync>>> this object is already in use...");
    return OS_STS_FAILURE;
  }
  if (!Empty(a_szGroup) && !GroupNameUsable(a_szGroup)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT,
                "sync>>> a group name must be one plain file name...<%s>", a_szGroup);
    return OS_STS_BADARG;
  }

  // From here on the object counts as in use, so each later failure calls Close to let go of what
  // was taken and zero the implementation.
  m.m_eossyncaccess = OS_SYNC_ACCESS_CREATE;
  m.m_eossynctype = a_eossynctype;
  m.m_dwThreadId = static_cast<uint32_t>(OsPlatformThreadId());
  SStrCpy(m.m_szName, sizeof(m.m_szName), a_szName ? a_szName : "");
  SStrCpy(m.m_szGroup, sizeof(m.m_szGroup), a_szGroup ? a_szGroup : "");
  // An unnamed object with a group was refused above, so a group always comes with a name; group
  // takes precedence over named, and named over unnamed.
  m.m_eossyncname = m.m_szGroup[0] ? OS_SYNC_NAME_GROUP : m.m_szName[0] ? OS_SYNC_NAME_NAMED : OS_SYNC_NAME_UNNAMED;

  // The type is checked only after the fields are filled, so this failure goes through Close like
  // the ones after it.
  if (a_eossynctype != OS_SYNC_TYPE_EVENT && a_eossynctype != OS_SYNC_TYPE_MUTEX) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "sync>>> unrecognized m_eossynctype...%d",
                static_cast<int>(a_eossynctype));
    Close();
    return OS_STS_FAILURE;
  }
  char szKernelName[OS_PATH_MAX];
  const bool bNamed = m.m_szName[0] != '\0';
  if (bNamed && !OsSyncKernelName(a_szName, szKernelName, sizeof(szKernelName))) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "sync>>> the name is too long...<%s>", a_szName);
    Close();
    return OS_STS_FAILURE;
  }
  if (OsSyncPlatformCreate(a_eossynctype, bNamed ? szKernelName : nullptr, &m.m_hSync) != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR,
                a_eossynctype == OS_SYNC_TYPE_EVENT ? "sync>>> CreateEvent failed..."
                                                    : "sync>>> CreateMutex failed...");
    Close();
    return OS_STS_FAILURE;
  }
  // The group is joined only once the handle exists; on failure Close undoes both, and the group's
  // own status is returned as it is.
  if (m.m_eossyncname == OS_SYNC_NAME_GROUP) {
    const EOSSTS eossts = OsSyncGroupJoin(m);
    if (eossts != OS_STS_SUCCESS) {
      Close();
      return eossts;
    }
  }
  OsPlatformLastErrorSet(0);
  return OS_STS_SUCCESS;
}

EOSSTS COsSyncOps::Open(EOSSYNCTYPE a_eossynctype, const char* a_szName) {
  if (OsLogDebugOn())
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "sync>>> Open(%s,%s)", TypeName(a_eossynctype),
                NullText(a_szName));
  if (Empty(a_szName)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "sync>>> a_szName is null or empty...");
    return OS_STS_FAILURE;
  }
  if (m.m_eossyncaccess != OS_SYNC_ACCESS_UNDEFINED) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "sync>>> this object is already in use...");
    return OS_STS_FAILURE;
  }
  m.m_eossyncaccess = OS_SYNC_ACCESS_OPEN;
  m.m_eossynctype = a_eossynctype;
  m.m_dwThreadId = static_cast<uint32_t>(OsPlatformThreadId());
  SStrCpy(m.m_szName, sizeof(m.m_szName), a_szName);
  m.m_eossyncname = OS_SYNC_NAME_NAMED;
  if (a_eossynctype != OS_SYNC_TYPE_EVENT && a_eossynctype != OS_SYNC_TYPE_MUTEX) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "sync>>> unrecognzied a_eossynctype...%d",
                static_cast<int>(a_eossynctype));
    Close();
    return OS_STS_FAILURE;
  }
  char szKernelName[OS_PATH_MAX];
  // A name too long for the kernel buffer reports OS_STS_NOFILE without a platform call; otherwise
  // a failing platform status is returned unchanged.
  EOSSTS eossts = OS_STS_NOFILE;
  if (OsSyncKernelName(a_szName, szKernelName, sizeof(szKernelName)))
    eossts = OsSyncPlatformOpen(a_eossynctype, szKernelName, &m.m_hSync, nullptr);
  if (eossts != OS_STS_SUCCESS) {
    // Only an existing object is opened: nothing was made that another
    // opener could find.
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR,
                a_eossynctype == OS_SYNC_TYPE_EVENT ? "sync>>> CreateEvent failed..."
                                                    : "sync>>> CreateMutex failed...");
    Close();
    return eossts;
  }
  OsPlatformLastErrorSet(0);
  return OS_STS_SUCCESS;
}

EOSSTS COsSyncOps::Set() {
  if (m.m_eossyncaccess == OS_SYNC_ACCESS_UNDEFINED) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "sync>>> must create/open first...");
    return OS_STS_FAILURE;
  }
  if (!m.m_hSync) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "sync>>> must create event first...");
    return OS_STS_FAILURE;
  }
  if (!OsSyncPlatformEventSet(m.m_hSync)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "sync>>> SetEvent failed...");
    return OS_STS_FAILURE;
  }
  return OS_STS_SUCCESS;
}

void COsSyncOps::Reset() {
  if (m.m_eossyncaccess == OS_SYNC_ACCESS_UNDEFINED) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "sync>>> must create/open first...");
    return;
  }
  if (!m.m_hSync) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "sync>>> must create event first...");
    return;
  }
  // Reset has no result, so the platform's outcome goes unreported.
  OsSyncPlatformEventReset(m.m_hSync);
}

void COsSyncOps::Release(const char* a_szName) {
  if (Empty(a_szName)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "sync>>> a_szName is null...");
    return;
  }
  if (m.m_eossyncname != OS_SYNC_NAME_NAMED && m.m_eossyncname != OS_SYNC_NAME_GROUP) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "sync>>> must be a named or in a group...");
    return;
  }
  if (!m.m_hSync) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "sync>>> must create event or mutex first...");
    return;
  }
  // Only the object's own name releases its own handle, and only this case is checked against the
  // thread rule.
  if (std::strcmp(a_szName, m.m_szName) == 0) {
    if (!ThreadRuleKept(__LINE__)) return;
    if (!OsSyncPlatformMutexRelease(m.m_hSync))
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "sync>>> ReleaseMutex failed...<%s>", a_szName);
    return;
  }
  // Another member of the group, acquired by a wait of this thread: reached
  // by its name, in this process.
  const OsSyncHandle hMember = m.m_possyncgroupShared ? OsSyncGroupOpenMember(m, a_szName) : nullptr;
  if (!hMember) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "sync>>> mutex not found...<%s>", a_szName);
    return;
  }
  if (!OsSyncPlatformMutexRelease(hMember))
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "sync>>> ReleaseMutex failed...<%s>", a_szName);
  // The handle reopened for this release is closed whether the release worked or not.
  OsSyncPlatformClose(hMember);
}

void COsSyncOps::StopWatching() {
  // A borrowed handle belongs to the caller and is never closed here; only a handle opened by
  // WatchProcess is.
  if (m.m_dwProcessId != 0 && !m.m_bProcessBorrowed) OsSyncPlatformProcessClose(m.m_hProcess);
  m.m_dwProcessId = 0;
  m.m_hProcess = OsHandle{};
  m.m_bProcessBorrowed = 0;
}

EOSSTS COsSyncOps::WatchProcess(uint32_t a_dwProcessId, OsHandle a_hProcess) {
  if (!m.m_hSync) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "sync>>> must create event or mutex first...");
    return OS_STS_FAILURE;
  }
  if (!ThreadRuleKept(__LINE__)) return OS_STS_FAILURE;
  // Watching is stopped before the new process is taken, so a failure below leaves nothing
  // watched; a process id of 0 only stops watching.
  StopWatching();
  if (a_dwProcessId == 0) return OS_STS_SUCCESS;
  OsHandle hProcess{};
  bool bUsable;
  if (OsSyncPlatformProcessGiven(a_hProcess)) {
    bUsable = OsSyncPlatformProcessUsable(a_hProcess);
    hProcess = a_hProcess;
    // The handle is marked borrowed as soon as it is chosen, and the mark is reset below if the
    // handle proves unusable.
    m.m_bProcessBorrowed = 1;
  } else {
    bUsable = OsSyncPlatformProcessOpen(a_dwProcessId, &hProcess);
  }
  if (!bUsable) {
    m.m_bProcessBorrowed = 0;
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "sync>>> OpenProcess failed...%ld",
                static_cast<long>(a_dwProcessId));
    return OS_STS_FAILURE;
  }
  // The handle is stored only once it is usable; a nonzero m_dwProcessId is what Wait reads as
  // watching being on.
  m.m_hProcess = hProcess;
  m.m_dwProcessId = a_dwProcessId;
  return OS_STS_SUCCESS;
}

EOSSTS COsSyncOps::Wait(int32_t a_lTimeout, char* a_szName, size_t a_sizetName) {
  // A non-null buffer of size 0 could not hold even a terminator; a null a_szName means the caller
  // does not want the name.
  if (a_szName && a_sizetName == 0) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT,
                "sync>>> a_sizetName is 0 with a non-null a_szName...");
    return OS_STS_FAILURE;
  }
  if (m.m_eossyncaccess == OS_SYNC_ACCESS_UNDEFINED) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "sync>>> must create/open first...");
    return OS_STS_FAILURE;
  }
  if (!m.m_hSync) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "sync>>> must create event or mutex first...");
    return OS_STS_FAILURE;
  }
  if (!ThreadRuleKept(__LINE__)) return OS_STS_FAILURE;

  OsSyncMember aosmember[OS_SYNC_GROUP_SLOTS];
  size_t sizetMembers;
  // In a group every member is waited on at once; otherwise only this object's handle is, with
  // slot -1 and not opened for the wait.
  if (m.m_possyncgroupShared) {
    sizetMembers = OsSyncGroupMembers(m, aosmember);
  } else {
    aosmember[0] = OsSyncMember{m.m_hSync, -1, false};
    sizetMembers = 1;
  }
  OsSyncHandle ahSync[OS_SYNC_GROUP_SLOTS];
  for (size_t i = 0; i < sizetMembers; ++i) ahSync[i] = aosmember[i].hSync;
  // A watched process's handle comes first in the platform wait, so index 0 means the process
  // ended and member i is at index i + 1: index 2 picks aosmember[1].
  const bool bProcess = m.m_dwProcessId != 0;
  size_t sizetIndex = 0;
  uint32_t u32Raw = 0;
  const OsSyncWaitResult result =
      OsSyncPlatformWait(bProcess, m.m_hProcess, ahSync, sizetMembers, a_lTimeout, &sizetIndex, &u32Raw);
  // What ended the wait; the members reopened for it are let go again (a
  // mutex acquired stays with this thread).
  const OsSyncMember* posmember = nullptr;
  if ((result == OsSyncWaitResult::kSignalled || result == OsSyncWaitResult::kAbandoned) &&
      !(bProcess && sizetIndex == 0))
    posmember = &aosmember[sizetIndex - (bProcess ? 1 : 0)];
  char szMember[OS_PATH_MAX] = "";
  // Slot -1 or this object's own slot reports its own name, and other slots report the member's
  // name from the group table; the name is copied before the reopened handles are closed.
  if (posmember)
    SStrCpy(szMember, sizeof(szMember),
            posmember->lSlot < 0 || posmember->lSlot == m.m_lSlot ? m.m_szName
                                                                  : OsSyncGroupSlotName(m, posmember->lSlot));
  // Handles opened only for this wait are closed after every outcome, timeouts and failures
  // included.
  for (size_t i = 0; i < sizetMembers; ++i) {
    if (aosmember[i].bOpened) OsSyncPlatformClose(aosmember[i].hSync);
  }

  switch (result) {
    case OsSyncWaitResult::kSignalled:
    case OsSyncWaitResult::kAbandoned:
      // No member means the watched process ended; the wait reports this as abandoned and leaves
      // a_szName unchanged.
      if (!posmember) {
        if (OsLogDebugOn())
          OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "sync>>> our process died...%ld",
                      static_cast<long>(m.m_dwProcessId));
        return OS_STS_ABANDONED;
      }
      // An abandoned mutex still hands back its name before being logged and reported as
      // abandoned.
      if (a_szName) SStrCpy(a_szName, a_sizetName, szMember);
      if (result == OsSyncWaitResult::kSignalled) return OS_STS_SUCCESS;
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR,
                  "sync>>> WaitForSingleObject returned WAIT_ABANDONED...");
      return OS_STS_ABANDONED;
    // A timeout leaves a_szName as it was.
    case OsSyncWaitResult::kTimeout: return OS_STS_TIMEOUT;
    case OsSyncWaitResult::kFailed:
    default:
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT,
                  "sync>>> unrecognized return from WaitForSingleObject...%d", static_cast<int>(u32Raw));
      return OS_STS_FAILURE;
  }
}

void COsSyncOps::Close() {
  // The name is cleared and watching stopped only when a handle exists; OsSyncGroupLeave is called
  // in every case.
  if (m.m_hSync) {
    OsSyncPlatformClose(m.m_hSync);
    m.m_hSync = nullptr;
    m.m_szName[0] = '\0';
    StopWatching();
  }
  OsSyncGroupLeave(m);
  // The group is left before this line because the leave still reads the implementation that this
  // line zeroes, every field included.
  std::memset(&m, 0, sizeof(m));
  OsPlatformLastErrorSet(0);
}

}  // namespace

// ---------------------------------------------------------------------------
// The handle class
// ---------------------------------------------------------------------------

COsSync::COsSync() : m_possyncimpl(OsMemNew<COsSyncImpl>("COsSyncImpl", kModule, __LINE__)) {}

COsSync::~COsSync() {
  // Every method checks for a null implementation first; here there is then nothing to close or
  // free.
  if (!m_possyncimpl) return;
  // Close runs first, so handles, the watched process and group membership are let go before the
  // memory is freed.
  COsSyncOps(*m_possyncimpl).Close();
  OsMemDelete(m_possyncimpl, kModule, __LINE__);
}

EOSSTS COsSync::EventCreate(const char* a_szName, const char* a_szGroup) {
  // Create runs whatever the current type is; its own in-use check refuses an object already
  // created or opened.
  if (!m_possyncimpl) return LogImplNull(__LINE__), OS_STS_FAILURE;
  return COsSyncOps(*m_possyncimpl).Create(OS_SYNC_TYPE_EVENT, a_szName, a_szGroup);
}

EOSSTS COsSync::EventOpen(const char* a_szName) {
  if (!m_possyncimpl) return LogImplNull(__LINE__), OS_STS_FAILURE;
  return COsSyncOps(*m_possyncimpl).Open(OS_SYNC_TYPE_EVENT, a_szName);
}

namespace {

// The implementation, when there is one and it is of the type the operation
// takes (the event operations take events only, the mutex operations mutexes
// only); else null, logged.
COsSyncImpl* ImplOfType(COsSyncImpl* a_possyncimpl, EOSSYNCTYPE a_eossynctype, int32_t a_lLine) {
  // The comma expression logs and then yields null.
  if (!a_possyncimpl) return LogImplNull(a_lLine), nullptr;
  if (a_possyncimpl->m_eossynctype == a_eossynctype) return a_possyncimpl;
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT,
              a_eossynctype == OS_SYNC_TYPE_EVENT ? "sync>>> sync type isn't an event...%d"
                                                  : "sync>>> sync type isn't a mutex...%d",
              static_cast<int>(a_possyncimpl->m_eossynctype));
  return nullptr;
}

// Closes an object of the type, nothing for an unused one; another type is
// refused (logged).
void CloseOfType(COsSyncImpl* a_possyncimpl, EOSSYNCTYPE a_eossynctype, int32_t a_lLine) {
  if (!a_possyncimpl) return LogImplNull(a_lLine);
  // An undefined type leaves nothing to close, and nothing is logged.
  if (a_possyncimpl->m_eossynctype == OS_SYNC_TYPE_UNDEFINED) return;
  // Closing with the wrong kind, such as EventClose on a mutex, is refused and logged, and the
  // object stays open.
  if (a_possyncimpl->m_eossynctype != a_eossynctype) {
    OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT,
                a_eossynctype == OS_SYNC_TYPE_EVENT ? "sync>>> not an event...%d"
                                                    : "sync>>> sync type isn't a mutex...%d",
                static_cast<int>(a_possyncimpl->m_eossynctype));
    return;
  }
  COsSyncOps(*a_possyncimpl).Close();
}

}  // namespace

EOSSTS COsSync::EventSet() {
  // Event operations on a mutex, and mutex operations on an event, fail in ImplOfType before
  // reaching COsSyncOps.
  COsSyncImpl* possyncimpl = ImplOfType(m_possyncimpl, OS_SYNC_TYPE_EVENT, __LINE__);
  return possyncimpl ? COsSyncOps(*possyncimpl).Set() : OS_STS_FAILURE;
}

void COsSync::EventReset() {
  if (COsSyncImpl* possyncimpl = ImplOfType(m_possyncimpl, OS_SYNC_TYPE_EVENT, __LINE__))
    COsSyncOps(*possyncimpl).Reset();
}

EOSSTS COsSync::EventWait(int32_t a_lTimeout, char* a_szName, size_t a_sizetName) {
  COsSyncImpl* possyncimpl = ImplOfType(m_possyncimpl, OS_SYNC_TYPE_EVENT, __LINE__);
  return possyncimpl ? COsSyncOps(*possyncimpl).Wait(a_lTimeout, a_szName, a_sizetName) : OS_STS_FAILURE;
}

EOSSTS COsSync::EventWatchProcess(uint32_t a_dwProcessId, OsHandle a_hProcess) {
  COsSyncImpl* possyncimpl = ImplOfType(m_possyncimpl, OS_SYNC_TYPE_EVENT, __LINE__);
  return possyncimpl ? COsSyncOps(*possyncimpl).WatchProcess(a_dwProcessId, a_hProcess) : OS_STS_FAILURE;
}

void COsSync::EventClose() { CloseOfType(m_possyncimpl, OS_SYNC_TYPE_EVENT, __LINE__); }

EOSSTS COsSync::MutexCreate(const char* a_szName, const char* a_szGroup) {
  if (!m_possyncimpl) return LogImplNull(__LINE__), OS_STS_FAILURE;
  return COsSyncOps(*m_possyncimpl).Create(OS_SYNC_TYPE_MUTEX, a_szName, a_szGroup);
}

EOSSTS COsSync::MutexOpen(const char* a_szName) {
  if (!m_possyncimpl) return LogImplNull(__LINE__), OS_STS_FAILURE;
  return COsSyncOps(*m_possyncimpl).Open(OS_SYNC_TYPE_MUTEX, a_szName);
}

void COsSync::MutexRelease(const char* a_szName) {
  if (COsSyncImpl* possyncimpl = ImplOfType(m_possyncimpl, OS_SYNC_TYPE_MUTEX, __LINE__))
    COsSyncOps(*possyncimpl).Release(a_szName);
}

EOSSTS COsSync::MutexWait(int32_t a_lTimeout, char* a_szName, size_t a_sizetName) {
  COsSyncImpl* possyncimpl = ImplOfType(m_possyncimpl, OS_SYNC_TYPE_MUTEX, __LINE__);
  return possyncimpl ? COsSyncOps(*possyncimpl).Wait(a_lTimeout, a_szName, a_sizetName) : OS_STS_FAILURE;
}

EOSSTS COsSync::MutexWatchProcess(uint32_t a_dwProcessId, OsHandle a_hProcess) {
  COsSyncImpl* possyncimpl = ImplOfType(m_possyncimpl, OS_SYNC_TYPE_MUTEX, __LINE__);
  return possyncimpl ? COsSyncOps(*possyncimpl).WatchProcess(a_dwProcessId, a_hProcess) : OS_STS_FAILURE;
}

void COsSync::MutexClose() { CloseOfType(m_possyncimpl, OS_SYNC_TYPE_MUTEX, __LINE__); }

EOSSYNCTYPE COsSync::TypeGet() {
  if (!m_possyncimpl) return LogImplNull(__LINE__), OS_SYNC_TYPE_UNDEFINED;
  return m_possyncimpl->m_eossynctype;
}

EOSSTS COsSync::NameGet(char* a_szName, size_t a_sizetName) {
  if (!m_possyncimpl) return LogImplNull(__LINE__), OS_STS_FAILURE;
  // The copy is empty after Close or for an unnamed object.
  SStrCpy(a_szName, a_sizetName, m_possyncimpl->m_szName);
  return OS_STS_SUCCESS;
}

EOSSTS COsSync::GroupGet(char* a_szGroup, size_t a_sizetGroup) {
  if (!m_possyncimpl) return LogImplNull(__LINE__), OS_STS_FAILURE;
  SStrCpy(a_szGroup, a_sizetGroup, m_possyncimpl->m_szGroup);
  return OS_STS_SUCCESS;
}
