#pragma once
// One pass of the run loop is one look at the screen. With the Mute button in
// sight the battle half reads the encounter (the box watch) and handles it;
// without it the idle half does the work between encounters. The halves share
// the values the loop keeps from pass to pass.
#include <optional>
#include <span>
#include <string>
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
// Judges the accepted encounter by the rules and hands it to its action.
Carry handle_encounter(RunContext& ctx, LoopKept& kept, BoxReading reading);
// The work of a pass without the Mute button in sight.
Carry between_encounters(RunContext& ctx, LoopKept& kept, const Look& look);

}  // namespace quarver
}  // namespace quarv
