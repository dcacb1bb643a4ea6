#pragma once
// The keys thread: it watches the keyboard for the life of the process, keeps
// the time of the last key press (a held encounter ends when the user types),
// and turns Ctrl+Shift+H, N and L into actions on the current run.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/desktop.h"

namespace quarv::desktop {

using KeyClock = std::chrono::steady_clock;

// Shared between the desktop, which reads it, and the keys thread, its only writer.
class KeyState {
 public:
  void key_went_down(KeyClock::time_point when);
  // Seconds since the last key press (never negative), or none before the first.
  std::optional<double> seconds_since_key(KeyClock::time_point now) const;

 private:
  mutable std::mutex lock_;
  std::optional<KeyClock::time_point> last_key_;
};

// One reading of the keyboard.
struct KeySample {
  bool ctrl = false, shift = false, h = false, n = false, l = false;
  bool any = false;  // some keyboard key is down (mouse buttons are not keys)
};

class KeyReader {
 public:
  virtual ~KeyReader() = default;
  virtual KeySample read() = 0;
  // Until the next reading is due: `tick`, or, while no key is down and the
  // reader is told of presses, until a key goes down.
  virtual void wait(std::chrono::milliseconds tick) { std::this_thread::sleep_for(tick); }
};

// Gives the current run when a hotkey fires, or nullptr when there is none.
// The caller holds the run's slot only while it takes the reference.
using CurrentRun = std::function<std::shared_ptr<HotkeyTarget>()>;

// One 40 ms tick of the keys thread, without the sleep and the reading.
class KeysTick {
 public:
  explicit KeysTick(CurrentRun current_run) : current_run_(std::move(current_run)) {}

  // A hotkey fires when its letter goes down while Ctrl and Shift are held;
  // a key counts as pressed on the tick that first sees it down.
  void step(const KeySample& keys, KeyState& state, KeyClock::time_point now);

 private:
  void fire(bool now_down, bool was_down, void (*act)(HotkeyTarget&));

  CurrentRun current_run_;
  bool any_ = false, h_ = false, n_ = false, l_ = false;
};

constexpr std::chrono::milliseconds KEYS_TICK{40};

// The body of the thread "keys": ticks for ever.
[[noreturn]] void keys_thread_main(std::shared_ptr<KeyState> state,
                                   std::unique_ptr<KeyReader> reader, CurrentRun current_run);

}  // namespace quarv::desktop
