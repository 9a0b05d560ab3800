// Second process of the liveness tests: sleeps argv[1] milliseconds, then
// exits with code 0 (2 on bad arguments).
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[1])));
  return 0;
}
