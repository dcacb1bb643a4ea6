// Our status box: the name, level and HP read from it, and the HP bar's fill.
#include <algorithm>
#include <array>
#include <charconv>
#include <compare>

#include "base/text.h"
#include "base/unicode.h"
#include "battle/battle.h"
#include "image/px.h"
#include "image/reader.h"
#include "run/run_context.h"
#include "vision/vision.h"

namespace quarv::battle {
namespace {

// The bar's pixel classes, on the largest and smallest channel of a pixel.
struct Channels {
  int hi, lo;
  explicit Channels(const std::uint8_t* p) : hi(std::max({p[0], p[1], p[2]})), lo(std::min({p[0], p[1], p[2]})) {}
};
bool track_grey(const std::uint8_t* p) {
  Channels c(p);
  return c.hi >= 105 && c.hi <= 180 && c.hi - c.lo <= 13;
}
bool light_grey(const std::uint8_t* p) {
  Channels c(p);
  return c.hi >= 90 && c.hi - c.lo <= 40;
}
bool coloured(const std::uint8_t* p) {
  Channels c(p);
  return c.hi >= 71 && c.hi - c.lo >= 41;
}

// The grey track must fill this share of a band above or below the bar.
constexpr double TRACK_SHARE = 0.6;
// A sampled row with more light grey than this share is covered.
constexpr std::uint64_t COVERED_PERCENT = 12;
constexpr std::array<double, 3> SAMPLE_ROWS{0.3, 0.5, 0.7};

// Rows from `top`, `rows` high, over the columns; kept in range for extreme layouts.
PixelRect band(std::int32_t x0, std::int32_t x1, std::int64_t top, std::int64_t rows) {
  auto y0 = std::clamp<std::int64_t>(top, INT32_MIN, INT32_MAX);
  auto y1 = std::clamp<std::int64_t>(top + rows, INT32_MIN, INT32_MAX);
  return {x0, std::int32_t(y0), x1, std::int32_t(y1)};
}

// Whether the bar has its grey track above or below it.
bool on_track(const Frame& frame, const Layout& layout, PixelRect bar) {
  std::int64_t t = layout::to_i32(std::max(4 * layout.calibration.sy * layout.scale, 2.0));
  PixelRect upper = band(bar.x0, bar.x1, std::int64_t(bar.y0) - 18 * t / 4 - t, t);
  PixelRect lower = band(bar.x0, bar.x1, std::int64_t(bar.y1) + 9 * t / 4, t);
  return grey_share(frame, upper) >= TRACK_SHARE || grey_share(frame, lower) >= TRACK_SHARE;
}

// The coloured share of one pixel row of the bar; none when the row is covered.
std::optional<double> row_fill(const Frame& frame, std::int32_t x0, std::int32_t x1, std::int32_t y) {
  std::uint64_t light = 0, filled = 0, count = 0;
  px::for_each_pixel(frame, {x0, y, x1, y + 1}, [&](const std::uint8_t* p) {
    light += light_grey(p) ? 1 : 0;
    filled += coloured(p) ? 1 : 0;
    ++count;
  });
  if (count > 0 && light * 100 > COVERED_PERCENT * count) return std::nullopt;
  return count == 0 ? 0.0 : double(filled) / double(count);
}

std::optional<std::int64_t> group_number(const Captures& match, std::size_t group) {
  return text::parse_i64(match[group]);
}

// The recognised lines in reading order: by y, then by x.
void order_by_rows(std::vector<OcrLine>& lines) {
  std::stable_sort(lines.begin(), lines.end(), [](const OcrLine& a, const OcrLine& b) {
    std::strong_ordering by_y = std::strong_order(a.y, b.y);
    return by_y != 0 ? by_y < 0 : std::strong_order(a.x, b.x) < 0;
  });
}

// The first line that reads as a name: two letters in a row, and neither the
// EXP label nor a level.
std::string name_in(const std::vector<OcrLine>& lines) {
  for (const OcrLine& line : lines) {
    std::string name = reader::clean_name(line.text);
    if (!reader::TWO_LETTERS_RE.find(name) || unicode::to_lower(name) == "exp" ||
        reader::LEVEL_START_RE.find(name))
      continue;
    return name;
  }
  return "";
}

}  // namespace

void read_our_box(RunContext& ctx, const Frame& frame, const Layout& layout) {
  PixelRect box = layout.placed_rect(OUR_BOX);
  std::vector<OcrLine> lines = vision::ocr_region(ctx, frame, box, layout.scale < 1 ? 1 / layout.scale : 1.0);
  order_by_rows(lines);
  std::string text = joined_text(lines);

  Lead read;
  if (auto level = reader::LEVEL_RE.captures(text)) read.level = group_number(*level, 1);
  if (auto hp = reader::HP_RE.captures(text)) {
    read.hp = group_number(*hp, 1);
    read.max = group_number(*hp, 2);
  }
  read.name = name_in(lines);
  // A partial reading, or more HP than the maximum, is a misreading: keep what we had.
  if (read.name.empty() || !read.level || !read.hp || !read.max || *read.hp > *read.max) return;
  std::lock_guard lock(ctx.shared->status_lock);
  ctx.shared->status.lead = std::move(read);
}

std::optional<double> hp_bar_fill(const Frame& frame, const Layout& layout) {
  PixelRect bar = layout.placed_rect(OUR_HP_BAR);
  auto w = std::int32_t(std::min<std::uint32_t>(frame.width, INT32_MAX));
  auto h = std::int32_t(std::min<std::uint32_t>(frame.height, INT32_MAX));
  std::int32_t cx0 = std::min(bar.x0, w), cx1 = std::max(cx0, std::min(bar.x1, w));
  std::int32_t cy0 = std::min(bar.y0, h), cy1 = std::max(cy0, std::min(bar.y1, h));
  if (cy1 <= cy0 || cx1 - cx0 < 20) return std::nullopt;
  if (!on_track(frame, layout, bar)) return std::nullopt;

  std::array<double, 3> fills{};
  for (std::size_t i = 0; i < SAMPLE_ROWS.size(); ++i) {
    auto y = std::clamp(layout::to_i32(cy0 + SAMPLE_ROWS[i] * (cy1 - cy0)), 0, h);
    std::optional<double> fill = row_fill(frame, cx0, cx1, y);
    if (!fill) return std::nullopt;
    fills[i] = *fill;
  }
  std::sort(fills.begin(), fills.end());
  return fills[1];
}

std::optional<double> hp_fraction_from_text(std::string_view text) {
  std::optional<double> fraction;
  for (const Captures& pair : reader::FRACTION_RE.all_captures(text)) {
    double current = 0, max = 0;
    std::string_view a = pair[1], b = pair[2];
    if (std::from_chars(a.data(), a.data() + a.size(), current).ec != std::errc() ||
        std::from_chars(b.data(), b.data() + b.size(), max).ec != std::errc())
      continue;
    if (max > 0 && current <= max) fraction = current / max;
  }
  return fraction;
}

double grey_share(const Frame& frame, PixelRect rect) { return px::share(frame, rect, track_grey); }

}  // namespace quarv::battle
