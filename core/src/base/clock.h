#pragma once
// The run's clock. Every reading of the time and every sleep of a run goes
// through one clock object, so tests can swap in a virtual clock whose sleeps
// advance time at once.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quarv::clock {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since this clock's own start instant (monotonic).
  virtual double elapsed() = 0;
  virtual void sleep(double seconds) = 0;
  // Waits on `cv`, with `lock` held by the caller, for at most `seconds` of
  // this clock's time. It may end early (a notification, a spurious wake-up),
  // so callers test their condition again.
  virtual void wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double seconds);
};

// The clock in use: the real monotonic clock unless one was installed.
Clock& current();

// Installs `clock` (nullptr puts the real clock back). Answers the previous one.
Clock* install(Clock* clock);

// A counter that waiters sleep on. Whoever makes a change that a waiter must
// see makes the change first, then bumps the word.
class WakeWord {
 public:
  // The longest stretch a waiter sleeps before it looks at the clock again.
  static constexpr double SLICE = 0.2;

  std::uint32_t value() const { return value_.load(); }
  // Adds one and wakes every waiter.
  void bump();
  // Sleeps until the word is no longer `seen` or `seconds` have passed on the
  // current clock; answers the word's value then.
  std::uint32_t wait(std::uint32_t seen, double seconds);

 private:
  std::atomic<std::uint32_t> value_{0};
  std::mutex lock_;
  std::condition_variable changed_;
};

}  // namespace quarv::clock
