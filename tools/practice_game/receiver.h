#pragma once
// What the practice game's window received, handed to the game and written to
// the input log: one JSON object a line, each with "t" (seconds since the
// game began) and "screen" (the game's screen when it came), and then
//   {"event": "started", "width", "height", "scale", "mute": [x0, y0, x1, y1]}
//       first: the screen's size and where the game's Mute button is, from
//       which every point of the game's reference canvas follows;
//   {"event": "battle 1: Pidgey Lv7"}      what the game did;
//   {"input": "click", "x", "y", "button": "left" or "right"};
//   {"input": "wheel", "x", "y", "notches": 1 or -1}  one line a notch,
//       positive away from the user;
//   {"input": "key", "key": "BackSpace", "ctrl": true}  a key went down
//       ("ctrl" only while Control is held); letters are named in lower case;
//   {"input": "text", "text": "é", "field": "Poké"}  a character typed, and
//       the game's text field after it.
// Points are screen pixels. Each line is written as it happens, so that the
// log is whole up to the last input even when the game is killed.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.h"
#include "game.h"

namespace quarv::practice {

class Receiver {
 public:
  // Starts the log afresh; a log that cannot be written is an error.
  static Result<Receiver> start(GameModel& game, std::filesystem::path log);

  void click(int x, int y, bool right);
  void wheel(int x, int y, int notches);
  // A key went down; `name` as X names its keys ("BackSpace", "End", "a").
  void key(std::string_view name, bool ctrl);
  void text(char32_t c);
  // Logs what the game did meanwhile; the window calls it as it waits.
  void tick();

 private:
  Receiver(GameModel& game, std::filesystem::path log);
  void write(Json line);
  void field_changed();

  GameModel* game_;
  std::filesystem::path log_;
  std::chrono::steady_clock::time_point started_;
  // The game's one text field (the bag's search box): Ctrl+A selects it all,
  // BackSpace takes the selection or the last character, End drops the
  // selection, a character replaces the selection or is added.
  std::string field_;
  bool selected_ = false;
};

// Set by the platform's stop signal (SIGTERM, Ctrl+C); the window closes
// when it sees it.
extern std::atomic<bool> STOP;

// The window: it covers the screen, shows the game's screen for as long as
// the game is open, and hands the receiver what it gets, until STOP. The
// error tells why there is no window.
Result<void> run_window(GameModel& game, Receiver& receiver);
// The screen's size in pixels, which the game paints at.
Result<std::pair<std::uint32_t, std::uint32_t>> screen_size();

}  // namespace quarv::practice
