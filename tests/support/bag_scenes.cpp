/*
 * Plays a backpack as a small state machine: input() logs what was hit, changes the state and
 * drops the cached picture, and screen() paints a new one when it is next asked for. Painting and
 * hit testing share the same reference boxes, mapped through one layout, so a click lands on what
 * was drawn. The visible rows follow from the open tab, the search text and the scroll position,
 * which is why painting, scrolling and clicking all go through shown_items().
 */
#include "support/bag_scenes.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "image/px.h"
#include "menu/menu.h"
#include "rules/rules.h"
#include "support/menu_scenes.h"

namespace quarv::test {
namespace {

constexpr Rgb PANEL{28, 36, 64};
constexpr Rgb ROW{44, 56, 92};
constexpr Rgb TAB{40, 48, 80};
constexpr Rgb TAB_CHOSEN{70, 90, 140};
constexpr Rgb SEARCH{90, 100, 130};
constexpr Rgb MARK{250, 200, 40};
constexpr Rgb USE_GREEN{80, 220, 90};
constexpr Rgb WHITE{245, 245, 245};
constexpr Rgb RED{230, 70, 60};

constexpr RefRect PANEL_BOX{250, 130, 2300, 1300};
constexpr RefRect CLOSE_BOX{1980, 155, 2180, 225};
constexpr RefRect SEARCH_BOX{1640, 270, 2240, 330};
constexpr RefRect USE_BOX{1800, 1200, 2150, 1280};
constexpr double TITLE_Y = 190, TAB_PITCH = 100, FIRST_TAB = 1.7397078353253652;
constexpr double TAB_X = 450, TEXT = 44, ROW_HEIGHT = 70;

// The centre of a tab: tab 0 lies at 190 + 1.7397 * 100, about 364, and each further tab 100
// lower.
double tab_y(std::size_t i) { return TITLE_Y + (double(i) + FIRST_TAB) * TAB_PITCH; }
RefRect tab_box(std::size_t i) {
  double y = tab_y(i);
  return {280, std::int32_t(y - 35), 620, std::int32_t(y + 35)};
}
// Row 2 runs from 360 + 2 * 90 = 540 to 610. The 20 units left before the next row belong to no
// row, so a click there selects nothing.
RefRect row_box(std::size_t j) {
  std::int32_t top = std::int32_t(BAG_FIRST_ROW + double(j) * BAG_ROW_PITCH);
  return {650, top, 1560, top + std::int32_t(ROW_HEIGHT)};
}

// The right and bottom edges are outside, so boxes that share an edge never both take a click.
bool inside(Point p, PixelRect r) { return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1; }

BattleScene battle_of(const BagSetup& s) { return sized_battle(s.width, s.height, s.scale); }

// Both the painting and click() build the party screen here, so the card places tested are those
// drawn. Cards keep the order of the setup's party, because click() uses a card's index to look up
// its name.
MenuScene party_of(const BagSetup& s, bool no_effect = false) {
  MenuScene m;
  m.width = s.width;
  m.height = s.height;
  m.menu_button.shown = false;
  PartyScreen party;
  party.title = no_effect ? "It won't have any effect." : "Choose a Pokemon";
  party.members.clear();
  for (const std::string& name : s.party) party.members.push_back({name});
  party.close = no_effect;
  m.party = party;
  return m;
}

}  // namespace

// The layout is worked out from setup_, which is declared first and so already holds the moved-in
// value.
BagGame::BagGame(BagSetup setup)
    : setup_(std::move(setup)),
      layout_(battle_of(setup_).fit, mute_rect(battle_of(setup_))),
      screen_(setup_.in_battle ? Screen::Battle : Screen::Backpack),
      tab_(setup_.tab) {}

// Tab, scroll position, search, selection and layout carry over too. The layout is computed in the
// constructor alone, so a new setup should keep the width, height and scale.
void BagGame::set_setup(BagSetup setup) {
  setup_ = std::move(setup);
  changed();
}

std::string BagGame::screen_name() const {
  switch (screen_) {
    case Screen::Battle: return "battle";
    case Screen::Backpack: return "backpack";
    case Screen::Party: return "party";
    case Screen::Closed: return "closed";
  }
  return "?";
}

// A tab without an entry gives an empty list. Names and search are compared in normalized form,
// and an empty search is found in every name, so it filters nothing out.
std::vector<BagItem> BagGame::shown_items() const {
  std::vector<BagItem> shown;
  auto it = setup_.items.find(tab_);
  if (it == setup_.items.end()) return shown;
  std::string wanted = rules::normalize(search_);
  for (const BagItem& item : it->second)
    if (rules::normalize(item.name).find(wanted) != std::string::npos) shown.push_back(item);
  return shown;
}

std::shared_ptr<const Painted> BagGame::screen() {
  // Each call counts as a new shot and forces a repaint; without sliding, callers get the same
  // picture until some input changes the state.
  if (setup_.sliding) {
    ++shots_;
    changed();
  }
  if (!painted_) painted_ = std::make_shared<const Painted>(paint());
  return painted_;
}

Painted BagGame::paint() const {
  switch (screen_) {
    case Screen::Battle: return paint_battle(battle_of(setup_));
    case Screen::Backpack: return paint_backpack();
    case Screen::Party: return paint_menu_scene(party_of(setup_, no_effect_shown_));
    case Screen::Closed: break;
  }
  return paint_overworld(battle_of(setup_));
}

Painted BagGame::paint_backpack() const {
  ScenePainter p(setup_.width, setup_.height, layout_, {12, 14, 20});
  p.fill(PANEL_BOX, PANEL);
  // The title alternates between x 760 and 780 as shots_ turns odd and even.
  p.text({760 + (shots_ % 2) * 20.0, TITLE_Y - 30}, 60, "Backpack", WHITE);
  p.fill(CLOSE_BOX, RED);
  p.text({2010, 170}, TEXT, "Close", WHITE);
  if (setup_.search_box) {
    p.fill(SEARCH_BOX, SEARCH);
    p.text({1660, 280}, TEXT, search_.empty() ? "Search" : search_, WHITE);
  }
  for (std::size_t i = 0; i < menu::BAG_TABS.size(); ++i) {
    std::string name(menu::BAG_TABS[i]);
    p.fill(tab_box(i), name == tab_ ? TAB_CHOSEN : TAB);
    // Takes a letter as 0.6 of the text height to centre the name: "Recovers" is about 211 wide
    // and starts near 344.
    double width = 0.6 * TEXT * double(name.size());
    p.text({TAB_X - width / 2, tab_y(i) - TEXT / 2}, TEXT, name, WHITE);
  }
  std::vector<BagItem> items = shown_items();
  for (std::size_t j = 0; j < BAG_PAGE_ROWS && top_ + j < items.size(); ++j) {
    const BagItem& item = items[top_ + j];
    RefRect r = row_box(j);
    p.fill(r, ROW);
    if (item.favorite) p.fill({1310, r.y0 + 13, 1390, r.y1 - 13}, MARK);
    p.text({700, double(r.y0) + 13}, TEXT, item.name, WHITE);
    p.text({1400, double(r.y0) + 13}, TEXT, item.count, WHITE);
  }
  if (selected_) {
    p.text({1500, 1150}, 44, *selected_, WHITE);
    p.fill(USE_BOX, USE_GREEN);
  }
  return std::move(p).finish();
}

void BagGame::scroll_rows(std::int64_t rows) {
  // The last top row that still fills the page: 10 items give 3, and 7 or fewer give 0. The
  // subtraction is signed because an unsigned one would wrap on short lists.
  std::int64_t most = std::max<std::int64_t>(0, std::int64_t(shown_items().size()) - std::int64_t(BAG_PAGE_ROWS));
  top_ = std::size_t(std::clamp<std::int64_t>(std::int64_t(top_) + rows, 0, most));
  changed();
}

void BagGame::input(const Input& done) {
  switch (done.kind) {
    case Input::Kind::Click:
      click(done.at);
      // Runs after click() has finished, so the callback sees the new screen and may replace the
      // setup for the next click.
      if (after_click) after_click(++all_clicks_);
      break;
    case Input::Kind::Scroll:
      hits.push_back(fmt::format("wheel {}", done.notches));
      if (screen_ == Screen::Backpack) scroll_rows(-done.notches);  // notches up show earlier rows
      break;
    case Input::Kind::Swipe: {
      // Row pitch in screen pixels: at a layout scale of 0.5 and sy of 1 it is 45, so dragging up
      // by 180 moves 4 rows on. Dragging down gives a negative count.
      double pitch = BAG_ROW_PITCH * layout_.scale * layout_.calibration.sy;
      std::int64_t rows = std::llround((done.at.y - done.to.y) / pitch);
      hits.push_back(fmt::format("drag {}", rows));
      if (screen_ == Screen::Backpack) scroll_rows(rows);
      break;
    }
    case Input::Kind::Type:
      hits.push_back("typed " + done.text);
      if (screen_ == Screen::Backpack && search_focused_) {
        // Typing replaces the whole search. The list goes back to its top because the filtered one
        // may be shorter than the old scroll position.
        search_ = done.text;
        top_ = 0;
        changed();
      }
      break;
    default: break;
  }
}

void BagGame::click(Point at) {
  // Stays empty until something takes the click; the loops below test it so that one click has one
  // effect.
  std::string hit;
  auto on = [&](RefRect r) { return inside(at, layout_.map_rect(r)); };
  if (screen_ == Screen::Battle) {
    if (on(px::BATTLE_MENU_BUTTONS[2].box)) {
      hit = "Bag";
      screen_ = Screen::Backpack;
      selected_.reset();
      search_focused_ = false;
    }
  } else if (screen_ == Screen::Party) {
    MenuPlaces places = menu_places(party_of(setup_, no_effect_shown_));
    if (no_effect_shown_ && inside(at, places.party_close)) {
      hit = "Close";
      no_effect_shown_ = false;
      selected_.reset();
      screen_ = setup_.in_battle ? Screen::Battle : Screen::Backpack;
    }
    const std::vector<PixelRect>& cards = places.cards;
    for (std::size_t i = 0; hit.empty() && !no_effect_shown_ && i < cards.size(); ++i)
      if (inside(at, cards[i])) {
        hit = "card " + setup_.party[i];
        const auto& useless = setup_.no_effect;
        // selected_ is set here: the party screen is entered only through Use, and the selection
        // is kept until that screen is left.
        if (std::find(useless.begin(), useless.end(), *selected_) != useless.end()) {
          no_effect_shown_ = true;  // the message stays until its Close
        } else {
          used.push_back(*selected_ + " on " + setup_.party[i]);
          selected_.reset();
          screen_ = setup_.in_battle ? Screen::Battle : Screen::Backpack;
        }
      }
  } else if (screen_ == Screen::Backpack) {
    // Counts clicks on the backpack screen only, for closes_after_clicks.
    ++clicks_;
    // Taken before the click can change the tab; a tab hit then skips the row loop, so these items
    // are not matched against the new tab.
    std::vector<BagItem> items = shown_items();
    search_focused_ = false;
    if (on(CLOSE_BOX)) {
      hit = "Close";
      screen_ = setup_.in_battle ? Screen::Battle : Screen::Closed;
    } else if (setup_.search_box && on(SEARCH_BOX)) {
      hit = "search";
      search_focused_ = true;
    } else if (selected_ && on(USE_BOX)) {
      hit = "Use " + *selected_;
      auto& targets = setup_.needs_target;
      if (std::find(targets.begin(), targets.end(), *selected_) != targets.end()) {
        screen_ = Screen::Party;
      } else {
        used.push_back(*selected_);
        selected_.reset();
        // Outside a battle the backpack stays open after an item is used.
        if (setup_.in_battle) screen_ = Screen::Battle;
      }
    }
    for (std::size_t i = 0; hit.empty() && i < menu::BAG_TABS.size(); ++i)
      if (on(tab_box(i))) {
        hit = "tab " + std::string(menu::BAG_TABS[i]);
        tab_ = menu::BAG_TABS[i];
        top_ = 0;
        selected_.reset();
      }
    for (std::size_t j = 0; hit.empty() && j < BAG_PAGE_ROWS && top_ + j < items.size(); ++j)
      if (on(row_box(j))) {
        std::size_t pick = top_ + j;
        // A miss is spent only if there is a row below: on the last item the click selects that
        // item and the count stays.
        if (setup_.missed_clicks > 0 && pick + 1 < items.size()) {
          --setup_.missed_clicks;
          ++pick;
        }
        hit = "row " + items[pick].name;
        selected_ = items[pick].name;
      }
    // Checked last, so the click that reaches the limit still takes effect before the screen
    // closes. Clearing the limit makes this happen once.
    if (setup_.closes_after_clicks && clicks_ >= *setup_.closes_after_clicks) {
      setup_.closes_after_clicks.reset();
      screen_ = setup_.in_battle ? Screen::Battle : Screen::Closed;
    }
  }
  hits.push_back(hit);
  changed();
}

}  // namespace quarv::test
