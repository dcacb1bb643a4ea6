// The practice game plays the tests' scripted game, on the real clock: the
// window shows what the scripted game paints and hands it every input.
#include "game.h"

namespace quarv::practice {
namespace {

class PlayedGame final : public GameModel {
 public:
  explicit PlayedGame(GameScript script) : game_(std::move(script)) {}

  std::shared_ptr<const test::Painted> screen() override { return game_.screen(); }
  bool open() override { return game_.open(); }
  Layout battle_layout() override { return game_.layout(); }
  void input(const test::Input& done) override { game_.input(done); }
  std::string screen_name() override { return game_.screen_name(); }

  std::vector<std::string> new_events() override {
    std::vector<test::GameEvent> all = game_.events();
    std::vector<std::string> fresh;
    for (std::size_t i = told_; i < all.size(); ++i) fresh.push_back(std::move(all[i].what));
    told_ = all.size();
    return fresh;
  }

 private:
  test::ScriptedGame game_;
  std::size_t told_ = 0;
};

}  // namespace

std::unique_ptr<GameModel> make_game(GameScript script) {
  // A real screenshot costs real time already.
  script.capture_seconds = 0;
  return std::make_unique<PlayedGame>(std::move(script));
}

}  // namespace quarv::practice
