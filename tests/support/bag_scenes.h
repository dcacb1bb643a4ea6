#pragma once
// The game's backpack, painted on the reference canvas of a battle screen
// (so that the backpack code's reference positions land where the game draws
// them) and played behind a FakeDesktop as a GameHook: the tabs on the left,
// the item rows with their count labels and the yellow favorite marks, the
// title, Close and the search box on the right, the selection with its green
// Use button below, and the party screen when an item needs a target.
//
// The list shows seven rows; the wheel moves it a row a notch, a drag by the
// rows it covers, and text typed after a click on the search box filters it.
// A battle (the battle menu's Bag button opens the backpack) is optional.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_desktop.h"
#include "support/scene_painter.h"

namespace quarv::test {

struct BagItem {
  std::string name;
  std::string count = "x3";
  bool favorite = false;  // marked yellow; the game lists favorites first, as the test gives them
};

struct BagSetup {
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  double scale = 0.5;
  bool in_battle = false;  // starts on the battle screen; the Bag button opens the backpack
  std::map<std::string, std::vector<BagItem>> items;  // per tab name
  std::string tab = "Recovers";                       // the tab open at first
  bool search_box = true;
  std::vector<std::string> party{"Clodsire", "Pidgey"};
  // The first row clicks of a use select the row below instead (a missed click).
  int missed_clicks = 0;
  // Items that ask for a party card after Use.
  std::vector<std::string> needs_target{"Potion", "Super Potion", "Hyper Potion", "Ether"};
  // Items that do nothing to the card chosen: the party screen says it won't
  // have any effect, and its Close goes back.
  std::vector<std::string> no_effect;
  // The backpack keeps sliding: its title moves at every screenshot.
  bool sliding = false;
  // The backpack closes by itself after this many clicks (none: never).
  std::optional<int> closes_after_clicks;
};

// Rows shown at once, and where things are on the reference canvas.
inline constexpr std::size_t BAG_PAGE_ROWS = 7;
inline constexpr double BAG_ROW_PITCH = 90;
inline constexpr double BAG_FIRST_ROW = 360;  // the top of the first row

class BagGame final : public GameHook {
 public:
  explicit BagGame(BagSetup setup);

  // The layout the screen is painted by: the battle screen's, the caller's.
  const Layout& layout() const { return layout_; }

  // What each click, wheel turn, drag and typing landed on, in order: "Bag",
  // "tab Pokeballs", "row Great Ball", "Use Great Ball", "card Clodsire",
  // "search", "typed Ether", "wheel -3", "drag 4", "Close", or "" for nothing.
  std::vector<std::string> hits;
  // The items used, with their target when they had one ("Potion on Clodsire").
  std::vector<std::string> used;
  // Told after every click, with the number of clicks so far.
  std::function<void(int)> after_click;

  std::string screen_name() const;  // "battle", "backpack", "party" or "closed"
  std::size_t top_row() const { return top_; }
  void set_setup(BagSetup setup);  // a new backpack (the screen stays)

  std::shared_ptr<const Painted> screen() override;
  bool open() override { return true; }
  void input(const Input& done) override;

 private:
  enum class Screen { Battle, Backpack, Party, Closed };

  int all_clicks_ = 0;  // for after_click

  std::vector<BagItem> shown_items() const;  // the tab's items through the search
  Painted paint() const;
  Painted paint_backpack() const;
  void click(Point at);
  void scroll_rows(std::int64_t rows);
  void changed() { painted_.reset(); }

  BagSetup setup_;
  Layout layout_;
  Screen screen_;
  std::string tab_;
  std::size_t top_ = 0;
  std::string search_;
  bool search_focused_ = false;
  std::optional<std::string> selected_;
  bool no_effect_shown_ = false;
  int clicks_ = 0;
  int shots_ = 0;
  std::shared_ptr<const Painted> painted_;
};

}  // namespace quarv::test
