// The header block at the top of a log file: the lines that identify the run
// (date and debug settings, machine, system, program and host module, and the
// identities the host supplies). The writer calls WriteHeaderLines with the
// slot of the line it is writing, once the log file is open and before the
// line itself goes in; each header line would go through AppendLine, through
// the same open file. No header line is written yet.
#include "log/os_coslogimpl.h"

void COsLogImpl::WriteHeaderLines(size_t a_sizetSlot) { (void)a_sizetSlot; }
