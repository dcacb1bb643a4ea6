#include "shell/assets.h"

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "image/picture.h"
#include "shell/svg.h"

namespace quarv::assets {
namespace {

std::span<const std::uint8_t> bytes(std::string_view data) {
  return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
}

// The tables an OpenType file lists in its directory.
std::set<std::string> font_tables(std::string_view font) {
  std::set<std::string> tables;
  auto u16 = [&](std::size_t at) { return unsigned(std::uint8_t(font[at])) << 8 | std::uint8_t(font[at + 1]); };
  unsigned count = u16(4);
  for (unsigned i = 0; i < count && 12 + 16 * (i + 1) <= font.size(); ++i)
    tables.insert(std::string(font.substr(12 + 16 * i, 4)));
  return tables;
}

TEST(Assets, FontsAreInterAsOpenTypeWithCffOutlines) {
  for (std::string_view font : {inter_regular(), inter_medium()}) {
    ASSERT_GT(font.size(), 100'000u);
    EXPECT_EQ(font.substr(0, 4), "OTTO");  // OpenType with CFF outlines
    auto tables = font_tables(font);
    for (const char* table : {"CFF ", "cmap", "head", "hmtx", "name"}) EXPECT_TRUE(tables.count(table)) << table;
    EXPECT_NE(font.find("Inter-"), std::string_view::npos);  // the CFF font's name
  }
  EXPECT_NE(inter_regular(), inter_medium());
}

TEST(Assets, IconsAreLucidesAndDraw) {
  struct Icon {
    std::string_view svg;
    const char* name;
  };
  for (auto [svg, name] : {Icon{bug_svg(), "lucide-bug"}, Icon{folder_svg(), "lucide-folder"}, Icon{x_svg(), "lucide-x"}}) {
    EXPECT_NE(svg.find(name), std::string_view::npos) << name;
    // Text for a parser that wants a closing 0 too.
    EXPECT_EQ(svg.data()[svg.size()], '\0') << name;
    auto image = svg::render(svg, 15);
    ASSERT_TRUE(image) << name << ": " << image.error();
    int opaque = 0;
    for (std::size_t i = 3; i < image->pixels.size(); i += 4) opaque += image->pixels[i] == 255;
    EXPECT_GT(opaque, 10) << name;
  }
}

// A pixel of a decoded RGBA picture.
struct Rgba {
  int r, g, b, a;
};
Rgba at(const picture::RgbaImage& image, double fx, double fy) {
  auto x = std::uint32_t(fx * image.width), y = std::uint32_t(fy * image.height);
  const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(Assets, LogoAndIconAreThePokeBallAtTheirSizes) {
  struct Picture {
    std::string_view png;
    std::uint32_t size;
  };
  for (auto [png, size] : {Picture{logo_png(), 1024}, Picture{icon_png(), 192}}) {
    SCOPED_TRACE(size);
    auto frame = picture::decode(bytes(png));
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->width, size);
    EXPECT_EQ(frame->height, size);
    auto image = picture::decode_png_rgba(bytes(png));
    ASSERT_TRUE(image) << image.error();
    // Clear outside the ball, opaque on it.
    for (auto [x, y] : {std::pair{0.0, 0.0}, {0.99, 0.0}, {0.0, 0.99}, {0.99, 0.99}, {0.14, 0.14}})
      EXPECT_EQ(at(*image, x, y).a, 0) << x << ", " << y;
    // The red cap above, the white bowl below, the dark band beside the
    // light button in the middle.
    Rgba cap = at(*image, 0.5, 0.2), bowl = at(*image, 0.5, 0.8), band = at(*image, 0.2, 0.5),
         button = at(*image, 0.5, 0.5);
    EXPECT_EQ(cap.a, 255);
    EXPECT_GT(cap.r, 170);
    EXPECT_LT(cap.g, 90);
    EXPECT_LT(cap.b, 90);
    EXPECT_EQ(bowl.a, 255);
    EXPECT_GT(std::min({bowl.r, bowl.g, bowl.b}), 190);
    EXPECT_EQ(band.a, 255);
    EXPECT_LT(std::max({band.r, band.g, band.b}), 50);
    EXPECT_GT(std::min({button.r, button.g, button.b}), 200);
    // The rim is anti-aliased: along a row through the middle, alpha climbs
    // from 0 to 255 over a pixel or two.
    int soft = 0;
    for (std::uint32_t x = 0; x < size / 8; ++x) {
      int a = image->pixels[(std::size_t(size / 2) * size + x) * 4 + 3];
      soft += a > 0 && a < 255;
    }
    EXPECT_GE(soft, 1);
    EXPECT_LE(soft, 3);
  }
}

}  // namespace
}  // namespace quarv::assets
