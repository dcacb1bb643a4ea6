/*
 * Runs the menu code against painted screens and compares its return values, clicks, printed lines
 * and remembered spots with places worked out from the scene's own geometry. Small functions get
 * hand-made text lines or frames. Flows that click go through Played, where a MenuGame on the
 * desktop answers a click by changing its scene, and a virtual clock counts the waits instead of
 * sleeping them. Such a test sets the scene, the remembered spots, the game's answers and its
 * click callback before it calls the flow. A flow's result has two layers: the outer one is empty
 * when the flow was cut, with cut() naming the reason, and the inner one holds the answer.
 */
#include "menu/menu.h"

#include <cmath>
#include <filesystem>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/util.h"
#include "run/shared_state.h"
#include "support/menu_scenes.h"
#include "support/test_run.h"
#include "support/virtual_clock.h"
#include "vision/vision.h"

namespace quarv {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A screen size in pixels. Tests scale their expectations from it, and size_text turns it into the
// "1280x720" form that is also the key of an entry in menu.json.
struct Size {
  std::uint32_t width, height;
};
// The screens every screen test runs on: one scale and twice it.
constexpr Size SIZES[] = {{1280, 720}, {2560, 1440}};
// A small screen for the tests that look many times.
constexpr Size SMALL{960, 540};

std::string size_text(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

test::MenuScene scene_of(Size s) {
  test::MenuScene scene;
  scene.width = s.width;
  scene.height = s.height;
  return scene;
}

// Compares each axis by itself, with the limit included, so a point may be off by `within` in both
// x and y. A missing point never matches, which lets callers pass the optional straight in without
// a check of their own.
bool near_point(std::optional<Point> got, Point want, double within = 1.0) {
  return got && std::abs(got->x - want.x) <= within && std::abs(got->y - want.y) <= within;
}

// Used in failure messages, so that a wrong place can be told from no place at all.
std::string shown(std::optional<Point> p) {
  return p ? "(" + std::to_string(p->x) + ", " + std::to_string(p->y) + ")" : "none";
}

// The right and lower edges are outside, the same half-open reading that fill_rect gives a
// rectangle: {0, 0, 5, 10} covers columns 0 to 4.
bool inside(Point p, PixelRect r) { return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1; }

// The scene's text as the run reads the screen.
std::vector<OcrLine> screen_text(test::TestRun& run, const test::Painted& p) {
  // The scene goes onto the desktop before the read, and the frame handed over is that same
  // scene's, so the text and the pixels a test passes on belong together.
  run.desktop->show(p);
  return vision::read_screen_text(run.ctx, p.frame);
}

// Finds the first line whose text is exactly equal. The pointer leads into the caller's vector, so
// it holds while that vector lives unchanged; callers must check for null, since a text that was
// not read gives no line.
const OcrLine* line_of(const std::vector<OcrLine>& lines, std::string_view text) {
  for (const OcrLine& l : lines)
    if (l.text == text) return &l;
  return nullptr;
}

// Builds lines that differ in text and height alone. They share x = 100, which is enough for code
// that measures the distance between rows.
std::vector<OcrLine> lines_at(std::initializer_list<std::pair<const char*, double>> texts) {
  std::vector<OcrLine> lines;
  for (auto [text, y] : texts) lines.push_back({text, 100, y});
  return lines;
}

// ---- Spot values ----

TEST(MenuSpots, PointsAndColoursOfOtherFormsCountAsMissing) {
  struct Case {
    const char* json;
    std::optional<Point> point;
    bool colour;
  } cases[] = {
      {"[640, 360]", Point{640, 360}, false},
      {"[640.5, 360.25, 7]", Point{640.5, 360.25}, true},  // further elements ignored
      {"[640]", std::nullopt, false},
      {R"(["640", 360])", std::nullopt, false},
      {"[640, null]", std::nullopt, false},
      {R"({"x": 640, "y": 360})", std::nullopt, false},
      {"true", std::nullopt, false},
      {"[80, 150, 235.5, 1]", Point{80, 150}, false},  // four numbers are no colour
      {R"([80, 150, "b"])", Point{80, 150}, false},
  };
  // Both readers get the same value, so a row shows how they differ: three numbers are a point and
  // a colour, two or four are a point and no colour. In "[80, 150, 235.5, 1]" the point is taken
  // from the first two and the rest is passed over.
  for (const Case& c : cases) {
    std::optional<Json> v = Json::parse(c.json);
    EXPECT_EQ(menu::spot_point(v), c.point) << c.json;
    EXPECT_EQ(menu::spot_colour(v).has_value(), c.colour) << c.json;
  }
  EXPECT_EQ(menu::spot_point(std::nullopt), std::nullopt);
  EXPECT_EQ(menu::spot_colour(Json::parse("[1, 2.5, 3]")), (std::array<double, 3>{1, 2.5, 3}));
  // Written as floats; a point that is not finite is written as null and so
  // reads back as missing, in memory as in the file.
  EXPECT_EQ(json::compact(menu::point_value({640, 360})), "[640.0,360.0]");
  Json odd = menu::point_value({std::nan(""), 2});
  EXPECT_EQ(json::compact(odd), "[null,2.0]");
  EXPECT_EQ(menu::spot_point(odd), std::nullopt);
}

// The names go in with their spaces, dots and capitals kept. These strings are keys in the
// remembered entry, so a changed format would no longer find the spots stored under the old one.
TEST(MenuSpots, KeysPutTheNamesInAsTheyAre) {
  EXPECT_EQ(menu::move_key("Thunder Shock"), "move:Thunder Shock");
  EXPECT_EQ(menu::bagtab_key("Poke Balls"), "bagtab:Poke Balls");
  EXPECT_EQ(menu::row_key("Items", "Potion"), "row:Items:Potion");
  EXPECT_EQ(menu::use_key("Items", "Max Potion"), "use:Items:Max Potion");
  EXPECT_EQ(menu::use_key("Items"), "use:Items");
  EXPECT_EQ(menu::party_key(true, "Mr. Mime"), "party:true:Mr. Mime");
  EXPECT_EQ(menu::party_key(false, "Pidgey"), "party:false:Pidgey");
  EXPECT_EQ(menu::fav_key("Ultra Ball"), "fav:Ultra Ball");
}

// ---- The MENU ----

TEST(MenuOpen, TwoLinesReadingAsLabelsMakeAnOpenMenu) {
  struct Case {
    std::vector<const char*> texts;
    bool open;
  } cases[] = {
      {{"Party", "Save"}, true},
      {{"Party"}, false},
      {{"Party", "Party"}, true},  // two lines of one label both count
      {{"BAG!", "codes"}, true},   // equal once normalised
      {{"Pokedx", "Trainer Crd"}, true},  // close enough for the fuzzy test
      {{"Bags", "Sav"}, false},    // short labels must be exact
      {{"Party time", "Menu"}, false},
      {{}, false},
  };
  // The lines are all put at (0, 0), so the outcome rests on their texts and number, not on where
  // they stand.
  for (const Case& c : cases) {
    std::vector<OcrLine> lines;
    for (const char* t : c.texts) lines.push_back({t, 0, 0});
    EXPECT_EQ(menu::menu_is_open(lines), c.open) << ::testing::PrintToString(c.texts);
  }
}

// The closed menu is checked first on the same scene, which shows that what is painted around the
// menu does not by itself give two label lines.
TEST(MenuOpen, TheOpenMenuIsReadAsOpenAtEachScale) {
  for (Size size : SIZES) {
    test::TestRun run;
    run.start();
    test::MenuScene s = scene_of(size);
    EXPECT_FALSE(menu::menu_is_open(screen_text(run, test::paint_menu_scene(s)))) << size_text(size);
    s.menu_open = true;
    EXPECT_TRUE(menu::menu_is_open(screen_text(run, test::paint_menu_scene(s)))) << size_text(size);
  }
}

TEST(MenuOpen, TheMenuButtonIsTheBandAboveTheGreenBar) {
  // Band rows: b - t must exceed 0.04 H. `rows` overrides the band's height
  // in pixels.
  struct Case {
    const char* what;
    std::optional<int> rows;      // the band's height in pixels
    double gap = 0.01;            // between band and bar, of the height
    double bar_height = 0.15;
    bool label = true;
    // Says which of the two ways finds the button: the blue band over the green bar, or the text
    // line "MENU" when the band fails. The band is the default, so the first row needs no more
    // than its name.
    enum { Band, Label, None } found = Band;
  } cases[] = {
      {"the button", {}},
      {"a band of 0.04 H rows and one more", -1, 0.01, 0.15, true, Case::Band},
      {"a band only 0.04 H high: the label answers", 0, 0.01, 0.15, true, Case::Label},
      {"a band only 0.04 H high and no label", 0, 0.01, 0.15, false, Case::None},
      {"the band too far above the bar", {}, 0.035, 0.15, true, Case::Label},
      {"a bar too short", {}, 0.01, 0.035, true, Case::Label},
      {"a bar too short and no label", {}, 0.01, 0.035, false, Case::None},
  };
  for (Size size : SIZES) {
    for (const Case& c : cases) {
      test::TestRun run;
      run.start();
      test::MenuScene s = scene_of(size);
      test::MenuButtonLook& b = s.menu_button;
      double h = size.height;
      if (c.rows) {
        // 0.04 H cut to whole rows, plus one: b - t then equals the cut value
        // (not above 0.04 H), or is one more (above it).
        int rows = int(0.04 * h) + 1 + (*c.rows < 0 ? 1 : 0);
        b.band.y0 = b.band.y1 - rows / h;
      }
      // The bar hangs from the band's lower edge, and the row count above moved the upper edge
      // alone. Changing the band's height therefore leaves the gap as the case gives it, and one
      // condition is tried at a time.
      b.bar_top = b.band.y1 + c.gap;
      b.bar_height = c.bar_height;
      b.label = c.label;
      test::Painted p = test::paint_menu_scene(s);
      std::vector<OcrLine> lines = screen_text(run, p);
      std::optional<Point> got = menu::find_menu_button(p.frame, lines);

      test::MenuPlaces places = test::menu_places(s);
      std::string why = std::string(c.what) + " at " + size_text(size) + ": " + shown(got);
      switch (c.found) {
        case Case::Band: {
          // The expected x is the middle of the green bar, the expected y the middle between the
          // band's first and last row. As y1 is the row after the last, 1 is taken off before
          // halving.
          Point want{(places.menu_bar.x0 + places.menu_bar.x1) / 2.0,
                     (places.menu_band.y0 + places.menu_band.y1 - 1) / 2.0};
          EXPECT_TRUE(near_point(got, want, 0.01)) << why;
          break;
        }
        case Case::Label: {
          // The label's place is taken from the lines that were read rather than from the painted
          // geometry, because the fallback returns the line's own point.
          const OcrLine* label = line_of(lines, "MENU");
          ASSERT_TRUE(label) << why;
          EXPECT_TRUE(near_point(got, {label->x, label->y}, 0.01)) << why;
          break;
        }
        case Case::None:
          EXPECT_EQ(got, std::nullopt) << why;
      }
    }
  }
}

TEST(MenuOpen, TheMenuButtonIsLookedForAtTheLeftEdgeOnly) {
  // A bar with its band: on a frame 100 wide the strip is 15 columns; one
  // narrower than 8 is searched whole.
  auto button = [](std::uint32_t width, std::int32_t x0, std::int32_t x1) {
    Frame f(width, 400, 0);
    test::fill_rect(f, {x0, 100, x1, 150}, test::MENU_BLUE);
    test::fill_rect(f, {x0, 152, x1, 252}, test::MENU_GREEN);
    return menu::find_menu_button(f, {});
  };
  // The band fills rows 100 to 149, whose middle is 124.5, and x0 2 with x1 14 gives 8. The second
  // button begins at column 15, just past the strip's columns 0 to 14, and is not seen. A frame 6
  // wide would leave a strip of less than one column, hence the search over its whole width.
  EXPECT_TRUE(near_point(button(100, 2, 14), {8, 124.5}, 0.01));
  EXPECT_EQ(button(100, 15, 27), std::nullopt);
  EXPECT_TRUE(near_point(button(6, 0, 6), {3, 124.5}, 0.01));
}

// The pitch comes from pairs of labels that follow each other, the height between them divided by
// the rows between them. Party and Save are three rows apart, so (420 - 300) / 3 = 40, and half of
// it is taken off: 420 - 20 = 400. In the case of five labels the ratios are 38, 40, 41 and 44;
// the upper middle one, 41, gives 20.5. With Bag above Party that pair is dropped, and Bag to Save
// gives 130 / 2 = 65, so 32.5.
TEST(MenuOpen, LabelsAreClickedHalfARowAboveTheirText) {
  struct Case {
    const char* what;
    std::vector<OcrLine> lines;
    double y;  // of the clicked label's line
    double want;
  } cases[] = {
      {"Party and Save give a pitch of 40", lines_at({{"Party", 300}, {"Save", 420}}), 420, 400},
      {"Bag alone: 0.093 of the screen", lines_at({{"Bag", 300}}), 300, 300 - 0.5 * 0.093 * 720},
      {"the middle of four ratios, the upper one",
       lines_at({{"Pokedex", 100}, {"Party", 138}, {"Bag", 178}, {"PokeBoosters", 219}, {"Save", 263}}), 263,
       263 - 20.5},
      {"a pair out of order gives nothing",
       lines_at({{"Party", 300}, {"Bag", 290}, {"Save", 420}}), 420, 420 - 32.5},
      {"a label read twice counts once, at its first line",
       lines_at({{"Party", 300}, {"Party", 100}, {"Save", 420}, {"Menu", 10}}), 420, 400},
  };
  for (const Case& c : cases) {
    Point p = menu::label_click_spot(640, c.y, c.lines, 720);
    EXPECT_DOUBLE_EQ(p.x, 640) << c.what;
    EXPECT_DOUBLE_EQ(p.y, c.want) << c.what;
  }
}

TEST(MenuOpen, EveryLabelOfThePaintedMenuIsClickedOnItsOwnTile) {
  for (Size size : SIZES) {
    test::TestRun run;
    run.start();
    test::MenuScene s = scene_of(size);
    s.menu_open = true;
    std::vector<OcrLine> lines = screen_text(run, test::paint_menu_scene(s));
    test::MenuPlaces places = test::menu_places(s);
    // labels and label_tiles run in the same order, so one index serves both. The click must land
    // on the label's own tile: half a pitch too much would open the neighbour above.
    for (std::size_t i = 0; i < s.labels.size(); ++i) {
      const OcrLine* label = line_of(lines, s.labels[i]);
      ASSERT_TRUE(label) << s.labels[i] << " at " << size_text(size);
      Point at = menu::label_click_spot(label->x, label->y, lines, size.height);
      EXPECT_TRUE(inside(at, places.label_tiles[i])) << s.labels[i] << " at " << size_text(size);
    }
  }
}

// The rectangle is first cut to the frame and the mean taken over what remains. {-5, -5, 5, 5}
// leaves 25 pixels, all coloured, so the mean is the full colour and not a quarter of it. A
// rectangle with no pixel left, whether outside the frame or of zero width, gives nothing instead
// of a division by zero.
TEST(MenuOpen, TheMeanColourIsTakenInsideTheFrame) {
  Frame f(10, 10, 0);
  test::fill_rect(f, {0, 0, 5, 10}, {100, 50, 20});
  EXPECT_EQ(menu::mean_colour(f, {0, 0, 10, 10}), (std::array<double, 3>{50, 25, 10}));
  EXPECT_EQ(menu::mean_colour(f, {-5, -5, 5, 5}), (std::array<double, 3>{100, 50, 20}));
  EXPECT_EQ(menu::mean_colour(f, {10, 0, 20, 10}), std::nullopt);
  EXPECT_EQ(menu::mean_colour(f, {3, 3, 3, 8}), std::nullopt);
}

// A run on the virtual clock with the menu screens played on its desktop.
struct Played {
  test::VirtualClock clock;
  test::TestRun run;
  std::shared_ptr<test::MenuGame> game;

  explicit Played(test::MenuScene scene) {
    run.start();
    game = test::MenuGame::on(*run.desktop, std::move(scene));
  }
  // A battle in place of the game's screens: the game is taken off the desktop.
  void show_battle() {
    // Detached before the battle is shown, so that later clicks no longer reach the game and
    // cannot bring its screens back over the battle.
    run.desktop->attach(nullptr);
    run.desktop->show(test::paint_battle(test::sized_battle(1280, 720, 0.5)));
  }
  double now() const { return clock.slept(); }
  std::vector<std::string> lines() const { return run.frontend->lines(); }
  // The clicks the desktop recorded, with pointer moves left out. This differs from game->hits,
  // which names what was hit: a click sent while a battle has replaced the game shows up here.
  std::vector<test::Input> clicks() const {
    std::vector<test::Input> done;
    for (const test::Input& i : run.desktop->record().inputs)
      if (i.kind == test::Input::Kind::Click) done.push_back(i);
    return done;
  }
};

// Where the MENU button and its Save label are found on a scene, as spots.
Json spots_of(const test::MenuScene& scene) {
  test::MenuPlaces places = test::menu_places(scene);
  double x = (places.menu_bar.x0 + places.menu_bar.x1) / 2.0;
  double y = (places.menu_band.y0 + places.menu_band.y1 - 1) / 2.0;
  PixelRect tile = places.label_tiles[4];
  Point save{(tile.x0 + tile.x1) / 2.0, tile.y0 + 10.0};
  return {{"menu", {x, y}}, {"menu_look", {80.0, 150.0, 235.0}}, {"save", {save.x, save.y}}};
}

// Writes menu.json with one entry, keyed by the scene's size. An ASSERT leaves just the function
// it stands in, so a failed write ends this helper and marks the test failed, but the caller goes
// on.
void write_spots(test::TestRun& run, const test::MenuScene& scene, const Json& entry) {
  Json file = {{std::to_string(scene.width) + "x" + std::to_string(scene.height), entry}};
  ASSERT_TRUE(files::write_replacing(run.data.path() / "menu.json", json::compact(file)));
}

TEST(MenuOpen, TheMenuButtonIsWaitedForOutsideABattleOnly) {
  test::Painted battle = test::paint_battle(test::sized_battle(1280, 720, 0.5));
  test::MenuScene without = scene_of(SIZES[0]);
  without.menu_button.shown = false;
  struct Case {
    const char* what;
    test::Painted screen;
    double seconds;
    bool found;
    double waited;
    bool read;  // the screen's text was read
  } cases[] = {
      {"a battle, no time", battle, 0, false, 0, false},
      {"a battle, 2 s", battle, 2, false, 2, false},
      {"the button", test::paint_menu_scene(scene_of(SIZES[0])), 2, true, 0, true},
      {"no button, no time", test::paint_menu_scene(without), 0, false, 0, true},
      {"no button, 2 s", test::paint_menu_scene(without), 2, false, 2, true},
  };
  for (const Case& c : cases) {
    test::VirtualClock clock;
    test::TestRun run;
    run.start();
    run.desktop->show(c.screen);
    auto found = menu::wait_for_menu_button(run.ctx, c.seconds);
    // The outer check says that the wait was not cut; whether a button was found is the inner
    // optional. A wait that runs out of time is a finished wait with nothing found, not a cut one.
    ASSERT_TRUE(found) << c.what;
    EXPECT_EQ(found->has_value(), c.found) << c.what;
    // Looks every step until the time is up: 2 s take 14 looks of 0.15 s.
    EXPECT_GE(clock.slept(), c.waited) << c.what;
    EXPECT_LT(clock.slept(), c.waited + 0.16) << c.what;
    int looks = run.desktop->record().screenshots;
    // One look at once and one after each of 14 waits. 13 waits make 1.95 s, short of the 2 s, and
    // the 14th brings 2.1 s, which is inside the bounds above. With no time given there is still
    // one look.
    EXPECT_EQ(looks, c.waited > 0 ? 15 : 1) << c.what;
    // The battle is recognised from the picture alone and before the text is read, so looks at a
    // battle cost no text reading.
    EXPECT_EQ(run.desktop->record().ocr_calls, c.read ? looks : 0) << c.what;
  }

  test::TestRun run;
  run.start();
  run.desktop->show(test::paint_menu_scene(without));
  // The stop must come back as a flow. If it were handed back as "no button", a caller would go on
  // as if the screen had been looked at.
  run.shared->stop = true;
  EXPECT_EQ(menu::wait_for_menu_button(run.ctx, 2).cut(), Flow::Stopped);
}

TEST(MenuOpen, TheRememberedSpotsOpenTheMenuAndItsEntry) {
  test::MenuScene overworld = scene_of(SIZES[0]);
  Json good = spots_of(overworld);
  // Copies the good entry and changes one key. A null value removes the key, so the rows with
  // nullptr stand for an entry that lacks it.
  auto with = [&](const char* key, Json value) {
    Json e = good;
    if (value.is_null())
      e.erase(key);
    else
      e[key] = value;
    return e;
  };
  struct Case {
    const char* what;
    Json spots;
    bool battle = false;
    bool opened = true;
    double waited = 0.35;
  } cases[] = {
      {"the spots", good},
      {"no Save spot", with("save", nullptr), false, false, 0},
      {"a MENU spot of one number", with("menu", {640}), false, false, 0},
      {"a MENU spot that is text", with("menu", {"640", 360}), false, false, 0},
      {"a battle on screen", good, true, false, 0},
      {"looks of four numbers: no wait", with("menu_look", {80, 150, 235, 1}), false, true, 0.35},
      {"no looks: no wait", with("menu_look", nullptr), false, true, 0.35},
      // Polled every 0.08 s until 3 s have passed: 38 polls.
      {"looks that never come: 3 s, then the clicks all the same", with("menu_look", {0, 0, 0}), false, true,
       38 * 0.08 + 0.35},
  };
  for (const Case& c : cases) {
    Played p(overworld);
    if (c.battle) p.show_battle();
    write_spots(p.run, overworld, c.spots);
    auto opened = menu::open_by_spots(p.run.ctx, "save", "save");
    ASSERT_TRUE(opened) << c.what;
    EXPECT_EQ(*opened, c.opened) << c.what;
    // The 0.35 s is the pause between the MENU click and the entry's click. The refused cases take
    // no time and make no click, which shows that both spots and the battle are checked before
    // MENU is touched; a click on MENU with no known Save would leave the menu open. For the look
    // that never comes, 37 polls make 2.96 s and the 38th passes 3 s.
    EXPECT_NEAR(p.now(), c.waited, 1e-6) << c.what;
    if (c.opened) {
      EXPECT_THAT(p.game->hits, ElementsAre("MENU", "Save")) << c.what;
      EXPECT_THAT(p.lines(), ElementsAre("    save: MENU and Save where they were")) << c.what;
    } else {
      EXPECT_TRUE(p.clicks().empty()) << c.what;
    }
  }
}

TEST(MenuOpen, ReadingTheOpenMenuRemembersWhereItsLabelsAre) {
  for (Size size : SIZES) {
    test::TestRun run;
    run.start();
    test::MenuScene s = scene_of(size);
    s.menu_open = true;
    test::Painted p = test::paint_menu_scene(s);
    std::vector<OcrLine> lines = screen_text(run, p);
    test::MenuPlaces places = test::menu_places(s);
    Point button = *menu::find_menu_button(p.frame, lines);
    // Known spots are replaced, in and outside the debug run.
    run.ctx.set_menu_spot(size.width, size.height, "save", Json::array({1.0, 1.0}));
    run.ctx.set_menu_spot(size.width, size.height, "move:Tackle", Json::array({2.0, 2.0}));

    // Recording must renew the places it can read from this screen and leave other keys in the
    // entry alone. "save" was planted at (1, 1) and has to move onto its tile, while "move:Tackle"
    // is no label of the menu and has to survive.
    menu::record_menu_spots(run.ctx, p.frame, lines, button);
    Json entry = Json::parse(files::read(run.data.path() / "menu.json").value())[size_text(size)];
    EXPECT_EQ(entry["menu"], menu::point_value(button));
    EXPECT_EQ(entry["menu_look"], Json::parse("[80.0, 150.0, 235.0]"));
    EXPECT_EQ(entry["move:Tackle"], Json::parse("[2.0, 2.0]"));
    // Bag and Save are the labels whose places are remembered, at index 2 and 4 of the painted
    // menu. The spot is checked against the tile and not the text, because it is the raised click
    // spot that is stored.
    for (auto [key, index] : {std::pair{"bag", 2}, std::pair{"save", 4}}) {
      std::optional<Point> spot = menu::spot_point(entry[key]);
      ASSERT_TRUE(spot) << key;
      EXPECT_TRUE(inside(*spot, places.label_tiles[std::size_t(index)])) << key << " at " << size_text(size);
    }

    // Without a clicked point the MENU spot stays as it was.
    run.ctx.set_menu_spot(size.width, size.height, "menu", Json::array({1.0, 1.0}));
    menu::record_menu_spots(run.ctx, p.frame, lines, std::nullopt);
    EXPECT_EQ(run.ctx.menu_spot(size.width, size.height, "menu"), menu::point_value(button));
  }

  // A size whose entry is no object is left as it is.
  test::TestRun run;
  run.start();
  ASSERT_TRUE(files::write_replacing(run.data.path() / "menu.json", R"({"1280x720":[1]})"));
  // The button and both labels given here could be recorded, so the unchanged file shows that the
  // array in the entry's place was respected and not overwritten with an object.
  menu::record_menu_spots(run.ctx, Frame(1280, 720), {{"Save", 100, 400}, {"Bag", 100, 300}}, Point{20, 20});
  EXPECT_EQ(files::read(run.data.path() / "menu.json").value(), R"({"1280x720":[1]})");
}

// ---- Saving ----

std::vector<std::string> traced_steps(const std::vector<std::string>& lines) {
  // The lines without their coordinates.
  std::vector<std::string> steps;
  // The coordinates depend on the screen size, so they are cut off to compare the steps alone. A
  // line without " at (" stays whole, since find then gives npos and substr takes everything.
  for (std::string l : lines) steps.push_back(l.substr(0, l.find(" at (")));
  return steps;
}

TEST(MenuSave, TheGameIsSavedThroughTheMenuAndItsSpotsAreRemembered) {
  for (Size size : SIZES) {
    Played p(scene_of(size));
    p.game->answers = {test::SAVE_SUCCESSFUL};
    auto saved = menu::save_game(p.run.ctx, 0);
    ASSERT_TRUE(saved) << size_text(size);
    EXPECT_TRUE(*saved) << size_text(size);
    // The whole course of a save: MENU opens the menu, Save asks, a click takes the game's answer
    // away, and MENU closes the menu again. The last click matters, as the menu would otherwise
    // stay open over the game.
    EXPECT_THAT(p.game->hits, ElementsAre("MENU", "Save", "answer", "MENU")) << size_text(size);
    EXPECT_THAT(traced_steps(p.lines()),
                ElementsAre("    save: MENU", "    save: clicking Save", "    save: the game says \"Save successful!\"",
                            "    save: closing the menu"));
    EXPECT_FALSE(p.game->scene().menu_open);
    EXPECT_EQ(p.run.ctx.save_wait, 0u);
    Json entry = Json::parse(files::read(p.run.data.path() / "menu.json").value())[size_text(size)];
    std::vector<std::string> keys;
    for (auto& [k, v] : entry.items()) keys.push_back(k);
    // The matcher also checks the order, which is the order of writing and not the alphabet. Of
    // the five labels on the menu, two get a spot.
    EXPECT_THAT(keys, ElementsAre("menu", "menu_look", "bag", "save"));

    // The next save clicks where they were.
    p.game->answers = {test::SAVE_SUCCESSFUL};
    saved = menu::save_game(p.run.ctx, 0);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(*saved);
    EXPECT_THAT(p.game->hits, ElementsAre("MENU", "Save", "answer", "MENU", "MENU", "Save", "answer", "MENU"));
    // The hits and lines go on from the first save. That one printed four lines, at index 0 to 3,
    // so index 4 is the first line of the second save and shows that it went by the remembered
    // spots.
    EXPECT_EQ(p.lines().at(4), "    save: MENU and Save where they were");
  }
}

TEST(MenuSave, ARefusalSavesNothingAndLeavesTheWaitTheGameAskedFor) {
  struct Case {
    std::string answer;
    std::uint64_t wait;
  } cases[] = {
      {test::save_wait_answer(12), 12},
      // "successful" is in them, and said not to be.
      {"Save unsuccessful.", 0},
      {"Save was not successful", 0},
      {"Save wasn't successful.", 0},
  };
  // A refusal is a finished save with the answer false, not a cut flow. It is cleaned up like a
  // success, with the answer clicked away and the menu closed, and the seconds are left in
  // save_wait; an answer that names no time leaves 0.
  for (const Case& c : cases) {
    Played p(scene_of(SIZES[0]));
    p.game->answers = {c.answer};
    auto saved = menu::save_game(p.run.ctx, 0);
    ASSERT_TRUE(saved) << c.answer;
    EXPECT_FALSE(*saved) << c.answer;
    EXPECT_EQ(p.run.ctx.save_wait, c.wait) << c.answer;
    EXPECT_THAT(p.game->hits, ElementsAre("MENU", "Save", "answer", "MENU")) << c.answer;
    EXPECT_FALSE(p.game->scene().menu_open) << c.answer;
    EXPECT_FALSE(p.game->scene().save_answer) << c.answer;
  }
}

TEST(MenuSave, NothingIsSavedWithoutTheMenuOrDuringABattle) {
  const test::MenuScene with = scene_of(SIZES[0]);
  test::MenuScene without = with;
  without.menu_button.shown = false;
  struct Case {
    const char* what;
    const test::MenuScene& scene;
    // Comparing an empty optional with a number gives false, so the cases without a battle never
    // switch the screen. The same value is the number of clicks expected in the end, for no click
    // may follow once the battle shows.
    std::optional<int> battle_after;  // clicks before a battle shows
    double menu_wait;
    double waited;
  } cases[] = {
      {"no MENU, no wait: one look", without, std::nullopt, 0, 0},
      {"no MENU within 2 s", without, std::nullopt, 2, 2},
      {"a battle on screen", without, 0, 2, 0},
      // Its panels would read as the game's answer: the attempt ends at the next look.
      {"a battle after the Save click", with, 2, 0, 0.3},
  };
  for (const Case& c : cases) {
    Played p(c.scene);
    p.game->answers = {test::SAVE_SUCCESSFUL};
    if (c.battle_after == 0) p.show_battle();
    p.game->after_click = [&](int clicks) {
      if (clicks == c.battle_after) p.show_battle();
    };
    auto saved = menu::save_game(p.run.ctx, c.menu_wait);
    ASSERT_TRUE(saved) << c.what;
    EXPECT_FALSE(*saved) << c.what;
    EXPECT_GE(p.now(), c.waited) << c.what;
    EXPECT_LT(p.now(), c.waited + 0.16) << c.what;
    EXPECT_EQ(int(p.clicks().size()), c.battle_after.value_or(0)) << c.what;
    // save_game looks for a battle before it waits for the button. wait_for_menu_button on its own
    // would spend the 2 s on a battle; here one look ends the attempt.
    if (c.battle_after == 0) {
      EXPECT_EQ(p.run.desktop->record().screenshots, 1) << c.what;
    }
  }
}

// A cut may come before the first click, between two clicks or while the menu closes. The hits
// list shows that the flow ended there and clicked nothing further, and the printed lines show
// that a cut is not reported as a save that got stuck.
TEST(MenuSave, EveryFlowOnTheWayIsHandedUp) {
  struct Case {
    const char* what;
    bool spots;
    int after;  // clicks before the switch; 0 before the save
    enum { Corner, Stop, Pause } cut;
    Flow flow;
    std::vector<std::string> hits;
  } cases[] = {
      {"the pointer in a corner from the start", false, 0, Case::Corner, Flow::FailSafe, {}},
      {"a stop after the MENU click", false, 1, Case::Stop, Flow::Stopped, {"MENU"}},
      {"a pause in a battle action after the Save click", false, 2, Case::Pause, Flow::Paused, {"MENU", "Save"}},
      {"the pointer in a corner when the answer is clicked", false, 2, Case::Corner, Flow::FailSafe,
       {"MENU", "Save"}},
      {"a stop between the remembered clicks", true, 1, Case::Stop, Flow::Stopped, {"MENU"}},
      {"the pointer in a corner when the menu closes", false, 3, Case::Corner, Flow::FailSafe,
       {"MENU", "Save", "answer"}},
  };
  for (const Case& c : cases) {
    test::MenuScene overworld = scene_of(SIZES[0]);
    Played p(overworld);
    if (c.spots) write_spots(p.run, overworld, spots_of(overworld));
    p.game->answers = {test::SAVE_SUCCESSFUL};
    auto cut = [&, &run = p.run] {
      if (c.cut == Case::Corner) run.desktop->in_corner = true;
      if (c.cut == Case::Stop) run.shared->stop = true;
      // A pause cuts the flow as Paused with both flags set: the run is no longer running and it
      // is inside a battle action.
      if (c.cut == Case::Pause) {
        run.shared->in_battle = true;
        run.shared->running = false;
      }
    };
    // With 0 the switch is thrown before the save begins, since the callback first runs after a
    // click and would never see a count of 0.
    if (c.after == 0) cut();
    p.game->after_click = [&](int clicks) {
      if (clicks == c.after) cut();
    };
    EXPECT_EQ(menu::save_game(p.run.ctx, 0).cut(), c.flow) << c.what;
    EXPECT_EQ(p.game->hits, c.hits) << c.what;
    for (const std::string& line : p.lines()) EXPECT_THAT(line, Not(HasSubstr("stuck"))) << c.what;
  }
}

TEST(MenuSave, AGameThatNeverAnswersIsAskedTwiceMoreThenReported) {
  test::MenuScene overworld = scene_of(SMALL);
  Played p(overworld);
  write_spots(p.run, overworld, spots_of(overworld));
  std::vector<double> at;
  // Notes the virtual time of each click: at[0] is MENU, at[1] the first Save, at[2] and at[3] the
  // repeated ones.
  p.game->after_click = [&](int) { at.push_back(p.now()); };
  auto saved = menu::save_game(p.run.ctx, 0);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(*saved);
  ASSERT_THAT(p.game->hits, ElementsAre("MENU", "Save", "Save", "Save"));
  // Asked again once a look finds more than 2.5 s gone since the remembered
  // click (clicked on the look after), then more than 4 s after that; then
  // the attempt waits out its 45 s.
  EXPECT_GT(at[2] - at[1], 2.5 + 0.15);
  EXPECT_LT(at[2] - at[1], 2.5 + 0.3 + 1e-9);
  EXPECT_GT(at[3] - at[2], 4.0 + 0.15);
  EXPECT_LT(at[3] - at[2], 4.0 + 0.3 + 1e-9);
  EXPECT_GE(p.now(), 45);
  EXPECT_LT(p.now(), 46);
  std::string last = p.lines().back();
  EXPECT_THAT(last, ::testing::StartsWith("  (saving got stuck at \"message\": "));
  EXPECT_THAT(last, HasSubstr("-save-stuck-at-message.png, read: Pokedex, Party, Bag, MENU, "));
  auto pictures = p.run.desktop->record().pictures;
  // One picture for the whole attempt, although about 300 looks went by, so the report is made
  // once at the end. Its label carries the stage that is also named in the printed line.
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].label, "save-stuck-at-message");
}

TEST(MenuSave, AMenuThatDoesNotComeBackAfterTheAnswerIsReportedAtClose) {
  Played p(scene_of(SMALL));
  p.game->answers = {test::SAVE_SUCCESSFUL};
  // The click on the answer takes the menu away with it. The closing stage then has no open menu
  // to close and waits until the attempt's time is up, which is why no fourth hit follows.
  p.game->answer_closes_menu = true;
  auto saved = menu::save_game(p.run.ctx, 0);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(*saved);  // whether the game said so, stuck or not
  EXPECT_THAT(p.game->hits, ElementsAre("MENU", "Save", "answer"));
  EXPECT_THAT(p.lines().back(), ::testing::StartsWith("  (saving got stuck at \"close\": "));
  EXPECT_GE(p.now(), 45);
}

TEST(MenuSave, ALateAnswerIsClickedAwayAndTheMenuClosedAfter) {
  Played p(scene_of(SIZES[0]));
  p.game->answers = {test::save_wait_answer(5)};
  // The first answer is a refusal, and the click that should close the menu brings up a second
  // answer saying the save succeeded. That one is clicked away and MENU is clicked again. The
  // result follows the later answer and is true, while save_wait keeps the 5 s of the first.
  p.game->answer_on_close = test::SAVE_SUCCESSFUL;
  auto saved = menu::save_game(p.run.ctx, 0);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(*saved);
  EXPECT_EQ(p.run.ctx.save_wait, 5u);
  EXPECT_THAT(p.game->hits, ElementsAre("MENU", "Save", "answer", "MENU", "answer", "MENU"));
  // Only the first answer is told.
  EXPECT_THAT(traced_steps(p.lines()),
              ElementsAre("    save: MENU", "    save: clicking Save",
                          "    save: the game says \"" + test::save_wait_answer(5) + "\"", "    save: closing the menu",
                          "    save: closing the menu"));
  EXPECT_FALSE(p.game->scene().menu_open);
}

// ---- Leftovers ----

TEST(MenuLeftovers, EachLeftoverIsClosedAndACleanScreenIsLeftAlone) {
  struct Case {
    const char* what;
    std::function<void(test::MenuScene&)> leave;
    std::vector<std::string> hits;
    bool acted = true;
  } cases[] = {
      {"a save message", [](test::MenuScene& s) { s.save_answer = test::SAVE_SUCCESSFUL; }, {"answer"}},
      {"the white box", [](test::MenuScene& s) { s.message = test::MessageBox{}; }, {"message"}},
      {"the party screen", [](test::MenuScene& s) { s.party = test::PartyScreen{}; }, {"Close"}},
      {"the request for the next Pokemon",
       [](test::MenuScene& s) {
         s.party = test::PartyScreen{"Choose your next Pokemon", {{"Clodsire", true}, {"Zubat", true}, {"Pidgey"}}, false, ""};
       },
       {"card 3", "Send Out"}},
      {"the backpack", [](test::MenuScene& s) { s.backpack = test::BackpackScreen{}; }, {"backpack Close"}},
      {"an open MENU", [](test::MenuScene& s) { s.menu_open = true; }, {"MENU"}},
      {"the chat window", [](test::MenuScene& s) { s.chat_open = true; }, {"chat"}},
      {"a clean screen", [](test::MenuScene&) {}, {}, false},
  };
  for (Size size : SIZES) {
    for (const Case& c : cases) {
      // The leftover is put on a copy of the clean scene. After the call both are painted and
      // compared pixel by pixel, which also catches a wrong click that opened something else.
      test::MenuScene clean = scene_of(size), left = clean;
      c.leave(left);
      Played p(left);
      auto acted = menu::close_leftovers(p.run.ctx);
      std::string why = std::string(c.what) + " at " + size_text(size);
      ASSERT_TRUE(acted) << why;
      EXPECT_EQ(*acted, c.acted) << why;
      EXPECT_EQ(p.game->hits, c.hits) << why;
      // Nothing is left: the scene paints as the clean one.
      EXPECT_EQ(test::paint_menu_scene(p.game->scene()).frame.pixels, test::paint_menu_scene(clean).frame.pixels)
          << why;
    }
  }
}

TEST(MenuLeftovers, OneLeftoverIsClosedPerCallInItsOrder) {
  // The save message before the open MENU behind it; a white box without
  // its red arrow waits for no click and is passed over.
  test::MenuScene s = scene_of(SIZES[0]);
  s.menu_open = true;
  s.save_answer = test::SAVE_SUCCESSFUL;
  Played p(s);
  // A call closes one thing and returns, so the caller looks at a new screen before the next. The
  // message lies over the menu: clicking MENU first would leave the answer standing.
  ASSERT_TRUE(*menu::close_leftovers(p.run.ctx));
  EXPECT_THAT(p.game->hits, ElementsAre("answer"));
  EXPECT_TRUE(p.game->scene().menu_open);
  ASSERT_TRUE(*menu::close_leftovers(p.run.ctx));
  EXPECT_THAT(p.game->hits, ElementsAre("answer", "MENU"));

  for (Size size : SIZES) {
    test::MenuScene boxed = scene_of(size);
    boxed.message = test::MessageBox{"Welcome to the Pokemon Center!", false};
    boxed.menu_open = true;
    Played q(boxed);
    // find_white_box reports a box with or without its arrow, so passing it over is decided in
    // close_leftovers. Were the box counted, the call would click at it and the open menu would
    // never be reached.
    ASSERT_TRUE(*menu::close_leftovers(q.run.ctx));
    EXPECT_THAT(q.game->hits, ElementsAre("MENU")) << size_text(size);
  }
}

TEST(MenuLeftovers, LeavingEndsWhenThereIsNothingLeftToDo) {
  struct Case {
    const char* what;
    std::function<void(test::MenuScene&)> leave;
    std::vector<std::string> hits;
    std::string line;  // the last line printed
  } cases[] = {
      {"every Pokemon fainted",
       [](test::MenuScene& s) {
         s.party = test::PartyScreen{"Choose your next Pokemon", {{"Clodsire", true}, {"Zubat", true}}, false, ""};
       },
       {},
       "  (every Pokemon has fainted)"},
      {"a party screen without cards or Close",
       [](test::MenuScene& s) { s.party = test::PartyScreen{"Pokemon Party", {}, false, ""}; },
       {},
       ""},
      {"a party screen whose Close reads as nothing: the place it stands",
       [](test::MenuScene& s) { s.party = test::PartyScreen{"Choose a Pokemon", {{"Pidgey"}}, true, ""}; },
       {"Close"},
       "    closing the Pokemon Party screen"},
      {"a backpack whose Close is not found",
       [](test::MenuScene& s) {
         s.backpack = test::BackpackScreen{};
         s.backpack->close = test::BackpackScreen::Close::Neither;
       },
       {},
       "    the backpack is open and its Close isn't found"},
      {"a backpack whose Close reads as nothing: its red button",
       [](test::MenuScene& s) {
         s.backpack = test::BackpackScreen{};
         s.backpack->close = test::BackpackScreen::Close::Button;
       },
       {"backpack Close"},
       "    closing the backpack"},
  };
  for (const Case& c : cases) {
    test::MenuScene left = scene_of(SIZES[0]);
    c.leave(left);
    Played p(left);
    auto acted = menu::leave_party_and_backpack(p.run.ctx, 6);
    ASSERT_TRUE(acted) << c.what;
    // True means that a leftover was seen and dealt with as far as possible, not that something
    // was clicked: the rows with no hits expect true as well. A caller cannot take it as proof
    // that the screen is now clear.
    EXPECT_TRUE(*acted) << c.what;
    EXPECT_EQ(p.game->hits, c.hits) << c.what;
    // An empty text stands for no printed line at all. It is checked apart because back() on an
    // empty list is undefined.
    if (c.line.empty())
      EXPECT_TRUE(p.lines().empty()) << c.what;
    else
      EXPECT_EQ(p.lines().back(), c.line) << c.what;
  }
}

TEST(MenuLeftovers, TheNextPokemonIsSentInAndThePointerParked) {
  test::MenuScene s = scene_of(SIZES[0]);
  s.party = test::PartyScreen{
      "Choose your next Pokemon", {{"Clodsire", true}, {"Pidgey"}, {"Zubat", true}, {"Rattata"}}, false, ""};
  Played p(s);
  auto acted = menu::leave_party_and_backpack(p.run.ctx, 6);
  ASSERT_TRUE(acted);
  EXPECT_TRUE(*acted);
  // The first card is fainted and passed over, and the search stops at the first one able to
  // fight, so the fourth is never tried. Choosing a card does not send it; a second click on "Send
  // Out" does.
  EXPECT_THAT(p.game->hits, ElementsAre("card 2", "Send Out"));
  EXPECT_THAT(p.lines(), ElementsAre("  yours fainted: sending in the next one (card 2 of 4)",
                                     "    sending it out: \"Send Out\""));
  // After each click the pointer waits off the game's buttons.
  std::vector<test::Input> inputs = p.run.desktop->record().inputs;
  // Click, move, click, move: the parking spot follows both clicks, at x 76.8 and y 504 on this
  // screen. A pointer left on a button could change how that button looks on the next screen.
  ASSERT_EQ(inputs.size(), 4u);
  EXPECT_EQ(inputs[1], test::Input::move(0.06 * 1280, 0.7 * 720));
  EXPECT_EQ(inputs[3], test::Input::move(0.06 * 1280, 0.7 * 720));
  // 1 s after the card, 0.9 s after each click, and one more look.
  EXPECT_NEAR(p.now(), 1.0 + 0.9 + 0.9, 1e-9);
}

TEST(MenuLeftovers, ThePointerInACornerAfterAClickEndsTheLeaving) {
  test::MenuScene s = scene_of(SIZES[0]);
  s.party = test::PartyScreen{};
  Played p(s);
  p.game->after_click = [&](int) { p.run.desktop->in_corner = true; };
  EXPECT_EQ(menu::leave_party_and_backpack(p.run.ctx, 6).cut(), Flow::FailSafe);
  // The corner is noticed after the click and before the pointer is parked. Parking first would
  // move the pointer out of the corner and lose the user's signal to end the run.
  EXPECT_EQ(p.run.desktop->record().inputs.size(), 1u);  // clicked, not parked
}

// The title is compared with its place on the look before, the differences in x and y added up.
// From (500, 100) to (502, 101) is 2 + 1 = 3, which counts as steady; a move of 6 does not. The
// first look has nothing to compare with, so at least two are needed.
TEST(MenuLeftovers, TheBackpackIsClosedOnceItsTitleStandsStill) {
  // The title's place as read on each look; the Close beside it.
  struct Case {
    const char* what;
    std::vector<Point> titles;
    int looks;  // before the click
  } cases[] = {
      {"steady at a distance of 3", {{500, 100}, {502, 101}}, 2},
      {"moved by 6, then steady", {{500, 100}, {506, 100}, {507, 100}}, 3},
  };
  for (const Case& c : cases) {
    test::VirtualClock clock;
    test::TestRun run;
    run.start();
    run.desktop->show(Frame(1280, 720, 200));
    std::size_t look = 0;
    run.desktop->answer_ocr([&](const Frame&) -> std::vector<OcrLine> {
      if (!run.desktop->record().inputs.empty()) return {};  // the click closed it
      // Each read takes the next title place, and the last one repeats once they run out, so an
      // extra look sees a title at rest. Places are given as fractions of the screen here, while
      // the click is checked in pixels.
      Point t = c.titles[std::min(look++, c.titles.size() - 1)];
      return {{"Backpack", t.x / 1280, t.y / 720}, {"Close", 1000.0 / 1280, (t.y + 2) / 720}};
    });
    auto acted = menu::leave_party_and_backpack(run.ctx, 6);
    ASSERT_TRUE(acted) << c.what;
    EXPECT_TRUE(*acted) << c.what;
    std::vector<test::Input> inputs = run.desktop->record().inputs;
    ASSERT_FALSE(inputs.empty()) << c.what;
    // The Close must be taken from the last look. In the second case that is y = 102, with the
    // title at 100; in the first it is 103. A spot from an earlier look could miss while the
    // backpack still slides in.
    EXPECT_EQ(inputs[0], test::Input::click(1000, c.titles.back().y + 2)) << c.what;
    // 0.25 s for every look that was not steady, 0.9 s after the click.
    EXPECT_NEAR(clock.slept(), 0.25 * (c.looks - 1) + 0.9, 1e-9) << c.what;
  }
}

// The usual case, with nothing to close. It has to be cheap: one screenshot, no wait, and false so
// that the caller can carry on at once.
TEST(MenuLeftovers, AScreenThatNeverShowsALeftoverIsLookedAtOnce) {
  Played p(scene_of(SIZES[0]));
  auto acted = menu::leave_party_and_backpack(p.run.ctx, 6);
  ASSERT_TRUE(acted);
  EXPECT_FALSE(*acted);
  EXPECT_EQ(p.run.desktop->record().screenshots, 1);
  EXPECT_EQ(p.now(), 0);
}

TEST(MenuLeftovers, TheChatIsClosedAtMostEveryThreeSeconds) {
  for (Size size : SIZES) {
    test::MenuScene open = scene_of(size);
    open.chat_open = true;
    Played p(open);
    // Paints the game's present scene anew on each call, so the function sees the chat as the last
    // click or set() left it.
    auto close = [&] {
      test::Painted screen = test::paint_menu_scene(p.game->scene());
      return *menu::close_chat_overlay(p.run.ctx, screen.frame, screen_text(p.run, screen));
    };
    EXPECT_TRUE(close()) << size_text(size);
    EXPECT_THAT(p.game->hits, ElementsAre("chat"));
    EXPECT_EQ(p.lines().back(), "    the chat window is open over the game: closing it");
    p.game->set(open);
    // 2.9 s after closing it is too early even though the chat is open again; 0.2 s more brings
    // 3.1 s, and it is closed.
    p.clock.advance(2.9);
    EXPECT_FALSE(close());
    p.clock.advance(0.2);
    EXPECT_TRUE(close());
    // Closed: nothing to do, and the time is not taken.
    double last = p.run.ctx.last_chat_close;
    p.clock.advance(5);
    EXPECT_FALSE(close());
    EXPECT_EQ(p.run.ctx.last_chat_close, last);

    // Without its button the chat is known by its hint; the button not found
    // counts as an action all the same.
    test::MenuScene hint = open;
    hint.chat_button = false;
    hint.chat_hint = "Tap here to chat";
    p.game->set(hint);
    // False, since nothing was clicked, yet the time is taken. That is why the next call, 1 s
    // later and with the button back, is still refused. Without this the line about the button
    // would be printed on each look.
    EXPECT_FALSE(close());
    EXPECT_EQ(p.lines().back(), "    the chat window is open over the game, and Roblox's chat button wasn't found");
    p.game->set(open);
    p.clock.advance(1);
    EXPECT_FALSE(close());
    hint.chat_hint = "To chat click here or press / key";
    p.game->set(hint);
    p.clock.advance(5);
    std::size_t said = p.lines().size();
    // By now 5 s have passed, so the interval is not what holds it back: this hint is not read as
    // an open chat, and no line is printed.
    EXPECT_FALSE(close());
    EXPECT_EQ(p.lines().size(), said);
  }
}

// ---- Screen tests ----

TEST(MenuScreens, SaveMessagesCloseLabelsAndPartyTitles) {
  // Capitals do not matter, but a bare "wait" is not enough: "please WAIT 3 more second" passes
  // and "wait 12 seconds" does not. "Save" itself must fail, as it is the menu's own label and
  // would be taken for the game's answer.
  for (auto [text, message] : std::initializer_list<std::pair<const char*, bool>>{
           {"Save successful!", true},
           {"SAVE UNABLE", true},
           {"You can save again soon", true},
           {"Please wait 12 more seconds", true},
           {"please WAIT 3 more second", true},
           {"saved", false},
           {"Save", false},
           {"Successful!", false},
           {"wait 12 seconds", false}})
    EXPECT_EQ(menu::is_save_message(text), message) << text;
  // Letters that are easily misread are forgiven, such as I, 1 or 0 for l and o, and so is one
  // letter lost or a dot at the end. One letter or blank too many is not: "Closed" and "Close "
  // fail.
  for (auto [text, label] : std::initializer_list<std::pair<const char*, bool>>{
           {"Close", true}, {"CIOSE", true}, {"cl0se", true}, {"C1ose", true}, {"close.", true}, {"Clos", true},
           {"lose", true}, {"Closed", false}, {"Close ", false}, {"X", false}, {"", false}})
    EXPECT_EQ(menu::is_close_label(text), label) << text;
  // The title is the second line given, so it is found on a line other than the first. More text
  // may follow it, but none may stand before it: "Your Pokemon Party" fails.
  for (auto [text, party] : std::initializer_list<std::pair<const char*, bool>>{
           {"Choose a Pokemon to use it on", true},
           {"SELECT A POKEMON", true},
           {"Choose your next Pokemon.", true},
           {"Pokemon Party", true},
           {"Your Pokemon Party", false},
           {"Choose a Pokeball", false}})
    EXPECT_EQ(menu::party_screen_shown({{"Backpack", 0, 0}, {text, 0, 0}}), party) << text;
}

TEST(MenuScreens, TheWhiteBoxIsFoundByItsWhiteRows) {
  struct Case {
    const char* what;
    std::function<void(test::MenuScene&)> change;
    bool found;
  } cases[] = {
      {"the message box", [](test::MenuScene& s) { s.message = test::MessageBox{}; }, true},
      {"without its arrow", [](test::MenuScene& s) { s.message = test::MessageBox{"", false}; }, true},
      {"a box 0.04 of the screen high, cut to whole rows",
       [](test::MenuScene& s) {
         s.message = test::MessageBox{"", false, int(0.04 * s.height) / double(s.height)};
       },
       false},
      {"a box one row higher",
       [](test::MenuScene& s) {
         s.message = test::MessageBox{"", false, (int(0.04 * s.height) + 1) / double(s.height)};
       },
       true},
      {"the backpack's light panel", [](test::MenuScene& s) { s.backpack = test::BackpackScreen{}; }, false},
      {"the party screen", [](test::MenuScene& s) { s.party = test::PartyScreen{}; }, false},
  };
  // At height 720 the limit is 28.8 rows: a box of 28 is too low and one of 29 is found. At 1440
  // the limit is 57.6, with 57 and 58. The rows are counted in full here, whereas the MENU band is
  // measured from first to last row and needs one more.
  for (Size size : SIZES) {
    for (const Case& c : cases) {
      test::MenuScene s = scene_of(size);
      c.change(s);
      std::optional<Point> box = menu::find_white_box(test::paint_menu_scene(s).frame);
      std::string why = std::string(c.what) + " at " + size_text(size);
      ASSERT_EQ(box.has_value(), c.found) << why;
      if (!box) continue;
      PixelRect r = test::menu_places(s).message_box;
      EXPECT_TRUE(near_point(box, {0.5 * size.width, (r.y0 + r.y1 - 1) / 2.0})) << why << ": " << shown(box);
    }
  }
  // A row counts when more than 85 % of it is white (each channel above 225).
  auto rows = [](Rgb colour, std::int32_t x0) {
    Frame f(1000, 1000, 0);
    test::fill_rect(f, {x0, 800, 700, 900}, colour);
    return menu::find_white_box(f).has_value();
  };
  EXPECT_TRUE(rows({226, 226, 226}, 300));
  EXPECT_FALSE(rows({225, 255, 255}, 300));
  // The columns looked at are 300 to 699, 400 in number. White from 359 on fills 341 of them,
  // 85.25 %, which is enough; from 360 on it fills 340, exactly 85 %, which is not.
  EXPECT_TRUE(rows({255, 255, 255}, 359));  // 341 of 400 columns
  EXPECT_FALSE(rows({255, 255, 255}, 360));
}

TEST(MenuScreens, TheRedCloseButtonStandsBesideTheTitle) {
  // Buttons painted beside a title at (0.2 W, 0.1 H), in fractions.
  struct Case {
    const char* what;
    test::Frac button;
    Rgb colour = test::CLOSE_RED;
    bool found = true;
  } cases[] = {
      {"the button", {0.78, 0.08, 0.89, 0.14}},
      {"in the button's darkest red", {0.78, 0.08, 0.89, 0.14}, {216, 35, 25}},
      {"a red too dark", {0.78, 0.08, 0.89, 0.14}, {215, 70, 60}, false},
      {"the Mute button's red", {0.78, 0.08, 0.89, 0.14}, {220, 30, 35}, false},
      {"too narrow", {0.78, 0.08, 0.80, 0.14}, test::CLOSE_RED, false},
      {"too flat", {0.78, 0.09, 0.89, 0.10}, test::CLOSE_RED, false},
      {"higher than wide", {0.78, 0.02, 0.80, 0.18}, test::CLOSE_RED, false},
      {"left of the title", {0.05, 0.08, 0.16, 0.14}, test::CLOSE_RED, false},
      {"far below the title", {0.78, 0.30, 0.89, 0.36}, test::CLOSE_RED, false},
  };
  for (Size size : SIZES) {
    for (const Case& c : cases) {
      Frame f(size.width, size.height, 0);
      // A light ground instead of black, so the button has to be told apart by its red and not
      // merely by being brighter than what surrounds it.
      test::fill_rect(f, px::frame_rect(f), {225, 215, 190});
      PixelRect r = c.button.on(size.width, size.height);
      // The title is never painted: its place is passed in as two numbers, and the button is
      // searched for relative to it. The cases left of it and far below it have the right colour
      // and size and fail by position alone.
      test::fill_rect(f, r, c.colour);
      std::optional<Point> got = menu::find_red_close_button(f, 0.2 * size.width, 0.1 * size.height);
      std::string why = std::string(c.what) + " at " + size_text(size) + ": " + shown(got);
      EXPECT_EQ(got.has_value(), c.found) << why;
      if (got) {
        EXPECT_TRUE(near_point(got, {(r.x0 + r.x1) / 2.0, (r.y0 + r.y1) / 2.0}, 0.01)) << why;
      }
    }
    // The painted backpack's button, its label inside.
    test::MenuScene s = scene_of(size);
    s.backpack = test::BackpackScreen{};
    test::MenuPlaces places = test::menu_places(s);
    Point title{(places.backpack_title.x0 + places.backpack_title.x1) / 2.0,
                (places.backpack_title.y0 + places.backpack_title.y1) / 2.0};
    std::optional<Point> got = menu::find_red_close_button(test::paint_menu_scene(s).frame, title.x, title.y);
    ASSERT_TRUE(got) << size_text(size);
    // The label cuts into the red area, so the exact middle is not asked for. The point must lie
    // on the button, which is what a click needs.
    EXPECT_TRUE(inside(*got, places.backpack_close)) << size_text(size);
  }
}

TEST(MenuScreens, PartyCardsComeColumnByColumn) {
  for (Size size : SIZES) {
    test::MenuScene s = scene_of(size);
    s.party = test::PartyScreen{};
    s.party->members = {{"Clodsire"}, {"Pidgey", true}, {"Zubat"}, {"Rattata"}, {"Onix", true}};
    std::vector<PartyCard> cards = menu::find_party_cards(test::paint_menu_scene(s).frame);
    test::MenuPlaces places = test::menu_places(s);
    ASSERT_EQ(cards.size(), 5u) << size_text(size);
    // The cards are expected in the order of the members, with the exact edges and the fainted
    // mark of each. The order is what lets a card's number stand for a party member.
    for (std::size_t i = 0; i < cards.size(); ++i) {
      PixelRect want = places.cards[i];
      EXPECT_EQ(PixelRect(cards[i].x0, cards[i].y0, cards[i].x1, cards[i].y1), want) << i << " at " << size_text(size);
      EXPECT_EQ(cards[i].fainted, s.party->members[i].fainted) << i;
    }
  }

  // Cards of 200 by 80 at x0 100 and 110 share a column (less than 1280 / 10
  // apart), the one at 600 starts the next.
  Frame f(1280, 720, 0);
  for (auto [x, y] : {std::pair{100, 300}, std::pair{110, 200}, std::pair{600, 250}})
    test::fill_rect(f, {x, y, x + 200, y + 80}, test::CARD_BLUE);
  std::vector<PartyCard> cards = menu::find_party_cards(f);
  ASSERT_EQ(cards.size(), 3u);
  // Within a column the cards go by height, so the one at y 200 comes before the one at y 300
  // although it starts 10 pixels further right. Sorting by x0 alone would swap them. The limit is
  // 128 pixels, and 600 is far beyond it.
  EXPECT_EQ(cards[0], (PartyCard{110, 200, 310, 280, false}));
  EXPECT_EQ(cards[1], (PartyCard{100, 300, 300, 380, false}));
  EXPECT_EQ(cards[2], (PartyCard{600, 250, 800, 330, false}));
}

TEST(MenuScreens, PatchesThatAreNoCards) {
  // Sizes on a 1280 x 720 screen, doubled on the larger one: a card must be
  // wider than W / 8, higher than H / 14, two to five times as wide as high,
  // and more than 30 % filled.
  struct Case {
    const char* what;
    std::int32_t w, h;
    bool hollow = false;
    bool card;
  } cases[] = {
      {"a card", 300, 100, false, true},
      {"161 wide", 161, 60, false, true},
      {"160 wide", 160, 60, false, false},
      {"51 high", 200, 51, false, false},
      {"exactly twice as wide", 200, 100, false, true},
      {"under twice as wide", 199, 100, false, false},
      {"five times as wide", 400, 80, false, false},
      {"an outline", 300, 100, true, false},
  };
  for (Size size : SIZES) {
    // 1 or 2, so the sizes in the table keep their ratio to the screen.
    std::int32_t k = std::int32_t(size.width / 1280);
    for (const Case& c : cases) {
      // Both colours go through the same size rules; the colour decides nothing but the fainted
      // mark.
      for (bool fainted : {false, true}) {
        Frame f(size.width, size.height, 0);
        Rgb colour = fainted ? test::FAINTED_RED : test::CARD_BLUE;
        std::int32_t x0 = 100 * k, y0 = 100 * k, x1 = x0 + c.w * k, y1 = y0 + c.h * k;
        test::fill_rect(f, {x0, y0, x1, y1}, colour);
        // A frame 10 pixels thick remains: of 30000 pixels the hole takes 280 x 80 = 22400,
        // leaving 7600, about 25 % and under the 30 % asked for. The other failing rows break one
        // rule each: 160 is not above 1280 / 8, 51 is below 720 / 14 = 51.4, and twice as wide is
        // allowed while five times is not.
        if (c.hollow) test::fill_rect(f, {x0 + 10 * k, y0 + 10 * k, x1 - 10 * k, y1 - 10 * k}, {0, 0, 0});
        std::vector<PartyCard> cards = menu::find_party_cards(f);
        std::string why = std::string(c.what) + (fainted ? ", fainted" : "") + " at " + size_text(size);
        EXPECT_EQ(cards.size(), c.card ? 1u : 0u) << why;
        if (!cards.empty()) {
          EXPECT_EQ(cards[0].fainted, fainted) << why;
        }
      }
    }
  }
  // The colour bounds.
  auto pixel = [](Rgb c) {
    std::uint8_t p[3] = {std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2])};
    return std::pair{menu::is_card_pixel(p), menu::is_fainted_card_pixel(p)};
  };
  // The values sit on either side of the bounds. For a card, red 153 passes and 152 fails, blue
  // 228 passes and 227 fails. For a fainted card, red 114 passes and 115 fails, green 27 passes
  // and 28 fails. No colour here counts as both kinds, so a card's fainted mark is never in doubt.
  EXPECT_EQ(pixel({153, 196, 228}), std::pair(true, false));
  EXPECT_EQ(pixel({207, 250, 255}), std::pair(true, false));
  EXPECT_EQ(pixel({152, 200, 240}), std::pair(false, false));
  EXPECT_EQ(pixel({180, 220, 227}), std::pair(false, false));
  EXPECT_EQ(pixel({60, 27, 27}), std::pair(false, true));
  EXPECT_EQ(pixel({114, 0, 0}), std::pair(false, true));
  EXPECT_EQ(pixel({115, 0, 0}), std::pair(false, false));
  EXPECT_EQ(pixel({80, 28, 0}), std::pair(false, false));
}

}  // namespace
}  // namespace quarv
