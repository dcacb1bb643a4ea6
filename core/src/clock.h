#pragma once
// The run's clock. Every reading of the time and every sleep of a run goes
// through one clock object, so tests can swap in a virtual clock whose sleeps
// advance time at once.

namespace quarv::clock {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since this clock's own start instant (monotonic).
  virtual double elapsed() = 0;
  virtual void sleep(double seconds) = 0;
};

// The clock in use: the real monotonic clock unless one was installed.
Clock& current();

// Installs `clock` (nullptr puts the real clock back). Answers the previous one.
Clock* install(Clock* clock);

}  // namespace quarv::clock
