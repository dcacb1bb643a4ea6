/*
 * Supplies the parts of the X11 desktop that need little or no X work: fixed platform facts, the
 * bell, the machine and system names, and empty answers for operations without a counterpart here.
 * The desktop shares its connection with the background sound job, which takes hold of it anew for
 * each ring. The system text is gathered from files and the kernel, then put together by a
 * separate function that works on plain text alone. The factories at the end hand these classes to
 * the platform-neutral code.
 */
#include "desktop/x11/x11_desktop.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/files.h"
#include "base/unicode.h"
#include "desktop/platform.h"
#include "desktop/x11/connection.h"

namespace quarv::x11 {
namespace {

// An os-release value: quoted or bare, with backslash escapes inside quotes.
std::string unquote(std::string_view v) {
  // Anything without a matching pair of quotes comes back unchanged, a single quote character
  // included.
  if (v.size() < 2 || (v.front() != '"' && v.front() != '\'') || v.back() != v.front())
    return std::string(v);
  std::string out;
  for (std::size_t i = 1; i + 1 < v.size(); ++i) {
    // The character after a backslash is taken literally: "a\"b" gives a"b. A backslash right
    // before the closing quote has nothing to escape and is kept.
    if (v[i] == '\\' && i + 2 < v.size()) ++i;
    out += v[i];
  }
  return out;
}

void ring(Connection& x, desktop::NotifySound sound) {
  for (int i = 0; i < sound.times; ++i) {
    // Held for one ring only, so the pause leaves the connection free. Without a display the
    // pauses still run.
    if (auto d = x.hold()) {
      XBell(d.get(), 0);
      XFlush(d.get());
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(sound.pause));
  }
}

}  // namespace

X11Desktop::X11Desktop(std::shared_ptr<desktop::KeyState> keys)
    : keys_(std::move(keys)), x_(std::make_shared<Connection>()) {}

X11Desktop::~X11Desktop() = default;

PlatformInfo X11Desktop::info() {
  return {.name = "linux", .pause_key = "Ctrl+Shift+H", .settle = 0.0, .step_delay = 0.15,
          .touch = false, .reads_variants = true};
}

void X11Desktop::swipe(double, double, double, double, double) {}
void X11Desktop::bag_in_use(bool) {}
std::optional<PixelRect> X11Desktop::own_window_rect() { return std::nullopt; }
void X11Desktop::chat_button_seen(PixelRect) {}
void X11Desktop::browser_logged_in() {}
double X11Desktop::screenshot_scale() { return 1.0; }

std::optional<std::string> X11Desktop::save_picture(const std::vector<std::uint8_t>&,
                                                    std::string_view, std::string_view) {
  return std::nullopt;
}

std::optional<double> X11Desktop::seconds_since_key() {
  return keys_->seconds_since_key(desktop::KeyClock::now());
}

std::vector<OcrLine> X11Desktop::ocr(const Frame& image) { return recognise(image); }

void X11Desktop::notify(NotifyKind kind) {
  // The job owns a share of the connection, so it may outlive this desktop.
  desktop::play_in_background([x = x_, sound = desktop::notify_sound(kind)] { ring(*x, sound); });
}

std::string X11Desktop::machine_name() {
  char host[256] = {};
  std::string name;
  // One byte less than the zeroed buffer, so even a cut-off name stays terminated.
  if (gethostname(host, sizeof host - 1) == 0) name = host;
  if (name.empty() || !unicode::is_valid(name)) name = "PC";
  return fmt::format("{} (Linux)", name);
}

std::string X11Desktop::os_text() {
  auto release = files::read("/etc/os-release");
  if (!release) release = files::read("/usr/lib/os-release");
  utsname u{};
  std::string kernel = uname(&u) == 0 ? u.release : "";
  return os_text_from(release ? *release : "", kernel);
}

std::string os_text_from(std::string_view os_release, std::string_view kernel) {
  std::string pretty, name, version;
  while (!os_release.empty()) {
    std::size_t end = std::min(os_release.find('\n'), os_release.size());
    std::string_view line = os_release.substr(0, end);
    // The last line may lack a newline: for "A=1" end is 3, and the cap keeps the removal at 3
    // instead of 4.
    os_release.remove_prefix(std::min(end + 1, os_release.size()));
    // Split at the first "=", so a value may contain more of them. For a repeated key the last
    // line wins.
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = unicode::trim(line.substr(0, eq));
    std::string value = unquote(unicode::trim(line.substr(eq + 1)));
    if (key == "PRETTY_NAME") pretty = value;
    if (key == "NAME") name = value;
    if (key == "VERSION_ID") version = value;
  }
  // PRETTY_NAME comes first, then NAME with VERSION_ID if there is one, then plain "Linux"; a
  // version without a name is dropped.
  if (pretty.empty()) pretty = name.empty() ? "Linux" : version.empty() ? name : name + " " + version;
  if (kernel.empty()) return pretty;
  return fmt::format("{} (kernel {})", pretty, kernel);
}

}  // namespace quarv::x11

namespace quarv::desktop {

std::shared_ptr<Desktop> make_platform_desktop(std::shared_ptr<KeyState> keys) {
  return std::make_shared<x11::X11Desktop>(std::move(keys));
}

std::unique_ptr<KeyReader> make_key_reader() { return std::make_unique<x11::X11KeyReader>(); }

std::optional<std::string> screen_trouble() { return x11::display_trouble(); }

}  // namespace quarv::desktop
