// Saving the game through its MENU: open it, click Save, read and click away
// the game's answer, close the MENU again. A small state machine over
// screenshots, with a deadline and a report when it gets stuck.
#include <charconv>

#include <fmt/format.h>

#include "base/re.h"
#include "base/unicode.h"
#include "base/util.h"
#include "image/reader.h"
#include "menu/menu.h"
#include "output/say.h"
#include "rules/rules.h"
#include "run/run_context.h"
#include "run/shared_state.h"
#include "vision/vision.h"

namespace quarv::menu {
namespace {

constexpr double SAVE_DEADLINE = 45;
constexpr double MENU_RECLICK = 2.0;  // the MENU did not open or close: click its button again
constexpr double AFTER_ANSWER = 0.3;
constexpr double ANSWER_WAIT_BY_SPOTS = 2.5;
constexpr double ANSWER_WAIT = 4.0;
constexpr int MAX_RECLICKS = 2;
constexpr std::size_t REPORT_CHARS = 300;

enum class Step { Save, Message, Close, Closed };

// "Save successful!" is a success; "Save unsuccessful." and "Save was not
// successful" hold the word too and say the opposite.
const Regex& SUCCESSFUL_RE = *new Regex(R"((?i)\bsuccessful)");
const Regex& NEGATION_RE = *new Regex(R"((?i)\b(?:not|never|cannot)\b|n['’]t\b)");

bool says_saved(std::string_view text) { return SUCCESSFUL_RE.find(text) && !NEGATION_RE.find(text); }

std::string_view step_name(Step s) {
  switch (s) {
    case Step::Save: return "save";
    case Step::Message: return "message";
    case Step::Close: return "close";
    case Step::Closed: return "closed";
  }
  return "?";
}

class SaveAttempt {
 public:
  explicit SaveAttempt(RunContext& ctx) : ctx_(ctx) {}

  OrFlow<bool> run(double menu_wait) {
    if (vision::find_mute(ctx_, vision::grab(ctx_), std::nullopt)) return false;
    if (!FLOW_TRY(start(menu_wait))) return false;
    double deadline = util::now_seconds() + SAVE_DEADLINE;
    for (;;) {
      if (util::now_seconds() >= deadline) return report_stuck();
      FLOW_TRY(ctx_.sleep(ctx_.platform.step_delay));
      shot_ = vision::grab(ctx_);
      // A wild battle that came meanwhile ends the attempt with what it got:
      // its screen is no MENU to work, and its panels read as the white box.
      if (vision::find_mute(ctx_, shot_, std::nullopt)) return saved_;
      lines_ = vision::read_screen_text(ctx_, shot_);
      if (FLOW_TRY(close_chat_overlay(ctx_, shot_, lines_))) continue;
      if (step_ == Step::Save) {
        FLOW_TRY(click_save());
      } else if (step_ == Step::Message) {
        FLOW_TRY(take_answer());
      }
      if (step_ != Step::Close && step_ != Step::Closed) continue;
      if (answer_showing()) {
        back_ = step_;  // an answer came late: click it away first
        step_ = Step::Message;
      } else if (step_ == Step::Close) {
        FLOW_TRY(close_menu());
      } else if (!menu_is_open(lines_)) {
        return saved_;
      } else if (util::now_seconds() - close_click_at_ > MENU_RECLICK) {
        step_ = Step::Close;
      }
    }
  }

 private:
  // Opens the MENU and clicks Save from the spots, else opens the MENU by
  // reading the screen. False when the MENU cannot be found.
  OrFlow<bool> start(double menu_wait) {
    if (FLOW_TRY(open_by_spots(ctx_, SAVE_SPOT, "save"))) {
      by_spots_ = true;
      save_click_at_ = util::now_seconds();
      step_ = Step::Message;
      return true;
    }
    Frame shot = vision::grab(ctx_);
    if (menu_is_open(vision::read_screen_text(ctx_, shot))) return true;
    std::optional<Point> button = FLOW_TRY(wait_for_menu_button(ctx_, menu_wait));
    if (!button) return false;
    FLOW_TRY(click_menu(*button));
    return true;
  }

  Carry click_menu(Point at) {
    vision::trace(ctx_, fmt::format("save: MENU at ({:.0f}, {:.0f})", at.x, at.y));
    FLOW_TRY(ctx_.click_at(at.x, at.y));
    menu_point_ = at;
    menu_click_at_ = util::now_seconds();
    return {};
  }

  // Clicks the open MENU's Save label, or opens the MENU.
  Carry click_save() {
    bool open = menu_is_open(lines_);
    const OcrLine* save = nullptr;
    for (const OcrLine& l : lines_)
      if (rules::normalize(l.text) == SAVE_SPOT) {
        save = &l;
        break;
      }
    if (save && open) {
      Point at = label_click_spot(save->x, save->y, lines_, shot_.height);
      vision::trace(ctx_, fmt::format("save: clicking Save at ({:.0f}, {:.0f})", at.x, at.y));
      FLOW_TRY(ctx_.click_at(at.x, at.y));
      record_menu_spots(ctx_, shot_, lines_, menu_point_);
      save_click_at_ = util::now_seconds();
      step_ = Step::Message;
    } else if (!open && util::now_seconds() - menu_click_at_ > MENU_RECLICK) {
      if (std::optional<Point> button = find_menu_button(shot_, lines_)) FLOW_TRY(click_menu(*button));
    }
    return {};
  }

  const OcrLine* save_message() const {
    for (const OcrLine& l : lines_)
      if (is_save_message(l.text)) return &l;
    return nullptr;
  }

  bool answer_showing() const { return save_message() || find_white_box(shot_); }

  // Reads the game's answer and clicks it away; once it is gone, back to
  // where the attempt was; without one for too long, Save again.
  Carry take_answer() {
    const OcrLine* message = save_message();
    std::optional<Point> box = find_white_box(shot_);
    if (message) {
      if (!answer_clicked_) vision::trace(ctx_, fmt::format("save: the game says \"{}\"", message->text));
      if (auto wait = reader::SAVE_WAIT_RE.captures(message->text)) {
        std::string_view digits = (*wait)[1];
        std::uint64_t seconds = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
        if (error == std::errc() && end == digits.data() + digits.size()) ctx_.save_wait = seconds;
      }
      if (says_saved(message->text)) saved_ = true;
    }
    if (message || box) {
      Point at = box ? *box : Point{message->x, message->y};
      if (!answer_clicked_ && !message) vision::trace(ctx_, "save: the game's white box is up");
      FLOW_TRY(ctx_.click_at(at.x, at.y));
      FLOW_TRY(ctx_.sleep(AFTER_ANSWER));
      answer_clicked_ = true;
    } else if (answer_clicked_) {
      step_ = back_;
    } else {
      double allowed = by_spots_ && reclicks_ == 0 ? ANSWER_WAIT_BY_SPOTS : ANSWER_WAIT;
      if (util::now_seconds() - save_click_at_ > allowed && reclicks_ < MAX_RECLICKS) {
        ++reclicks_;
        vision::trace(ctx_, "save: no message yet, clicking Save again");
        step_ = Step::Save;
      }
    }
    return {};
  }

  Carry close_menu() {
    if (!menu_is_open(lines_)) return {};
    std::optional<Point> button = find_menu_button(shot_, lines_);
    if (!button) return {};
    vision::trace(ctx_, "save: closing the menu");
    FLOW_TRY(ctx_.click_at(button->x, button->y));
    close_click_at_ = util::now_seconds();
    step_ = Step::Closed;
    return {};
  }

  bool report_stuck() {
    std::string name(step_name(step_));
    std::string where = shot_.empty() ? "" : ctx_.save_debug_shot(shot_, fmt::format("save-stuck-at-{}", name));
    std::string read;
    for (const OcrLine& l : lines_) read += (read.empty() ? "" : ", ") + l.text;
    ctx_.shared->say->status(fmt::format("  (saving got stuck at \"{}\": {}, read: {})", name, where,
                                         unicode::take_chars(read, REPORT_CHARS)));
    return saved_;
  }

  RunContext& ctx_;
  Step step_ = Step::Save;
  Step back_ = Step::Close;
  Frame shot_;
  std::vector<OcrLine> lines_;
  bool saved_ = false;
  bool answer_clicked_ = false;
  int reclicks_ = 0;
  bool by_spots_ = false;
  double save_click_at_ = 0;
  double menu_click_at_ = 0;  // long past until the attempt clicks the MENU button
  double close_click_at_ = 0;
  std::optional<Point> menu_point_;
};

}  // namespace

OrFlow<bool> save_game(RunContext& ctx, double menu_wait) { return SaveAttempt(ctx).run(menu_wait); }

}  // namespace quarv::menu
