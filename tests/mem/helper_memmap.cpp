// Second process of the mapped-memory tests.
//
//   helper_memmap write <file> <text>  opens the shared block of <file>, checks
//                                      that it begins with "from parent" and
//                                      writes <text> at offset 100
//   helper_memmap lock <file>          opens the file's block asking for the
//                                      first-byte lock: exit 10 when it got
//                                      it, 11 when not
//   helper_memmap hold <file>          takes the lock and ends without
//                                      releasing anything
//
// Exit codes: 0 done, 2 bad arguments, 3 the block cannot be opened, 4 the
// block does not hold what the parent wrote.
#include "mem/os_cosmem.h"

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string szAction = argv[1];
  COsMem osmem(OS_MEM_METHOD_MALLOC, true);
  if (szAction == "write" && argc == 4) {
    char* pc = static_cast<char*>(
        osmem.OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, argv[2], 0, 0, -1, OS_SHAREDLOCK_NONE, 0, "helper", __LINE__));
    if (!pc) return 3;
    if (std::strcmp(pc, "from parent") != 0) return 4;
    std::strcpy(pc + 100, argv[3]);
    osmem.OsMemFree(pc, "helper", __LINE__, OS_LOG_MEM_NORMAL, true);
    return 0;
  }
  if ((szAction == "lock" || szAction == "hold") && argc == 3) {
    void* pv = osmem.OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, argv[2], 0, 0, -1, OS_SHAREDLOCK_ALWAYS,
                                      OS_SHAREDFLAG_NOLINK, "helper", __LINE__);
    if (!pv) return 3;
    const bool bLocked = osmem.MapLockQuery(pv, "helper", __LINE__) == OS_STS_LOCKED;
    if (szAction == "hold") std::_Exit(bLocked ? 10 : 11);
    osmem.OsMemFree(pv, "helper", __LINE__, OS_LOG_MEM_NORMAL, true);
    return bLocked ? 10 : 11;
  }
  return 2;
}
