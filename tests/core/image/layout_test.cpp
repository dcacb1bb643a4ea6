/*
 * Pins how reference coordinates become frame pixels and how calibrations go to and from the JSON
 * file. A Layout is built from a Calibration and the Mute button's box on the frame; the tests
 * compare its points and rectangles after scaling, truncation and clamping. The file tests compare
 * the exact text write_calibration leaves in a temporary directory, then read an entry back with
 * load_entry.
 */
#include "image/layout.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "image/px.h"
#include "support/print.h"
#include "support/temp_dir.h"

namespace quarv {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(Layout, MapsTheCanvasAboutTheMuteButton) {
  Layout same(Calibration{}, {1533, 153, 1749, 218});
  EXPECT_EQ(same.scale, 1.0);
  EXPECT_EQ(same.screen_x(370), 370);
  EXPECT_EQ(same.screen_y(1115), 1115);

  // The scale is the box's width over the reference width, 108 / 216 = 0.5; the height has no part
  // in it. So x 1749 maps to 216 * 0.5 + 766 = 874.
  Layout half(Calibration{}, {766, 76, 874, 108});
  EXPECT_EQ(half.scale, 0.5);
  EXPECT_EQ(half.screen_x(1749), 874);
  EXPECT_EQ(half.screen_y(153), 76);

  // The offsets are in reference units, added before the scaling: x 433 gives (10 - 1210) * 0.5 +
  // 766 = 166.
  Calibration fit{1.1, 0.9, 10, -20, {}, 0};
  Layout fitted(fit, {766, 76, 874, 108});
  EXPECT_DOUBLE_EQ(fitted.screen_x(433), (10 + 1.1 * (433 - 1533)) * 0.5 + 766);
  EXPECT_DOUBLE_EQ(fitted.screen_y(1153), (-20 + 0.9 * 1000) * 0.5 + 76);
}

TEST(Layout, ScreenRectTruncatesAndClamps) {
  // Corners are truncated towards zero and kept within the frame. x 2000 maps to 999.5 and becomes
  // 999, so one column of that box is left in a width of 1000.
  Layout half(Calibration{}, {766, 76, 874, 108});  // scale 0.5
  struct Case {
    RefRect ref;
    PixelRect px;
  } cases[] = {
      {{305, 1025, 655, 1115}, {152, 512, 327, 557}},
      {{306, 1026, 656, 1116}, {152, 512, 327, 557}},  // 152.5 and 512.5 truncated
      {{-900, 100, -400, 200}, {0, 49, 0, 99}},        // wholly left of the frame: empty at x 0
      {{2000, 100, 4000, 200}, {999, 49, 1000, 99}},  // runs past the right edge: ends at the width
      {{100, 2000, 200, 2400}, {49, 600, 99, 600}},   // wholly below: empty at the bottom
  };
  for (const auto& c : cases) EXPECT_EQ(half.screen_rect(c.ref, 1000, 600), c.px) << c.ref.x0;
  // Placed: only the top-left corner is raised to the frame's; the far one stays as it maps.
  EXPECT_EQ(half.placed_rect({-900, 100, -400, 200}), (PixelRect{0, 49, -200, 99}));
  // y -100 maps to -50.5 and is raised to 0; the far x stays 1999, as placed_rect is given no
  // frame size.
  EXPECT_EQ(half.placed_rect({2000, -100, 4000, 200}), (PixelRect{999, 0, 1999, 99}));

  // A NaN factor makes the x corners 0. The factor 1e30 sends y 10, above the button's 153, to the
  // lowest int32, and y 1000 to the highest, which the frame's height cuts to 100.
  Calibration wild{NaN, 1e30, 0, 0, {}, 0};
  Layout l(wild, {0, 0, 216, 65});
  EXPECT_EQ(l.map_rect({10, 10, 20, 20}), (PixelRect{0, INT32_MIN, 0, INT32_MIN}));
  EXPECT_EQ(l.screen_rect({10, 1000, 20, 2000}, 100, 100), (PixelRect{0, 100, 0, 100}));
}

TEST(Layout, NumberConversionsSaturate) {
  // to_i32 truncates towards zero, to_u32 also turns negatives into 0, and round_i64 rounds halves
  // away from zero: -2.5 gives -2, 0 and -3. A plain cast of NaN or of a value out of range would
  // be undefined behaviour.
  struct Case {
    double v;
    std::int32_t trunc;
    std::uint32_t size;
    std::int64_t round;
  } cases[] = {
      {2.7, 2, 2, 3},
      {-2.7, -2, 0, -3},
      {2.5, 2, 2, 3},
      {-2.5, -2, 0, -3},
      {-0.4, 0, 0, 0},
      {3e9, INT32_MAX, 3'000'000'000, 3'000'000'000},
      {-3e9, INT32_MIN, 0, -3'000'000'000},
      {4294967295.9, INT32_MAX, UINT32_MAX, 4294967296},
      {5e9, INT32_MAX, UINT32_MAX, 5'000'000'000},
      {1e30, INT32_MAX, UINT32_MAX, INT64_MAX},
      {-1e30, INT32_MIN, 0, INT64_MIN},
      {NaN, 0, 0, 0},
      {std::numeric_limits<double>::infinity(), INT32_MAX, UINT32_MAX, INT64_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layout::to_i32(c.v), c.trunc) << c.v;
    EXPECT_EQ(layout::to_u32(c.v), c.size) << c.v;
    EXPECT_EQ(layout::round_i64(c.v), c.round) << c.v;
  }
}

TEST(Layout, RoundedPointsLieOnTheFrameOrNowhere) {
  // This layout leaves coordinates unchanged, so the cases show the rounding alone. y 49.5 rounds
  // to 50, the height, and gives no pixel.
  Layout l(Calibration{}, {1533, 153, 1749, 218});
  struct Case {
    double x, y;
    std::optional<PixelAt> at;
  } cases[] = {
      {10.4, 20.5, PixelAt{10, 21}}, {-0.4, 0, PixelAt{0, 0}},
      {-0.5, 0, std::nullopt},                                  // rounds to -1
      {99.4, 49.4, PixelAt{99, 49}}, {99.5, 10, std::nullopt},  // rounds to the width
      {10, 49.5, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(l.screen_pixel(c.x, c.y, 100, 50), c.at) << c.x << "," << c.y;
}

TEST(Layout, ClampRect) {
  // The far corner is kept from falling before the first. An empty result may still have a height:
  // {120, 10, 130, 20} becomes 0 wide and 10 high.
  struct Case {
    PixelRect in, out;
  } cases[] = {
      {{-5, -5, 10, 10}, {0, 0, 10, 10}},
      {{90, 40, 120, 80}, {90, 40, 100, 50}},
      {{120, 10, 130, 20}, {100, 10, 100, 20}},
      {{50, 30, 20, 10}, {50, 30, 50, 30}},  // turned inside out: empty at its first corner
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {0, 0, 100, 50}},
  };
  for (const auto& c : cases) EXPECT_EQ(px::clamp_rect(c.in, 100, 50), c.out) << c.in.x0;
  EXPECT_EQ(px::frame_rect(Frame(100, 50)), (PixelRect{0, 0, 100, 50}));
}

TEST(Layout, ReadEntryRejectsOrSkips) {
  // The fit must be there and hold exactly four numbers. A colour component keeps the low 32 bits
  // of an int64: 4294967297 is 2^32 + 1 and reads as 1.
  struct Case {
    const char* entry;
    std::optional<Calibration> read;
  } cases[] = {
      {R"({"fit": [1, 1, 0, 0]})", Calibration{}},
      {R"({"fit": [1.5, -0.5, 1e3, -2]})", Calibration{1.5, -0.5, 1000, -2, {}, 0}},
      {R"({"fit": [1, 1, 0]})", std::nullopt},
      {R"({"fit": [1, 1, 0, 0, 0]})", std::nullopt},
      {R"({"fit": [1, 1, "0", 0]})", std::nullopt},
      {R"({"fit": [1, 1, true, 0]})", std::nullopt},
      {R"({"fit": "1 1 0 0"})", std::nullopt},
      {R"({"box": [1, 2, 3]})", std::nullopt},
      {R"([1, 1, 0, 0])", std::nullopt},
      {R"("fit")", std::nullopt},
      // A float, a text or a too-large number as a colour component rejects the whole entry.
      {R"({"fit": [1, 1, 0, 0], "bag": [61, 92, 111.0]})", std::nullopt},
      {R"({"fit": [1, 1, 0, 0], "bag": [61, "92", 111]})", std::nullopt},
      {R"({"fit": [1, 1, 0, 0], "bag": [61, 92, 9223372036854775808]})", std::nullopt},
      // Members that are not arrays of three are skipped; odd components are kept as read.
      {R"({"two": [1, 2], "note": "x", "obj": {"a": 1}, "fit": [1, 1, 0, 0], "run": [-5, 300, 66]})",
       Calibration{1, 1, 0, 0, {{"run", {-5, 300, 66}}}, 0}},
      {R"({"fit": [1, 1, 0, 0], "box": [9223372036854775807, 4294967297, -4294967297]})",
       Calibration{1, 1, 0, 0, {{"box", {-1, 1, -1}}}, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(layout::read_entry(Json::parse(c.entry)), c.read) << c.entry;
}

TEST(Layout, WriterReplacesInPlaceAndKeepsOtherEntriesAsRead) {
  test::TempDir dir;
  dir.write("calibration.json",
            "{\"1920x1080\": {\"fit\": [1, 1, 0, 0]},\n"
            "  \"2560x1440\": {\"fit\": [1.0, 1.0, 0.0, 0.0]},\n"
            "  \"1280x720\": {\"fight\": [210, 219, 189], \"fit\": [1.25, 0.5, -3, 7]}}");
  Calibration c{1, 0.9837, 12.5, -3, {{"fight", {205, 215, 180}}, {"box", {140, 141, 142}}}, 4.2};
  ASSERT_TRUE(layout::write_calibration(dir.path() / "calibration.json", "2560x1440", c));
  // Spacing is rewritten, but the other entries keep their place, member order and number
  // spelling. The replaced fit is written from doubles, so 1 becomes 1.0, and the calibration's
  // last field, 4.2, is not stored.
  EXPECT_EQ(dir.read("calibration.json"),
            "{\n"
            " \"1920x1080\": {\"fit\":[1,1,0,0]},\n"
            " \"2560x1440\": "
            "{\"box\":[140,141,142],\"fight\":[205,215,180],\"fit\":[1.0,0.9837,12.5,-3.0]},\n"
            " \"1280x720\": {\"fight\":[210,219,189],\"fit\":[1.25,0.5,-3,7]}\n"
            "}\n");
  EXPECT_FALSE(dir.exists("calibration.new"));

  // JSON has no NaN or infinity, so they become null. A new key goes last, which is why the search
  // is for the last comma and newline.
  Calibration odd{NaN, std::numeric_limits<double>::infinity(), 0.1, 0.000125, {}, 0};
  ASSERT_TRUE(layout::write_calibration(dir.path() / "calibration.json", "800x600", odd));
  std::string text = dir.read("calibration.json");
  EXPECT_EQ(text.substr(text.rfind(",\n")),
            ",\n \"800x600\": {\"fit\":[null,null,0.1,0.000125]}\n}\n");
}

TEST(Layout, WriterMakesAMissingFileAndReportsFailures) {
  test::TempDir dir;
  ASSERT_TRUE(layout::write_calibration(dir.path() / "calibration.json", "1x1", Calibration{}));
  EXPECT_EQ(dir.read("calibration.json"), "{\n \"1x1\": {\"fit\":[1.0,1.0,0.0,0.0]}\n}\n");
  // The writer makes a missing file but not a missing directory.
  EXPECT_FALSE(layout::write_calibration(dir.path() / "missing" / "calibration.json", "1x1", Calibration{}));
  EXPECT_FALSE(dir.exists("missing"));

  // A file nested too deep to copy reads as an empty object: the writer
  // starts afresh instead of overflowing the stack.
  dir.write("deep.json", "{\"1x1\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}");
  ASSERT_TRUE(layout::write_calibration(dir.path() / "deep.json", "2x2", Calibration{}));
  EXPECT_EQ(dir.read("deep.json"), "{\n \"2x2\": {\"fit\":[1.0,1.0,0.0,0.0]}\n}\n");

  // What the writer wrote reads back as the same calibration.
  Calibration c{1.0312, 0.97, -8.25, 3, {{"box", {150, 150, 150}}}, 0};
  // The last field is 0 because the file does not hold it; another value would not come back.
  ASSERT_TRUE(layout::write_calibration(dir.path() / "calibration.json", "640x480", c));
  EXPECT_EQ(layout::load_entry(dir.path() / "calibration.json", "640x480"), c);
  EXPECT_EQ(layout::load_entry(dir.path() / "calibration.json", "1x2"), std::nullopt);
}

}  // namespace
}  // namespace quarv
