#pragma once
// Rectangles with exclusive right and bottom edges, in frame pixels or on the
// reference canvas. They may reach beyond a frame until clamped.
#include <cstdint>

namespace quarv {

struct PixelRect {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  std::int32_t width() const { return x1 - x0; }
  std::int32_t height() const { return y1 - y0; }
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  bool operator==(const PixelRect&) const = default;
};

struct RefRect {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool operator==(const RefRect&) const = default;
};

// A point on the reference canvas.
struct RefPoint {
  double x = 0, y = 0;
};

}  // namespace quarv
