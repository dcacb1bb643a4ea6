/*
 * Plays the screen, pointer and game window in memory, so a run can be driven and examined without
 * a real desktop. What the run does goes through the private `input`, which records it, moves the
 * pointer and then tells the attached game; `screenshot` fetches the next picture and, with a
 * game, keeps its scene, from which `ocr` later reads. One mutex guards the shared state, while
 * the public switches are atomics. The mutex is not recursive, so it is released before a game
 * hook, an OCR answer or a locking method of the class is called.
 */
#include "support/fake_desktop.h"

#include "desktop/platform.h"
#include "support/scene_ocr.h"

namespace quarv::test {

void PrintTo(const Input& input, std::ostream* os) {
  // Indexed by the numeric value of `Input::Kind`, so the order here must follow the enum.
  static const char* const names[] = {"click", "right click", "move", "scroll", "swipe", "type"};
  *os << names[int(input.kind)];
  switch (input.kind) {
    case Input::Kind::Type:
      *os << " \"" << input.text << "\"";
      break;
    case Input::Kind::Swipe:
      *os << " (" << input.at.x << ", " << input.at.y << ") to (" << input.to.x << ", " << input.to.y << ") in "
          << input.seconds << " s";
      break;
    default:
      *os << " (" << input.at.x << ", " << input.at.y << ")";
      if (input.kind == Input::Kind::Scroll) *os << " " << input.notches << " notches";
  }
}

FakeDesktop::FakeDesktop() : frames_{Frame(1280, 720)}, info_{"test", "Ctrl+Shift+H", 0.0, 0.15, false, true} {}

void FakeDesktop::show(Frame frame) {
  std::lock_guard lock(lock_);
  frames_ = {std::move(frame)};
  // Without a scene, `ocr` cannot go on reading text that has left the screen.
  scene_.reset();
}

void FakeDesktop::show(Painted scene) {
  std::lock_guard lock(lock_);
  frames_ = {scene.frame};
  scene_ = std::make_shared<const Painted>(std::move(scene));
}

void FakeDesktop::show_frames(std::vector<Frame> frames) {
  std::lock_guard lock(lock_);
  // `screenshot` and `cursor_in_corner` take the front of this list, so it must hold at least one
  // frame, if only a default one.
  if (frames.empty()) frames.emplace_back();
  frames_ = std::move(frames);
  scene_.reset();
}

void FakeDesktop::answer_ocr(OcrAnswer answer) {
  std::lock_guard lock(lock_);
  ocr_answer_ = std::move(answer);
}

void FakeDesktop::attach(std::shared_ptr<GameHook> game) {
  std::lock_guard lock(lock_);
  game_ = std::move(game);
}

std::shared_ptr<GameHook> FakeDesktop::game() const {
  std::lock_guard lock(lock_);
  return game_;
}

void FakeDesktop::set_touch(bool touch) {
  std::lock_guard lock(lock_);
  info_.touch = touch;
}

void FakeDesktop::set_cursor(std::optional<Point> at) {
  std::lock_guard lock(lock_);
  cursor_ = at;
}

void FakeDesktop::set_seconds_since_key(std::optional<double> seconds) {
  std::lock_guard lock(lock_);
  since_key_ = seconds;
}

void FakeDesktop::set_own_window(std::optional<PixelRect> rect) {
  std::lock_guard lock(lock_);
  own_window_ = rect;
}

void FakeDesktop::set_picture_answer(std::optional<std::string> answer) {
  std::lock_guard lock(lock_);
  picture_answer_ = std::move(answer);
}

void FakeDesktop::set_machine_name(std::string name) {
  std::lock_guard lock(lock_);
  machine_name_ = std::move(name);
}

DesktopRecord FakeDesktop::record() const {
  std::lock_guard lock(lock_);
  return record_;
}

void FakeDesktop::forget_record() {
  std::lock_guard lock(lock_);
  record_ = {};
}

void FakeDesktop::input(Input done, std::optional<Point> pointer_to) {
  std::shared_ptr<GameHook> game;
  {
    std::lock_guard lock(lock_);
    // The input is on record before the game reacts to it. Typing passes no point, which leaves
    // the pointer where it is.
    record_.inputs.push_back(done);
    if (pointer_to) cursor_ = pointer_to;
    game = game_;
  }
  // Called on a local copy of the pointer: the hook may call back into the desktop, and it stays
  // alive even if another thread attaches a different game meanwhile.
  if (game) game->input(done);
}

PlatformInfo FakeDesktop::info() {
  std::lock_guard lock(lock_);
  return info_;
}

Frame FakeDesktop::screenshot() {
  if (std::shared_ptr<GameHook> game = this->game()) {
    std::shared_ptr<const Painted> screen = game->screen();
    std::lock_guard lock(lock_);
    ++record_.screenshots;
    // From here on `ocr` answers from the scene whose frame is returned, even if the game has
    // moved on since.
    scene_ = screen;
    return screen->frame;
  }
  std::lock_guard lock(lock_);
  ++record_.screenshots;
  Frame next = frames_.front();
  // Frames A and B give A at the first call and B at each later one, since the last is not erased.
  if (frames_.size() > 1) frames_.erase(frames_.begin());
  return next;
}

void FakeDesktop::click(double x, double y, bool right) {
  input(right ? Input::right_click(x, y) : Input::click(x, y), Point{x, y});
}

void FakeDesktop::swipe(double x0, double y0, double x1, double y1, double seconds) {
  input(Input::swipe({x0, y0}, {x1, y1}, seconds), Point{x1, y1});
}

void FakeDesktop::scroll(double x, double y, std::int32_t notches) {
  input(Input::scroll(x, y, notches), Point{x, y});
}

void FakeDesktop::move_to(double x, double y) { input(Input::move(x, y), Point{x, y}); }

std::optional<Point> FakeDesktop::cursor_pos() {
  std::lock_guard lock(lock_);
  return cursor_;
}

bool FakeDesktop::cursor_in_corner() {
  if (in_corner) return true;
  // Both callbacks take the lock themselves, so holding it around this call would deadlock.
  return desktop::pointer_in_corner([this] { return cursor_pos(); },
                                    [this] {
                                      std::lock_guard lock(lock_);
                                      const Frame& screen = scene_ ? scene_->frame : frames_.front();
                                      return desktop::ScreenSize{double(screen.width), double(screen.height)};
                                    });
}

bool FakeDesktop::type_text(std::string_view text) {
  input(Input::type(std::string(text)), std::nullopt);
  return true;
}

void FakeDesktop::bag_in_use(bool active) {
  std::lock_guard lock(lock_);
  record_.bag_in_use.push_back(active);
}

bool FakeDesktop::roblox_in_front() { return roblox_open() && game_in_front; }

void FakeDesktop::focus_roblox() {
  {
    std::lock_guard lock(lock_);
    ++record_.focus_requests;
  }
  // The request counts even when the game is closed, but only an open game comes to the front.
  if (roblox_open()) game_in_front = true;
}

bool FakeDesktop::roblox_open() {
  std::shared_ptr<GameHook> game = this->game();
  return game_open && (!game || game->open());
}

std::optional<PixelRect> FakeDesktop::own_window_rect() {
  std::lock_guard lock(lock_);
  return own_window_;
}

void FakeDesktop::chat_button_seen(PixelRect rect) {
  std::lock_guard lock(lock_);
  record_.chat_buttons.push_back(rect);
}

std::optional<double> FakeDesktop::seconds_since_key() {
  std::lock_guard lock(lock_);
  return since_key_;
}

std::vector<OcrLine> FakeDesktop::ocr(const Frame& image) {
  OcrAnswer answer;
  std::shared_ptr<const Painted> scene;
  {
    std::lock_guard lock(lock_);
    ++record_.ocr_calls;
    record_.ocr_images.push_back({image.width, image.height});
    // Copies taken under the lock let the recognition run without it, so a slow answer blocks no
    // other thread and a new scene shown meanwhile leaves this one intact.
    answer = ocr_answer_;
    scene = scene_;
  }
  // As every desktop does: nothing to read in a picture this thin.
  if (image.width <= 1 || image.height <= 1) return {};
  // A scripted answer takes precedence even when it returns no lines; the scene is not asked then.
  if (answer) return answer(image);
  if (scene) return read_scene_text(*scene, image);
  return {};
}

void FakeDesktop::notify(NotifyKind kind) {
  std::lock_guard lock(lock_);
  record_.notifications.push_back(kind);
}

std::optional<std::string> FakeDesktop::save_picture(const std::vector<std::uint8_t>& png, std::string_view folder,
                                                     std::string_view label) {
  std::lock_guard lock(lock_);
  // Recorded whether the answer is a text or none, so the offer shows up either way.
  record_.pictures.push_back({png, std::string(folder), std::string(label)});
  return picture_answer_;
}

std::string FakeDesktop::machine_name() {
  std::lock_guard lock(lock_);
  return machine_name_;
}

std::string FakeDesktop::os_text() { return "Test OS"; }

void FakeDesktop::browser_logged_in() {
  std::lock_guard lock(lock_);
  ++record_.browser_logins;
}

std::string FakeDesktop::diagnose_report() { return ""; }

double FakeDesktop::screenshot_scale() { return 1.0; }

}  // namespace quarv::test
