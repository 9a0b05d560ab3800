// The memory manager: tracked allocation for every module.
//
// The process-wide reference OsServicesMem() is empty before start-up and
// after stop; callers treat an empty reference like a failed allocation.
// This file holds the manager's lifecycle; allocation, tracking and tracing
// are added to COsMemImpl with the allocator itself.
#pragma once

#include "platform/ostypes.h"

// Allocation methods.
enum EOSMEMMETHOD : int32_t {
  OS_MEM_METHOD_MALLOC = 1,
  OS_MEM_METHOD_GLOBALALLOC = 2,
};

class COsMemImpl;

class COsMem {
public:
  // Makes itself the process-wide memory manager, then creates its implementation.
  COsMem(int32_t a_lMethod, bool a_bOwned);
  ~COsMem();
  COsMem(const COsMem&) = delete;
  COsMem& operator=(const COsMem&) = delete;

  int32_t MethodGet() const;

private:
  COsMemImpl* m_posmemimpl;
  bool m_bOwned;
};

COsMem* OsServicesMem();
void OsServicesMemSet(COsMem* a_posmem);
