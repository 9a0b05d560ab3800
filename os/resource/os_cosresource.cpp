// The resource object: argument and state checks, the list of names and the
// choice of store. Finding and loading resources is the backends' work
// (os_cosresource_posix.cpp, os_cosresource_win32.cpp); the appended
// directory is os_cosresourcedir.cpp.
#include "resource/os_cosresourceimpl.h"

#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include <cstring>

namespace {

constexpr const char* kModule = OS_RESOURCE_MODULE_NAME;

void LogNoImpl(int32_t a_lLine) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, "m_posresourceimpl is null...");
}

// Where FindFirst collects names: the list and how far it is filled.
struct NameList {
  char* szList;
  size_t sizetUsed;
};

// Appends one name with its terminator while it fits. The list's last byte
// stays zero, so the empty text that ends the names is always inside it.
void AddName(void* a_pvContext, const char* a_szName) {
  NameList& namelist = *static_cast<NameList*>(a_pvContext);
  // The bound of 64 reads no more than OS_RESOURCE_LISTED_NAME_MAX + 1 bytes of the name, and a
  // result of 64 is how an over-long name is recognised.
  const size_t sizetLength = strnlen(a_szName, OS_RESOURCE_LISTED_NAME_MAX + 1);
  // An empty name is skipped because an empty text marks the end of the list, and NextName would
  // stop there.
  if (sizetLength == 0) return;
  if (sizetLength > OS_RESOURCE_LISTED_NAME_MAX) {
    // A cut name would name nothing: leave it out.
    if (OsLogDebugOn()) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "resource name too long, not listed...<%.63s>",
                  a_szName);
    }
    return;
  }
  // The name must fit with its terminator and leave the list's last byte zero. For example, with
  // 4040 bytes used, a 55-character name needs 4040 + 56 = 4096 bytes, which is not below 4096, so
  // it is dropped. A later, shorter name may still fit.
  if (namelist.sizetUsed + sizetLength + 1 >= OS_RESOURCE_LIST_SIZE) return;  // the list is full
  std::memcpy(namelist.szList + namelist.sizetUsed, a_szName, sizetLength + 1);
  namelist.sizetUsed += sizetLength + 1;
}

// Copies the name at the cursor and moves past it: 0, or 6 at the end.
EOSSTS NextName(COsResourceImpl* a_posresourceimpl, char* a_szName, size_t a_sizetName) {
  char* szCursor = a_posresourceimpl->m_szNextName;
  char* const szEnd = a_posresourceimpl->m_szNames + OS_RESOURCE_LIST_SIZE;
  // Gives 6 when the cursor is outside the list or rests on the empty text that ends the names.
  if (!szCursor || szCursor < a_posresourceimpl->m_szNames || szCursor >= szEnd || *szCursor == '\0') {
    return OS_STS_NOTFOUND;
  }
  // The bound stops before the list's last byte, which FindFirst keeps zero, so the cursor moves
  // at most to the last byte.
  const size_t sizetLength = strnlen(szCursor, static_cast<size_t>(szEnd - szCursor - 1));
  // The cursor moves past the whole stored name even when a_szName is too small to hold it.
  SStrCpy(a_szName, a_sizetName, szCursor);
  a_posresourceimpl->m_szNextName = szCursor + sizetLength + 1;
  return OS_STS_SUCCESS;
}

}  // namespace

// An allocation that fails leaves m_posresourceimpl null; every method checks for that.
COsResource::COsResource() { m_posresourceimpl = OsMemNew<COsResourceImpl>("COsResourceImpl", kModule, __LINE__); }

COsResource::~COsResource() {
  if (!m_posresourceimpl) return;
  // Unload and FindClose run before the delete because both work through the implementation.
  Unload();
  FindClose();
  OsMemDelete(m_posresourceimpl, kModule, __LINE__);
  m_posresourceimpl = nullptr;
}

EOSSTS COsResource::Load(const char* a_szLibrary, const char* a_szResourceName, int32_t a_lType) {
  if (!m_posresourceimpl) {
    LogNoImpl(__LINE__);
    return OS_STS_FAILURE;
  }
  // A loaded resource sets these fields, and Unload clears them, so a second Load needs an Unload
  // first.
  if (m_posresourceimpl->m_pData || m_posresourceimpl->m_hglobal) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "this osresource is already in use...");
    return OS_STS_FAILURE;
  }
  if (!a_szResourceName) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szResourceName is NULL...");
    return OS_STS_BADARG;
  }
  if (a_lType != OS_RESOURCE_TYPE_RCDATA) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Unrecognized resource type: %d",
                static_cast<int>(a_lType));
    return OS_STS_FAILURE;
  }
  return OsResourcePlatformLoad(m_posresourceimpl, a_szLibrary, a_szResourceName);
}

void COsResource::Unload() {
  if (!m_posresourceimpl) {
    LogNoImpl(__LINE__);
    return;
  }
  OsResourcePlatformUnload(m_posresourceimpl);
  // The backend releases its handles; clearing the data and size here makes Data give null and
  // Size give 0.
  m_posresourceimpl->m_pData = nullptr;
  m_posresourceimpl->m_sizetData = 0;
}

uint32_t COsResource::Size() const {
  if (!m_posresourceimpl) {
    LogNoImpl(__LINE__);
    return 0;
  }
  return m_posresourceimpl->m_sizetData;
}

const void* COsResource::Data() const {
  if (!m_posresourceimpl) {
    LogNoImpl(__LINE__);
    return nullptr;
  }
  return m_posresourceimpl->m_pData;
}

EOSSTS COsResource::FindFirst(const char* a_szLibrary, char* a_szName, size_t a_sizetName) {
  if (!m_posresourceimpl) {
    LogNoImpl(__LINE__);
    return OS_STS_FAILURE;
  }
  COsResourceImpl* const posresourceimpl = m_posresourceimpl;
  // The list is allocated once and reused by later FindFirst calls until FindClose frees it.
  if (!posresourceimpl->m_szNames) {
    posresourceimpl->m_szNames = static_cast<char*>(OsResourceAlloc(OS_RESOURCE_LIST_SIZE, __LINE__));
    if (!posresourceimpl->m_szNames) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "OsMemAlloc failed...");
      return OS_STS_FAILURE;
    }
  }
  // Zeroing the whole buffer on each listing removes names from an earlier listing and keeps the
  // last byte zero for NextName's bound.
  std::memset(posresourceimpl->m_szNames, 0, OS_RESOURCE_LIST_SIZE);
  posresourceimpl->m_szNextName = posresourceimpl->m_szNames;

  NameList namelist{posresourceimpl->m_szNames, 0};
  if (OsResourcePlatformNames(a_szLibrary, AddName, &namelist) != OS_STS_SUCCESS) {
    // The buffer is cleared again on failure, so a following FindNext finds the end at once and
    // gives 6, not a partial list.
    std::memset(posresourceimpl->m_szNames, 0, OS_RESOURCE_LIST_SIZE);
    return OS_STS_FAILURE;
  }
  return NextName(posresourceimpl, a_szName, a_sizetName);
}

EOSSTS COsResource::FindNext(char* a_szName, size_t a_sizetName) {
  if (!m_posresourceimpl) {
    LogNoImpl(__LINE__);
    return OS_STS_FAILURE;
  }
  // Both pointers are null before the first FindFirst and after FindClose.
  if (!m_posresourceimpl->m_szNames || !m_posresourceimpl->m_szNextName) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "must call FindFirst first...");
    return OS_STS_FAILURE;
  }
  return NextName(m_posresourceimpl, a_szName, a_sizetName);
}

void COsResource::FindClose() {
  if (!m_posresourceimpl) {
    LogNoImpl(__LINE__);
    return;
  }
  OsResourceFree(m_posresourceimpl->m_szNames, __LINE__);
  // Nulling the pointers makes FindNext refuse and the next FindFirst allocate a new list.
  m_posresourceimpl->m_szNames = nullptr;
  m_posresourceimpl->m_szNextName = nullptr;
}

EOSSTS COsResource::Update(const char* a_szFilename, const char* a_szResourceName, int32_t a_lType,
                           uint32_t a_u32Length, const void* a_pvData, int32_t a_lStore) {
  if (!m_posresourceimpl) {
    LogNoImpl(__LINE__);
    return OS_STS_FAILURE;
  }
  if (a_lType != OS_RESOURCE_TYPE_RCDATA) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Unrecognized resource type: %d",
                static_cast<int>(a_lType));
    return OS_STS_FAILURE;
  }
  if (!a_szFilename || !a_szResourceName || !*a_szResourceName) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "bad argument...<%s> <%s>",
                a_szFilename ? a_szFilename : "(null)", a_szResourceName ? a_szResourceName : "(null)");
    return OS_STS_FAILURE;
  }
  // The appended directory is used for any store other than 0, and also for store 0 where the
  // module store is itself the directory. Otherwise, store 0 goes to the platform update.
  const bool bAppended = a_lStore != OS_RESOURCE_STORE_MODULE || OsResourceModuleStoreIsAppended();
  // A name of 32 or more characters is refused. A name of 31 characters fits the 32-byte field
  // with its terminator.
  if (bAppended && strnlen(a_szResourceName, OS_RESOURCE_NAME_SIZE) >= OS_RESOURCE_NAME_SIZE) {
    // The directory keeps 31 characters; a cut name would be another resource.
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "resource name longer than 31 characters...<%s>",
                a_szResourceName);
    return OS_STS_FAILURE;
  }
  const EOSSTS eossts = bAppended ? OsResourceDirectoryUpdate(a_szFilename, a_szResourceName, a_u32Length, a_pvData,
                                                              nullptr, nullptr, nullptr)
                                  : OsResourcePlatformUpdate(a_szFilename, a_szResourceName, a_u32Length, a_pvData);
  // Every failure status of either store is reported as 1.
  if (eossts != OS_STS_SUCCESS) return OS_STS_FAILURE;
  // On success, the loaded resource and the list of names are released, so nothing read before the
  // rewrite is kept.
  Unload();
  FindClose();
  return OS_STS_SUCCESS;
}
