#include "battle/battle.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/unicode.h"
#include "base/util.h"
#include "image/px.h"
#include "image/reader.h"
#include "link/site.h"
#include "run/quarver.h"
#include "run/run_context.h"
#include "run/shared_state.h"
#include "support/bag_scenes.h"
#include "support/battle_scenes.h"
#include "support/menu_scenes.h"
#include "support/test_run.h"
#include "support/virtual_clock.h"
#include "vision/vision.h"

namespace quarv {

void PrintTo(const Lead& l, std::ostream* os) {
  auto n = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
  *os << "{" << l.name << " Lv" << n(l.level) << " " << n(l.hp) << "/" << n(l.max) << "}";
}

void PrintTo(const Move& m, std::ostream* os) {
  auto n = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
  *os << "{" << m.name << " " << n(m.pp) << "/" << n(m.max) << "}";
}

namespace {

using test::BattleScene;
using test::Place;

BattleScene at_scale(double scale) {
  return test::sized_battle(std::uint32_t(2560 * scale), std::uint32_t(1440 * scale), scale);
}

Lead lead_of(const test::TestRun& run) {
  std::lock_guard lock(run.shared->status_lock);
  return run.shared->status.lead;
}

void set_lead(test::TestRun& run, Lead lead) {
  std::lock_guard lock(run.shared->status_lock);
  run.shared->status.lead = std::move(lead);
}

OcrLine line(std::string text, double x, double y) { return {std::move(text), x, y}; }

// ---- Our status box ----

TEST(BattleOurBox, ReadsNameLevelAndHpAndTheBarAgreesAtEachScale) {
  struct Hp {
    long hp, max;
  } hps[] = {{45, 120}, {120, 120}, {0, 88}, {7, 300}, {150, 301}};
  for (double scale : {1.0, 0.75, 0.5}) {
    for (Hp hp : hps) {
      test::TestRun run;
      run.start();
      BattleScene s = test::with_hp(at_scale(scale), hp.hp, hp.max);
      s.lead = "Corviknight";
      s.lead_level = "57";
      test::Painted p = test::paint_battle(s);
      run.desktop->show(p);
      battle::read_our_box(run.ctx, p.frame, p.layout);
      EXPECT_EQ(lead_of(run), (Lead{57, hp.hp, hp.max, "Corviknight"})) << "scale " << scale;

      std::optional<double> fill = battle::hp_bar_fill(p.frame, p.layout);
      ASSERT_TRUE(fill) << "scale " << scale << ", " << hp.hp << "/" << hp.max;
      EXPECT_NEAR(*fill, double(hp.hp) / double(hp.max), 0.02) << "scale " << scale;
    }
  }
}

TEST(BattleOurBox, ReadsThroughTheScreensFit) {
  test::TestRun run;
  run.start();
  BattleScene s = test::with_hp(at_scale(0.75), 33, 97);
  s.fit = Calibration{1.04, 0.97, 14, -9, {}, 0};
  test::Painted p = test::paint_battle(s);
  run.desktop->show(p);
  battle::read_our_box(run.ctx, p.frame, p.layout);
  EXPECT_EQ(lead_of(run), (Lead{30, 33, 97, "Clodsire"}));
  EXPECT_NEAR(battle::hp_bar_fill(p.frame, p.layout).value_or(-1), 33.0 / 97, 0.02);
}

TEST(BattleOurBox, AnIncompleteOrImpossibleReadingKeepsTheLeadWeHad) {
  const Lead before{5, 10, 20, "Eevee"};
  struct Case {
    const char* what;
    void (*change)(BattleScene&);
    Lead after;
  } cases[] = {
      {"no name", [](BattleScene& s) { s.lead = ""; }, before},
      {"no level", [](BattleScene& s) { s.lead_level = ""; }, before},
      {"HP that does not read", [](BattleScene& s) { s.lead_hp = "--/120"; }, before},
      {"more HP than the maximum", [](BattleScene& s) { s.lead_hp = "130/120"; }, before},
      {"no battle field", [](BattleScene& s) { s.battle = Place::hidden(); }, before},
      {"HP a bar apart", [](BattleScene& s) { s.lead_hp = "45 | 120"; }, Lead{30, 45, 120, "Clodsire"}},
  };
  for (const Case& c : cases) {
    test::TestRun run;
    run.start();
    set_lead(run, before);
    BattleScene s = at_scale(1);
    c.change(s);
    test::Painted p = test::paint_battle(s);
    run.desktop->show(p);
    battle::read_our_box(run.ctx, p.frame, p.layout);
    EXPECT_EQ(lead_of(run), c.after) << c.what;
  }
}

TEST(BattleOurBox, TheNameIsTheFirstLineThatIsNeitherExpNorALevel) {
  struct Case {
    std::vector<OcrLine> lines;
    Lead after;
  } cases[] = {
      // Read in any order: the box goes by rows.
      {{line("Clodsire", 0.2, 0.6), line("45/120", 0.6, 0.5), line("Lv. 50", 0.7, 0.3), line("EXP", 0.1, 0.1)},
       {50, 45, 120, "Clodsire"}},
      {{line("Lv. 50", 0.7, 0.3), line("45/120", 0.6, 0.5)}, {}},  // no name: nothing stored
      {{line("Mr. Mime \u2642", 0.2, 0.1), line("Lv50", 0.7, 0.1), line("12/40", 0.6, 0.5)},
       {50, 12, 40, "Mr. Mime"}},
      {{line("Ditto", 0.2, 0.1), line("Lv. 99999999999999999999", 0.7, 0.1), line("12/40", 0.6, 0.5)}, {}},
  };
  for (const Case& c : cases) {
    test::TestRun run;
    run.desktop->answer_ocr([&](const Frame&) { return c.lines; });
    run.start();
    test::Painted p = test::paint_battle(at_scale(1));
    battle::read_our_box(run.ctx, p.frame, p.layout);
    EXPECT_EQ(lead_of(run), c.after) << c.lines[0].text;
  }
}

// A bar of its own: 100 pixels wide from x 940, rows 784 to 806 (a fit
// narrows the reference bar), with its grey bands at rows 762 and 815.
struct BarFixture {
  Frame frame;
  Layout layout{Calibration{100.0 / 302, 1, 0, 0, {}, 0}, PixelRect{1000, 153, 1216, 218}};
  static constexpr Rgb GREY{150, 150, 150}, GREEN{60, 200, 60}, DARK{30, 30, 30}, LIGHT{200, 200, 200};

  explicit BarFixture(std::uint32_t height = 900, std::uint32_t width = 1200) : frame(width, height, 0) {}
  void paint(std::int32_t y0, std::int32_t y1, std::int32_t columns, Rgb colour, std::int32_t from = 0) {
    test::fill_rect(frame, {940 + from, y0, 940 + from + columns, y1}, colour);
  }
  // The grey bands above and below the bar over that many columns.
  void track(std::int32_t upper, std::int32_t lower) {
    paint(762, 766, upper, GREY);
    paint(815, 819, lower, GREY);
  }
  void fill_row(std::int32_t y, std::int32_t filled) {
    paint(y, y + 1, 100, DARK);
    paint(y, y + 1, filled, GREEN);
  }
  std::optional<double> fill() const { return battle::hp_bar_fill(frame, layout); }
};

TEST(BattleHpBar, TheGreyTrackMustShowAboveOrBelow) {
  struct Case {
    std::int32_t upper, lower;
    bool judged;
  } cases[] = {{59, 60, true}, {60, 0, true}, {59, 59, false}, {0, 0, false}, {100, 100, true}};
  for (const Case& c : cases) {
    BarFixture f;
    f.track(c.upper, c.lower);
    f.paint(784, 806, 40, BarFixture::GREEN);
    EXPECT_EQ(f.fill().has_value(), c.judged) << c.upper << " " << c.lower;
  }
  EXPECT_DOUBLE_EQ(battle::grey_share(BarFixture().frame, {0, 0, 0, 10}), 0.0);  // no pixels at all
}

TEST(BattleHpBar, TheMedianOfThreeRowsUnlessOneIsCovered) {
  // The rows sampled are 790, 795 and 799.
  BarFixture f;
  f.track(100, 100);
  f.fill_row(790, 90);
  f.fill_row(795, 10);
  f.fill_row(799, 50);
  EXPECT_NEAR(f.fill().value_or(-1), 0.5, 1e-9);

  f.paint(795, 796, 12, BarFixture::LIGHT, 50);  // 12 % light grey is still a bar
  EXPECT_TRUE(f.fill());
  f.paint(795, 796, 13, BarFixture::LIGHT, 50);  // 13 % is something over it
  EXPECT_FALSE(f.fill());
}

TEST(BattleHpBar, EdgesOfTheFrameCutTheBar) {
  // 20 columns left of the bar are judged, 19 are not.
  for (std::uint32_t width : {959u, 960u}) {
    BarFixture f(900, width);
    f.track(100, 100);
    f.paint(784, 806, 100, BarFixture::GREEN);
    EXPECT_EQ(f.fill().has_value(), width == 960) << width;
  }
  // Cut at row 795: the rows sampled are 787, 789 and 791, within what is left.
  BarFixture f(795);
  f.track(100, 0);
  f.paint(784, 795, 100, BarFixture::DARK);
  f.paint(784, 795, 40, BarFixture::GREEN);
  EXPECT_NEAR(f.fill().value_or(-1), 0.4, 1e-9);
  // No rows at all.
  EXPECT_FALSE(BarFixture(700).fill());
}

TEST(BattleHpBar, FractionFromTextTakesTheLastSanePair) {
  struct Case {
    const char* text;
    std::optional<double> fraction;
  } cases[] = {
      {"12/40 30/60", 0.5},       {"0/0", std::nullopt},  {"50/40 then 10/40", 0.25}, {"HP 45 / 120", 0.375},
      {"45 | 120", std::nullopt}, {"", std::nullopt},     {"30/60 50/40", 0.5},
  };
  for (const Case& c : cases) EXPECT_EQ(battle::hp_fraction_from_text(c.text), c.fraction) << c.text;
}

// ---- The move list's text ----

TEST(BattleMoveText, ReadPpTakesThePpLeftOfEachPair) {
  struct Case {
    const char* text;
    std::vector<std::int64_t> pp;
  } cases[] = {
      {"PP 10/15", {10}},         {"PP 1O / 15", {10}},   {"12 15", {12}},         {"7/10 12/15", {7, 12}},
      {"PP --/15", {}},           {"PP 1O/15", {}},       {"PP Il / 20", {11}},      {"PP 5l15", {5}},
      {"PP  o5 / 2O", {5}},       {"99999999999999999999/1", {}},                   {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(battle::read_pp(c.text), c.pp) << c.text;
}

TEST(BattleMoveText, ParseMoveListPairsNamesWithTheirPp) {
  using Lines = std::vector<OcrLine>;
  struct Case {
    const char* what;
    Lines lines;
    std::vector<Move> moves;
  } cases[] = {
      {"four and four, read in any order",
       {line("PP 5/10", 0.63, 0.7), line("Yawn", 0.6, 0.2), line("Protect", 0.1, 0.2), line("PP 10/10", 0.12, 0.7),
        line("Earthquake", 0.35, 0.2), line("PP 0/10", 0.36, 0.7), line("Toxic", 0.85, 0.2),
        line("PP 9/10", 0.86, 0.7)},
       {{10, 10, "Protect"}, {0, 10, "Earthquake"}, {5, 10, "Yawn"}, {9, 10, "Toxic"}}},
      {"one PP unread: each name takes its own button's",
       {line("Protect", 0.1, 0.2), line("Earthquake", 0.35, 0.2), line("Yawn", 0.6, 0.2), line("Toxic", 0.85, 0.2),
        line("PP 10/10", 0.12, 0.7), line("PP 5/10", 0.63, 0.7), line("PP 9/10", 0.86, 0.7)},
       {{10, 10, "Protect"}, {{}, {}, "Earthquake"}, {5, 10, "Yawn"}, {9, 10, "Toxic"}}},
      {"what is not a name",
       {line("Back", 0.9, 0.1), line("BACK", 0.9, 0.2), line("Go!", 0.2, 0.2),
        line("A very long move name x", 0.3, 0.2), line("Lv 5", 0.4, 0.2), line("Why?", 0.45, 0.2),
        line("x", 0.5, 0.2), line(" Yawn ", 0.6, 0.2), line("PP 5/10", 0.6, 0.7)},
       {{5, 10, "Yawn"}}},
      {"a pair whose numbers do not read",
       {line("Yawn", 0.1, 0.2), line("Toxic", 0.3, 0.2), line("99999999999999999999/10", 0.1, 0.7),
        line("PP 9 10", 0.3, 0.7)},
       {{std::nullopt, 10, "Yawn"}, {9, 10, "Toxic"}}},
      {"no lines", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(battle::parse_move_list(c.lines), c.moves) << c.what;
}

TEST(BattleMoveText, TheMoveListReadsOffThePaintedScreenAtEachScale) {
  std::vector<test::ShownMove> shown{
      {"Protect", "PP 10/10"}, {"Earthquake", "PP 0/10"}, {"Yawn", "PP 5/10"}, {"Stealth Rock", ""}};
  for (double scale : {1.0, 0.75, 0.5}) {
    test::TestRun run;
    run.start();
    test::Painted p = test::paint_battle(test::with_moves(at_scale(scale), shown));
    run.desktop->show(p);
    auto lines = vision::ocr_region(run.ctx, p.frame, p.layout.placed_rect(battle::MESSAGE_BOX), 1.0);
    EXPECT_EQ(battle::parse_move_list(lines),
              (std::vector<Move>{{10, 10, "Protect"}, {0, 10, "Earthquake"}, {5, 10, "Yawn"}, {{}, {}, "Stealth Rock"}}))
        << "scale " << scale;
  }
}

TEST(BattleMoveText, SmallTextHelpers) {
  EXPECT_EQ(battle::lowercase_first("Threw a Quick Ball"), "threw a Quick Ball");
  EXPECT_EQ(battle::lowercase_first("\u0130x"), "i\u0307x");  // the full mapping: two characters
  EXPECT_EQ(battle::lowercase_first(""), "");
  std::vector<OcrLine> lines{line("Yawn", 0, 0), line("BACK", 0, 0), line("Fight!", 0, 0)};
  EXPECT_EQ(battle::line_texts(lines), (std::vector<std::string_view>{"Yawn", "BACK", "Fight!"}));
  EXPECT_EQ(battle::joined_text(lines), "Yawn BACK Fight!");
  EXPECT_TRUE(battle::has_back_line(lines));
  EXPECT_FALSE(battle::has_fight_line(lines));
  EXPECT_TRUE(battle::has_fight_line({line("fIGHT", 0, 0)}));
}

TEST(BattleMoveText, RememberedMovesAreFiledUnderOurLead) {
  test::TestRun run;
  run.start();
  std::vector<Move> moves{{10, 10, "Protect"}, {5, 10, "Yawn"}};
  run.shared->remember_moves(moves);  // no lead known yet: published only
  {
    std::lock_guard lock(run.shared->status_lock);
    EXPECT_EQ(run.shared->status.moves, moves);
    EXPECT_TRUE(run.shared->status.known_moves.empty());
  }
  set_lead(run, {30, 50, 88, "Clodsire"});
  run.shared->remember_moves(moves);
  run.shared->remember_moves({{4, 10, "Yawn"}});  // replaces what was kept
  std::lock_guard lock(run.shared->status_lock);
  EXPECT_EQ(run.shared->status.known_moves.at("Clodsire"), (std::vector<Move>{{4, 10, "Yawn"}}));
  EXPECT_EQ(run.shared->status.moves, (std::vector<Move>{{4, 10, "Yawn"}}));
}

// ---- The fight menu ----

// A battle at 1280x720 with the fight menu behind its Fight button.
struct Fight {
  test::VirtualClock clock;
  test::TestRun run;
  BattleScene scene = at_scale(0.5);
  std::vector<test::ShownMove> moves{
      {"Protect", "PP 10/10"}, {"Yawn", "PP 5/10"}, {"Earthquake", "PP 0/10"}, {"Toxic", "PP 9/10"}};
  test::Painted menu = test::paint_battle(scene);

  Fight() { run.start(); }
  test::Painted list() const { return test::paint_battle(test::with_moves(scene, moves)); }
  test::Painted message(std::string text) const { return test::paint_battle(test::with_message(scene, text)); }
  PixelRect fight_button() const { return menu.layout.map_rect(px::BATTLE_MENU_BUTTONS[0].box); }
  PixelRect move(std::size_t i) const { return menu.layout.map_rect(test::move_button(i)); }
  PixelRect back() const { return menu.layout.map_rect(test::BACK_BUTTON); }
  // The usual course: Fight opens the list, the move's button gives its message.
  void play(std::size_t chosen, std::string text = "Clodsire used Yawn!") {
    test::SceneScript()
        .show_until_click(menu, fight_button())
        .show_until_click(list(), move(chosen))
        .show(message(std::move(text)), 1)
        .play_on(*run.desktop);
  }
  OrFlow<battle::MoveUse> use(std::string_view name) { return battle::use_move(run.ctx, menu.layout, name); }
  std::vector<Point> clicks() const {
    std::vector<Point> at;
    for (const test::Input& in : run.desktop->record().inputs)
      if (in.kind == test::Input::Kind::Click) at.push_back(in.at);
    return at;
  }
  std::vector<std::string> traces() const {
    std::vector<std::string> out;
    for (const std::string& l : run.frontend->lines())
      if (l.starts_with("    fight:")) out.push_back(l.substr(4));
    return out;
  }
  std::optional<Json> spot(std::string_view move) {
    return run.ctx.menu_spot(scene.width, scene.height, fmt::format("move:{}", move));
  }
};

bool inside(Point p, PixelRect r) { return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1; }

TEST(BattleFight, AMoveIsFoundByItsNameInAnyCaseAndItsSpotRemembered) {
  Fight f;
  f.play(1);
  ASSERT_EQ(f.use("yawn"), battle::MoveUse::Used);
  EXPECT_EQ(f.run.ctx.used_move_pp, 5);
  EXPECT_EQ(f.traces(), (std::vector<std::string>{"fight: yawn (5 PP)"}));
  std::vector<Point> clicks = f.clicks();
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_TRUE(inside(clicks[0], f.fight_button()));
  EXPECT_TRUE(inside(clicks[1], f.move(1)));
  // After each click the pointer waits at the park point.
  Point park = f.menu.layout.screen_point(battle::PARK_POINT.x, battle::PARK_POINT.y);
  std::vector<test::Input> inputs = f.run.desktop->record().inputs;
  ASSERT_EQ(inputs.size(), 4u);
  EXPECT_EQ(inputs[1], test::Input::move(park.x, park.y));
  EXPECT_EQ(inputs[3], test::Input::move(park.x, park.y));
  // Kept under the caller's name, and under the catch plan's sleep and guard moves seen on the list.
  EXPECT_EQ(f.spot("yawn"), Json::array({clicks[1].x, clicks[1].y}));
  EXPECT_EQ(f.spot("Yawn"), f.spot("yawn"));
  ASSERT_TRUE(f.spot("Protect"));
  EXPECT_TRUE(inside({(*f.spot("Protect"))[0].get<double>(), (*f.spot("Protect"))[1].get<double>()}, f.move(0)));
  EXPECT_FALSE(f.spot("Toxic"));

  // The next use goes straight to the spot, without reading the list.
  f.play(1);
  ASSERT_EQ(f.use("yawn"), battle::MoveUse::Used);
  EXPECT_FALSE(f.run.ctx.used_move_pp);
  EXPECT_EQ(f.traces().back(), "fight: yawn (the spot from the debug run)");
  EXPECT_EQ(f.clicks().back(), clicks[1]);
}

TEST(BattleFight, AMoveWithoutPpIsNotClickedAndTheListIsLeft) {
  Fight f;
  test::SceneScript()
      .show_until_click(f.menu, f.fight_button())
      .show_until_click(f.list(), f.back())
      .show(f.menu, 1)
      .play_on(*f.run.desktop);
  EXPECT_EQ(f.use("Earthquake"), battle::MoveUse::NoPp);
  std::vector<Point> clicks = f.clicks();
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_TRUE(inside(clicks[1], f.back()));
  EXPECT_EQ(f.traces(), (std::vector<std::string>{"fight: Earthquake has no PP left, back"}));
  EXPECT_FALSE(f.spot("Earthquake"));
}

TEST(BattleFight, AMoveNotOnTheListGivesNoMenuAndLeavesTheListOpen) {
  Fight f;
  f.play(0);
  double start = util::now_seconds();
  EXPECT_EQ(f.use("Surf"), battle::MoveUse::NoMenu);
  EXPECT_GE(util::now_seconds() - start, 6);
  EXPECT_EQ(f.clicks().size(), 1u);  // Fight only
  EXPECT_EQ(f.traces(), (std::vector<std::string>{"fight: didn't find Surf in the move menu"}));
}

TEST(BattleFight, AClickThatDoesNotTakeBacksOut) {
  Fight f;
  test::SceneScript()
      .show_until_click(f.menu, f.fight_button())
      .show_until_click(f.list(), f.back())
      .show(f.menu, 1)
      .play_on(*f.run.desktop);
  double start = util::now_seconds();
  EXPECT_EQ(f.use("Toxic"), battle::MoveUse::NoPp);
  EXPECT_GE(util::now_seconds() - start, 2.5);
  std::vector<Point> clicks = f.clicks();
  ASSERT_EQ(clicks.size(), 3u);
  EXPECT_TRUE(inside(clicks[1], f.move(3)));
  EXPECT_TRUE(inside(clicks[2], f.back()));
  EXPECT_EQ(f.traces(), (std::vector<std::string>{"fight: Toxic (9 PP)", "fight: Toxic didn't take (no PP left?), back"}));
}

TEST(BattleFight, ARememberedSpotServesOnlyAsAPointAndNotInTheDebugRun) {
  // Yawn's button, with more after the point.
  auto on_yawn = [](const Fight& f) {
    PixelRect b = f.move(1);
    return Json::array({(b.x0 + b.x1) / 2.0, (b.y0 + b.y1) / 2, "x"});
  };
  auto fixed = [](Json j) { return [j](const Fight&) { return j; }; };
  struct Case {
    std::function<Json(const Fight&)> stored;
    bool debug_run;
    bool spot_used;
  } cases[] = {
      {fixed(Json::array({"a", 3})), false, false}, {fixed(Json::array({5})), false, false},
      {fixed(Json("5, 3")), false, false},          {on_yawn, false, true},
      {fixed(Json::array({100, 200})), true, false},
  };
  for (const Case& c : cases) {
    Fight f;
    Json stored = c.stored(f);
    f.run.ctx.set_menu_spot(f.scene.width, f.scene.height, "move:Yawn", stored);
    f.run.ctx.debug_run_active = c.debug_run;
    f.play(1);
    ASSERT_EQ(f.use("Yawn"), battle::MoveUse::Used) << stored.dump();
    EXPECT_EQ(f.traces().back() == "fight: Yawn (the spot from the debug run)", c.spot_used) << stored.dump();
    if (c.debug_run) {
      // Read afresh, and learned again.
      Point clicked = f.clicks().back();
      EXPECT_EQ(f.spot("Yawn"), Json::array({clicked.x, clicked.y}));
    }
  }
}

TEST(BattleFight, RowsOfDifferentLengthsLeaveThePpUnknown) {
  Fight f;
  f.moves[3].pp = "";  // Toxic's PP does not show
  f.play(1);
  ASSERT_EQ(f.use("Yawn"), battle::MoveUse::Used);
  EXPECT_FALSE(f.run.ctx.used_move_pp);
  EXPECT_EQ(f.traces(), (std::vector<std::string>{"fight: Yawn"}));
}

TEST(BattleFight, LeavingTheMoveListClicksBackUntilTheMenuIsUp) {
  Fight f;
  test::SceneScript().show_until_click(f.list(), f.back()).show(f.menu, 1).play_on(*f.run.desktop);
  EXPECT_EQ(battle::leave_move_list(f.run.ctx, f.menu.layout), true);
  EXPECT_EQ(f.clicks().size(), 1u);

  // A list that will not close: given up after 6 s.
  Fight stuck;
  stuck.run.desktop->show(stuck.list());
  double start = util::now_seconds();
  EXPECT_EQ(battle::leave_move_list(stuck.run.ctx, stuck.menu.layout), false);
  EXPECT_GE(util::now_seconds() - start, 6);
  EXPECT_GE(stuck.clicks().size(), 2u);
  EXPECT_EQ(stuck.traces(), (std::vector<std::string>{"fight: still not back from the move list"}));
}

TEST(BattleFight, WaitingForTheMenu) {
  // Up at once: no wait.
  {
    Fight f;
    f.run.desktop->show(f.menu);
    EXPECT_TRUE(battle::wait_for_battle_menu(f.run.ctx, f.menu.layout));
    EXPECT_EQ(f.clock.slept(), 0);
  }
  // Messages for 3 s, then the menu.
  {
    Fight f;
    test::SceneScript().show(f.message("Pidgey used Tackle!"), 3).show(f.menu, 1).play_on(*f.run.desktop);
    EXPECT_TRUE(battle::wait_for_battle_menu(f.run.ctx, f.menu.layout));
    EXPECT_NEAR(f.clock.slept(), 3, 0.2);
  }
  // Never: the battle is over after 4 s.
  {
    Fight f;
    f.run.desktop->show(f.message("Pidgey is fast asleep."));
    EXPECT_EQ(battle::wait_for_battle_menu(f.run.ctx, f.menu.layout), Flow::BattleOver);
    EXPECT_NEAR(f.clock.slept(), 4, 0.2);
  }
}

TEST(BattleFight, LeavingAPartyScreenHoldsTheWaitForTheMenuUpToTwentySeconds) {
  test::MenuScene party;
  party.party = test::PartyScreen{};
  // The party screen for 6 s: each leaving pushes the 4 s on.
  {
    Fight f;
    test::SceneScript().show(test::paint_menu_scene(party), 6).show(f.menu, 1).play_on(*f.run.desktop);
    double start = util::now_seconds();
    EXPECT_TRUE(battle::wait_for_battle_menu(f.run.ctx, f.menu.layout));
    EXPECT_NEAR(util::now_seconds() - start, 6, 0.5);
  }
  // For good: no leaving begins after 20 s, and the last one may take its 5 s.
  {
    Fight f;
    f.run.desktop->show(test::paint_menu_scene(party));
    double start = util::now_seconds();
    EXPECT_EQ(battle::wait_for_battle_menu(f.run.ctx, f.menu.layout), Flow::BattleOver);
    EXPECT_GT(util::now_seconds() - start, 19);
    EXPECT_LT(util::now_seconds() - start, 23);
  }
  // Nothing to leave: the leaver looks at most every 0.8 s (one reading of the screen each).
  {
    Fight f;
    f.run.desktop->show(test::paint_menu_scene({}));
    EXPECT_EQ(battle::wait_for_battle_menu(f.run.ctx, f.menu.layout), Flow::BattleOver);
    int readings = f.run.desktop->record().ocr_calls;
    EXPECT_GE(readings, 4);
    EXPECT_LE(readings, 5);
  }
}

TEST(BattleFight, FlowsComeStraightUp) {
  struct Case {
    const char* what;
    std::function<void(Fight&)> set;
    Flow flow;
  } cases[] = {
      {"a stop", [](Fight& f) { f.run.shared->stop = true; }, Flow::Stopped},
      {"a pause during a battle action",
       [](Fight& f) {
         f.run.shared->in_battle = true;
         f.run.shared->running = false;
       },
       Flow::Paused},
      {"the pointer in a corner", [](Fight& f) { f.run.desktop->in_corner = true; }, Flow::FailSafe},
      {"no battle menu", [](Fight& f) { f.menu = f.message("Pidgey is fast asleep."); }, Flow::BattleOver},
  };
  for (const Case& c : cases) {
    Fight f;
    c.set(f);
    f.play(1);
    EXPECT_EQ(f.use("Yawn"), OrFlow<battle::MoveUse>(c.flow)) << c.what;
  }
}

// ---- What a turn came to ----

// A battle at 1280x720 after our action: the game's screens scripted on the
// run's clock.
struct Turn {
  test::VirtualClock clock;
  test::TestRun run;
  BattleScene scene = at_scale(0.5);
  test::Painted prompt = test::paint_battle(scene);
  test::SceneScript script;
  Layout caller = prompt.layout;  // what the caller saw last
  double start = 0;

  Turn() { run.start(); }
  test::Painted message(std::string text) const { return test::paint_battle(test::with_message(scene, text)); }
  Turn& then(test::Painted screen, double seconds) {
    script.show(std::move(screen), seconds);
    return *this;
  }
  Turn& say(std::string text, double seconds) { return then(message(std::move(text)), seconds); }
  OrFlow<battle::TurnOutcome> wait() {
    script.play_on(*run.desktop);
    start = util::now_seconds();
    return battle::await_turn(run.ctx, caller);
  }
  double took() const { return util::now_seconds() - start; }
};

TEST(BattleTurn, EachOutcomeAsTheScreenTellsIt) {
  using Texts = std::vector<std::string>;
  struct Case {
    const char* what;
    std::function<void(Turn&)> script;
    battle::TurnKind kind;
    Texts texts;
  } cases[] = {
      {"the prompt is back",
       [](Turn& t) { t.say("Clodsire used Yawn!", 1).say("The wild Pidgey grew drowsy!", 1).then(t.prompt, 1); },
       battle::TurnKind::Turn,
       {"Clodsire used Yawn!", "The wild Pidgey grew drowsy!", "What should Clodsire do?"}},
      {"caught", [](Turn& t) { t.say("Clodsire threw a Quick Ball!", 1).say("Gotcha! Pidgey was caught!", 1); },
       battle::TurnKind::Caught,
       {"Clodsire threw a Quick Ball!", "Gotcha! Pidgey was caught!"}},
      {"the wild one fainted",
       [](Turn& t) { t.say("It's super effective!", 1).say("The wild Pidgey fainted!", 1); },
       battle::TurnKind::Fainted,
       {"It's super effective!", "The wild Pidgey fainted!"}},
      {"only ours fainted", [](Turn& t) { t.say("Clodsire fainted!", 1).then(t.prompt, 1); },
       battle::TurnKind::Turn,
       {"Clodsire fainted!", "What should Clodsire do?"}},
      {"over", [](Turn& t) { t.say("The wild Pidgey fled!", 1).then(test::paint_menu_scene({}), 1); },
       battle::TurnKind::Over,
       {"The wild Pidgey fled!"}},
  };
  for (const Case& c : cases) {
    Turn t;
    c.script(t);
    OrFlow<battle::TurnOutcome> out = t.wait();
    ASSERT_TRUE(out) << c.what;
    EXPECT_EQ(out->kind, c.kind) << c.what;
    EXPECT_EQ(out->texts, c.texts) << c.what;
    ASSERT_TRUE(out->frame) << c.what;
  }
}

TEST(BattleTurn, OverKeepsTheLastBattleLayoutAndTheScreenThatDecided) {
  Turn t;
  t.caller.mute = {0, 0, 108, 33};  // the last look before the action was elsewhere
  test::Painted overworld = test::paint_menu_scene({});
  t.say("The wild Pidgey fled!", 1).then(overworld, 1);
  OrFlow<battle::TurnOutcome> out = t.wait();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->kind, battle::TurnKind::Over);
  EXPECT_EQ(out->frame->pixels, overworld.frame.pixels);
  EXPECT_EQ(out->layout.mute, t.prompt.layout.mute);
  EXPECT_GT(t.took(), 5);  // 1 s of battle, then more than 4 s away
  EXPECT_LT(t.took(), 5.5);
}

TEST(BattleTurn, ThePromptOfTheTurnBeforeCountsOnlyAfterASecondAndAHalf) {
  Turn t;
  t.then(t.prompt, 1);
  OrFlow<battle::TurnOutcome> out = t.wait();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->kind, battle::TurnKind::Turn);
  EXPECT_GT(t.took(), 1.5);
  EXPECT_EQ(out->texts, (std::vector<std::string>{"What should Clodsire do?"}));  // seen on every look, kept once
}

TEST(BattleTurn, AMessageIsKeptAgainOnlyAfterAnother) {
  Turn t;
  t.say("A", 1).say("A", 1).say("B", 1).say("A", 1).then(t.prompt, 1);
  OrFlow<battle::TurnOutcome> out = t.wait();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->texts, (std::vector<std::string>{"A", "B", "A", "What should Clodsire do?"}));
}

TEST(BattleTurn, TheBattleMustStayAwayForFourSecondsInARow) {
  Turn t;
  test::Painted away = test::paint_menu_scene({});
  t.say("Pidgey used Whirlwind!", 1).then(away, 3).say("...", 0.15).then(away, 1);
  OrFlow<battle::TurnOutcome> out = t.wait();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->kind, battle::TurnKind::Over);
  EXPECT_GT(t.took(), 1 + 3 + 0.15 + 4);
}

TEST(BattleTurn, NoBattleAtAllIsATimeoutAfterAMinute) {
  Turn t;
  t.caller.mute = {0, 0, 108, 33};
  test::Painted away = test::paint_menu_scene({});
  t.then(away, 1);
  OrFlow<battle::TurnOutcome> out = t.wait();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->kind, battle::TurnKind::Timeout);
  EXPECT_GE(t.took(), 60);
  EXPECT_LT(t.took(), 60.3);
  EXPECT_EQ(out->frame->pixels, away.frame.pixels);  // the latest screenshot
  EXPECT_EQ(out->layout.mute, t.caller.mute);  // the caller's
  EXPECT_TRUE(out->texts.empty());
}

// The game asking for our next Pokemon: ours fainted, the second is ready.
test::MenuScene next_pokemon() {
  test::MenuScene s;
  s.party = test::PartyScreen{};
  s.party->title = "Choose your next Pokemon!";
  s.party->members = {{"Clodsire", true}, {"Eevee"}};
  s.party->close = false;
  return s;
}

TEST(BattleTurn, OurFaintedPokemonIsReplacedAndTheWaitGoesOn) {
  Turn t;
  test::MenuScene asked = next_pokemon();
  BattleScene eevee = t.scene;
  eevee.lead = "Eevee";
  t.say("Clodsire fainted!", 1);
  t.script.show_until_click(test::paint_menu_scene(asked), test::menu_places(asked).cards[1]);
  // Sent in while the party screen is being left: its message outlasts the leaving.
  t.then(test::paint_battle(test::with_message(eevee, "Go! Eevee!")), 3).then(test::paint_battle(eevee), 1);
  OrFlow<battle::TurnOutcome> out = t.wait();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->kind, battle::TurnKind::Turn);
  EXPECT_EQ(out->texts, (std::vector<std::string>{"Clodsire fainted!", std::string(battle::YOURS_FAINTED_NOTE),
                                                  "Go! Eevee!", "What should Eevee do?"}));
}

TEST(BattleTurn, ABackpackLeftOpenIsClosedWithoutTheNote) {
  Turn t;
  test::MenuScene bag;
  bag.backpack = test::BackpackScreen{};
  t.say("Clodsire used a Potion!", 1);
  t.script.show_until_click(test::paint_menu_scene(bag), test::menu_places(bag).backpack_close);
  t.then(t.prompt, 1);
  OrFlow<battle::TurnOutcome> out = t.wait();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->kind, battle::TurnKind::Turn);
  EXPECT_EQ(out->texts, (std::vector<std::string>{"Clodsire used a Potion!", "What should Clodsire do?"}));
}

TEST(BattleTurn, FlowsComeStraightUpAndDropTheTexts) {
  struct Case {
    const char* what;
    std::function<void(Turn&)> set;
    Flow flow;
  } cases[] = {
      {"a stop", [](Turn& t) { t.run.shared->stop = true; }, Flow::Stopped},
      {"a pause during a battle action",
       [](Turn& t) {
         t.run.shared->in_battle = true;
         t.run.shared->remote = true;
       },
       Flow::Paused},
      // Only the leaving of the party screen clicks.
      {"the pointer in a corner", [](Turn& t) { t.run.desktop->in_corner = true; }, Flow::FailSafe},
  };
  for (const Case& c : cases) {
    Turn t;
    test::MenuScene asked = next_pokemon();
    t.say("Clodsire fainted!", 1).then(test::paint_menu_scene(asked), 1);
    c.set(t);
    EXPECT_EQ(t.wait().cut(), c.flow) << c.what;
  }
}

TEST(BattleTurn, CatchMessages) {
  struct Case {
    const char* text;
    bool caught;
  } cases[] = {
      {"Gotcha! Pidgey was caught!", true}, {"PIDGEY WAS CAUGHT!", true},         {"gOtChA!", true},
      {"Pidgey was added to the party.", true}, {"Pidgey was sent to the PC.", true}, {"Sent to Box 3", true},
      {"Pidgey was sent to the box!", true},   {"Oh no! The Pokemon broke free!", false},
      {"Pidgey was sent to PCs", true},        {"Shoot! It was so close too!", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(battle::is_caught_message(c.text), c.caught) << c.text;
}

// ---- The battle the website plays ----

// A battle at 1280x720 that the website has taken over, with a link to see
// what goes to the website. `hand_back_at` lets the browser hand the run back
// at a moment of the run's clock.
struct Website : Fight {
  test::Painted overworld = test::paint_menu_scene({});
  std::shared_ptr<Site> site = std::make_shared<Site>("device-key", "1.2", "https://example.test", "PC", "test",
                                                      Site::CommandHandler{}, Site::CodeHandler{});

  Website() {
    run.shared->set_site(site);
    run.shared->remote = true;
    // The screen the encounter was read from, until a test plays its script.
    run.desktop->show(menu);
  }
  PixelRect button(std::size_t i) const { return menu.layout.map_rect(px::BATTLE_MENU_BUTTONS[i].box); }
  // The moves of our lead as an earlier battle left them.
  void know(std::vector<Move> moves) {
    std::lock_guard lock(run.shared->status_lock);
    run.shared->status.known_moves["Clodsire"] = std::move(moves);
  }
  void command(Json c) { quarver::handle_site_command(run.shared, c); }
  void hand_back_at(double seconds) {
    clock.after_sleep = [this, seconds](double) {
      if (clock.slept() >= seconds && run.shared->remote) command(Json{{"cmd", "resume"}});
    };
  }
  OrFlow<bool> website_battle() { return battle::website_battle(run.ctx, scene.enemy, menu.frame, menu.layout); }
  RunStatus status() {
    std::lock_guard lock(run.shared->status_lock);
    return run.shared->status;
  }
  Json sent_state() {
    std::lock_guard lock(site->pending_lock);
    return site->pending.state.value_or(Json());
  }
  bool shot_waiting() {
    std::lock_guard lock(site->pending_lock);
    return site->pending.shot.has_value();
  }
  // What the run said, without the traces (indented further).
  std::vector<std::string> said() const {
    std::vector<std::string> out;
    for (const std::string& l : run.frontend->lines())
      if (l.starts_with("  ") && !l.starts_with("   ")) out.push_back(l);
    return out;
  }
  std::vector<std::string> lines_from(std::string_view head) const {
    std::vector<std::string> out;
    for (const std::string& l : run.frontend->lines())
      if (l.starts_with(head)) out.push_back(l);
    return out;
  }
};

TEST(BattleWebsite, TheFirstBattleReadsOurMovesThenAMoveAndItsTurn) {
  Website w;
  w.command(Json{{"cmd", "move"}, {"name", "Yawn"}, {"seq", 7}});
  test::SceneScript()
      .show_until_click(w.menu, w.button(0))  // Fight, to read the moves
      .show_until_click(w.list(), w.back())
      .show_until_click(w.menu, w.button(0))  // Fight, to use Yawn
      .show_until_click(w.list(), w.move(1))
      .show(w.message("Clodsire used Yawn!"), 1)
      .show(w.message("The wild Pidgey grew drowsy!"), 1)
      .show(w.menu, 3)
      .show(w.overworld, 1)
      .play_on(*w.run.desktop);

  OrFlow<bool> result = w.website_battle();
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  RunStatus s = w.status();
  EXPECT_EQ(s.done, 7);
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.acting, "");
  EXPECT_EQ(s.phase, "waiting");
  EXPECT_EQ(s.msg, "the battle is over");
  // The PP the list showed, one used.
  std::vector<Move> after{{10, 10, "Protect"}, {4, 10, "Yawn"}, {0, 10, "Earthquake"}, {9, 10, "Toxic"}};
  EXPECT_EQ(s.moves, after);
  EXPECT_EQ(s.known_moves.at("Clodsire"), after);
  // The box read again after the turn: still the battle's Pidgey.
  ASSERT_TRUE(s.encounter);
  EXPECT_EQ(s.encounter->species, "Pidgey");
  EXPECT_EQ(w.said(),
            (std::vector<std::string>{"  website: using Yawn",
                                      "  turn: turn. The battle said: Clodsire used Yawn! / The wild Pidgey grew "
                                      "drowsy! / What should Clodsire do?",
                                      "  the battle is over"}));
  EXPECT_EQ(w.lines_from("    fight: moves"),
            std::vector<std::string>{"    fight: moves Protect 10/10, Yawn 5/10, Earthquake 0/10, Toxic 9/10"});
  Json sent = w.sent_state();
  EXPECT_EQ(sent["done"], 7);
  EXPECT_EQ(sent["moves"][1], (Json{{"name", "Yawn"}, {"pp", 4}, {"max", 10}}));
  EXPECT_EQ(sent["lead"]["name"], "Clodsire");
  EXPECT_TRUE(w.shot_waiting());
}

TEST(BattleWebsite, ACommandThatCannotBeDoneSaysWhyAndTheBattleGoesOn) {
  const std::vector<Move> known{{10, 10, "Protect"}, {5, 10, "Yawn"}, {3, 10, "Earthquake"}, {9, 10, "Toxic"}};
  struct Case {
    const char* what;
    Json command;
    std::string error;
    std::int64_t done;
    const char* website;        // the line that names the action, none for a command of no kind
    const char* also = nullptr;  // a line the action itself says
    std::int64_t earthquake_pp = 3;  // as the website is shown it afterwards
  } cases[] = {
      {"a ball the website may not offer", Json{{"cmd", "ball"}, {"name", "Master Ball"}, {"seq", 1}},
       "Couldn't: throwing a Master Ball didn't work", 1, "  website: throwing a Master Ball"},
      {"out of PP without a PP item", Json{{"cmd", "pp"}, {"seq", 2}},
       "No Max Elixir while quarving: balls for the rest of this battle", 2,
       "  website: no PP item: out of PP, balls", "  a move is out of PP: balls for the rest of this battle"},
      {"a move that is not on the list", Json{{"cmd", "move"}, {"name", "Ember"}, {"seq", 3}},
       "Couldn't find Ember in the Fight menu", 3, "  website: using Ember"},
      {"a move without PP", Json{{"cmd", "move"}, {"name", "Earthquake"}, {"seq", 4}}, "Earthquake has no PP left",
       4, "  website: using Earthquake", nullptr, 0},
      {"a run that does not get away", Json{{"cmd", "run"}, {"seq", 5}}, "Couldn't get away", 5,
       "  website: running", "  run failed, trying again"},
      {"a fractional seq", Json{{"cmd", "pp"}, {"seq", 6.5}},
       "No Max Elixir while quarving: balls for the rest of this battle", 0,
       "  website: no PP item: out of PP, balls"},
      {"a seq beyond 64 bits", Json::parse(R"({"cmd": "pp", "seq": 18446744073709551615})"),
       "No Max Elixir while quarving: balls for the rest of this battle", 0,
       "  website: no PP item: out of PP, balls"},
      {"a command of no kind", Json{{"cmd", "dance"}, {"seq", 8}}, "", 0, nullptr},
  };
  for (const Case& c : cases) {
    Website w;
    w.know(known);
    w.command(c.command);
    test::SceneScript()
        .show_until_click(w.menu, w.button(0))
        .show(w.list(), 30)
        .play_on(*w.run.desktop);
    w.hand_back_at(40);
    OrFlow<bool> result = w.website_battle();
    ASSERT_TRUE(result) << c.what;
    EXPECT_FALSE(*result) << c.what;
    RunStatus s = w.status();
    EXPECT_EQ(s.error, c.error) << c.what;
    EXPECT_EQ(s.done, c.done) << c.what;
    EXPECT_EQ(s.acting, "") << c.what;
    std::vector<std::string> said = w.said();
    EXPECT_EQ(w.lines_from("  website: "), c.website ? std::vector<std::string>{c.website} : std::vector<std::string>{})
        << c.what;
    if (c.also) {
      EXPECT_NE(std::ranges::count(said, std::string(c.also)), 0) << c.what;
    }
    // Known moves: the list is never read at the start; the battle stays in hand.
    EXPECT_EQ(w.lines_from("    fight: moves").size(), 0u) << c.what;
    EXPECT_EQ(w.lines_from("  the battle is over").size(), 0u) << c.what;
    EXPECT_TRUE(w.run.desktop->record().bag_in_use.empty()) << c.what;
    EXPECT_EQ(w.sent_state()["error"], c.error) << c.what;
    std::vector<Move> moves = known;
    moves[2].pp = c.earthquake_pp;
    EXPECT_EQ(s.moves, moves) << c.what;
    EXPECT_EQ(s.known_moves.at("Clodsire"), moves) << c.what;
  }
}

TEST(BattleWebsite, AMoveNotOnTheListIsBackedOutOfForTheNextCommand) {
  Website w;
  w.know({{10, 10, "Protect"}, {5, 10, "Yawn"}});
  w.command(Json{{"cmd", "move"}, {"name", "Ember"}, {"seq", 1}});
  w.command(Json{{"cmd", "run"}, {"seq", 2}});
  test::SceneScript()
      .show_until_click(w.menu, w.button(0))
      .show_until_click(w.list(), w.back())
      .show_until_click(w.menu, w.button(3))
      .show(w.overworld, 1)
      .play_on(*w.run.desktop);
  w.hand_back_at(60);
  OrFlow<bool> result = w.website_battle();
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  RunStatus s = w.status();
  EXPECT_EQ(s.done, 2);
  EXPECT_EQ(s.msg, "got away");
  EXPECT_EQ(w.said(), (std::vector<std::string>{"  website: using Ember", "  website: running", "  got away"}));
  EXPECT_EQ(w.traces(), (std::vector<std::string>{"fight: didn't find Ember in the move menu"}));
}

TEST(BattleWebsite, EachTurnOutcome) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, double>> messages;  // after the move, each for that long
    bool then_gone;
    bool caught;
    std::string msg;
    std::string error;
  } cases[] = {
      {"caught", {{"Gotcha! Pidgey was caught!", 1}}, false, true, "caught it!", ""},
      {"over", {{"The wild Pidgey fled!", 1}}, true, false, "the battle is over", ""},
      {"fainted, and the battle ends later", {{"The wild Pidgey fainted!", 1}}, true, false, "the battle is over", ""},
      {"a turn of over a minute", {{"Pidgey is thinking", 70}}, false, false, "Pidgey is thinking",
       "That turn took over a minute"},
  };
  for (const Case& c : cases) {
    Website w;
    w.know({{5, 10, "Yawn"}});
    w.command(Json{{"cmd", "move"}, {"name", "Yawn"}, {"seq", 1}});
    test::SceneScript script;
    script.show_until_click(w.menu, w.button(0)).show_until_click(w.list(), w.move(1));
    for (const auto& [text, seconds] : c.messages) script.show(w.message(text), seconds);
    script.show(c.then_gone ? w.overworld : w.menu, 1);
    script.play_on(*w.run.desktop);
    w.hand_back_at(100);
    OrFlow<bool> result = w.website_battle();
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(*result, c.caught) << c.what;
    RunStatus s = w.status();
    EXPECT_EQ(s.msg, c.msg) << c.what;
    EXPECT_EQ(s.error, c.error) << c.what;
    std::string csv = w.run.data.read("encounters.csv");
    EXPECT_EQ(csv.find(",caught\r\n") != std::string::npos, c.caught) << c.what;
  }
}

TEST(BattleWebsite, RunningGetsAwayWithTheCommandFinishedFirst) {
  Website w;
  w.know({{5, 10, "Yawn"}});
  w.command(Json{{"cmd", "run"}, {"seq", 9}});
  test::SceneScript().show_until_click(w.menu, w.button(3)).show(w.overworld, 1).play_on(*w.run.desktop);
  OrFlow<bool> result = w.website_battle();
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  RunStatus s = w.status();
  EXPECT_EQ(s.done, 9);
  EXPECT_EQ(s.msg, "got away");
  EXPECT_EQ(w.said(), (std::vector<std::string>{"  website: running", "  got away"}));
}

TEST(BattleWebsite, ABallOrAHealFromTheBackpackAndItsTurn) {
  struct Case {
    Json command;
    bool stocked;      // the backpack holds the item
    std::string used;  // as the backpack saw it
    std::string error;
  } cases[] = {
      {Json{{"cmd", "ball"}, {"name", "Quick Ball"}, {"seq", 3}}, true, "Quick Ball", ""},
      {Json{{"cmd", "heal"}, {"seq", 3}}, true, "Full Restore on Clodsire", ""},
      {Json{{"cmd", "heal"}, {"seq", 3}}, false, "", "Couldn't: using a Full Restore didn't work"},
  };
  for (const Case& c : cases) {
    test::VirtualClock clock;
    test::TestRun run;
    run.start();
    test::BagSetup setup;
    setup.in_battle = true;
    setup.items["Pokeballs"] = {{"Poke Ball", "x3", false}, {"Quick Ball", "x5", false}};
    setup.items["Recovers"] = {{"Potion", "x2", false}};
    if (c.stocked) setup.items["Recovers"].push_back({"Full Restore", "x1", false});
    setup.needs_target.push_back("Full Restore");
    auto game = std::make_shared<test::BagGame>(setup);
    run.desktop->attach(game);
    run.shared->remote = true;
    {
      std::lock_guard lock(run.shared->status_lock);
      run.shared->status.known_moves["Clodsire"] = {{5, 10, "Yawn"}};
    }
    quarver::handle_site_command(run.shared, c.command);
    clock.after_sleep = [&](double) {
      if (clock.slept() >= 30 && run.shared->remote) quarver::handle_site_command(run.shared, Json{{"cmd", "resume"}});
    };
    std::shared_ptr<const test::Painted> first = game->screen();
    OrFlow<bool> result =
        battle::website_battle(run.ctx, test::BattleScene::plain_enemy(), first->frame, game->layout());
    ASSERT_TRUE(result) << c.used;
    EXPECT_FALSE(*result) << c.used;
    EXPECT_EQ(game->used, c.stocked ? std::vector<std::string>{c.used} : std::vector<std::string>{});
    std::lock_guard lock(run.shared->status_lock);
    EXPECT_EQ(run.shared->status.done, 3) << c.used;
    EXPECT_EQ(run.shared->status.error, c.error) << c.used;
    EXPECT_EQ(run.frontend->lines_with("  turn: turn").size(), c.stocked ? 1u : 0u) << c.used;
  }
}

TEST(BattleWebsite, WhileWaitingForCommands) {
  // Handed back before the battle is served: false right after the moves.
  {
    Website w;
    w.know({{5, 10, "Yawn"}});
    w.command(Json{{"cmd", "resume"}});
    w.command(Json{{"cmd", "move"}, {"name", "Yawn"}});
    w.run.desktop->show(w.menu);
    OrFlow<bool> result = w.website_battle();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_EQ(w.run.desktop->record().inputs.size(), 0u);
    EXPECT_EQ(w.run.shared->commands.size(), 1u);  // left for the next website battle
  }
  // A stop while waiting.
  {
    Website w;
    w.know({{5, 10, "Yawn"}});
    w.run.desktop->show(w.menu);
    w.clock.after_sleep = [&w](double) {
      if (w.clock.slept() >= 3) w.run.shared->stop = true;
    };
    EXPECT_EQ(w.website_battle().cut(), Flow::Stopped);
  }
  // A screenshot asked for while idle is sent, and the battle ends once the
  // Mute button has been gone for over a second.
  {
    Website w;
    w.know({{5, 10, "Yawn"}});
    test::SceneScript().show(w.menu, 5).show(w.overworld, 1).play_on(*w.run.desktop);
    bool asked = false;
    w.clock.after_sleep = [&](double) {
      if (asked || w.clock.slept() < 2) return;
      asked = true;
      {
        std::lock_guard lock(w.site->pending_lock);
        w.site->pending.shot.reset();
      }
      w.command(Json{{"cmd", "shot"}});
    };
    double start = util::now_seconds();
    OrFlow<bool> result = w.website_battle();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_TRUE(w.shot_waiting());
    EXPECT_FALSE(w.run.shared->shot_requested);
    EXPECT_EQ(w.said(), std::vector<std::string>{"  the battle is over"});
    double took = util::now_seconds() - start;
    EXPECT_GT(took, 6);
    EXPECT_LT(took, 8.5);
  }
}

// A command queued while the battle waits ends the wait at once, not at the
// end of its 0.2 s slice.
TEST(BattleWebsiteThreads, ACommandFromTheWebsiteThreadIsTakenAtOnce) {
  using Clock = std::chrono::steady_clock;
  test::TestRun run;
  run.start();
  std::atomic<Clock::rep> queued_at{0};
  std::thread website([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the battle waits by then
    queued_at = Clock::now().time_since_epoch().count();
    quarver::handle_site_command(run.shared, Json{{"cmd", "move"}, {"name", "Yawn"}});
  });
  std::optional<Command> got;
  for (int i = 0; i < 50 && !got; ++i) got = battle::wait_for_command(*run.shared);
  Clock::duration took = Clock::now().time_since_epoch() - Clock::duration(queued_at.load());
  website.join();
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["name"], "Yawn");
  // Well before the slice of 0.2 s the wait would otherwise sleep out.
  EXPECT_LT(std::chrono::duration<double>(took).count(), clock::WakeWord::SLICE / 2);
}

// ---- The catch plan ----

TEST(BattleCatch, TheBallByTurnStatusAndSettings) {
  battle::BallSettings plain{"Quick Ball", "Repeat Ball", "Dusk Ball", std::nullopt, "Timer Ball", 9, "Yawn", "Protect"};
  battle::BallSettings unowned = plain;
  unowned.new_ball = "Net Ball";
  battle::BallSettings practice = plain;
  practice.first_ball.clear();
  battle::BallSettings no_timer = plain;
  no_timer.timer_ball.clear();
  // A move left empty in the settings is off.
  battle::BallSettings no_sleep_move = plain;
  no_sleep_move.sleep_move.clear();
  battle::BallSettings unowned_no_sleep_move = unowned;
  unowned_no_sleep_move.sleep_move.clear();
  battle::BallSettings no_guard_move = plain;
  no_guard_move.guard_move.clear();
  using Choice = battle::BallChoice;
  struct Case {
    const char* what;
    const battle::BallSettings& settings;
    std::uint32_t turns;
    std::string status;
    bool said_status, sleep_plan, drowsy;
    Choice choice;
  } cases[] = {
      {"first turn of a real catch", plain, 0, "", false, true, false, {"", "Quick Ball", {}}},
      {"first turn, even asleep and not owned", unowned, 0, "SLP", false, true, false, {"", "Quick Ball", {}}},
      {"first turn of a practice catch: the sleep move", practice, 0, "", false, true, false, {"Yawn", "", {}}},
      {"drowsy: the guard move", plain, 2, "", false, true, true, {"Protect", "", {}}},
      {"asleep", plain, 3, "SLP", false, true, false, {"", "Repeat Ball", {}}},
      {"another status", plain, 3, "PAR", false, true, false, {"", "Dusk Ball", {}}},
      {"a status the battle announced", plain, 3, "", true, true, false, {"", "Dusk Ball", {}}},
      {"not the Pokemon for the sleep move", plain, 3, "", false, false, false, {"", "Dusk Ball", {}}},
      {"not owned: the new ball for a status pick", unowned, 3, "SLP", false, true, false, {"", "Net Ball", {}}},
      {"not owned: the sleep move still comes first", unowned, 3, "", false, true, false, {"Yawn", "", {}}},
      {"nine turns: the timer ball", plain, 9, "SLP", false, true, false, {"", "Timer Ball", "Repeat Ball"}},
      {"nine turns, not owned", unowned, 9, "PAR", false, true, false, {"", "Timer Ball", "Net Ball"}},
      {"the timer ball is not thrown before", plain, 8, "SLP", false, true, false, {"", "Repeat Ball", {}}},
      {"nine turns and the sleep plan: the move", plain, 9, "", false, true, false, {"Yawn", "", {}}},
      {"no timer ball", no_timer, 12, "SLP", false, true, false, {"", "Repeat Ball", {}}},
      {"no sleep move: the awake ball", no_sleep_move, 3, "", false, true, false, {"", "Dusk Ball", {}}},
      {"no sleep move, not owned: the new ball", unowned_no_sleep_move, 3, "", false, true, false,
       {"", "Net Ball", {}}},
      {"no sleep move, nine turns: the timer ball", no_sleep_move, 9, "", false, true, false,
       {"", "Timer Ball", "Dusk Ball"}},
      {"drowsy, no guard move: the awake ball", no_guard_move, 2, "", false, true, true, {"", "Dusk Ball", {}}},
      {"no guard move, not drowsy: the sleep move", no_guard_move, 2, "", false, true, false, {"Yawn", "", {}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(battle::choose_ball(c.settings, c.turns, c.status, c.said_status, c.sleep_plan, c.drowsy), c.choice)
        << c.what;
  battle::BallSettings timer_first = plain;
  timer_first.timer_after = 0;
  EXPECT_EQ(battle::choose_ball(timer_first, 0, "", false, true, false), (Choice{"", "Timer Ball", "Quick Ball"}));
}

TEST(BattleCatch, CandidatesLeaveOutEmptyBallsAndNeighboursThatRepeat) {
  using Names = std::vector<std::string>;
  Config defaults = test::test_config();
  EXPECT_EQ(battle::ball_candidates(std::string("Repeat Ball"), defaults),
            (Names{"Repeat Ball", "Timer Ball", "Quick Ball"}));
  Config mixed = test::test_config(
      R"({"targets": [], "notify": [], "catch": {"awake_ball": "Repeat Ball", "asleep_ball": "",)"
      R"( "timer_ball": "Timer Ball", "first_ball": null}})");
  EXPECT_EQ(battle::ball_candidates(std::string("Timer Ball"), mixed), (Names{"Timer Ball", "Repeat Ball", "Timer Ball"}));
  EXPECT_EQ(battle::ball_candidates(std::nullopt, mixed), (Names{"Repeat Ball", "Timer Ball"}));
}

// A game whose inputs a test is told of as well.
struct Told final : test::GameHook {
  Told(std::shared_ptr<test::GameHook> game, std::function<void(const test::Input&)> tell)
      : game(std::move(game)), tell(std::move(tell)) {}
  std::shared_ptr<const test::Painted> screen() override { return game->screen(); }
  bool open() override { return true; }
  void input(const test::Input& done) override {
    game->input(done);
    tell(done);
  }
  std::shared_ptr<test::GameHook> game;
  std::function<void(const test::Input&)> tell;
};

// A wild battle played through the fight menu and the backpack's remembered
// spots, scene by scene, on the virtual clock.
struct Catch {
  test::VirtualClock clock;
  test::TestRun run;
  BattleScene scene = at_scale(0.5);
  std::shared_ptr<test::SceneScript> script = std::make_shared<test::SceneScript>();
  // Told every input of the run, after the game.
  std::function<void(const test::Input&)> on_input;
  battle::CatchProgress progress;
  Layout layout;
  Encounter enemy{.species = "Rattata", .level = "5", .owned = true};  // as the loop read it

  // Where the backpack's spots are remembered, in screen pixels.
  static constexpr Point TAB{1100, 80}, ROW{1100, 140}, USE{1100, 200}, PARTY{1100, 260};

  explicit Catch(std::string catch_settings = "{}") {
    run.config = test::test_config(
        fmt::format(R"({{"targets": [], "notify": [], "catch": {}}})", catch_settings));
    scene.enemy = enemy;
    run.start();
    layout = prompt().layout;
  }
  void remember(std::string_view key, Point p) {
    run.ctx.set_menu_spot(scene.width, scene.height, key, Json::array({p.x, p.y}));
  }
  // The backpack holds these balls, and the heal item for our lead.
  void bag(const std::vector<std::string>& balls) {
    remember("bagtab:Pokeballs", TAB);
    remember("use:Pokeballs", USE);
    for (const std::string& b : balls) remember(fmt::format("row:Pokeballs:{}", b), ROW);
    remember("bagtab:Recovers", TAB);
    remember("row:Recovers:Full Restore", ROW);
    remember("use:Recovers", USE);
    remember("party:true:Clodsire", PARTY);
    // The level ball is preferred when it is a favorite: it is not.
    run.ctx.set_menu_spot(scene.width, scene.height, "fav:Level Ball", false);
  }
  test::Painted prompt() const { return test::paint_battle(scene); }
  test::Painted message(std::string text) const { return test::paint_battle(test::with_message(scene, text)); }
  static PixelRect around(Point p) { return {std::int32_t(p.x) - 5, std::int32_t(p.y) - 5, std::int32_t(p.x) + 5, std::int32_t(p.y) + 5}; }
  PixelRect button(std::size_t i) const { return layout.map_rect(px::BATTLE_MENU_BUTTONS[i].box); }

  // Our action from the prompt: a ball (or item) through the Bag, whose
  // remembered spots are clicked without a look between them ...
  Catch& through_bag(Point last = USE) {
    script->show_until_click(prompt(), around(last));
    return *this;
  }
  // ... or a move from the move list.
  Catch& move(std::size_t i) {
    std::vector<test::ShownMove> moves{{"Protect", "PP 10/10"}, {"Yawn", "PP 5/10"}, {"Tackle", "PP 30/35"}};
    script->show_until_click(prompt(), button(0))
        .show_until_click(test::paint_battle(test::with_moves(scene, moves)), layout.map_rect(test::move_button(i)));
    return *this;
  }
  Catch& say(std::string text, double seconds = 1) {
    script->show(message(std::move(text)), seconds);
    return *this;
  }
  // The battle's messages of a turn; the prompt of the next action ends it.
  Catch& turn(std::vector<std::string> texts) {
    for (std::string& t : texts) say(std::move(t));
    return *this;
  }
  OrFlow<battle::CatchOutcome> play(bool real = true) {
    if (on_input)
      run.desktop->attach(std::make_shared<Told>(script, on_input));
    else
      run.desktop->attach(script);
    Look first = vision::look(run.ctx, std::nullopt);  // the loop's look that read the encounter
    return battle::catch_plan(run.ctx, enemy, first.frame, *first.layout, real, progress);
  }
  std::vector<std::string> said(std::string_view start) const {
    std::vector<std::string> out;
    for (const std::string& l : run.frontend->lines())
      if (l.starts_with(start)) out.push_back(l);
    return out;
  }
  std::size_t clicks_in(PixelRect r) const {
    std::size_t n = 0;
    for (const test::Input& in : run.desktop->record().inputs)
      n += in.kind == test::Input::Kind::Click && inside(in.at, r);
    return n;
  }
  std::size_t clicks_at(Point p) const {
    std::size_t n = 0;
    for (const test::Input& in : run.desktop->record().inputs)
      if (in.kind == test::Input::Kind::Click && in.at == p) ++n;
    return n;
  }
};

using Lines = std::vector<std::string>;

}  // namespace

namespace battle {
void PrintTo(const CatchOutcome& o, std::ostream* os) { *os << "{" << o.kind << ", " << o.detail << "}"; }
void PrintTo(const CatchProgress& p, std::ostream* os) {
  *os << "{" << p.balls << " balls, " << p.turns << " turns, " << p.last_ball << "}";
}
}  // namespace battle

namespace {

TEST(BattleCatch, CaughtWithTheFirstBall) {
  Catch c;
  c.bag({"Quick Ball"});
  c.through_bag().say("Clodsire threw a Quick Ball!").say("Gotcha! Rattata was caught!", 5);
  OrFlow<battle::CatchOutcome> out = c.play();
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (battle::CatchOutcome{"caught", "1 ball(s), last Quick Ball, 1 turns"}));
  EXPECT_EQ(c.progress, (battle::CatchProgress{1, 1, "Quick Ball"}));
  EXPECT_EQ(c.said("  "), (Lines{"  catching Rattata Lv5 with Clodsire: up to 6767 balls, 6767 turns",
                                 "  turn 1: Clodsire at 100%, Rattata no status",
                                 "    throwing a Quick Ball (#1)",
                                 "    bag: opening it for Quick Ball (the spots from the debug run)",
                                 "  turn 1: caught. The battle said: Clodsire threw a Quick Ball! / Gotcha! Rattata was caught!"}));
  EXPECT_EQ(c.run.desktop->record().bag_in_use, (std::vector<bool>{true, false}));
}

TEST(BattleCatch, ThePracticeCatchPutsItToSleepAndThrowsTheAsleepBall) {
  Catch c;
  c.bag({"Repeat Ball"});
  c.move(1).turn({"Clodsire used Yawn!", "The wild Rattata grew drowsy!"});
  c.move(0);
  c.scene.enemy.status = "SLP";  // its box shows it from the second turn's messages on
  // The remembered spot's click is confirmed 1.2 s later: the first message stays longer.
  c.say("Clodsire used Protect!", 2).say("The wild Rattata fell asleep!");
  c.through_bag().say("Clodsire threw a Repeat Ball!").say("Gotcha! Rattata was caught!", 5);
  OrFlow<battle::CatchOutcome> out = c.play(false);
  ASSERT_TRUE(out) << flow_text(out.flow()) << "\n" << testing::PrintToString(c.run.frontend->lines());
  EXPECT_EQ(*out, (battle::CatchOutcome{"caught", "1 ball(s), last Repeat Ball, 3 turns"}));
  EXPECT_EQ(c.progress, (battle::CatchProgress{1, 3, "Repeat Ball"}));
  EXPECT_EQ(c.said("  turn"), (Lines{"  turn 1: Clodsire at 100%, Rattata no status",
                                     "  turn 1: turn. The battle said: Clodsire used Yawn! / The wild Rattata grew drowsy! / What should Clodsire do?",
                                     "  turn 2: Clodsire at 100%, Rattata no status, drowsy",
                                     "  turn 2: turn. The battle said: Clodsire used Protect! / The wild Rattata fell asleep! / What should Clodsire do?",
                                     "  turn 3: Clodsire at 100%, Rattata SLP",
                                     "  turn 3: caught. The battle said: Clodsire threw a Repeat Ball! / Gotcha! Rattata was caught!"}));
}

// The turn of a ball that did not hold.
void broke_free(Catch& c, std::string ball = "Quick Ball") {
  c.through_bag().turn({fmt::format("Clodsire threw a {}!", ball), "Oh no! The Pokemon broke free!"});
}

TEST(BattleCatch, TheLimitsForOrdinaryAndLegendarySpecies) {
  struct Case {
    const char* what;
    std::string species, settings;
    int throws;  // balls that break free before the plan ends
    battle::CatchOutcome outcome;
    battle::CatchProgress progress;
    std::string start;
  } cases[] = {
      {"the ball limit is reached before a throw", "Rattata", R"({"max_balls": 1, "sleep_with": ""})", 1,
       {"gave up", "1 balls"}, {1, 1, "Quick Ball"},
       "  catching Rattata Lv5 with Clodsire: up to 1 balls, 6767 turns"},
      {"the turn limit after a turn", "Rattata", R"({"max_turns": 1.7, "sleep_with": ""})", 1,
       {"gave up", "1 ball(s), last Quick Ball, 1 turns"}, {1, 1, "Quick Ball"},
       "  catching Rattata Lv5 with Clodsire: up to 6767 balls, 1 turns"},
      {"a limit that is no number is 0", "Rattata", R"({"max_balls": "many"})", 0,
       {"gave up", "0 balls"}, {0, 0, ""},
       "  catching Rattata Lv5 with Clodsire: up to 0 balls, 6767 turns"},
      {"legendary: stricter", "Mewtwo", R"({"max_balls": 5, "legendary_max_balls": -3})", 0,
       {"gave up", "0 balls"}, {0, 0, ""},
       "  catching Mewtwo Lv5 with Clodsire: up to 0 balls, 6767 turns (legendary)"},
      {"legendary: looser", "Mewtwo", R"({"max_balls": 0, "legendary_max_balls": 2, "sleep_with": ""})", 2,
       {"gave up", "2 balls"}, {2, 2, "Repeat Ball"},
       "  catching Mewtwo Lv5 with Clodsire: up to 2 balls, 6767 turns (legendary)"},
      {"legendary: its own turn limit", "Mewtwo", R"({"max_turns": 9, "legendary_max_turns": 0})", 1,
       {"gave up", "1 ball(s), last Quick Ball, 1 turns"}, {1, 1, "Quick Ball"},
       "  catching Mewtwo Lv5 with Clodsire: up to 6767 balls, 0 turns (legendary)"},
  };
  for (const Case& k : cases) {
    Catch c(k.settings);
    c.enemy.species = c.scene.enemy.species = k.species;
    c.bag({"Quick Ball", "Repeat Ball"});
    broke_free(c);
    for (int i = 1; i < k.throws; ++i) broke_free(c, "Repeat Ball");
    c.through_bag();
    OrFlow<battle::CatchOutcome> out = c.play();
    ASSERT_TRUE(out) << k.what;
    EXPECT_EQ(*out, k.outcome) << k.what;
    EXPECT_EQ(c.progress, k.progress) << k.what;
    EXPECT_EQ(c.said("  catching"), Lines{k.start}) << k.what;
    EXPECT_EQ(c.said("    throwing").size(), std::size_t(k.throws)) << k.what;
  }
}

TEST(BattleCatch, HealsWhenTwoReadingsShowLowHp) {
  Catch c(R"({"sleep_with": ""})");
  c.bag({"Quick Ball", "Repeat Ball"});
  broke_free(c);
  BattleScene full = c.scene;
  c.scene = test::with_hp(c.scene, 20, 88);
  c.through_bag(Catch::PARTY).turn({"Clodsire's HP was restored.", "The wild Rattata used Tackle!"});
  c.scene = full;
  c.through_bag().say("Gotcha! Rattata was caught!");
  OrFlow<battle::CatchOutcome> out = c.play();
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (battle::CatchOutcome{"caught", "2 ball(s), last Repeat Ball, 3 turns"}));
  EXPECT_EQ(c.progress, (battle::CatchProgress{2, 3, "Repeat Ball"}));
  EXPECT_EQ(c.said("  turn 2:"), (Lines{"  turn 2: Clodsire at 23%, Rattata no status",
                                        "  turn 2: turn. The battle said: Clodsire's HP was restored. / "
                                        "The wild Rattata used Tackle! / What should Clodsire do?"}));
  EXPECT_EQ(c.said("    low HP"), Lines{"    low HP: Full Restore"});
  EXPECT_EQ(c.clicks_at(Catch::PARTY), 1u);

  // Low on the turn's screenshot, full on the fresh one: a ball, no heal.
  Catch once(R"({"sleep_with": "", "first_ball": ""})");
  once.bag({"Repeat Ball"});
  test::Painted low = test::paint_battle(test::with_hp(once.scene, 20, 88));
  once.through_bag().say("Gotcha! Rattata was caught!");
  once.run.desktop->attach(once.script);
  ASSERT_TRUE(vision::look(once.run.ctx, std::nullopt).layout);  // the screen now, HP full
  out = battle::catch_plan(once.run.ctx, once.enemy, low.frame, low.layout, true, once.progress);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (battle::CatchOutcome{"caught", "1 ball(s), last Repeat Ball, 1 turns"}));
  EXPECT_EQ(once.said("  turn 1: C"), Lines{"  turn 1: Clodsire at 23%, Rattata no status"});
  EXPECT_TRUE(once.said("    low HP").empty());
  EXPECT_EQ(once.clicks_at(Catch::PARTY), 0u);
}

TEST(BattleCatch, NoMoreThanFiveHeals) {
  Catch low(R"({"sleep_with": "", "max_turns": 7})");
  low.bag({"Quick Ball", "Repeat Ball"});
  broke_free(low);
  low.scene = test::with_hp(low.scene, 10, 88);
  for (int i = 0; i < 5; ++i) low.through_bag(Catch::PARTY).turn({"The wild Rattata used Tackle!"});
  low.through_bag().say("Gotcha! Rattata was caught!");
  OrFlow<battle::CatchOutcome> out = low.play();
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (battle::CatchOutcome{"caught", "2 ball(s), last Repeat Ball, 7 turns"}));
  EXPECT_EQ(low.said("    low HP").size(), 5u);
}

// The backpack played until an item was used, then the script.
struct BagThenScript final : test::GameHook {
  std::shared_ptr<test::BagGame> bag;
  std::shared_ptr<test::SceneScript> script;
  test::GameHook& now() { return bag->used.empty() ? static_cast<test::GameHook&>(*bag) : *script; }
  std::shared_ptr<const test::Painted> screen() override { return now().screen(); }
  bool open() override { return true; }
  void input(const test::Input& done) override { now().input(done); }
};

TEST(BattleCatch, WhatTheBackpackLacks) {
  struct Case {
    const char* what;
    std::vector<test::BagItem> balls;
    battle::CatchOutcome outcome;
    Lines missing;
  } cases[] = {
      // Not asked for again once missing, and the next candidate goes in the same turn.
      {"only a timer ball", {{"Timer Ball"}}, {"caught", "1 ball(s), last Timer Ball, 1 turns"},
       {"  (no Quick Ball in the bag: the other balls from now on)",
        "  (no Repeat Ball in the bag: the other balls from now on)"}},
      {"no ball at all", {{"Great Ball"}}, {"no bag", "Timer Ball failed"},
       {"  (no Quick Ball in the bag: the other balls from now on)",
        "  (no Repeat Ball in the bag: the other balls from now on)",
        "  (no Timer Ball in the bag: the other balls from now on)"}},
  };
  for (const Case& k : cases) {
    Catch c;
    test::BagSetup setup;
    setup.in_battle = true;
    setup.tab = "Pokeballs";
    setup.items = {{"Pokeballs", k.balls}, {"Recovers", {{"Full Restore"}}}};
    auto game = std::make_shared<BagThenScript>();
    game->bag = std::make_shared<test::BagGame>(setup);
    game->script = std::make_shared<test::SceneScript>();
    game->script->show(c.message("Gotcha! Rattata was caught!"), 5);
    c.run.desktop->attach(game);
    Look first = vision::look(c.run.ctx, std::nullopt);
    OrFlow<battle::CatchOutcome> out =
        battle::catch_plan(c.run.ctx, c.enemy, first.frame, *first.layout, true, c.progress);
    ASSERT_TRUE(out) << k.what << ": " << flow_text(out.flow());
    EXPECT_EQ(*out, k.outcome) << k.what;
    EXPECT_EQ(c.said("  (no "), k.missing) << k.what;
    Lines throws = c.said("    throwing");
    EXPECT_EQ(throws.size(), k.missing.size() + (k.outcome.kind == "caught" ? 1 : 0)) << k.what;
  }
}

TEST(BattleCatch, TheTurnsOutcomeEndsThePlan) {
  struct Case {
    const char* what;
    std::function<void(Catch&)> after_throw;
    battle::CatchOutcome outcome;
  } cases[] = {
      {"the wild one fainted", [](Catch& c) { c.say("The wild Rattata fainted!"); },
       {"fainted", "1 ball(s), last Quick Ball, 1 turns"}},
      {"the battle left the screen",
       [](Catch& c) {
         c.say("The wild Rattata fled!");
         c.script->show(test::paint_menu_scene({}), 1);
       },
       {"over", "1 ball(s), last Quick Ball, 1 turns"}},
      {"nothing came of it", [](Catch& c) { c.say("..."); }, {"timeout", "1 ball(s), last Quick Ball, 1 turns"}},
  };
  for (const Case& k : cases) {
    Catch c;
    c.bag({"Quick Ball"});
    c.through_bag();
    k.after_throw(c);
    OrFlow<battle::CatchOutcome> out = c.play();
    ASSERT_TRUE(out) << k.what;
    EXPECT_EQ(*out, k.outcome) << k.what;
    EXPECT_EQ(c.progress, (battle::CatchProgress{1, 1, "Quick Ball"})) << k.what;
    EXPECT_EQ(c.said("  (turn 1 never ended").size(), k.outcome.kind == "timeout" ? 1u : 0u) << k.what;
  }
}

TEST(BattleCatch, TakenOverBetweenTurnsOrDuringOne) {
  Catch between;
  between.bag({"Quick Ball"});
  broke_free(between);
  between.through_bag();
  between.on_input = [&](const test::Input& in) {
    if (in.kind == test::Input::Kind::Click && in.at == Catch::USE) between.run.shared->remote = true;
  };
  OrFlow<battle::CatchOutcome> out = between.play();
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (battle::CatchOutcome{"taken over", "1 ball(s), 1 turns"}));
  EXPECT_EQ(between.said("  taken over"), Lines{"  taken over mid-battle"});

  // With the battle in hand a pause or a take-over cuts the wait short.
  Catch during;
  during.bag({"Quick Ball"});
  broke_free(during);
  during.run.shared->in_battle = true;
  during.on_input = [&](const test::Input& in) {
    if (in.kind == test::Input::Kind::Click && in.at == Catch::USE) during.run.shared->remote = true;
  };
  out = during.play();
  EXPECT_EQ(out.cut(), Flow::Paused);
  EXPECT_EQ(during.progress, (battle::CatchProgress{1, 0, "Quick Ball"}));
}

TEST(BattleCatch, OurNextPokemonTakesOverTheTurns) {
  Catch c;
  c.bag({"Quick Ball", "Repeat Ball"});
  c.through_bag();
  c.scene.lead = "Pidgey";
  c.turn({"Clodsire threw a Quick Ball!", "The wild Rattata used Tackle!", "Clodsire fainted!"});
  // Pidgey is not the Pokemon for the sleep move: a ball.
  c.through_bag().say("Gotcha! Rattata was caught!");
  OrFlow<battle::CatchOutcome> out = c.play();
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (battle::CatchOutcome{"caught", "2 ball(s), last Repeat Ball, 2 turns"}));
  EXPECT_EQ(c.said("    Pidgey"), Lines{"    Pidgey is out now"});
  EXPECT_EQ(c.said("  turn 2: P"), Lines{"  turn 2: Pidgey at 100%, Rattata no status"});
}

TEST(BattleCatch, AnotherSpeciesOnTwoReadingsIsACatch) {
  for (bool twice : {true, false}) {
    Catch c(R"({"sleep_with": ""})");
    c.bag({"Quick Ball", "Repeat Ball"});
    c.through_bag().say("Clodsire threw a Quick Ball!", 2);
    c.scene.enemy.species = "Pidgey";
    // The look that ends the turn falls in here, and the second reading 0.4 s later.
    c.script->show(c.prompt(), twice ? 2.4 : 0.3);
    if (!twice) c.scene.enemy.species = "Rattata";
    c.through_bag().say("Gotcha! Rattata was caught!");
    OrFlow<battle::CatchOutcome> out = c.play();
    ASSERT_TRUE(out) << twice;
    EXPECT_EQ(*out, (battle::CatchOutcome{"caught", fmt::format("{} ball(s), last {}, {} turns", twice ? 1 : 2,
                                                                twice ? "Quick Ball" : "Repeat Ball", twice ? 1 : 2)}))
        << twice;
    EXPECT_EQ(c.said("    read as"), twice ? Lines{} : Lines{"    read as Pidgey Lv5 this turn: the same battle"})
        << twice;
  }
}

TEST(BattleCatch, TheSleepMoveWithoutPpLeavesBallsForTheBattle) {
  Catch c(R"({"first_ball": ""})");
  c.bag({"Repeat Ball"});
  // Yawn's PP reads 0: the list is left and a ball goes this turn.
  std::vector<test::ShownMove> moves{{"Protect", "PP 10/10"}, {"Yawn", "PP 0/10"}};
  test::Painted list = test::paint_battle(test::with_moves(c.scene, moves));
  c.script->show_until_click(c.prompt(), c.button(0)).show_until_click(list, c.layout.map_rect(test::BACK_BUTTON));
  broke_free(c, "Repeat Ball");
  c.through_bag().say("Gotcha! Rattata was caught!");
  OrFlow<battle::CatchOutcome> out = c.play(false);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (battle::CatchOutcome{"caught", "2 ball(s), last Repeat Ball, 2 turns"}));
  EXPECT_EQ(c.said("  Yawn"), Lines{"  Yawn is out of PP: balls for the rest of this battle"});
  EXPECT_EQ(c.run.ctx.out_of_pp, "Clodsire");
  // The second turn goes straight to the bag: no Fight, no search of the list.
  EXPECT_EQ(c.said("    fight"), Lines{"    fight: Yawn has no PP left, back"});
  EXPECT_EQ(c.clicks_in(c.button(0)), 1u);
}

TEST(BattleCatch, AStatusTheBattleAnnouncesMeansBalls) {
  Catch c(R"({"max_turns": 3})");
  c.bag({"Repeat Ball"});
  c.move(1).turn({"Clodsire used Yawn!", "The wild Rattata was poisoned!"});
  c.through_bag().say("Gotcha! Rattata was caught!");
  OrFlow<battle::CatchOutcome> out = c.play(false);
  ASSERT_TRUE(out) << flow_text(out.flow());
  EXPECT_EQ(*out, (battle::CatchOutcome{"caught", "1 ball(s), last Repeat Ball, 2 turns"}));
  EXPECT_EQ(c.said("    it has"), Lines{"    it has a status (the battle said so): balls from now on"});
  // Its box shows no status, yet the drowsy foe gets a ball, not the guard move.
  EXPECT_EQ(c.said("  turn 2: C"), Lines{"  turn 2: Clodsire at 100%, Rattata no status, drowsy"});
  EXPECT_EQ(c.said("    fight"), Lines{"    fight: Yawn (5 PP)"});
  EXPECT_EQ(c.clicks_in(c.button(0)), 1u);
}

TEST(BattleCatch, ASleepMoveNotOnTheListIsBackedOutOfForABall) {
  Catch c(R"({"first_ball": ""})");
  c.bag({"Repeat Ball"});
  // Our lead does not know Yawn.
  std::vector<test::ShownMove> moves{{"Protect", "PP 10/10"}, {"Tackle", "PP 30/35"}};
  test::Painted list = test::paint_battle(test::with_moves(c.scene, moves));
  c.script->show_until_click(c.prompt(), c.button(0)).show_until_click(list, c.layout.map_rect(test::BACK_BUTTON));
  c.through_bag().say("Gotcha! Rattata was caught!");
  OrFlow<battle::CatchOutcome> out = c.play(false);
  ASSERT_TRUE(out) << flow_text(out.flow());
  EXPECT_EQ(*out, (battle::CatchOutcome{"caught", "1 ball(s), last Repeat Ball, 1 turns"}));
  EXPECT_EQ(c.said("    fight"), Lines{"    fight: didn't find Yawn in the move menu"});
  EXPECT_EQ(c.said("    throwing"), Lines{"    throwing a Repeat Ball (#1)"});
}

TEST(BattleCatch, TheNewBallForASpeciesNotCaughtBefore) {
  Catch c(R"({"sleep_with": ""})");
  c.enemy.owned = c.scene.enemy.owned = false;
  c.bag({"Quick Ball", "Timer Ball"});
  broke_free(c);
  c.through_bag().say("Gotcha! Rattata was caught!");
  OrFlow<battle::CatchOutcome> out = c.play();
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (battle::CatchOutcome{"caught", "2 ball(s), last Timer Ball, 2 turns"}));
  EXPECT_EQ(c.said("  catching"),
            Lines{"  catching Rattata Lv5 with Clodsire: up to 6767 balls, 6767 turns, not caught before: Timer Ball"});
  EXPECT_EQ(c.said("    throwing"), (Lines{"    throwing a Quick Ball (#1)", "    throwing a Timer Ball (#2)"}));
}

// ---- The debug run ----

TEST(BattleDebugRun, TheStepsInText) {
  std::vector<battle::DebugStep> steps{{"reading the battle", true, "Pidgey Lv7"},
                                       {"throwing a Quick Ball", false, ""},
                                       {"the battle", true, "it ended"},
                                       {"saving", false, "no MENU"}};
  std::vector<battle::DebugStep> failed = battle::failed_steps(steps);
  EXPECT_EQ(failed, (std::vector<battle::DebugStep>{steps[1], steps[3]}));
  EXPECT_EQ(battle::failed_step_names(failed), (Lines{"throwing a Quick Ball", "saving (no MENU)"}));
  EXPECT_EQ(battle::step_lines(steps), (Lines{"✓ reading the battle: Pidgey Lv7", "✗ throwing a Quick Ball",
                                               "✓ the battle: it ended", "✗ saving: no MENU"}));
  EXPECT_EQ(battle::turn_summary({}, "over"), "over");
  EXPECT_EQ(battle::turn_summary({"A", "B"}, "turn"), "turn: A / B");
  // 250 characters, not bytes.
  std::string summary = battle::turn_summary({std::string(300, 'x') }, "caught");
  EXPECT_EQ(unicode::char_count(battle::turn_summary({"é" + std::string(300, 'x')}, "turn")), 250u);
  EXPECT_EQ(summary.size(), 250u);
}

// The backpack of the debug run: a favorite ball, and the two favorite
// items that want a party card.
test::BagSetup debug_bag(bool in_battle) {
  test::BagSetup s;
  s.in_battle = in_battle;
  s.tab = in_battle ? "Pokeballs" : "Recovers";
  s.items = {{"Pokeballs", {{"Quick Ball", "x3", true}}},
             {"Recovers", {{"Full Restore", "x2", true}, {"Max Elixir", "x1", true}}}};
  s.needs_target = {"Full Restore", "Max Elixir"};
  return s;
}

// The debug run's games one after another: the backpack in battle until the
// ball is thrown and the battle's script until Run is clicked; then the MENU,
// whose Bag opens the backpack out of battle until it is closed, and the
// MENU again for the save.
struct DebugGame final : test::GameHook {
  std::shared_ptr<BagThenScript> fight = std::make_shared<BagThenScript>();
  std::shared_ptr<test::MenuGame> menu;
  std::shared_ptr<test::BagGame> bag = std::make_shared<test::BagGame>(debug_bag(false));
  PixelRect run_button;
  int stage = 0;  // fight, MENU, backpack, MENU

  test::GameHook& now() {
    if (stage == 0) return *fight;
    if (stage == 2) return *bag;
    return *menu;
  }
  std::shared_ptr<const test::Painted> screen() override { return now().screen(); }
  bool open() override { return true; }
  void input(const test::Input& in) override {
    now().input(in);
    bool click = in.kind == test::Input::Kind::Click;
    if (stage == 0 && click && !fight->bag->used.empty() && in.at.x >= run_button.x0 && in.at.x < run_button.x1 &&
        in.at.y >= run_button.y0 && in.at.y < run_button.y1) {
      stage = 1;
    } else if (stage == 1 && click && !menu->hits.empty() && menu->hits.back() == "Bag") {
      stage = 2;
    } else if (stage == 2 && click && !bag->hits.empty() && bag->hits.back() == "Close") {
      menu->set(test::MenuScene{});
      stage = 3;
    }
  }
};

struct DebugRun {
  Catch battle{R"({"pp_item": "Max Elixir"})"};
  std::shared_ptr<DebugGame> game = std::make_shared<DebugGame>();
  test::MenuScene overworld;

  DebugRun() {
    battle.run.ctx.debug_run_active = true;
    battle.run.shared->in_battle = true;
    game->fight->bag = std::make_shared<test::BagGame>(debug_bag(true));
    game->fight->script = battle.script;
    game->run_button = battle.button(3);
  }
  OrFlow<bool> play(std::shared_ptr<test::GameHook> hook) {
    battle.run.desktop->attach(std::move(hook));
    Look first = vision::look(battle.run.ctx, std::nullopt);
    return battle::debug_run(battle.run.ctx, battle.enemy, first.frame, *first.layout);
  }
  OrFlow<bool> play() {
    game->menu = std::make_shared<test::MenuGame>(overworld);
    game->menu->answers.push_back(test::SAVE_SUCCESSFUL);
    return play(game);
  }
  std::vector<std::string> steps() const { return battle.said("  debug: "); }
};

TEST(BattleDebugRun, EveryStepGoesRight) {
  DebugRun d;
  Catch& c = d.battle;
  c.turn({"Clodsire threw a Quick Ball!", "Oh no! The Pokemon broke free!"});
  c.move(1).turn({"Clodsire used Yawn!", "The wild Rattata grew drowsy!"});
  c.script->show(c.prompt(), 1);
  OrFlow<bool> out = d.play();
  ASSERT_TRUE(out) << flow_text(out.flow());
  EXPECT_TRUE(*out) << testing::PrintToString(c.run.frontend->lines());
  EXPECT_EQ(d.steps(),
            (Lines{"  debug: reading the battle: ok (Rattata Lv5)",
                   "  debug: throwing a Quick Ball: ok",
                   "  debug: the Quick Ball's turn: ok (turn: Clodsire threw a Quick Ball! / Oh no! The Pokemon broke "
                   "free! / What should Clodsire do?)",
                   "  debug: Yawn: ok (used)",
                   "  debug: Yawn's turn: ok (turn: Clodsire used Yawn! / The wild Rattata grew drowsy! / What should "
                   "Clodsire do?)",
                   "  debug: running: ok",
                   "  debug: MENU > Bag: ok",
                   "  debug: favorite balls: Quick Ball",
                   "  debug: Full Restore is a favorite: ok",
                   "  debug: Max Elixir is a favorite: ok",
                   "  debug: a Full Restore on Clodsire: ok",
                   "  debug: a Max Elixir on Clodsire: ok",
                   "  debug: the bag closed: ok",
                   "  debug: saving: ok"}));
  EXPECT_EQ(c.said("  debug run"), (Lines{"  debug run on Rattata, Clodsire leading",
                                          "  debug run: all 13 steps went right"}));
  EXPECT_EQ(d.game->bag->used, (Lines{"Full Restore on Clodsire", "Max Elixir on Clodsire"}));
  // What it learned for the catches to come.
  for (std::string_view key : {"menu", "bag", "save", "move:Yawn", "bagtab:Recovers", "fav:Max Elixir"})
    EXPECT_TRUE(c.run.ctx.menu_spot(c.scene.width, c.scene.height, key)) << key;
  EXPECT_EQ(c.run.ctx.save_wait, 0u);
}

// The battle for the look that read it, then the overworld.
struct GoneAfterOneLook final : test::GameHook {
  GoneAfterOneLook(test::Painted battle, test::Painted world)
      : battle(std::make_shared<const test::Painted>(std::move(battle))),
        world(std::make_shared<const test::Painted>(std::move(world))) {}
  std::shared_ptr<const test::Painted> screen() override { return looks++ == 0 ? battle : world; }
  bool open() override { return true; }
  void input(const test::Input&) override {}
  std::shared_ptr<const test::Painted> battle, world;
  int looks = 0;
};

TEST(BattleDebugRun, StepsThatGoWrongAreNamedAndTheRunGoesOn) {
  // The overworld shows no MENU button, so the bag steps are skipped.
  struct Case {
    const char* what;
    bool battle_stays;  // else the battle is gone right after it was read
    Lines steps;
    std::string summary;
  } cases[] = {
      {"no backpack opens: the sleep move and running still come", true,
       {"  debug: reading the battle: ok (Rattata Lv5)", "  debug: throwing a Quick Ball: FAILED",
        "  debug: Yawn: FAILED (no menu)", "  debug: running: ok", "  debug: MENU > Bag: FAILED",
        "  debug: saving: FAILED"},
       "  debug run: 4 of 6 steps went wrong: throwing a Quick Ball; Yawn (no menu); MENU > Bag; saving"},
      {"the battle ends before the throw", false,
       {"  debug: reading the battle: ok (Rattata Lv5)", "  debug: the battle: ok (it ended)",
        "  debug: MENU > Bag: FAILED", "  debug: saving: FAILED"},
       "  debug run: 2 of 4 steps went wrong: MENU > Bag; saving"},
  };
  for (const Case& k : cases) {
    DebugRun d;
    d.overworld.menu_button.shown = false;
    Catch& c = d.battle;
    c.run.ctx.timings = Timings{};
    test::Painted world = test::paint_menu_scene(d.overworld);
    std::shared_ptr<test::GameHook> game;
    if (k.battle_stays) {
      c.script->show_until_click(c.prompt(), c.button(3)).show(world, 1);
      game = c.script;
    } else {
      game = std::make_shared<GoneAfterOneLook>(c.prompt(), world);
    }
    OrFlow<bool> out = d.play(game);
    ASSERT_TRUE(out) << k.what << ": " << flow_text(out.flow());
    EXPECT_FALSE(*out) << k.what;
    Lines steps;
    for (const std::string& l : d.steps())
      if (!l.starts_with("  debug: favorite")) steps.push_back(l);
    EXPECT_EQ(steps, k.steps) << k.what;
    EXPECT_EQ(c.said("  debug run:"), Lines{k.summary}) << k.what;
    std::size_t failed = std::size_t(std::count_if(k.steps.begin(), k.steps.end(), [](const std::string& l) {
      return l.find("FAILED") != std::string::npos;
    }));
    EXPECT_EQ(c.said("    (the screen then: ").size(), failed) << k.what;
    EXPECT_EQ(c.said("    [").size(), k.steps.size()) << k.what;  // the timings after every step
  }
}

TEST(BattleDebugRun, SwitchedOffMidBattle) {
  DebugRun d;
  Catch& c = d.battle;
  c.turn({"Clodsire threw a Quick Ball!", "Oh no! The Pokemon broke free!"});
  auto told = std::make_shared<Told>(d.game->fight, [&](const test::Input&) {
    if (!d.game->fight->bag->used.empty()) c.run.shared->running = false;
  });
  OrFlow<bool> out = d.play(told);
  EXPECT_EQ(out.cut(), Flow::Paused);
  EXPECT_TRUE(c.said("  debug run:").empty());
}

}  // namespace
}  // namespace quarv
