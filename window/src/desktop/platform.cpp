#include "desktop/platform.h"

#include <stdexcept>
#include <system_error>
#include <thread>

namespace quarv::desktop {
namespace {

std::shared_ptr<Desktop> create() {
  auto keys = std::make_shared<KeyState>();
  try {
    // Hotkeys reach a run only once runs are started through the run slot;
    // until then the tick finds no run and they do nothing.
    std::thread(keys_thread_main, keys, make_key_reader(), CurrentRun{}).detach();
  } catch (const std::system_error&) {
    throw std::runtime_error("a thread for the keys");
  }
  return make_platform_desktop(std::move(keys));
}

}  // namespace

std::shared_ptr<Desktop> platform() {
  // Lives until the process ends, as its keys thread does: never destroyed
  // under a thread that may still use it.
  static const auto* instance = new std::shared_ptr<Desktop>(create());
  return *instance;
}

const std::string& OS_TEXT() {
  static const std::string text = platform()->os_text();
  return text;
}

NotifySound notify_sound(NotifyKind kind) {
  switch (kind) {
    case NotifyKind::Paused:
    case NotifyKind::Quarving:
    case NotifyKind::BrowserLogin:
      return {1, 0.3};
    case NotifyKind::Found:
      break;
  }
  // A found encounter, and any kind this build does not know, sounds three times.
  return {3, 0.7};
}

}  // namespace quarv::desktop
