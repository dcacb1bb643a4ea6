/*
 * Rasterises UTF-8 text with stb_truetype into two coverage maps, one for the glyphs and one for
 * an outline grown from them, then blends both onto a Frame. draw() and measure() both go through
 * render(), so the box measured is the box drawn. render() works in a buffer of its own, placed in
 * frame coordinates but unaware of the frame's size; clipping is left to draw(). The painting
 * methods are const and share only the font loaded by the constructor.
 */
#include "support/text_painter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

#include "base/files.h"
#include "base/unicode.h"

namespace quarv::test {

// `info` keeps a raw pointer into `data`, so the bytes must stay unchanged and in place as long as
// it is used. Holding both behind a unique_ptr lets a painter move without moving them.
struct TextPainter::Font {
  std::string data;
  stbtt_fontinfo info{};
};

// Coverage (0..1) of the fill and of the outline over a box of the frame.
struct TextPainter::Ink {
  // (x0, y0) is the buffer's top-left on the frame and may be negative. Both maps are row-major, w
  // * h long; `box` is in frame coordinates with its right and bottom edges exclusive.
  int x0 = 0, y0 = 0, w = 0, h = 0;
  std::vector<float> fill, outline;
  PixelRect box;
};

namespace {

struct Glyph {
  int index;
  float shift;  // sub-pixel offset of the pen
  int x, y;     // top-left of its bitmap on the frame
  int w, h;
};

// Height 40 gives about 2.86 pixels and height 10 gives 1; an explicit 0 stays 0.
double outline_of(const TextStyle& style) {
  if (style.outline_width >= 0) return style.outline_width;
  return std::max(1.0, style.height / 14);
}

// The outline is the fill grown by `r` pixels, with a soft edge of one pixel.
std::vector<float> grow(const std::vector<float>& cov, int w, int h, double r) {
  std::vector<float> out(cov.size(), 0.0f);
  // Still a full-size map of zeros, since callers index it like the fill.
  if (r <= 0) return out;
  int reach = int(std::ceil(r));
  struct Tap {
    int dx, dy;
    float weight;
  };
  std::vector<Tap> taps;
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) {
      // For r = 1 the centre weighs 1, the four direct neighbours 0.5 and the diagonals about
      // 0.09. Nothing beyond ceil(r) along an axis can weigh more than 0, so `reach` is wide
      // enough.
      double weight = std::clamp(r + 0.5 - std::hypot(dx, dy), 0.0, 1.0);
      if (weight > 0) taps.push_back({dx, dy, float(weight)});
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float v = cov[std::size_t(y) * w + x];
      if (v == 0) continue;
      for (const Tap& t : taps) {
        int qx = x + t.dx, qy = y + t.dy;
        if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
        float& o = out[std::size_t(qy) * w + qx];
        // The maximum, not a sum: overlapping taps can't push coverage past 1, and their order
        // doesn't matter.
        o = std::max(o, v * t.weight);
      }
    }
  return out;
}

std::uint8_t mix(int under, int over, float a) {
  return std::uint8_t(std::clamp<long>(std::lround(under + (over - under) * a), 0, 255));
}

}  // namespace

const std::filesystem::path& TextPainter::default_font() {
  static const std::filesystem::path p = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  return p;
}

const TextPainter& TextPainter::standard() {
  // If loading throws, the static stays uninitialised and the next call tries again.
  static const TextPainter painter;
  return painter;
}

TextPainter::TextPainter(const std::filesystem::path& font) : font_(std::make_unique<Font>()) {
  auto data = files::read(font);
  if (!data) throw std::runtime_error("text painter: " + data.error());
  // The bytes must reach their final home before the pointer below is taken.
  font_->data = std::move(*data);
  auto bytes = reinterpret_cast<const unsigned char*>(font_->data.data());
  int offset = stbtt_GetFontOffsetForIndex(bytes, 0);
  if (offset < 0 || !stbtt_InitFont(&font_->info, bytes, offset))
    throw std::runtime_error("text painter: " + files::utf8(font) + " is not a font");
}

// Defaulted here, where Font is complete, as unique_ptr needs to delete it. A moved-from painter
// has no font and can only be assigned to or destroyed.
TextPainter::~TextPainter() = default;
TextPainter::TextPainter(TextPainter&&) noexcept = default;
TextPainter& TextPainter::operator=(TextPainter&&) noexcept = default;

double TextPainter::height_for_cap(double cap) const {
  int x0, y0, x1, y1;
  int h_index = stbtt_FindGlyphIndex(&font_->info, 'H');
  if (!stbtt_GetGlyphBox(&font_->info, h_index, &x0, &y0, &x1, &y1) || y1 <= 0) return cap;
  // Font units: capital height y1 against the ascent-to-descent span.
  int ascent, descent, gap;
  stbtt_GetFontVMetrics(&font_->info, &ascent, &descent, &gap);
  // `descent` is negative below the baseline, so subtracting it adds. With ascent 1900, descent
  // -500 and y1 1500, a cap of 20 gives 32.
  return cap * double(ascent - descent) / y1;
}

TextPainter::Ink TextPainter::render(std::string_view text, int x, int y,
                                     const TextStyle& style) const {
  const stbtt_fontinfo* info = &font_->info;
  float scale = stbtt_ScaleForPixelHeight(info, float(style.height));
  int ascent, descent, gap;
  stbtt_GetFontVMetrics(info, &ascent, &descent, &gap);
  int baseline = y + int(std::lround(ascent * scale));

  std::vector<Glyph> glyphs;
  std::u32string chars = unicode::decode(text);
  double pen = x;
  int gx0 = INT32_MAX, gy0 = INT32_MAX, gx1 = INT32_MIN, gy1 = INT32_MIN;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    int index = stbtt_FindGlyphIndex(info, int(chars[i]));
    int advance, lsb;
    stbtt_GetGlyphHMetrics(info, index, &advance, &lsb);
    // Floor, not truncation, keeps the shift from going negative left of the frame: a pen at -0.25
    // gives pixel -1 and shift 0.75.
    float shift = float(pen - std::floor(pen));
    int bx0, by0, bx1, by1;
    stbtt_GetGlyphBitmapBoxSubpixel(info, index, scale, scale, shift, 0, &bx0, &by0, &bx1, &by1);
    Glyph g{index, shift, int(std::floor(pen)) + bx0, baseline + by0, bx1 - bx0, by1 - by0};
    // A space has no bitmap but still moves the pen below.
    if (g.w > 0 && g.h > 0) {
      glyphs.push_back(g);
      gx0 = std::min(gx0, g.x);
      gy0 = std::min(gy0, g.y);
      gx1 = std::max(gx1, g.x + g.w);
      gy1 = std::max(gy1, g.y + g.h);
    }
    pen += advance * scale;
    if (i + 1 < chars.size())
      pen += scale * stbtt_GetCodepointKernAdvance(info, int(chars[i]), int(chars[i + 1]));
  }

  Ink ink;
  if (glyphs.empty()) return ink;
  double r = outline_of(style);
  // Growth reaches at most ceil(r) pixels, so the buffer's edge never cuts the outline.
  int margin = int(std::ceil(r)) + 1;
  ink.x0 = gx0 - margin;
  ink.y0 = gy0 - margin;
  ink.w = gx1 - gx0 + 2 * margin;
  ink.h = gy1 - gy0 + 2 * margin;
  ink.fill.assign(std::size_t(ink.w) * ink.h, 0.0f);
  std::vector<unsigned char> bitmap;
  for (const Glyph& g : glyphs) {
    bitmap.assign(std::size_t(g.w) * g.h, 0);
    stbtt_MakeGlyphBitmapSubpixel(info, bitmap.data(), g.w, g.h, g.w, scale, scale, g.shift, 0,
                                  g.index);
    for (int row = 0; row < g.h; ++row)
      for (int col = 0; col < g.w; ++col) {
        float& c = ink.fill[std::size_t(g.y - ink.y0 + row) * ink.w + (g.x - ink.x0 + col)];
        // Neighbouring glyph boxes may overlap; the maximum keeps a later glyph's empty pixels
        // from erasing an earlier one.
        c = std::max(c, bitmap[std::size_t(row) * g.w + col] / 255.0f);
      }
  }
  ink.outline = grow(ink.fill, ink.w, ink.h, r);

  int bx0 = INT32_MAX, by0 = INT32_MAX, bx1 = INT32_MIN, by1 = INT32_MIN;
  for (int row = 0; row < ink.h; ++row)
    for (int col = 0; col < ink.w; ++col) {
      std::size_t i = std::size_t(row) * ink.w + col;
      if (ink.fill[i] <= 0 && ink.outline[i] <= 0) continue;
      bx0 = std::min(bx0, col);
      by0 = std::min(by0, row);
      bx1 = std::max(bx1, col + 1);
      by1 = std::max(by1, row + 1);
    }
  ink.box = {ink.x0 + bx0, ink.y0 + by0, ink.x0 + bx1, ink.y0 + by1};
  return ink;
}

PixelRect TextPainter::measure(std::string_view text, int x, int y, const TextStyle& style) const {
  return render(text, x, y, style).box;
}

PixelRect TextPainter::draw(Frame& frame, std::string_view text, int x, int y,
                            const TextStyle& style) const {
  Ink ink = render(text, x, y, style);
  // Less one so that the last inked column gets the full end colour: in a box 101 wide, column 50
  // gets t = 0.5 and column 100 gets 1. At least 1, to avoid dividing by zero.
  int span = std::max(1, ink.box.width() - 1);
  for (int row = 0; row < ink.h; ++row) {
    int fy = ink.y0 + row;
    if (fy < 0 || fy >= int(frame.height)) continue;
    for (int col = 0; col < ink.w; ++col) {
      int fx = ink.x0 + col;
      if (fx < 0 || fx >= int(frame.width)) continue;
      std::size_t i = std::size_t(row) * ink.w + col;
      float a_out = ink.outline[i], a_fill = ink.fill[i];
      if (a_out <= 0 && a_fill <= 0) continue;
      Rgb fill = style.fill;
      if (style.fill_to) {
        float t = std::clamp(float(fx - ink.box.x0) / span, 0.0f, 1.0f);
        for (int c = 0; c < 3; ++c) fill[c] = mix(style.fill[c], (*style.fill_to)[c], t);
      }
      std::uint8_t* p = frame.at(std::uint32_t(fx), std::uint32_t(fy));
      // Outline first, fill over it, as the outline also lies under the glyphs. Where outline is 1
      // and fill 0.5, white over 24 gives 140 whatever the background was.
      for (int c = 0; c < 3; ++c) p[c] = mix(mix(p[c], style.outline[c], a_out), fill[c], a_fill);
    }
  }
  return ink.box;
}

}  // namespace quarv::test
