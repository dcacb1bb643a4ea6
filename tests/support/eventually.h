#pragma once
// Polls for a condition in real time, for the tests that watch threads and
// other processes.
#include <chrono>
#include <thread>

namespace quarv::test {

// Waits until `done()`; false after `seconds`.
template <class Done>
bool eventually(Done done, double seconds = 10) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace quarv::test
