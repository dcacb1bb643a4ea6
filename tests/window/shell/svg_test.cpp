/*
 * Follows an icon from path text to pixels. parse_path turns a path's d text into line, cubic and
 * arc segments; parse gathers the segments of a document with its viewBox and stroke width;
 * flatten turns one segment into points; rasterize and render make the RGBA picture. The helpers
 * number, point and describe write segments as short text, so that the tables can hold their
 * expected results as strings. The later tests rely on the earlier stages: flattening starts from
 * parse_path, and the pixel tests draw the real icons from the assets.
 */
#include "shell/svg.h"

#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shell/assets.h"

namespace quarv::svg {
namespace {

// Rounds to three decimals, so tiny arithmetic errors don't show in the compared text. A negative
// zero is replaced because it would print as "-0": -0.0002 rounds to -0 and comes out as "0".
std::string number(double v) {
  double rounded = std::round(v * 1000) / 1000;
  return fmt::format("{}", rounded == 0 ? 0.0 : rounded);
}
std::string point(Point p) { return number(p.x) + "," + number(p.y); }
double degrees(double radians) { return radians * 180 / std::numbers::pi; }
// An angle where it starts, from 0 up to 360 degrees: -180 and 180 are one.
double start_degrees(double radians) {
  // Rounds before folding, so an angle a hair below zero becomes 0 and not 360: -0.0001 rounds to
  // 0, and 0 + 360 folds to 0. In the same way -180 + 360 and 180 + 360 both end at 180.
  double d = std::fmod(std::round(degrees(radians) * 1000) / 1000 + 360, 360);
  return d == 0 ? 0 : d;
}

// The segments as short text: "L from>to", "C from c1 c2>to", and
// "A from>to @centre rx,ry rotation start sweep" with angles in degrees.
std::string describe(const std::vector<Segment>& segments) {
  std::string out;
  for (const Segment& s : segments) {
    // The space goes between segments, not after them, so a path that draws nothing is described
    // by empty text.
    if (!out.empty()) out += " ";
    switch (s.kind) {
      case Segment::Kind::line: out += "L" + point(s.from) + ">" + point(s.to); break;
      case Segment::Kind::cubic:
        out += "C" + point(s.from) + " " + point(s.c1) + " " + point(s.c2) + ">" + point(s.to);
        break;
      case Segment::Kind::arc:
        // The start angle is folded into one turn but the sweep keeps its sign, since 180 and -180
        // are the two opposite halves of a circle.
        out += "A" + point(s.from) + ">" + point(s.to) + " @" + point(s.centre) + " " + number(s.rx) + "," +
               number(s.ry) + " " + number(degrees(s.rotation)) + " " + number(start_degrees(s.start)) + " " +
               number(degrees(s.sweep));
        break;
    }
  }
  return out;
}

// Each case gives path data and the segments it must become. Coordinates come out absolute even
// where the data is relative, and a move draws no segment of its own.
TEST(SvgPath, ReadsEveryCommandAbsoluteRelativeAndRepeated) {
  struct Case {
    const char* d;
    const char* segments;
  };
  // Some cases worked out. After "m1 2", the pair 3 4 ends at 1+3, 2+4 = 4,6. S mirrors 2,1 at the
  // pen 3,0 and gets 4,-1. Q with control 3,3 from 0,0 to 6,0 gives cubic controls two thirds of
  // the way from each end, 2,2 and 4,2; the T after it mirrors 3,3 at 6,0 to 9,-3, hence 8,-2 and
  // 10,-2. In "0010" the two arc flags take one character each, which leaves 10 for x. Radius 1
  // grows to 5, half the distance of 10.
  const Case cases[] = {
      {"M1 2L3 4", "L1,2>3,4"},
      {"m1 2l3 4", "L1,2>4,6"},
      // Numbers after a move draw lines; after m, relative ones.
      {"M1 2 3 4 5 6", "L1,2>3,4 L3,4>5,6"},
      {"m1 2 3 4 5 6", "L1,2>4,6 L4,6>9,12"},
      {"M0 0H5V7h-2v-3", "L0,0>5,0 L5,0>5,7 L5,7>3,7 L3,7>3,4"},
      {"M0 0H1 2 3", "L0,0>1,0 L1,0>2,0 L2,0>3,0"},
      // Z draws back to the subpath's start, which the pen moves on from.
      {"M1 1L4 1L4 4ZL0 0", "L1,1>4,1 L4,1>4,4 L4,4>1,1 L1,1>0,0"},
      {"M1 1l2 0z m1 1l1 0", "L1,1>3,1 L3,1>1,1 L2,2>3,2"},
      {"M0 0C1 2 3 4 5 6", "C0,0 1,2 3,4>5,6"},
      {"M1 1c1 2 3 4 5 6 1 1 2 2 3 3", "C1,1 2,3 4,5>6,7 C6,7 7,8 8,9>9,10"},
      // S mirrors the previous curve's second control point, or starts at the pen.
      {"M0 0C1 1 2 1 3 0S5 -1 6 0", "C0,0 1,1 2,1>3,0 C3,0 4,-1 5,-1>6,0"},
      {"M0 0s1 1 2 0", "C0,0 0,0 1,1>2,0"},
      {"M0 0L1 0S2 1 3 0", "L0,0>1,0 C1,0 1,0 2,1>3,0"},
      // Quadratics become cubics with their controls two thirds of the way.
      {"M0 0Q3 3 6 0", "C0,0 2,2 4,2>6,0"},
      {"M0 0Q3 3 6 0T12 0", "C0,0 2,2 4,2>6,0 C6,0 8,-2 10,-2>12,0"},
      {"M1 1q3 3 6 0t6 0", "C1,1 3,3 5,3>7,1 C7,1 9,-1 11,-1>13,1"},
      {"M0 0T6 0", "C0,0 0,0 2,0>6,0"},
      // Arcs by their centre; positive sweeps turn from +x towards +y.
      {"M0 0A5 5 0 0 1 10 0", "A0,0>10,0 @5,0 5,5 0 180 180"},
      {"M0 0a5 5 0 0010 0", "A0,0>10,0 @5,0 5,5 0 180 -180"},
      {"M0 5A5 5 0 1 1 5 0", "A0,5>5,0 @0,0 5,5 0 90 270"},
      {"M0 5A5 5 0 0 1 5 0", "A0,5>5,0 @5,5 5,5 0 180 90"},
      {"M0 0A10 5 90 0 1 0 20", "A0,0>0,20 @0,10 10,5 90 180 180"},
      // Radii too small to reach are scaled up; a zero radius is a line;
      // an arc to where it starts is nothing.
      {"M0 0A1 1 0 0 1 10 0", "A0,0>10,0 @5,0 5,5 0 180 180"},
      {"M0 0A0 5 0 0 1 10 0", "L0,0>10,0"},
      {"M3 3A5 5 0 0 1 3 3", ""},
      {"M0 0a2 2 0 0 1 2 2 2 2 0 0 0 2 2", "A0,0>2,2 @0,2 2,2 0 270 90 A2,2>4,4 @4,2 2,2 0 180 -90"},
      // Numbers run together, with commas, signs, fractions and exponents.
      {"M.5.5L-1e1-2E-1", "L0.5,0.5>-10,-0.2"},
      {"M1,2,3,4", "L1,2>3,4"},
      {" M 1 , 2 \n L +3 4 ", "L1,2>3,4"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto segments = parse_path(c.d);
    // Stops the test at the first path that can't be read, because the next line reads the
    // segments.
    ASSERT_TRUE(segments) << c.d << ": " << segments.error();
    EXPECT_EQ(describe(*segments), c.segments) << c.d;
  }
}

// Characters are counted from 1, and the place is where the reader stood. "M1" has two characters,
// so the absent number is reported at 3, one past the end.
TEST(SvgPath, BadDataSaysWhereAndWhat) {
  struct Case {
    const char* d;
    const char* error;
  };
  // An "e" without digits after it isn't part of the number, so "M1 2e" fails at the "e" as an
  // unknown command. An arc flag is 0 or 1 and nothing else: the 2 at character 13 is refused
  // although it is a number. 1e999 reads as a number but doesn't fit a double.
  const Case cases[] = {
      {"L1 2", "bad path data at character 1: the path must start with a move (M or m)"},
      {"1 2", "bad path data at character 1: the path must start with a move (M or m)"},
      {"M1", "bad path data at character 3: a number is missing"},
      {"M1 2 L", "bad path data at character 7: a number is missing"},
      {"M1 2 X3 4", "bad path data at character 6: 'X' is not a path command"},
      {"M1 2e", "bad path data at character 5: 'e' is not a path command"},
      {"M1 2 Z 3", "bad path data at character 8: a number follows Z"},
      {"M0 0 A5 5 0 2 1 10 0", "bad path data at character 13: an arc flag (0 or 1) is missing"},
      {"M1e999 0", "bad path data at character 2: a number is out of range"},
      {"M1 2 L3 -", "bad path data at character 9: a number is missing"},
  };
  for (const auto& c : cases) {
    auto segments = parse_path(c.d);
    ASSERT_FALSE(segments) << c.d;
    EXPECT_EQ(segments.error(), c.error) << c.d;
  }
}

const char* const HEAD =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" )"
    R"(stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)";

TEST(SvgDocument, ReadsTheViewBoxStrokeAndEveryPath) {
  // Puts several things a reader could trip over into one text: a declaration and a comment before
  // the root, a tag inside that comment, a viewBox with both comma and spaces, both kinds of
  // quotes, and a title that must be passed over.
  std::string text = std::string("<?xml version=\"1.0\"?>\n<!-- a <comment> -->\n") +
                     R"(<svg viewBox="-2,1 30 20" fill='none' stroke-width="1.5" stroke-linecap="round" )" +
                     R"(stroke-linejoin="round"><title>t</title><path d="M1 2L3 4"/><path d="M0 0h1" /></svg>)";
  auto doc = parse(text);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->min_x, -2);
  EXPECT_EQ(doc->min_y, 1);
  EXPECT_EQ(doc->width, 30);
  EXPECT_EQ(doc->height, 20);
  EXPECT_EQ(doc->stroke_width, 1.5);
  // The segments of both paths stand in one list, in the order of the document.
  EXPECT_EQ(describe(doc->segments), "L1,2>3,4 L0,0>1,0");

  // The real icons: 24 x 24, stroke width 2, and every path read.
  struct Icon {
    std::string_view text;
    // Counting segments catches a path or command that was skipped, which the size and stroke
    // width wouldn't show. Changing an icon's drawing changes its number here.
    std::size_t segments;
  };
  for (auto [icon, segments] : {Icon{assets::bug_svg(), 18}, Icon{assets::folder_svg(), 12}, Icon{assets::x_svg(), 2}}) {
    auto read = parse(icon);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->width, 24);
    EXPECT_EQ(read->height, 24);
    EXPECT_EQ(read->stroke_width, 2);
    EXPECT_EQ(read->segments.size(), segments);
  }
}

TEST(SvgDocument, RefusesWhatItCannotDrawWithAClearError) {
  // Builds a document from the root's attributes and its content, so that a case shows little more
  // than its own flaw.
  auto svg = [](std::string attributes, std::string body) {
    return "<svg " + attributes + ">" + body + "</svg>";
  };
  // The fill, caps and joins that the reader accepts. Cases about something else include them, so
  // that they aren't refused for these.
  const std::string round = R"(fill="none" stroke-linecap="round" stroke-linejoin="round")";
  struct Case {
    std::string text;
    // Compared as the beginning of the message, which may go on after it. Bytes are counted from
    // 1: in "<svg <path/>" the second "<" is byte 6. A path's error names the path first, then the
    // character within that path's own d text: "M0 0 Q1" has seven, so the number is wanted at 8.
    const char* error;
  };
  const Case cases[] = {
      {"hello", "not an SVG document: it has no elements"},
      {"", "not an SVG document: it has no elements"},
      {"<html><svg/></html>", "not an SVG document: it starts with <html>, not <svg>"},
      {std::string(assets::icon_png()), "not an SVG document"},
      {"<svg <path/>", "not an SVG document: an attribute is broken at byte 6"},
      {"<!-- open <svg/>", "not an SVG document: a comment is not closed at byte 1"},
      {svg(round, "<path d='M0 0'/>"), "the <svg> element has no viewBox"},
      {svg("viewBox=\"0 0 24\" " + round, ""), "bad viewBox \"0 0 24\": it needs four numbers, the last two above 0"},
      {svg("viewBox=\"0 0 24 0\" " + round, ""), "bad viewBox \"0 0 24 0\": it needs four numbers, the last two above 0"},
      {svg("viewBox=\"0 0 24 24\" stroke-linecap=\"round\" stroke-linejoin=\"round\"", ""),
       "only outline icons are drawn: the fill is \"black (unset)\", not \"none\""},
      {svg("viewBox=\"0 0 24 24\" fill=\"none\" stroke-linecap=\"butt\" stroke-linejoin=\"round\"", ""),
       "only round caps and joins are drawn: stroke-linecap is \"butt\""},
      {svg("viewBox=\"0 0 24 24\" fill=\"none\" stroke-linecap=\"round\"", ""),
       "only round caps and joins are drawn: stroke-linejoin is \"unset\""},
      {svg("viewBox=\"0 0 24 24\" stroke-width=\"2px\" " + round, ""), "bad stroke-width \"2px\""},
      {svg("viewBox=\"0 0 24 24\" " + round, "<circle cx='12' cy='12' r='4'/>"),
       "unsupported element <circle>: only <path> elements are drawn"},
      {svg("viewBox=\"0 0 24 24\" " + round, "<path/>"), "path 1 has no d attribute"},
      {svg("viewBox=\"0 0 24 24\" " + round, "<path d='M0 0'/><path d='M0 0 Q1'/>"),
       "path 2: bad path data at character 8: a number is missing"},
  };
  for (const auto& c : cases) {
    auto doc = parse(c.text);
    ASSERT_FALSE(doc) << c.text;
    EXPECT_TRUE(doc.error().starts_with(c.error)) << c.text << "\n  gave: " << doc.error();
  }
}

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST(SvgFlatten, PointsStayOnTheCurveAndEndExactly) {
  // A half circle of radius 5 round (5, 0), over the top (y < 0).
  auto arc = parse_path("M0 0A5 5 0 0 1 10 0");
  ASSERT_TRUE(arc);
  // A chord spanning twice the angle a lies 5 - 5 cos a inside the circle at its middle. For 0.5
  // that allows a up to about 25.8 degrees, so the half circle takes at least 4 chords; for 0.01
  // it is about 3.6 degrees and at least 25 chords.
  for (double tolerance : {0.5, 0.01}) {
    auto points = flatten(arc->front(), tolerance);
    ASSERT_GE(points.size(), 3u);
    // The ends are compared as text, which means to three decimals.
    EXPECT_EQ(point(points.front()), "0,0");
    EXPECT_EQ(point(points.back()), "10,0");
    for (std::size_t i = 0; i < points.size(); ++i) {
      // The points themselves lie on the circle, with room for rounding alone; the tolerance is
      // for the chords between them.
      EXPECT_NEAR(distance(points[i], {5, 0}), 5, 1e-9);
      // Tells the upper half from the lower one. An arc that turned the wrong way would still pass
      // the distance check.
      EXPECT_LE(points[i].y, 1e-9);
      // The chord's middle is no farther inside than the tolerance.
      if (i > 0) {
        Point middle{(points[i - 1].x + points[i].x) / 2, (points[i - 1].y + points[i].y) / 2};
        EXPECT_GE(distance(middle, {5, 0}), 5 - tolerance);
      }
    }
  }
  EXPECT_GT(flatten(arc->front(), 0.01).size(), flatten(arc->front(), 0.5).size());

  // A cubic: every chord's middle lies near the curve (checked against a fine sampling).
  auto cubic = parse_path("M0 0C0 10 10 10 10 0");
  ASSERT_TRUE(cubic);
  const Segment& c = cubic->front();
  // The same cubic written out by its formula, without the terms whose coordinate is 0. At t = 0.5
  // it gives (5, 7.5), the top of the curve. It must be changed together with the path text above.
  auto exact = [&](double t) {
    double u = 1 - t;
    return Point{3 * u * t * t * 10 + t * t * t * 10, 3 * u * u * t * 10 + 3 * u * t * t * 10};
  };
  auto points = flatten(c, 0.05);
  EXPECT_EQ(point(points.back()), "10,0");
  for (std::size_t i = 1; i < points.size(); ++i) {
    Point middle{(points[i - 1].x + points[i].x) / 2, (points[i - 1].y + points[i].y) / 2};
    double nearest = 1e9;
    // Neighbouring samples are at most 0.003 apart, as the curve moves no faster than 30 per unit
    // of t, so the sampling is far finer than the 0.05 allowed. Samples lie on the curve, so the
    // distance found can come out too large but never too small.
    for (int k = 0; k <= 10000; ++k) nearest = std::min(nearest, distance(middle, exact(k / 10000.0)));
    EXPECT_LE(nearest, 0.05);
  }
  // A line is its two ends.
  auto line = parse_path("M1 1L5 5");
  ASSERT_TRUE(line);
  // A straight segment gains nothing from more points, however small the tolerance.
  EXPECT_EQ(flatten(line->front(), 0.01).size(), 2u);
}

// The coverage (alpha) of the pixel that holds the icon's point (x, y).
int alpha_at(const picture::RgbaImage& image, double x, double y) {
  // Takes the icon to be 24 units wide and to start at 0, as the real icons do. At size 15 a unit
  // is 0.625 pixels, so x = 12 gives 7.5 and falls in pixel 7. Both x and y must stay below 24, or
  // the index leaves the row or the picture.
  double scale = image.width / 24.0;
  auto px = std::uint32_t(x * scale), py = std::uint32_t(y * scale);
  return image.pixels[(std::size_t(py) * image.width + px) * 4 + 3];
}

TEST(SvgRaster, RealIconsAreOpaqueOnTheirStrokesClearAwayAndSoftAtTheEdge) {
  // The wanted alpha: opaque is exactly 255, clear exactly 0, and partial anything between the
  // two.
  enum Want { opaque, clear, partial };
  struct Probe {
    const char* name;
    std::string_view icon;
    std::uint32_t size;
    double x, y;
    Want want;
  };
  // The points follow from the stroke, which reaches 1 unit to either side of its line. The
  // folder's line at y = 20 ends at 21, which is pixel 13.125 at size 15, 26.25 at 30 and 52.5 at
  // 60: inside a pixel each time, hence partial. At 24 or 48 the edge would fall between two
  // pixels and leave nothing soft. The point (19.5, 4.5) is about 2.1 units from the stroke's end
  // at (18, 6), beyond the round cap's radius of 1.
  const Probe probes[] = {
      // The close icon's crossing and a point on a diagonal; its corners.
      {"x centre", assets::x_svg(), 13, 12, 12, opaque},
      {"x centre", assets::x_svg(), 24, 12, 12, opaque},
      {"x diagonal", assets::x_svg(), 48, 8.3, 8.3, opaque},
      {"x end", assets::x_svg(), 96, 18, 6, opaque},
      {"x corner", assets::x_svg(), 15, 0.5, 0.5, clear},
      {"x side", assets::x_svg(), 48, 12, 3, clear},
      {"x past the cap", assets::x_svg(), 96, 19.5, 4.5, clear},
      // The folder's bottom line (y = 20), its edge (y = 21), its inside.
      {"folder bottom", assets::folder_svg(), 15, 12, 20, opaque},
      {"folder bottom", assets::folder_svg(), 48, 12, 20, opaque},
      {"folder bottom edge", assets::folder_svg(), 15, 12, 21, partial},
      {"folder bottom edge", assets::folder_svg(), 30, 12, 21, partial},
      {"folder bottom edge", assets::folder_svg(), 60, 12, 21, partial},
      {"folder rounded corner", assets::folder_svg(), 96, 2.59, 19.41, opaque},
      {"folder inside", assets::folder_svg(), 15, 12, 13, clear},
      {"folder inside", assets::folder_svg(), 96, 12, 13, clear},
      // The bug: its legs, the round bottom of its body, its middle line;
      // the body's inside beside that line.
      {"bug leg", assets::bug_svg(), 48, 20, 13, opaque},
      {"bug leg", assets::bug_svg(), 96, 3.5, 13, opaque},
      {"bug body's round bottom", assets::bug_svg(), 48, 16.243, 18.243, opaque},
      {"bug middle line", assets::bug_svg(), 48, 12, 15, opaque},
      {"bug inside", assets::bug_svg(), 48, 9, 15, clear},
      {"bug outside", assets::bug_svg(), 96, 1, 8, clear},
  };
  for (const auto& p : probes) {
    auto image = render(p.icon, p.size);
    // Needed before the size checks, which read the picture.
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, p.size);
    ASSERT_EQ(image->height, p.size);
    int a = alpha_at(*image, p.x, p.y);
    std::string where = fmt::format("{} at {}: ({}, {})", p.name, p.size, p.x, p.y);
    if (p.want == opaque) {
      EXPECT_EQ(a, 255) << where;
    } else if (p.want == clear) {
      EXPECT_EQ(a, 0) << where;
    } else {
      EXPECT_GT(a, 0) << where;
      EXPECT_LT(a, 255) << where;
    }
  }
}

TEST(SvgRaster, WhitePremultipliedAndAsSymmetricAsTheIcon) {
  // Odd sizes put the middle of the X in the middle of a pixel, the even one on the border between
  // two.
  for (std::uint32_t size : {13u, 15u, 40u}) {
    auto image = render(assets::x_svg(), size);
    ASSERT_TRUE(image) << image.error();
    const auto& px = image->pixels;
    auto at = [&](std::uint32_t x, std::uint32_t y) { return px[(std::size_t(y) * size + x) * 4 + 3]; };
    for (std::size_t i = 0; i < px.size(); i += 4) {
      // White with its alpha multiplied in has four equal bytes: half coverage is 128, 128, 128,
      // 128, where plain white would keep 255 in the first three.
      ASSERT_EQ(px[i], px[i + 3]);
      ASSERT_EQ(px[i + 1], px[i + 3]);
      ASSERT_EQ(px[i + 2], px[i + 3]);
    }
    // The X is the same mirrored left to right and across its diagonal.
    for (std::uint32_t y = 0; y < size; ++y)
      for (std::uint32_t x = 0; x < size; ++x) {
        // One step of difference is allowed for rounding. The mirror of column x is size - 1 - x,
        // so at size 13 column 0 pairs with 12.
        ASSERT_NEAR(at(x, y), at(size - 1 - x, y), 1) << size << ": " << x << ", " << y;
        ASSERT_NEAR(at(x, y), at(y, x), 1) << size << ": " << x << ", " << y;
      }
  }
  // A wide viewBox is fitted by its width and centred.
  auto wide = render(std::string(R"(<svg viewBox="0 0 20 10" fill="none" stroke-width="2" )") +
                         R"(stroke-linecap="round" stroke-linejoin="round"><path d="M0 5H20"/></svg>)",
                     20);
  ASSERT_TRUE(wide) << wide.error();
  // At 20 pixels the 20 x 10 viewBox has scale 1 and 5 empty rows above it. The line at y = 5
  // moves to 10 and its stroke covers rows 9 and 10. Row 4 lies above the drawing; without the
  // centring the stroke would be there.
  EXPECT_EQ(wide->pixels[(10 * 20 + 10) * 4 + 3], 255);
  EXPECT_EQ(wide->pixels[(4 * 20 + 10) * 4 + 3], 0);
}

TEST(SvgRaster, SizesOutsideOneToTheMostAreRefused) {
  auto doc = parse(assets::x_svg());
  ASSERT_TRUE(doc);
  // The nearest sizes outside the range on both sides.
  for (std::uint32_t size : {0u, MAX_SIZE + 1}) {
    auto image = rasterize(*doc, size);
    ASSERT_FALSE(image) << size;
    // The 1024 in the text is MAX_SIZE written out, so a change of the constant has to be made
    // here too.
    EXPECT_EQ(image.error(), fmt::format("an icon of {} pixels cannot be drawn: the size must be 1 to 1024", size));
  }
  // Both limits are themselves allowed.
  EXPECT_TRUE(rasterize(*doc, 1));
  EXPECT_TRUE(rasterize(*doc, MAX_SIZE));
}

}  // namespace
}  // namespace quarv::svg
