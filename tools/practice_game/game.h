#pragma once
// The practice game: a real window titled "Roblox" that shows the game's
// screens, painted by the tests' scene painter, and answers real clicks,
// wheel turns and typing, so that the whole program can hunt against a game
// on a real desktop. Everything the window received goes to a log file.
//
// The window knows nothing of the game: it asks a `GameModel` for the screen
// to show and hands it every input, in screen pixels.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "image/layout.h"
#include "rules/encounter.h"
#include "support/fake_desktop.h"
#include "support/scene_painter.h"
#include "support/scripted_game.h"

namespace quarv::practice {

class GameModel {
 public:
  virtual ~GameModel() = default;
  // The screen now: the same object for as long as it does not change.
  virtual std::shared_ptr<const test::Painted> screen() = 0;
  // Whether the game is running: its window is shown only then.
  virtual bool open() = 0;
  // Where the battle screens are painted.
  virtual Layout battle_layout() = 0;
  virtual void input(const test::Input& done) = 0;
  // For the log: the name of the screen now, and what the game did since
  // the last call.
  virtual std::string screen_name() = 0;
  virtual std::vector<std::string> new_events() = 0;
};

// The script is the scripted game's: the same battles, played on the real
// clock.
using test::GameScript;
using test::RobloxClosing;
using test::WildBattle;

// The script file, a JSON object:
//   {"scale": 0.5, "run_animation": 1.5,
//    "battles": [{"species": "Pidgey", "level": "7", "after": 3}, ...]}
// A battle may also give "status", "reskin", "gradient" (texts), "shiny",
// "tint", "owned" (true or false), "chat" (a list of texts: the chat opens
// over the box with them) and "flees_after" (seconds: the wild Pokemon flees).
// "closings": [{"at": 20, "seconds": 5}, ...] closes Roblox 20 s after the
// start and brings it back 5 s later. Every key is optional but unknown keys are
// refused, so that a misspelt one is not silently ignored. The size comes
// from the screen; without "scale" the game fills as much of it as it can.
Result<void> read_script(const Json& script, GameScript& into);

// "SPECIES" or "SPECIES:LEVEL", a battle 3 s after the overworld comes up.
Result<WildBattle> battle_from_text(std::string_view text);

// The largest scale at which the game's 2560x1440 canvas fits the screen.
double fitting_scale(std::uint32_t width, std::uint32_t height);

// The game of the script, the tests' scripted game on the real clock: the
// overworld, its wild battles one after another, the Run button ending each.
std::unique_ptr<GameModel> make_game(GameScript script);

}  // namespace quarv::practice
