/*
 * Turns readings of the keyboard into a time of last press and into hotkey actions. The thread
 * waits, reads and steps for ever; each step compares the reading with the one before it, and the
 * press time goes through a lock because another thread asks for it.
 */
#include "desktop/keys.h"

namespace quarv::desktop {

void KeyState::key_went_down(KeyClock::time_point when) {
  std::lock_guard hold(lock_);
  last_key_ = when;
}

std::optional<double> KeyState::seconds_since_key(KeyClock::time_point now) const {
  std::optional<KeyClock::time_point> last;
  {
    std::lock_guard hold(lock_);
    last = last_key_;
  }
  if (!last) return std::nullopt;
  // A press may be recorded after the caller took its time; that counts as just now.
  if (now < *last) return 0.0;
  return std::chrono::duration<double>(now - *last).count();
}

void KeysTick::fire(bool now_down, bool was_down, void (*act)(HotkeyTarget&)) {
  if (!now_down || was_down) return;
  // The reference keeps the run alive while it acts, outside the slot's lock.
  std::shared_ptr<HotkeyTarget> run = current_run_ ? current_run_() : nullptr;
  if (run) act(*run);
}

void KeysTick::step(const KeySample& keys, KeyState& state, KeyClock::time_point now) {
  // Only the change from no key down to some key down sets the time.
  if (keys.any && !any_) state.key_went_down(now);
  if (keys.ctrl && keys.shift) {
    fire(keys.h, h_, [](HotkeyTarget& run) { run.toggle_pause(); });
    fire(keys.n, n_, [](HotkeyTarget& run) { run.spawn_code_or_logout(true); });
    fire(keys.l, l_, [](HotkeyTarget& run) { run.spawn_code_or_logout(false); });
  }
  // Kept even without Ctrl and Shift: an H already held when they go down does not fire.
  any_ = keys.any;
  h_ = keys.h;
  n_ = keys.n;
  l_ = keys.l;
}

void keys_thread_main(std::shared_ptr<KeyState> state, std::unique_ptr<KeyReader> reader,
                      CurrentRun current_run) {
  KeysTick tick(std::move(current_run));
  for (;;) {
    reader->wait(KEYS_TICK);
    tick.step(reader->read(), *state, KeyClock::now());
  }
}

}  // namespace quarv::desktop
