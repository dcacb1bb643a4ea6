// The run's waits and clicks, and the game window they keep in front.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "base/util.h"
#include "image/picture.h"
#include "image/px.h"
#include "link/webhook.h"
#include "output/out.h"
#include "output/say.h"
#include "run/run_context.h"
#include "run/shared_state.h"
#include "vision/vision.h"

namespace quarv {
namespace {

// Longest stretch that sleep() waits before it looks at the flags again, in seconds.
constexpr double SLICE = 0.05;
constexpr double REFOCUS_NOTE_EVERY = 30;
constexpr std::uint64_t CLICK_SHOTS = 10;
constexpr double FRESH_FRAME = 1.5;

// A stop wins over a pause. Outside a battle action a paused or remote run yields nothing here, so
// waits and scrolls made then go on.
std::optional<Flow> interrupted(const SharedState& shared) {
  if (shared.stop) return Flow::Stopped;
  if (shared.in_battle && (!shared.running || shared.remote)) return Flow::Paused;
  return std::nullopt;
}

// The guards of every pointer input: FailSafe with the pointer in a corner;
// false (no input) while Roblox is gone, which brings an open game to the front.
OrFlow<bool> pointer_free(RunContext& ctx) {
  if (ctx.desktop->cursor_in_corner()) return Flow::FailSafe;
  ctx.ensure_roblox();
  return !ctx.roblox_gone;
}

// The dots of a line from (x0, y0) to (x1, y1).
void draw_line(Frame& frame, double x0, double y0, double x1, double y1) {
  // One step per pixel of the longer axis, so neighbouring dots leave no gap: a 52 pixel arm gives
  // n = 52 and 53 dots. The floor of 1 keeps a line of no length from dividing by zero.
  double n = std::max(1.0, std::ceil(std::max(std::abs(x1 - x0), std::abs(y1 - y0))));
  for (int i = 0; i <= int(n); ++i)
    picture::draw_dot(frame, std::llround(x0 + (x1 - x0) * i / n), std::llround(y0 + (y1 - y0) * i / n), 2);
}

// A third of the picture around the click, the click ringed and crossed.
Frame click_picture(const Frame& shot, double x, double y) {
  std::uint32_t w = shot.width / 3, h = shot.height / 3;
  // Near an edge the cut slides inward and keeps its size. In a shot 1920 wide, w is 640; a click
  // at x = 1900 asks for 1580, is held to 1280, and is then marked at 620 within the cut.
  double left = std::trunc(std::clamp(x - w * 0.5, 0.0, double(shot.width - w)));
  double top = std::trunc(std::clamp(y - h * 0.5, 0.0, double(shot.height - h)));
  Frame cut = px::crop(shot, {std::int32_t(left), std::int32_t(top), std::int32_t(left + w), std::int32_t(top + h)});
  double cx = x - left, cy = y - top;
  for (int k = 0; k < 112; ++k) {
    double a = 2 * std::numbers::pi * k / 112;
    picture::draw_dot(cut, std::llround(cx + 14 * std::cos(a)), std::llround(cy + 14 * std::sin(a)), 4);
  }
  draw_line(cut, cx - 26, cy, cx + 26, cy);
  draw_line(cut, cx, cy - 26, cx, cy + 26);
  return cut;
}

}  // namespace

Carry RunContext::sleep(double seconds) {
  if (std::optional<Flow> cut = interrupted(*shared)) return *cut;
  if (timings) timings->add("sleep", 0);
  double start = util::now_seconds();
  double deadline = start + seconds;
  for (double now = start; deadline > now; now = util::now_seconds()) {
    // A sleep of 0.12 s runs as about 0.05, 0.05 and 0.02, so a stop or pause cuts in within
    // roughly one slice.
    double slice = std::min(deadline - now, SLICE);
    if (slice > 0) util::sleep_seconds(slice);
    if (std::optional<Flow> cut = interrupted(*shared)) return *cut;
  }
  if (timings) timings->steps["sleep"].total += util::now_seconds() - start;
  // Also covers a sleep of zero or less, which never enters the loop.
  return interrupted(*shared);
}

Carry RunContext::click_at(double x, double y) {
  // With Roblox gone nothing is clicked and last_click stays as it was, yet the caller gets the
  // same empty result as after a click.
  if (!FLOW_TRY(pointer_free(*this))) return {};
  last_click = util::now_seconds();
  std::string_view word = platform.touch ? "tap" : "click";
  Out& out = *shared->say->out;
  out.log_line(fmt::format("    {}{} ({:.0f}, {:.0f})", "", word, x, y));
  // The counter must be tested last: it goes up only when a picture is otherwise due and the
  // number is limited. fetch_add hands back the old value, so 0 to 9 pass and the eleventh picture
  // is refused.
  if (out.is_on() && out.debug_shots && (out.unlimited_shots || out.click_shot_count.fetch_add(1) < CLICK_SHOTS)) {
    // A frame younger than 1.5 s is reused to spare a new grab. Either way the picture is from
    // before the click and shows what was aimed at.
    bool fresh = last_frame && util::now_seconds() - last_frame->at < FRESH_FRAME;
    Frame shot = fresh ? last_frame->frame : vision::grab(*this);
    out.send_log_shot(fmt::format("{} at ({:.0f}, {:.0f})", word, x, y), click_picture(shot, x, y), false);
  }
  TimedStep timed(timings, "click_at");
  desktop->click(x, y, false);
  return {};
}

// Reads the counter without raising it, so asking does not use up one of the pictures that
// click_at may send.
bool RunContext::click_pictures_wanted() const {
  if (!shared) return false;
  const Out& out = *shared->say->out;
  return out.is_on() && out.debug_shots && (out.unlimited_shots || out.click_shot_count < CLICK_SHOTS);
}

Carry RunContext::wheel(double x, double y, std::int32_t notches) {
  if (std::optional<Flow> cut = interrupted(*shared)) return *cut;
  if (!FLOW_TRY(pointer_free(*this))) return {};
  last_click = util::now_seconds();
  shared->say->out->log_line(fmt::format("    wheel {:+} at ({:.0f}, {:.0f})", notches, x, y));
  desktop->scroll(x, y, notches);
  return {};
}

Carry RunContext::swipe(double x0, double y0, double x1, double y1, double seconds) {
  if (std::optional<Flow> cut = interrupted(*shared)) return *cut;
  last_click = util::now_seconds();
  shared->say->out->log_line(fmt::format("    swipe ({:.0f}, {:.0f}) to ({:.0f}, {:.0f})", x0, y0, x1, y1));
  desktop->swipe(x0, y0, x1, y1, seconds);
  return {};
}

// Works by comparing what the desktop reports now with roblox_gone from the last call, so going
// and coming back are each told once, at the change.
void RunContext::ensure_roblox() {
  double now = util::now_seconds();
  bool in_front = desktop->roblox_in_front();
  bool open = in_front || desktop->roblox_open();
  if (open && roblox_gone) {
    roblox_gone = false;
    shared->say->status(fmt::format("  (Roblox is back, after {:.0f} min)", (now - roblox_gone_since) / 60));
  }
  if (in_front) return;
  if (open) {
    // Only the note is held to one per 30 s; the focus call below is made every time the game is
    // open but behind.
    if (now - last_refocus_note > REFOCUS_NOTE_EVERY) {
      last_refocus_note = now;
      shared->say->status("  (bringing Roblox back to the front)");
    }
    desktop->focus_roblox();
    return;
  }
  // Still gone since an earlier call: returning here keeps the start time and stops the webhook
  // from being posted at every click.
  if (roblox_gone) return;
  roblox_gone = true;
  roblox_gone_since = now;
  shared->say->status("  (Roblox isn't open: closed or crashed? Quarving goes on once it's back)");
  shared->webhook.post("orvelle: Roblox isn't open (closed or crashed?): quarving goes on once it's back.");
}

}  // namespace quarv
