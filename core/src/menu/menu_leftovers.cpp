// Closing what the game leaves on the screen between encounters, one thing
// per call, and the loop that leaves the party screen and the backpack.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/util.h"
#include "image/layout.h"
#include "image/px.h"
#include "menu/menu.h"
#include "output/say.h"
#include "rules/rules.h"
#include "run/run_context.h"
#include "run/shared_state.h"
#include "vision/vision.h"

namespace quarv::menu {
namespace {

constexpr double LEAVING_SECONDS = 6.0;
constexpr double CHAT_EVERY = 3.0;
constexpr double AFTER_CARD = 1.0;
constexpr double AFTER_CLICK = 0.9;
constexpr double TITLE_SETTLE = 0.25;
constexpr double TITLE_STEADY = 4.0;  // pixels the backpack title may move between looks
constexpr Point PARK{0.06, 0.7};      // where the pointer waits, of the screen's size
constexpr Point PARTY_CLOSE{0.8, 0.89};
constexpr std::int32_t RED_PATCH_MIN = 3;

template <class Pred>
const OcrLine* first_line(const std::vector<OcrLine>& lines, Pred&& pred) {
  auto it = std::find_if(lines.begin(), lines.end(), pred);
  return it == lines.end() ? nullptr : &*it;
}

const OcrLine* line_reading(const std::vector<OcrLine>& lines, std::initializer_list<std::string_view> words) {
  return first_line(lines, [&](const OcrLine& l) {
    std::string text = rules::normalize(l.text);
    return std::find(words.begin(), words.end(), text) != words.end();
  });
}

// A red patch to the right of the box's lower half: the game's sign that
// the box waits for a click.
bool box_waits(const Frame& f, Point box) {
  std::int64_t w = f.width, h = f.height;
  PixelRect region{std::int32_t(6 * w / 10), layout::to_i32(box.y), std::int32_t(9 * w / 10), std::int32_t(h)};
  auto patches = px::find_blobs(px::red_mask(f, region));
  return std::any_of(patches.begin(), patches.end(),
                     [](const Blob& b) { return b.width() > RED_PATCH_MIN && b.height() > RED_PATCH_MIN; });
}

// Ours fainted and the game asks for the next one: its Send Out button when
// it shows, else the first card of a Pokemon that can still fight. False
// when none can.
OrFlow<bool> send_next_in(RunContext& ctx, const vision::ScreenText& s) {
  if (const OcrLine* out = line_reading(s.lines, {"shift", "switch", "sendout"})) {
    vision::trace(ctx, fmt::format("sending it out: \"{}\"", out->text));
    FLOW_TRY(ctx.click_at(out->x, out->y));
    return true;
  }
  std::vector<PartyCard> cards = find_party_cards(s.frame);
  auto next = std::find_if(cards.begin(), cards.end(), [](const PartyCard& c) { return !c.fainted; });
  if (next == cards.end()) {
    ctx.shared->say->status("  (every Pokemon has fainted)");
    return false;
  }
  ctx.shared->say->status(fmt::format("  yours fainted: sending in the next one (card {} of {})",
                                      next - cards.begin() + 1, cards.size()));
  Point at = next->centre();
  FLOW_TRY(ctx.click_at(at.x, at.y));
  FLOW_TRY(ctx.sleep(AFTER_CARD));
  return true;
}

// The party screen's Close; false when there is nothing to click.
OrFlow<bool> close_party(RunContext& ctx, const vision::ScreenText& s) {
  double w = s.frame.width, h = s.frame.height;
  std::optional<Point> at;
  if (const OcrLine* close = first_line(s.lines, [&](const OcrLine& l) { return is_close_label(l.text) && l.y > 0.6 * h; }))
    at = Point{close->x, close->y};
  else if (!find_party_cards(s.frame).empty())
    at = Point{PARTY_CLOSE.x * w, PARTY_CLOSE.y * h};
  else
    return false;
  vision::trace(ctx, "closing the Pokemon Party screen");
  FLOW_TRY(ctx.click_at(at->x, at->y));
  return true;
}

// The backpack's Close beside its title: the label, else the red button.
std::optional<Point> backpack_close(const vision::ScreenText& s, Point title) {
  double reach = double(s.frame.height / 12);
  if (const OcrLine* close = first_line(s.lines, [&](const OcrLine& l) {
        return is_close_label(l.text) && l.x > title.x && std::abs(l.y - title.y) < reach;
      }))
    return Point{close->x, close->y};
  return find_red_close_button(s.frame, title.x, title.y);
}

}  // namespace

OrFlow<bool> close_leftovers(RunContext& ctx) {
  vision::ScreenText s = vision::grab_and_read(ctx);
  if (const OcrLine* message = first_line(s.lines, [](const OcrLine& l) { return is_save_message(l.text); })) {
    FLOW_TRY(ctx.click_at(message->x, message->y));
    return true;
  }
  if (std::optional<Point> box = find_white_box(s.frame); box && box_waits(s.frame, *box)) {
    FLOW_TRY(ctx.click_at(box->x, box->y));
    return true;
  }
  if (party_screen_shown(s.lines) || line_reading(s.lines, {"backpack"}))
    return leave_party_and_backpack(ctx, LEAVING_SECONDS);
  if (menu_is_open(s.lines))
    if (std::optional<Point> button = find_menu_button(s.frame, s.lines)) {
      FLOW_TRY(ctx.click_at(button->x, button->y));
      return true;
    }
  return close_chat_overlay(ctx, s.frame, s.lines);
}

OrFlow<bool> leave_party_and_backpack(RunContext& ctx, double seconds) {
  double deadline = util::now_seconds() + seconds;
  bool acted = false;
  Point last_title{};
  bool title_seen = false;  // the backpack title's place is remembered
  for (;;) {
    if (util::now_seconds() >= deadline) return acted;
    vision::ScreenText s = vision::grab_and_read(ctx);
    double w = s.frame.width, h = s.frame.height;
    bool asked_next = std::any_of(s.lines.begin(), s.lines.end(),
                                  [](const OcrLine& l) { return unicode::to_lower(l.text).starts_with("choose your next"); });
    if (asked_next) {
      if (!FLOW_TRY(send_next_in(ctx, s))) return true;
    } else if (party_screen_shown(s.lines)) {
      if (!FLOW_TRY(close_party(ctx, s))) return true;
    } else if (const OcrLine* title = line_reading(s.lines, {"backpack"})) {
      Point at{title->x, title->y};
      bool steady = title_seen && std::abs(at.x - last_title.x) + std::abs(at.y - last_title.y) <= TITLE_STEADY;
      if (!steady) {
        // The backpack may still be sliding in: look again before aiming.
        FLOW_TRY(ctx.sleep(TITLE_SETTLE));
        last_title = at;
        title_seen = true;
        acted = true;
        continue;
      }
      std::optional<Point> close = backpack_close(s, at);
      if (!close) {
        vision::trace(ctx, "the backpack is open and its Close isn't found");
        return true;
      }
      vision::trace(ctx, "closing the backpack");
      FLOW_TRY(ctx.click_at(close->x, close->y));
      title_seen = false;
    } else {
      return acted;
    }
    FLOW_TRY(ctx.park_pointer(PARK.x * w, PARK.y * h));
    FLOW_TRY(ctx.sleep(AFTER_CLICK));
    acted = true;
  }
}

OrFlow<bool> close_chat_overlay(RunContext& ctx, const Frame& frame, const std::vector<OcrLine>& lines) {
  double now = util::now_seconds();
  if (now - ctx.last_chat_close < CHAT_EVERY) return false;
  int band = px::chat_band_state(frame);
  if (band == 0) return false;
  if (band == 2 && !std::any_of(lines.begin(), lines.end(), [](const OcrLine& l) {
        return unicode::to_lower(l.text).find("tap here to chat") != std::string::npos;
      }))
    return false;
  ctx.last_chat_close = now;
  std::optional<PixelRect> button = px::find_chat_button(frame);
  if (!button) {
    vision::trace(ctx, "the chat window is open over the game, and Roblox's chat button wasn't found");
    return false;
  }
  vision::trace(ctx, "the chat window is open over the game: closing it");
  FLOW_TRY(ctx.click_at(button->x1 - 0.6 * (button->y1 - button->y0), (button->y0 + button->y1) / 2.0));
  return true;
}

}  // namespace quarv::menu
