// The backpack: using an item by reading the screen and from remembered
// spots, the list's pages and search, and learning the spots.
#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>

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

TEST(BagReading, FindsItemsThroughTheSearchBoxAndByPages) {
  struct Case {
    const char* what;
    bool search_box;
    const char* item;
    std::vector<std::string> hits;
  } cases[] = {
      {"search", true, "Awakening", {"tab Recovers", "search", "typed Awakening", "row Awakening", "Use Awakening"}},
      {"pages", false, "Full Heal", {"tab Recovers", "wheel 40", "wheel -3", "wheel -3", "row Full Heal", "Use Full Heal"}},
  };
  for (const Case& c : cases) {
    test::BagSetup s = usual_bag();
    s.search_box = c.search_box;
    BagPlay p(s);
    EXPECT_EQ(by_reading(p, "Recovers", c.item), used(c.item)) << c.what;
    EXPECT_EQ(p.game->hits, c.hits) << c.what;
    // An unmarked row is not remembered.
    EXPECT_FALSE(p.spot(std::string("row:Recovers:") + c.item)) << c.what;
    EXPECT_TRUE(menu::spot_point(p.spot(std::string("use:Recovers:") + c.item))) << c.what;
  }
}

TEST(BagReading, AMissingItemIsNoticedAndNamed) {
  struct Case {
    const char* tab;
    const char* item;
    const char* line;
  } cases[] = {
      {"Recovers", "Max Revive", "    bag: looked through Recovers, no Max Revive"},
      {"Pokeballs", "Master Ball", "    bag: Master Ball isn't among the favorites in sight"},
  };
  for (const Case& c : cases) {
    test::BagSetup s = usual_bag();
    s.tab = c.tab;
    BagPlay p(s);
    EXPECT_EQ(by_reading(p, c.tab, c.item), NOT_USED) << c.item;
    EXPECT_EQ(p.run.ctx.bag_missing_item, c.item);
    EXPECT_TRUE(p.traced(c.line)) << c.item;
    EXPECT_THAT(p.lines().back(), ::testing::StartsWith(std::string("  (couldn't use ") + c.item + ": "));
    EXPECT_EQ(p.game->hits.back(), "Close") << c.item;
    EXPECT_TRUE(p.game->used.empty());
    EXPECT_FALSE(p.spot("use:" + std::string(c.tab))) << "a failed use stores nothing";
  }
}

TEST(BagReading, AnEmptiedSearchBoxShowsTheWholeListAgain) {
  test::BagSetup s = usual_bag();
  BagPlay p(s);
  EXPECT_EQ(by_reading(p, "Recovers", "Max Revive"), NOT_USED);
  EXPECT_TRUE(p.traced("    bag: searching for Max Revive"));
  EXPECT_TRUE(p.traced("    bag: the search box says \"Max Revive\": emptying it"));
  EXPECT_THAT(p.game->hits, Contains("typed "));
}

TEST(BagReading, AWrongSelectionIsPickedAgainAndTheFourthGivesUp) {
  for (int missed : {1, 4}) {
    test::BagSetup s = usual_bag();
    s.tab = "Pokeballs";
    s.missed_clicks = missed;
    BagPlay p(s);
    Used result = by_reading(p, "Pokeballs", "Great Ball");
    EXPECT_TRUE(p.traced("    bag: Ultra Ball is selected, not Great Ball: picking it again")) << missed;
    if (missed == 1) {
      EXPECT_EQ(result, used("Great Ball"));
      EXPECT_THAT(p.game->hits, ElementsAre("row Ultra Ball", "row Great Ball", "Use Great Ball"));
      EXPECT_TRUE(menu::spot_point(p.spot("row:Pokeballs:Great Ball")));
    } else {
      EXPECT_EQ(result, NOT_USED);
      EXPECT_TRUE(p.traced("    bag: Ultra Ball is selected, not Great Ball: giving up"));
      EXPECT_TRUE(p.game->used.empty());
      EXPECT_TRUE(p.run.ctx.bag_missing_item.empty());
    }
  }
}

TEST(BagReading, AnItemForAPokemonIsGivenOnItsCard) {
  for (bool in_battle : {false, true}) {
    test::BagSetup s = usual_bag();
    s.in_battle = in_battle;
    BagPlay p(s);
    EXPECT_EQ(by_reading(p, "Recovers", "Potion", "Pidgey"), used("Potion")) << in_battle;
    EXPECT_THAT(p.game->used, ElementsAre("Potion on Pidgey"));
    EXPECT_TRUE(p.traced("    bag: Potion on Pidgey")) << in_battle;
    EXPECT_TRUE(menu::spot_point(p.spot(in_battle ? "party:true:Pidgey" : "party:false:Pidgey"))) << in_battle;
    EXPECT_EQ(p.game->hits.front(), in_battle ? "Bag" : "row Potion");
    EXPECT_EQ(p.game->screen_name(), in_battle ? "battle" : "backpack");
  }
}

TEST(BagReading, APreferredFavoriteBallIsThrownInstead) {
  test::BagSetup s = usual_bag();
  s.tab = "Pokeballs";
  BagPlay p(s);
  EXPECT_EQ(by_reading(p, "Pokeballs", "Poke Ball", std::nullopt, "Ultra Ball"), used("Ultra Ball"));
  EXPECT_TRUE(p.traced("  Ultra Ball is a favorite: throwing that instead of the Poke Ball"));
  EXPECT_THAT(p.game->used, ElementsAre("Ultra Ball"));
}

TEST(BagReading, FlowsEndTheMachineAtOnce) {
  {
    BagPlay p(usual_bag());
    p.run.desktop->in_corner = true;
    EXPECT_EQ(by_reading(p, "Recovers", "Potion"), Used(Flow::FailSafe));
    EXPECT_TRUE(p.game->hits.empty());
  }
  {
    BagPlay p(usual_bag());
    p.game->hits.clear();
    p.clock.after_sleep = [&](double) {
      if (!p.game->hits.empty()) p.run.shared->shutdown();
    };
    EXPECT_EQ(by_reading(p, "Recovers", "Potion"), Used(Flow::Stopped));
    EXPECT_THAT(p.game->hits, ElementsAre("row Potion"));
    EXPECT_THAT(p.lines(), Not(Contains(HasSubstr("couldn't use"))));
  }
}

TEST(BagReading, AClosedBackpackOrAMissingTabFails) {
  {
    test::BagSetup s = usual_bag();
    BagPlay p(s);
    p.game->input(test::Input::click(0, 0));  // nothing there
    p.game->set_setup(s);
    test::BagSetup closing = s;
    closing.closes_after_clicks = 1;
    p.game->set_setup(closing);
    p.run.ctx.desktop->click(1, 1, false);  // the backpack goes
    EXPECT_EQ(by_reading(p, "Recovers", "Potion"), NOT_USED);
    EXPECT_TRUE(p.traced("    bag: it isn't open anymore"));
    EXPECT_THAT(p.lines().back(), HasSubstr("  (couldn't use Potion: "));
  }
  {
    BagPlay p(usual_bag());
    double start = util::now_seconds();
    EXPECT_EQ(by_reading(p, "Berries", "Oran Berry"), NOT_USED);
    EXPECT_TRUE(p.traced("    bag: no Berries tab in 5 s"));
    EXPECT_NEAR(util::now_seconds() - start, 5.2, 0.3);
  }
}

// ---- Using an item ----

TEST(BagUse, TheQuickWayClicksTheRememberedSpots) {
  test::BagSetup s = usual_bag();
  s.in_battle = true;
  s.tab = "Recovers";
  BagPlay p(s);
  ASSERT_EQ(menu::use_bag_item(p.run.ctx, p.layout(), "Pokeballs", "Ultra Ball", std::nullopt, true), used("Ultra Ball"));
  p.game->hits.clear();
  int shots = p.run.desktop->record().screenshots;
  p.run.ctx.last_bag_item.clear();
  EXPECT_EQ(menu::use_bag_item(p.run.ctx, p.layout(), "Pokeballs", "Ultra Ball", std::nullopt, true), used("Ultra Ball"));
  EXPECT_THAT(p.game->hits, ElementsAre("Bag", "tab Pokeballs", "row Ultra Ball", "Use Ultra Ball"));
  EXPECT_TRUE(p.traced("    bag: opening it for Ultra Ball (the spots from the debug run)"));
  EXPECT_EQ(p.run.ctx.last_bag_item, "Ultra Ball");
  EXPECT_THAT(p.run.desktop->record().bag_in_use, ElementsAre(true, false, true, false));
  // One screenshot for the screen size, the rest the battle menu's wait.
  EXPECT_LE(p.run.desktop->record().screenshots - shots, 3);
  Point park = p.layout().screen_point(150, 800);
  EXPECT_EQ(p.moves().back(), test::Input::move(park.x, park.y));
}

TEST(BagUse, FallsBackToReadingWithoutEverySpot) {
  struct Case {
    const char* what;
    std::function<void(RunContext&)> spots;
  } cases[] = {
      {"a point of one number", [](RunContext& c) { c.set_menu_spot(1280, 720, "row:Pokeballs:Ultra Ball", Json::parse("[640]")); }},
      {"the debug run", [](RunContext& c) { c.debug_run_active = true; }},
      {"no fav: for the preferred ball", [](RunContext& c) { c.preferred_ball = "Dusk Ball"; }},
  };
  for (const Case& c : cases) {
    test::BagSetup s = usual_bag();
    s.tab = "Pokeballs";
    BagPlay p(s);
    for (const char* key : {"bagtab:Pokeballs", "use:Pokeballs"}) p.run.ctx.set_menu_spot(1280, 720, key, menu::point_value({5, 5}));
    if (std::string_view(c.what) != "a point of one number")
      p.run.ctx.set_menu_spot(1280, 720, "row:Pokeballs:Ultra Ball", menu::point_value({5, 5}));
    c.spots(p.run.ctx);
    EXPECT_EQ(menu::use_bag_item(p.run.ctx, p.layout(), "Pokeballs", "Ultra Ball", std::nullopt, false), used("Ultra Ball"))
        << c.what;
    EXPECT_EQ(p.game->hits.front(), "row Ultra Ball") << c.what;  // read, not clicked at (5, 5)
    EXPECT_TRUE(p.run.ctx.preferred_ball.empty());
  }
}

TEST(BagUse, TheQuickWayTakesTheFavoritePreferredBall) {
  test::BagSetup s = usual_bag();
  s.tab = "Pokeballs";
  BagPlay p(s);
  RunContext& c = p.run.ctx;
  Point tab = p.layout().screen_point(450, 464), row = p.layout().screen_point(850, 485), use = p.layout().screen_point(1975, 1240);
  c.set_menu_spot(1280, 720, "fav:Ultra Ball", Json(true));
  c.set_menu_spot(1280, 720, "bagtab:Pokeballs", menu::point_value(tab));
  c.set_menu_spot(1280, 720, "row:Pokeballs:Ultra Ball", Json::parse(fmt::format("[{}, {}, 1]", row.x, row.y)));
  c.set_menu_spot(1280, 720, "use:Pokeballs", menu::point_value(use));  // the tab's Use point stands in
  c.preferred_ball = "Ultra Ball";
  EXPECT_EQ(menu::use_bag_item(c, p.layout(), "Pokeballs", "Poke Ball", std::nullopt, false), used("Ultra Ball"));
  EXPECT_THAT(p.game->hits, ElementsAre("tab Pokeballs", "row Ultra Ball", "Use Ultra Ball"));
  EXPECT_EQ(c.last_bag_item, "Ultra Ball");
  EXPECT_TRUE(c.preferred_ball.empty());
}

TEST(BagUse, InABattleAFailedReadingIsTriedAgainUnlessTheItemIsMissing) {
  {
    test::BagSetup s = usual_bag();
    s.in_battle = true;
    s.missed_clicks = 4;  // the first attempt gives up on the selection
    BagPlay p(s);
    EXPECT_EQ(menu::use_bag_item(p.run.ctx, p.layout(), "Pokeballs", "Great Ball", std::nullopt, true), used("Great Ball"));
    EXPECT_TRUE(p.traced("    bag: trying again for the Great Ball (2 of 3)"));
  }
  {
    test::BagSetup s = usual_bag();
    s.in_battle = true;
    BagPlay p(s);
    EXPECT_EQ(menu::use_bag_item(p.run.ctx, p.layout(), "Pokeballs", "Master Ball", std::nullopt, true), NOT_USED);
    EXPECT_FALSE(p.traced("trying again"));
    EXPECT_EQ(p.run.ctx.bag_missing_item, "Master Ball");
    EXPECT_THAT(p.run.desktop->record().bag_in_use, ElementsAre(true, false));
  }
}

TEST(BagUse, ThePointerInACornerAfterUseGivesFailSafeWithoutTheTarget) {
  test::BagSetup s = usual_bag();
  BagPlay p(s);
  RunContext& c = p.run.ctx;
  for (const char* key : {"bagtab:Recovers", "row:Recovers:Potion", "use:Recovers:Potion", "party:false:Pidgey"})
    c.set_menu_spot(1280, 720, key, menu::point_value({5, 5}));
  int clicks = 0;
  p.run.desktop->on_click([&](Point) {
    if (++clicks == 3) p.run.desktop->in_corner = true;
  });
  EXPECT_EQ(menu::use_bag_item(c, p.layout(), "Recovers", "Potion", std::string("Pidgey"), false), Used(Flow::FailSafe));
  EXPECT_EQ(clicks, 3);
  EXPECT_THAT(p.run.desktop->record().bag_in_use, ElementsAre(true, false));
}

// ---- Learning the spots ----

TEST(BagLearning, StoresTheTabTheFavoritesAndTheMarkedRows) {
  test::BagSetup s = usual_bag();
  BagPlay p(s);
  p.run.ctx.debug_run_active = true;
  double start = util::now_seconds();
  auto learned = menu::learn_bag_spots(p.run.ctx, p.layout(), "Pokeballs", {"Ultra Ball", "Poke Ball"});
  ASSERT_TRUE(learned);
  EXPECT_EQ(*learned, (std::vector<std::pair<std::string, bool>>{{"Ultra Ball", true}, {"Poke Ball", false}}));
  EXPECT_GT(util::now_seconds() - start, 3.0);  // the readings went on for the unmarked one
  EXPECT_THAT(p.game->hits, ElementsAre("tab Pokeballs"));
  EXPECT_TRUE(menu::spot_point(p.spot("bagtab:Pokeballs")));
  EXPECT_EQ(p.spot("fav:Ultra Ball"), Json(true));
  EXPECT_EQ(p.spot("fav:Poke Ball"), Json(false));
  EXPECT_TRUE(menu::spot_point(p.spot("row:Pokeballs:Ultra Ball")));
  EXPECT_FALSE(p.spot("row:Pokeballs:Poke Ball"));
  Json file = p.file()["1280x720"];
  EXPECT_EQ(file["fav:Ultra Ball"], Json(true));
}

TEST(BagLearning, WithoutTheTabNothingIsLearned) {
  BagPlay p(usual_bag());
  auto learned = menu::learn_bag_spots(p.run.ctx, p.layout(), "Berries", {"Oran Berry"});
  ASSERT_TRUE(learned);
  EXPECT_EQ(*learned, (std::vector<std::pair<std::string, bool>>{{"Oran Berry", false}}));
  EXPECT_FALSE(p.spot("fav:Oran Berry"));
  EXPECT_TRUE(p.game->hits.empty());
}

}  // namespace
}  // namespace quarv
