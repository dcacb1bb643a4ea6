// Drawing a document's strokes. A stroke with round caps and joins is every
// point within half the stroke width of its centre line, so each pixel's
// coverage follows from its distance to the nearest flattened piece: exact
// in shape, anti-aliased by a one-pixel box across the edge.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "shell/svg.h"

namespace quarv::svg {
namespace {

// No segment is cut into more pieces than this, however tight the tolerance.
constexpr double MAX_PIECES = 4096;

Point on_cubic(const Segment& s, double t) {
  double u = 1 - t;
  double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * s.from.x + b * s.c1.x + c * s.c2.x + d * s.to.x, a * s.from.y + b * s.c1.y + c * s.c2.y + d * s.to.y};
}

Point on_arc(const Segment& s, double angle) {
  double cs = std::cos(s.rotation), sn = std::sin(s.rotation);
  double x = s.rx * std::cos(angle), y = s.ry * std::sin(angle);
  return {s.centre.x + cs * x - sn * y, s.centre.y + sn * x + cs * y};
}

// Pieces for a cubic: the chord of a step h strays at most |B''| h^2 / 8,
// and |B''| is at most 6 times the larger second difference of the points.
double cubic_pieces(const Segment& s, double tolerance) {
  auto second = [](Point a, Point b, Point c) { return std::hypot(a.x - 2 * b.x + c.x, a.y - 2 * b.y + c.y); };
  double bend = std::max(second(s.from, s.c1, s.c2), second(s.c1, s.c2, s.to));
  return std::ceil(std::sqrt(6 * bend / (8 * tolerance)));
}

// Pieces for an arc: a chord over an angle a strays r (1 - cos(a / 2)).
double arc_pieces(const Segment& s, double tolerance) {
  double r = std::max(s.rx, s.ry);
  double step = tolerance >= r ? std::numbers::pi / 2 : 2 * std::acos(1 - tolerance / r);
  return std::ceil(std::abs(s.sweep) / step);
}

// The squared distance from p to the piece a-b.
double distance2(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
  double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
  return ex * ex + ey * ey;
}

// How much of a pixel whose centre lies d from the centre line a stroke of
// half width w covers: the overlap of [d - 0.5, d + 0.5] with [-w, w].
double coverage(double d, double w) {
  return std::clamp(std::min(d + 0.5, w) - std::max(d - 0.5, -w), 0.0, 1.0);
}

}  // namespace

std::vector<Point> flatten(const Segment& segment, double tolerance) {
  double pieces = 1;
  if (segment.kind == Segment::Kind::cubic) pieces = cubic_pieces(segment, tolerance);
  if (segment.kind == Segment::Kind::arc) pieces = arc_pieces(segment, tolerance);
  int n = int(std::clamp(pieces, 1.0, MAX_PIECES));
  std::vector<Point> out{segment.from};
  for (int i = 1; i < n; ++i) {
    double t = double(i) / n;
    out.push_back(segment.kind == Segment::Kind::cubic ? on_cubic(segment, t)
                  : segment.kind == Segment::Kind::arc ? on_arc(segment, segment.start + segment.sweep * t)
                                                       : Point{segment.from.x + (segment.to.x - segment.from.x) * t,
                                                               segment.from.y + (segment.to.y - segment.from.y) * t});
  }
  // The end exactly, so that the next segment joins without a gap.
  out.push_back(segment.to);
  return out;
}

Result<picture::RgbaImage> rasterize(const Document& document, std::uint32_t size) {
  if (size == 0 || size > MAX_SIZE)
    return fail(fmt::format("an icon of {} pixels cannot be drawn: the size must be 1 to {}", size, MAX_SIZE));
  double scale = size / std::max(document.width, document.height);
  Point offset{(size - document.width * scale) / 2 - document.min_x * scale,
               (size - document.height * scale) / 2 - document.min_y * scale};
  double half = document.stroke_width * scale / 2;
  // A twentieth of a pixel, in the document's units.
  double tolerance = 0.05 / scale;

  std::vector<double> nearest(std::size_t(size) * size, std::numeric_limits<double>::infinity());
  double reach = half + 1;  // beyond it a pixel is not touched
  auto draw_piece = [&](Point a, Point b) {
    int x0 = std::max(0, int(std::floor(std::min(a.x, b.x) - reach)));
    int x1 = std::min(int(size) - 1, int(std::ceil(std::max(a.x, b.x) + reach)));
    int y0 = std::max(0, int(std::floor(std::min(a.y, b.y) - reach)));
    int y1 = std::min(int(size) - 1, int(std::ceil(std::max(a.y, b.y) + reach)));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        double& d2 = nearest[std::size_t(y) * size + x];
        d2 = std::min(d2, distance2({x + 0.5, y + 0.5}, a, b));
      }
  };
  auto to_pixels = [&](Point p) { return Point{p.x * scale + offset.x, p.y * scale + offset.y}; };
  for (const Segment& segment : document.segments) {
    std::vector<Point> points = flatten(segment, tolerance);
    for (std::size_t i = 1; i < points.size(); ++i) draw_piece(to_pixels(points[i - 1]), to_pixels(points[i]));
  }

  picture::RgbaImage image{size, size, std::vector<std::uint8_t>(std::size_t(size) * size * 4)};
  for (std::size_t i = 0; i < nearest.size(); ++i) {
    auto value = std::uint8_t(coverage(std::sqrt(nearest[i]), half) * 255 + 0.5);
    std::fill_n(image.pixels.begin() + std::ptrdiff_t(i * 4), 4, value);
  }
  return image;
}

Result<picture::RgbaImage> render(std::string_view text, std::uint32_t size) {
  auto document = parse(text);
  if (!document) return fail(document.error());
  return rasterize(*document, size);
}

}  // namespace quarv::svg
