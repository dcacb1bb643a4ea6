/*
 * Checks the pixel recognisers in px, from blob search and red scanning up to whole-screen tests
 * for the buttons, enemy box and chat. The Px tests draw rectangles on small flat frames, so the
 * expected counts and shares can be worked out by hand, or they compare a quick routine with a
 * slow one on pseudo-random pixels from a fixed seed. The PxScene tests paint a complete battle
 * screen and hand its frame and layout to the same recognisers. Rectangles are half-open: x1 and
 * y1 are the first column and row outside.
 */
#include "image/px.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/print.h"
#include "support/scene_painter.h"

namespace quarv {
namespace {

// GREY is the neutral background. It fails the red test, but at 15 levels from the enemy box's 143
// grey it lies within that box's tolerance of 17, so box tests need another colour to mean "not
// the box".
constexpr Rgb GREY{128, 128, 128};
constexpr Rgb RED{220, 20, 20};
constexpr Rgb WHITE{255, 255, 255};

// Reference units are frame pixels under this layout.
const Layout SAME(Calibration{}, {1533, 153, 1749, 218});

Frame filled(std::uint32_t w, std::uint32_t h, Rgb c) {
  Frame f(w, h);
  test::fill_rect(f, px::frame_rect(f), c);
  return f;
}

// A mask drawn as text: '#' is true.
Mask mask_of(const std::vector<std::string>& rows, std::int32_t x0 = 0, std::int32_t y0 = 0) {
  // The width comes from the first row alone, so the rows must have equal lengths. No rows gives a
  // 0 by 0 mask instead of reading rows[0].
  Mask m{{}, std::uint32_t(rows.empty() ? 0 : rows[0].size()), std::uint32_t(rows.size()), x0, y0};
  // Bits go in row by row, left to right, which is the order a width and height alone can index.
  for (const auto& row : rows)
    for (char c : row) m.bits.push_back(c == '#');
  return m;
}

// A blob is written as x0, y0, x1, y1 and its pixel count. Runs join only when they share a column
// in adjacent rows, so touching at a corner is not enough.
TEST(Px, FindBlobsJoinsRunsThatShareAColumn) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    std::vector<Blob> blobs;
  } cases[] = {
      {"diagonal neighbours stay apart", {"#.", ".#"}, {{0, 0, 1, 1, 1}, {1, 1, 2, 2, 1}}},
      {"a U whose arms meet at the bottom", {"#...#", "#...#", "#####"}, {{0, 0, 5, 3, 9}}},
      {"runs joined through a later row",
       {"##..##..##", ".#..#...#.", ".######.#.", "........#."},
       {{0, 0, 7, 3, 12}, {8, 0, 10, 4, 5}}},
      {"ordered by first row, not by column",
       {"......", "......", "....##", "#.....", "#....."},
       {{4, 2, 6, 3, 2}, {0, 3, 1, 5, 2}}},
      {"an empty grid", {"....", "...."}, {}},
      {"no rows", {}, {}},
  };
  // The U counts 2 + 2 + 5 = 9 pixels. In the third case the two left runs of row 0 meet only
  // through row 2, giving 4 + 2 + 6 = 12, while the run at columns 8 and 9 goes on down alone for
  // 2 + 1 + 1 + 1 = 5. The box of the whole patch must therefore be merged when two arms meet
  // late.
  for (const auto& c : cases) EXPECT_EQ(px::find_blobs(mask_of(c.rows)), c.blobs) << c.what;

  // Blobs are in screen pixels.
  EXPECT_EQ(px::find_blobs(mask_of({".#", "##"}, 100, -7)),
            (std::vector<Blob>{{100, -7, 102, -5, 3}}));
}

// The patches of find_blobs that are tall enough, in its order, whatever the
// rows the search happens to look at first.
TEST(Px, TallBlobsAreTheTallPatchesOfFindBlobs) {
  // Turns each '#' into one red pixel, so a text drawing and the frame share coordinates.
  auto frame_of = [](const std::vector<std::string>& rows) {
    Frame f = filled(std::uint32_t(rows[0].size()), std::uint32_t(rows.size()), GREY);
    for (std::uint32_t y = 0; y < f.height; ++y)
      for (std::uint32_t x = 0; x < f.width; ++x)
        if (rows[y][x] == '#') test::fill_rect(f, {std::int32_t(x), std::int32_t(y), std::int32_t(x) + 1, std::int32_t(y) + 1}, RED);
    return f;
  };
  auto reds = [](const std::uint8_t* p) { return px::red(p); };
  // The reference answer: label the whole rectangle, then drop the short patches. Filtering keeps
  // the find_blobs order, which the tall search has to reproduce too.
  auto expected = [&](const Frame& f, PixelRect rect, std::int32_t min_height) {
    std::vector<Blob> tall;
    for (const Blob& b : px::find_blobs(px::mask_where(f, rect, reds)))
      if (b.height() >= min_height) tall.push_back(b);
    return tall;
  };
  std::vector<std::string> shapes = {
      "#...#..##.",
      "#...#...#.",
      "#####..##.",
      "......#...",
      ".##...#.#.",
      ".#....###.",
      "..........",
  };
  // A noisy frame, with patches of every shape and size.
  std::vector<std::string> noise(40, std::string(50, '.'));
  // A fixed seed gives the same noise on each run, so a failure can be repeated. The arithmetic is
  // unsigned, where overflow wraps and is well defined.
  std::uint32_t seed = 12345;
  for (auto& row : noise)
    for (char& c : row) {
      seed = seed * 1103515245 + 12345;
      // Uses the upper half of the state because the low bits of such a generator repeat after
      // short periods. About 45 in 100 cells become '#', dense enough for ragged patches that
      // still stay apart.
      c = (seed >> 16) % 100 < 45 ? '#' : '.';
    }
  for (const auto* rows : {&shapes, &noise}) {
    Frame f = frame_of(*rows);
    // Height 1 keeps all patches, and larger values make the search skip some. The second
    // rectangle cuts through patches, so height is measured inside the rectangle; the third starts
    // left of the frame and ends beyond it, so clamping is compared as well.
    for (std::int32_t min_height : {1, 2, 3, 4, 7})
      for (PixelRect rect : {px::frame_rect(f), PixelRect{1, 1, 9, 6}, PixelRect{-5, 2, 100, 100}}) {
        // A row scanner returns the first matching x in [x, end), or end if there is none. Passing
        // one may only speed the search up, so both calls below must give the same blobs.
        auto fast = [&](std::int32_t x, std::int32_t end, std::int32_t y) { return px::first_red(f, x, end, y); };
        EXPECT_EQ(px::find_tall_blobs(f, rect, reds, min_height), expected(f, rect, min_height))
            << rows->size() << " rows, height " << min_height << ", from " << rect.x0 << "," << rect.y0;
        EXPECT_EQ(px::find_tall_blobs(f, rect, reds, min_height, fast), expected(f, rect, min_height))
            << "through first_red: " << rows->size() << " rows, height " << min_height;
      }
  }
}

// The first red pixel of a row, whatever its place among the sixteen-pixel
// steps, with channels on either side of the rule's bounds.
TEST(Px, FirstRedIsTheFirstPixelTheRuleAccepts) {
  // The values sit just below, on and just above 50 and 150, where the red rule changes its
  // answer. A comparison that is off by one in any channel then shows up.
  const std::uint8_t values[] = {0, 49, 50, 51, 127, 128, 149, 150, 151, 200, 255};
  Frame f(70, 40);
  std::uint32_t seed = 99;
  for (std::uint8_t& b : f.pixels) {
    seed = seed * 1103515245 + 12345;
    b = values[(seed >> 16) % std::size(values)];
  }
  // The plain reference scan. It returns end when nothing is red, and an empty range returns x at
  // once without reading a pixel.
  auto slow = [&](std::int32_t x, std::int32_t end, std::int32_t y) {
    while (x < end && !px::red(f.at(std::uint32_t(x), std::uint32_t(y)))) ++x;
    return x;
  };
  // Lengths 0 and 1 have no full step, 16 is exactly one, and 17 and 18 leave a tail of one or two
  // pixels. From x = 54 a length of 16 ends at 70, the frame's width, and the longer ones are
  // skipped by the check on end.
  for (std::int32_t y = 0; y < std::int32_t(f.height); ++y)
    for (std::int32_t x : {0, 1, 2, 5, 16, 17, 33, 54})
      for (std::int32_t end : {x, x + 1, x + 16, x + 17, x + 18, std::int32_t(f.width)})
        if (end <= std::int32_t(f.width)) {
          EXPECT_EQ(px::first_red(f, x, end, y), slow(x, end, y)) << x << ".." << end << " row " << y;
        }
  // A red pixel where the last step of a row ends, none before it.
  Frame one = filled(64, 1, GREY);
  // These are first and last positions of sixteen-pixel steps: 15 ends the first, 16 begins the
  // second and 63 ends the fourth. Each round copies the grey row, so the frame holds a single red
  // pixel.
  for (std::int32_t at : {0, 15, 16, 31, 47, 63}) {
    Frame g = one;
    test::fill_rect(g, {at, 0, at + 1, 1}, RED);
    EXPECT_EQ(px::first_red(g, 0, 64, 0), at);
  }
}

TEST(Px, CropAndRedMaskClampToTheFrame) {
  Frame f = filled(10, 8, GREY);
  test::fill_rect(f, {8, 6, 10, 8}, RED);
  f.at(9, 7)[1] = 77;  // a marker pixel

  // Clamped to the 10 by 8 frame, the rectangle becomes (7, 5) to (10, 8), which is 3 by 3. The
  // marker at (9, 7) moves to (9 - 7, 7 - 5) = (2, 2).
  Frame c = px::crop(f, {7, 5, 20, 20});
  EXPECT_EQ(c.width, 3u);
  EXPECT_EQ(c.height, 3u);
  EXPECT_EQ(c.at(2, 2)[1], 77);
  EXPECT_EQ(c.at(0, 0)[0], 128);
  EXPECT_TRUE(px::crop(f, {12, 0, 20, 5}).empty());

  // Clamping moves the origin to (0, 4), and at() counts from there: m.at(8, 2) is frame pixel (8,
  // 6), inside the red square, and m.at(9, 3) is the marker at (9, 7).
  Mask m = px::red_mask(f, {-3, 4, 10, 30});
  EXPECT_EQ(m.x0, 0);
  EXPECT_EQ(m.y0, 4);
  EXPECT_EQ(m.width, 10u);
  EXPECT_EQ(m.height, 4u);
  EXPECT_TRUE(m.at(8, 2));
  EXPECT_FALSE(m.at(9, 3));  // G 77 is not red
  EXPECT_FALSE(m.at(7, 2));
}

// A box at (10, 10) whose first `whites` pixels (row by row) are white, the
// next `reds` red and the rest grey.
Frame button(std::int32_t w, std::int32_t h, int whites, int reds) {
  Frame f = filled(200, 100, GREY);
  // n numbers the box's pixels in reading order, so the two counts fix the shares exactly. Pixels
  // past whites + reds keep the grey background and count as neither.
  int n = 0;
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x, ++n)
      if (n < whites + reds) test::fill_rect(f, {10 + x, 10 + y, 11 + x, 11 + y}, n < whites ? WHITE : RED);
  return f;
}

// The limits themselves are excluded, apart from the height, where 12 rows are enough. In a 60 by
// 20 box of 1200 pixels, 60 white is exactly 0.05 and fails while 61 passes, and 720 red is
// exactly 0.6 and fails while 721 passes. Each failing case breaks one rule and meets the others,
// so it shows which rule refused it.
TEST(Px, MuteButtonBoundaries) {
  struct Case {
    const char* what;
    std::int32_t w, h;
    int whites, reds;
    bool is;
  } cases[] = {
      {"12 high, ratio 3, 10% white, 70% red", 36, 12, 44, 303, true},
      {"11 high", 33, 11, 40, 280, false},
      {"ratio exactly 2.6", 52, 20, 104, 800, false},
      {"ratio 2.65", 53, 20, 106, 800, true},
      {"ratio exactly 4.2", 84, 20, 168, 1300, false},
      {"ratio 4.15", 83, 20, 166, 1300, true},
      {"white share exactly 0.05", 60, 20, 60, 900, false},
      {"white share just above 0.05", 60, 20, 61, 900, true},
      {"white share 0.39", 60, 20, 468, 732, true},
      {"red share exactly 0.6", 60, 20, 120, 720, false},
      {"red share just above 0.6", 60, 20, 120, 721, true},
  };
  for (const auto& c : cases) {
    Frame f = button(c.w, c.h, c.whites, c.reds);
    EXPECT_EQ(px::is_mute_button(f, {10, 10, 10 + c.w, 10 + c.h}), c.is) << c.what;
  }
  // The shares are taken over the part on the frame; nothing on it is no button.
  Frame f = button(60, 20, 120, 900);
  EXPECT_TRUE(px::is_mute_button(f, {10, 10, 70, 30}));
  EXPECT_FALSE(px::is_mute_button(f, {300, 10, 360, 30}));
  // The ratio comes from the rectangle as given, 140 / 40 = 3.5; the visible part alone would be
  // 100 / 40 = 2.5 and too narrow. The shares use the visible 4000 pixels: 300 white is 0.075 and
  // 3700 red is 0.925.
  Frame edge = filled(100, 50, RED);
  test::fill_rect(edge, {5, 5, 25, 20}, WHITE);
  EXPECT_TRUE(
      px::is_mute_button(edge, {-40, 0, 100, 40}));  // ratio 3.5; all of the frame's part is button
}

// The shares are counted over every pixel of the rectangle once, whatever its
// width and place: a speckled frame of colours on both sides of the white and
// red tests, near the shares' limits, against the shares as px::share takes
// them.
TEST(Px, MuteButtonSharesCountEveryPixelOnce) {
  // Several colours miss a test by one level in one channel: 200 against 201 for white, 150
  // against 151 and 50 against 49 for red. A pixel put in the wrong class shifts the shares.
  const Rgb colours[] = {{255, 255, 255}, {201, 201, 201}, {200, 255, 255}, {151, 49, 49}, {220, 20, 20},
                         {150, 20, 20}, {220, 50, 20}, {220, 20, 50}, {128, 128, 128}};
  const int weights[] = {6, 2, 2, 20, 40, 10, 5, 5, 10};  // of 100: about 8% white, 60% red
  Frame f(301, 64);
  std::uint32_t seed = 7;
  for (std::uint32_t y = 0; y < f.height; ++y)
    for (std::uint32_t x = 0; x < f.width; ++x) {
      seed = seed * 1103515245 + 12345;
      // Walks the weights until the remainder fits. A pick of 9 leaves 3 after the 6, then 1 after
      // the first 2, and stops at index 2. The weights must add up to 100, or i could run past the
      // end of the table.
      int pick = int((seed >> 16) % 100), i = 0;
      while (pick >= weights[i]) pick -= weights[i++];
      std::copy(colours[i].begin(), colours[i].end(), f.at(x, y));
    }
  int yes = 0, no = 0;
  for (std::int32_t h : {12, 13, 17}) {
    // Integer division rounds the start down, yet it stays above 2.6: for h = 12 it is 32, a ratio
    // of 2.67. That matters because expected leaves the ratio out.
    for (std::int32_t w = h * 27 / 10; w < h * 41 / 10; w += 3) {  // ratios inside 2.6 to 4.2
      // The starts cover a rectangle cut by the left edge, odd and even columns, one that the
      // wider boxes push past the right edge at 301, and one that ends exactly there.
      for (std::int32_t x0 : {-5, 0, 1, 2, 7, 250, 301 - w}) {
        PixelRect r{x0, 3, x0 + w, 3 + h};
        double white_share = px::share(f, r, px::white), red_share = px::share(f, r, px::red);
        bool expected = white_share > 0.05 && white_share < 0.4 && red_share > 0.6;  // the ratio is in range
        ASSERT_EQ(px::is_mute_button(f, r), expected) << w << "x" << h << " at " << x0;
        (expected ? yes : no) += 1;
      }
    }
  }
  // Both answers have to occur often. If the noise gave only one of them, the comparison above
  // would pass while proving little.
  EXPECT_GT(yes, 10);
  EXPECT_GT(no, 10);
}

// Both buttons are 60 by 20 with 200 white pixels, shares of about 0.17 white and 0.83 red, so
// either would do. A hint is only accepted if the rectangle still looks like a button; otherwise
// the search runs and the higher one, a, comes first.
TEST(Px, FindMuteButtonTakesAGoodHintAndSearchesOtherwise) {
  Frame f = filled(300, 200, GREY);
  test::fill_rect(f, {5, 5, 200, 8}, RED);  // a red bar: the first red patch, not a button
  PixelRect a{20, 40, 80, 60}, b{150, 120, 210, 140};
  for (PixelRect r : {a, b}) {
    test::fill_rect(f, r, RED);
    test::fill_rect(f, {r.x0 + 10, r.y0 + 5, r.x0 + 30, r.y0 + 15}, WHITE);
  }
  EXPECT_EQ(px::find_mute_button(f, std::nullopt), a);
  EXPECT_EQ(px::find_mute_button(f, b), b);  // the hint, although the search would find a
  // This hint covers part of the red bar and grey, so it fails the test and the search decides.
  EXPECT_EQ(px::find_mute_button(f, PixelRect{0, 0, 60, 20}), a);
  EXPECT_EQ(px::find_mute_button(filled(300, 200, GREY), a), std::nullopt);
}

TEST(Px, HistogramMedian) {
  // Only red varies; green and blue stay at 7 and 9, so their medians show that the channels are
  // kept apart.
  auto median = [](std::vector<int> reds) {
    Histograms h;
    for (int r : reds) {
      std::uint8_t p[3] = {std::uint8_t(r), 7, 9};
      h.add(p);
    }
    return px::histogram_median(h);
  };
  // An even count averages the two middle values, so 100 and 101 give 100.5, and 10, 20, 30, 40
  // give 25 whatever their order. The case with 255 reaches the last bin, and no pixels give no
  // median rather than zero.
  EXPECT_EQ(median({100, 101}), (std::array<double, 3>{100.5, 7, 9}));
  EXPECT_EQ((*median({40, 10, 30, 20}))[0], 25.0);
  EXPECT_EQ((*median({5, 200, 6}))[0], 6.0);
  EXPECT_EQ((*median({0, 255, 255, 255}))[0], 255.0);
  EXPECT_EQ(median({}), std::nullopt);
}

// The four menu buttons on a frame where reference units are pixels.
Frame menu(std::array<std::optional<Rgb>, 4> colours) {
  // SAME makes reference units equal to pixels, so the button boxes can be filled without mapping.
  // An empty optional leaves the grey there, which stands for a covered button.
  Frame f = filled(1800, 1150, GREY);
  for (std::size_t i = 0; i < 4; ++i)
    if (colours[i]) {
      RefRect b = px::BATTLE_MENU_BUTTONS[i].box;
      test::fill_rect(f, {b.x0, b.y0, b.x1, b.y1}, *colours[i]);
    }
  return f;
}

Rgb button_colour(std::size_t i) { return px::BATTLE_MENU_BUTTONS[i].colour; }

// With the bag covered, exactly three buttons remain and fight alone decides the result. The
// distance is taken per channel and must stay below 30: off_by_29 differs by 29 in two channels
// and still counts.
TEST(Px, BattleMenuNeedsThreeButtonsWithinThirty) {
  Rgb fight = button_colour(0), sw = button_colour(1), bag = button_colour(2),
      run = button_colour(3);
  Rgb off_by_30{fight[0], fight[1] - 30, fight[2]},
      off_by_29{fight[0], fight[1] + 29, fight[2] - 29};
  struct Case {
    const char* what;
    std::array<std::optional<Rgb>, 4> colours;
    bool up;
  } cases[] = {
      {"all four", {fight, sw, bag, run}, true},
      {"three, the fourth covered", {fight, sw, std::nullopt, run}, true},
      {"two", {std::nullopt, sw, std::nullopt, run}, false},
      {"fight off by exactly 30, bag covered", {off_by_30, sw, std::nullopt, run}, false},
      {"fight off by 29, bag covered", {off_by_29, sw, std::nullopt, run}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(px::battle_menu_up(menu(c.colours), SAME), c.up) << c.what;

  // A learned colour counts besides the default one.
  Frame themed = menu({Rgb{90, 20, 20}, Rgb{20, 90, 20}, bag, std::nullopt});
  EXPECT_FALSE(px::battle_menu_up(themed, SAME));
  Calibration learned;
  // The themed fight differs from its learned colour by 10, 10 and 5, and the switch by 10 in each
  // channel. The bag has no learned entry and matches its default, which makes the needed three.
  learned.colours = {{"fight", {100, 10, 25}}, {"switch", {30, 100, 10}}};
  EXPECT_TRUE(px::battle_menu_up(themed, Layout(learned, SAME.mute)));

  // Rows mapped off the frame: not up.
  EXPECT_FALSE(px::battle_menu_up(menu({fight, sw, bag, run}),
                                  Layout(Calibration{}, {1533, 2000, 1749, 2065})));
}

TEST(Px, EnemyBoxStripsSplitTheWidthWithTheWiderOnesFirst) {
  // The area (370 to 882 across) maps to exactly 10 columns, 77 to 87.
  Calibration narrow{10.0 / 512, 1, 0, 0, {}, 0};
  Layout l(narrow, {100, 0, 316, 65});
  // The cases name columns by their place in the area, so they hold only if the mapping gives ten
  // columns. The test stops here if it does not.
  ASSERT_EQ(l.screen_rect(px::ENEMY_BOX_AREA, 120, 400).width(), 10);
  struct Case {
    std::vector<int> off;  // columns of the area left unlike the box
    bool visible;
  } cases[] = {
      {{}, true},      {{2}, true},  // strip 0..2 keeps two of three
      {{5}, true},                   // strip 3..5 keeps two of three
      {{7}, false},                  // strip 6..7 keeps one of two
      {{9}, false},                  // strip 8..9 keeps one of two
      {{1, 2}, false},               // strip 0..2 keeps one of three
  };
  // Ten columns over four strips make widths 3, 3, 2 and 2. One lost column costs a wide strip a
  // third, which it survives, but costs a narrow one half, which it does not. One bad strip is
  // enough to refuse the box.
  for (const auto& c : cases) {
    Frame f = filled(120, 400, GREY);
    test::fill_rect(f, {77, 0, 87, 400}, {143, 143, 143});
    // Black, not GREY, because GREY is close enough to 143 to pass as the box.
    for (int col : c.off) test::fill_rect(f, {77 + col, 0, 78 + col, 400}, {0, 0, 0});
    EXPECT_EQ(px::enemy_box_visible(f, l), c.visible) << c.off.size();
  }

  // Three columns cannot fill four strips, so the answer is no even though the whole frame has the
  // box's colour.
  Calibration three{3.0 / 512, 1, 0, 0, {}, 0};
  EXPECT_FALSE(
      px::enemy_box_visible(filled(120, 400, {143, 143, 143}), Layout(three, {100, 0, 316, 65})));
}

TEST(Px, EnemyBoxColourWithinSeventeen) {
  Frame f = filled(900, 500, GREY);
  // Paints over the same frame on each call, so the last colour stays. The learned-colour check
  // below relies on the 100 grey left by the last call.
  auto with = [&](Rgb c) {
    test::fill_rect(f, {370, 317, 882, 487}, c);
    return px::enemy_box_visible(f, SAME);
  };
  // 160 and 126 are 143 plus and minus 17, so the limit itself is allowed; 161 is 18 away in one
  // channel and is refused.
  EXPECT_TRUE(with({160, 126, 143}));
  EXPECT_FALSE(with({161, 143, 143}));
  EXPECT_FALSE(with({100, 100, 100}));
  Calibration learned;
  learned.colours["box"] = {100, 100, 100};
  EXPECT_TRUE(px::enemy_box_visible(f, Layout(learned, SAME.mute)));
  EXPECT_FALSE(px::enemy_box_visible(f, Layout(Calibration{}, {5000, 153, 5216, 218})));
}

TEST(Px, ChatCoversTheBoxWhenBrightTextShowsBelowItsBar) {
  // The area is (80, 140) to (270, 560): 190 wide, 420 high.
  constexpr Rgb BAR{30, 30, 33}, DARK{10, 10, 30};
  // A negative bar_y means no bar. The bright pixels run in rows of 190, the area's width, from
  // bright_from down, so 229 of them fill one row and 39 pixels of the next.
  auto frame = [&](std::int32_t bar_y, int bright_pixels, std::int32_t bright_from) {
    Frame f = filled(300, 600, DARK);
    if (bar_y >= 0) test::fill_rect(f, {80, bar_y, 270, bar_y + 1}, BAR);
    for (int n = 0; n < bright_pixels; ++n)
      test::fill_rect(f, {80 + n % 190, bright_from + n / 190, 81 + n % 190, bright_from + n / 190 + 1},
            WHITE);
    return f;
  };
  struct Case {
    const char* what;
    std::int32_t bar_y;
    int bright;
    std::int32_t bright_from;
    bool covers;
  } cases[] = {
      // A bar on row 157 makes rows 160 to 559 the text rows: 76000 pixels.
      {"share exactly 0.003", 157, 228, 160, false},
      {"share above 0.003", 157, 229, 160, true},
      {"text above the bar's third row below is not counted", 157, 300, 158, false},
      {"bar on the area's top row, text right under it", 140, 400, 141, false},
      {"no bar: text counts from the top", -1, 400, 140, true},
      {"a bar below the first third is no bar", 300, 400, 141, true},
  };
  // The text rows start three below the bar. For a bar at 157 that leaves 400 rows of 190, and
  // 0.003 of 76000 is 228, which must be exceeded. With the bar at 140, 400 pixels from row 141
  // put just 20 on row 143 and below. A bar at 300 lies past 280, the end of the first third, and
  // is ignored.
  for (const auto& c : cases)
    EXPECT_EQ(px::chat_covers_box(frame(c.bar_y, c.bright, c.bright_from), SAME), c.covers)
        << c.what;
  EXPECT_FALSE(
      px::chat_covers_box(frame(-1, 400, 140), Layout(Calibration{}, {1533, 5000, 1749, 5065})));
}

TEST(Px, ChatButtonShape) {
  // On a 1000 x 1000 frame the button's height must lie strictly between 30
  // and 120, its width from 1.5 to 4 heights, x0 below 180 and x1 below 290.
  struct Case {
    PixelRect box;
    bool found;
  } cases[] = {
      {{10, 10, 70, 50}, true},    {{10, 10, 70, 41}, true},    {{10, 10, 70, 40}, false},
      {{10, 10, 69, 50}, false},   {{10, 10, 170, 50}, true},   {{10, 10, 171, 50}, false},
      {{10, 10, 300, 140}, false}, {{179, 10, 239, 50}, true},  {{180, 10, 240, 50}, false},
      {{170, 10, 289, 50}, true},  {{171, 10, 290, 50}, false}, {{10, 100, 70, 140}, true},
  };
  // The width limits are inclusive, unlike the others: at height 40, widths 60 and 160 pass while
  // 59 and 161 fail. Heights 31 and 30 lie on either side of the lower limit.
  for (const auto& c : cases) {
    Frame f = filled(1000, 1000, GREY);
    test::fill_rect(f, c.box, {40, 40, 45});
    auto found = px::find_chat_button(f);
    EXPECT_EQ(found.has_value(), c.found) << c.box.x0 << "," << c.box.x1 << "," << c.box.y1;
    // Guards the dereference and avoids a second failure when a button was found that should not
    // have been.
    if (found && c.found) {
      EXPECT_EQ(*found, c.box);
    }
  }

  // The highest qualifying patch wins; on equal tops the first one in blob order.
  Frame f = filled(1000, 1000, GREY);
  test::fill_rect(f, {10, 60, 70, 100}, {40, 40, 45});
  test::fill_rect(f, {100, 20, 160, 60}, {40, 40, 45});
  test::fill_rect(f, {200, 20, 260, 60}, {40, 40, 45});
  EXPECT_EQ(px::find_chat_button(f), (PixelRect{100, 20, 160, 60}));
}

TEST(Px, ChatBandHalfSizeFollowsTheFrameHeight) {
  // The square's centre is (x1 - 0.6 h, (y0 + y1) / 2) of the button.
  auto band = [](std::uint32_t h, PixelRect button, PixelRect icon) {
    Frame f = filled(1000, h, GREY);
    test::fill_rect(f, button, {40, 40, 45});
    test::fill_rect(f, icon, WHITE);
    return px::chat_band_state(f);
  };
  // 300 high: half size 4 (int(3.3) is below 5), so 25 white pixels of 64 are 0.39.
  EXPECT_EQ(band(300, {10, 10, 60, 30}, {46, 18, 51, 23}), 0);
  EXPECT_EQ(band(300, {10, 10, 60, 30}, {45, 17, 51, 23}), 1);  // 36 of 64
  // 1440 high: half size 15, a square of 900 pixels; 380 white is 0.42.
  EXPECT_EQ(band(1440, {10, 10, 160, 110}, {92, 50, 112, 69}), 1);
  EXPECT_EQ(band(1440, {10, 10, 160, 110}, {92, 50, 112, 65}), 0);  // 300 of 900
  // State 2 means that no chat button was found; 0 and 1 tell a mostly dark square from one with
  // enough white.
  EXPECT_EQ(px::chat_band_state(filled(1000, 300, GREY)), 2);
}

// With true the scan runs up and down, with false along the row. The middle sample must be more
// than 25 darker than both neighbours: 174 + 25 = 199 is below 200, 175 + 25 is not. A missing
// sample gives no answer, which differs from false.
TEST(Px, LineAtPointWantsADarkSampleBetweenTwoBrightOnes) {
  Frame f = filled(100, 100, {200, 200, 200});
  test::fill_rect(f, {0, 50, 100, 51}, {20, 20, 20});     // a dark row at y 50
  test::fill_rect(f, {0, 3, 100, 4}, {20, 20, 20});       // one near the top edge
  test::fill_rect(f, {0, 70, 100, 71}, {175, 175, 175});  // one too faint at y 70
  test::fill_rect(f, {0, 90, 100, 91}, {174, 174, 174});  // and one just dark enough at y 90
  const Layout& l = SAME;
  EXPECT_EQ(px::line_at_point(l, f, {50, 50}, true), true);
  EXPECT_EQ(px::line_at_point(l, f, {50, 62}, true), true);
  // The dark row at y 3 would need a bright sample nine rows higher, at y -6, which is off the
  // frame.
  EXPECT_EQ(px::line_at_point(l, f, {50, 15}, true), std::nullopt);
  EXPECT_EQ(px::line_at_point(l, f, {50, 30}, true), false);
  EXPECT_EQ(px::line_at_point(l, f, {50, 70}, true), false);  // 175 + 25 is not below 200
  EXPECT_EQ(px::line_at_point(l, f, {50, 86}, true), true);   // 174 at y 90, 200 at y 81 and 99
  EXPECT_EQ(px::line_at_point(l, f, {50, 50}, false),
            false);  // scanning across the row finds no edge
  EXPECT_EQ(px::line_at_point(l, f, {50, 500}, true), std::nullopt);

  std::vector<RefPoint> points{{50, 50}, {50, 30}, {50, 15}, {60, 50}};
  // The four points answer true, false, nothing and true. The one without an answer is left out of
  // the total, hence 2 of 3 and not 2 of 4.
  EXPECT_DOUBLE_EQ(px::line_share(l, f, points, true), 2.0 / 3);
  std::vector<RefPoint> off{{-50, 50}, {50, 500}};
  // With no answers at all the share is 0, not a division by zero.
  EXPECT_EQ(px::line_share(l, f, off, true), 0.0);
  // An offset of 10 downwards reaches the dark row at y 50, while 60 sideways reaches x 110, past
  // the 100-wide frame.
  EXPECT_EQ(px::sample_brightness(l, f, {50, 40}, true, 10), 20);
  EXPECT_EQ(px::sample_brightness(l, f, {50, 40}, false, 60), std::nullopt);
}

// What the pixel tests read on a painted battle screen.
struct Reading {
  std::optional<PixelRect> mute;
  bool menu = false;
  bool box = false;
  // -1 is none of the states 0, 1 and 2, so a band that was never read cannot pass for a real one.
  int band = -1;
  bool covers = false;
  // Lets a test compare all five results at once, so a side effect on another element also fails.
  bool operator==(const Reading&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Reading. Failures then print the fields in words.
void PrintTo(const Reading& r, std::ostream* os) {
  *os << "{mute " << (r.mute ? "found" : "none") << ", menu " << r.menu << ", box " << r.box
      << ", band " << r.band << ", covers " << r.covers << "}";
}

// The Mute button is searched for; the other tests use the layout the scene was painted by,
// so that each one reads its own element only.
Reading read(const test::Painted& p) {
  return {px::find_mute_button(p.frame, std::nullopt), px::battle_menu_up(p.frame, p.layout),
          px::enemy_box_visible(p.frame, p.layout), px::chat_band_state(p.frame),
          px::chat_covers_box(p.frame, p.layout)};
}

TEST(PxScene, BattleScreenIsRecognisedAtEverySize) {
  struct Case {
    const char* what;
    test::BattleScene scene;
    double scale;
  } cases[] = {
      {"2560x1440", test::sized_battle(2560, 1440, 1), 1},
      {"1920x1080", test::sized_battle(1920, 1080, 0.75), 0.75},
      {"1280x720", test::sized_battle(1280, 720, 0.5), 0.5},
      {"1920x1080 with a fit", test::sized_battle(1920, 1080, 0.75), 0.75},
  };
  // Only the fit differs from the second case. The scale expected is still 0.75, so the fit must
  // not leak into it.
  cases[3].scene.fit = Calibration{1.04, 0.97, 14, -9, {}, 0};
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::BattleScene& s = c.scene;
    test::Painted closed = test::paint_battle(s);
    auto mute = px::find_mute_button(closed.frame, std::nullopt);
    // Stops the test if no button was found, since *mute is used next.
    ASSERT_EQ(mute, test::mute_rect(s));
    Layout found(s.fit, *mute);
    // Exact comparison works because 1, 0.75 and 0.5 have exact binary forms.
    EXPECT_EQ(found.scale, c.scale);
    EXPECT_EQ(read(closed), (Reading{mute, true, true, 0, false}));

    // The changes to s build on each other, so the order matters: the messages are still there
    // when the button is hidden, and covers stays true while band goes to 2.
    s.chat_open = true;
    EXPECT_EQ(read(test::paint_battle(s)), (Reading{mute, true, true, 1, false}));
    s.chat_messages = {"Guest1234: hi all", "Guest77: lol"};
    EXPECT_EQ(read(test::paint_battle(s)), (Reading{mute, true, true, 1, true}));
    s.chat_button = test::Place::hidden();
    EXPECT_EQ(read(test::paint_battle(s)), (Reading{mute, true, true, 2, true}));
  }
}

TEST(PxScene, TheFitMatters) {
  test::BattleScene s = test::sized_battle(1920, 1080, 0.75);
  s.fit = Calibration{1.06, 0.95, 20, -12, {}, 0};
  test::Painted p = test::paint_battle(s);
  // Keeps the same Mute rectangle and drops the fit, so a different answer can only come from the
  // fit.
  Layout plain(Calibration{}, p.layout.mute);
  EXPECT_TRUE(px::battle_menu_up(p.frame, p.layout));
  EXPECT_FALSE(px::battle_menu_up(p.frame, plain));
}

TEST(PxScene, EachElementLeftOutOrMovedBreaksOnlyItsTest) {
  test::BattleScene base = test::sized_battle(1280, 720, 0.5);
  base.chat_open = true;
  base.chat_messages = {"Guest1234: anyone trading?"};
  // The reading of the unchanged scene; the cases below state how they differ from it.
  const Reading all = read(test::paint_battle(base));
  ASSERT_EQ(all, (Reading{test::mute_rect(base), true, true, 1, true}));

  using test::Place;
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(test::BattleScene&);
    Reading expect;
  } cases[] = {
      {"no Mute button",
       [](test::BattleScene& s) { s.mute = Place::hidden(); },
       {std::nullopt, true, true, 1, true}},
      {"one menu button covered", [](test::BattleScene& s) { s.buttons[1] = Place::hidden(); },
       all},
      {"two menu buttons covered",
       [](test::BattleScene& s) { s.buttons[0] = s.buttons[3] = Place::hidden(); },
       {all.mute, false, true, 1, true}},
      {"bag and run recoloured",
       [](test::BattleScene& s) {
         // Two buttons in a foreign colour leave two matches, one short of three. Hiding a single
         // button, as in an earlier case, changes nothing.
         s.button_colours[2] = s.button_colours[3] = {200, 40, 200};
       },
       {all.mute, false, true, 1, true}},
      {"menu moved by a button's width",
       [](test::BattleScene& s) { s.buttons.fill(Place::moved(360, 0)); },
       {all.mute, false, true, 1, true}},
      {"no enemy box",
       [](test::BattleScene& s) { s.enemy_box = Place::hidden(); },
       {all.mute, true, false, 1, true}},
      {"enemy box moved down",
       [](test::BattleScene& s) { s.enemy_box = Place::moved(0, 120); },
       {all.mute, true, false, 1, true}},
      {"enemy box in another grey",
       [](test::BattleScene& s) {
         // 43 levels below the usual 143, far outside the tolerance of 17.
         s.box_colour = {100, 100, 100};
       },
       {all.mute, true, false, 1, true}},
      {"no chat button",
       [](test::BattleScene& s) { s.chat_button = Place::hidden(); },
       {all.mute, true, true, 2, true}},
      {"chat closed",
       [](test::BattleScene& s) { s.chat_open = false; },
       {all.mute, true, true, 0, true}},
      {"no chat window",
       [](test::BattleScene& s) { s.chat_window = Place::hidden(); },
       {all.mute, true, true, 1, false}},
      {"no chat messages",
       [](test::BattleScene& s) { s.chat_messages.clear(); },
       {all.mute, true, true, 1, false}},
      {"no background", [](test::BattleScene& s) { s.background = Place::hidden(); }, all},
      {"no battle field", [](test::BattleScene& s) { s.battle = Place::hidden(); }, all},
      {"every mark, reskin and gradient",
       [](test::BattleScene& s) {
         s.enemy.reskin = "Frosty";
         s.enemy.gradient = "Sunset";
         s.enemy.status = "PSN";
         s.enemy.shiny = s.enemy.tint = s.enemy.owned = true;
       },
       all},
  };
  for (const auto& c : cases) {
    // Works on a fresh copy, so the changes of one case do not reach the next.
    test::BattleScene s = base;
    c.change(s);
    EXPECT_EQ(read(test::paint_battle(s)), c.expect) << c.what;
  }

  test::BattleScene moved = base;
  // The shift is in reference units and halves at this scale to -200 and +150 pixels. The left
  // edge becomes 1533 / 2 - 200 = 566.5 and lands on 566; the bottom becomes 218 / 2 + 150 = 259.
  moved.mute = Place::moved(-400, 300);
  test::Painted p = test::paint_battle(moved);
  auto mute = px::find_mute_button(p.frame, std::nullopt);
  ASSERT_TRUE(mute);
  EXPECT_EQ(*mute, (PixelRect{566, 226, 674, 259}));
  // The menu stayed where it was, but a layout anchored on the moved button looks for it
  // elsewhere.
  EXPECT_FALSE(px::battle_menu_up(p.frame, Layout(Calibration{}, *mute)));
  EXPECT_EQ(px::find_mute_button(p.frame, all.mute), mute);  // the old place no longer holds
}

// Places where the enemy box reader looks, on the reference canvas.
std::vector<RefPoint> tab_line() {
  // Forty points, 9 units apart, from x 444 to 795 at one height.
  std::vector<RefPoint> points;
  for (int i = 0; i < 40; ++i) points.push_back({444.0 + 9 * i, 530});
  return points;
}
// Eight points down one side, 4 units apart, from y 494 to 522.
std::vector<RefPoint> tab_side(double x) {
  std::vector<RefPoint> points;
  for (int i = 0; i < 8; ++i) points.push_back({x, 494.0 + 4 * i});
  return points;
}

TEST(PxScene, EnemyBoxShowsItsTabAndMarksWhereTheReaderLooks) {
  test::BattleScene scenes[] = {test::sized_battle(2560, 1440, 1), test::sized_battle(1920, 1080, 0.75),
                                test::sized_battle(1280, 720, 0.5)};
  scenes[1].fit = Calibration{1.04, 0.97, 14, -9, {}, 0};
  for (test::BattleScene& s : scenes) {
    SCOPED_TRACE(s.width);
    // Gives six shares in fixed order: the tab's line, the better of its two sides, bright pixels
    // below the box, then blue, yellow and red marks. The checks below pick them by index, so the
    // order must not change.
    auto shares = [](const test::Painted& p) {
      const Layout& l = p.layout;
      auto area = [&](RefRect r) { return l.screen_rect(r, p.frame.width, p.frame.height); };
      auto blue = [](const std::uint8_t* c) { return c[0] < 60 && c[1] < 60 && c[2] > 100; };
      auto yellow = [](const std::uint8_t* c) { return c[0] > 220 && c[1] > 200 && c[2] < 160; };
      auto owned = [](const std::uint8_t* c) { return c[0] > 170 && c[1] < 90 && c[2] < 90; };
      return std::array<double, 6>{px::line_share(l, p.frame, tab_line(), true),
                                   std::max(px::line_share(l, p.frame, tab_side(429), false),
                                            px::line_share(l, p.frame, tab_side(824), false)),
                                   px::share(p.frame, area({429, 536, 824, 546}), px::bright),
                                   px::share(p.frame, area({395, 425, 525, 490}), blue),
                                   px::share(p.frame, area({395, 425, 525, 490}), yellow),
                                   px::share(p.frame, area({495, 395, 565, 445}), owned)};
    };
    // The plain box is measured first as the baseline, since s is changed afterwards. The same
    // limits then split the two states: the line share is below 0.6 here and at least 0.6 once
    // marked.
    auto plain = shares(test::paint_battle(s));
    EXPECT_LT(plain[0], 0.6);
    EXPECT_GT(plain[2], 0.5);  // the play area shows bright below the box
    EXPECT_LE(plain[3], 0.008);
    EXPECT_LE(plain[4], 0.008);
    EXPECT_LE(plain[5], 0.01);

    s.enemy.gradient = "Sunset";
    s.enemy.shiny = s.enemy.tint = s.enemy.owned = true;
    test::Painted marked = test::paint_battle(s);
    auto with = shares(marked);
    EXPECT_GE(with[0], 0.6);
    EXPECT_GE(with[1], 0.6);
    EXPECT_GT(with[3], 0.008);
    EXPECT_GT(with[4], 0.008);
    EXPECT_GT(with[5], 0.01);
    // The marks are drawn on the box, yet its grey must still fill enough of each strip.
    EXPECT_TRUE(px::enemy_box_visible(marked.frame, marked.layout));
  }
}

TEST(PxScene, TextItemsSayWhatIsWhere) {
  test::BattleScene s = test::sized_battle(1920, 1080, 0.75);
  s.enemy.reskin = "Frosty";
  s.chat_messages = {"Guest1234: hi"};
  test::Painted p = test::paint_battle(s);
  // The first item with this exact text decides, and its whole box must lie in the area. Text that
  // was not painted gives false too, so a failure means either misplaced or absent.
  auto inside = [&](const char* text, RefRect ref) {
    PixelRect r = p.layout.screen_rect(ref, p.frame.width, p.frame.height);
    for (const auto& t : p.texts)
      if (t.text == text)
        return t.box.x0 >= r.x0 && t.box.y0 >= r.y0 && t.box.x1 <= r.x1 && t.box.y1 <= r.y1;
    return false;
  };
  EXPECT_TRUE(inside("Pidgey", {385, 332, 690, 407}));
  EXPECT_TRUE(inside("Lv. 7", {690, 332, 890, 407}));
  EXPECT_TRUE(inside("Frosty", {410, 435, 870, 487}));
  EXPECT_TRUE(inside("What should Clodsire do?", {300, 885, 1750, 1020}));
  EXPECT_TRUE(inside("RUN", {1393, 1025, 1745, 1115}));
  EXPECT_TRUE(inside("Guest1234: hi", {80, 140, 300, 560}));
}

}  // namespace
}  // namespace quarv
