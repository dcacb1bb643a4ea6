#pragma once
// The desktop of the tests: it serves a painted scene or a list of frames as
// the screen, answers text recognition, records everything the run does to
// the pointer, the keyboard and the user, and has switches for the screen
// corner, the game window and touch. Safe to use from several threads.
//
// Text recognition: a function the test gives answers every image; without
// one, a painted scene on the screen answers with the lines it holds inside
// the image, as a real engine would (support/scene_ocr.h tells how the image
// is placed on the scene and which lines are legible in it); otherwise there
// are no lines.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/desktop.h"
#include "support/scene_painter.h"

namespace quarv::test {

// One thing done with the pointer or the keyboard.
struct Input {
  enum class Kind { Click, RightClick, Move, Scroll, Swipe, Type };

  Kind kind;
  Point at;  // the point of a click, move or wheel turn; where a swipe starts
  Point to;  // where a swipe ends
  std::int32_t notches = 0;
  double seconds = 0;  // a swipe's duration
  std::string text;    // what was typed

  Input(Kind kind, Point at, Point to = {}, std::int32_t notches = 0, double seconds = 0, std::string text = {})
      : kind(kind), at(at), to(to), notches(notches), seconds(seconds), text(std::move(text)) {}

  static Input click(double x, double y) { return {Kind::Click, {x, y}}; }
  static Input right_click(double x, double y) { return {Kind::RightClick, {x, y}}; }
  static Input move(double x, double y) { return {Kind::Move, {x, y}}; }
  static Input scroll(double x, double y, std::int32_t notches) { return {Kind::Scroll, {x, y}, {}, notches}; }
  static Input swipe(Point from, Point to, double seconds) { return {Kind::Swipe, from, to, 0, seconds}; }
  static Input type(std::string text) { return {Kind::Type, {}, {}, 0, 0, std::move(text)}; }

  bool operator==(const Input&) const = default;
};
void PrintTo(const Input& input, std::ostream* os);

// A picture the run offered to the desktop's own store.
struct OfferedPicture {
  std::vector<std::uint8_t> png;
  std::string folder;
  std::string label;
};

// Everything the desktop was asked to do or told, in order.
struct DesktopRecord {
  std::vector<Input> inputs;
  std::vector<NotifyKind> notifications;
  std::vector<OfferedPicture> pictures;
  std::vector<bool> bag_in_use;
  std::vector<PixelRect> chat_buttons;
  // Width and height of every image handed to ocr.
  std::vector<std::array<std::uint32_t, 2>> ocr_images;
  int screenshots = 0;
  int ocr_calls = 0;
  int focus_requests = 0;
  int browser_logins = 0;
};

// A game behind the screen (support/scripted_game.h): asked for the screen at
// every screenshot and whether its window is open, told every input after it
// was recorded. Called with no lock of the desktop held.
class GameHook {
 public:
  virtual ~GameHook() = default;
  virtual std::shared_ptr<const Painted> screen() = 0;
  virtual bool open() = 0;
  virtual void input(const Input& done) = 0;
};

class FakeDesktop final : public Desktop {
 public:
  using OcrAnswer = std::function<std::vector<OcrLine>(const Frame& image)>;

  // A black 1280x720 screen with the game open and in front, the pointer in
  // its middle, no OCR lines, and the Windows platform values under the name
  // "test".
  FakeDesktop();

  // The screen from now on: one frame, or a painted scene (kept for the OCR
  // answer), or frames served one per screenshot with the last one repeating.
  void show(Frame frame);
  void show(Painted scene);
  void show_frames(std::vector<Frame> frames);
  // Scripted recognition, in place of the scene's; an empty function hands
  // recognition back to the scene.
  void answer_ocr(OcrAnswer answer);
  // The game from now on serves the screen (and the OCR of it), keeps the
  // game window open or closed, and answers the inputs; none takes it away.
  void attach(std::shared_ptr<GameHook> game);

  // The switches. `in_corner` puts the pointer in a corner wherever it is;
  // without it the pointer is in one where the desktop layers' own rule says
  // so, on the primary screen that the current frame shows (any other
  // monitor lies beyond its edges).
  std::atomic<bool> in_corner{false};
  std::atomic<bool> game_open{true};       // with a game attached, also only while it is open
  std::atomic<bool> game_in_front{true};  // focus_roblox brings an open game to the front
  void set_touch(bool touch);
  // Where the pointer is. None: it cannot be read (a locked screen), and
  // cursor_in_corner waits for it as the desktop layers do, until it can be
  // read or the run in engine::CURRENT_RUN stops.
  void set_cursor(std::optional<Point> at);
  void set_seconds_since_key(std::optional<double> seconds);
  void set_own_window(std::optional<PixelRect> rect);
  // What save_picture answers; none makes the caller write the file.
  void set_picture_answer(std::optional<std::string> answer);
  void set_machine_name(std::string name);

  DesktopRecord record() const;
  // Starts the record afresh (a long hunt keeps no history).
  void forget_record();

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
  std::optional<std::string> save_picture(const std::vector<std::uint8_t>& png, std::string_view folder,
                                          std::string_view label) override;
  std::string machine_name() override;
  std::string os_text() override;
  void browser_logged_in() override;
  std::string diagnose_report() override;
  double screenshot_scale() override;

 private:
  void input(Input done, std::optional<Point> pointer_to);
  std::shared_ptr<GameHook> game() const;

  mutable std::mutex lock_;
  std::vector<Frame> frames_;  // the first goes next; the last one stays
  std::shared_ptr<const Painted> scene_;  // shared with recognitions under way
  OcrAnswer ocr_answer_;
  std::shared_ptr<GameHook> game_;
  PlatformInfo info_;
  std::optional<Point> cursor_{Point{640, 360}};
  std::optional<double> since_key_;
  std::optional<PixelRect> own_window_;
  std::optional<std::string> picture_answer_;
  std::string machine_name_ = "TEST-PC (Test)";
  DesktopRecord record_;
};

}  // namespace quarv::test
