#include "app/icons.h"

#include <cmath>

#include "shell/assets.h"
#include "shell/svg.h"

namespace quarv::icons {
namespace {

std::string_view document(Icon icon) {
  switch (icon) {
    case Icon::Bug:
      return assets::bug_svg();
    case Icon::Folder:
      return assets::folder_svg();
    case Icon::X:
      break;
  }
  return assets::x_svg();
}

// The texture of the icon at a whole number of pixels, made once.
ImTextureID texture(shell::Shell& shell, Icon icon, int pixels) {
  std::uint64_t key = (std::uint64_t(icon) << 32) | std::uint32_t(pixels);
  auto& cache = shell.texture_cache();
  if (auto at = cache.find(key); at != cache.end()) return at->second;
  // White, premultiplied by the strokes' coverage: the tint multiplies it.
  Result<picture::RgbaImage> drawn = svg::render(document(icon), std::uint32_t(pixels));
  ImTextureID id = drawn ? shell.texture(shell::image_of(*drawn)) : nullptr;
  cache.emplace(key, id);
  return id;
}

}  // namespace

void draw(shell::Shell& shell, paint::Painter& painter, Icon icon, paint::Point centre, float size, paint::Colour tint) {
  // Whole screen pixels from a whole pixel on, each texel on one pixel, so
  // that the strokes stay sharp at every scale.
  float ppp = shell.pixels_per_point();
  int pixels = int(std::lround(size * painter.transform().scale * ppp));
  if (pixels <= 0) return;
  float side = pixels / ppp;
  paint::Point at = painter.transform().apply(centre);
  float left = std::round((at.x - side / 2) * ppp) / ppp, top = std::round((at.y - side / 2) * ppp) / ppp;
  painter.image_on_screen(texture(shell, icon, pixels), {left, top, left + side, top + side}, tint);
}

}  // namespace quarv::icons
