#pragma once
// One pass of the run loop is one look at the screen. With the Mute button in
// sight the battle half reads the encounter (the box watch) and handles it;
// without it the idle half does the work between encounters. The halves share
// the values the loop keeps from pass to pass.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/frame.h"
#include "base/rect.h"
#include "image/layout.h"
#include "rules/encounter.h"
#include "run/flow.h"
#include "run/run_context.h"
#include "vision/vision.h"

namespace quarv {

// Times are run-clock seconds (util::now_seconds).
struct LoopKept {
  double last_encounter_at = 0;  // the last counted encounter, the start or the last resume
  double status_post_at = 0;     // the last status post, the start or the last resume
  double no_mute_note_at = 0;    // touch only: the last look with the Mute button, or the last note
  double last_save_at = 0;       // the last save attempt; 0 reads as long ago
  double last_leftovers_at = 0;  // the last close of leftovers
  bool save_due = false;         // a catch asked for a save
  bool quiet_alerted = false;    // the quiet alert went since the last counted encounter
  std::optional<Encounter> previous_encounter;  // accepted last in this sighting of the Mute button
  bool mute_known = false;
  PixelRect last_mute_box{};
  bool settling = false;  // the Mute button is in sight and the settle time runs
  double first_sight_at = 0;
  bool first_look_pending = true;  // touch only: the first look's picture is still to be saved
  std::string idle_label;          // "-" in watch mode, else "practice"
};

// What a box watch accepted: the encounter, the look that gave its last
// reading, and the readings it kept.
struct BoxReading {
  Encounter encounter;
  Frame frame;
  Layout layout;
  std::vector<Encounter> readings;
  // With timing from the Mute button's first sighting: the report of the time
  // it took to see and read the box.
  std::optional<std::string> seen_and_read;
};

namespace quarver {

// The settle time, then box readings until they agree: the accepted reading,
// none when the battle went away first (or the settle time still runs: the
// next pass looks again), or a Flow.
OrFlow<std::optional<BoxReading>> read_encounter(RunContext& ctx, LoopKept& kept, const Look& look);

// The most box readings a box watch keeps.
inline constexpr std::size_t KEPT_READINGS = 8;

// Adds the newest reading, dropping the oldest beyond KEPT_READINGS.
void keep_reading(std::vector<Encounter>& readings, Encounter reading);

// The agreement rule over the kept readings, oldest first: the encounter that
// the newest reading and those agreeing with it make, once four in a row agree
// or the two newest are identical; none while they do not, or while the
// newest has no name.
std::optional<Encounter> agreed_encounter(std::span<const Encounter> readings);
// The name-less rule, for readings the agreement rule did not accept:
// `nameless_since` follows the newest reading (set by a name-less one, cleared
// by a named one). After more than 4 s without a name, the three newest
// readings, name-less and otherwise alike with something to go by, make an
// encounter without a name.
std::optional<Encounter> nameless_encounter(std::span<const Encounter> readings,
                                            std::optional<double>& nameless_since, double now);
// Judges the accepted encounter by the rules and hands it to its action:
// the website's battle, the hold of a wanted one, the wait of watch mode, the
// run-away or the catch. The same battle read again is counted, recorded and
// posted once, but acted on again.
Carry handle_encounter(RunContext& ctx, LoopKept& kept, BoxReading reading);

// ---- What the actions of an encounter share ----

// The website's sprite of the wild Pokemon: 96 x 96 pixels sampled from the
// reference point (1170, 285) on, 4.165 units of the vertical scale apart.
Frame website_sprite(const Frame& frame, const Layout& layout);
inline constexpr std::uint32_t SPRITE_SIDE = 96;
// The settings' "save_after_catch" when it is a boolean, else true.
bool save_after_catch(const SharedState& shared);
// After the website's battle: BattleOver ends the battle in the published
// state, a catch asks for a save, any other Flow ends the loop.
Carry after_website_battle(RunContext& ctx, LoopKept& kept, OrFlow<bool> caught);
// The debug run of a first encounter, on fresh timings, as one of the run's
// battle actions.
Carry debug_run_encounter(RunContext& ctx, LoopKept& kept, const BoxReading& reading);
// After the debug run, given whether every step went right: the flags cleared, its time
// said, the debug switches back, then debug-run.json or a paused run. A pause
// or take-over during it counts as a step gone wrong; another Flow ends the
// loop.
Carry after_debug_run(RunContext& ctx, LoopKept& kept, OrFlow<bool> went_right);
// debug-run.json: {"ok":"<local time>"}, its being there all that counts.
void write_debug_run_file(const std::filesystem::path& data_dir);
// The catch plan as one of the run's battle actions, then its outcome;
// `real` is false for a practice catch.
Carry catch_encounter(RunContext& ctx, LoopKept& kept, const BoxReading& reading, bool real);
// The detail of a catch whose battle ended without a catch message.
std::string catch_over_detail(std::uint64_t balls, std::uint32_t turns);
// Acts on how a catch attempt ended, by its kind: the line and the record;
// for a real catch the Discord post; a save asked for after "caught", the
// hold where the Pokemon may still be caught by hand, the questions after a
// faint answered, and a battle left on screen run from.
Carry after_catch(RunContext& ctx, LoopKept& kept, const BoxReading& reading, bool real, std::string_view kind,
                  std::string_view detail);
// Clicks a spot of the play area that does nothing, after 900 s without
// any click, so that the game does not count the player as away.
Carry anti_afk_click(RunContext& ctx, const Layout& layout);
// The work of a pass without the Mute button in sight.
Carry between_encounters(RunContext& ctx, LoopKept& kept, const Look& look);

}  // namespace quarver
}  // namespace quarv
