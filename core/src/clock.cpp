#include "clock.h"

#include <atomic>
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

}  // namespace quarv::clock
