// The defaults of every configuration item and the overlay of the
// configuration file.
#include "cfg/os_coscfgimpl.h"

void COsCfgImpl::SetDefaults() { m_apszItem[1][28] = m_szDebug; }

void OsCfgZeduVuvivVersionClear() {}
