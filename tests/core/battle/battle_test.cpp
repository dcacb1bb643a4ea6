#include "battle/battle.h"

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/reader.h"
#include "run/run_context.h"
#include "run/shared_state.h"
#include "support/battle_scenes.h"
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

}  // namespace
}  // namespace quarv
