#pragma once

#include <chrono>
#include <thread>

namespace vv::test {

// Polls until done() answers true; false when `ms` pass first.
template <class Done>
bool WaitFor(Done done, int ms = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vv::test
