// Using a backpack item by reading the screen, one phase at a time: the tab,
// the item (favorites, search box, pages), the selection's check with Use,
// and the target's card. What it found is remembered only when it worked.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"
#include "base/util.h"
#include "battle/battle.h"
#include "image/px.h"
#include "image/reader.h"
#include "menu/menu.h"
#include "output/say.h"
#include "rules/rules.h"
#include "run/run_context.h"
#include "run/shared_state.h"
#include "vision/vision.h"

namespace quarv::menu {
namespace {

// Finds and uses an item by taking a picture, reading its text and acting once, over and over
// until a deadline. BagReading.run drives the loop: read refreshes the frame and lines, pass deals
// with an overlay or a closed bag and then calls the method of the present phase, which may move
// phase_ on. The phases share the fields at the end of the class, above all name_, the clocks, the
// scroll state and the spots waiting in pending_. Any failed step ends in fail, which clears the
// screen and returns an empty result so that the caller may try again.
constexpr RefPoint BAG_BUTTON{1206, 1070};
constexpr RefPoint BAG_PARK{150, 800};
constexpr double DEADLINE = 12.0;
constexpr double AFTER_CHAT = 3.0, AFTER_SCROLL = 4.0, AFTER_USE = 6.0;
constexpr double TAB_MISSING = 5.0;
constexpr double CLOSED_AFTER = 2.0;
constexpr int CLOSED_READINGS = 3;
constexpr double FAVORITE_WAIT = 3.0;
constexpr double SEARCH_WAIT = 1.5;
constexpr double SELECTION_WAIT = 0.8, NO_SELECTION_WAIT = 2.5;
constexpr int WRONG_SELECTIONS = 3;
constexpr double SELECTION_BAND = 140, COUNT_REACH = 30, TOUCH_STEADY = 6;
constexpr double WATCH = 2.5, WATCH_STEP = 0.3, AFTER_CLOSE = 0.8;
constexpr double LEAVING = 5.0;
constexpr std::size_t TEXT_READ_CHARS = 300;

// The phases run in this order, with two ways back: a wrong selection goes from Use to Item, and
// opening the bag again returns to Tab.
enum class Phase { Tab, Item, Use, Target };

bool is_count(const OcrLine& l) { return reader::ITEM_COUNT_RE.match(l.text); }

const OcrLine* line_lower(const std::vector<OcrLine>& lines, std::string_view lower) {
  for (const OcrLine& l : lines)
    if (unicode::to_lower(l.text) == lower) return &l;
  return nullptr;
}

// One object serves one attempt and isn't reused, since the deadline, counters and search flags
// are never reset. It holds references to the context and layout, which must outlive it.
class BagReading {
 public:
  BagReading(RunContext& ctx, const Layout& layout, std::string_view tab, std::string_view item,
             std::optional<std::string_view> target, std::string_view preferred, bool in_battle)
      : ctx_(ctx), layout_(layout), tab_(tab), item_(item), name_(item), preferred_(preferred),
        in_battle_(in_battle), bound_(list_bound(layout)), u_(layout.calibration.sy * layout.scale) {
    if (target) target_ = std::string(*target);
    looking_for_favorite_ = !preferred.empty() && rules::normalize(preferred) != rules::normalize(item);
  }

  OrFlow<std::optional<std::string>> run() {
    if (in_battle_) {
      FLOW_TRY(battle::wait_for_battle_menu(ctx_, layout_));
      vision::trace(ctx_, fmt::format("bag: opening it for {}", name_));
      FLOW_TRY(click(layout_.screen_point(BAG_BUTTON.x, BAG_BUTTON.y)));
    }
    FLOW_TRY(park());
    start_ = util::now_seconds();
    deadline_ = start_ + DEADLINE;
    for (bool first = true;; first = false) {
      if (util::now_seconds() >= deadline_) return fail();
      // Outside battle nothing was clicked yet, so the first reading is taken at once; in battle
      // the backpack needs a moment to open.
      if (in_battle_ || !first) FLOW_TRY(ctx_.sleep(ctx_.platform.step_delay));
      read();
      Step step = FLOW_TRY(pass());
      if (step == Step::Failed) return fail();
      if (step == Step::Used) return std::optional<std::string>(name_);
    }
  }

 private:
  enum class Step { Next, Failed, Used };
  using PassResult = OrFlow<Step>;

  Carry click(Point at) { return ctx_.click_at(at.x, at.y); }
  Carry park() {
    Point at = layout_.screen_point(BAG_PARK.x, BAG_PARK.y);
    return ctx_.park_pointer(at.x, at.y);
  }
  void trace(const std::string& line) { vision::trace(ctx_, line); }
  // The deadline can only move back, never forward in time: at second 11 an extension of 4 gives
  // 15, at second 3 it leaves 12 as it is.
  void extend(double seconds) { deadline_ = std::max(deadline_, util::now_seconds() + seconds); }
  double since(double t) const { return util::now_seconds() - t; }
  // Steps towards the top count as well, as the rows have left their first places by then.
  bool scrolled() const { return scroll_.started || scroll_.top_steps > 0 || scroll_.pages > 0; }

  // Lines are replaced here, so no pointer into them may be kept from one pass to the next. What
  // later passes need is copied, such as row_y_, last_y_ and last_title_.
  void read() {
    frame_ = vision::grab(ctx_);
    previous_ = std::move(lines_);
    lines_ = vision::read_screen_text(ctx_, *frame_);
  }

  PassResult pass() {
    // The chat goes first, as an overlay could hide the backpack and be counted as a closed one.
    // Closing it uses up this pass, because the lines at hand still show the old screen.
    if (FLOW_TRY(close_chat_overlay(ctx_, *frame_, lines_))) {
      extend(AFTER_CHAT);
      return Step::Next;
    }
    bool open = line_lower(lines_, "backpack") || find_bag_tab(lines_, "Pokeballs", bound_, frame_->width);
    not_open_ = open ? 0 : not_open_ + 1;
    // One bad reading isn't enough: three in a row must show neither the title nor the Pokeballs
    // tab, and 2 seconds must have passed for the opening. The Use and Target phases are left out
    // of this test.
    if ((phase_ == Phase::Tab || phase_ == Phase::Item) && not_open_ >= CLOSED_READINGS && since(start_) > CLOSED_AFTER) {
      // Opening again happens once per attempt, and only with the battle menu in the picture,
      // since the bag button is clicked there without reading it.
      if (!reopened_ && in_battle_ && px::battle_menu_up(*frame_, layout_)) {
        trace("bag: it closed, opening it again");
        FLOW_TRY(click(layout_.screen_point(BAG_BUTTON.x, BAG_BUTTON.y)));
        reopened_ = true;
        not_open_ = 0;
        phase_ = Phase::Tab;
        return Step::Next;
      }
      trace(fmt::format("bag: it isn't open anymore{}",
                        says_tap_here_to_chat(lines_) ? " (the chat window is open)" : ""));
      return Step::Failed;
    }
    // While the backpack still slides into place, a position read now would be off by the time of
    // the click. The party screen has its own heading, so the Target phase doesn't wait for this
    // title.
    if (phase_ != Phase::Target && !title_steady()) return Step::Next;
    switch (phase_) {
      case Phase::Tab: return tab_phase();
      case Phase::Item: return item_phase();
      case Phase::Use: return use_phase();
      case Phase::Target: return target_phase();
    }
    return Step::Next;
  }

  // On touch a move of more than 4 pixels, across and down added up, since the last reading counts
  // as moving: 3 right and 2 down is 5. With no title in one of the two readings there is nothing
  // to compare, and the answer is steady.
  bool title_steady() {
    if (!ctx_.platform.touch) return backpack_title_steady(lines_, previous_);
    std::optional<OcrLine> title;
    if (const OcrLine* t = line_lower(lines_, "backpack")) title = *t;
    bool steady = !(title && last_title_ && std::abs(title->x - last_title_->x) + std::abs(title->y - last_title_->y) > 4);
    last_title_ = title;
    return steady;
  }

  PassResult tab_phase() {
    std::string item = rules::normalize(name_), preferred = rules::normalize(preferred_);
    bool in_sight = std::any_of(lines_.begin(), lines_.end(), [&](const OcrLine& l) {
      std::string text = rules::normalize(l.text);
      return l.x < bound_ && (text == item || (!preferred_.empty() && text == preferred));
    });
    // No click on the tab means anchor_ stays empty and no tab spot is noted. If the item then
    // disappears, the list can't be scrolled in this attempt.
    if (in_sight) {
      trace(fmt::format("bag: {} is in sight already", name_));
      to_item();
      return Step::Next;
    }
    std::optional<FoundLine> found = find_bag_tab(lines_, tab_, bound_, frame_->width);
    if (!found) {
      if (!first_tab_miss_) first_tab_miss_ = util::now_seconds();
      // The time runs from the first reading without the tab, so slow readings before that don't
      // use it up.
      if (since(*first_tab_miss_) > TAB_MISSING) {
        trace(fmt::format("bag: no {} tab in 5 s", tab_));
        return Step::Failed;
      }
      return Step::Next;
    }
    // A place that matches no line read was computed; this matters for the trace only, the click
    // is the same.
    bool read = std::any_of(lines_.begin(), lines_.end(), [&](const OcrLine& l) {
      return l.text == found->text && l.x == found->x && l.y == found->y;
    });
    trace(fmt::format("bag: {} tab at ({:.0f}, {:.0f}){}", tab_, found->x, found->y,
                      read ? "" : ", worked out from the tabs around it"));
    FLOW_TRY(click({found->x, found->y}));
    pending_.push_back({bagtab_key(tab_), point_value({found->x, found->y})});
    anchor_ = found;
    to_item();
    return Step::Next;
  }

  // The clock started here times the waits for the favorite and the search. use_phase returns to
  // Item without calling this, so the waits aren't served a second time.
  void to_item() {
    phase_clock_ = util::now_seconds();
    phase_ = Phase::Item;
  }

  PassResult item_phase() {
    if (looking_for_favorite_) {
      std::vector<double> ys = next_named_line_left_of(lines_, preferred_, bound_);
      std::sort(ys.begin(), ys.end());
      // The decision needs a loaded list: a count label or the preferred name must be in sight.
      // Deciding earlier would take a list that is still empty for one without that favorite.
      // After 3 seconds the item asked for is used.
      if (std::any_of(lines_.begin(), lines_.end(), is_count) || !ys.empty()) {
        if (!ys.empty() && row_has_favorite_mark(*frame_, lines_, ys.front(), layout_)) {
          ctx_.shared->say->say(fmt::format("  {} is a favorite: throwing that instead of the {}", preferred_, item_));
          name_ = preferred_;
        }
        looking_for_favorite_ = false;
      } else if (since(phase_clock_) > FAVORITE_WAIT) {
        looking_for_favorite_ = false;
      } else {
        return Step::Next;
      }
    }
    const OcrLine* row = nullptr;
    // Several lines may match the name; the highest wins, and at equal height the leftmost.
    for (const OcrLine& l : lines_)
      if (is_named_line_left_of(l, name_, bound_) && (!row || l.y < row->y || (l.y == row->y && l.x < row->x)))
        row = &l;
    if (row) return click_row(*row);
    return look_further();
  }

  PassResult click_row(const OcrLine& row) {
    bool touch = ctx_.platform.touch;
    if (touch && scrolled()) {
      // After a drag the list may still be moving: the row must show twice.
      if (!(item_steady_ && std::abs(row.y - last_y_) <= TOUCH_STEADY * u_)) {
        item_steady_ = true;
        last_y_ = row.y;
        return Step::Next;
      }
    }
    auto count = std::find_if(lines_.begin(), lines_.end(),
                              [&](const OcrLine& l) { return is_count(l) && std::abs(l.y - row.y) < COUNT_REACH * u_; });
    Point at{row.x, row.y};
    if (touch && count != lines_.end()) {
      // Each new pick on touch tries another part of the row. With the name at x 1100 and the
      // count at 1500, the clicks go to 1100, then 1500, then 1300.
      if (wrong_ == 1) at.x = count->x;
      if (wrong_ > 1) at.x = (row.x + count->x) / 2;
    }
    trace(fmt::format("bag: clicking {} ({} in the bag) at ({:.0f}, {:.0f})", name_,
                      count != lines_.end() ? std::string_view(count->text) : unknown_text(), at.x, at.y));
    FLOW_TRY(click(at));
    // Only a favorite's row, clicked at its name on the first pick, is noted. learn_bag_spots
    // keeps to marked rows as well, so for other items quick_spots may find no row and the reading
    // is used.
    if (wrong_ == 0 && row_has_favorite_mark(*frame_, lines_, row.y, layout_))
      pending_.push_back({row_key(tab_, name_), point_value(at)});
    FLOW_TRY(park());
    selected_at_ = util::now_seconds();
    row_y_ = row.y;
    phase_ = Phase::Use;
    return Step::Next;
  }

  PassResult look_further() {
    // An item missing from a complete block of favorites is taken as not there, without search or
    // scrolling. This holds for the Pokeballs tab and before any scrolling, after 1.5 seconds for
    // the list to fill.
    if (tab_ == "Pokeballs" && !scrolled() && since(phase_clock_) > SEARCH_WAIT &&
        favorites_in_sight(*frame_, lines_, bound_, layout_)) {
      trace(fmt::format("bag: {} isn't among the favorites in sight", name_));
      // use_with_attempts compares this name with the item it was asked for, and stops trying if
      // they are equal.
      ctx_.bag_missing_item = name_;
      return Step::Failed;
    }
    if (!search_tried_) {
      if (!(since(phase_clock_) > SEARCH_WAIT)) return Step::Next;
      if (std::optional<Point> box = find_search_box(lines_, bound_, u_)) {
        if (FLOW_TRY(type_into_search(ctx_, box->x, box->y, name_))) {
          trace(fmt::format("bag: searching for {}", name_));
          // Starting the clock again gives the game 1.5 seconds to filter the list. If the typing
          // failed there is nothing to wait for, and the next pass may go on to scrolling.
          phase_clock_ = util::now_seconds();
        } else {
          trace("bag: couldn't type into the search box");
        }
      }
      // Set even if no box was found, so the search is tried once and the next passes go on to the
      // pages.
      search_tried_ = true;
      item_steady_ = false;
      return Step::Next;
    }
    if (!(since(phase_clock_) > SEARCH_WAIT) || util::now_seconds() < scroll_.settle_at) return Step::Next;
    // Before the first scroll the search box must be empty, or the pages would show just the rows
    // that match its text. On touch it isn't emptied here, the user is asked to do it.
    if (!scrolled()) {
      if (ctx_.platform.touch) {
        if (const OcrLine* caps = find_caps_search_text(lines_, bound_))
          ctx_.shared->say->status(
              fmt::format("  (the bag's search box says \"{}\": clear it in Roblox, it hides the rest)", caps->text));
      } else if (const OcrLine* held = search_box_text(lines_, bound_, u_); held && !search_emptied_) {
        trace(fmt::format("bag: the search box says \"{}\": emptying it", held->text));
        FLOW_TRY(type_into_search(ctx_, held->x, held->y, ""));
        FLOW_TRY(park());
        search_emptied_ = true;
        phase_clock_ = util::now_seconds();
        item_steady_ = false;
        return Step::Next;
      }
    }
    if (FLOW_TRY(scroll_item_list(ctx_, scroll_, anchor_, lines_, bound_))) {
      // Each page gets at least 4 more seconds, so a long list isn't cut off by the first
      // deadline; the page limits in scroll_item_list bound the whole.
      extend(AFTER_SCROLL);
      item_steady_ = false;
      return Step::Next;
    }
    // Only a list that was really paged through proves the item missing. If it couldn't be
    // scrolled, the name isn't noted and another attempt remains possible.
    if (scroll_.started) {
      trace(fmt::format("bag: looked through {}, no {}", tab_, name_));
      ctx_.bag_missing_item = name_;
    } else {
      trace(fmt::format("bag: {} isn't in sight and the list couldn't be scrolled", name_));
    }
    return Step::Failed;
  }

  PassResult use_phase() {
    // The button is looked for in the picture first; a line that reads "use" below the clicked row
    // is the fallback.
    std::optional<Point> button = find_use_button(*frame_, row_y_);
    if (!button)
      for (const OcrLine& l : lines_)
        if (unicode::to_lower(l.text) == "use" && l.y > row_y_) {
          button = Point{l.x, l.y};
          break;
        }
    // The selected item's name stands left of the button and up to 140 units above it: with u = 1
    // and the button at y 900, lines from 760 to 900 count. Without a button the selection stays
    // empty.
    std::vector<const OcrLine*> selection;
    if (button)
      for (const OcrLine& l : lines_)
        if (button->y - l.y >= 0 && button->y - l.y <= SELECTION_BAND * u_ && l.x < button->x) selection.push_back(&l);
    std::string wanted = rules::normalize(name_);
    // The whole normalized name must be equal, as a looser match could use up another item with a
    // similar name.
    if (std::any_of(selection.begin(), selection.end(), [&](const OcrLine* l) { return rules::normalize(l->text) == wanted; })) {
      trace(fmt::format("bag: {} is selected: Use", name_));
      FLOW_TRY(click(*button));
      // The spot is noted twice, for this item and for the tab, so quick_spots has a Use spot for
      // the tab's other items too.
      pending_.push_back({use_key(tab_, name_), point_value(*button)});
      pending_.push_back({use_key(tab_), point_value(*button)});
      FLOW_TRY(park());
      if (target_) {
        extend(AFTER_USE);
        phase_ = Phase::Target;
        return Step::Next;
      }
      // Without a target the work ends with this click, so the spots are stored now. With one they
      // wait in pending_ until the card was clicked.
      ctx_.set_menu_spots(frame_->width, frame_->height, pending_);
      return Step::Used;
    }
    // The panel may lag behind the click. Another text there gets 0.8 seconds to change, an empty
    // panel 2.5 seconds to appear.
    if (!(since(selected_at_) > (selection.empty() ? NO_SELECTION_WAIT : SELECTION_WAIT))) return Step::Next;
    const OcrLine* top = nullptr;
    for (const OcrLine* l : selection)
      if (!top || l->y < top->y) top = l;
    std::string_view selected = top ? std::string_view(top->text) : nothing_text();
    // Three wrong selections lead to a new pick and the fourth gives up, so the row is clicked
    // four times at most. The count also tells click_row where to click next.
    if (wrong_++ < WRONG_SELECTIONS) {
      trace(fmt::format("bag: {} is selected, not {}: picking it again", selected, name_));
      item_steady_ = false;
      phase_ = Phase::Item;
      return Step::Next;
    }
    trace(fmt::format("bag: {} is selected, not {}: giving up", selected, name_));
    return Step::Failed;
  }

  PassResult target_phase() {
    bool party = std::any_of(lines_.begin(), lines_.end(), [](const OcrLine& l) {
      std::string t = unicode::to_lower(l.text);
      return t.starts_with("choose a pokemon") || t.starts_with("select a pokemon") || t.starts_with("pokemon party");
    });
    // Until the heading is read, the cards may not be there yet, so this waits; the time is
    // limited by the deadline, which the Use click extended.
    if (!party) return Step::Next;
    std::optional<Point> at;
    std::string_view ending;
    for (const OcrLine& l : lines_) {
      std::string_view text = l.text;
      // Other text may share a line with the name. What stands before the split is compared as
      // well as the whole line, and the first line that fits wins.
      if (std::optional<Captures> split = reader::NAME_SPLIT_RE.captures(text)) text = text.substr(0, split->position(0));
      if (rules::names_match(*target_, l.text) || rules::names_match(*target_, text)) {
        at = Point{l.x, l.y};
        break;
      }
    }
    if (!at) {
      // With the name unreadable, a card found in the picture serves instead. If there is none
      // either, the next reading tries again.
      at = target_card_centre(std::nullopt, *frame_);
      ending = " (its card, the first)";
    }
    if (!at) return Step::Next;
    trace(fmt::format("bag: {} on {}{}", name_, *target_, ending));
    FLOW_TRY(click(*at));
    pending_.push_back({party_key(in_battle_, *target_), point_value(*at)});
    ctx_.set_menu_spots(frame_->width, frame_->height, pending_);
    if (in_battle_) FLOW_TRY(watch_result());
    return Step::Used;
  }

  // The game may answer that the item does nothing; its Close gets it away.
  Carry watch_result() {
    double began = util::now_seconds();
    // The watch ends as soon as the party screen is gone, so its 2.5 seconds are spent in full
    // only when that screen stays without a message.
    while (since(began) < WATCH) {
      FLOW_TRY(ctx_.sleep(WATCH_STEP));
      Frame frame = vision::grab(ctx_);
      std::vector<OcrLine> lines = vision::read_screen_text(ctx_, frame);
      if (says_no_effect(lines)) {
        trace(fmt::format("bag: the {} won't have any effect: Close", name_));
        if (const OcrLine* close = find_close_line(lines)) FLOW_TRY(click({close->x, close->y}));
        FLOW_TRY(ctx_.sleep(AFTER_CLOSE));
        break;
      }
      if (!says_party_screen(lines)) break;
    }
    return {};
  }

  // Failing is an ordinary outcome here: the result is ok but holds no name, which lets
  // use_with_attempts go on. An error from the clicks below is passed up as such.
  OrFlow<std::optional<std::string>> fail() {
    std::vector<std::string> texts;
    for (const OcrLine& l : lines_) texts.push_back(l.text);
    std::string read(unicode::take_chars(text::join(texts, ", "), TEXT_READ_CHARS));
    std::string picture = frame_ ? ctx_.save_debug_shot(*frame_, "bag") : "-";
    ctx_.shared->say->status(fmt::format("  (couldn't use {}: {}, text read: {})", name_, picture, read));
    if (in_battle_) {
      // run waits for the battle menu first, so the screens opened by this attempt must be closed
      // before another can start.
      FLOW_TRY(leave_party_and_backpack(ctx_, LEAVING));
    } else if (const OcrLine* close = line_lower(lines_, "close")) {
      FLOW_TRY(click({close->x, close->y}));
    }
    return std::optional<std::string>();
  }

  RunContext& ctx_;
  const Layout& layout_;
  // name_ is what is really looked for and reported. It starts as item_ and becomes preferred_
  // once that one is found to be a favorite.
  std::string tab_, item_, name_, preferred_;
  std::optional<std::string> target_;
  bool in_battle_;
  // bound_ is the x that parts the rows from the panel on the right, and u_ scales the distances
  // given in reference units to screen pixels.
  double bound_, u_;

  Phase phase_ = Phase::Tab;
  bool looking_for_favorite_ = false;
  double start_ = 0, deadline_ = 0, phase_clock_ = 0, selected_at_ = 0, row_y_ = 0;
  std::optional<FoundLine> anchor_;
  // Spots in the order they were found. They are handed to the context together, so a failed
  // attempt drops all of them.
  std::vector<SpotUpdate> pending_;
  int not_open_ = 0;
  bool reopened_ = false;
  std::optional<double> first_tab_miss_;
  int wrong_ = 0;
  bool search_tried_ = false, search_emptied_ = false;
  bool item_steady_ = false;
  double last_y_ = 0;
  std::vector<OcrLine> previous_, lines_;
  std::optional<OcrLine> last_title_;
  BagScroll scroll_;
  std::optional<Frame> frame_;
};

}  // namespace

// Each call builds a new BagReading, so nothing but the context carries over from one attempt to
// the next.
OrFlow<std::optional<std::string>> use_item_by_reading(RunContext& ctx, const Layout& layout, std::string_view tab,
                                                       std::string_view item, std::optional<std::string_view> target,
                                                       std::string_view preferred, bool in_battle) {
  return BagReading(ctx, layout, tab, item, target, preferred, in_battle).run();
}

}  // namespace quarv::menu
