// Around the debug run of a first encounter: fresh timings and the battle
// flags before it; after it, how long it took, the debug switches back, and
// either debug-run.json (every step went right) or a paused run.
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/files.h"
#include "base/json.h"
#include "base/util.h"
#include "battle/battle.h"
#include "output/out.h"
#include "output/say.h"
#include "run/pass.h"
#include "run/shared_state.h"

namespace quarv::quarver {

Carry debug_run_encounter(RunContext& ctx, LoopKept& kept, const BoxReading& reading) {
  ctx.timings = Timings::start();
  ctx.timing_from_mute = false;
  ctx.shared->in_battle = true;
  ctx.debug_run_active = true;
  return after_debug_run(ctx, kept, battle::debug_run(ctx, reading.encounter, reading.frame, reading.layout));
}

Carry after_debug_run(RunContext& ctx, LoopKept& kept, OrFlow<bool> went) {
  SharedState& shared = *ctx.shared;
  shared.in_battle = false;
  ctx.debug_run_active = false;
  bool right = went && *went;
  if (!went) {
    if (went.flow() != Flow::Paused) return went.flow();
    ctx.say_cut_short();
  }
  std::optional<Timings> timings = std::exchange(ctx.timings, std::nullopt);
  shared.say->say(fmt::format("  (the debug run took {:.1f} s)", timings ? util::now_seconds() - timings->started : 0));
  shared.debug_run_pending = false;
  shared.say->out->debug_shots = shared.options.debug;
  if (right) {
    shared.say->say("  (the debug run went right: quarving on)");
    write_debug_run_file(shared.data_dir);
  } else if (shared.running) {
    shared.say->say("  (the debug run had a step go wrong: paused, see above)");
    shared.toggle_pause();
  }
  shared.publish_state();
  // The debug run saved the game itself.
  kept.last_save_at = util::now_seconds();
  return {};
}

void write_debug_run_file(const std::filesystem::path& data_dir) {
  Json done = Json::object();
  done["ok"] = util::local_time_text("%Y-%m-%d %H:%M:%S");
  // Only its being there counts: a failed write means another debug run.
  (void)files::write_replacing(data_dir / "debug-run.json", json::compact(done));
}

}  // namespace quarv::quarver
