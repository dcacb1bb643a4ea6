/*
 * Paints the parts of a battle screen, offers helpers that vary a scene, and plays a series of
 * painted scenes on a fake desktop. A script is built step by step, then play_on() attaches a copy
 * of it. From there screen() and input() move it along, by elapsed time or by a click in the
 * awaited area, and the last scene stays up.
 */
#include "support/battle_scenes.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include <fmt/format.h>

#include "base/util.h"


namespace quarv::test {
namespace {

constexpr Rgb WHITE{250, 250, 250};
constexpr Rgb INK{20, 20, 20};
constexpr Rgb PANEL_WHITE{245, 245, 245};
constexpr Rgb OUR_BOX_COLOUR{180, 160, 130};
// The bar's track is grey and kept well apart from the enemy box's default
// grey, which the calibration looks for nearby.
constexpr Rgb TRACK_GREY{178, 179, 180};
constexpr Rgb BAR_EMPTY{40, 40, 46};
constexpr Rgb HP_GREEN{80, 200, 80};
constexpr Rgb HP_YELLOW{230, 190, 40};
constexpr Rgb HP_RED{225, 70, 50};
constexpr Rgb BACK_GREY{95, 95, 105};
constexpr std::array<Rgb, 4> MOVE_COLOURS{{{200, 110, 50}, {70, 120, 200}, {150, 80, 170}, {90, 150, 70}}};

// Our box, on the reference canvas: the HP bar is where the reading looks
// for it, on a track wide enough for the reading's grey bands at any scale
// from 0.4 up.
constexpr RefRect OUR_STATUS_BOX{1168, 685, 1680, 870};
constexpr RefRect HP_BAR{1353, 784, 1655, 806};
constexpr RefRect HP_TRACK{1340, 752, 1668, 826};
constexpr RefRect MESSAGE_PANEL{300, 885, 1750, 1020};

// "45/120" as a share; none for any other text.
std::optional<double> share_in(const std::string& hp) {
  double current = 0, max = 0;
  char end = 0;
  // The trailing %c catches leftover text: "45/120" converts two values and gives 0.375, while
  // "45/120 HP" converts three and gives none.
  if (std::sscanf(hp.c_str(), "%lf / %lf%c", &current, &max, &end) != 2 || max <= 0) return std::nullopt;
  return std::clamp(current / max, 0.0, 1.0);
}

// Both limits belong to the better colour: exactly 0.5 is green and exactly 0.2 is yellow.
Rgb bar_colour(double share) { return share >= 0.5 ? HP_GREEN : share >= 0.2 ? HP_YELLOW : HP_RED; }

void paint_move_list(ScenePainter& p, const BattleScene& s) {
  for (std::size_t i = 0; i < s.move_list.size() && i < 4; ++i) {
    RefRect b = move_button(i);
    p.fill(b, MOVE_COLOURS[i], s.battle);
    p.text({b.x0 + 20.0, 897}, 40, s.move_list[i].name, WHITE, s.battle);
    p.text({b.x0 + 20.0, 962}, 36, s.move_list[i].pp, WHITE, s.battle);
  }
}

}  // namespace

void paint_message_panel(ScenePainter& p, const BattleScene& s) {
  p.fill(MESSAGE_PANEL, PANEL_WHITE, s.battle);
  // A move list takes the place of the message, even when one is set.
  if (!s.move_list.empty()) return paint_move_list(p, s);
  p.text({330, 925}, 50, s.message.value_or("What should " + s.lead + " do?"), INK, s.battle);
}

void paint_our_box(ScenePainter& p, const BattleScene& s) {
  const Place& at = s.battle;
  p.fill(OUR_STATUS_BOX, OUR_BOX_COLOUR, at);
  p.text({1190, 700}, 48, s.lead, WHITE, at);
  if (!s.lead_level.empty()) p.text({1500, 705}, 40, "Lv. " + s.lead_level, WHITE, at);
  p.fill(HP_TRACK, TRACK_GREY, at);
  p.fill(HP_BAR, BAR_EMPTY, at);
  // An explicit bar wins over the HP text, and text that can't be read as a share leaves the bar
  // full.
  double share = s.lead_bar.value_or(share_in(s.lead_hp).value_or(1.0));
  if (share > 0) {
    // A share of 0.375 fills 113.25 of the 302 units, cut down to end at 1466.
    auto filled_to = std::int32_t(HP_BAR.x0 + share * (HP_BAR.x1 - HP_BAR.x0));
    p.fill({HP_BAR.x0, HP_BAR.y0, filled_to, HP_BAR.y1}, bar_colour(share), at);
  }
  p.text({1450, 830}, 34, s.lead_hp, WHITE, at);
}

void paint_back_button(ScenePainter& p, const BattleScene& s) {
  p.fill(BACK_BUTTON, BACK_GREY, s.battle);
  p.text({BACK_BUTTON.x0 + 30.0, BACK_BUTTON.y0 + 25.0}, 40, "Back", WHITE, s.battle);
}

// Button 1 runs from 668 to 1018 and button 2 starts at 1030, which leaves 12 units between
// neighbours.
RefRect move_button(std::size_t i) {
  auto x0 = std::int32_t(MESSAGE_PANEL.x0 + 362 * i);
  return {x0 + 6, MESSAGE_PANEL.y0 + 6, x0 + 356, MESSAGE_PANEL.y1 - 6};
}

BattleScene with_hp(BattleScene s, long hp, long max) {
  s.lead_hp = fmt::format("{}/{}", hp, max);
  // The zero for a max of 0 has to be explicit: the text "5/0" yields no share, and the bar would
  // be painted full.
  s.lead_bar = max > 0 ? std::clamp(double(hp) / double(max), 0.0, 1.0) : 0.0;
  return s;
}

BattleScene with_message(BattleScene s, std::string text) {
  s.message = std::move(text);
  s.buttons.fill(Place::hidden());
  return s;
}

BattleScene with_moves(BattleScene s, std::vector<ShownMove> moves) {
  s.move_list = std::move(moves);
  return s;
}

SceneScript& SceneScript::show(Painted scene, double seconds) {
  steps_.push_back({std::make_shared<const Painted>(std::move(scene)), seconds, std::nullopt});
  return *this;
}

SceneScript& SceneScript::show_until_click(Painted scene, PixelRect where) {
  steps_.push_back({std::make_shared<const Painted>(std::move(scene)), 0, where});
  return *this;
}

void SceneScript::play_on(FakeDesktop& desktop) const {
  // The copy has its own position and clock, so one script can be played several times, each from
  // its first step.
  auto played = std::make_shared<SceneScript>();
  played->steps_ = steps_;
  desktop.attach(played);
}

void SceneScript::next(double since) {
  since_ = since;
  ++at_;
}

// Expects lock_ to be held. The clock starts at the first look, not when the script is attached,
// and one call may pass several timed steps: with steps of 2 and 3 seconds begun at 10, a look at
// 16 shows the third, counted from 15. A step that awaits a click stops the loop.
void SceneScript::catch_up() {
  double now = util::now_seconds();
  if (!since_) since_ = now;
  while (at_ + 1 < steps_.size() && !steps_[at_].click && now - *since_ >= steps_[at_].seconds) {
    // A timed step hands over at the moment it ran out, so that scripted
    // times add up however the run's looks fall.
    next(*since_ + steps_[at_].seconds);
  }
}

std::shared_ptr<const Painted> SceneScript::screen() {
  std::lock_guard lock(lock_);
  if (steps_.empty()) return std::make_shared<const Painted>();
  catch_up();
  return steps_[at_].scene;
}

void SceneScript::input(const Input& done) {
  std::lock_guard lock(lock_);
  // Before the first look no scene has been shown, so a click then counts for nothing.
  if (steps_.empty() || !since_) return;
  // Timed steps that have run out are passed first, so the click is judged against the scene due
  // now.
  catch_up();
  const std::optional<PixelRect>& area = steps_[at_].click;
  if (at_ + 1 < steps_.size() && area && done.kind == Input::Kind::Click && done.at.x >= area->x0 &&
      done.at.x < area->x1 && done.at.y >= area->y0 && done.at.y < area->y1) {
    // The next step's time runs from the click itself.
    next(util::now_seconds());
  }
}

}  // namespace quarv::test
