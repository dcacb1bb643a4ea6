/*
 * Turns shapes given in a layer's own coordinates into ImGui draw commands. Each call moves and
 * scales its geometry by the transform, fades its colour by the opacity and appends to the
 * borrowed draw list, so later calls paint over earlier ones. ImGui's own primitives do most of
 * the work; blurred rectangles are written as raw vertices and indices. The list must outlive the
 * painter.
 */
#include "app/painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <imgui_internal.h>

namespace quarv::paint {
namespace {

// Clamped before the cast, because converting a float outside the byte's range is undefined.
std::uint8_t channel(float v) { return std::uint8_t(std::clamp(v, 0.0f, 255.0f)); }

ImVec2 im(Point p) { return ImVec2(p.x, p.y); }

// The outline of a rounded rectangle, each corner a quarter circle of the
// same number of steps, clockwise from the top-left corner's start.
std::vector<Point> rounded_outline(Rect r, float radius) {
  constexpr int STEPS = 10;
  // At most half the shorter side, or the corners would overlap: 340 x 40 with a radius of 100
  // gets 20.
  radius = std::clamp(radius, 0.0f, std::min(r.width(), r.height()) / 2);
  const Point centres[4] = {{r.left + radius, r.top + radius},
                            {r.right - radius, r.top + radius},
                            {r.right - radius, r.bottom - radius},
                            {r.left + radius, r.bottom - radius}};
  std::vector<Point> out;
  for (int corner = 0; corner < 4; ++corner) {
    // With y growing downwards, pi points left and 1.5 pi up, so rising angles run clockwise on
    // the screen. Both ends of each quarter are included, which makes 44 points for any size or
    // radius; blurred_rect() relies on that.
    float start = std::numbers::pi_v<float> * (1 + 0.5f * corner);
    for (int i = 0; i <= STEPS; ++i) {
      float a = start + std::numbers::pi_v<float> / 2 * i / STEPS;
      out.push_back({centres[corner].x + radius * std::cos(a), centres[corner].y + radius * std::sin(a)});
    }
  }
  return out;
}

}  // namespace

Colour grey(int value) {
  auto v = std::uint8_t(std::clamp(value, 0, 255));
  return {v, v, v, 255};
}

Colour faded(Colour c, float k) {
  // Alpha is scaled with the rest, which keeps the colour premultiplied. Half of 255 is 127.5 and
  // gives 128.
  auto f = [k](std::uint8_t v) { return channel(std::floor(v * k + 0.5f)); };
  return {f(c.r), f(c.g), f(c.b), f(c.a)};
}

ImU32 packed(Colour c) { return IM_COL32(c.r, c.g, c.b, c.a); }

Painter::Painter(ImDrawList* list, Transform transform, float opacity)
    : list_(list), transform_(transform), opacity_(opacity) {}

void Painter::push_clip(Rect rect) {
  Rect r = transform_.apply(rect);
  list_->PushClipRect(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), true);
}

void Painter::pop_clip() { list_->PopClipRect(); }

void Painter::circle(Point centre, float radius, Colour fill) {
  if (radius <= 0) return;
  // A segment count of 0 lets ImGui choose one to suit the radius on the screen.
  list_->AddCircleFilled(im(transform_.apply(centre)), radius * transform_.scale, colour(fill), 0);
}

void Painter::ring(Point centre, float radius, float width, Colour stroke) {
  if (radius <= 0) return;
  list_->AddCircle(im(transform_.apply(centre)), radius * transform_.scale, colour(stroke), 0,
                   width * transform_.scale);
}

void Painter::rect(Rect rect, float radius, Colour fill, float blur) {
  Rect r = transform_.apply(rect);
  if (r.width() <= 0 || r.height() <= 0) return;
  if (blur > 0) return blurred_rect(r, radius * transform_.scale, colour(fill), blur * transform_.scale);
  list_->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), colour(fill), radius * transform_.scale);
}

// A blur the toolkit does not have: the shape fades linearly to nothing
// across `blur` points centred on its edge, a solid core inside and a soft
// rim around it.
void Painter::blurred_rect(Rect r, float radius, ImU32 fill, float blur) {
  float half = blur / 2;
  Rect inner{r.left + half, r.top + half, r.right - half, r.bottom - half};
  // A blur wider than the shape would turn the core inside out, so it shrinks to the middle line.
  // From 0 to 10 with a blur of 16 the sides would be 8 and 2; both become 5.
  if (inner.width() < 0) inner.left = inner.right = (r.left + r.right) / 2;
  if (inner.height() < 0) inner.top = inner.bottom = (r.top + r.bottom) / 2;
  Rect outer{r.left - half, r.top - half, r.right + half, r.bottom + half};
  std::vector<Point> in = rounded_outline(inner, std::max(radius - half, 0.0f));
  // Both outlines have the same number of points in the same order, so in[i] faces out[i] across
  // the rim.
  std::vector<Point> out = rounded_outline(outer, radius + half);
  int n = int(in.size());
  // The font atlas's white texel, so the fill needs no change of texture.
  ImVec2 uv = list_->_Data->TexUvWhitePixel;
  // The core as a fan around its centre, then the rim as quads.
  list_->PrimReserve((n - 2) * 3 + n * 6, n * 2);
  // Read after PrimReserve, which may begin a new vertex range and restart the index. The writes
  // below must match the reservation exactly: with 44 points, 88 vertices and 390 indices.
  auto base = ImDrawIdx(list_->_VtxCurrentIdx);
  for (int i = 0; i < n; ++i) list_->PrimWriteVtx(im(in[i]), uv, fill);
  for (int i = 0; i < n; ++i) list_->PrimWriteVtx(im(out[i]), uv, fill & ~IM_COL32_A_MASK);
  // The fan spreads from the first outline point, with no extra vertex in the middle; that works
  // because the outline is convex.
  for (int i = 1; i + 1 < n; ++i) {
    list_->PrimWriteIdx(base);
    list_->PrimWriteIdx(ImDrawIdx(base + i));
    list_->PrimWriteIdx(ImDrawIdx(base + i + 1));
  }
  for (int i = 0; i < n; ++i) {
    // The last point joins the first again, which closes the rim.
    int j = (i + 1) % n;
    auto a = ImDrawIdx(base + i), b = ImDrawIdx(base + j), c = ImDrawIdx(base + n + j), d = ImDrawIdx(base + n + i);
    list_->PrimWriteIdx(a);
    list_->PrimWriteIdx(b);
    list_->PrimWriteIdx(c);
    list_->PrimWriteIdx(a);
    list_->PrimWriteIdx(c);
    list_->PrimWriteIdx(d);
  }
}

void Painter::convex(std::span<const Point> points, Colour fill) {
  // A point repeated (the play triangle is a square with two corners in one)
  // would give ImGui's edge a length of nothing: it is taken once.
  std::vector<ImVec2> moved;
  for (Point p : points) {
    ImVec2 v = im(transform_.apply(p));
    bool repeated = !moved.empty() && std::abs(moved.back().x - v.x) < 1e-4f && std::abs(moved.back().y - v.y) < 1e-4f;
    if (!repeated) moved.push_back(v);
  }
  // The outline is closed implicitly, so a last point equal to the first is a repeat too.
  if (moved.size() > 1 && std::abs(moved.back().x - moved[0].x) < 1e-4f && std::abs(moved.back().y - moved[0].y) < 1e-4f)
    moved.pop_back();
  if (moved.size() < 3) return;
  // ImGui's anti-aliased fill wants the points clockwise on the screen.
  float area = 0;
  for (std::size_t i = 0; i < moved.size(); ++i) {
    const ImVec2 &a = moved[i], &b = moved[(i + 1) % moved.size()];
    // The sum is twice the signed area, positive for clockwise with y downwards: (0,0), (1,0),
    // (1,1) gives 1. Zero means all lies on one line, and nothing is drawn.
    area += a.x * b.y - b.x * a.y;
  }
  if (area == 0) return;
  if (area < 0) std::reverse(moved.begin(), moved.end());
  list_->AddConvexPolyFilled(moved.data(), int(moved.size()), colour(fill));
}

void Painter::text(ImFont* font, float size, Point left_middle, std::string_view text, Colour colour_) {
  // Measured at the unscaled size, since the centring happens before the transform: a middle of 20
  // and a height of 14 put the top at 13.
  Point at = transform_.apply(Point{left_middle.x, left_middle.y - text_size(font, size, text).y / 2});
  list_->AddText(font, size * transform_.scale, im(at), colour(colour_), text.data(), text.data() + text.size());
}

void Painter::image(ImTextureID texture, Rect rect, Colour tint) { image_on_screen(texture, transform_.apply(rect), tint); }

void Painter::image_on_screen(ImTextureID texture, Rect r, Colour tint) {
  // A null texture, as from a picture that did not decode, draws nothing.
  if (!texture) return;
  list_->AddImage(texture, ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), ImVec2(0, 0), ImVec2(1, 1),
                  colour(tint));
}

Point text_size(ImFont* font, float size, std::string_view text) {
  // No width limit and no wrapping; the end pointer is passed because a string_view need not end
  // in a null.
  ImVec2 s = font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
  return {s.x, s.y};
}

}  // namespace quarv::paint
