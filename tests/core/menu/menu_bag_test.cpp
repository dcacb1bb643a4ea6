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

// The counts follow the position, starting at x2, so each row has a label of its own to be found
// by: the second item is x3. The first `favorites` items carry the mark.
std::vector<test::BagItem> named(std::initializer_list<const char*> names, std::size_t favorites = 0) {
  std::vector<test::BagItem> items;
  for (const char* n : names) items.push_back({n, fmt::format("x{}", items.size() + 2), items.size() < favorites});
  return items;
}

// Great Ball and Ultra Ball are the only favorites. Recovers has none and is long enough that its
// later items have to be searched or paged for.
test::BagSetup usual_bag() {
  test::BagSetup s;
  s.items["Pokeballs"] = named({"Great Ball", "Ultra Ball", "Poke Ball", "Quick Ball", "Dusk Ball"}, 2);
  s.items["Recovers"] = named({"Potion", "Super Potion", "Hyper Potion", "Revive", "Ether", "Elixir", "Antidote",
                               "Burn Heal", "Ice Heal", "Awakening", "Full Heal", "Max Ether"});
  return s;
}

// A run on the virtual clock with the backpack played behind its desktop.
struct BagPlay {
  // The clock comes before the run, so it is in place when the run is built and still there when
  // the run is destroyed.
  test::VirtualClock clock;
  test::TestRun run;
  std::shared_ptr<test::BagGame> game;

  explicit BagPlay(test::BagSetup setup, bool touch = false)
      : game(std::make_shared<test::BagGame>(std::move(setup))) {
    run.desktop->set_touch(touch);
    run.start();
    run.desktop->attach(game);
  }
  const Layout& layout() const { return game->layout(); }
  std::vector<std::string> lines() const { return run.frontend->lines(); }
  // Spots are stored per screen size, and the tests run at 1280 by 720. Reading with another size
  // would miss whatever the run has stored.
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

// Whether a battle is on is taken from the screen shown at the moment of the call, so the setup
// has to be complete before this runs.
Used by_reading(BagPlay& p, std::string_view tab, std::string_view item,
                std::optional<std::string_view> target = std::nullopt, std::string_view preferred = "") {
  return menu::use_item_by_reading(p.run.ctx, p.layout(), tab, item, target, preferred, p.game->screen_name() == "battle");
}

Used used(std::string name) { return std::optional<std::string>(std::move(name)); }
// The item was not used but the run may go on. This differs from a Flow, which stands for the run
// itself having to end.
const Used NOT_USED = std::optional<std::string>();

// ---- Reading the backpack ----

TEST(BagReading, UsesAFavoriteBallAndRemembersItsSpots) {
  BagPlay p(usual_bag());
  // Opens another tab than the one asked for, so that the reading has to click its way to
  // Pokeballs.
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
  // The Use button is stored twice, for the item and for the whole tab; the tab's entry serves
  // items that have no Use spot of their own. The row is stored because Ultra Ball is a favorite.
  for (const char* key : {"bagtab:Pokeballs", "row:Pokeballs:Ultra Ball", "use:Pokeballs:Ultra Ball", "use:Pokeballs"})
    EXPECT_TRUE(menu::spot_point(p.spot(key))) << key;
  // The spots are also in menu.json, grouped under the screen size, so they outlast the run.
  EXPECT_TRUE(p.file().contains("1280x720"));
  EXPECT_TRUE(menu::spot_point(p.file()["1280x720"]["row:Pokeballs:Ultra Ball"]));
}

TEST(BagReading, FindsItemsThroughTheSearchBoxAndByPages) {
  // With a search box the name is typed. Without one the list is first wheeled 40 notches up to
  // its top, then paged down by 3 notches at a time; Full Heal, the eleventh of twelve, comes into
  // sight after two pages.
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
    // The Use spot is stored even though the row's is not: the two do not depend on each other.
    EXPECT_TRUE(menu::spot_point(p.spot(std::string("use:Recovers:") + c.item))) << c.what;
  }
}

TEST(BagReading, OnATouchDesktopTheListIsDraggedAndTheRowSeenTwice) {
  test::BagSetup s = usual_bag();
  s.search_box = false;
  BagPlay p(s, true);
  EXPECT_EQ(by_reading(p, "Recovers", "Ice Heal"), used("Ice Heal"));
  // Three drags bring the list to its top and one goes a page on. The signs are the reverse of the
  // wheel's: a drag of -4 goes up, while a wheel turn of -3 goes down.
  EXPECT_THAT(p.game->hits, ElementsAre("tab Recovers", "drag -4", "drag -4", "drag -4", "drag 4", "row Ice Heal",
                                        "Use Ice Heal"));
  EXPECT_TRUE(p.traced("    bag: not in sight, scrolling to the top"));
  EXPECT_TRUE(p.traced("    bag: next page"));
}

TEST(BagReading, AMissingItemIsNoticedAndNamed) {
  // The two tabs end their search differently. Recovers is looked through to its end, but among
  // the balls the look stops once the favorites are in sight and the wanted one is not among them.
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
    // Naming the item here sets "not in the bag" apart from other failures; use_bag_item does not
    // try again when it is set.
    EXPECT_EQ(p.run.ctx.bag_missing_item, c.item);
    EXPECT_TRUE(p.traced(c.line)) << c.item;
    EXPECT_THAT(p.lines().back(), ::testing::StartsWith(std::string("  (couldn't use ") + c.item + ": "));
    // The backpack is closed after a failure too, so the game is not left with it open.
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
  // Typing an empty text is how the box is cleared. Otherwise the leftover name would keep
  // filtering the list while the pages are looked through.
  EXPECT_THAT(p.game->hits, Contains("typed "));
}

TEST(BagReading, AWrongSelectionIsPickedAgainAndTheFourthGivesUp) {
  // The number is how many clicks land on a wrong row before they hit. One miss is made good by
  // the second pick; four use up all the picks the reading allows itself.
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
      // The ball was seen, only not selected, so it is not reported as missing and a caller may
      // try again.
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
    // The cards have separate spots in and out of battle; the true or false in the key is the
    // battle flag.
    EXPECT_TRUE(menu::spot_point(p.spot(in_battle ? "party:true:Pidgey" : "party:false:Pidgey"))) << in_battle;
    // Potion is already in sight on the open tab, so outside a battle its row is the first click
    // and no tab is needed. In a battle the backpack has to be opened with Bag first.
    EXPECT_EQ(p.game->hits.front(), in_battle ? "Bag" : "row Potion");
    EXPECT_EQ(p.game->screen_name(), in_battle ? "battle" : "backpack");
  }
}

// After a wrong selection a touch lands beside the name: on the count
// label, then between the two.
TEST(BagReading, OnATouchDesktopAWrongSelectionIsTappedAtTheCountThenBetween) {
  test::BagSetup s = usual_bag();
  s.tab = "Pokeballs";
  s.missed_clicks = 3;
  BagPlay p(s, true);
  // Reads the screen before anything is clicked, to learn the x positions that the log lines
  // should show later.
  std::vector<OcrLine> lines = vision::read_screen_text(p.run.ctx, vision::grab(p.run.ctx));
  auto x_of = [&](std::string_view text) {
    auto it = std::find_if(lines.begin(), lines.end(), [&](const OcrLine& l) { return l.text == text; });
    EXPECT_NE(it, lines.end()) << text;
    return it == lines.end() ? 0.0 : it->x;
  };
  // Great Ball is the first item and so the only ball labelled x2, which makes its count label
  // easy to pick out.
  double name = x_of("Great Ball"), count = x_of("x2"), between = (name + count) / 2;
  EXPECT_EQ(by_reading(p, "Pokeballs", "Great Ball"), used("Great Ball"));
  std::vector<std::string> tapped_x;
  // Each matching line is cut at the comma after the x value, so only the horizontal position is
  // compared.
  for (const std::string& l : p.lines())
    if (l.starts_with("    bag: clicking Great Ball (x2 in the bag) at ("))
      tapped_x.push_back(l.substr(0, l.find(',', l.find(" at ("))));
  auto at = [](double x) { return fmt::format("    bag: clicking Great Ball (x2 in the bag) at ({:.0f}", x); };
  // Three misses and the hit make four taps: on the name, on the count, and then twice between
  // them, because the last position is kept.
  EXPECT_EQ(tapped_x, (std::vector<std::string>{at(name), at(count), at(between), at(between)}));
}

TEST(BagReading, InABattleAnItemThatWontHaveAnyEffectIsClosed) {
  test::BagSetup s = usual_bag();
  s.in_battle = true;
  s.no_effect = {"Potion"};
  BagPlay p(s);
  // The result still says the Potion was used, although it did nothing: the reading got as far as
  // Pidgey's card, and only the game's note had to be closed.
  EXPECT_EQ(by_reading(p, "Recovers", "Potion", "Pidgey"), used("Potion"));
  EXPECT_TRUE(p.traced("    bag: the Potion won't have any effect: Close"));
  EXPECT_THAT(p.game->hits, ElementsAre("Bag", "row Potion", "Use Potion", "card Pidgey", "Close"));
  EXPECT_EQ(p.game->screen_name(), "battle");
}

TEST(BagReading, APreferredFavoriteBallIsThrownInstead) {
  test::BagSetup s = usual_bag();
  s.tab = "Pokeballs";
  BagPlay p(s);
  // The result names the ball that was thrown, not the one asked for, so a caller has to take the
  // name from here.
  EXPECT_EQ(by_reading(p, "Pokeballs", "Poke Ball", std::nullopt, "Ultra Ball"), used("Ultra Ball"));
  EXPECT_TRUE(p.traced("  Ultra Ball is a favorite: throwing that instead of the Poke Ball"));
  EXPECT_THAT(p.game->used, ElementsAre("Ultra Ball"));
}

TEST(BagReading, FlowsEndTheMachineAtOnce) {
  {
    BagPlay p(usual_bag());
    // The corner is noticed before the first click, so nothing in the game is touched.
    p.run.desktop->in_corner = true;
    EXPECT_EQ(by_reading(p, "Recovers", "Potion"), Used(Flow::FailSafe));
    EXPECT_TRUE(p.game->hits.empty());
  }
  {
    BagPlay p(usual_bag());
    p.game->hits.clear();
    // Runs after each sleep on the virtual clock and shuts the run down once a click has landed.
    // The reading therefore stops between selecting the row and pressing Use.
    p.clock.after_sleep = [&](double) {
      if (!p.game->hits.empty()) p.run.shared->shutdown();
    };
    EXPECT_EQ(by_reading(p, "Recovers", "Potion"), Used(Flow::Stopped));
    EXPECT_THAT(p.game->hits, ElementsAre("row Potion"));
    // Being stopped is not a failure of the item, so no line blames the Potion.
    EXPECT_THAT(p.lines(), Not(Contains(HasSubstr("couldn't use"))));
  }
}

TEST(BagReading, ABackpackThatClosesIsOpenedAgainOnceInABattle) {
  for (bool in_battle : {false, true}) {
    test::BagSetup s = usual_bag();
    s.in_battle = in_battle;
    s.closes_after_clicks = 1;  // the tab's click closes it
    BagPlay p(s);
    Used result = by_reading(p, "Pokeballs", "Ultra Ball");
    if (in_battle) {
      EXPECT_EQ(result, used("Ultra Ball"));
      EXPECT_TRUE(p.traced("    bag: it closed, opening it again"));
      // After the second Bag the Pokeballs tab is still open, so the reading goes straight to the
      // row.
      EXPECT_THAT(p.game->hits, ElementsAre("Bag", "tab Pokeballs", "Bag", "row Ultra Ball", "Use Ultra Ball"));
    } else {
      EXPECT_EQ(result, NOT_USED);
      EXPECT_TRUE(p.traced("    bag: it isn't open anymore"));
      EXPECT_THAT(p.lines().back(), HasSubstr("  (couldn't use Ultra Ball: "));
      // Outside a battle the reading does not open the backpack again, so the one click on the tab
      // is all there is.
      EXPECT_THAT(p.game->hits, ElementsAre("tab Pokeballs"));
    }
  }
}

TEST(BagReading, TheDeadlineEndsAReadingThatNeverSettles) {
  test::BagSetup s = usual_bag();
  // The backpack keeps moving, so its title does not hold still between two readings and no click
  // on an item is risked.
  s.sliding = true;
  BagPlay p(s);
  double start = util::now_seconds();
  EXPECT_EQ(by_reading(p, "Recovers", "Potion"), NOT_USED);
  // The limit of 12 seconds passes on the virtual clock, so the test does not wait that long.
  EXPECT_NEAR(util::now_seconds() - start, 12.0, 0.5);
  EXPECT_THAT(p.lines(), ElementsAre(::testing::StartsWith("  (couldn't use Potion: "))) << "no other line";
  EXPECT_THAT(p.game->hits, ElementsAre("Close"));
}

TEST(BagReading, ATabNotFoundIn5SecondsFails) {
  BagPlay p(usual_bag());
  double start = util::now_seconds();
  // Berries is not a tab whose place can be worked out from its neighbours, so the reading can
  // only wait for the name to appear, and it gives up after 5 seconds.
  EXPECT_EQ(by_reading(p, "Berries", "Oran Berry"), NOT_USED);
  EXPECT_TRUE(p.traced("    bag: no Berries tab in 5 s"));
  EXPECT_NEAR(util::now_seconds() - start, 5.2, 0.3);
}

// ---- Using an item ----

TEST(BagUse, TheQuickWayClicksTheRememberedSpots) {
  test::BagSetup s = usual_bag();
  s.in_battle = true;
  s.tab = "Recovers";
  BagPlay p(s);
  // The first use reads the screen and stores the spots that the second use then clicks.
  ASSERT_EQ(menu::use_bag_item(p.run.ctx, p.layout(), "Pokeballs", "Ultra Ball", std::nullopt, true), used("Ultra Ball"));
  p.game->hits.clear();
  // Counted from here, because few screenshots are the proof that the second use did not read its
  // way through the backpack.
  int shots = p.run.desktop->record().screenshots;
  p.run.ctx.last_bag_item.clear();
  EXPECT_EQ(menu::use_bag_item(p.run.ctx, p.layout(), "Pokeballs", "Ultra Ball", std::nullopt, true), used("Ultra Ball"));
  EXPECT_THAT(p.game->hits, ElementsAre("Bag", "tab Pokeballs", "row Ultra Ball", "Use Ultra Ball"));
  EXPECT_TRUE(p.traced("    bag: opening it for Ultra Ball (the spots from the debug run)"));
  EXPECT_EQ(p.run.ctx.last_bag_item, "Ultra Ball");
  // The mark is raised and lowered once for each use, so two uses give two pairs.
  EXPECT_THAT(p.run.desktop->record().bag_in_use, ElementsAre(true, false, true, false));
  // One screenshot for the screen size, the rest the battle menu's wait.
  EXPECT_LE(p.run.desktop->record().screenshots - shots, 3);
  Point park = p.layout().screen_point(150, 800);
  // The last move takes the pointer away from the buttons to a resting place, given in the
  // layout's coordinates and turned into screen pixels.
  EXPECT_EQ(p.moves().back(), test::Input::move(park.x, park.y));
}

TEST(BagUse, FallsBackToReadingWithoutEverySpot) {
  // Each case spoils one condition of the quick way: a stored value that is no point, a debug run,
  // which reads in any case, and a preferred ball not known to be a favorite.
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
    // The point (5, 5) is far from the real rows and buttons, so clicking it blindly would show in
    // the hits.
    for (const char* key : {"bagtab:Pokeballs", "use:Pokeballs"}) p.run.ctx.set_menu_spot(1280, 720, key, menu::point_value({5, 5}));
    if (std::string_view(c.what) != "a point of one number")
      p.run.ctx.set_menu_spot(1280, 720, "row:Pokeballs:Ultra Ball", menu::point_value({5, 5}));
    c.spots(p.run.ctx);
    EXPECT_EQ(menu::use_bag_item(p.run.ctx, p.layout(), "Pokeballs", "Ultra Ball", std::nullopt, false), used("Ultra Ball"))
        << c.what;
    EXPECT_EQ(p.game->hits.front(), "row Ultra Ball") << c.what;  // read, not clicked at (5, 5)
    // The preference is spent by one use, even when, as with Dusk Ball, it could not be followed.
    EXPECT_TRUE(p.run.ctx.preferred_ball.empty());
  }
}

TEST(BagUse, TheQuickWayTakesTheFavoritePreferredBall) {
  test::BagSetup s = usual_bag();
  s.tab = "Pokeballs";
  BagPlay p(s);
  RunContext& c = p.run.ctx;
  Point tab = p.layout().screen_point(450, 464), row = p.layout().screen_point(850, 485), use = p.layout().screen_point(1975, 1240);
  // The preferred ball replaces the asked one on the quick way only when it is stored as a
  // favorite.
  c.set_menu_spot(1280, 720, "fav:Ultra Ball", Json(true));
  c.set_menu_spot(1280, 720, "bagtab:Pokeballs", menu::point_value(tab));
  // A third number does not keep the value from counting as a point, whereas a single number does.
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
    // The four misses are used up by the first attempt, so the second one selects the right ball.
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
    // One pair means one attempt: for an item that is not there, the backpack is not opened again.
    EXPECT_THAT(p.run.desktop->record().bag_in_use, ElementsAre(true, false));
  }
}

TEST(BagUse, ThePointerInACornerAfterUseGivesFailSafeWithoutTheTarget) {
  test::BagSetup s = usual_bag();
  BagPlay p(s);
  RunContext& c = p.run.ctx;
  // With all four spots known the quick way would make four clicks: tab, row, Use and Pidgey's
  // card.
  for (const char* key : {"bagtab:Recovers", "row:Recovers:Potion", "use:Recovers:Potion", "party:false:Pidgey"})
    c.set_menu_spot(1280, 720, key, menu::point_value({5, 5}));
  int clicks = 0;
  // The third click is Use. The pointer goes to the corner right after it, so the check before the
  // card has to stop the fourth click.
  p.game->after_click = [&](int n) {
    clicks = n;
    if (n == 3) p.run.desktop->in_corner = true;
  };
  EXPECT_EQ(menu::use_bag_item(c, p.layout(), "Recovers", "Potion", std::string("Pidgey"), false), Used(Flow::FailSafe));
  EXPECT_EQ(clicks, 3);
  // The mark is lowered on the way out through a Flow as well; otherwise the bag would seem in use
  // for good.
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
  // The answer has one pair for each name asked, in the order asked, telling whether its row
  // carries the favorite mark.
  EXPECT_EQ(*learned, (std::vector<std::pair<std::string, bool>>{{"Ultra Ball", true}, {"Poke Ball", false}}));
  EXPECT_GT(util::now_seconds() - start, 3.0);  // the readings went on for the unmarked one
  // Learning only opens the tab; no row is selected and nothing is used.
  EXPECT_THAT(p.game->hits, ElementsAre("tab Pokeballs"));
  EXPECT_TRUE(menu::spot_point(p.spot("bagtab:Pokeballs")));
  EXPECT_EQ(p.spot("fav:Ultra Ball"), Json(true));
  EXPECT_EQ(p.spot("fav:Poke Ball"), Json(false));
  EXPECT_TRUE(menu::spot_point(p.spot("row:Pokeballs:Ultra Ball")));
  // For an unmarked ball only the answer "no favorite" is stored, not the place of its row.
  EXPECT_FALSE(p.spot("row:Pokeballs:Poke Ball"));
  Json file = p.file()["1280x720"];
  EXPECT_EQ(file["fav:Ultra Ball"], Json(true));
}

TEST(BagLearning, AnItemNamedTwiceIsJudgedAtItsUpperRow) {
  test::BagSetup s = usual_bag();
  // The upper Ultra Ball is marked and the lower one is not, so judging by the lower row would
  // give false.
  s.items["Pokeballs"] = {{"Ultra Ball", "x3", true}, {"Great Ball", "x2", true}, {"Ultra Ball", "x4", false}};
  BagPlay p(s);
  p.run.ctx.debug_run_active = true;
  auto learned = menu::learn_bag_spots(p.run.ctx, p.layout(), "Pokeballs", {"Ultra Ball"});
  ASSERT_TRUE(learned);
  EXPECT_EQ(*learned, (std::vector<std::pair<std::string, bool>>{{"Ultra Ball", true}}));
  std::vector<OcrLine> lines = vision::read_screen_text(p.run.ctx, p.game->screen()->frame);
  const OcrLine* upper = nullptr;
  // The y values grow downwards, so the smallest one belongs to the upper row.
  for (const OcrLine& l : lines)
    if (l.text == "Ultra Ball" && (!upper || l.y < upper->y)) upper = &l;
  ASSERT_TRUE(upper);
  EXPECT_EQ(p.spot("row:Pokeballs:Ultra Ball"), menu::point_value({upper->x, upper->y}));
}

TEST(BagLearning, WithoutTheTabNothingIsLearned) {
  BagPlay p(usual_bag());
  auto learned = menu::learn_bag_spots(p.run.ctx, p.layout(), "Berries", {"Oran Berry"});
  ASSERT_TRUE(learned);
  EXPECT_EQ(*learned, (std::vector<std::pair<std::string, bool>>{{"Oran Berry", false}}));
  // The caller is told false, but nothing is stored: an item that was not seen is not known to be
  // unmarked.
  EXPECT_FALSE(p.spot("fav:Oran Berry"));
  EXPECT_TRUE(p.game->hits.empty());
}

// ---- Screen tests ----

TEST(BagScreens, TabsAreReadOrWorkedOutFromTheTabsAround) {
  // Pokeballs lies between these two tabs, so it is placed halfway: x is (100 + 110) / 2 = 105 and
  // y is (300 + 380) / 2 = 340. A tab that was read is returned where it stands.
  std::vector<OcrLine> two{{"Recovers", 100, 300}, {"Key Items", 110, 380}};
  auto fitted = menu::find_bag_tab(two, "Pokeballs", 600, 1280);
  ASSERT_TRUE(fitted);
  EXPECT_EQ(*fitted, (menu::FoundLine{"Pokeballs", 105, 340}));
  EXPECT_EQ(menu::find_bag_tab(two, "Key Items", 600, 1280), (menu::FoundLine{"Key Items", 110, 380}));

  // With a single tab to go by, x is taken over from it and y is one tab spacing further down: 274
  // + 100 = 374.
  std::vector<OcrLine> one{{"Backpack", 400, 100}, {"Recovers", 100, 274}};
  auto spaced = menu::find_bag_tab(one, "Pokeballs", 600, 1280);
  ASSERT_TRUE(spaced);
  EXPECT_EQ(std::lround(spaced->y), 374);
  EXPECT_EQ(spaced->x, 100);

  // A tab the table does not know is only ever read.
  EXPECT_FALSE(menu::find_bag_tab(two, "Berries", 600, 1280));
  // The name is matched without regard to case, and the line comes back spelled as it was read.
  EXPECT_EQ(menu::find_bag_tab({{"berries", 90, 500}}, "Berries", 600, 1280), (menu::FoundLine{"berries", 90, 500}));
}

TEST(BagScreens, TheTitleIsSteadyWithinFourPixels) {
  std::vector<OcrLine> before{{"Backpack", 400, 100}};
  // The sideways and downward shifts are added: 2 + 2 = 4 is still steady and 3 + 2 = 5 is not,
  // although that is only about 3.6 pixels in a straight line.
  EXPECT_TRUE(menu::backpack_title_steady({{"Backpack", 402, 102}}, before));
  EXPECT_FALSE(menu::backpack_title_steady({{"Backpack", 403, 102}}, before));
  // Without a title in the reading before there is nothing to compare, so one reading alone is not
  // enough.
  EXPECT_FALSE(menu::backpack_title_steady(before, {}));
}

TEST(BagScreens, TheUseButtonIsAWideGreenPatchBelowTheRow) {
  struct Case {
    std::int32_t top, height;
    double below;
    bool found;
  } cases[] = {{100, 9, 50, true}, {100, 8, 50, false}, {100, 9, 100, false}, {100, 9, 99.5, true}};
  for (const Case& c : cases) {
    Frame f(300, 200);
    test::fill_rect(f, {20, c.top, 20 + 5 * c.height, c.top + c.height}, {80, 220, 90});
    EXPECT_EQ(menu::find_use_button(f, c.below).has_value(), c.found) << c.height << " " << c.below;
  }
}

TEST(BagScreens, AFavoriteMarkIsMoreThanFortyPercentYellow) {
  // A box of 10 x 10 pixels left of the count label, cut by the frame's right edge.
  Layout plain(Calibration{}, PixelRect{1533, 153, 1749, 218});
  std::vector<OcrLine> lines{{"x5", 300, 0}};
  for (int yellow : {40, 41}) {
    Frame f(200, 50);
    for (int i = 0; i < yellow; ++i) {
      // Paints the box row by row from its left edge, ten pixels to a row: 41 pixels fill four
      // rows and one pixel of the fifth. With 100 pixels in the box, 40 is exactly forty percent
      // and not yet enough.
      std::uint8_t* p = f.at(std::uint32_t(190 + i % 10), std::uint32_t(i / 10));
      p[0] = 250, p[1] = 200, p[2] = 40;
    }
    EXPECT_EQ(menu::row_has_favorite_mark(f, lines, 0, plain), yellow == 41) << yellow;
  }
}

TEST(BagScreens, TheFavoritesAreInSightWhenTheirBlockEndsOnScreen) {
  Layout plain(Calibration{}, PixelRect{1533, 153, 1749, 218});
  // The marks have to begin at the first row and be followed by an unmarked one. When all rows in
  // sight are marked, more favorites may follow further down, so the block's end is not known.
  struct Case {
    std::vector<bool> marks;
    bool in_sight;
  } cases[] = {{{true, true, false}, true}, {{true, false, true}, false}, {{false, true, true}, false},
               {{true, true, true}, false}, {{}, false}};
  for (const Case& c : cases) {
    Frame f(1600, 600);
    std::vector<OcrLine> lines;
    for (std::size_t i = 0; i < c.marks.size(); ++i) {
      double y = 100 + 100 * double(i);
      // The rows are 100 pixels apart, and each mark is painted left of its own count label, clear
      // of the neighbouring rows.
      lines.push_back({"x3", 1500, y});
      if (c.marks[i]) test::fill_rect(f, {1320, std::int32_t(y) - 15, 1380, std::int32_t(y) + 15}, {250, 200, 40});
    }
    EXPECT_EQ(menu::favorites_in_sight(f, lines, 1100, plain), c.in_sight) << ::testing::PrintToString(c.marks);
  }
}

// A page of the list: the tab column at x 100 (y 100 to 300), rows at x 300
// with their count labels right of the bound at 600.
std::vector<OcrLine> page(std::initializer_list<const char*> rows) {
  std::vector<OcrLine> lines{{"Recovers", 100, 100}, {"Key Items", 100, 300}};
  double y = 120;
  for (const char* r : rows) {
    lines.push_back({r, 300, y});
    lines.push_back({"x2", 700, y});
    y += 40;
  }
  return lines;
}

TEST(BagScreens, TheWheelPagesThroughTheListAndNoticesItsEnd) {
  const menu::FoundLine anchor{"Pokeballs", 100, 200};
  const std::vector<std::string> abcd{"alpha", "bravo", "charlie", "delta"};
  // The state before the step: the rows of the page before (none when
  // empty), the notches of a page, the steps to the top, the pages, whether started.
  struct Before {
    std::vector<std::string> rows;
    std::uint32_t notches = 0, top_steps = 0, pages = 0;
    bool started = false;
  };
  // Four rows were seen, and one page was turned with 3 notches. Most cases start here and differ
  // only in the rows that the step leaves in sight.
  const Before paging{abcd, 3, 1, 1, true};
  auto with = [&](std::uint32_t notches, std::uint32_t pages) {
    Before b = paging;
    b.notches = notches;
    b.pages = pages;
    return b;
  };
  // Rows shared with the page before steer the step. Three shared rows mean it was short, so it
  // doubles, up to 24. None shared means rows may have been skipped, so the 3 notches are taken
  // back and paging goes on with 1. At 1 notch there is nothing smaller to try, so it moves on.
  struct Case {
    const char* what;
    Before before;
    std::vector<OcrLine> lines;
    bool scrolled;
    std::optional<std::int32_t> notches;  // of the wheel turn
    // Unchanged rows mean the list did not move. While heading for the top that starts the paging
    // down at 3 notches; once paging has begun it is the end of the list. After 30 pages the
    // paging stops in any case.
    std::uint32_t page_notches;           // afterwards
  } cases[] = {
      {"two in common keep the notches", paging, page({"charlie", "delta", "echo", "foxtrot"}), true, -3, 3},
      {"three in common double them", paging, page({"bravo", "charlie", "delta", "echo"}), true, -6, 6},
      {"never beyond 24", with(24, 1), page({"bravo", "charlie", "delta", "echo"}), true, -24, 24},
      {"none in common backs up", paging, page({"golf", "hotel", "india"}), true, 3, 1},
      {"one notch moves on", with(1, 1), page({"golf", "hotel", "india"}), true, -1, 1},
      {"the same rows end it", paging, page({"alpha", "bravo", "charlie", "delta"}), false, {}, 3},
      {"the 31st page", with(3, 30), page({"charlie", "delta", "echo", "foxtrot"}), false, {}, 3},
      {"to the top first", {}, page({"charlie", "delta"}), true, 40, 0},
      {"the top reached", {{"charlie", "delta"}, 0, 1, 0, false}, page({"charlie", "delta"}), true, -3, 3},
      {"no column", {}, {{"Recovers", 100, 180}, {"alpha", 300, 200}}, false, {}, 0},
  };
  for (const Case& c : cases) {
    test::VirtualClock clock;
    test::TestRun run;
    run.start();
    menu::BagScroll state;
    // Left unset when there was no page before, so that a first look is not taken for a page
    // without rows.
    if (!c.before.rows.empty()) state.previous_rows = c.before.rows;
    state.notches = c.before.notches;
    state.top_steps = c.before.top_steps;
    state.pages = c.before.pages;
    state.started = c.before.started;
    OrFlow<bool> r = menu::scroll_item_list(run.ctx, state, anchor, c.lines, 600);
    EXPECT_EQ(r, OrFlow<bool>(c.scrolled)) << c.what;
    // Stays empty when no wheel turn was recorded, which is what the cases that end the paging
    // expect.
    std::optional<std::int32_t> turned;
    for (const test::Input& i : run.desktop->record().inputs)
      if (i.kind == test::Input::Kind::Scroll) turned = i.notches;
    EXPECT_EQ(turned, c.notches) << c.what;
    EXPECT_EQ(state.notches, c.page_notches) << c.what;
  }
  // Without an anchor there is no place to put the pointer for the wheel, so even a readable list
  // is not scrolled. The star takes the bool out of the OrFlow.
  EXPECT_FALSE(*[] {
    test::TestRun run;
    run.start();
    menu::BagScroll state;
    return menu::scroll_item_list(run.ctx, state, std::nullopt, page({"alpha"}), 600);
  }());
}

TEST(BagScreens, TheSearchBoxPlaceholderCountsAsEmpty) {
  const double u = 1;
  auto with_box = [](const char* text) {
    return std::vector<OcrLine>{{"Backpack", 400, 100}, {"Close", 900, 100}, {text, 850, 200}, {"Potion", 300, 300},
                                {"x3", 700, 300}};
  };
  EXPECT_EQ(menu::search_box_text(with_box("Search"), 600, u), nullptr);
  // The lines are kept in a variable because the returned pointer is read after the call; with a
  // temporary they would be gone by then.
  std::vector<OcrLine> ether = with_box("Ether");
  const OcrLine* held = menu::search_box_text(ether, 600, u);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->text, "Ether");
  // The box is found by its place even while it shows only the placeholder, since that is when it
  // has to be clicked for typing.
  EXPECT_EQ(menu::find_search_box(with_box("Search"), 600, u), (Point{850, 200}));
}

}  // namespace
}  // namespace quarv
