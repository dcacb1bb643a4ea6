#pragma once
// The desktop on Windows: GDI capture of the primary screen, synthesized
// input, the game window found by its title, the Windows Runtime's text
// recognition, system sounds. The Win32 types stay in the .cpp files.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/desktop.h"
#include "desktop/keys.h"
#include "desktop/ocr_words.h"

namespace quarv::win {

class WinDesktop final : public Desktop {
 public:
  explicit WinDesktop(std::shared_ptr<desktop::KeyState> keys);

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
};

// Reads the keyboard with GetAsyncKeyState.
class WinKeyReader final : public desktop::KeyReader {
 public:
  desktop::KeySample read() override;
};

// Makes the process per-monitor DPI aware, so that screen pixels are real
// pixels; a process that was made aware already stays as it is, and so does
// one on a Windows without the call (before Windows 10 1703).
void make_dpi_aware();

// The system's DPI as the screen's device context tells it: what the
// diagnosis shows where GetDpiForSystem is missing (before Windows 10 1607).
std::uint32_t screen_dc_dpi();

// ---- Pure parts, tested on their own ----

// A screen pixel as SendInput's absolute coordinate on an axis of `size`
// pixels: v * 65535 / max(size - 1, 1), rounded half away from zero,
// saturated to 32 bits; NaN gives 0.
std::int32_t to_absolute(double v, int size);

// "Windows {} (build {})": a major version 10 from build 22000 on is 11.
std::string os_text_for(unsigned long major, unsigned long build);

// The text engine as recognition sees it, so that all but the engine's own
// call can be tried without one.
class OcrEngine {
 public:
  virtual ~OcrEngine() = default;
  // The largest width or height it takes; none when it cannot say.
  virtual std::optional<std::uint32_t> max_dimension() = 0;
  // The words of each line of a BGRA picture, in the engine's order; none on
  // any failure.
  virtual std::optional<std::vector<std::vector<desktop::OcrWord>>> recognise(
      const std::vector<std::uint8_t>& bgra, std::uint32_t width, std::uint32_t height) = 0;
};

// The size a picture is recognised at: scaled by max / max(width, height) when
// it is larger than `max`, truncated; unchanged otherwise.
struct Size {
  std::uint32_t width = 0, height = 0;
  bool operator==(const Size&) const = default;
};
Size ocr_size(std::uint32_t width, std::uint32_t height, double max);

// RGB to B, G, R, 255.
std::vector<std::uint8_t> to_bgra(const Frame& image);

// Recognises a picture with `engine`: scaled down to its limit (10000 when it
// cannot say), nothing for pictures under 2 pixels wide or high, the words
// grouped into lines whose centres are fractions of the picture.
std::vector<OcrLine> recognise_with(OcrEngine& engine, const Frame& image);

// A thread's text engine, and whether it reads English.
struct ThreadOcr {
  OcrEngine* engine = nullptr;  // none: no engine for any language
  bool english = false;
};

// This thread's Windows Runtime engine, made on the thread's first call
// ("en-US", else the user's profile languages); none when there is none,
// and then never tried again on this thread.
ThreadOcr thread_ocr_engine();

// Recognises with a thread's engine, and tells the current run once what it
// lacks: any engine (Wine, a Windows without a recognizer), or English (a
// Windows set up in another language, whose recognizer reads the names wrong).
std::vector<OcrLine> recognise_telling(ThreadOcr ocr, const Frame& image);

}  // namespace quarv::win
