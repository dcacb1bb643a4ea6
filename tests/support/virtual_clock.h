#pragma once
// A clock whose sleeps advance time at once. Installed for the lifetime of the
// object, so a 45 s deadline costs microseconds.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "base/clock.h"

namespace quarv::test {

class VirtualClock final : public clock::Clock {
 public:
  // Installed once every member is made: a thread of an earlier test that
  // still sleeps on the process clock may take this one at once.
  VirtualClock() { previous_ = clock::install(this); }
  ~VirtualClock() override { clock::install(previous_); }
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  double elapsed() override { return now_.load(); }
  void sleep(double seconds) override {
    if (seconds <= 0) return;
    advance(seconds);
    if (after_sleep) after_sleep(seconds);
  }
  // A wait on a condition passes its whole time at once, as a sleep does,
  // with the lock let go meanwhile as a real wait lets it go (what runs at
  // the clock's moments may need it).
  void wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double seconds) override {
    if (hold_waits > 0 && hold(cv, lock)) return;
    lock.unlock();
    sleep(seconds);
    lock.lock();
  }
  void advance(double seconds) {
    double t = now_.load();
    while (!now_.compare_exchange_weak(t, t + seconds)) {
    }
    run_due();
  }
  double slept() const { return now_.load(); }

  // When above 0, a wait on a condition is first held for real until it is
  // woken, for this many real seconds at most, and only a wait that was not
  // woken passes its time: how a test sees that a wake reaches a waiting
  // thread. Set it before anything uses the clock.
  double hold_waits = 0;
  // The waits held at this moment.
  int held() const { return held_.load(); }

  // Called on the sleeping thread after every sleep or wait that passed time,
  // with its length: a test can act at a moment of the clock (stop a loop it
  // runs on its own thread, say). Set it before anything uses the clock.
  std::function<void(double seconds)> after_sleep;

  // Runs `action` on the advancing thread once the clock has moved on by
  // `seconds` from now: how a test changes the screen, the pointer or a flag
  // part way through a wait.
  void after(double seconds, std::function<void()> action) {
    std::lock_guard lock(lock_);
    due_.emplace_back(now_.load() + seconds, std::move(action));
  }

 private:
  // True when the wait was woken (or woke by itself, as waits may) in time.
  bool hold(std::condition_variable& cv, std::unique_lock<std::mutex>& lock) {
    ++held_;
    std::cv_status status = cv.wait_for(lock, std::chrono::duration<double>(hold_waits));
    --held_;
    return status == std::cv_status::no_timeout;
  }

  void run_due() {
    std::vector<std::function<void()>> ready;
    {
      std::lock_guard lock(lock_);
      double now = now_.load();
      for (auto it = due_.begin(); it != due_.end();) {
        if (it->first <= now) {
          ready.push_back(std::move(it->second));
          it = due_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& action : ready) action();
  }

  clock::Clock* previous_ = nullptr;
  std::atomic<double> now_{0.0};
  std::atomic<int> held_{0};
  std::mutex lock_;
  std::vector<std::pair<double, std::function<void()>>> due_;  // in the order they were asked for
};

}  // namespace quarv::test
