#pragma once
// The machine as the logic sees it: screen, pointer, keyboard, text
// recognition and the game window. The logic never calls the operating system
// for these; every platform implements this interface, keeping the order of
// its operations.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/frame.h"
#include "base/rect.h"

namespace quarv {

struct PlatformInfo {
  std::string_view name;       // the website device kind
  std::string_view pause_key;  // named in the pause and resume lines
  double settle = 0;           // seconds the battle screen must be up before reading it
  double step_delay = 0.15;    // seconds between polls of menu, bag and battle steps
  bool touch = false;
  bool reads_variants = true;  // the enemy box reader reads the reskin and gradient rows

  bool operator==(const PlatformInfo&) const = default;
};

enum class NotifyKind : std::uint8_t { Found = 0, Paused = 1, Quarving = 2, BrowserLogin = 3 };

// A recognised line: its text and the centre of its box, as fractions of the
// recognised image (screen pixels once the whole screen has been read).
struct OcrLine {
  std::string text;
  double x = 0;
  double y = 0;

  bool operator==(const OcrLine&) const = default;
};

struct Point {
  double x = 0;
  double y = 0;

  bool operator==(const Point&) const = default;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  virtual PlatformInfo info() = 0;
  // The whole primary screen; blocks until a capture succeeds.
  virtual Frame screenshot() = 0;
  virtual void click(double x, double y, bool right) = 0;
  virtual void swipe(double x0, double y0, double x1, double y1, double seconds) = 0;
  // Positive notches turn the wheel away from the user (towards a list's top).
  virtual void scroll(double x, double y, std::int32_t notches) = 0;
  virtual void move_to(double x, double y) = 0;
  virtual std::optional<Point> cursor_pos() = 0;
  // The user's emergency stop.
  virtual bool cursor_in_corner() = 0;
  // Replaces the focused text field's content.
  virtual bool type_text(std::string_view text) = 0;
  virtual void bag_in_use(bool active) = 0;
  virtual bool roblox_in_front() = 0;
  virtual void focus_roblox() = 0;
  virtual bool roblox_open() = 0;
  virtual std::optional<PixelRect> own_window_rect() = 0;
  virtual void chat_button_seen(PixelRect rect) = 0;
  virtual std::optional<double> seconds_since_key() = 0;
  // Empty on any failure and for images of 1 pixel width or height or less.
  virtual std::vector<OcrLine> ocr(const Frame& image) = 0;
  // Returns at once.
  virtual void notify(NotifyKind kind) = 0;
  // Where the platform stored the picture, or none: the caller writes it.
  virtual std::optional<std::string> save_picture(const std::vector<std::uint8_t>& png,
                                                  std::string_view folder,
                                                  std::string_view label) = 0;
  virtual std::string machine_name() = 0;
  virtual std::string os_text() = 0;
  virtual void browser_logged_in() = 0;
  virtual std::string diagnose_report() = 0;
  // Screenshot pixels per pointer pixel.
  virtual double screenshot_scale() = 0;
};

// What the keyboard's hotkeys act on: the current run. The keys thread of the
// desktop layer calls it.
class HotkeyTarget {
 public:
  virtual ~HotkeyTarget() = default;
  virtual void toggle_pause() = 0;
  // True asks the website for a new pairing code, false logs every browser out.
  virtual void spawn_code_or_logout(bool new_code) = 0;
};

}  // namespace quarv
