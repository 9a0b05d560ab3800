// Second process of the event and mutex tests. Commands:
//   set <event>            opens the event and sets it
//   own <mutex> <event>    opens the mutex, acquires it, sets the event and
//                          ends without releasing the mutex
//   sleep <ms>             sleeps, then ends
//   group <group> <member> <ready> <expected> <done>
//                          with the services started (the caller's override
//                          profile), makes the event <member> in <group>,
//                          sets <ready>, waits on its member for the group's
//                          next event, which must be <expected>, then sets
//                          its member and <ready>, waits for the event <done>
//                          and ends without closing its member
// Exit code 0 on success, 2 on bad arguments, 3 when an object does not
// open, 4 when a wait or set fails, 5 for another member than expected.
#include "cfg/os_coscfg.h"
#include "sync/os_cossync.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

const char* g_szOsProgramArguments = "<uniquename>helper_syncpeer</uniquename><entity>utility</entity>";

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "set") == 0) {
    COsSync ossync;
    if (ossync.EventOpen(argv[2]) != OS_STS_SUCCESS) return 3;
    return ossync.EventSet() == OS_STS_SUCCESS ? 0 : 4;
  }
  if (argc == 4 && std::strcmp(argv[1], "own") == 0) {
    COsSync ossyncMutex;
    COsSync ossyncReady;
    if (ossyncMutex.MutexOpen(argv[2]) != OS_STS_SUCCESS || ossyncReady.EventOpen(argv[3]) != OS_STS_SUCCESS) return 3;
    if (ossyncMutex.MutexWait(10000) != OS_STS_SUCCESS) return 4;
    if (ossyncReady.EventSet() != OS_STS_SUCCESS) return 4;
    std::_Exit(0);  // the mutex still owned
  }
  if (argc == 7 && std::strcmp(argv[1], "group") == 0) {
    OsServicesStart(nullptr);
    COsSync* possyncMember = new COsSync;  // left open: its slot stays behind
    COsSync ossyncReady, ossyncDone;
    if (possyncMember->EventCreate(argv[3], argv[2]) != OS_STS_SUCCESS ||
        ossyncReady.EventOpen(argv[4]) != OS_STS_SUCCESS || ossyncDone.EventOpen(argv[6]) != OS_STS_SUCCESS)
      std::_Exit(3);
    if (ossyncReady.EventSet() != OS_STS_SUCCESS) std::_Exit(4);
    char szFired[260] = "";
    if (possyncMember->EventWait(30000, szFired, sizeof(szFired)) != OS_STS_SUCCESS) std::_Exit(4);
    if (std::strcmp(szFired, argv[5]) != 0) std::_Exit(5);
    if (possyncMember->EventSet() != OS_STS_SUCCESS || ossyncReady.EventSet() != OS_STS_SUCCESS) std::_Exit(4);
    std::_Exit(ossyncDone.EventWait(30000) == OS_STS_SUCCESS ? 0 : 4);
  }
  if (argc == 3 && std::strcmp(argv[1], "sleep") == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    return 0;
  }
  return 2;
}
