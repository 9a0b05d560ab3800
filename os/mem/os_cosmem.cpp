#include "mem/os_cosmem.h"

#include "log/os_coslog.h"

#include <atomic>
#include <new>

namespace {
constexpr const char* kModule = "os_cosmem";
std::atomic<COsMem*> s_posmem{nullptr};
}  // namespace

class COsMemImpl {
public:
  int32_t m_lMethod = OS_MEM_METHOD_GLOBALALLOC;
};

COsMem* OsServicesMem() { return s_posmem.load(std::memory_order_acquire); }

void OsServicesMemSet(COsMem* a_posmem) { s_posmem.store(a_posmem, std::memory_order_release); }

COsMem::COsMem(int32_t a_lMethod, bool a_bOwned) : m_posmemimpl(nullptr), m_bOwned(a_bOwned) {
  OsServicesMemSet(this);
  m_posmemimpl = new (std::nothrow) COsMemImpl;
  if (!m_posmemimpl) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "OsMemNew failed...");
    return;
  }
  m_posmemimpl->m_lMethod = a_lMethod;
}

COsMem::~COsMem() {
  if (m_bOwned && m_posmemimpl) {
    if (OsLogDebugOn()) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "mem>>> addr:%p delete-object",
                  static_cast<void*>(m_posmemimpl));
    }
    delete m_posmemimpl;
  }
  if (OsServicesMem() == this) OsServicesMemSet(nullptr);
}

int32_t COsMem::MethodGet() const { return m_posmemimpl ? m_posmemimpl->m_lMethod : 0; }
