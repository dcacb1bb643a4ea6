// The backpack: using an item by reading the screen and from remembered
// spots, the list's pages and search, and learning the spots.
#include <algorithm>
#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/util.h"
#include "menu/menu.h"
#include "run/shared_state.h"
#include "support/bag_scenes.h"
#include "support/test_run.h"
#include "support/virtual_clock.h"
#include "vision/vision.h"

namespace quarv {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::vector<test::BagItem> named(std::initializer_list<const char*> names, std::size_t favorites = 0) {
  std::vector<test::BagItem> items;
  for (const char* n : names) items.push_back({n, "x" + std::to_string(items.size() + 2), items.size() < favorites});
  return items;
}

test::BagSetup usual_bag() {
  test::BagSetup s;
  s.items["Pokeballs"] = named({"Great Ball", "Ultra Ball", "Poke Ball", "Quick Ball", "Dusk Ball"}, 2);
  s.items["Recovers"] = named({"Potion", "Super Potion", "Hyper Potion", "Revive", "Ether", "Elixir", "Antidote",
                               "Burn Heal", "Ice Heal", "Awakening", "Full Heal", "Max Ether"});
  return s;
}

// A run on the virtual clock with the backpack played behind its desktop.
struct BagPlay {
  test::VirtualClock clock;
  test::TestRun run;
  std::shared_ptr<test::BagGame> game;

  explicit BagPlay(test::BagSetup setup) : game(std::make_shared<test::BagGame>(std::move(setup))) {
    run.start();
    run.desktop->attach(game);
  }
  const Layout& layout() const { return game->layout(); }
  std::vector<std::string> lines() const { return run.frontend->lines(); }
  std::optional<Json> spot(std::string_view key) { return run.ctx.menu_spot(1280, 720, key); }
  Json file() { return util::load_json_object(run.data.path() / "menu.json"); }
  bool traced(std::string_view text) const {
    auto l = lines();
    return std::any_of(l.begin(), l.end(), [&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
  std::vector<test::Input> moves() const {
    std::vector<test::Input> done;
    for (const test::Input& i : run.desktop->record().inputs)
      if (i.kind == test::Input::Kind::Move) done.push_back(i);
    return done;
  }
};

using Used = OrFlow<std::optional<std::string>>;

Used by_reading(BagPlay& p, std::string_view tab, std::string_view item,
                std::optional<std::string_view> target = std::nullopt, std::string_view preferred = "") {
  return menu::use_item_by_reading(p.run.ctx, p.layout(), tab, item, target, preferred, p.game->screen_name() == "battle");
}

Used used(std::string name) { return std::optional<std::string>(std::move(name)); }
const Used NOT_USED = std::optional<std::string>();

// ---- Reading the backpack ----

TEST(BagReading, UsesAFavoriteBallAndRemembersItsSpots) {
  BagPlay p(usual_bag());
  p.game->set_setup([] {
    test::BagSetup s = usual_bag();
    s.tab = "Recovers";
    return s;
  }());
  EXPECT_EQ(by_reading(p, "Pokeballs", "Ultra Ball"), used("Ultra Ball"));
  EXPECT_THAT(p.game->used, ElementsAre("Ultra Ball"));
  EXPECT_THAT(p.game->hits, ElementsAre("tab Pokeballs", "row Ultra Ball", "Use Ultra Ball"));
  EXPECT_TRUE(p.traced("    bag: Pokeballs tab at ("));
  EXPECT_TRUE(p.traced("    bag: clicking Ultra Ball (x3 in the bag) at ("));
  EXPECT_TRUE(p.traced("    bag: Ultra Ball is selected: Use"));
  for (const char* key : {"bagtab:Pokeballs", "row:Pokeballs:Ultra Ball", "use:Pokeballs:Ultra Ball", "use:Pokeballs"})
    EXPECT_TRUE(menu::spot_point(p.spot(key))) << key;
  EXPECT_TRUE(p.file().contains("1280x720"));
  EXPECT_TRUE(menu::spot_point(p.file()["1280x720"]["row:Pokeballs:Ultra Ball"]));
}

}  // namespace
}  // namespace quarv
