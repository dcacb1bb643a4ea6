// What a catch attempt's end asks for: its line and record, the Discord post
// of a real catch, the save, the hold when the Pokemon may still be caught by
// hand, and leaving whatever battle is left, also the questions a battle asks
// after the wild Pokemon fainted.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/util.h"
#include "battle/battle.h"
#include "link/webhook.h"
#include "output/say.h"
#include "rules/rules.h"
#include "run/pass.h"
#include "run/quarver.h"
#include "run/shared_state.h"
#include "vision/vision.h"

namespace quarv::quarver {
namespace {

constexpr double AFTER_FAINT_SECONDS = 30;
constexpr RefPoint AFTER_FAINT_CLICK{500, 952};
constexpr double AFTER_FAINT_CLICK_EVERY = 1.5;
constexpr double AFTER_FAINT_STEP = 0.3;
constexpr double GONE_POLL = 0.2;
constexpr double GONE_AFTER = 1;
// What the game offers after a battle, normalised, when it asks a question
// (a move to learn, a nickname): the answers that change nothing.
constexpr std::array<std::string_view, 5> DECLINING{"no", "skip", "cancel", "dontlearn", "keepoldmoves"};

// The battle may still be on after a catch attempt: run from it.
Carry leave_what_is_left(RunContext& ctx, const Layout& layout) {
  Frame frame = vision::grab(ctx);
  if (!vision::find_mute(ctx, frame, layout.mute)) return {};
  return ctx.run_handed_over(layout);
}

// The first line that declines what the game asks.
std::optional<OcrLine> declining_line(const std::vector<OcrLine>& lines) {
  for (const OcrLine& line : lines) {
    std::string n = rules::normalize(line.text);
    if (std::find(DECLINING.begin(), DECLINING.end(), n) != DECLINING.end()) return line;
  }
  return std::nullopt;
}

// Until the battle screen has been gone for more than a second, answering
// the game's questions; a trouble report when it is still on after 30 s.
Carry wait_after_faint(RunContext& ctx, const Layout& layout) {
  double deadline = util::now_seconds() + AFTER_FAINT_SECONDS;
  Point fallback = layout.screen_point(AFTER_FAINT_CLICK.x, AFTER_FAINT_CLICK.y);
  std::optional<double> last_click;
  Frame frame;
  while (util::now_seconds() < deadline) {
    frame = vision::grab(ctx);
    bool seen = vision::find_mute(ctx, frame, layout.mute).has_value();
    if (!seen) {
      double gone_at = util::now_seconds();
      while (!seen && util::now_seconds() < deadline) {
        if (util::now_seconds() - gone_at > GONE_AFTER) return {};
        FLOW_TRY(ctx.sleep(GONE_POLL));
        frame = vision::grab(ctx);
        seen = vision::find_mute(ctx, frame, layout.mute).has_value();
      }
      // Gone at the deadline, if not yet for a second: no battle to report.
      if (!seen) return {};
    }
    if (!last_click || util::now_seconds() - *last_click > AFTER_FAINT_CLICK_EVERY) {
      Point at = fallback;
      if (std::optional<OcrLine> line = declining_line(vision::read_screen_text(ctx, frame))) {
        vision::trace(ctx, fmt::format("after the battle: \"{}\"", line->text));
        at = {line->x, line->y};
      }
      FLOW_TRY(ctx.click_at(at.x, at.y));
      last_click = util::now_seconds();
    }
    FLOW_TRY(ctx.sleep(AFTER_FAINT_STEP));
  }
  ctx.report_trouble("the battle didn't end after the wild one fainted", frame);
  return {};
}

// The wait after a faint, as one of the run's battle actions.
Carry after_faint(RunContext& ctx, const Layout& layout) {
  ctx.shared->in_battle = true;
  Carry waited = wait_after_faint(ctx, layout);
  ctx.shared->in_battle = false;
  if (waited || waited.flow() != Flow::Paused) return waited;
  ctx.say_cut_short();
  return {};
}

// Held for the user: the Pokemon is still there to be caught by hand.
Carry hold(RunContext& ctx, const BoxReading& r) {
  ctx.post_find(r.encounter, r.frame, r.layout);
  return ctx.keep_alive(r.layout);
}

}  // namespace

Carry catch_encounter(RunContext& ctx, LoopKept& kept, const BoxReading& r, bool real) {
  SharedState& shared = *ctx.shared;
  shared.in_battle = true;
  ctx.out_of_pp.clear();
  battle::CatchProgress progress;
  OrFlow<battle::CatchOutcome> outcome = battle::catch_plan(ctx, r.encounter, r.frame, r.layout, real, progress);
  shared.in_battle = false;
  if (outcome) return after_catch(ctx, kept, r, real, outcome->kind, outcome->detail);
  if (outcome.flow() == Flow::Paused) {
    ctx.say_cut_short();
    return {};
  }
  if (outcome.flow() != Flow::BattleOver) return outcome.flow();
  shared.say->say("  the battle is over");
  return after_catch(ctx, kept, r, real, "over", catch_over_detail(progress.balls, progress.turns));
}

std::string catch_over_detail(std::uint64_t balls, std::uint32_t turns) {
  return fmt::format("{} ball(s), {} turns", balls, turns);
}

Carry after_catch(RunContext& ctx, LoopKept& kept, const BoxReading& r, bool real, std::string_view kind,
                  std::string_view detail) {
  SharedState& shared = *ctx.shared;
  if (kind == "taken over") return {};
  std::string label = r.encounter.label();
  if (kind == "fainted") {
    shared.say->say(fmt::format("  catch: fainted ({})", detail));
    shared.record_encounter(r.encounter, "fainted");
    if (real)
      shared.webhook.post_picture(fmt::format("Lost: {} fainted before it was caught ({}).", label, detail),
                                  enemy_png(r.frame, r.layout));
    return after_faint(ctx, r.layout);
  }
  shared.say->say(fmt::format("  catch: {} ({})", kind, detail));
  shared.record_encounter(r.encounter, kind);
  if (kind == "caught") {
    kept.save_due = save_after_catch(shared);
    if (real) shared.webhook.post_picture(fmt::format("Caught: {} ({})", label, detail), enemy_png(r.frame, r.layout));
    return {};
  }
  if (!real) return leave_what_is_left(ctx, r.layout);
  if (kind == "no bag" || kind == "timeout") return hold(ctx, r);
  if (kind == "gave up" && shared.config.catch_text("on_fail") == "hold") return hold(ctx, r);
  if (kind == "over")
    shared.webhook.post_picture(fmt::format("The battle ended mid-catch ({}) with no catch message read: {} may "
                                            "have been caught, check your box.",
                                            detail, label),
                                enemy_png(r.frame, r.layout));
  else
    shared.webhook.post_picture(fmt::format("Couldn't catch ({}, {}), ran from: {}", kind, detail, label),
                                enemy_png(r.frame, r.layout));
  return leave_what_is_left(ctx, r.layout);
}

}  // namespace quarv::quarver
