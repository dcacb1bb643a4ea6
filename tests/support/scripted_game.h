#pragma once
// The scripted game: the game as a state machine behind the FakeDesktop, on
// the run's clock (virtual in tests). It paints every screen with the
// ScenePainter and answers the run's inputs as the game would, so that a test
// can run a whole hunt against a game that answers.
//
// The game is a set of named screens. A screen paints itself from the game's
// state, answers clicks through areas of the reference canvas (mapped to the
// screen through the game's layout; the first area that holds the click
// wins), and may answer the other inputs (wheel, typing, swipes) through its
// own handler. Timed changes (an animation, the next wild battle) are queued
// with `after` and happen once the run's clock reaches them: the game catches
// up at every screenshot, input and window test. Nothing runs on a thread of
// its own.
//
// Screens of the game itself:
// - "overworld": the play area with the MENU button and the chat button, and
//   what the MENU opens (support/menu_scenes.h, played by `menu_click`): the
//   MENU, the save dialog with the script's answers, the party, the
//   backpack; the script may leave some of it up at the start, as leftovers.
//   The script's next wild battle starts its `after` seconds after the
//   overworld comes up; if something covers the play area then, `after`
//   seconds after it is clear again.
// - "battle": the wild battle in hand (`battle()`), menu up. Run leads to
//   "leaving", Fight to "moves".
// - "moves": the fight menu: a move plays our turn, Back goes back.
// - "turn": the turn's messages one after another, each `message_seconds`,
//   then what the turn came to (the script's `turns`): the battle menu, the
//   overworld, or "party".
// - "backpack": the battle menu's Bag button opens it (support/bag_scenes.h
//   plays it): using an item plays our turn; Close goes back.
// - "learn": the wild Pokemon fainted and our lead may learn the battle's
//   `learns`: the question in the panel, "Learn" and "Don't learn" where the
//   battle menu was; either answer ends the battle.
// - "party": our Pokemon fainted: the party screen asks for the next one; a
//   card and then Send Out bring it into the battle.
// - "leaving": the battle without its menu while the run-away animation
//   plays, then the overworld.
// - "closed": Roblox is not open, the desktop shows black; the script's
//   closing ends with the overworld of a fresh game.
// On "battle" and "leaving" the chat button opens or closes the chat; open,
// its messages cover the enemy's box. On the overworld its button closes it.
//
// A new screen (the MENU and its save dialog, the backpack, the fight menu,
// the party) is added with `add_screen`, its buttons with `add_click`, and a
// button of an existing screen leads to it through `go_to`.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/rect.h"
#include "image/layout.h"
#include "rules/encounter.h"
#include "support/bag_scenes.h"
#include "support/fake_desktop.h"
#include "support/menu_scenes.h"
#include "support/scene_painter.h"

namespace quarv::test {

// What one of our turns in a wild battle (a move, a ball or another item)
// comes to: the battle menu back with its prompt, the wild Pokemon fainted,
// fled or caught (the battle ends), a ball it broke free from (the menu
// back), or ours fainted (the game asks for the next one on the party
// screen). Caught and BrokeFree are what a ball comes to; after a move or
// another item they read as Plain.
enum class TurnEnd { Plain, WildFainted, WildFled, OursFainted, Caught, BrokeFree };

// One wild battle of the script.
struct WildBattle {
  Encounter enemy = BattleScene::plain_enemy();  // species, level, status, reskin, gradient, marks
  double after = 3;                              // seconds of overworld before it starts
  std::vector<std::string> chat{};               // when not empty, the chat opens over the box with these
  std::optional<double> flees_after{};           // the wild Pokemon flees: the battle ends by itself
  std::function<void(BattleScene&)> dress{};     // changes to how the battle looks (a box hidden, say)
  std::vector<TurnEnd> turns{};                  // what our turns come to, in order; after them, plain turns
  // ---- After the wild Pokemon fainted ----
  // A move our lead wants to learn then: the game asks on the battle screen
  // ("Learn" or "Don't learn") before the battle ends. None: it just ends.
  std::optional<std::string> learns{};
};

// Roblox closes `at` seconds after the game began and is back `seconds` later.
struct RobloxClosing {
  double at = 0;
  double seconds = 0;
};

struct GameScript {
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  double scale = 0.5;
  std::vector<WildBattle> battles{};  // in order; after the last one the overworld stays
  double run_animation = 1.5;       // seconds from the Run click to the overworld
  double capture_seconds = 0.03;    // what a screenshot costs of the run's clock, as a real capture does
  std::vector<RobloxClosing> closings{};
  // The game's answer to each Save in turn; after them, "Save successful!".
  std::vector<std::string> save_answers{};
  // The overworld at the start (its size is the script's): what it shows
  // besides the play area is a leftover.
  MenuScene overworld{};
  // Our moves on the fight menu, and our party, the lead first.
  std::vector<ShownMove> moves{{"Earthquake", "PP 10/10"}, {"Toxic", "PP 10/10"}, {"Recover", "PP 5/5"},
                               {"Protect", "PP 10/10"}};
  std::vector<PartyMember> party{{"Clodsire"}, {"Pidgey"}};
  double message_seconds = 1.5;  // how long each battle message stays up
  // The backpack, per tab; a ball is an item whose name ends in "Ball".
  std::map<std::string, std::vector<BagItem>> bag{
      {"Pokeballs", {{"Poke Ball", "x10"}, {"Great Ball", "x5"}}}, {"Recovers", {{"Potion", "x3"}}}};
};

// Something the game did or was asked, at seconds since it began.
struct GameEvent {
  double at = 0;
  std::string what;

  bool operator==(const GameEvent&) const = default;
};

class ScriptedGame final : public GameHook {
 public:
  using Action = std::function<void(ScriptedGame&)>;

  struct Click {
    std::string name;  // for the events: "click Run"
    RefRect area;
    Action act;
  };
  struct Screen {
    std::function<Painted(ScriptedGame&)> paint;
    std::vector<Click> clicks;
    std::function<void(ScriptedGame&, const Input&)> other_input;  // wheel, typing, swipes; may be empty
    // A click in none of the areas: what it landed on, none for nothing; may be empty.
    std::function<std::optional<std::string>(ScriptedGame&, Point)> elsewhere{};
    bool window_open = true;
  };

  explicit ScriptedGame(GameScript script);
  // A game attached to the desktop, starting in the overworld.
  static std::shared_ptr<ScriptedGame> on(FakeDesktop& desktop, GameScript script);

  // GameHook.
  std::shared_ptr<const Painted> screen() override;
  bool open() override;
  void input(const Input& done) override;

  // For tests: the screen now and what happened so far.
  std::string screen_name();
  std::vector<GameEvent> events() const;
  // The same without their times.
  std::vector<std::string> event_texts() const;
  // Drops the events so far (a long hunt keeps no history).
  void forget_events();
  // How many battles of the script have started.
  std::size_t battles_started() const;

  // For screens and their handlers (they run with the game locked).
  void add_screen(std::string name, Screen screen);
  void add_click(std::string_view screen, std::string name, RefRect area, Action act);
  // Shows the screen from now on; timers of the screen left are dropped.
  void go_to(std::string_view screen);
  // Runs the action `seconds` from now, unless the screen has changed by
  // then (`always`: whatever the screen).
  void after(double seconds, Action act, bool always = false);
  void note(std::string what);
  // The screen must be painted again (its state changed).
  void repaint();
  const GameScript& script() const { return script_; }
  // The wild battle in hand; its chat follows the game's chat.
  BattleScene& battle() { return battle_; }
  // The plain screen of the script's size, every screen's base.
  BattleScene base_scene() const;
  bool chat_open() const { return chat_open_; }
  // The overworld's MENU screens as they stand.
  MenuScene& menu() { return menu_; }
  // Nothing over the overworld's play area: a wild battle may come.
  bool overworld_clear() const;
  void set_chat(bool open);
  const Layout& layout() const { return layout_; }

 private:
  struct Timer {
    double at;
    Action act;
    std::optional<std::uint64_t> visit;  // dropped when the screen visit changed
  };

  void add_own_screens();
  void catch_up();
  void start_battle();
  void battle_once_clear();
  // Our turn: its first message, and whether a ball was thrown.
  void play_turn(std::string first_message, bool ball);
  void open_backpack(Point at);
  std::optional<std::string> backpack_input(const Input& done);
  // Shows the messages in turn on the battle's panel, then acts.
  void show_messages(std::vector<std::string> messages, Action then);
  void our_lead_fainted();
  void click(Point at);
  // The run's clock, or a timer's own time while it acts.
  double game_time() const;
  double since_start() const;
  // The scene with the game's chat.
  BattleScene with_chat(BattleScene scene) const;
  // The overworld's click outside the areas, through the MENU screens.
  std::optional<std::string> menu_clicked(Point at);

  mutable std::recursive_mutex lock_;
  const GameScript script_;
  const double started_;
  const Layout layout_;
  std::vector<std::pair<std::string, Screen>> screens_;
  std::string current_;
  std::uint64_t visit_ = 0;
  std::vector<Timer> timers_;
  std::optional<double> acting_at_;
  std::shared_ptr<const Painted> painted_;
  BattleScene battle_;
  std::size_t next_battle_ = 0;
  bool chat_open_ = false;
  std::vector<std::string> chat_messages_;
  MenuScene menu_;
  SaveAnswers save_;
  std::size_t turns_played_ = 0;  // of the battle in hand
  std::vector<PartyMember> party_;
  std::size_t lead_ = 0;
  MenuScene party_screen_;
  std::optional<std::size_t> chosen_card_;
  std::string message_;
  std::unique_ptr<BagGame> bag_;
  std::size_t bag_uses_ = 0;
  std::vector<GameEvent> events_;
  // After a faint: the question of a move to learn.
  void add_learn_screen();
  void wild_fainted();
};

}  // namespace quarv::test
