// The pill's elements: the play button, its text, the folder and close icons
// and the webhook field.
#include <cmath>
#include <string>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/app.h"
#include "app/icons.h"
#include "app/pill.h"
#include "app/theme.h"
#include "base/files.h"
#include "base/util.h"
#include "link/web.h"

namespace quarv {
namespace {

using paint::Painter;
using Vec = paint::Point;
using pill::ease;
using pill::Hit;

// A button's scale: pressed in while held, a little larger while hovered.
float button_scale(shell::Shell& shell, const char* id, const Hit& hit) {
  // Held is tested first, as a held button is usually hovered too. The value is eased, so a change
  // of target doesn't make the button jump.
  float target = hit.held ? 0.9f : hit.hovered ? 1.07f : 1.0f;
  return shell.animations().value(shell, ImGui::GetID(id), target, 0.12f);
}

// The website's address for the code link: QUARV_SITE exactly as it is set.
std::string site_for_link() { return util::env_text("QUARV_SITE").value_or(std::string(web::DEFAULT_SITE)); }

// A watch run is left out: draw_text shows neither a code nor the waiting dots for it.
bool runs_with_code(std::string_view mode) { return mode == "quarv" || mode == "debug"; }

}  // namespace

// Takes its painter by value because the caller chooses it: full opacity normally, the fading and
// clipped content painter while the pill closes.
void App::draw_play_button(const PillFrame& p, Painter painter) {
  shell::Animations& anim = ctx->animations();
  Hit hit = pill::hit_test("play", {7, 7, 33, 33}, p.transform);
  float sb = button_scale(*ctx, "play scale", hit);
  painter.circle({20, 20}, 13 * sb, hit.hovered ? p.g.mid : p.g.light);
  pill::pointing_hand(hit);
  // The triangle turns into the stop square as the run quarves, and gives its
  // place to the bug while debug mode is on.
  float d = ease(anim.boolean(*ctx, ImGui::GetID("debug look"), debug, 0.3f));
  float k = 1 - d;
  float q = ease(anim.boolean(*ctx, ImGui::GetID("running look"), quarving(), 0.25f));
  float scale = k * sb;
  if (scale > 0) {
    // Four corners serve both shapes. At q = 0 the two right ones meet at (5.5, 0), giving the
    // triangle; at q = 1 they are (4, -4) and (4, 4) and the left ones (-4, -4) and (-4, 4), an
    // 8-point square. Values between morph one into the other.
    const Vec glyph[] = {{-3 - q, q - 5}, {5.5f - 1.5f * q, -4 * q}, {5.5f - 1.5f * q, 4 * q}, {-3 - q, 5 - q}};
    Vec points[4];
    for (int i = 0; i < 4; ++i) points[i] = {20 + glyph[i].x * scale, 20 + glyph[i].y * scale};
    painter.convex(points, paint::faded(p.g.body, k));
  }
  // The bug grows from half size as the glyph shrinks with k, so both are visible halfway through
  // the change.
  if (d > 0) icons::draw(*ctx, painter, icons::Icon::Bug, {20, 20}, 15 * (0.5f + 0.5f * d) * sb, paint::faded(p.g.body, d));

  // The secondary click comes before the preview test, since toggle_debug handles the preview
  // itself. In a preview the primary click does nothing.
  if (hit.secondary) return toggle_debug();
  if (!hit.primary || util::env_text("QUARV_PREVIEW")) return;
  // With a run there, the button pauses or resumes it and doesn't end it; only without one is a
  // run started.
  if (SharedState* run = current_run()) run->toggle_pause();
  else if (!simulated_run) start_run(util::env_text("QUARV_WATCH") ? "watch" : "quarv", false);
}

void App::draw_text(const PillFrame& p, Painter& painter) {
  std::string text;
  // Without a run the line shows the last status, such as a failed start; with one it shows the
  // code, which may still be empty.
  if (!attached()) text = status ? std::string(*status) : "";
  else if (runs_with_code(mode)) text = code;
  // Only the code itself is a link. A status is drawn in the plain colour and ignores clicks.
  bool link = !text.empty() && text == code;
  ImFont* font = theme::code();
  float x = p.text_x();
  if (!text.empty()) {
    Vec size = paint::text_size(font, theme::TEXT_SIZE, text);
    Hit hit = pill::hit_test("text", {x - 4, 20 - size.y / 2 - 4, x + size.x + 4, 20 + size.y / 2 + 4}, p.transform);
    paint::Colour colour = !link ? p.g.mid : (hit.hovered || p.f > 0.5f) ? p.g.light : pill::CODE_LINK;
    painter.text(font, theme::TEXT_SIZE, {x, 20}, text, colour);
    if (link) {
      pill::pointing_hand(hit);
      if (hit.primary) services.open(site_for_link() + "/app");
    }
    return;
  }
  // Reached with no text to show. The dots need a real run in a mode that has a code, so an idle
  // window doesn't keep repainting for them.
  if (!runs_with_code(mode) || !run_handle || simulated_run) return;
  // Three breathing dots while the run has no code to show yet.
  for (int i = 0; i < 3; ++i) {
    // Brightness swings between 0.35 and 1. Each dot trails the one before by 0.8 of a radian,
    // which at 4 radians a second is 0.2 s, so the wave runs from left to right.
    float b = 0.35f + 0.65f * (0.5f + 0.5f * std::sin(4 * p.t - 0.8f * i));
    painter.circle({x + 3 + 9.0f * i, 20}, 2.2f, paint::faded(p.g.mid, b));
  }
  // They move slowly: 30 frames a second are smooth enough.
  ctx->repaint_after(1.0 / 30);
}

void App::draw_icons(const PillFrame& p, Painter& painter) {
  struct Button {
    const char* id;
    const char* scale_id;
    icons::Icon icon;
    float x;
    float size;
  };
  // Centres 32 apart with a half width of 13 leave the hit boxes at 275 to 301 and 307 to 333, so
  // they don't overlap.
  const Button buttons[] = {{"folder", "folder scale", icons::Icon::Folder, 288, 15},
                            {"close", "close scale", icons::Icon::X, 320, 13}};
  for (const Button& b : buttons) {
    Hit hit = pill::hit_test(b.id, {b.x - 13, 7, b.x + 13, 33}, p.transform);
    float si = button_scale(*ctx, b.scale_id, hit);
    painter.circle({b.x, 20}, 13 * si, hit.hovered ? p.g.hover : p.g.field);
    icons::draw(*ctx, painter, b.icon, {b.x, 20}, b.size * si, hit.hovered ? p.g.light : pill::icon_tint(p.f));
    pill::pointing_hand(hit);
    if (!hit.primary) continue;
    if (b.icon == icons::Icon::Folder) {
      services.open(files::utf8(data_dir));
    } else {
      // The run is told to shut down before close() starts the animation, so it can already wind
      // down while the pill closes.
      simulated_run = false;
      if (SharedState* run = current_run()) run->shutdown();
      close();
    }
  }
}

void App::draw_webhook_field(const PillFrame& p, Painter& painter) {
  float x = p.text_x();
  paint::Rect field{x + 70, 7, 267, 33};
  painter.rect(field, 13, p.g.field);
  ImGuiStorage* storage = ImGui::GetStateStorage();
  ImGuiID editor = ImGui::GetID("webhook editor");
  // ImGui's storage remembers under editor + 1 whether the editor was open at the last draw.
  // Reading before writing shows the frame in which it opens, the only one that should take the
  // focus.
  bool shown_before = storage->GetBool(editor + 1);
  storage->SetBool(editor + 1, editing_webhook);
  if (editing_webhook) {
    // The text input is ImGui's own widget and knows nothing of the painter's transform or
    // opacity, so the area is transformed here and the fade goes into its text colour.
    paint::Rect area = p.transform.apply(paint::Rect{x + 81, 9, 256, 31});
    ImGui::PushFont(theme::proportional());
    ImGui::PushStyleColor(ImGuiCol_Text, paint::packed(paint::faded(p.g.light, p.alpha)));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, (area.height() - theme::TEXT_SIZE) / 2));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    ImGui::SetCursorScreenPos(ImVec2(area.left, area.top));
    ImGui::SetNextItemWidth(area.width());
    // The focus asked for by the click comes with the next frame, which is
    // asked for: the first key typed must find the editor ready.
    if (!shown_before) {
      ImGui::SetKeyboardFocusHere();
      ctx->request_repaint();
    }
    ImGui::PushID(int(editor));
    ImGui::InputText("##webhook", &webhook_edit);
    ImGui::PopID();
    // Must be asked before any other item is submitted, as it speaks of the last one.
    bool left = ImGui::IsItemDeactivated();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    // Escape puts the saved text back before the commit below, so leaving the editor that way
    // commits the old value and drops the edit.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) webhook_edit = webhook_saved;
    if (left) commit_webhook();
    return;
  }
  double now = p.now;
  if (note && now - note->at >= 2.5) note.reset();
  std::string_view label = webhook_saved.empty() ? "Discord webhook" : "Webhook on";
  if (note) {
    label = note->text;
    // A repaint is asked for while the note stands, so that it goes away shortly after its 2.5 s
    // even when the user does nothing.
    ctx->repaint_after(0.3);
  }
  painter.text(theme::proportional(), theme::TEXT_SIZE, {x + 81, 20}, label, p.g.mid);
  Hit hit = pill::hit_test("webhook", field, p.transform);
  if (hit.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  if (hit.primary) {
    editing_webhook = true;
    // Editing starts from the saved address, so a click into the field and out again leaves the
    // text as it was.
    webhook_edit = webhook_saved;
    ctx->request_repaint();
  }
}

}  // namespace quarv
