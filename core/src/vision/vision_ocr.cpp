// Text of regions and rows: the crops, their enlargement and masks, and the
// filter that keeps the program's own window out of what is read.
#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "base/unicode.h"
#include "image/picture.h"
#include "image/px.h"
#include "image/reader.h"
#include "run/run_context.h"
#include "vision/vision.h"

namespace quarv::vision {
namespace {

// A factor this close to 1 is not worth the resampling.
constexpr double MIN_ENLARGEMENT = 1.01;
// Row images are framed by this much of their background on every side: text
// that touches an image's edge reads badly.
constexpr std::uint32_t ROW_PAD = 20;
// The row masks' pixel rules.
constexpr double FAR_FROM_BACKGROUND = 40.0;
constexpr int SATURATED = 50;
// The own window's rectangle, grown by this much, hides text.
constexpr std::int32_t OWN_WINDOW_MARGIN = 4;

std::vector<OcrLine> timed_ocr(RunContext& ctx, const Frame& image) {
  TimedStep timed(ctx.timings, std::string(OCR_STEP));
  return ctx.desktop->ocr(image);
}

bool over_own_window(const OcrLine& line, PixelRect region, PixelRect own) {
  std::int32_t cx = layout::to_i32(line.x * region.width() + region.x0);
  std::int32_t cy = layout::to_i32(line.y * region.height() + region.y0);
  return own.x0 - OWN_WINDOW_MARGIN <= cx && cx <= own.x1 + OWN_WINDOW_MARGIN &&
         own.y0 - OWN_WINDOW_MARGIN <= cy && cy <= own.y1 + OWN_WINDOW_MARGIN;
}

// A black-on-white mask of the pixels `is_text` picks.
template <class Pred>
Frame text_mask(const Frame& image, Pred&& is_text) {
  Frame mask(image.width, image.height, 255);
  for (std::size_t i = 0; i < image.pixels.size(); i += 3)
    if (is_text(&image.pixels[i])) mask.pixels[i] = mask.pixels[i + 1] = mask.pixels[i + 2] = 0;
  return mask;
}

// `image` enlarged k times, framed by the padding colour.
Frame padded_enlargement(const Frame& image, std::uint32_t k, Rgb padding) {
  Frame big = picture::resize_lanczos3(image, image.width * k, image.height * k);
  Frame canvas(big.width + 2 * ROW_PAD, big.height + 2 * ROW_PAD);
  std::vector<std::uint8_t> line(std::size_t(canvas.width) * 3);
  for (std::size_t i = 0; i < line.size(); i += 3)
    for (int c = 0; c < 3; ++c) line[i + c] = std::uint8_t(padding[c]);
  for (std::uint32_t y = 0; y < canvas.height; ++y) std::copy(line.begin(), line.end(), canvas.at(0, y));
  for (std::uint32_t y = 0; y < big.height; ++y)
    std::copy_n(big.at(0, y), std::size_t(big.width) * 3, canvas.at(ROW_PAD, ROW_PAD + y));
  return canvas;
}

// One variant's image of the row, whose background colour is `median`.
Frame row_image(const Frame& crop, std::string_view variant, const std::array<double, 3>& median) {
  if (variant == "x2") {
    Rgb padding;
    for (int c = 0; c < 3; ++c) padding[c] = std::int32_t(std::clamp(median[c], 0.0, 255.0));
    return padded_enlargement(crop, 2, padding);
  }
  const Rgb white{255, 255, 255};
  if (variant == "far") {
    auto far = [&](const std::uint8_t* p) {
      double d = 0;
      for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(p[c] - median[c]));
      return d > FAR_FROM_BACKGROUND;
    };
    return padded_enlargement(text_mask(crop, far), 3, white);
  }
  auto saturated = [](const std::uint8_t* p) {
    return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > SATURATED;
  };
  return padded_enlargement(text_mask(crop, saturated), 3, white);
}

// The lines' texts as one, without full stops and blanks at its ends.
std::string joined_text(const std::vector<OcrLine>& lines) {
  std::vector<std::string> parts;
  for (const OcrLine& line : lines) parts.emplace_back(unicode::trim(line.text));
  return reader::strip_dots(text::join(parts, " "));
}

}  // namespace

std::vector<OcrLine> ocr_region(RunContext& ctx, const Frame& frame, std::optional<PixelRect> region,
                                double factor) {
  PixelRect r = px::clamp_rect(region.value_or(px::frame_rect(frame)), frame.width, frame.height);
  if (r.width() < 2 || r.height() < 2) return {};
  // The whole screen, as every menu read asks, is read where it lies.
  std::optional<Frame> made;
  if (r != px::frame_rect(frame)) made = px::crop(frame, r);
  const Frame& part = made ? *made : frame;
  if (factor > MIN_ENLARGEMENT)
    made = picture::resize_lanczos3(part, layout::to_u32(part.width * factor), layout::to_u32(part.height * factor));
  std::vector<OcrLine> lines = timed_ocr(ctx, made ? *made : frame);
  if (std::optional<PixelRect> own = ctx.desktop->own_window_rect())
    std::erase_if(lines, [&](const OcrLine& line) { return over_own_window(line, r, *own); });
  return lines;
}

std::vector<OcrLine> read_screen_text(RunContext& ctx, const Frame& frame) {
  std::vector<OcrLine> lines = ocr_region(ctx, frame, std::nullopt, 1.0);
  for (OcrLine& line : lines) {
    line.text = std::string(unicode::trim(line.text));
    line.x *= frame.width;
    line.y *= frame.height;
  }
  return lines;
}

ScreenText grab_and_read(RunContext& ctx) {
  ScreenText s{grab(ctx), {}};
  s.lines = read_screen_text(ctx, s.frame);
  return s;
}

std::string ocr_row(RunContext& ctx, const Frame& frame, const Layout& layout, RefRect row,
                    std::array<std::string_view, 2> variants) {
  Frame crop = px::crop(frame, layout.placed_rect(row));
  if (crop.width < 2 || crop.height < 2) return "";
  // Small screens are read at the reference size.
  if (layout.scale < 1)
    crop = picture::resize_lanczos3(crop, layout::to_u32(crop.width / layout.scale),
                                    layout::to_u32(crop.height / layout.scale));
  std::optional<std::array<double, 3>> median = px::median_colour(crop, px::frame_rect(crop));
  if (!median) return "";

  // A candidate has two letters, so the first one always beats the empty text.
  std::string best;
  std::size_t best_chars = 0;
  for (std::string_view variant : variants) {
    std::string text = joined_text(timed_ocr(ctx, row_image(crop, variant, *median)));
    std::size_t chars = unicode::char_count(text);
    if (reader::TWO_LETTERS_RE.find(text) && chars > best_chars) {
      best = std::move(text);
      best_chars = chars;
    }
  }
  return best;
}

}  // namespace quarv::vision
