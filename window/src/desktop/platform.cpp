#include "desktop/platform.h"

#include <system_error>
#include <thread>

#include "base/fault.h"
#include "engine.h"

namespace quarv::desktop {
namespace {

std::shared_ptr<Desktop> create() {
  auto keys = std::make_shared<KeyState>();
  try {
    std::thread(keys_thread_main, keys, make_key_reader(), current_run_for_keys()).detach();
  } catch (const std::system_error&) {
    fault("a thread for the keys");
  }
  return make_platform_desktop(std::move(keys));
}

}  // namespace

CurrentRun current_run_for_keys() {
  return []() -> std::shared_ptr<HotkeyTarget> { return engine::CURRENT_RUN.get(); };
}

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
