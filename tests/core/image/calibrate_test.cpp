#include "image/calibrate.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/px.h"
#include "support/print.h"
#include "support/scene_painter.h"

namespace quarv {
namespace {

using test::Place;

TEST(Calibrate, RobustFitDropsTheWorstPointWhileItIsMoreThan12Off) {
  // measured = 1.05 x expected - 7, with some points moved off the line.
  auto on_line = [](double e) { return 1.05 * e - 7; };
  const std::vector<double> six{-1200, -800, -300, 0, 100, 216};
  const std::vector<double> eight{-1200, -900, -800, -500, -300, 0, 100, 216};
  struct Case {
    const char* what;
    std::vector<double> expected;
    std::vector<std::pair<std::size_t, double>> moved;  // point, how far off
    bool on_the_line;                                   // the result is the line itself
  } cases[] = {
      {"every point on the line", eight, {}, true},
      {"six points, one outlier dropped", six, {{2, 40}}, true},
      {"six points, two outliers: only one may go", six, {{2, 40}, {4, -35}}, false},
      {"eight points, three outliers dropped", eight, {{0, 30}, {3, -50}, {7, 25}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> measured;
    for (double e : c.expected) measured.push_back(on_line(e));
    for (auto [i, off] : c.moved) measured[i] += off;
    LineFit fit = calibrate::robust_fit(c.expected, measured);
    if (c.on_the_line) {
      EXPECT_NEAR(fit.slope, 1.05, 1e-9);
      EXPECT_NEAR(fit.intercept, -7, 1e-6);
      EXPECT_NEAR(fit.worst, 0, 1e-6);
    } else {
      EXPECT_GT(fit.worst, 12);
    }
  }

  // Points within 12 all stay: the worst of them is reported, nothing is dropped.
  LineFit close = calibrate::robust_fit(std::vector<double>{0, 0, 100, 100, 200, 200},
                                        std::vector<double>{3, -3, 103, 97, 203, 197});
  EXPECT_NEAR(close.slope, 1, 1e-12);
  EXPECT_NEAR(close.intercept, 0, 1e-12);
  EXPECT_NEAR(close.worst, 3, 1e-12);

  // No line through no points, or through points that all share one expected value.
  EXPECT_TRUE(std::isnan(calibrate::robust_fit({}, {}).worst));
  EXPECT_TRUE(std::isnan(
      calibrate::robust_fit(std::vector<double>{5, 5, 5}, std::vector<double>{1, 2, 3}).worst));
}

// A battle screen whose buttons and enemy box are painted where the targets
// expect them, like the game's own, under a fit the Mute button nearly agrees
// with (the button anchors every fit as one more point).
test::BattleScene game(std::uint32_t w, std::uint32_t h, double scale,
                       Calibration fit = {1.03, 0.97, -3, 2, {}, 0}) {
  test::BattleScene s = test::sized_battle(w, h, scale);
  s.fit = fit;
  for (std::size_t i = 0; i < 4; ++i) s.button_boxes[i] = calibrate::CALIBRATION_TARGETS[i].box;
  s.enemy_box_rect = calibrate::CALIBRATION_TARGETS[4].box;
  return s;
}

// The button painted too short to be taken for it, though still tall enough
// for the battle menu test to see its colour.
void too_short(test::BattleScene& s, std::size_t button) { s.button_boxes[button].y1 -= 42; }

// Fight, run and the Mute button: 6 points per axis.
void fight_and_run_only(test::BattleScene& s) {
  too_short(s, 1);
  too_short(s, 2);
  s.enemy_box = Place::hidden();
}

std::optional<Calibration> fit_of(const test::BattleScene& s) {
  test::Painted p = test::paint_battle(s);
  return calibrate::fit_from_frame(p.frame, p.layout.mute);
}

void expect_close(const Calibration& got, const Calibration& want) {
  EXPECT_NEAR(got.sx, want.sx, 0.005);
  EXPECT_NEAR(got.sy, want.sy, 0.005);
  EXPECT_NEAR(got.dx, want.dx, 2);
  EXPECT_NEAR(got.dy, want.dy, 2);
}

TEST(Calibrate, FitFromFrameRecoversThePaintedFit) {
  using Change = std::function<void(test::BattleScene&)>;
  struct Case {
    const char* what;
    test::BattleScene scene;
    Change change = {};
  } cases[] = {
      {"1280x720", game(1280, 720, 0.5)},
      {"1920x1080", game(1920, 1080, 0.75)},
      {"2560x1440", game(2560, 1440, 1)},
      {"3840x2160", game(3840, 2160, 1.5)},
      {"1920x1080, another fit", game(1920, 1080, 0.75, {0.98, 1.02, 2, -3, {}, 0})},
      {"the enemy box moved off by 60 and 40 units", game(1920, 1080, 0.75),
       [](test::BattleScene& s) { s.enemy_box = Place::moved(60, 40); }},
      {"a button moved off by 40 units", game(2560, 1440, 1),
       [](test::BattleScene& s) { s.buttons[1] = Place::moved(40, 0); }},
      {"only fight and run found", game(2560, 1440, 1), fight_and_run_only},
      {"only fight and run found, run's right edge 30 units off", game(2560, 1440, 1),
       [](test::BattleScene& s) {
         fight_and_run_only(s);
         s.button_boxes[3].x1 += 30;
       }},
      // The painter's buttons are the menu test's areas, a little inside the
      // targets, and its box reaches below the target's.
      {"the painter's own battle screen",
       [] {
         test::BattleScene s;
         s.fit = {1.03, 0.97, -3, 2, {}, 0};
         return s;
       }()},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.change) c.change(c.scene);
    auto fit = fit_of(c.scene);
    ASSERT_TRUE(fit);
    expect_close(*fit, c.scene.fit);
    EXPECT_GT(fit->within_px, 0);
    EXPECT_LE(fit->within_px, 12 * c.scene.scale);
  }

  // Where the fit is the plain scaling, the Mute button lies on the lines too
  // and an outlier leaves no trace.
  test::BattleScene plain = game(2560, 1440, 1, Calibration{});
  plain.enemy_box = Place::moved(60, 40);
  auto fit = fit_of(plain);
  ASSERT_TRUE(fit);
  EXPECT_EQ(std::tie(fit->sx, fit->sy, fit->dx, fit->dy, fit->within_px),
            std::make_tuple(1.0, 1.0, 0.0, 0.0, 0.0));
}

TEST(Calibrate, FitFromFrameLearnsTheColoursOfWhatItFound) {
  test::BattleScene s = game(1920, 1080, 0.75);
  // Fight and the box near their defaults, bag and run so far off (32 in
  // blue) that only the loose search finds them and the battle menu test
  // sees them only by their learned colours.
  s.button_colours = {Rgb{200, 225, 180}, px::BATTLE_MENU_BUTTONS[1].colour, Rgb{61, 92, 143},
                      Rgb{26, 51, 98}};
  s.box_colour = {150, 150, 150};
  test::Painted p = test::paint_battle(s);
  auto fit = calibrate::fit_from_frame(p.frame, p.layout.mute);
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->colours, (std::map<std::string, Rgb>{{"bag", {61, 92, 143}},
                                                      {"box", {150, 150, 150}},
                                                      {"fight", {200, 225, 180}},
                                                      {"run", {26, 51, 98}},
                                                      {"switch", {145, 170, 157}}}));
  Calibration unlearned = *fit;
  unlearned.colours.clear();
  EXPECT_FALSE(px::battle_menu_up(p.frame, Layout(unlearned, p.layout.mute)));

  // What is not found learns nothing.
  s.enemy_box = Place::hidden();
  fit = fit_of(s);
  ASSERT_TRUE(fit);
  EXPECT_FALSE(fit->colours.contains("box"));
  EXPECT_EQ(fit->colours.size(), 4u);
}

TEST(Calibrate, FitFromFrameGivesNoFitForWhatItCannotMeasure) {
  using Change = std::function<void(test::BattleScene&)>;
  struct Case {
    const char* what;
    Change change = {};
  } cases[] = {
      {"only fight and the box found",
       [](test::BattleScene& s) {
         too_short(s, 1);
         too_short(s, 2);
         too_short(s, 3);
       }},
      {"only fight and run found, run 40 units lower: two outliers in six points",
       [](test::BattleScene& s) {
         fight_and_run_only(s);
         s.buttons[3] = Place::moved(0, 40);
       }},
      {"only fight and run on the lines, and the battle menu test sees just them",
       [](test::BattleScene& s) { s.buttons[1] = s.buttons[2] = Place::hidden(); }},
      {"the menu's search windows below the frame", [](test::BattleScene& s) { s.height = 690; }},
      {"no battle screen",
       [](test::BattleScene& s) {
         s.buttons.fill(Place::hidden());
         s.enemy_box = Place::hidden();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::BattleScene s = game(2560, 1440, 1);
    if (c.change) c.change(s);
    test::Painted p = test::paint_battle(s);
    EXPECT_EQ(calibrate::fit_from_frame(p.frame, p.layout.mute), std::nullopt);
  }

  // A Mute box of no width gives no scale to measure by.
  test::Painted p = test::paint_battle(game(2560, 1440, 1));
  EXPECT_EQ(calibrate::fit_from_frame(p.frame, {1533, 153, 1533, 218}), std::nullopt);
}

}  // namespace
}  // namespace quarv
