// The toolkit as built for the window: Dear ImGui with its FreeType rasterizer,
// without a window or a renderer.
#include <imgui.h>
#include <imgui_freetype.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "support/text_painter.h"

namespace quarv {
namespace {

// FreeType, not ImGui's own stb_truetype, rasterizes the atlas: asked for
// monochrome glyphs (a FreeType-only flag), the glyph's pixels are all 0 or
// 255. Then one frame of text becomes draw data.
TEST(Imgui, FreeTypeBuildsTheAtlasFromAFontInMemoryAndAFrameDraws) {
  auto font_data = files::read(test::TextPainter::default_font());
  ASSERT_TRUE(font_data) << font_data.error();
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  io.Fonts->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_Monochrome;
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;
  ImFont* font =
      io.Fonts->AddFontFromMemoryTTF(font_data->data(), int(font_data->size()), 20.0f, &config);
  ASSERT_NE(font, nullptr);
  ASSERT_TRUE(io.Fonts->Build());

  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  const ImFontGlyph* glyph = font->FindGlyphNoFallback('Q');
  ASSERT_NE(glyph, nullptr);
  int inked = 0, grey = 0;
  for (int y = int(glyph->V0 * height); y < int(glyph->V1 * height); ++y)
    for (int x = int(glyph->U0 * width); x < int(glyph->U1 * width); ++x) {
      unsigned char a = pixels[y * width + x];
      inked += a == 255;
      grey += a != 0 && a != 255;
    }
  EXPECT_GT(inked, 20);
  EXPECT_EQ(grey, 0);

  io.DisplaySize = ImVec2(372, 72);
  io.DeltaTime = 1.0f / 60;
  ImGui::NewFrame();
  ImGui::GetForegroundDrawList()->AddText(font, 20.0f, ImVec2(10, 10), IM_COL32_WHITE, "Quarv");
  ImGui::Render();
  const ImDrawData* frame = ImGui::GetDrawData();
  ASSERT_TRUE(frame->Valid);
  EXPECT_EQ(frame->TotalVtxCount, 5 * 4);  // a quad for each letter
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace quarv
