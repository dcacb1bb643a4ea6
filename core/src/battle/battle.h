#pragma once
// Our side of a wild battle: our Pokemon's status box and HP bar, the battle
// menu and the move list behind its Fight button, and the wait for what a
// turn came to. Everything runs on the run thread; every wait and click
// answers through a Flow, which is handed straight up.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/desktop.h"
#include "base/frame.h"
#include "base/re.h"
#include "base/rect.h"
#include "image/layout.h"
#include "rules/config.h"
#include "rules/encounter.h"
#include "run/flow.h"
#include "run/shared_state.h"

namespace quarv {

struct RunContext;

namespace battle {

// Places of the battle screen, on the reference canvas.
inline constexpr RefRect MESSAGE_BOX{300, 885, 1750, 1020};  // the move list stands there too
inline constexpr RefRect OUR_BOX{1168, 685, 1680, 870};
inline constexpr RefRect OUR_HP_BAR{1353, 784, 1655, 806};
inline constexpr RefPoint FIGHT_BUTTON{480, 1070};
inline constexpr RefPoint PARK_POINT{1550, 960};  // where the pointer waits after a click

// ---- Our status box ----

// Reads name, level and HP from our box; a complete, sane reading replaces the
// shared Lead, anything less leaves it as it was.
void read_our_box(RunContext& ctx, const Frame& frame, const Layout& layout);
// The filled share of our HP bar, 0 to 1; none when the bar cannot be judged
// (no grey track around it, or something light over it).
std::optional<double> hp_bar_fill(const Frame& frame, const Layout& layout);
// current / max of the last "current/max" pair in the text with 0 < max and
// current <= max.
std::optional<double> hp_fraction_from_text(std::string_view text);
// The share of the rectangle's pixels in the grey of the HP bar's track.
double grey_share(const Frame& frame, PixelRect rect);

// ---- The move list ----

// PP left and maximum of one PP pair; a number that does not read is absent.
struct PpPair {
  std::optional<std::int64_t> left;
  std::optional<std::int64_t> max;

  bool operator==(const PpPair&) const = default;
};

// A name line of the move list and its x (a fraction of the list).
struct MoveName {
  std::string name;
  double x = 0;

  bool operator==(const MoveName&) const = default;
};

// The PP left of every PP pair in the text, letters O, o, I and l in short
// digit pieces read as the digits they stand for ("1O" is 10).
std::vector<std::int64_t> read_pp(std::string_view text);
// One match of reader::PP_RE as numbers.
PpPair parse_pp_pair(const Captures& match);
// The moves of a recognised move list (positions as fractions of the list),
// left to right, each with the PP of its own button.
std::vector<Move> parse_move_list(const std::vector<OcrLine>& lines);
// Over lines ordered by x: the upper-half lines that are move names, and the
// PP pairs of the lower-half lines, each in that order.
std::vector<MoveName> read_move_names(const std::vector<OcrLine>& ordered);
std::vector<PpPair> read_move_pp(const std::vector<OcrLine>& ordered);

// The text with its first character in lower case ("Threw" gives "threw").
std::string lowercase_first(std::string_view text);
// The lines' texts, in order; they point into the lines.
std::vector<std::string_view> line_texts(const std::vector<OcrLine>& lines);
// The lines' texts, in order, joined with one blank.
std::string joined_text(const std::vector<OcrLine>& lines);
// Whether a line reads exactly "back" (respectively "fight"), in any case.
bool has_back_line(const std::vector<OcrLine>& lines);
bool has_fight_line(const std::vector<OcrLine>& lines);

// ---- The fight menu ----

// What became of a move use that ran to its end.
enum class MoveUse : std::uint8_t {
  Used,    // the move was chosen
  NoPp,    // not used (its PP read 0, or the click did not take); the list was closed again
  NoMenu,  // the move was not on the list; the list is left open
};
// "used", "no pp", "no menu".
std::string_view move_use_text(MoveUse use);

// Carry on once the battle menu is up; BattleOver when it does not come up
// within 4 s (more while party screens or the backpack are being left, never
// beyond 20 s).
Carry wait_for_battle_menu(RunContext& ctx, const Layout& layout);
// Uses our move of that name: Fight, then the move's spot remembered in
// menu.json or found on the list. Sets RunContext::used_move_pp to the PP it
// read for the move (absent when none was read).
OrFlow<MoveUse> use_move(RunContext& ctx, const Layout& layout, std::string_view name);
// Back from the move list to the battle menu: true once the menu is up, false
// after 6 s of trying.
OrFlow<bool> leave_move_list(RunContext& ctx, const Layout& layout);

// ---- What a turn came to ----

enum class TurnKind : std::uint8_t {
  Turn,     // the battle menu is back with the prompt for the next action
  Caught,   // a message says the wild Pokemon was caught
  Fainted,  // a message says the wild Pokemon fainted
  Over,     // the battle was seen and has then been gone for more than 4 s
  Timeout,  // 60 s passed without any of those
};
// "turn", "caught", "fainted", "over", "timeout".
std::string_view turn_kind_text(TurnKind kind);

struct TurnOutcome {
  // The screenshot that decided it (for a timeout the latest one); absent only
  // when the wait timed out before its first screenshot.
  std::optional<Frame> frame;
  TurnKind kind = TurnKind::Timeout;
  // The layout found on the deciding frame; for Over and Timeout that of the
  // last look that showed the battle, or the caller's when none did.
  Layout layout;
  // The battle's messages in the order read, none twice in a row, with the
  // note YOURS_FAINTED_NOTE wherever the game asked for our next Pokemon.
  std::vector<std::string> texts;
};

inline constexpr std::string_view YOURS_FAINTED_NOTE = "(yours fainted: the next one sent out)";

// Watches the battle after one of our actions until the turn's outcome shows,
// collecting its messages; answers our next Pokemon when ours fainted.
OrFlow<TurnOutcome> await_turn(RunContext& ctx, const Layout& layout);
// The text of a reference rectangle, its lines joined with one blank.
std::string read_text_in(RunContext& ctx, const Frame& frame, const Layout& layout, RefRect rect);
// Whether a battle message announces a catch.
bool is_caught_message(std::string_view text);

// ---- The battle the website plays ----

// Plays a battle for the website while it has the run: our box and moves
// (read from the move list when our lead's are not known yet) published, then
// the browser's commands ("pp", "run", "ball", "move", "heal") carried out one
// at a time with the turn each gives, its screenshot requests answered, and
// the battle watched for its end. True when the wild Pokemon was caught;
// false when the battle ended otherwise or the browser handed the run back.
OrFlow<bool> website_battle(RunContext& ctx, const Encounter& encounter, const Frame& frame, const Layout& layout);
// The oldest queued website command, waiting for one at most 0.2 s (less
// when the run stops); a command queued meanwhile ends the wait at once.
std::optional<Command> wait_for_command(SharedState& shared);
// ---- The catch plan ----

// How far a catch plan got: kept up to date after every throw and turn, so
// that the caller can tell when the plan ends with a Flow.
struct CatchProgress {
  std::uint64_t balls = 0;
  std::uint32_t turns = 0;
  std::string last_ball;  // as the backpack reported it; empty before the first throw

  bool operator==(const CatchProgress&) const = default;
};

// What ended a catch plan: "caught", "fainted", "over", "timeout", "gave up",
// "no bag" or "taken over", with a short account for the log, the CSV and
// Discord.
struct CatchOutcome {
  std::string kind;
  std::string detail;

  bool operator==(const CatchOutcome&) const = default;
};

// The catch settings a ball choice depends on, as the plan holds them.
struct BallSettings {
  std::string first_ball;            // only in a real catch, on the first turn
  std::string asleep_ball;
  std::string awake_ball;
  std::optional<std::string> new_ball;  // while the species is not owned
  std::string timer_ball;            // emptied once it cannot be thrown
  double timer_after = 9;
  std::string sleep_move;
  std::string guard_move;
};

// This turn's action once healing is ruled out: a move to use, or a ball to
// throw (the pick) with the pick the timer ball replaced.
struct BallChoice {
  std::string move;
  std::string ball;
  std::optional<std::string> fallback;

  bool operator==(const BallChoice&) const = default;
};

// The choice by completed turns and the foe's status (its box, or a status
// the battle announced). `sleep_plan`: our Pokemon is the one for the sleep
// move and has PP for it; `drowsy`: the sleep move took, the guard move is next.
// A move the settings leave empty is never chosen.
BallChoice choose_ball(const BallSettings& settings, std::uint32_t turns, std::string_view status, bool said_status,
                       bool sleep_plan, bool drowsy);
// The balls to fall back on when the pick is not in the bag: the fallback,
// then the awake, asleep, timer and first ball settings, empty ones left out
// and neighbours that repeat dropped.
std::vector<std::string> ball_candidates(const std::optional<std::string>& fallback, const Config& settings);

// Plays a wild battle turn by turn until the Pokemon is caught or the plan
// gives out: heals when our HP is low, makes the foe sleep with the sleep
// move, throws the ball the turn, status and settings call for. Only a real
// catch throws the first ball. The caller sets SharedState::in_battle and
// creates the progress zeroed.
OrFlow<CatchOutcome> catch_plan(RunContext& ctx, const Encounter& encounter, const Frame& frame,
                                const Layout& layout, bool real, CatchProgress& progress);

// ---- The debug run ----

// One step of the debug run and how it went.
struct DebugStep {
  std::string name;
  bool ok = false;
  std::string detail;  // may be empty

  bool operator==(const DebugStep&) const = default;
};

// The first-encounter self-test, on one battle and the overworld after it:
// a ball through the backpack, the turn, the sleep move, running away, MENU
// and Bag, the favorites, the healing items on our lead, closing the bag and
// saving. Every step is recorded and reported; true when none went wrong.
// Only an interrupted wait or click (a Flow) ends it early; the end of the
// battle during its battle steps is one of its steps.
OrFlow<bool> debug_run(RunContext& ctx, const Encounter& encounter, const Frame& frame, const Layout& layout);

// The detail of a turn step: the kind, then ": " and the texts joined " / ";
// at most 250 characters.
std::string turn_summary(const std::vector<std::string>& texts, std::string_view kind);
std::vector<DebugStep> failed_steps(const std::vector<DebugStep>& steps);
// "name (detail)", or the name alone without a detail.
std::vector<std::string> failed_step_names(const std::vector<DebugStep>& failed);
// "✓ name: detail" per step, "✗" for one that went wrong.
std::vector<std::string> step_lines(const std::vector<DebugStep>& steps);

}  // namespace battle
}  // namespace quarv
