#pragma once
// Outline icons from SVG text: the viewBox and the <path> elements of a
// document stroked with round caps and joins, drawn white (whatever stroke
// colour the document names: a tint gives the colour) into a square picture
// at any size, so that an icon is sharp at every screen scale. Only what
// outline icons use is read; anything else is an error, never a silently
// different picture.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "image/picture.h"

namespace quarv::svg {

struct Point {
  double x = 0;
  double y = 0;
};

// One piece of a path, in the document's units. Lines (L, H, V and the
// closing line of Z) and curves (quadratics raised to cubics) keep their end
// points; arcs are held by their centre.
struct Segment {
  enum class Kind { line, cubic, arc };
  Kind kind = Kind::line;
  Point from, to;
  Point c1, c2;  // cubic: the control points
  // arc: the ellipse's centre, radii and x axis (radians), the angle where it
  // starts and how far it turns (radians; positive turns from +x towards +y)
  Point centre;
  double rx = 0, ry = 0, rotation = 0, start = 0, sweep = 0;
};

struct Document {
  // The viewBox.
  double min_x = 0, min_y = 0, width = 0, height = 0;
  double stroke_width = 1;
  std::vector<Segment> segments;  // of every path, in order
};

// Reads an SVG document: a root <svg> with a viewBox, fill "none", round caps
// and joins, holding <path> elements (and <title> or <desc>). Errors say what
// is wrong, e.g. "path 2: bad path data at character 7: a number is missing".
Result<Document> parse(std::string_view text);

// The path data of one d attribute, as segments.
Result<std::vector<Segment>> parse_path(std::string_view d);

// Points along the segment from its start to its end (both included), no
// farther than `tolerance` from it.
std::vector<Point> flatten(const Segment& segment, double tolerance);

// The largest picture drawn: a side of 1024 pixels, far above any icon's.
constexpr std::uint32_t MAX_SIZE = 1024;

// The document's strokes as a size x size picture, the viewBox scaled to fit
// and centred, anti-aliased: white premultiplied by coverage (red, green, blue
// and alpha equal), so that a tint multiplies it. An error for a size of 0 or
// above MAX_SIZE.
Result<picture::RgbaImage> rasterize(const Document& document, std::uint32_t size);

// parse, then rasterize.
Result<picture::RgbaImage> render(std::string_view text, std::uint32_t size);

}  // namespace quarv::svg
