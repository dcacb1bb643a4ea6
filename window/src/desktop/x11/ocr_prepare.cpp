// The recogniser's picture: a text mask, enlarged at most twice, black and
// white. An enlargement by 2 samples the mask at quarter positions, so the
// bilinear blend is worked in whole sixteenths: the same picture as a blend
// in floating point, at a fraction of the cost.
#include "desktop/x11/ocr_prepare.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "desktop/cpu.h"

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

#ifdef QUARV_BYTE_SHUFFLES
// Byte k of a channel's 16 values, taken from block `block` of 16 pixels'
// 48 bytes: its index there, or -1 (a zero) where it lies in another block.
constexpr std::array<std::int8_t, 16> picks(int channel, int block) {
  std::array<std::int8_t, 16> p{};
  for (int k = 0; k < 16; ++k) {
    int at = 3 * k + channel;
    p[std::size_t(k)] = std::int8_t(at / 16 == block ? at % 16 : -1);
  }
  return p;
}

constexpr std::array<std::array<std::int8_t, 16>, 9> PICKS = {
    picks(0, 0), picks(0, 1), picks(0, 2), picks(1, 0), picks(1, 1),
    picks(1, 2), picks(2, 0), picks(2, 1), picks(2, 2)};

__attribute__((target("ssse3"))) __m128i channel_of(const __m128i* blocks, int channel) {
  auto pick = [](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(PICKS[std::size_t(i)].data())); };
  __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(blocks), pick(3 * channel));
  v = _mm_or_si128(v, _mm_shuffle_epi8(_mm_loadu_si128(blocks + 1), pick(3 * channel + 1)));
  return _mm_or_si128(v, _mm_shuffle_epi8(_mm_loadu_si128(blocks + 2), pick(3 * channel + 2)));
}

// Sixteen pixels a step, each channel gathered into a vector of its own; the
// pixels done.
template <bool GREATEST>
__attribute__((target("ssse3"))) std::size_t shuffled_extremes(const std::uint8_t* pixels, std::size_t n,
                                                               std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    auto blocks = reinterpret_cast<const __m128i*>(pixels + 3 * i);
    __m128i r = channel_of(blocks, 0), g = channel_of(blocks, 1), b = channel_of(blocks, 2);
    __m128i e = GREATEST ? _mm_max_epu8(r, _mm_max_epu8(g, b)) : _mm_min_epu8(r, _mm_min_epu8(g, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), e);
  }
  return i;
}
#endif

// The least (or greatest) channel of each of n pixels. In blocks, the
// extreme of every three neighbouring bytes, which vectorises; each pixel's
// is the one at its first byte.
template <bool GREATEST>
void channel_extremes(const std::uint8_t* pixels, std::size_t n, std::uint8_t* out) {
  auto pick = [](std::uint8_t a, std::uint8_t b) { return GREATEST ? std::max(a, b) : std::min(a, b); };
  constexpr std::size_t BLOCK = 32;
  std::size_t i = 0;
#ifdef QUARV_BYTE_SHUFFLES
  if (desktop::has_byte_shuffles()) i = shuffled_extremes<GREATEST>(pixels, n, out);
#endif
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
  Pixels value;  // every one written before it is read
  bool dark_on_light = false;
};

// Counted in runs short enough for a byte-sized count, which vectorises
// without widening every value.
std::size_t count_light(const Pixels& values) {
  constexpr std::size_t RUN = 240;
  std::size_t total = 0;
  for (std::size_t i = 0; i < values.size(); i += RUN) {
    std::uint8_t run = 0;
    std::size_t end = std::min(values.size(), i + RUN);
    for (std::size_t j = i; j < end; ++j) run = std::uint8_t(run + (values[j] >= LIGHT_TEXT));
    total += run;
  }
  return total;
}

Channels text_channels(const Frame& f) {
  std::size_t n = std::size_t(f.width) * f.height;
  Channels c;
  c.value.resize(n);
  channel_extremes<false>(f.pixels.data(), n, c.value.data());
  c.dark_on_light = count_light(c.value) * 2 > n;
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
