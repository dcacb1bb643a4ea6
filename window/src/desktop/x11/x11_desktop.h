#pragma once
// The desktop on Linux with X11: capture of the primary screen, input through
// XTest, the game window found by its title, Tesseract for text, the X bell.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/desktop.h"
#include "desktop/keys.h"

namespace quarv::x11 {

class Connection;

class X11Desktop final : public Desktop {
 public:
  explicit X11Desktop(std::shared_ptr<desktop::KeyState> keys);
  ~X11Desktop() override;

  PlatformInfo info() override;
  Frame screenshot() override;
  void click(double x, double y, bool right) override;
  void swipe(double x0, double y0, double x1, double y1, double seconds) override;
  void scroll(double x, double y, std::int32_t notches) override;
  void move_to(double x, double y) override;
  std::optional<Point> cursor_pos() override;
  bool cursor_in_corner() override;
  bool type_text(std::string_view text) override;
  void bag_in_use(bool active) override;
  bool roblox_in_front() override;
  void focus_roblox() override;
  bool roblox_open() override;
  std::optional<PixelRect> own_window_rect() override;
  void chat_button_seen(PixelRect rect) override;
  std::optional<double> seconds_since_key() override;
  std::vector<OcrLine> ocr(const Frame& image) override;
  void notify(NotifyKind kind) override;
  std::optional<std::string> save_picture(const std::vector<std::uint8_t>& png,
                                          std::string_view folder, std::string_view label) override;
  std::string machine_name() override;
  std::string os_text() override;
  void browser_logged_in() override;
  std::string diagnose_report() override;
  double screenshot_scale() override;

 private:
  std::shared_ptr<desktop::KeyState> keys_;
  // Shared by the operations, which may come from any thread; held only for
  // the X requests, never across the pauses between input events.
  std::shared_ptr<Connection> x_;
};

// Reads the keyboard on a connection of its own. While no key is down its
// wait sleeps until the server tells of a press, for at most `idle_limit`.
class X11KeyReader final : public desktop::KeyReader {
 public:
  explicit X11KeyReader(std::chrono::milliseconds idle_limit = std::chrono::seconds(1));
  ~X11KeyReader() override;
  desktop::KeySample read() override;
  void wait(std::chrono::milliseconds tick) override;

 private:
  struct Keys;
  std::chrono::milliseconds idle_limit_;
  std::unique_ptr<Connection> x_;
  std::unique_ptr<Keys> keys_;
};

// Recognises the text of a picture with this thread's Tesseract engine, made
// on the thread's first call; no lines on any failure.
std::vector<OcrLine> recognise(const Frame& image);

// "{PRETTY_NAME} (kernel {release})" from an os-release file's text.
std::string os_text_from(std::string_view os_release, std::string_view kernel);

}  // namespace quarv::x11
