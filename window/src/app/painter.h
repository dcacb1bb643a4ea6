#pragma once
// Painting the pill and the intro into an ImGui draw list: shapes in their
// own coordinates, moved and scaled by the layer's transform, faded by its
// opacity, with colours premultiplied by alpha.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <imgui.h>

#include "shell/shell.h"

namespace quarv::paint {

using Point = shell::Vec;
using Rect = shell::Rect;

// A premultiplied colour.
struct Colour {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Colour&) const = default;
};

// An opaque grey, its value clamped to 0..255.
Colour grey(int value);
inline Colour black(int alpha) { return Colour{0, 0, 0, std::uint8_t(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha)}; }
// Every channel multiplied by k, rounded down after adding a half, clamped.
Colour faded(Colour c, float k);
ImU32 packed(Colour c);

// A uniform scale, then a move.
struct Transform {
  float scale = 1;
  Point offset;

  Point apply(Point p) const { return {p.x * scale + offset.x, p.y * scale + offset.y}; }
  Rect apply(Rect r) const {
    Point a = apply(r.min()), b = apply(Point{r.right, r.bottom});
    return {a.x, a.y, b.x, b.y};
  }
};

class Painter {
 public:
  Painter(ImDrawList* list, Transform transform, float opacity = 1);

  const Transform& transform() const { return transform_; }
  // Everything until the matching pop is clipped to the rectangle too.
  void push_clip(Rect rect);
  void pop_clip();

  void circle(Point centre, float radius, Colour fill);
  void ring(Point centre, float radius, float width, Colour stroke);
  void rect(Rect rect, float radius, Colour fill, float blur = 0);
  void convex(std::span<const Point> points, Colour fill);
  // The text with its left edge at x and its middle at y.
  void text(ImFont* font, float size, Point left_middle, std::string_view text, Colour colour);
  void image(ImTextureID texture, Rect rect, Colour tint);
  // The same on a rectangle in window points, past the transform.
  void image_on_screen(ImTextureID texture, Rect screen, Colour tint);

 private:
  ImU32 colour(Colour c) const { return packed(faded(c, opacity_)); }
  void blurred_rect(Rect rect, float radius, ImU32 fill, float blur);

  ImDrawList* list_;
  Transform transform_;
  float opacity_;
};

// The size of a text laid out in the font at that size, in points.
Point text_size(ImFont* font, float size, std::string_view text);

}  // namespace quarv::paint
