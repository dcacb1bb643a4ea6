#include "image/px.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/prefetch.h"

namespace quarv::px {
namespace {

// A red patch lower than this is never the Mute button.
constexpr std::int32_t MUTE_MIN_HEIGHT = 12;

struct WhiteAndRed {
  std::uint64_t white = 0, red = 0, total = 0;
};

// The white and the red pixels of the clamped rectangle, counted in one pass.
// Every look of a battle counts its Mute hint: the rows go sixteen pixels at
// a time, testing at every byte and keeping the tests that start a pixel, a
// loop of fixed length over plain bytes that the compiler turns into vector
// instructions. A test reads three bytes, so a run of sixteen reads two bytes
// into the next pixel, which the rectangle must still hold.
WhiteAndRed count_white_and_red(const Frame& frame, PixelRect rect) {
  rect = clamp_rect(rect, frame.width, frame.height);
  WhiteAndRed c;
  auto width = std::size_t(rect.width());
  for (std::int32_t y = rect.y0; y < rect.y1; ++y) {
    const std::uint8_t* row = frame.at(std::uint32_t(rect.x0), std::uint32_t(y));
    std::size_t x = 0;
    for (; x + 17 <= width; x += 16) {
      const std::uint8_t* b = row + 3 * x;
      std::uint8_t whites = 0, reds = 0;
      for (int i = 0; i < 48; ++i) {
        bool starts_pixel = i % 3 == 0;
        whites += starts_pixel & white(b + i);
        reds += starts_pixel & red(b + i);
      }
      c.white += whites;
      c.red += reds;
    }
    for (; x < width; ++x) {
      c.white += white(row + 3 * x) ? 1 : 0;
      c.red += red(row + 3 * x) ? 1 : 0;
    }
  }
  c.total = std::uint64_t(rect.width()) * std::uint64_t(rect.height());
  return c;
}

#ifdef __SSE2__
// The pixels that start at one of the 16 bytes at `b`: all ones where the
// pixel there is red. Bytes compare as signed, so each is flipped first.
__m128i red_starts(const std::uint8_t* b) {
  const __m128i flip = _mm_set1_epi8(char(0x80));
  auto flipped = [&](const std::uint8_t* at) {
    return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), flip);
  };
  __m128i r = _mm_cmpgt_epi8(flipped(b), _mm_set1_epi8(char(150 ^ 0x80)));
  __m128i g = _mm_cmplt_epi8(flipped(b + 1), _mm_set1_epi8(char(50 ^ 0x80)));
  __m128i bl = _mm_cmplt_epi8(flipped(b + 2), _mm_set1_epi8(char(50 ^ 0x80)));
  return _mm_and_si128(r, _mm_and_si128(g, bl));
}
#endif

}  // namespace

// Between battles every look searches the whole screen, whose searched rows
// hold almost no red: they go sixteen pixels (three vectors) at a time. The
// tests at every byte are kept where a pixel starts; the last reads two bytes
// into the next pixel, which the row must still hold. The frame came from
// the capture's stores that bypass the caches, so each searched row is
// asked for 1 KB ahead of the search.
std::int32_t first_red(const Frame& frame, std::int32_t x, std::int32_t end, std::int32_t y) {
  const std::uint8_t* p = frame.at(std::uint32_t(x), std::uint32_t(y));
#ifdef __SSE2__
  // Byte i of the 48 starts a pixel when i % 3 == 0.
  const __m128i starts[3] = {_mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1),
                             _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0),
                             _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0)};
  for (; x + 17 <= end; x += 16, p += 48) {
    util::prefetch_ahead(p, 1024);
    __m128i any = _mm_setzero_si128();
    for (int k = 0; k < 3; ++k) any = _mm_or_si128(any, _mm_and_si128(red_starts(p + 16 * k), starts[k]));
    if (_mm_movemask_epi8(any)) break;
  }
#endif
  for (; x < end; ++x, p += 3)
    if (red(p)) return x;
  return end;
}

PixelRect clamp_rect(PixelRect r, std::uint32_t width, std::uint32_t height) {
  auto w = std::int32_t(std::min<std::uint32_t>(width, INT32_MAX));
  auto h = std::int32_t(std::min<std::uint32_t>(height, INT32_MAX));
  PixelRect c;
  c.x0 = std::clamp(r.x0, 0, w);
  c.x1 = std::clamp(r.x1, c.x0, w);
  c.y0 = std::clamp(r.y0, 0, h);
  c.y1 = std::clamp(r.y1, c.y0, h);
  return c;
}

PixelRect frame_rect(const Frame& frame) {
  return clamp_rect({0, 0, INT32_MAX, INT32_MAX}, frame.width, frame.height);
}

Frame crop(const Frame& frame, PixelRect rect) {
  PixelRect r = clamp_rect(rect, frame.width, frame.height);
  Frame out(std::uint32_t(r.width()), std::uint32_t(r.height()));
  if (out.empty()) return out;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    std::memcpy(out.at(0, std::uint32_t(y - r.y0)), frame.at(std::uint32_t(r.x0), std::uint32_t(y)),
                std::size_t(r.width()) * 3);
  return out;
}

Mask red_mask(const Frame& frame, PixelRect rect) { return mask_where(frame, rect, red); }

bool is_mute_button(const Frame& frame, PixelRect rect) {
  if (rect.height() < MUTE_MIN_HEIGHT) return false;
  double ratio = double(rect.width()) / double(rect.height());
  if (!(ratio > 2.6 && ratio < 4.2)) return false;
  // Off the frame there are no pixels: no button.
  WhiteAndRed c = count_white_and_red(frame, rect);
  if (c.total == 0) return false;
  double w = double(c.white) / double(c.total);
  return w > 0.05 && w < 0.4 && double(c.red) / double(c.total) > 0.6;
}

std::optional<PixelRect> find_mute_button(const Frame& frame, std::optional<PixelRect> hint) {
  if (hint && is_mute_button(frame, *hint)) return hint;
  auto reds = [](const std::uint8_t* p) { return red(p); };
  auto next = [&](std::int32_t x, std::int32_t end, std::int32_t y) { return first_red(frame, x, end, y); };
  for (const Blob& b : find_tall_blobs(frame, frame_rect(frame), reds, MUTE_MIN_HEIGHT, next))
    if (is_mute_button(frame, b.rect())) return b.rect();
  return std::nullopt;
}

namespace {

// The value at `rank` (from 0, ascending) of one channel.
int value_at(const std::array<std::uint64_t, 256>& bins, std::uint64_t rank) {
  std::uint64_t seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += bins[v];
    if (seen > rank) return v;
  }
  return 255;
}

}  // namespace

std::optional<std::array<double, 3>> histogram_median(const Histograms& h) {
  if (h.count == 0) return std::nullopt;
  std::array<double, 3> m;
  for (int c = 0; c < 3; ++c) {
    if (h.count % 2 == 1)
      m[c] = value_at(h.bins[c], h.count / 2);
    else
      m[c] = (value_at(h.bins[c], h.count / 2 - 1) + value_at(h.bins[c], h.count / 2)) / 2.0;
  }
  return m;
}

}  // namespace quarv::px
