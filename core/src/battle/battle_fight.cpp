// The fight menu: waiting for the battle menu, using a move by its name, and
// backing out of the move list.
#include <algorithm>
#include <cmath>
#include <compare>
#include <optional>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/util.h"
#include "battle/battle.h"
#include "image/px.h"
#include "image/reader.h"
#include "menu/menu.h"
#include "run/run_context.h"
#include "vision/vision.h"

namespace quarv::battle {
namespace {

// All durations here are in seconds. wait_for_battle_menu gives up after MENU_WAIT, but a
// successful leave pushes its deadline back, never beyond MENU_WAIT_LIMIT from the start.
constexpr double MENU_WAIT = 4;
constexpr double MENU_WAIT_LIMIT = 20;
constexpr double LEAVE_EVERY = 0.8;
constexpr double LEAVING_SECONDS = 5;
constexpr double LIST_OPENS = 0.7;
constexpr double SPOT_CLICK_SETTLES = 1.2;
constexpr double FIND_MOVE_FOR = 6;
constexpr double CONFIRM_FOR = 2.5;
constexpr double CONFIRM_EVERY = 0.3;
constexpr double BACK_FOR = 6;
constexpr double BACK_EVERY = 0.6;
// Distances on the move list, in reference units (times the vertical factor).
constexpr double SAME_ROW = 15;
// Both bounds are exclusive and scale with v: at v = 1.5 a PP line has to lie more than 30 and
// less than 180 below the move's name.
constexpr double PP_BELOW_FROM = 20;
constexpr double PP_BELOW_TO = 120;
constexpr double SAME_PLACE_X = 30;

// After a click the pointer waits off the buttons; in a corner it is the
// user's emergency stop.
Carry click_and_park(RunContext& ctx, const Layout& layout, double x, double y) {
  // If the click ends in a flow, FLOW_TRY returns it at once and the pointer is not parked.
  FLOW_TRY(ctx.click_at(x, y));
  Point park = layout.screen_point(PARK_POINT.x, PARK_POINT.y);
  return ctx.park_pointer(park.x, park.y);
}

// Case is ignored, but the whole text must match: a stray blank or extra letter in the recognised
// line makes it a different name.
bool same_name(std::string_view a, std::string_view b) { return unicode::to_lower(a) == unicode::to_lower(b); }

// The result points into `lines`, so it is valid just as long as that vector lives unchanged. With
// duplicates the first in reading order wins; null means no match.
const OcrLine* first_named(const std::vector<OcrLine>& lines, std::string_view name) {
  auto it = std::find_if(lines.begin(), lines.end(), [&](const OcrLine& l) { return same_name(l.text, name); });
  return it == lines.end() ? nullptr : &*it;
}

// A remembered spot: an array whose first two elements are numbers.
std::optional<Point> spot_point(const std::optional<Json>& spot) {
  // The size is tested before the elements are indexed. A null coordinate, as spot_json writes for
  // a non-finite value, fails is_number, so such a spot counts as not remembered.
  if (!spot || !spot->is_array() || spot->size() < 2 || !(*spot)[0].is_number() || !(*spot)[1].is_number())
    return std::nullopt;
  return Point{(*spot)[0].get<double>(), (*spot)[1].get<double>()};
}

Json spot_json(const OcrLine& line) {
  auto coordinate = [](double v) { return std::isfinite(v) ? Json(v) : Json(); };
  return Json::array({coordinate(line.x), coordinate(line.y)});
}

// The name goes in with its case as given, so "move:Ember" and "move:ember" are different keys
// even though same_name treats the two names as equal.
std::string spot_key(std::string_view name) { return fmt::format("move:{}", name); }

// The PP read for the move under `target`: the names of its row and the PP
// below them pair up left to right when there are as many of each.
std::optional<std::int64_t> pp_of(const std::vector<OcrLine>& lines, const OcrLine& target, double v) {
  std::vector<double> row;
  for (const OcrLine& l : lines)
    if (std::abs(l.y - target.y) < SAME_ROW * v && !reader::DIGIT_RE.find(l.text)) row.push_back(l.x);
  // strong_order ranks every double, NaN included, which keeps the comparator valid for std::sort;
  // a plain < would not.
  std::sort(row.begin(), row.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });

  std::vector<const OcrLine*> by_x;
  for (const OcrLine& l : lines) by_x.push_back(&l);
  std::stable_sort(by_x.begin(), by_x.end(),
                   [](const OcrLine* a, const OcrLine* b) { return std::strong_order(a->x, b->x) < 0; });
  std::vector<std::int64_t> pp;
  // One line may hold several pairs, and read_pp returns them left to right, so going through the
  // lines by x keeps the whole PP list in column order.
  for (const OcrLine* l : by_x) {
    double below = l->y - target.y;
    if (below > PP_BELOW_FROM * v && below < PP_BELOW_TO * v)
      for (std::int64_t left : read_pp(l->text)) pp.push_back(left);
  }

  // Exact comparison works because target.x comes unchanged from one of these lines. With names at
  // x 100, 300 and 500 and a target at 300, the index is 1 and the second PP is returned.
  auto own = std::find(row.begin(), row.end(), target.x);
  // One unread PP would shift the ones after it, so unequal counts give no answer. A target with a
  // digit in its name is left out of `row` and also ends here.
  if (own == row.end() || row.size() != pp.size()) return std::nullopt;
  return pp[std::size_t(own - row.begin())];
}

// Remembers where the move and the catch plan's own moves stand on the list.
void remember_spots(RunContext& ctx, const vision::ScreenText& s, std::string_view name) {
  const Config& config = ctx.shared->config;
  for (const std::string& text :
       {std::string(name), config.catch_text("sleep_move"), config.catch_text("guard_move")}) {
    // An empty name would otherwise match a line whose text is empty. The spots are stored under
    // the size of the frame they were read from, because use_move looks them up by frame size.
    if (text.empty()) continue;
    if (const OcrLine* line = first_named(s.lines, text))
      ctx.set_menu_spot(s.frame.width, s.frame.height, spot_key(text), spot_json(*line));
  }
}

// The list still showing: Back, and the move where it was.
bool list_still_up(const std::vector<OcrLine>& lines, std::string_view name, const OcrLine& target, double v) {
  bool move_there = std::any_of(lines.begin(), lines.end(), [&](const OcrLine& l) {
    return same_name(l.text, name) && std::abs(l.x - target.x) < SAME_PLACE_X * v &&
           std::abs(l.y - target.y) < SAME_ROW * v;
  });
  return move_there && has_back_line(lines);
}

// NoPp is returned whether or not leave_move_list got back in time, and it covers both a PP read
// as zero and a click that did not register.
OrFlow<MoveUse> give_up_on(RunContext& ctx, const Layout& layout, std::string_view why) {
  vision::trace(ctx, why);
  FLOW_TRY(leave_move_list(ctx, layout));
  return MoveUse::NoPp;
}

OrFlow<MoveUse> use_remembered_spot(RunContext& ctx, const Layout& layout, std::string_view name, Point spot) {
  // This path clicks without first reading the list, so a fixed pause has to give it time to open.
  FLOW_TRY(ctx.sleep(LIST_OPENS));
  vision::trace(ctx, fmt::format("fight: {} (the spot from the debug run)", name));
  // No PP is read here, so a count left from an earlier move must not pass for this one's.
  ctx.used_move_pp.reset();
  FLOW_TRY(click_and_park(ctx, layout, spot.x, spot.y));
  FLOW_TRY(ctx.sleep(SPOT_CLICK_SETTLES));
  vision::ScreenText s = vision::grab_and_read(ctx);
  // Back without Fight means the move list is still open. A Fight line counts as having left the
  // list, even if Back was read too.
  if (!has_back_line(s.lines) || has_fight_line(s.lines)) return MoveUse::Used;
  return give_up_on(ctx, layout, fmt::format("fight: {} didn't take (no PP left?), back", name));
}

}  // namespace

std::string_view move_use_text(MoveUse use) {
  switch (use) {
    case MoveUse::Used: return "used";
    case MoveUse::NoPp: return "no pp";
    case MoveUse::NoMenu: return "no menu";
  }
  return "?";
}

Carry wait_for_battle_menu(RunContext& ctx, const Layout& layout) {
  double start = util::now_seconds();
  double deadline = start + MENU_WAIT;
  std::optional<double> last_leave;  // none: the leaver has not been tried
  for (;;) {
    // The deadline is tested before each look, so running out of time is reported as the battle
    // being over.
    double now = util::now_seconds();
    if (now >= deadline) return Flow::BattleOver;
    Look look = vision::look(ctx, layout.mute);
    if (look.layout && px::battle_menu_up(look.frame, *look.layout)) return {};
    // The leaver is tried just when no layout was found. The interval counts from the start of the
    // previous try, so a try longer than LEAVE_EVERY can be followed by another on the next such
    // look.
    if (!look.layout && (!last_leave || util::now_seconds() - *last_leave > LEAVE_EVERY)) {
      last_leave = util::now_seconds();
      if (FLOW_TRY(menu::leave_party_and_backpack(ctx, LEAVING_SECONDS))) {
        // A leave that succeeds 3 s in moves the deadline from 4 s to 7 s; one at 18 s would give
        // 22 s and is cut to 20 s. The cap keeps repeated leaves from extending the wait for ever.
        deadline = std::min(std::max(deadline, util::now_seconds() + MENU_WAIT), start + MENU_WAIT_LIMIT);
        continue;
      }
    }
    FLOW_TRY(ctx.sleep(ctx.platform.step_delay));
  }
}

OrFlow<MoveUse> use_move(RunContext& ctx, const Layout& layout, std::string_view name) {
  FLOW_TRY(wait_for_battle_menu(ctx, layout));
  Point fight = layout.screen_point(FIGHT_BUTTON.x, FIGHT_BUTTON.y);
  FLOW_TRY(click_and_park(ctx, layout, fight.x, fight.y));

  // Grabbed for its size, which is part of the key for remembered spots. A debug run skips the
  // lookup and searches the list, which refreshes the spots through remember_spots.
  Frame shot = vision::grab(ctx);
  if (!ctx.debug_run_active)
    if (std::optional<Point> spot = spot_point(ctx.menu_spot(shot.width, shot.height, spot_key(name))))
      return use_remembered_spot(ctx, layout, name, *spot);

  // Find the move on the list.
  double v = layout.calibration.sy * layout.scale;
  // `s` lives outside the loop because `target` points into its lines.
  vision::ScreenText s;
  const OcrLine* target = nullptr;
  for (double deadline = util::now_seconds() + FIND_MOVE_FOR; !target;) {
    if (util::now_seconds() >= deadline) {
      vision::trace(ctx, fmt::format("fight: didn't find {} in the move menu", name));
      return MoveUse::NoMenu;
    }
    FLOW_TRY(ctx.sleep(ctx.platform.step_delay));
    s = vision::grab_and_read(ctx);
    // After an overlay was closed these lines are out of date, so the next turn reads the screen
    // again.
    if (FLOW_TRY(menu::close_chat_overlay(ctx, s.frame, s.lines))) continue;
    target = first_named(s.lines, name);
  }
  OcrLine at = *target;

  std::optional<std::int64_t> pp = pp_of(s.lines, at, v);
  // An unread PP is not equal to 0, so the move is still tried. Only a zero that was really read
  // stops it, before any spot is stored.
  if (pp == 0) return give_up_on(ctx, layout, fmt::format("fight: {} has no PP left, back", name));
  remember_spots(ctx, s, name);
  vision::trace(ctx, fmt::format("fight: {}{}", name, pp ? fmt::format(" ({} PP)", *pp) : ""));
  ctx.used_move_pp = pp;
  FLOW_TRY(click_and_park(ctx, layout, at.x, at.y));

  // Confirm: the list gone (or nothing to read at all) means the move was taken.
  for (double until = util::now_seconds() + CONFIRM_FOR;;) {
    // With a pause of 0.3 s before each reading, 2.5 s allows nine readings at most. A single one
    // without the move or without Back ends the wait as Used.
    if (util::now_seconds() >= until)
      return give_up_on(ctx, layout, fmt::format("fight: {} didn't take (no PP left?), back", name));
    FLOW_TRY(ctx.sleep(CONFIRM_EVERY));
    if (!list_still_up(vision::grab_and_read(ctx).lines, name, at, v)) return MoveUse::Used;
  }
}

OrFlow<bool> leave_move_list(RunContext& ctx, const Layout& layout) {
  for (double deadline = util::now_seconds() + BACK_FOR;;) {
    if (util::now_seconds() >= deadline) {
      vision::trace(ctx, "fight: still not back from the move list");
      return false;
    }
    Frame shot = vision::grab(ctx);
    // The pixel test comes first, so no text has to be read once the battle menu is back.
    if (px::battle_menu_up(shot, layout)) return true;
    std::vector<OcrLine> lines = vision::read_screen_text(ctx, shot);
    if (FLOW_TRY(menu::close_chat_overlay(ctx, shot, lines))) continue;
    auto back = std::find_if(lines.begin(), lines.end(),
                             [](const OcrLine& l) { return unicode::to_lower(l.text) == "back"; });
    // Without a Back line nothing is clicked; the loop pauses and looks again until BACK_FOR runs
    // out.
    if (back != lines.end()) FLOW_TRY(click_and_park(ctx, layout, back->x, back->y));
    FLOW_TRY(ctx.sleep(BACK_EVERY));
  }
}

}  // namespace quarv::battle
