#pragma once
// Our side of the battle screen, painted: our status box at any HP with its
// bar, the message panel with the battle's messages and the fight menu's
// move list. And a script that shows painted scenes one after another, by
// the run's clock or as the run clicks.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_desktop.h"
#include "support/scene_painter.h"

namespace quarv::test {

// The parts of paint_battle painted here.
void paint_message_panel(ScenePainter& p, const BattleScene& s);
void paint_our_box(ScenePainter& p, const BattleScene& s);
void paint_back_button(ScenePainter& p, const BattleScene& s);

// The button of the i-th move (0 to 3, from the left) in the move list.
RefRect move_button(std::size_t i);
inline constexpr RefRect BACK_BUTTON{1393, 1025, 1745, 1115};

// Our Pokemon at that HP: the text "{hp}/{max}" and the bar in proportion.
BattleScene with_hp(BattleScene s, long hp, long max);
// A battle message in the panel while the game plays the turn: no battle menu.
BattleScene with_message(BattleScene s, std::string text);
// The fight menu open: the moves in the panel, Back below them.
BattleScene with_moves(BattleScene s, std::vector<ShownMove> moves);

// Painted scenes shown one after another from the first screenshot on: each
// for a number of seconds on the run's clock, or until the run clicks inside
// a rectangle of the screen; the last one stays. Text recognition answers
// from the scene on the screen.
class SceneScript final : public GameHook {
 public:
  SceneScript& show(Painted scene, double seconds);
  SceneScript& show_until_click(Painted scene, PixelRect where);
  // A copy of the script, attached to the desktop as its game from now on.
  void play_on(FakeDesktop& desktop) const;

  // GameHook.
  std::shared_ptr<const Painted> screen() override;
  bool open() override { return true; }
  void input(const Input& done) override;

 private:
  struct Step {
    std::shared_ptr<const Painted> scene;
    double seconds = 0;
    std::optional<PixelRect> click;  // the step ends with a click in here
  };
  // Hands over the timed steps that have run out by now.
  void catch_up();
  void next(double since);

  std::mutex lock_;
  std::vector<Step> steps_;
  std::size_t at_ = 0;
  std::optional<double> since_;  // when the step came up; none before the first screenshot
};

}  // namespace quarv::test
