#include "shell/frame.h"

#include <algorithm>
#include <utility>

namespace quarv::shell {

void measure_in_points(float pixels_per_point) {
  ImGuiIO& io = ImGui::GetIO();
  if (pixels_per_point <= 0 || pixels_per_point == 1) return;
  io.DisplaySize.x /= pixels_per_point;
  io.DisplaySize.y /= pixels_per_point;
  io.DisplayFramebufferScale = ImVec2(pixels_per_point, pixels_per_point);
  if (io.MousePos.x != -FLT_MAX) {
    io.MousePos.x /= pixels_per_point;
    io.MousePos.y /= pixels_per_point;
  }
}

void premultiply_font_atlas() {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  // The renderer asks for the same buffer when it makes the font texture.
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  for (int i = 0; i < width * height; ++i) {
    unsigned char* p = pixels + std::size_t(i) * 4;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>((p[c] * p[3] + 127) / 255);
  }
}

void premultiply_style(ImGuiStyle& style) {
  for (ImVec4& c : style.Colors) {
    c.x *= c.w;
    c.y *= c.w;
    c.z *= c.w;
  }
}

void prepare_draw_data(ImDrawData* data, ImDrawCallback set_blend) {
  for (int n = 0; n < data->CmdListsCount; ++n) {
    ImDrawList* list = data->CmdLists[n];
    for (ImDrawVert& v : list->VtxBuffer)
      if ((v.col & IM_COL32_A_MASK) == 0) v.col = 0;
    ImDrawCmd first;
    first.UserCallback = set_blend;
    list->CmdBuffer.push_front(first);
  }
}

void KeyTaps::pressed(int key, bool ctrl, bool shift, bool alt) { taps_.push_back({key, ctrl, shift, alt}); }

bool KeyTaps::hold(unsigned c) {
  if (taps_.empty() && held_.empty()) return false;
  held_.push_back(c);
  return true;
}

bool KeyTaps::show() {
  ImGuiIO& io = ImGui::GetIO();
  for (unsigned c : ready_) {
    if (utf16_) io.AddInputCharacterUTF16(ImWchar16(c));
    else io.AddInputCharacter(c);
  }
  ready_ = std::exchange(held_, {});
  for (const Tap& t : taps_) {
    if (t.key < 0 || t.key >= int(IM_ARRAYSIZE(io.KeysDown))) continue;
    io.KeysDown[t.key] = true;
    io.KeyCtrl = io.KeyCtrl || t.ctrl;
    io.KeyShift = io.KeyShift || t.shift;
    io.KeyAlt = io.KeyAlt || t.alt;
  }
  taps_.clear();
  return !ready_.empty();
}

void Repaints::at(double at) { at_ = std::min(at_, at); }

double Repaints::due() const { return now_.load() ? 0 : at_; }

void Repaints::begin_frame() {
  now_.store(false);
  at_ = NEVER;
}

}  // namespace quarv::shell
