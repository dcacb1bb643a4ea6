// The practice game's own small game: the overworld, the script's wild
// battles one after another, and the Run button, which ends a battle after
// the run-away animation. Time is the run's clock.
#include <fmt/format.h>

#include "base/util.h"
#include "game.h"
#include "image/px.h"

namespace quarv::practice {
namespace {

bool holds(PixelRect r, Point p) { return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1; }

constexpr RefRect RUN_BUTTON = px::BATTLE_MENU_BUTTONS[3].box;

class SmallGame final : public GameModel {
 public:
  explicit SmallGame(GameScript script)
      : script_(std::move(script)),
        base_(test::sized_battle(script_.width, script_.height, script_.scale)),
        layout_(Calibration{}, test::mute_rect(base_)) {
    go_to(Screen::Overworld);
  }

  std::shared_ptr<const test::Painted> screen() override {
    catch_up();
    if (!painted_) painted_ = std::make_shared<const test::Painted>(paint());
    return painted_;
  }

  bool open() override { return true; }

  void input(const test::Input& done) override {
    catch_up();
    if (done.kind != test::Input::Kind::Click) return;
    if (screen_ == Screen::Battle && holds(layout_.map_rect(RUN_BUTTON), done.at)) {
      note("click Run");
      go_to(Screen::Leaving);
      change_at_ = util::now_seconds() + script_.run_animation;
    }
  }

  std::string screen_name() override {
    catch_up();
    static const char* const names[] = {"overworld", "battle", "leaving"};
    return names[int(screen_)];
  }

  std::vector<std::string> new_events() override {
    catch_up();
    return std::exchange(events_, {});
  }

 private:
  enum class Screen { Overworld, Battle, Leaving };

  void go_to(Screen s) {
    screen_ = s;
    painted_.reset();
    change_at_.reset();
    if (s == Screen::Overworld && next_ < script_.battles.size())
      change_at_ = util::now_seconds() + script_.battles[next_].after;
  }

  // The change that is due: the next battle, or the overworld after running.
  void catch_up() {
    if (!change_at_ || util::now_seconds() < *change_at_) return;
    if (screen_ == Screen::Leaving) {
      note("got away");
      go_to(Screen::Overworld);
      return;
    }
    enemy_ = script_.battles[next_++].enemy;
    note(fmt::format("battle {}: {}", next_, enemy_.text()));
    go_to(Screen::Battle);
  }

  test::Painted paint() const {
    test::BattleScene s = base_;
    s.enemy = enemy_;
    if (screen_ == Screen::Overworld) {
      s.mute = s.battle = s.enemy_box = test::Place::hidden();
      s.buttons.fill(test::Place::hidden());
    } else if (screen_ == Screen::Leaving) {
      s.buttons.fill(test::Place::hidden());
    }
    return test::paint_battle(s);
  }

  void note(std::string what) { events_.push_back(std::move(what)); }

  const GameScript script_;
  const test::BattleScene base_;
  const Layout layout_;
  Screen screen_ = Screen::Overworld;
  std::optional<double> change_at_;
  std::size_t next_ = 0;
  Encounter enemy_;
  std::shared_ptr<const test::Painted> painted_;
  std::vector<std::string> events_;
};

}  // namespace

std::unique_ptr<GameModel> make_game(GameScript script) { return std::make_unique<SmallGame>(std::move(script)); }

}  // namespace quarv::practice
