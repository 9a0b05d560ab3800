// Sync groups: not yet available; an object asked to join one is refused.

#include "sync/os_cossyncimpl.h"

#include "log/os_coslog.h"

EOSSTS OsSyncGroupJoin(COsSyncImpl& a_impl) {
  OsLogPrintf(OsServicesLog(), "os_cossync", __LINE__, OS_LOG_ASSERT, "sync>>> groups are not available...<%s> <%s>",
              a_impl.m_szName, a_impl.m_szGroup);
  return OS_STS_FAILURE;
}

void OsSyncGroupLeave(COsSyncImpl&) {}

size_t OsSyncGroupMembers(COsSyncImpl& a_impl, OsSyncMember* a_aosmember) {
  a_aosmember[0] = OsSyncMember{a_impl.m_hSync, -1, false};
  return 1;
}

const char* OsSyncGroupSlotName(const COsSyncImpl&, int32_t) { return ""; }

OsSyncHandle OsSyncGroupOpenMember(COsSyncImpl&, const char*) { return nullptr; }
