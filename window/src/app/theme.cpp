#include "app/theme.h"

#include <imgui_freetype.h>

#include "shell/assets.h"
#include "shell/frame.h"

namespace quarv::theme {
namespace {

// Latin with its accents and the general punctuation: the texts of the pill,
// and what a webhook address or a pasted text may hold.
const ImWchar GLYPHS[] = {0x0020, 0x024F, 0x2000, 0x206F, 0x20AC, 0x20AC, 0};

ImFont* add(std::string_view font, float pixels) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  if (font.empty()) {
    ImFontConfig fallback;
    fallback.SizePixels = pixels;
    return atlas->AddFontDefault(&fallback);
  }
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;  // the program's own bytes, never freed
  return atlas->AddFontFromMemoryTTF(const_cast<char*>(font.data()), int(font.size()), pixels, &config, GLYPHS);
}

}  // namespace

void use_fonts(float pixels_per_point) {
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  float pixels = TEXT_SIZE * pixels_per_point;
  io.FontDefault = add(assets::inter_regular(), pixels);
  add(assets::inter_medium(), pixels);
  // Drawn at the screen's resolution, laid out in points.
  io.FontGlobalScale = 1 / pixels_per_point;
}

ImFont* proportional() { return ImGui::GetIO().Fonts->Fonts[0]; }
ImFont* code() { return ImGui::GetIO().Fonts->Fonts[1]; }

void use_style() {
  ImGuiStyle& style = ImGui::GetStyle();
  ImGui::StyleColorsDark(&style);
  style.Colors[ImGuiCol_WindowBg].w = 0;
  style.Colors[ImGuiCol_ChildBg].w = 0;
  style.Colors[ImGuiCol_TextSelectedBg] = ImVec4(85 / 255.f, 85 / 255.f, 85 / 255.f, 1);
  shell::premultiply_style(style);
}

}  // namespace quarv::theme
