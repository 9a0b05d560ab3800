// The support report: environment, system information, items, directories.
#include "cfg/os_coscfgimpl.h"

EOSSTS COsCfgImpl::WriteReport(const char*) { return OS_STS_FAILURE; }
