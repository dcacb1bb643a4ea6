#include "base/clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace quarv::clock {
namespace {

class RealClock final : public Clock {
 public:
  double elapsed() override {
    // The start instant is taken once, on the first reading of the process.
    static const auto start = std::chrono::steady_clock::now();
    auto d = std::chrono::steady_clock::now() - start;
    return d.count() < 0 ? 0.0 : std::chrono::duration<double>(d).count();
  }
  void sleep(double seconds) override {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
};

RealClock real_clock;
std::atomic<Clock*> installed{nullptr};

}  // namespace

Clock& current() {
  Clock* c = installed.load();
  return c ? *c : real_clock;
}

Clock* install(Clock* clock) { return installed.exchange(clock); }

void Clock::wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double seconds) {
  if (seconds > 0) cv.wait_for(lock, std::chrono::duration<double>(seconds));
}

void WakeWord::bump() {
  {
    // Under the lock, so that a waiter between its test and its sleep cannot miss it.
    std::lock_guard lock(lock_);
    value_.fetch_add(1);
  }
  changed_.notify_all();
}

std::uint32_t WakeWord::wait(std::uint32_t seen, double seconds) {
  Clock& clock = current();
  double deadline = clock.elapsed() + seconds;
  std::unique_lock lock(lock_);
  while (value_.load() == seen) {
    double left = deadline - clock.elapsed();
    if (left <= 0) break;
    clock.wait(changed_, lock, std::min(left, SLICE));
  }
  return value_.load();
}

}  // namespace quarv::clock
