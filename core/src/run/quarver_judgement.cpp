// Judging an accepted encounter: a new battle or the same one read again, the
// count, the rules, the published status, the website's sprite and the
// encounter line; then the one action the encounter gets.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/json.h"
#include "base/text.h"
#include "base/util.h"
#include "battle/battle.h"
#include "image/picture.h"
#include "link/site.h"
#include "link/webhook.h"
#include "output/say.h"
#include "rules/rules.h"
#include "run/pass.h"
#include "run/quarver.h"
#include "run/shared_state.h"

namespace quarv::quarver {
namespace {

// Top left corner of the sampled area in reference units; website_sprite maps it through the
// layout to screen pixels.
constexpr RefPoint SPRITE_CORNER{1170, 285};
constexpr double SPRITE_STEP = 4.165;  // reference units per sprite pixel
constexpr std::size_t LINE_TEXT_WIDTH = 55;
constexpr double RUN_GONE_SECONDS = 0.5;

// What the judgement made of an encounter.
struct Judgement {
  bool same = false;        // the battle read again: counted, posted and recorded already
  bool wanted = false;      // a targets rule matched, or the name-less hold applies
  bool auto_catch = false;  // an auto-catch rule matched
};

bool any_matches(const std::vector<Rule>& rules, const Encounter& encounter) {
  return std::any_of(rules.begin(), rules.end(), [&](const Rule& r) { return rules::rule_matches(r, encounter); });
}

// Takes status_lock itself, so judge calls it after the block that raised the count has released
// the lock.
std::uint32_t current_count(SharedState& shared) {
  std::lock_guard lock(shared.status_lock);
  return shared.status.count;
}

// An encounter whose name did not read but which shows something a rule
// might want is held for the user rather than run from.
bool nameless_hold(const RunContext& ctx, const Encounter& e) {
  // Two conditions must both hold: no species was read, and the encounter is shiny or has a reskin
  // or gradient. A plain nameless encounter returns false here and gets the ordinary handling.
  if (!e.species.empty() || !(e.shiny || !e.reskin.empty() || !e.gradient.empty())) return false;
  return rules::might_match_unnamed(e, ctx.shared->config.targets) || rules::might_match_unnamed(e, ctx.auto_catch);
}

// The order of the tests follows dispatch, so the printed label names the branch taken there: the
// website comes before a wanted match, and that before watch mode. A pending debug run has no
// label of its own. The practice counter is just looked at here; dispatch is what takes one.
std::string_view label_of(const SharedState& shared, const Judgement& j) {
  if (shared.remote) return "website";
  if (j.wanted) return "WANTED!";
  if (shared.options.watch) return "-";
  if (shared.practice_left > 0) return "practice";
  return j.auto_catch ? "catch" : "run";
}

// The website shows the wild Pokemon from a small picture of its own.
void send_sprite(RunContext& ctx, const BoxReading& reading) {
  std::shared_ptr<Site> site = ctx.shared->current_site();
  if (!site) return;
  // judge has already raised the count for this encounter, so the sprite carries the same number
  // as its line in the log.
  std::uint32_t count = current_count(*ctx.shared);
  std::vector<std::uint8_t> png = picture::encode_png(website_sprite(reading.frame, reading.layout));
  if (png.empty()) return;
  Json sprite = Json::object();
  sprite["count"] = count;
  sprite["species"] = reading.encounter.species;
  sprite["png"] = base64::encode(png);
  site->push_sprite(std::move(sprite));
}

Judgement judge(RunContext& ctx, LoopKept& kept, const BoxReading& reading) {
  SharedState& shared = *ctx.shared;
  const Encounter& e = reading.encounter;
  Judgement j;
  // Compared before previous_encounter is overwritten below. The overwrite also happens for a
  // repeat, so a later reading is compared with the latest one, not with the first of the battle.
  // With no previous encounter, same stays false.
  j.same = kept.previous_encounter && Encounter::same_battle(*kept.previous_encounter, e);
  kept.previous_encounter = e;
  // A repeat reading must not raise the count again or restart the quiet timer's starting point.
  if (!j.same) {
    {
      std::lock_guard lock(shared.status_lock);
      ++shared.status.count;
    }
    kept.last_encounter_at = util::now_seconds();
    kept.quiet_alerted = false;
  }

  j.wanted = any_matches(shared.config.targets, e);
  j.auto_catch = any_matches(ctx.auto_catch, e);
  // Tried when no rule matched outright. Setting wanted sends the encounter down the same path as
  // a real target match, including its label, post and hold.
  if (!j.wanted && !j.auto_catch && nameless_hold(ctx, e)) {
    shared.say->status("  (its name won't read, and a rule might want it: held for you)");
    j.wanted = true;
  }

  shared.say->forget_status();
  {
    // The fields change under one lock, so a reader holding status_lock can't see the new
    // encounter with the old wanted flag.
    std::lock_guard lock(shared.status_lock);
    shared.status.phase = "battle";
    shared.status.encounter = e;
    shared.status.wanted = j.wanted;
    shared.status.msg.clear();
    shared.status.error.clear();
  }
  if (!j.same) {
    send_sprite(ctx, reading);
    shared.say->say(fmt::format("{}  #{:<4} {} {}", util::local_time_text("%H:%M:%S"), current_count(shared),
                                text::pad_right(e.text(), LINE_TEXT_WIDTH), label_of(shared, j)));
  }
  // Also published for a repeat, since the second reading may have changed the encounter or the
  // wanted flag.
  shared.publish_state();
  return j;
}

// ---- The actions ----

// The website plays the battle from the browser.
Carry website_case(RunContext& ctx, LoopKept& kept, const BoxReading& r, const Judgement& j) {
  // A repeat skips the record and the post but still enters the website battle below, so control
  // from the browser continues.
  if (!j.same) {
    ctx.shared->record_encounter(r.encounter, j.wanted ? "found" : "website");
    if (j.wanted) ctx.post_find(r.encounter, r.frame, r.layout);
  }
  return after_website_battle(ctx, kept, battle::website_battle(ctx, r.encounter, r.frame, r.layout));
}

// A wanted encounter is announced and held for the user; watch mode only
// waits for the battle to end.
Carry wanted_case(RunContext& ctx, const BoxReading& r, const Judgement& j) {
  // Guards the announcement alone: a repeat of a wanted encounter is still held or waited on,
  // never run from.
  if (!j.same) {
    ctx.shared->record_encounter(r.encounter, "found");
    ctx.post_find(r.encounter, r.frame, r.layout);
  }
  if (ctx.shared->options.watch) return ctx.wait_mute_back(r.layout);
  return ctx.keep_alive(r.layout);
}

Carry watch_case(RunContext& ctx, const BoxReading& r, const Judgement& j) {
  if (!j.same) ctx.shared->record_encounter(r.encounter, "seen");
  return ctx.wait_mute_back(r.layout);
}

Carry run_away_case(RunContext& ctx, const BoxReading& r, const Judgement& j) {
  SharedState& shared = *ctx.shared;
  if (!j.same) {
    for (const Rule& rule : shared.config.post) {
      if (!rules::rule_matches(rule, r.encounter)) continue;
      shared.say->status("  (posted to Discord)");
      shared.webhook.post_picture(fmt::format("Seen: {} (ran)", r.encounter.label()), enemy_png(r.frame, r.layout));
      // One post per encounter: if two post rules match, the first one sends it and the second is
      // not tried.
      break;
    }
    shared.record_encounter(r.encounter, "ran");
  }
  if (r.seen_and_read && ctx.timings)
    shared.say->say(fmt::format("    [seen and read: {}]\n    [the rest, to Run: {}]", *r.seen_and_read,
                                ctx.timings->report()));
  shared.in_battle = true;
  OrFlow<bool> ran = ctx.run_away(r.layout, false, RUN_GONE_SECONDS);
  // Cleared before the result is looked at, so the early return below can't leave the battle flag
  // set.
  shared.in_battle = false;
  if (!ran) {
    // A pause is absorbed here and the function carries on to its normal end; other flows go up to
    // the caller.
    if (ran.flow() != Flow::Paused) return ran.flow();
    ctx.say_cut_short();
  }
  if (ctx.timing_from_mute && ctx.timings)
    shared.say->say(fmt::format("    [run, till it's gone: {}]\n    [{:.2f} s from its Mute button]",
                                ctx.timings->report(), util::now_seconds() - ctx.timings->started));
  return {};
}

Carry dispatch(RunContext& ctx, LoopKept& kept, const BoxReading& r, const Judgement& j) {
  SharedState& shared = *ctx.shared;
  if (shared.remote) return website_case(ctx, kept, r, j);
  if (j.wanted) return wanted_case(ctx, r, j);
  if (shared.options.watch) return watch_case(ctx, r, j);
  // Tested before take_practice, so a debug run doesn't use up a practice catch.
  if (shared.debug_run_pending) return debug_run_encounter(ctx, kept, r);
  // One atomic step decides between a practice catch and the rest.
  bool practice = shared.take_practice();
  // Practice wins over an auto-catch match. With one practice left and a matching rule,
  // catch_encounter gets real = false; with none left, the same match gives real = true; with
  // neither, the encounter is run from.
  if (!practice && !j.auto_catch) return run_away_case(ctx, r, j);
  return catch_encounter(ctx, kept, r, !practice);
}

}  // namespace

// Shrinks the sprite's area by taking one screen pixel from the centre of each cell, without
// averaging. An empty frame returns early, which also keeps clamped from getting a side of 0,
// where its upper bound would fall below its lower one.
Frame website_sprite(const Frame& frame, const Layout& layout) {
  Frame sprite(SPRITE_SIDE, SPRITE_SIDE);
  if (frame.empty()) return sprite;
  double x0 = layout.screen_x(SPRITE_CORNER.x);
  double y0 = layout.screen_y(SPRITE_CORNER.y);
  // Screen pixels per sprite pixel, used for both axes. With sy and scale at 1 the step is 4.165,
  // so column 0 samples about 2.08 pixels right of x0 and column 1 about 6.25.
  double step = layout.calibration.sy * layout.scale * SPRITE_STEP;
  // Keeps samples inside the frame when the area reaches past an edge: for a side of 1920, -3
  // becomes 0 and 1925 becomes 1919.
  auto clamped = [](double v, std::uint32_t side) {
    return std::uint32_t(std::clamp<std::int64_t>(layout::to_i32(v), 0, std::int64_t(side) - 1));
  };
  for (std::uint32_t r = 0; r < SPRITE_SIDE; ++r) {
    std::uint32_t y = clamped(y0 + (r + 0.5) * step, frame.height);
    for (std::uint32_t c = 0; c < SPRITE_SIDE; ++c) {
      std::uint32_t x = clamped(x0 + (c + 0.5) * step, frame.width);
      std::copy_n(frame.at(x, y), 3, sprite.at(c, r));
    }
  }
  return sprite;
}

Carry after_website_battle(RunContext& ctx, LoopKept& kept, OrFlow<bool> fought) {
  if (!fought) {
    // BattleOver is a normal end here and is turned into an ended battle; other flows are handed
    // on unchanged.
    if (fought.flow() != Flow::BattleOver) return fought.flow();
    ctx.shared->end_battle("the battle is over");
    return {};
  }
  // When the battle returns false, save_due keeps its value, so a save already due isn't lost.
  if (*fought) kept.save_due = save_after_catch(*ctx.shared);
  return {};
}

// Defaults to true: a missing key or a value that isn't a boolean, such as the string "false",
// still saves. A boolean false is what turns it off.
bool save_after_catch(const SharedState& shared) {
  auto it = shared.config.raw.find("save_after_catch");
  return it == shared.config.raw.end() || !it->is_boolean() || it->get<bool>();
}

Carry handle_encounter(RunContext& ctx, LoopKept& kept, BoxReading reading) {
  Judgement j = judge(ctx, kept, reading);
  // A flow coming out of the action returns at this point, before the timings below are dropped.
  FLOW_TRY(dispatch(ctx, kept, reading, j));
  if (ctx.timing_from_mute) {
    ctx.timings.reset();
    ctx.timing_from_mute = false;
  }
  return {};
}

}  // namespace quarv::quarver
