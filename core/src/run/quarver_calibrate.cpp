// Adopting a screen's calibration: a sudden large change waits for a second
// fit to agree, since one odd frame (a dialog over the menu, a frame caught
// mid-animation) must not throw the whole layout off.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/files.h"
#include "image/calibrate.h"
#include "image/picture.h"
#include "output/out.h"
#include "output/say.h"
#include "run/quarver.h"
#include "vision/vision.h"

namespace quarv::quarver {
namespace {

// A slope further than 8% from the one in use (of 0.1 for slopes below
// that) counts as a large change.
bool far_from(double now, double before) {
  return std::abs(now - before) > std::max(std::abs(before), 0.1) * 0.08;
}

bool large_change(const Calibration& fit, const Calibration& current) {
  return far_from(fit.sx, current.sx) || far_from(fit.sy, current.sy);
}

// A second fit confirms the pending one when both slopes are close to it.
bool agrees(const Calibration& fit, const Calibration& pending) {
  auto close = [](double now, double before) {
    return !far_from(now, before) && std::abs(now - before) < 0.02;
  };
  return close(fit.sx, pending.sx) && close(fit.sy, pending.sy);
}

// Changes this small are rounding noise between frames, not worth a line.
bool moved(const Calibration& fit, const Calibration& current) {
  return std::abs(fit.sx - current.sx) > 0.003 || std::abs(fit.sy - current.sy) > 0.003 ||
         std::abs(fit.dx - current.dx) > 0.003 || std::abs(fit.dy - current.dy) > 0.003;
}

void report(RunContext& ctx, const Frame& frame, PixelRect mute, bool force) {
  Say& say = *ctx.shared->say;
  const Calibration& c = ctx.calibration;
  say.status(fmt::format("  calibrated for this {} screen: {:.3f} across, {:.3f} down, within {:.0f} px",
                         ctx.screen_key, c.sx, c.sy, c.within_px));
  Frame drawn = picture::draw_layout(frame, Layout(c, mute));
  say.out->send_log_shot(fmt::format("calibrated for {}: the boxes should sit on the game's", ctx.screen_key),
                         drawn, false);
  if (!force) return;
  std::string where = ctx.keep_debug_picture(picture::encode_png(drawn), "calibration");
  say.status(fmt::format("  the layout is drawn on {}: the boxes should sit on the game's", where));
}

}  // namespace

bool calibrate(RunContext& ctx, const Frame& frame, PixelRect mute, bool force) {
  std::optional<Calibration> fit = calibrate::fit_from_frame(frame, mute);
  if (!fit) return false;
  const Calibration& current = ctx.calibration;
  if (ctx.calibrated && !force && large_change(*fit, current) &&
      !(ctx.pending_fit && agrees(*fit, *ctx.pending_fit))) {
    vision::trace(ctx, fmt::format("a fit of {:.3f} across, {:.3f} down (the saved one's {:.3f}, {:.3f}): kept "
                                   "till another agrees, the Mute button at ({}, {}) {}x{}",
                                   fit->sx, fit->sy, current.sx, current.sy, mute.x0, mute.y0, mute.width(),
                                   mute.height()));
    ctx.pending_fit = std::move(fit);
    return false;
  }
  ctx.pending_fit.reset();
  bool reported = !ctx.calibrated || force || moved(*fit, current);
  if (Result<void> written = layout::write_calibration(ctx.calibration_path, ctx.screen_key, *fit); !written)
    ctx.shared->tell_unwritten(ctx.calibration_path, files::reason(written.error()));
  ctx.calibration = std::move(*fit);
  ctx.calibrated = true;
  if (reported) report(ctx, frame, mute, force);
  return true;
}

}  // namespace quarv::quarver
