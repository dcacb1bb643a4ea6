#pragma once
// The process's one desktop, and what every platform's desktop shares.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/desktop.h"
#include "desktop/keys.h"

namespace quarv::desktop {

// The one desktop of the process, made with its keys thread on the first call;
// concurrent first calls wait for that one creation.
std::shared_ptr<Desktop> platform();

// What the keys thread asks for the run its hotkeys act on: the run in
// engine::CURRENT_RUN at that moment.
CurrentRun current_run_for_keys();

// The desktop's os_text, asked once on first use.
const std::string& OS_TEXT();

// How a notification sounds: `times` sounds, each followed by `pause` seconds.
struct NotifySound {
  int times = 1;
  double pause = 0.3;

  bool operator==(const NotifySound&) const = default;
};
NotifySound notify_sound(NotifyKind kind);

// Plays a sound on a thread of its own and returns at once; no thread, no
// sound (a notification is never worth stopping the run for).
void play_in_background(std::function<void()> play);

// Tries `attempt` until it gives a frame, every 200 ms on the run's clock. A
// capture can fail for as long as the desktop is locked: a stop of the
// current run ends the wait at once, with an empty frame, so that the run's
// next wait sees the stop.
Frame capture_until_stopped(const std::function<std::optional<Frame>()>& attempt);

// The pointer at the left or right edge and at the top or bottom edge at once;
// an edge alone is no corner.
bool in_corner(Point pointer, double width, double height);

// Something the desktop tells each run once, through the run's lines: the
// run in engine::CURRENT_RUN at the time. Without a run it waits for one.
class RunNotice {
 public:
  explicit RunNotice(std::string text) : text_(std::move(text)) {}
  void tell_current_run();

 private:
  const std::string text_;
  std::mutex lock_;
  std::weak_ptr<const void> told_;
};

// Each platform's layer (desktop/x11, desktop/win) provides these three.
std::shared_ptr<Desktop> make_platform_desktop(std::shared_ptr<KeyState> keys);
std::unique_ptr<KeyReader> make_key_reader();
// Why the screen cannot be reached now, ready to print; none when it can.
// The modes that look at the screen stop with it rather than wait for a
// capture that never comes.
std::optional<std::string> screen_trouble();

}  // namespace quarv::desktop
