#pragma once
// Pixel tests: what the game shows, decided from a frame's pixels. All are pure
// functions that read the frame in place; rectangles are clamped to the frame
// before any pixel is read.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/frame.h"
#include "base/rect.h"
#include "image/layout.h"

namespace quarv {

// A yes/no grid over a rectangle of a frame: bit (i, j) stands for screen
// pixel (x0 + i, y0 + j). One byte per bit.
struct Mask {
  std::vector<std::uint8_t> bits;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;

  bool at(std::uint32_t i, std::uint32_t j) const { return bits[std::size_t(j) * width + i] != 0; }
};

// A connected patch of a mask's true pixels: its bounding box in screen pixels
// (x1, y1 exclusive) and its pixel count.
struct Blob {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::uint64_t count = 0;

  std::int32_t width() const { return x1 - x0; }
  std::int32_t height() const { return y1 - y0; }
  PixelRect rect() const { return {x0, y0, x1, y1}; }
  bool operator==(const Blob&) const = default;
};

struct MenuButton {
  std::string_view name;
  RefRect box;
  Rgb colour;  // its colour in the default theme
};

// Per-channel counts of chosen pixels.
struct Histograms {
  std::array<std::array<std::uint64_t, 256>, 3> bins{};
  std::uint64_t count = 0;

  void add(const std::uint8_t* rgb) {
    ++bins[0][rgb[0]];
    ++bins[1][rgb[1]];
    ++bins[2][rgb[2]];
    ++count;
  }
};

namespace px {

inline constexpr std::array<MenuButton, 4> BATTLE_MENU_BUTTONS{{
    {"fight", {305, 1025, 655, 1115}, {210, 219, 189}},
    {"switch", {668, 1025, 1020, 1115}, {145, 170, 157}},
    {"bag", {1030, 1025, 1383, 1115}, {61, 92, 111}},
    {"run", {1393, 1025, 1745, 1115}, {26, 51, 66}},
}};

// The enemy's info box on the reference canvas, as its reader and the layout
// drawing place it: the whole box, the upper rows of its reskin and gradient
// lines, and where its shiny and tint marks show.
inline constexpr RefRect ENEMY_BOX{370, 317, 890, 535};
inline constexpr RefRect RESKIN_ROW{410, 435, 870, 487};
inline constexpr RefRect GRADIENT_ROW{430, 487, 830, 535};
inline constexpr RefRect MARK_AREA{395, 425, 525, 490};

// Areas of the pixel tests, on the reference canvas.
inline constexpr RefRect ENEMY_BOX_AREA{370, 317, 882, 487};
inline constexpr RefRect CHAT_AREA{80, 140, 270, 560};
inline constexpr Rgb DEFAULT_BOX_COLOUR{143, 143, 143};

// Pixel classes.
inline bool dark_grey(const std::uint8_t* p) {
  int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
  return hi >= 15 && hi <= 60 && hi - lo < 12;
}
inline bool white(const std::uint8_t* p) { return std::min({p[0], p[1], p[2]}) > 200; }
inline bool red(const std::uint8_t* p) { return p[0] > 150 && p[1] < 50 && p[2] < 50; }
inline bool bright(const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}) > 90; }
// Every channel within `tolerance` of the colour, the tolerance itself included.
inline bool near(const std::uint8_t* p, const Rgb& c, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(int(p[i]) - c[i]) > tolerance) return false;
  return true;
}

PixelRect clamp_rect(PixelRect rect, std::uint32_t width, std::uint32_t height);
// The whole frame as a rectangle.
PixelRect frame_rect(const Frame& frame);

// Calls f(pixel) for every pixel of the clamped rectangle, row by row.
template <class F>
void for_each_pixel(const Frame& frame, PixelRect rect, F&& f) {
  rect = clamp_rect(rect, frame.width, frame.height);
  for (std::int32_t y = rect.y0; y < rect.y1; ++y) {
    const std::uint8_t* p = frame.at(std::uint32_t(rect.x0), std::uint32_t(y));
    for (std::int32_t x = rect.x0; x < rect.x1; ++x, p += 3) f(p);
  }
}

// The share of the rectangle's pixels that `pred` accepts; 0 without pixels.
template <class Pred>
double share(const Frame& frame, PixelRect rect, Pred&& pred) {
  std::uint64_t hits = 0, total = 0;
  for_each_pixel(frame, rect, [&](const std::uint8_t* p) {
    hits += pred(p) ? 1 : 0;
    ++total;
  });
  return total == 0 ? 0.0 : double(hits) / double(total);
}

// A mask over the clamped rectangle, true where `pred` accepts the pixel.
template <class Pred>
Mask mask_where(const Frame& frame, PixelRect rect, Pred&& pred) {
  rect = clamp_rect(rect, frame.width, frame.height);
  Mask m{{}, std::uint32_t(rect.width()), std::uint32_t(rect.height()), rect.x0, rect.y0};
  m.bits.resize(std::size_t(m.width) * m.height);
  std::uint8_t* bit = m.bits.data();
  for_each_pixel(frame, rect, [&](const std::uint8_t* p) { *bit++ = pred(p) ? 1 : 0; });
  return m;
}

namespace blobs_detail {

// Follows the runs of accepted pixels of one patch after another, each run
// once: find_tall_blobs' bookkeeping. A run is {start, end, row}.
class Tracer {
 public:
  using Run = std::array<std::int32_t, 3>;
  bool seen(const Run& run) const;
  void start(const Run& run);  // a new patch from its first run
  void add(const Run& run);    // a run touching the patch, unless seen
  std::optional<Run> next();   // a run of the patch whose neighbours are not looked at yet
  void finish(std::int32_t min_height);  // keeps the patch when it is tall enough
  std::vector<Blob> blobs();   // the kept patches, in find_blobs' order

 private:
  std::unordered_set<std::uint64_t> seen_;
  std::vector<Run> todo_;
  Blob blob_;
  std::array<std::int32_t, 2> first_{};  // row and start of the patch's first run
  std::vector<std::pair<std::array<std::int32_t, 2>, Blob>> kept_;
};

}  // namespace blobs_detail

// Connected patches (pixels sharing an edge), ordered by their topmost row,
// then by the left end of their first run in it.
std::vector<Blob> find_blobs(const Mask& mask);

// The patches of `pred` pixels in the clamped rectangle that are at least
// `min_height` rows tall, as find_blobs orders them: the same patches that
// find_blobs(mask_where(...)) gives with the shorter ones left out. Such a
// patch crosses every row of its height, so only every min_height-th row is
// searched and each patch met there is followed to its end. `next(x, end, y)`
// is the first x in [x, end) of row y whose pixel `pred` accepts, else end: a
// faster way through the searched rows than trying `pred` on each pixel.
template <class Pred, class Next>
std::vector<Blob> find_tall_blobs(const Frame& frame, PixelRect rect, Pred&& pred, std::int32_t min_height,
                                  Next&& next) {
  rect = clamp_rect(rect, frame.width, frame.height);
  auto is = [&](std::int32_t x, std::int32_t y) { return pred(frame.at(std::uint32_t(x), std::uint32_t(y))); };
  // The run of accepted pixels through (x, y), as [start, end).
  auto run_at = [&](std::int32_t x, std::int32_t y) {
    std::int32_t start = x, end = x + 1;
    while (start > rect.x0 && is(start - 1, y)) --start;
    while (end < rect.x1 && is(end, y)) ++end;
    return std::array<std::int32_t, 3>{start, end, y};
  };
  blobs_detail::Tracer tracer;
  std::int32_t step = std::max(min_height, 1);
  for (std::int32_t y = rect.y0; y < rect.y1; y += step)
    for (std::int32_t x = rect.x0; (x = next(x, rect.x1, y)) < rect.x1; ++x) {
      auto first = run_at(x, y);
      if (tracer.seen(first)) {
        x = first[1];
        continue;
      }
      tracer.start(first);
      while (auto run = tracer.next()) {
        auto [start, end, row] = *run;
        for (std::int32_t ny : {row - 1, row + 1}) {
          if (ny < rect.y0 || ny >= rect.y1) continue;
          for (std::int32_t nx = start; nx < end; ++nx)
            if (is(nx, ny)) {
              auto touching = run_at(nx, ny);
              tracer.add(touching);
              nx = touching[1];
            }
        }
      }
      tracer.finish(min_height);
      x = first[1];
    }
  return tracer.blobs();
}

template <class Pred>
std::vector<Blob> find_tall_blobs(const Frame& frame, PixelRect rect, Pred&& pred, std::int32_t min_height) {
  auto next = [&](std::int32_t x, std::int32_t end, std::int32_t y) {
    while (x < end && !pred(frame.at(std::uint32_t(x), std::uint32_t(y)))) ++x;
    return x;
  };
  return find_tall_blobs(frame, rect, pred, min_height, next);
}

// The first x in [x, end) of row y whose pixel is `red`, else end; x and end
// within the frame's width.
std::int32_t first_red(const Frame& frame, std::int32_t x, std::int32_t end, std::int32_t y);

// The pixels of the clamped rectangle as a new frame.
Frame crop(const Frame& frame, PixelRect rect);

Mask red_mask(const Frame& frame, PixelRect rect);
bool is_mute_button(const Frame& frame, PixelRect rect);
// The hint itself when it still is the button, else the first red patch that is.
std::optional<PixelRect> find_mute_button(const Frame& frame, std::optional<PixelRect> hint);

// Per-channel medians (the mean of the two middle values for an even count);
// none without pixels.
std::optional<std::array<double, 3>> histogram_median(const Histograms& h);

// The medians of the clamped rectangle's pixels that `pred` accepts.
template <class Pred>
std::optional<std::array<double, 3>> median_where(const Frame& frame, PixelRect rect, Pred&& pred) {
  Histograms h;
  for_each_pixel(frame, rect, [&](const std::uint8_t* p) {
    if (pred(p)) h.add(p);
  });
  return histogram_median(h);
}

// The enemy box's colour: the one the calibration learned, else the default.
Rgb box_colour(const Layout& layout);

// The medians of all of the clamped rectangle's pixels.
inline std::optional<std::array<double, 3>> median_colour(const Frame& frame, PixelRect rect) {
  return median_where(frame, rect, [](const std::uint8_t*) { return true; });
}

bool battle_menu_up(const Frame& frame, const Layout& layout);
bool enemy_box_visible(const Frame& frame, const Layout& layout);
bool chat_covers_box(const Frame& frame, const Layout& layout);
std::optional<PixelRect> find_chat_button(const Frame& frame);
// 0 chat closed, 1 chat open (its icon is white), 2 no chat button found.
int chat_band_state(const Frame& frame);
// Chat over the enemy's box as a reading counts it: bright lines in the chat
// area while the chat is open or its button is not found. With the chat
// closed the box is read whatever the area shows.
bool chat_on_box(const Frame& frame, const Layout& layout);

// max(R, G, B) at the reference point moved `offset` units along y (vertical)
// or x; none off the frame.
std::optional<int> sample_brightness(const Layout& layout, const Frame& frame, RefPoint point,
                                     bool vertical, int offset);
// Whether a thin dark line crosses the scan through the point; none when the
// point cannot be judged on this frame.
std::optional<bool> line_at_point(const Layout& layout, const Frame& frame, RefPoint point,
                                  bool vertical);
// The share of judged points that show a line; 0 when none is judged.
double line_share(const Layout& layout, const Frame& frame, std::span<const RefPoint> points,
                  bool vertical);

}  // namespace px
}  // namespace quarv
