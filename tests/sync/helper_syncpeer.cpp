// Second process of the event and mutex tests. Commands:
//   set <event>            opens the event and sets it
//   own <mutex> <event>    opens the mutex, acquires it, sets the event and
//                          ends without releasing the mutex
//   sleep <ms>             sleeps, then ends
// Exit code 0 on success, 2 on bad arguments, 3 when an object does not
// open, 4 when a wait or set fails.
#include "sync/os_cossync.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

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
  if (argc == 3 && std::strcmp(argv[1], "sleep") == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    return 0;
  }
  return 2;
}
