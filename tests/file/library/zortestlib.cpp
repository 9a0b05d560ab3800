// A library the shared-library tests load: callbacks of every form a text can
// name, and one plain export. Each returns a number of its own, so a test
// can tell which function it was given.
#include "platform/ostypes.h"

struct OsXmlCallback;
struct SimCallback;

#ifdef _WIN32
#define ZOR_TEST_EXPORT __declspec(dllexport)
#else
#define ZOR_TEST_EXPORT __attribute__((visibility("default")))
#endif

class ZOR_TEST_EXPORT CScanner {
public:
  static EOSSTS CScanner_OnStart(OsXmlCallback*);
  static EOSSTS CScanner_OnSim(SimCallback*);

private:
  static EOSSTS CScanner_OnHidden(OsXmlCallback*);
};

EOSSTS CScanner::CScanner_OnStart(OsXmlCallback*) { return static_cast<EOSSTS>(11); }
EOSSTS CScanner::CScanner_OnSim(SimCallback*) { return static_cast<EOSSTS>(13); }
EOSSTS CScanner::CScanner_OnHidden(OsXmlCallback*) { return static_cast<EOSSTS>(16); }

namespace Ns {
class ZOR_TEST_EXPORT CScanner {
public:
  static EOSSTS CScanner_OnStart(OsXmlCallback*);
};
EOSSTS CScanner::CScanner_OnStart(OsXmlCallback*) { return static_cast<EOSSTS>(12); }
ZOR_TEST_EXPORT EOSSTS Sim_Go(SimCallback*) { return static_cast<EOSSTS>(15); }
}  // namespace Ns

ZOR_TEST_EXPORT EOSSTS Sim_Go(SimCallback*) { return static_cast<EOSSTS>(14); }

extern "C" ZOR_TEST_EXPORT int ZorTestPlain() { return 42; }
