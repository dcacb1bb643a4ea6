// The recogniser's picture: a text mask, enlarged at most twice, black and
// white. An enlargement by 2 samples the mask at quarter positions, so the
// bilinear blend is worked in whole sixteenths: the same picture as a blend
// in floating point, at a fraction of the cost.
#include "desktop/x11/ocr_prepare.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quarv::x11 {
namespace {

// Light text is bright in every channel, so the least channel tells it from a
// coloured box as well as from its own dark outline.
constexpr int LIGHT_TEXT = 160;
// Dark text on a light ground (the screen reader's black-on-white masks).
constexpr int DARK_TEXT = 110;
// Enlarged up to this many pixels, and never more than twice: more only
// slows Tesseract down without reading small text any better.
constexpr double PIXEL_BUDGET = 4e6;
// A blended coverage of at least half (128 of 255) is text.
constexpr int HALF = 128;

int enlargement(const Frame& f) {
  double k = std::sqrt(PIXEL_BUDGET / (double(f.width) * f.height));
  return std::clamp(int(k), 1, 2);
}

// Coverage of text, 0 to 255, from a pixel's least channel (light text) or
// its greatest (dark text): steep, so that enlarging keeps smooth edges. Half
// coverage and more is text.
using Coverage = std::array<std::uint8_t, 256>;

Coverage coverage(bool dark_on_light) {
  Coverage c{};
  for (int v = 0; v < 256; ++v) {
    int t = dark_on_light ? 255 - v : v;
    int edge = dark_on_light ? 255 - DARK_TEXT : LIGHT_TEXT;
    c[std::size_t(v)] = std::uint8_t(std::clamp((t - edge) * 8 + 128, 0, 255));
  }
  return c;
}

// The least (or greatest) channel of each of n pixels. In blocks, the
// extreme of every three neighbouring bytes, which vectorises; each pixel's
// is the one at its first byte.
template <bool GREATEST>
void channel_extremes(const std::uint8_t* pixels, std::size_t n, std::uint8_t* out) {
  auto pick = [](std::uint8_t a, std::uint8_t b) { return GREATEST ? std::max(a, b) : std::min(a, b); };
  constexpr std::size_t BLOCK = 32;
  std::size_t i = 0;
  // Each block reads two bytes into the next pixel, which must be there.
  for (; i + BLOCK < n; i += BLOCK) {
    const std::uint8_t* q = pixels + 3 * i;
    std::array<std::uint8_t, 3 * BLOCK> e;
    for (std::size_t j = 0; j < e.size(); ++j) e[j] = pick(q[j], pick(q[j + 1], q[j + 2]));
    for (std::size_t k = 0; k < BLOCK; ++k) out[i + k] = e[3 * k];
  }
  for (; i < n; ++i) {
    const std::uint8_t* q = pixels + 3 * i;
    out[i] = pick(q[0], pick(q[1], q[2]));
  }
}

// What the text is told by: each pixel's least channel, unless most of the
// picture is light (least channel LIGHT_TEXT and more), then its greatest.
struct Channels {
  std::vector<std::uint8_t> value;
  bool dark_on_light = false;
};

Channels text_channels(const Frame& f) {
  std::size_t n = std::size_t(f.width) * f.height;
  Channels c;
  c.value.resize(n);
  channel_extremes<false>(f.pixels.data(), n, c.value.data());
  std::size_t light = 0;
  for (std::uint8_t v : c.value) light += v >= LIGHT_TEXT;
  c.dark_on_light = light * 2 > n;
  if (c.dark_on_light) channel_extremes<true>(f.pixels.data(), n, c.value.data());
  return c;
}

// Not enlarged, a pixel is text where its coverage is half or more: where
// its channel is at the edge or beyond it.
void copy_thresholded(const Channels& c, int w, int h, Prepared& p) {
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = &c.value[std::size_t(y) * w];
    std::uint8_t* out = &p.grey[std::size_t(y + p.pad) * p.width + p.pad];
    if (c.dark_on_light)
      for (int x = 0; x < w; ++x) out[x] = in[x] <= DARK_TEXT ? 0 : 255;
    else
      for (int x = 0; x < w; ++x) out[x] = in[x] >= LIGHT_TEXT ? 0 : 255;
  }
}

std::uint8_t ink(int coverage_x16) { return coverage_x16 >= HALF * 16 ? 0 : 255; }

// Output pixel 2i + 1/2 samples the mask at i + 1/4 and 2i the one at
// i - 1/4: a blend of two neighbours by 3/4 and 1/4 on each axis, edges
// repeated.
void enlarge_twice(const Channels& c, int w, int h, Prepared& p) {
  const Coverage cover = coverage(c.dark_on_light);
  std::vector<std::uint8_t> mask(c.value.size());
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = cover[c.value[i]];
  // One row blended down the column, in quarters, with a copy of its edge
  // sample at each end.
  std::vector<std::uint16_t> column(std::size_t(w) + 2);
  for (int y = 0; y < 2 * h; ++y) {
    int i = y / 2;
    bool odd = y % 2 != 0;
    int near = i, far = odd ? std::min(i + 1, h - 1) : std::max(i - 1, 0);
    const std::uint8_t* a = &mask[std::size_t(near) * w];
    const std::uint8_t* b = &mask[std::size_t(far) * w];
    for (int x = 0; x < w; ++x) column[std::size_t(x) + 1] = std::uint16_t(3 * a[x] + b[x]);
    column[0] = column[1];
    column[std::size_t(w) + 1] = column[std::size_t(w)];
    std::uint8_t* out = &p.grey[std::size_t(y + p.pad) * p.width + p.pad];
    const std::uint16_t* s = column.data() + 1;
    for (int x = 0; x < w; ++x) {
      out[2 * x] = ink(3 * s[x] + s[x - 1]);
      out[2 * x + 1] = ink(3 * s[x] + s[x + 1]);
    }
  }
}

}  // namespace

Prepared prepare(const Frame& f) {
  Channels channels = text_channels(f);
  Prepared p;
  p.scale = enlargement(f);
  p.pad = 10 * p.scale;
  int w = int(f.width), h = int(f.height);
  p.width = w * p.scale + 2 * p.pad;
  p.height = h * p.scale + 2 * p.pad;
  p.grey.assign(std::size_t(p.width) * p.height, 255);
  if (p.scale == 1)
    copy_thresholded(channels, w, h, p);
  else
    enlarge_twice(channels, w, h, p);
  return p;
}

}  // namespace quarv::x11
