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

// Tries `attempt` every 200 ms on the run's clock until it succeeds; false
// when the current run stopped first. A locked desktop (Win+L, a UAC prompt,
// Ctrl+Alt+Del, another session in front) refuses captures and pointer reads
// for as long as the user is away: the run waits for the screen, and a stop
// still ends the wait at once.
bool retry_until_stopped(const std::function<bool()>& attempt);

// Tries `attempt` until it gives a frame; after a stop of the current run, an
// empty frame, so that the run's next wait sees the stop.
Frame capture_until_stopped(const std::function<std::optional<Frame>()>& attempt);

// The pointer at a corner of the primary screen, `width` x `height` with its
// top-left corner at (0, 0): on that screen, and at its left or right edge and
// its top or bottom edge at once. An edge alone is no corner, and no point of
// another monitor is one either, whichever side of the primary it lies on.
bool in_corner(Point pointer, double width, double height);

// The primary screen's size in pixels.
struct ScreenSize {
  double width = 0, height = 0;
};

// The user's emergency stop as the desktops ask it: the pointer that `read`
// gives at a corner of the primary screen that `screen` gives. A pointer that
// cannot be read is in no corner: it is waited for as a capture waits
// (retry_until_stopped), and a stop of the run lets it go with false.
bool pointer_in_corner(const std::function<std::optional<Point>()>& read,
                       const std::function<ScreenSize()>& screen);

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
