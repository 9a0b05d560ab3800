// The directory model: the data tree of the program, its brand, and the
// rotation of old log folders.
#include "cfg/os_coscfgimpl.h"
#include "file/os_cosfile.h"
#include "mem/os_cosmem.h"

COsCfgImpl::~COsCfgImpl() { OsMemDelete(m_posfileLogLock, "os_coscfg", __LINE__); }

EOSSTS COsCfgImpl::SetDirectories(char* a_szRoot, size_t a_sizetRoot, char* a_szFamily, size_t a_sizetFamily,
                                  char*, size_t, char*, size_t) {
  if (a_szRoot && a_sizetRoot) a_szRoot[0] = '\0';
  if (a_szFamily && a_sizetFamily) a_szFamily[0] = '\0';
  return OS_STS_FAILURE;
}

void COsCfgImpl::SetBrand() {}

void COsCfgImpl::RotateLogDirectories() {}
