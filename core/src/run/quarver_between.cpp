// The work of the run between encounters: the phase back to waiting, a stop
// asked for after the encounter, the save after catches, the game window,
// leftovers and the anti-AFK click, and the alert when no encounter comes.
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "base/util.h"
#include "menu/menu.h"
#include "output/say.h"
#include "run/pass.h"
#include "run/shared_state.h"

namespace quarv::quarver {
namespace {

constexpr double SAVE_EVERY = 125;           // seconds between saves after catches
constexpr double SAVE_RETRY_AT_LEAST = 20;   // after a failed save
constexpr double SAVE_RETRY_PAST_WAIT = 5;   // after the wait the game asked for
constexpr double LEFTOVERS_EVERY = 10;       // also since the last encounter
constexpr double QUIET_MINUTES = 3;
constexpr double ANTI_AFK_AFTER = 900;  // seconds without a click, wheel turn or swipe
constexpr RefPoint ANTI_AFK_SPOT{150, 800};
constexpr std::string_view WAITING = "waiting for an encounter...";

// True when the phase was not "waiting" before.
bool back_to_waiting(SharedState& shared) {
  std::lock_guard lock(shared.status_lock);
  if (shared.status.phase == "waiting") return false;
  shared.status.phase = "waiting";
  return true;
}

// One save attempt; a refusal moves the next try past the game's wait.
Carry save_after_catches(RunContext& ctx, LoopKept& kept) {
  Say& say = *ctx.shared->say;
  ctx.save_wait = 0;
  bool saved = FLOW_TRY(menu::save_game(ctx, 0));
  double now = util::now_seconds();
  if (saved) {
    say.status("  (game saved)");
    kept.last_save_at = now;
    kept.save_due = false;
  } else {
    if (ctx.save_wait > 0) say.status(fmt::format("  (the game says wait {} s to save)", ctx.save_wait));
    double retry_in = std::max(double(ctx.save_wait) + SAVE_RETRY_PAST_WAIT, SAVE_RETRY_AT_LEAST);
    kept.last_save_at = now - SAVE_EVERY + retry_in;
  }
  kept.previous_encounter.reset();
  return {};
}

// Keeps the game open, closes what was left open and clicks now and then so
// that the game does not count the player as away.
Carry idle_work(RunContext& ctx, LoopKept& kept) {
  ctx.ensure_roblox();
  double now = util::now_seconds();
  if (now - kept.last_encounter_at > LEFTOVERS_EVERY && now - kept.last_leftovers_at > LEFTOVERS_EVERY) {
    kept.last_leftovers_at = now;
    if (FLOW_TRY(menu::close_leftovers(ctx))) ctx.shared->say->status("  (closed a save message / menu left open)");
  }
  // Before the Mute button was ever seen there is nothing to place it by.
  if (kept.mute_known) FLOW_TRY(anti_afk_click(ctx, Layout(ctx.calibration, kept.last_mute_box)));
  return {};
}

// One alert per quiet spell: only the next counted encounter clears it.
void quiet_alert(RunContext& ctx, LoopKept& kept, const Frame& frame) {
  double minutes = ctx.shared->config.number("quiet_alert_minutes", QUIET_MINUTES);
  double quiet = util::now_seconds() - kept.last_encounter_at;
  if (kept.quiet_alerted || !(quiet > minutes * 60)) return;
  ctx.report_trouble(fmt::format("no encounter for {:.0f} min", quiet / 60), frame);
  kept.quiet_alerted = true;
}

}  // namespace

Carry anti_afk_click(RunContext& ctx, const Layout& layout) {
  if (!(util::now_seconds() - ctx.last_click > ANTI_AFK_AFTER)) return {};
  FLOW_TRY(ctx.click_at(layout.screen_x(ANTI_AFK_SPOT.x), layout.screen_y(ANTI_AFK_SPOT.y)));
  ctx.shared->say->status("  (anti-AFK click)");
  return {};
}

Carry between_encounters(RunContext& ctx, LoopKept& kept, const Look& look) {
  SharedState& shared = *ctx.shared;
  kept.previous_encounter.reset();
  if (ctx.timing_from_mute) {
    ctx.timings.reset();
    ctx.timing_from_mute = false;
  }
  if (back_to_waiting(shared)) shared.publish_state();
  // With a save due the save comes first; a later pass stops.
  if (shared.stop_after_encounter && !shared.remote && !kept.save_due) return Flow::Stopped;

  bool watch = shared.options.watch;
  if (kept.save_due && !watch && util::now_seconds() - kept.last_save_at > SAVE_EVERY)
    return save_after_catches(ctx, kept);
  shared.say->status(WAITING);
  if (!watch) FLOW_TRY(idle_work(ctx, kept));
  quiet_alert(ctx, kept, look.frame);
  FLOW_TRY(ctx.sleep(ctx.platform.touch ? 0.2 : 0.1));
  kept.previous_encounter.reset();
  return {};
}

}  // namespace quarv::quarver
