// The program's version text (COsCfg::GetVersionText).
#include "cfg/os_coscfg.h"

#include "cfg/os_coscfgimpl.h"
#include "cfg/os_coscfginfoplatform.h"
#include "log/os_coslog.h"
#include "string/os_cosstring.h"

#include <climits>
#include <cstdlib>

namespace {

constexpr const char* kModule = "os_coscfg";

// The texts handed out stay valid until the same thread asks again.
thread_local char t_szVersionNumber[16];
thread_local char t_szVersionResource[32];
thread_local char t_szVersionDotted[16];

}  // namespace

// Prefers the program's VERSION resource unless the version items were changed. Otherwise it
// formats the four version items as two-digit fields, so 4, 5, 1, 2 give "04050102". A value above
// 99 or below 0 widens its field, and the 16-byte buffer then truncates the text. Every returned
// text lives in this thread's buffers.
const char* COsCfg::GetVersionText(bool a_bDotted) {
  if (!m_poscfgimpl) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "m_poscfgimpl is null...");
    // Returns an empty literal so callers never get null.
    return "";
  }
  const char* szText = nullptr;
  if (!m_poscfgimpl->m_bVersionChanged && OsCfgVersionResource(t_szVersionResource, sizeof(t_szVersionResource))) {
    szText = t_szVersionResource;
  } else {
    int aiNumber[4];
    for (int i = 0; i < 4; ++i) aiNumber[i] = OsCfgItemNumber(GetItem(1, OS_CFGTAG_VERSIONMAJORNUM + i));
    SStrPrintf(t_szVersionNumber, sizeof(t_szVersionNumber), "%02d%02d%02d%02d", aiNumber[0], aiNumber[1], aiNumber[2],
               aiNumber[3]);
    szText = t_szVersionNumber;
  }
  if (!a_bDotted) return szText;
  SStrVersionFromNum(t_szVersionDotted, sizeof(t_szVersionDotted) - 1, szText);
  return t_szVersionDotted;
}
