// The pill: a dark rounded bar with the play button, a line of text, the
// webhook field and two icons, and the update banner over it. Drawn and
// handled every frame after the intro.
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "app/pill.h"
#include "app/theme.h"
#include "base/clock.h"
#include "base/util.h"
#include "process/process.h"

namespace quarv {
namespace {

using paint::Painter;
using pill::clamp01;
using pill::ease;
using pill::is_true;

}  // namespace

void App::draw_pill() {
  shell::Animations& anim = ctx->animations();
  PillFrame p;
  p.now = clock::current().elapsed();
  p.list = ImGui::GetWindowDrawList();
  ImGuiIO& io = ImGui::GetIO();

  // 1. Drag upkeep.
  if (drag_started_at && (!io.MouseDown[ImGuiMouseButton_Left] ||
                          (p.now - *drag_started_at > 0.4 && (!last_move_at || p.now - *last_move_at > 0.25))))
    drag_started_at.reset();
  // 2. The press look: up to 3 % larger around the pill's middle.
  p.press = ease(anim.boolean(*ctx, ImGui::GetID("press"), drag_started_at.has_value(), 0.18f));
  float s = 1 + 0.03f * p.press;
  p.transform = paint::Transform{s, {16 + 170 * (1 - s), 16 + 20 * (1 - s)}};
  // 3. The found look.
  bool held_find = attached() && state.value("phase", Json()) == "battle" && is_true(state, "wanted") &&
                   !is_true(state, "remote");
  p.f = anim.boolean(*ctx, ImGui::GetID("found"), held_find, 0.45f);
  p.g = pill::greys(p.f);
  // 4. The entrance: a 40-point circle that opens, then the content fades in.
  if (!shown_at) shown_at = p.now;
  p.t = float(p.now - *shown_at);
  p.alpha = ease((p.t - 0.3f) / 0.45f);
  float x = std::min(p.t / 0.55f, 1.0f) - 1;
  float g = 1 + 2.2f * x * x * x + 1.2f * x * x;
  p.w = 40 + 300 * std::min(g, 1.0f);
  // 5. The closing: the content fades, the pill slides into a dot at its
  // right end, and the dot shrinks away.
  float e = closing_since ? float(p.now - *closing_since) : 0;
  if (closing_since) {
    p.alpha = std::min(p.alpha, e <= 0.15f ? std::pow(1 - e / 0.15f, 3.0f) : 0.0f);
    p.m = 300 * std::pow(std::min(e / 0.3f, 1.0f), 3.0f);
  }
  if (p.press > 0 || p.alpha < 1) ctx->request_repaint();
  Painter pill(p.list, p.transform);
  if (closing_since && e >= 0.3f) {
    float k = 1 - std::pow(std::clamp((e - 0.3f) * 4, 0.0f, 1.0f), 3.0f);
    pill.circle({320, 20}, 20 * k, paint::faded(p.g.outline, k));
    pill.circle({320, 20}, std::max(20 * k - 1, 0.0f), paint::faded(p.g.body, k));
    if (banner) pill.circle({320, 20}, std::max(20 * k - 7, 0.0f), paint::faded(p.g.light, k));
    return;
  }
  // 6. The pill's shape, which drags the window.
  if (p.press > 0) {
    float dy = std::trunc(6 * p.press);
    pill.rect({p.m, dy, p.w, 40 + dy}, 20, paint::black(int(std::min(90 * p.press, 255.0f))), 14);
  }
  pill.rect({p.m, 0, p.w, 40}, 20, p.g.outline);
  pill.rect(p.body(), 19, p.g.body);
  // 7 and 8. The update banner, on its own layer above the pill's.
  p.list->ChannelsSplit(2);
  bool covered = draw_banner(p);
  p.list->ChannelsSetCurrent(0);
  if (!covered) draw_pill_content(p);
  p.list->ChannelsMerge();
  // The body takes the pointer where no element on it does: tested after
  // them, as ImGui gives the pointer to the first item under it. A press on
  // it takes the keyboard from the webhook editor, which then commits.
  pill::Hit shape = pill::hit_test("pill", {p.m, 0, p.w, 40}, p.transform);
  if (shape.drag_started) {
    ctx->send(shell::command::StartDrag{});
    drag_started_at = p.now;
  }
}

bool App::draw_banner(const PillFrame& p) {
  shell::Animations& anim = ctx->animations();
  if (util::env_text("QUARV_PREVIEW_UPDATE")) preview_update(p.t);
  bool visible = (banner && !quarving()) || post_update.kind != PostUpdate::Off;
  float v = anim.boolean(*ctx, ImGui::GetID("banner"), visible, 0.7f);
  float progress_target = banner ? progress : 1.0f;
  float bar = anim.value(*ctx, ImGui::GetID("banner progress"), progress_target, 0.3f);
  std::array<float, 4> h{};
  bool drawn = false;
  if (visible) {
    shown_progress = bar;
    banner_hidden.reset();
    h = {bar, bar, ease((v - 0.4f) / 0.6f), ease(v / 0.55f)};
    drawn = v > 0;
  } else if (banner_was_visible) {
    banner_hidden = BannerHidden{p.now, shown_progress, v};
  }
  if (!visible && banner_hidden) {
    float u = float(p.now - banner_hidden->at);
    if (u < 0.95f) {
      const BannerHidden& b = *banner_hidden;
      h = {b.progress * (1 - pill::ease_in_out(clamp01((u - 0.08f) / 0.45f))), b.progress,
           ease((b.visibility - 0.4f) / 0.6f) * std::pow(1 - std::min(u / 0.15f, 1.0f), 3.0f),
           ease(b.visibility / 0.55f) * std::pow(1 - clamp01((u - 0.55f) / 0.4f), 3.0f)};
      drawn = true;
    } else {
      banner_hidden.reset();
    }
  }
  banner_was_visible = visible;
  if (!drawn) return false;

  p.list->ChannelsSetCurrent(1);
  Painter layer(p.list, p.transform);
  layer.push_clip(p.body());
  layer.rect(p.body(), 19, paint::faded(paint::black(255), h[3]));
  layer.rect({p.m + 7, 7, p.w - 7, 33}, 13, paint::faded(p.g.field, 0.5f * h[2]));
  float xf = p.m + 33 + std::max(p.w - p.m - 40, 0.0f) * h[0];
  layer.rect({p.m + 7, 7, xf, 33}, 13, paint::faded(p.g.light, h[3]));
  std::string text = h[1] < 0.995f ? fmt::format("Updating  {}%", int(h[1] * 100)) : "Installing";
  ImFont* font = theme::proportional();
  paint::Point size = paint::text_size(font, theme::TEXT_SIZE, text);
  paint::Point at{(p.m + p.w) / 2 - size.x / 2, 20};
  layer.push_clip({xf, 0, p.w, 40});
  layer.text(font, theme::TEXT_SIZE, at, text, paint::faded(p.g.light, h[2]));
  layer.pop_clip();
  layer.push_clip({p.m, 0, xf, 40});
  layer.text(font, theme::TEXT_SIZE, at, text, paint::faded(paint::black(255), h[2]));
  layer.pop_clip();
  layer.pop_clip();
  ctx->request_repaint();
  return h[3] >= 1;
}

// The banner's preview: a whole update played on the pill without a
// download, then the program started again as the installer would.
void App::preview_update(float t) {
  if (marker_written_at) return;
  banner = t > 3;
  if (t > 3) progress = clamp01((t - 3.5f) * 0.25f);
  ctx->request_repaint();
  if (t <= 9.5f) return;
  snapshot_resume_state();
  write_updated_marker();
  if (std::optional<std::filesystem::path> program = services.program_path())
    (void)services.launch(main::Launch{*program, ctx->args(), {{"QUARV_PREVIEW_UPDATE", std::nullopt}}, false});
}

void App::draw_pill_content(const PillFrame& p) {
  // While the pill closes the play button fades and is clipped with the
  // rest; otherwise it stands at full opacity from the first frame.
  bool closing = closing_since.has_value();
  Painter content(p.list, p.transform, p.alpha);
  if (!closing) draw_play_button(p, Painter(p.list, p.transform));
  bool clipped = closing || p.alpha < 1;
  if (clipped) content.push_clip(p.body());
  if (closing) draw_play_button(p, content);
  if (p.alpha > 0) {
    draw_text(p, content);
    draw_icons(p, content);
    draw_webhook_field(p, content);
  }
  if (clipped) content.pop_clip();
}

}  // namespace quarv
