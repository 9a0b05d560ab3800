// Polls a condition that becomes true a moment after the event that causes
// it (a thread or process is released by the system shortly after it ends).
#pragma once

#include <chrono>
#include <thread>

template <typename Fn>
bool Eventually(Fn a_fnCondition) {
  const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!a_fnCondition()) {
    if (std::chrono::steady_clock::now() >= tEnd) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
