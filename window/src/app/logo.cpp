#include "app/logo.h"

#include <span>

#include "image/picture.h"
#include "shell/assets.h"

namespace quarv::logo {
namespace {

constexpr std::uint64_t KEY = 0x6c6f676f00000000;  // "logo", beside the icons' keys

shell::Image premultiplied(const picture::RgbaImage& picture) {
  shell::Image image = shell::image_of(picture);
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c) image.rgba[i + c] = std::uint8_t((image.rgba[i + c] * image.rgba[i + 3] + 127) / 255);
  return image;
}

// Half the size, each pixel the mean of four: right for premultiplied colours.
shell::Image halved(const shell::Image& big) {
  shell::Image small{{}, std::max(big.width / 2, 1), std::max(big.height / 2, 1)};
  small.rgba.resize(std::size_t(small.width) * small.height * 4);
  for (int y = 0; y < small.height; ++y)
    for (int x = 0; x < small.width; ++x)
      for (int c = 0; c < 4; ++c) {
        auto at = [&](int bx, int by) {
          bx = std::min(bx, big.width - 1);
          by = std::min(by, big.height - 1);
          return int(big.rgba[(std::size_t(by) * big.width + bx) * 4 + c]);
        };
        int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
        small.rgba[(std::size_t(y) * small.width + x) * 4 + c] = std::uint8_t((sum + 2) / 4);
      }
  return small;
}

}  // namespace

ImTextureID texture(shell::Shell& shell, float points) {
  auto& cache = shell.texture_cache();
  // The sizes 1024, 512, ... 32 are made together, once; the smallest that
  // still has a texel for every pixel drawn is used (no more than halved by
  // the renderer's filter).
  if (!cache.contains(KEY)) {
    cache.emplace(KEY, nullptr);
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(assets::logo_png().data()), assets::logo_png().size());
    Result<picture::RgbaImage> picture = picture::decode_png_rgba(bytes);
    if (!picture) return nullptr;
    shell::Image level = premultiplied(*picture);
    for (int size = level.width; size >= 32; size /= 2) {
      cache[KEY | std::uint32_t(size)] = shell.texture(level);
      level = halved(level);
    }
    cache[KEY] = cache[KEY | std::uint32_t(picture->width)];
  }
  float pixels = points * shell.pixels_per_point();
  ImTextureID chosen = cache[KEY];
  for (int size = 32; size <= 4096; size *= 2) {
    auto at = cache.find(KEY | std::uint32_t(size));
    if (at != cache.end() && size >= pixels) return at->second;
    if (at != cache.end()) chosen = at->second;
  }
  return chosen;
}

}  // namespace quarv::logo
