// The encounter loop: the run's start-up, then one pass per look at the screen.
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"
#include "base/util.h"
#include "image/picture.h"
#include "link/webhook.h"
#include "output/out.h"
#include "output/say.h"
#include "rules/config.h"
#include "run/pass.h"
#include "run/run_context.h"
#include "run/shared_state.h"
#include "vision/vision.h"

namespace quarv {
namespace {

namespace fs = std::filesystem;

constexpr double PAUSED_STEP = 0.2;
// The start-of-run battle watch: how long a touch desktop may show a black
// screen, how long a clear screen must stay clear, and the step between looks.
constexpr double TOUCH_WATCH = 10;
constexpr double CLEAR_FOR = 2;
constexpr double WATCH_STEP = 0.3;
constexpr double NO_MUTE_NOTE_EVERY = 30;
constexpr std::uint32_t FIRST_LOOK_WIDTH = 1200;
constexpr double STATUS_EVERY_MINUTES = 60;

// menu.json holds a bag favourite's spot for some screen: the bag and the
// moves have been learned.
bool spots_known(const fs::path& data_dir) {
  Json menu = util::load_json_object(data_dir / "menu.json");
  for (const auto& [screen, spots] : menu.items()) {
    if (!spots.is_object()) continue;
    for (const auto& [key, spot] : spots.items())
      if (key.size() > 3 && key.starts_with("fav:")) return true;
  }
  return false;
}

bool can_look_up(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

// The first encounter becomes a debug run on a first start, or while the
// bag's spots are unknown, when the driver allows one.
void decide_debug_run(RunContext& ctx) {
  SharedState& shared = *ctx.shared;
  bool first_time =
      !can_look_up(shared.data_dir / "debug-run.json") && !can_look_up(shared.data_dir / "encounters.csv");
  if (!(first_time || !spots_known(shared.data_dir)) || !shared.options.debug_run_allowed) return;
  shared.debug_run_pending = true;
  shared.recalibrate = true;
  shared.say->out->debug_shots = true;
  shared.say->say(fmt::format("  ({}: the first encounter is a debug run, to {})",
                              first_time ? "first time here" : "the bag's and the moves' spots aren't known yet",
                              first_time ? "check everything works" : "learn them"));
}

// Settings nothing reads are ignored, but named: a misspelt "target" would
// otherwise just hunt without the user's targets.
void tell_unknown_settings(Say& say, const Json& settings) {
  if (std::vector<std::string> keys = config::unknown_settings(settings); !keys.empty())
    say.say(fmt::format("  config.json: not a setting, so ignored: {}", text::join(keys, ", ")));
  if (std::vector<std::string> keys = config::unknown_catch_settings(settings); !keys.empty())
    say.say(fmt::format("  config.json: not a catch setting, so ignored: {}", text::join(keys, ", ")));
}

void announce(RunContext& ctx) {
  SharedState& shared = *ctx.shared;
  Say& say = *shared.say;
  std::string_view key = ctx.platform.pause_key;
  if (!shared.running) {
    say.say(fmt::format("orvelle paused: {} to start.", key));
  } else if (shared.options.watch) {
    say.say("orvelle watching (no clicks).");
  } else {
    ctx.desktop->focus_roblox();
    say.say("orvelle quarving.");
  }
  for (const Rule& rule : shared.config.targets) say.say(fmt::format("  wanted: {}", config::rule_text(rule)));
  for (const Rule& rule : ctx.auto_catch) say.say(fmt::format("  auto-catch: {}", config::rule_text(rule)));
  if (shared.options.debug) {
    say.say("  debug mode: catching every encounter, then saving; a screenshot every catch turn and click");
    say.out->unlimited_shots = true;
  }
  for (const Rule& rule : shared.config.post) say.say(fmt::format("  post only: {}", config::rule_text(rule)));
  tell_unknown_settings(say, shared.config.raw);
  if (ctx.platform.touch) return;
  say.say(fmt::format("  {}  pause / resume", key));
  if (shared.current_site()) say.say("  Ctrl+Shift+N  new website code    Ctrl+Shift+L  log every browser out");
}

// A battle already on screen when the run starts is the user's: the run
// pauses rather than take it over. A touch desktop may show black for a while
// first, so it is watched until its screen has been clear for a moment.
Carry watch_for_battle(RunContext& ctx) {
  double deadline = util::now_seconds() + (ctx.platform.touch ? TOUCH_WATCH : 0);
  std::optional<double> clear_since;
  for (;;) {
    Look seen = vision::look(ctx, std::nullopt);
    if (seen.layout) {
      ctx.shared->running = false;
      ctx.shared->say->say(fmt::format(
          "  a battle is on screen, so orvelle is paused: {} when it should carry on (or take over on the website)",
          ctx.platform.pause_key));
      ctx.desktop->notify(NotifyKind::Paused);
      return {};
    }
    double now = util::now_seconds();
    if (!clear_since && vision::bright_percent(seen.frame.pixels) > 0) clear_since = now;
    if (now >= deadline || (clear_since && now - *clear_since >= CLEAR_FOR)) return {};
    FLOW_TRY(ctx.sleep(WATCH_STEP));
  }
}

Carry start_up(RunContext& ctx, LoopKept& kept) {
  SharedState& shared = *ctx.shared;
  kept.last_encounter_at = util::now_seconds();
  kept.status_post_at = util::now_seconds();
  kept.no_mute_note_at = util::now_seconds();
  decide_debug_run(ctx);
  announce(ctx);
  if (!shared.options.watch && shared.running && !shared.options.resumed) FLOW_TRY(watch_for_battle(ctx));
  shared.publish_state();
  // Loads the text engine before the first battle needs it.
  (void)ctx.desktop->ocr(Frame(160, 48, 255));
  kept.idle_label = shared.options.watch ? "-" : "practice";
  return {};
}

// Paused, and not taken over by the website: wait. On going on, the game
// comes to the front and the timers start again from now.
Carry wait_while_paused(RunContext& ctx, LoopKept& kept) {
  SharedState& shared = *ctx.shared;
  if (shared.running || shared.remote) return {};
  while (!shared.running && !shared.remote) FLOW_TRY(ctx.sleep(PAUSED_STEP));
  if (!shared.options.watch) ctx.desktop->focus_roblox();
  kept.last_encounter_at = util::now_seconds();
  kept.status_post_at = kept.last_encounter_at;
  kept.settling = false;
  return {};
}

// A touch desktop keeps its first look, so that we can see what it sees.
void keep_first_look(RunContext& ctx, LoopKept& kept, const Look& seen) {
  if (!kept.first_look_pending) return;
  kept.first_look_pending = false;
  std::vector<std::uint8_t> png = picture::encode_png(picture::shrink_to_width(seen.frame, FIRST_LOOK_WIDTH));
  std::string where = ctx.keep_debug_picture(png, "first-look");
  ctx.shared->say->say(fmt::format("  sees a {}x{} screen, {}% bright: {}", seen.frame.width, seen.frame.height,
                                   vision::bright_percent(seen.frame.pixels), where));
}

// A touch desktop says now and then that it sees no Mute button.
void note_no_mute(RunContext& ctx, LoopKept& kept, const Look& seen) {
  double now = util::now_seconds();
  if (seen.layout) {
    kept.no_mute_note_at = now;
    return;
  }
  if (now - kept.no_mute_note_at <= NO_MUTE_NOTE_EVERY) return;
  kept.no_mute_note_at = now;
  ctx.shared->say->say(fmt::format("  ({}: no Mute button in sight on the {}x{} screen, {}% bright)",
                                   util::local_time_text("%H:%M:%S"), seen.frame.width, seen.frame.height,
                                   vision::bright_percent(seen.frame.pixels)));
}

// Tells Discord every so often that the run goes on.
void post_status(RunContext& ctx, LoopKept& kept) {
  SharedState& shared = *ctx.shared;
  double minutes = shared.config.number("status_every_minutes", STATUS_EVERY_MINUTES);
  double now = util::now_seconds();
  if (!(now - kept.status_post_at > minutes * 60)) return;
  std::uint32_t count;
  {
    std::lock_guard lock(shared.status_lock);
    count = shared.status.count;
  }
  shared.webhook.post(fmt::format("orvelle: still quarving, {} encounters so far.", count));
  kept.status_post_at = now;
}

Carry one_pass(RunContext& ctx, LoopKept& kept) {
  FLOW_TRY(wait_while_paused(ctx, kept));
  Look seen = vision::look(ctx, kept.mute_known ? std::optional(kept.last_mute_box) : std::nullopt);
  if (ctx.platform.touch) {
    keep_first_look(ctx, kept, seen);
    note_no_mute(ctx, kept, seen);
  }
  post_status(ctx, kept);
  if (!seen.layout) return quarver::between_encounters(ctx, kept, seen);

  kept.last_mute_box = seen.layout->mute;
  kept.mute_known = true;
  std::optional<BoxReading> reading = FLOW_TRY(quarver::read_encounter(ctx, kept, seen));
  if (!reading) return {};
  FLOW_TRY(quarver::handle_encounter(ctx, kept, std::move(*reading)));
  // A battle still on screen after its encounter was handled is sighted anew.
  kept.settling = false;
  return {};
}

}  // namespace

Flow RunContext::run() {
  // Held for the whole loop, whatever the halves do with the context.
  std::shared_ptr<SharedState> held = shared;
  LoopKept kept;
  if (Carry started = start_up(*this, kept); !started) return started.flow();
  for (;;)
    if (Carry pass = one_pass(*this, kept); !pass) return pass.flow();
}

}  // namespace quarv
