// The picture diagnosis: a screenshot file read the way the run reads the
// screen, so that a user can see what Quarv would make of a battle.
#include <fmt/format.h>

#include "base/files.h"
#include "image/calibrate.h"
#include "image/picture.h"
#include "image/px.h"
#include "output/say.h"
#include "rules/rules.h"
#include "run/quarver.h"
#include "run/run_context.h"
#include "run/shared_state.h"
#include "vision/vision.h"

namespace quarv::vision {
namespace {

// The first wanted rule the encounter matches, as the settings wrote it.
std::optional<std::string> wanted_rule(const Config& config, const Encounter& encounter) {
  for (const Rule& rule : config.targets)
    if (rules::rule_matches(rule, encounter)) return json::compact(rule);
  return std::nullopt;
}

// The verdict on a battle picture whose Mute button is at `mute`.
std::string battle_verdict(RunContext& ctx, const Frame& frame, PixelRect mute) {
  // The fit made just now (or the stored one) applies, not the look's layout.
  Layout layout(ctx.calibration, mute);
  if (px::chat_on_box(frame, layout)) return "encounter, but chat messages cover the enemy's box";
  if (!px::enemy_box_visible(frame, layout)) return "encounter, but the enemy's box is covered";
  Encounter encounter = read_enemy_box(ctx, frame, layout);
  std::optional<std::string> wanted = wanted_rule(ctx.shared->config, encounter);
  return fmt::format("{}  menu {}  -> {}", encounter.text(),
                     px::battle_menu_up(frame, layout) ? "ready" : "not ready",
                     wanted ? "WANTED " + *wanted : "run");
}

}  // namespace

void diagnose_image(RunContext& ctx, std::string_view path, bool calibrate) {
  Say& say = *ctx.shared->say;
  Result<Frame> picture = picture::load_file(files::path(path));
  if (!picture) {
    say.say(picture.error());
    return;
  }
  Look look = look_at_picture(ctx, *picture);
  if (!look.layout) {
    say.say(fmt::format("{}: no encounter (no Mute button)", path));
    return;
  }
  PixelRect mute = look.layout->mute;
  if (calibrate && !quarver::calibrate(ctx, look.frame, mute, true))
    say.say(fmt::format("{}: couldn't calibrate: no Fight/Switch/Bag/Run menu found", path));
  // A screen size without a stored calibration is fitted for this picture
  // alone: nothing is written, and the next picture is fitted afresh.
  if (!ctx.calibrated)
    if (std::optional<Calibration> fit = calibrate::fit_from_frame(look.frame, mute)) ctx.calibration = *fit;
  say.say(fmt::format("{}: {}", path, battle_verdict(ctx, look.frame, mute)));
}

}  // namespace quarv::vision
