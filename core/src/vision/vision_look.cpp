// Screenshots, the Mute button on them and the progress lines.
#include <fmt/format.h>

#include "base/util.h"
#include "image/px.h"
#include "output/say.h"
#include "run/run_context.h"
#include "run/shared_state.h"
#include "vision/vision.h"

namespace quarv::vision {
namespace {

Look look_with_mute(const RunContext& ctx, Frame frame, std::optional<PixelRect> mute) {
  Look look{std::move(frame), std::nullopt};
  if (mute) look.layout = Layout(ctx.calibration, *mute);
  return look;
}

}  // namespace

void select_screen(RunContext& ctx, std::uint32_t width, std::uint32_t height) {
  std::string key = layout::screen_key(width, height);
  if (key == ctx.screen_key) return;
  ctx.pending_fit.reset();
  std::optional<Calibration> entry = layout::load_entry(ctx.calibration_path, key);
  ctx.calibration = entry.value_or(Calibration{});
  ctx.calibrated = entry.has_value();
  ctx.screen_key = std::move(key);
}

Frame grab(RunContext& ctx) {
  Frame frame;
  {
    TimedStep timed(ctx.timings, std::string(GRAB_STEP));
    frame = ctx.desktop->screenshot();
  }
  // Only a click's picture for the website log reads the last frame; the
  // copy of every frame is made only while such pictures may still go.
  if (ctx.click_pictures_wanted())
    ctx.last_frame = FrameAt{frame, util::now_seconds()};
  else
    ctx.last_frame.reset();
  return frame;
}

Look look(RunContext& ctx, std::optional<PixelRect> hint) {
  Frame frame = grab(ctx);
  select_screen(ctx, frame.width, frame.height);
  std::optional<PixelRect> mute = find_mute(ctx, frame, hint);
  Look seen = look_with_mute(ctx, std::move(frame), mute);
  // A touch desktop taps the chat button itself, so it is told where it is.
  if (ctx.platform.touch && seen.layout && px::battle_menu_up(seen.frame, *seen.layout))
    if (std::optional<PixelRect> chat = px::find_chat_button(seen.frame))
      ctx.desktop->chat_button_seen(*chat);
  return seen;
}

Look look_at_picture(RunContext& ctx, const Frame& frame) {
  select_screen(ctx, frame.width, frame.height);
  return look_with_mute(ctx, frame, find_mute(ctx, frame, std::nullopt));
}

std::optional<PixelRect> find_mute(RunContext& ctx, const Frame& frame,
                                   std::optional<PixelRect> hint) {
  TimedStep timed(ctx.timings, std::string(FIND_MUTE_STEP));
  return px::find_mute_button(frame, hint);
}

void trace(RunContext& ctx, std::string_view message) {
  std::string line =
      ctx.timings ? fmt::format("    +{:>6.2f}  {}", util::now_seconds() - ctx.timings->started, message)
                  : fmt::format("    {}", message);
  ctx.shared->say->say(line);
}

std::uint32_t bright_percent(std::span<const std::uint8_t> pixels) {
  std::size_t count = pixels.size() / 3;
  std::uint64_t bright = 0;
  for (std::size_t i = 0; i < count; i += 97) {
    const std::uint8_t* p = &pixels[i * 3];
    if (int(p[0]) + p[1] + p[2] > 30) ++bright;
  }
  return std::uint32_t(bright * 100 / (count / 97 + 1));
}

}  // namespace quarv::vision
