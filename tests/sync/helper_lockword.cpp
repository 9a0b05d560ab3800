// Second process of the lock tests: maps the block named by argv[1], says it
// is ready, then adds to the shared counter under the shared lock word.
// Exit code 0 on success, 2 on bad arguments, 3 when the block cannot be mapped.
#include "sharedcounter.h"

#include "sync/os_cossync.h"

#include <atomic>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  SharedCounterMapping mapping;
  if (!mapping.Map(argv[1], false)) return 3;
  SharedCounter* pshared = mapping.Get();
  std::atomic_ref<int32_t>(pshared->lReady).store(1, std::memory_order_release);
  for (int64_t i = 0; i < SHARED_COUNTER_ROUNDS; ++i) {
    OsSyncLock(&pshared->lLock);
    pshared->llCount = pshared->llCount + 1;
    OsSyncUnlock(&pshared->lLock);
  }
  return 0;
}
