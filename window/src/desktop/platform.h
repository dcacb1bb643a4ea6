#pragma once
// The process's one desktop, and what every platform's desktop shares.
#include <memory>
#include <string>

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

// Each platform's layer (desktop/x11, desktop/win) provides these two.
std::shared_ptr<Desktop> make_platform_desktop(std::shared_ptr<KeyState> keys);
std::unique_ptr<KeyReader> make_key_reader();

}  // namespace quarv::desktop
