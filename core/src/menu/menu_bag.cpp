// Using a backpack item, blind from the spots the debug run learned when
// they are all known, else by reading the screen; and the debug run's
// learning of those spots.
#include <algorithm>

#include <fmt/format.h>

#include "base/util.h"
#include "battle/battle.h"
#include "image/reader.h"
#include "menu/menu.h"
#include "rules/rules.h"
#include "run/run_context.h"
#include "vision/vision.h"

namespace quarv::menu {
namespace {

// Uses a backpack item, or learns where the clicks for one belong. use_bag_item takes the
// preferred ball out of the context, marks the bag as in use and hands over to use_with_attempts,
// which outside a debug run tries use_by_spots first and falls back to use_item_by_reading.
// learn_bag_spots stores tab, row and favorite spots under the frame's size, and quick_spots asks
// for them by that same size; the Use and party spots come from the reading way. An ok result
// without a name means the item wasn't used.
constexpr RefPoint BAG_BUTTON{1206, 1070};
constexpr RefPoint BAG_PARK{150, 800};
constexpr int BATTLE_ATTEMPTS = 3;
constexpr double RETRY_WAIT = 0.6;
constexpr double AFTER_BAG = 1.0, BETWEEN_CLICKS = 0.6, BEFORE_TARGET = 1.3, AFTER_TARGET = 0.8;
constexpr double LEARN_SECONDS = 8.0, LEARN_ITEMS_SECONDS = 3.0;

using Used = OrFlow<std::optional<std::string>>;

struct QuickSpots {
  std::string name;  // the item the spots are for
  Point tab, row, use;
  std::optional<Point> target;
};

// Every spot the quick way needs, or none when one is missing.
std::optional<QuickSpots> quick_spots(RunContext& ctx, std::uint32_t w, std::uint32_t h, std::string_view tab,
                                      std::string_view item, std::optional<std::string_view> target,
                                      std::string_view preferred, bool in_battle) {
  QuickSpots s{std::string(item), {}, {}, {}, {}};
  // A preferred ball counts only when a favorite flag was stored for it. True swaps the name, so
  // the row and Use spots below are asked for the preferred ball; false keeps the item. With no
  // flag it is unknown which ball to throw, so the blind way is given up.
  if (!preferred.empty() && rules::normalize(preferred) != rules::normalize(item)) {
    std::optional<Json> fav = ctx.menu_spot(w, h, fav_key(preferred));
    if (!fav || !fav->is_boolean()) return std::nullopt;
    if (fav->get<bool>()) s.name = std::string(preferred);
  }
  std::optional<Point> tab_at = spot_point(ctx.menu_spot(w, h, bagtab_key(tab)));
  std::optional<Point> row_at = spot_point(ctx.menu_spot(w, h, row_key(tab, s.name)));
  if (!tab_at || !row_at) return std::nullopt;
  // The Use spot stored for this very item goes first, then the one stored for the whole tab,
  // which any item used from that tab leaves behind.
  std::optional<Point> use_at = spot_point(ctx.menu_spot(w, h, use_key(tab, s.name)));
  if (!use_at) use_at = spot_point(ctx.menu_spot(w, h, use_key(tab)));
  if (!use_at) return std::nullopt;
  if (target) {
    s.target = spot_point(ctx.menu_spot(w, h, party_key(in_battle, *target)));
    if (!s.target) return std::nullopt;
  }
  s.tab = *tab_at;
  s.row = *row_at;
  s.use = *use_at;
  return s;
}

// The clicks without looking; none when a spot is missing.
Used use_by_spots(RunContext& ctx, const Layout& layout, std::string_view tab, std::string_view item,
                  std::optional<std::string_view> target, std::string_view preferred, bool in_battle) {
  // The picture is taken for its size alone, as spots are looked up by width and height. The
  // lookup comes before the first click, so a missing spot leaves the screen untouched for the
  // reading that follows.
  Frame shot = vision::grab(ctx);
  std::optional<QuickSpots> s = quick_spots(ctx, shot.width, shot.height, tab, item, target, preferred, in_battle);
  if (!s) return std::optional<std::string>();
  if (in_battle) {
    FLOW_TRY(battle::wait_for_battle_menu(ctx, layout));
    vision::trace(ctx, fmt::format("bag: opening it for {} (the spots from the debug run)", s->name));
    Point bag = layout.screen_point(BAG_BUTTON.x, BAG_BUTTON.y);
    FLOW_TRY(ctx.click_at(bag.x, bag.y));
    FLOW_TRY(ctx.sleep(AFTER_BAG));
  }
  // Outside battle nothing above opened the backpack, so it has to be open by now. Nothing is
  // checked between the clicks: in battle with a target the waits add up to 1.0 + 0.6 + 0.6 + 1.3
  // + 0.8 = 4.3 seconds.
  FLOW_TRY(ctx.click_at(s->tab.x, s->tab.y));
  FLOW_TRY(ctx.sleep(BETWEEN_CLICKS));
  FLOW_TRY(ctx.click_at(s->row.x, s->row.y));
  FLOW_TRY(ctx.sleep(BETWEEN_CLICKS));
  FLOW_TRY(ctx.click_at(s->use.x, s->use.y));
  Point park = layout.screen_point(BAG_PARK.x, BAG_PARK.y);
  FLOW_TRY(ctx.park_pointer(park.x, park.y));
  if (s->target) {
    FLOW_TRY(ctx.sleep(BEFORE_TARGET));
    FLOW_TRY(ctx.click_at(s->target->x, s->target->y));
    FLOW_TRY(ctx.sleep(AFTER_TARGET));
  }
  return std::optional<std::string>(s->name);
}

Used use_with_attempts(RunContext& ctx, const Layout& layout, std::string_view tab, std::string_view item,
                       std::optional<std::string_view> target, std::string_view preferred, bool in_battle) {
  // A debug run skips the stored spots, so that each use goes through the reading, which stores
  // them anew.
  if (!ctx.debug_run_active) {
    std::optional<std::string> used = FLOW_TRY(use_by_spots(ctx, layout, tab, item, target, preferred, in_battle));
    if (used) return used;
  }
  int attempts = in_battle ? BATTLE_ATTEMPTS : 1;
  for (int k = 1; k <= attempts; ++k) {
    if (k > 1) {
      vision::trace(ctx, fmt::format("bag: trying again for the {} ({} of 3)", item, k));
      FLOW_TRY(ctx.sleep(RETRY_WAIT));
    }
    // Cleared before each attempt, or a name left from an earlier use could end the loop below
    // after its first failure.
    ctx.bag_missing_item.clear();
    std::optional<std::string> used =
        FLOW_TRY(use_item_by_reading(ctx, layout, tab, item, target, preferred, in_battle));
    if (used) return used;
    if (ctx.bag_missing_item == item) break;  // the backpack has none: trying again won't find one
  }
  return std::optional<std::string>();
}

// The lines left of the bound that name the item, the upper first.
const OcrLine* item_row(const std::vector<OcrLine>& lines, std::string_view item, double bound) {
  const OcrLine* row = nullptr;
  for (const OcrLine& l : lines)
    if (is_named_line_left_of(l, item, bound) && (!row || l.y < row->y)) row = &l;
  return row;
}

}  // namespace

OrFlow<std::optional<std::string>> use_bag_item(RunContext& ctx, const Layout& layout, std::string_view tab,
                                                std::string_view item, std::optional<std::string_view> target,
                                                bool in_battle) {
  ctx.desktop->bag_in_use(true);
  // Taking the preferred ball out empties the field, so the preference holds for one use, even one
  // that fails.
  std::string preferred = std::exchange(ctx.preferred_ball, {});
  // The result is kept in a variable instead of going through FLOW_TRY, so that bag_in_use(false)
  // is reached on a failure too.
  Used result = use_with_attempts(ctx, layout, tab, item, target, preferred, in_battle);
  ctx.desktop->bag_in_use(false);
  if (result.ok() && *result) ctx.last_bag_item = **result;
  return result;
}

OrFlow<std::vector<std::pair<std::string, bool>>> learn_bag_spots(RunContext& ctx, const Layout& layout,
                                                                  std::string_view tab,
                                                                  const std::vector<std::string>& items) {
  struct Snapshot {
    std::vector<bool> marked;
    std::uint32_t width = 0, height = 0;
    std::vector<OcrLine> lines;
  };
  double bound = list_bound(layout);
  double start = util::now_seconds();
  bool tab_clicked = false;
  std::optional<Snapshot> snapshot;
  std::vector<OcrLine> previous;
  // Two stages share these 8 seconds: the first steady reading that shows the tab clicks it, and
  // later ones wait for count labels, the sign that the item list is there. If the tab never
  // shows, no snapshot is made and no spot is stored.
  while (util::now_seconds() < start + LEARN_SECONDS) {
    FLOW_TRY(ctx.sleep(ctx.platform.step_delay));
    Frame frame = vision::grab(ctx);
    std::vector<OcrLine> lines = vision::read_screen_text(ctx, frame);
    bool steady = ctx.platform.touch || backpack_title_steady(lines, previous);
    previous = lines;
    if (!steady) continue;
    if (!tab_clicked) {
      if (std::optional<FoundLine> found = find_bag_tab(lines, tab, bound, frame.width)) {
        FLOW_TRY(ctx.click_at(found->x, found->y));
        ctx.set_menu_spot(frame.width, frame.height, bagtab_key(tab), point_value({found->x, found->y}));
        tab_clicked = true;
      }
      continue;
    }
    if (std::none_of(lines.begin(), lines.end(), [](const OcrLine& l) { return reader::ITEM_COUNT_RE.match(l.text); }))
      continue;
    Snapshot seen{{}, frame.width, frame.height, lines};
    for (const std::string& item : items) {
      const OcrLine* row = item_row(lines, item, bound);
      seen.marked.push_back(row && row_has_favorite_mark(frame, lines, row->y, layout));
    }
    bool all_marked = std::all_of(seen.marked.begin(), seen.marked.end(), [](bool m) { return m; });
    // Each usable reading replaces the last one. Marks may appear late, so the loop goes on until
    // all items are marked or 3 seconds have passed since the start, the time spent finding the
    // tab included.
    snapshot = std::move(seen);
    if (all_marked || util::now_seconds() > start + LEARN_ITEMS_SECONDS) break;
  }

  std::vector<std::pair<std::string, bool>> learned;
  for (std::size_t i = 0; i < items.size(); ++i) {
    bool marked = snapshot && snapshot->marked[i];
    learned.emplace_back(items[i], marked);
    if (!snapshot) continue;
    // False is stored as well: quick_spots needs it to know that the ordinary item is the one to
    // use. Without a snapshot nothing is written, which leaves the question open.
    ctx.set_menu_spot(snapshot->width, snapshot->height, fav_key(items[i]), Json(marked));
    if (marked) {
      // The row can't be null here: marked is true only if item_row found one in these same lines.
      const OcrLine* row = item_row(snapshot->lines, items[i], bound);
      ctx.set_menu_spot(snapshot->width, snapshot->height, row_key(tab, items[i]), point_value({row->x, row->y}));
    }
  }
  return learned;
}

}  // namespace quarv::menu
