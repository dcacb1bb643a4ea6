// The Windows desktop's plain operations, its texts about the machine and its
// sounds.
#include <windows.h>
#include <mmsystem.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/dll_win.h"
#include "base/util.h"
#include "desktop/platform.h"
#include "desktop/win/win_desktop.h"

namespace quarv::win {
namespace {

// The version call of ntdll, which (unlike GetVersionEx) is not told a lie by
// the compatibility layer; it is not in the import libraries, so it is looked up.
using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);

std::optional<OSVERSIONINFOW> system_version() {
  auto get = dll::function<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion");
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!get || get(&info) != 0) return std::nullopt;
  return info;
}

const wchar_t* sound_alias(NotifyKind kind) {
  switch (kind) {
    case NotifyKind::Paused:
      return L"SystemDefault";
    case NotifyKind::Quarving:
      return L"SystemAsterisk";
    case NotifyKind::BrowserLogin:
    case NotifyKind::Found:
      break;
  }
  return L"SystemExclamation";
}

void play_notify_sound(NotifyKind kind) {
  desktop::NotifySound sound = desktop::notify_sound(kind);
  for (int i = 0; i < sound.times; ++i) {
    // Asynchronous: the call returns and the sound plays on while we pause.
    PlaySoundW(sound_alias(kind), nullptr, SND_ALIAS | SND_ASYNC);
    std::this_thread::sleep_for(std::chrono::duration<double>(sound.pause));
  }
}

}  // namespace

WinDesktop::WinDesktop(std::shared_ptr<desktop::KeyState> keys) : keys_(std::move(keys)) {}

PlatformInfo WinDesktop::info() {
  return {.name = "win32", .pause_key = "Ctrl+Shift+H", .settle = 0.0, .step_delay = 0.15,
          .touch = false, .reads_variants = true};
}

void WinDesktop::swipe(double, double, double, double, double) {}
void WinDesktop::bag_in_use(bool) {}
std::optional<PixelRect> WinDesktop::own_window_rect() { return std::nullopt; }
void WinDesktop::chat_button_seen(PixelRect) {}
void WinDesktop::browser_logged_in() {}
double WinDesktop::screenshot_scale() { return 1.0; }

std::optional<std::string> WinDesktop::save_picture(const std::vector<std::uint8_t>&, std::string_view,
                                                    std::string_view) {
  return std::nullopt;
}

std::optional<double> WinDesktop::seconds_since_key() {
  return keys_->seconds_since_key(desktop::KeyClock::now());
}

void WinDesktop::notify(NotifyKind kind) {
  desktop::play_in_background([kind] { play_notify_sound(kind); });
}

std::string WinDesktop::machine_name() {
  std::optional<std::string> name = util::env_text("COMPUTERNAME");
  return fmt::format("{} (Windows)", name && !name->empty() ? *name : "PC");
}

std::string WinDesktop::os_text() {
  std::optional<OSVERSIONINFOW> v = system_version();
  return v ? os_text_for(v->dwMajorVersion, v->dwBuildNumber) : "Windows";
}

std::string os_text_for(unsigned long major, unsigned long build) {
  std::string version = major == 10 && build >= 22000 ? "11" : std::to_string(major);
  return fmt::format("Windows {} (build {})", version, build);
}

void make_dpi_aware() {
  // Windows 10 1703 and later. Where it is missing, or fails because the
  // awareness was set already (the manifest, an earlier call), the process
  // stays as it is.
  using SetAwareness = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  static const auto set = dll::function<SetAwareness>(L"user32.dll", "SetProcessDpiAwarenessContext");
  if (set) (void)set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

}  // namespace quarv::win

namespace quarv::desktop {

std::shared_ptr<Desktop> make_platform_desktop(std::shared_ptr<KeyState> keys) {
  win::make_dpi_aware();
  return std::make_shared<win::WinDesktop>(std::move(keys));
}

std::unique_ptr<KeyReader> make_key_reader() { return std::make_unique<win::WinKeyReader>(); }

// A Windows session always has its screen; a locked one is waited for.
std::optional<std::string> screen_trouble() { return std::nullopt; }

}  // namespace quarv::desktop
