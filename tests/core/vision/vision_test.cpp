#include "vision/vision.h"

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/util.h"
#include "image/picture.h"
#include "image/px.h"
#include "image/reader.h"
#include "run/run_context.h"
#include "support/scene_painter.h"
#include "support/temp_dir.h"
#include "support/test_run.h"
#include "support/virtual_clock.h"

namespace quarv {

void PrintTo(const Encounter& e, std::ostream* os) {
  *os << "{" << e.species << " | " << e.level << " | " << e.reskin << " | " << e.gradient << " | "
      << e.status << (e.shiny ? " | shiny" : "") << (e.tint ? " | tint" : "") << (e.owned ? " | owned" : "")
      << "}";
}

namespace {

using Size = std::array<std::uint32_t, 2>;

// A frame whose every pixel differs from its neighbours, so that a crop shows
// where it was cut.
Frame pattern(std::uint32_t w, std::uint32_t h) {
  Frame f(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = f.at(x, y);
      p[0] = std::uint8_t(x);
      p[1] = std::uint8_t(y);
      p[2] = std::uint8_t(x * 7 + y * 3);
    }
  return f;
}

// Answers recognitions in turn from the list, then with no lines.
void script_ocr(test::FakeDesktop& desktop, std::vector<std::vector<OcrLine>> answers) {
  auto next = std::make_shared<std::size_t>(0);
  desktop.answer_ocr([answers = std::move(answers), next](const Frame&) {
    return *next < answers.size() ? answers[(*next)++] : std::vector<OcrLine>{};
  });
}

std::uint32_t step_count(const RunContext& ctx, const std::string& label) {
  if (!ctx.timings) return 0;
  auto it = ctx.timings->steps.find(label);
  return it == ctx.timings->steps.end() ? 0 : it->second.count;
}

// A 1920x1080 screen whose entry in the calibration file holds a fit and the
// box's colour, and a battle painted through that fit.
test::BattleScene calibrated_battle(const test::TestRun& run) {
  EXPECT_TRUE(files::write_replacing(run.ctx.calibration_path,
                                     R"({"1920x1080": {"box": [100, 100, 100], "fit": [1.04, 0.97, 14, -9]}})"));
  test::BattleScene s = test::sized_battle(1920, 1080, 0.75);
  s.fit = Calibration{1.04, 0.97, 14, -9, {}, 0};
  return s;
}

// ---- Looking ----

TEST(VisionLook, LookFindsTheMuteButtonUnderTheCalibrationOfTheScreensSize) {
  test::VirtualClock clock;
  test::TestRun run;
  // The website log on (at a closed port: nothing is sent here) with debug
  // pictures, so a click may still want the frame for its picture.
  run.out = std::make_shared<Out>("ab12", "test", "http://127.0.0.1:9", "log-token");
  run.start();
  run.out->debug_shots = true;
  test::BattleScene s = calibrated_battle(run);
  test::Painted painted = test::paint_battle(s);
  run.desktop->show(painted);
  run.ctx.timings = Timings::start();
  clock.advance(2);

  Look look = vision::look(run.ctx, std::nullopt);

  EXPECT_EQ(look.frame.pixels, painted.frame.pixels);
  ASSERT_TRUE(look.layout);
  EXPECT_EQ(look.layout->mute, test::mute_rect(s));
  EXPECT_EQ(look.layout->scale, 0.75);
  EXPECT_EQ(look.layout->calibration, (Calibration{1.04, 0.97, 14, -9, {{"box", {100, 100, 100}}}, 0}));
  EXPECT_TRUE(run.ctx.calibrated);
  EXPECT_EQ(run.ctx.screen_key, "1920x1080");
  ASSERT_TRUE(run.ctx.last_frame);
  EXPECT_EQ(run.ctx.last_frame->frame.pixels, painted.frame.pixels);
  EXPECT_EQ(run.ctx.last_frame->at, util::now_seconds());
  EXPECT_EQ(step_count(run.ctx, "grab"), 1u);
  EXPECT_EQ(step_count(run.ctx, "find_mute"), 1u);
  EXPECT_TRUE(run.desktop->record().chat_buttons.empty());  // not a touch desktop

  // Without the Mute button: the frame, no layout. With no click picture to
  // go, the frame is not kept.
  s.mute = test::Place::hidden();
  run.desktop->show(test::paint_battle(s));
  run.out->debug_shots = false;
  look = vision::look(run.ctx, test::mute_rect(s));
  EXPECT_FALSE(look.layout);
  EXPECT_EQ(look.frame.width, 1920u);
  EXPECT_EQ(step_count(run.ctx, "grab"), 2u);
  EXPECT_FALSE(run.ctx.last_frame);
}

// The last frame is kept for a click's picture in the website log, and only
// while one may still go.
TEST(VisionLook, TheFrameIsKeptOnlyWhileAClickPictureMayGo) {
  struct Case {
    const char* what;
    const char* token;
    bool debug_shots, unlimited;
    std::uint64_t click_pictures_sent;
    bool kept;
  } cases[] = {
      {"log on, debug pictures", "log-token", true, false, 0, true},
      {"nine pictures sent", "log-token", true, false, 9, true},
      {"ten sent", "log-token", true, false, 10, false},
      {"ten sent, unlimited", "log-token", true, true, 10, true},
      {"no debug pictures", "log-token", false, false, 0, false},
      {"log off", "", true, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestRun run;
    run.out = std::make_shared<Out>("ab12", "test", "http://127.0.0.1:9", c.token);
    run.start();
    run.out->debug_shots = c.debug_shots;
    run.out->unlimited_shots = c.unlimited;
    run.out->click_shot_count = c.click_pictures_sent;
    run.ctx.last_frame = FrameAt{Frame(4, 4), 0};  // an older frame never outlives a look
    run.desktop->show(Frame(64, 36, 9));
    vision::grab(run.ctx);
    ASSERT_EQ(bool(run.ctx.last_frame), c.kept);
    if (c.kept) {
      EXPECT_EQ(run.ctx.last_frame->frame.pixels, Frame(64, 36, 9).pixels);
    }
  }
}

TEST(VisionLook, TouchDesktopsAreToldWhereTheChatButtonIs) {
  struct Case {
    const char* what;
    void (*change)(test::BattleScene&);
    bool told;
  } cases[] = {
      {"battle menu up", [](test::BattleScene&) {}, true},
      {"no Mute button", [](test::BattleScene& s) { s.mute = test::Place::hidden(); }, false},
      {"no battle menu", [](test::BattleScene& s) { s.buttons.fill(test::Place::hidden()); }, false},
      {"no chat button", [](test::BattleScene& s) { s.chat_button = test::Place::hidden(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestRun run;
    run.desktop->set_touch(true);
    run.start();
    test::BattleScene s = test::sized_battle(1280, 720, 0.5);
    c.change(s);
    test::Painted painted = test::paint_battle(s);
    run.desktop->show(painted);
    vision::look(run.ctx, std::nullopt);
    auto told = run.desktop->record().chat_buttons;
    if (c.told)
      EXPECT_EQ(told, std::vector<PixelRect>{*px::find_chat_button(painted.frame)});
    else
      EXPECT_TRUE(told.empty());
  }
}

TEST(VisionLook, APictureIsLookedAtWithoutAScreenshot) {
  test::TestRun run;
  run.start();
  test::BattleScene s = test::sized_battle(1280, 720, 0.5);
  Look look = vision::look_at_picture(run.ctx, test::paint_battle(s).frame);
  ASSERT_TRUE(look.layout);
  EXPECT_EQ(look.layout->mute, test::mute_rect(s));
  EXPECT_EQ(run.ctx.screen_key, "1280x720");
  EXPECT_FALSE(run.ctx.last_frame);
  EXPECT_EQ(run.desktop->record().screenshots, 0);
}

TEST(VisionLook, TraceIndentsAndWithTimingShowsTheSeconds) {
  test::VirtualClock clock;
  test::TestRun run;
  run.start();
  vision::trace(run.ctx, "menu up");
  run.ctx.timings = Timings::start();
  clock.advance(3.25);
  vision::trace(run.ctx, "read: menu");
  clock.advance(1200);
  vision::trace(run.ctx, "late");
  EXPECT_EQ(run.frontend->lines(),
            (std::vector<std::string>{"    menu up", "    +  3.25  read: menu", "    +1203.25  late"}));
}

TEST(VisionLook, BrightPercentSamplesEvery97thPixel) {
  auto frame_of = [](std::size_t pixels, std::vector<std::size_t> bright, std::size_t extra_bytes = 0) {
    std::vector<std::uint8_t> bytes(pixels * 3 + extra_bytes, 0);
    for (std::size_t i : bright) bytes[i * 3 + 2] = 31;
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint32_t percent;
  } cases[] = {
      {"97 black pixels", frame_of(97, {}), 0},
      {"97 pixels, the first bright", frame_of(97, {0}), 50},
      {"98 pixels, two samples bright", frame_of(98, {0, 97}), 100},
      {"only unsampled pixels bright", frame_of(98, {1, 96}), 0},
      {"a partial pixel at the end", frame_of(98, {0, 97}, 2), 100},
      {"no pixels", {}, 0},
      {"R + G + B of 30 is dark", {10, 10, 10}, 0},
      {"R + G + B of 31 is bright", {10, 10, 11}, 100},
      {"1000 pixels, 6 of 11 samples bright", frame_of(1000, {0, 97, 194, 291, 388, 485}), 54},
  };
  for (const Case& c : cases) EXPECT_EQ(vision::bright_percent(c.bytes), c.percent) << c.what;
}

// ---- Regions ----

TEST(VisionOcr, RegionIsClampedAndEnlargedOnlyAboveTheFactorLimit) {
  test::TestRun run;
  run.start();
  run.ctx.timings = Timings::start();
  Frame frame = pattern(200, 100);
  std::vector<Frame> seen;
  run.desktop->answer_ocr([&](const Frame& image) {
    seen.push_back(image);
    return std::vector<OcrLine>{};
  });
  struct Case {
    const char* what;
    std::optional<PixelRect> region;
    double factor;
    std::optional<Size> image;  // none: no recognition
  } cases[] = {
      {"one pixel wide", PixelRect{10, 10, 11, 50}, 1, std::nullopt},
      {"one pixel high after clamping", PixelRect{10, 99, 50, 150}, 1, std::nullopt},
      {"beyond the right edge", PixelRect{250, 0, 300, 50}, 1, std::nullopt},
      {"two pixels", PixelRect{10, 10, 12, 12}, 1, Size{2, 2}},
      {"whole frame", std::nullopt, 1, Size{200, 100}},
      {"partly off the frame", PixelRect{-10, -10, 20, 20}, 1, Size{20, 20}},
      {"factor 1.01 keeps the crop", PixelRect{10, 10, 60, 40}, 1.01, Size{50, 30}},
      {"factor 1.02 enlarges", PixelRect{10, 10, 60, 40}, 1.02, Size{51, 30}},
      {"factor 2", PixelRect{10, 10, 60, 40}, 2, Size{100, 60}},
      {"a factor below 1 never shrinks", PixelRect{10, 10, 60, 40}, 0.5, Size{50, 30}},
  };
  std::uint32_t calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    vision::ocr_region(run.ctx, frame, c.region, c.factor);
    if (!c.image) {
      EXPECT_TRUE(seen.empty());
      continue;
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ((Size{seen[0].width, seen[0].height}), *c.image);
    ++calls;
  }
  EXPECT_EQ(step_count(run.ctx, "ocr"), calls);
  EXPECT_EQ(run.desktop->record().ocr_calls, int(calls));

  // A plain crop is the frame's pixels as they are.
  seen.clear();
  vision::ocr_region(run.ctx, frame, PixelRect{10, 20, 60, 40}, 1);
  EXPECT_EQ(seen.at(0).pixels, px::crop(frame, {10, 20, 60, 40}).pixels);
}

TEST(VisionOcr, LinesOverTheOwnWindowAreDroppedWithAMarginOfFour) {
  test::TestRun run;
  run.start();
  // The region is 128 x 64 pixels at (100, 50), so centres are exact in pixels.
  PixelRect region{100, 50, 228, 114};
  auto at = [](const char* text, double cx, double cy) {
    return OcrLine{text, (cx - 100) / 128, (cy - 50) / 64};
  };
  std::vector<OcrLine> lines = {
      at("inside", 150, 70),       at("4 left", 136, 70),       at("5 left", 135, 70),
      at("4 right", 164, 70),      at("5 right", 165, 70),      at("4 above", 150, 56),
      at("5 above", 150, 55),      at("4 below", 150, 84),      at("5 below", 150, 85),
      at("corner, 4 out", 164, 84)};
  script_ocr(*run.desktop, {lines, lines});
  Frame frame(300, 200, 40);

  auto texts = [](const std::vector<OcrLine>& kept) {
    std::vector<std::string> out;
    for (const OcrLine& l : kept) out.push_back(l.text);
    return out;
  };
  EXPECT_EQ(vision::ocr_region(run.ctx, frame, region, 1), lines);  // no own window
  run.desktop->set_own_window(PixelRect{140, 60, 160, 80});
  std::vector<OcrLine> kept = vision::ocr_region(run.ctx, frame, region, 1);
  EXPECT_EQ(texts(kept), (std::vector<std::string>{"5 left", "5 right", "5 above", "5 below"}));
  EXPECT_EQ(kept[0], lines[2]);  // positions stay fractions of the region
}

TEST(VisionOcr, ScreenTextIsInScreenPixels) {
  test::TestRun run;
  run.start();
  script_ocr(*run.desktop, {{{"  Save  ", 0.5, 0.25}, {"Cancel\t", 0.75, 1}}});
  std::vector<OcrLine> lines = vision::read_screen_text(run.ctx, Frame(200, 100));
  EXPECT_EQ(lines, (std::vector<OcrLine>{{"Save", 100, 25}, {"Cancel", 150, 100}}));
  EXPECT_EQ(run.desktop->record().ocr_images, (std::vector<Size>{{200, 100}}));
}

// ---- Rows ----

// The reference canvas on the frame as it is: a Mute button at its reference place.
const Layout IDENTITY(Calibration{}, {1533, 153, 1749, 218});

TEST(VisionOcr, RowReadingTakesTheLongerVariantWithTwoLetters) {
  struct Case {
    const char* what;
    std::vector<std::vector<OcrLine>> answers;  // the first variant's, the second's
    std::string text;
  } cases[] = {
      {"a full stop more is no more", {{{"Frosty", 0.5, 0.5}}, {{"Frosty.", 0.5, 0.5}}}, "Frosty"},
      {"the second is longer", {{{"Fro", 0.5, 0.5}}, {{"Frosty", 0.5, 0.5}}}, "Frosty"},
      {"a tie keeps the first", {{{"Abc", 0.5, 0.5}}, {{"Xyz", 0.5, 0.5}}}, "Abc"},
      {"digits are no word", {{{"12 34", 0.5, 0.5}}, {{"5", 0.5, 0.5}}}, ""},
      {"nor letters apart", {{{"a1b2c3d4", 0.5, 0.5}}, {{"I", 0.5, 0.5}}}, ""},
      {"only the second has a word", {{{"1234567", 0.5, 0.5}}, {{"Ox", 0.5, 0.5}}}, "Ox"},
      {"lines trimmed and joined", {{{" Ice ", 0.2, 0.5}, {"\tBerg", 0.7, 0.5}}, {}}, "Ice Berg"},
      {"full stops and blanks at the ends go", {{{". Mr. Mime .", 0.5, 0.5}}, {}}, "Mr. Mime"},
      {"nothing read", {}, ""},
  };
  for (const Case& c : cases) {
    test::TestRun run;
    run.start();
    script_ocr(*run.desktop, c.answers);
    EXPECT_EQ(vision::ocr_row(run.ctx, Frame(200, 100, 90), IDENTITY, {10, 10, 110, 40}, {"x2", "far"}),
              c.text)
        << c.what;
    EXPECT_EQ(run.desktop->record().ocr_calls, 2) << c.what;
  }
}

// A 4 x 4 crop on a grey of 100: one pixel each just inside and just past
// the masks' rules.
Frame rule_crop() {
  Frame f(4, 4, 100);
  auto set = [&](std::uint32_t x, std::uint32_t y, Rgb c) {
    for (int i = 0; i < 3; ++i) f.at(x, y)[i] = std::uint8_t(c[i]);
  };
  set(0, 0, {140, 100, 100});  // 40 from the background: not far
  set(2, 0, {141, 100, 100});  // 41: far
  set(0, 2, {100, 100, 150});  // 50 between the channels: far, not saturated
  set(2, 2, {100, 100, 151});  // 51: far and saturated
  return f;
}

TEST(VisionOcr, RowImagesAreEnlargedAndPaddedOnTheirBackground) {
  test::TestRun run;
  run.start();
  run.ctx.timings = Timings::start();
  std::vector<Frame> seen;
  run.desktop->answer_ocr([&](const Frame& image) {
    seen.push_back(image);
    return std::vector<OcrLine>{};
  });
  // Variants in the order asked; any name but "x2" and "far" makes the
  // saturation mask.
  Frame frame(20, 20, 0);
  Frame rules = rule_crop();
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) std::copy_n(rules.at(x, y), 3, frame.at(5 + x, 6 + y));
  RefRect row{5, 6, 9, 10};
  vision::ocr_row(run.ctx, frame, IDENTITY, row, {"far", "x2"});
  vision::ocr_row(run.ctx, frame, IDENTITY, row, {"sat", "other"});
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(step_count(run.ctx, "ocr"), 4u);
  EXPECT_EQ((Size{seen[0].width, seen[0].height}), (Size{52, 52}));  // 4 x 3 + 40
  EXPECT_EQ((Size{seen[1].width, seen[1].height}), (Size{48, 48}));  // 4 x 2 + 40

  // The masks, read at the centres of the enlarged pixels: black is text.
  auto mask_at = [](const Frame& canvas, std::uint32_t x, std::uint32_t y) {
    return int(canvas.at(20 + 3 * x + 1, 20 + 3 * y + 1)[0]);
  };
  EXPECT_EQ(mask_at(seen[0], 1, 1), 255);
  EXPECT_EQ(mask_at(seen[0], 0, 0), 255);
  EXPECT_EQ(mask_at(seen[0], 2, 0), 0);
  EXPECT_EQ(mask_at(seen[0], 0, 2), 0);
  EXPECT_EQ(mask_at(seen[0], 2, 2), 0);
  for (const Frame& sat : {seen[2], seen[3]}) {
    EXPECT_EQ(mask_at(sat, 2, 0), 255);
    EXPECT_EQ(mask_at(sat, 0, 2), 255);
    EXPECT_EQ(mask_at(sat, 2, 2), 0);
  }
  // Padding: white around the masks, the background colour around the colours.
  EXPECT_EQ(std::vector<int>(seen[0].at(0, 0), seen[0].at(0, 0) + 3), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(std::vector<int>(seen[1].at(47, 47), seen[1].at(47, 47) + 3), (std::vector<int>{100, 100, 100}));
}

TEST(VisionOcr, RowBackgroundIsTheMedianColour) {
  test::TestRun run;
  run.start();
  std::vector<Frame> seen;
  run.desktop->answer_ocr([&](const Frame& image) {
    seen.push_back(image);
    return std::vector<OcrLine>{};
  });
  // Red 10, 20, 30, 40: the median of four is 25.0.
  Frame frame(2, 2, 200);
  for (std::uint32_t i = 0; i < 4; ++i) frame.pixels[i * 3] = std::uint8_t(10 * (i + 1));
  frame.pixels[2 * 3 + 1] = 61;  // green 200, 200, 61, 200: 200
  vision::ocr_row(run.ctx, frame, IDENTITY, {0, 0, 2, 2}, {"x2", "x2"});
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(std::vector<int>(seen[0].at(0, 0), seen[0].at(0, 0) + 3), (std::vector<int>{25, 200, 200}));
}

TEST(VisionOcr, SmallScreensRowsAreReadAtReferenceSize) {
  test::TestRun run;
  run.start();
  Layout half(Calibration{}, {766, 76, 874, 109});  // 108 wide: scale 0.5
  vision::ocr_row(run.ctx, Frame(640, 360, 60), half, {10, 10, 110, 40}, {"x2", "far"});
  // The row maps to (4, 4)-(54, 19): 50 x 15, read as 100 x 30.
  EXPECT_EQ(run.desktop->record().ocr_images, (std::vector<Size>{{240, 100}, {340, 130}}));

  // A row under two pixels, or off the frame, is not read.
  vision::ocr_row(run.ctx, Frame(640, 360, 60), IDENTITY, {10, 10, 110, 11}, {"x2", "far"});
  vision::ocr_row(run.ctx, Frame(640, 360, 60), IDENTITY, {700, 10, 800, 40}, {"x2", "far"});
  vision::ocr_row(run.ctx, Frame(640, 360, 60), IDENTITY, {-50, 10, -10, 40}, {"x2", "far"});
  EXPECT_EQ(run.desktop->record().ocr_calls, 2);
}

// ---- The test desktop's recogniser on painted scenes ----

TEST(VisionScene, EachImageReadsWhatItShowsLegibly) {
  test::TestRun run;
  run.start();
  test::BattleScene s = test::sized_battle(1920, 1080, 0.75);
  s.enemy = {.species = "Pikachu", .level = "12", .reskin = "Ice", .gradient = "Frost"};
  test::Painted painted = test::paint_battle(s);
  run.desktop->show(painted);
  const Frame& f = painted.frame;
  const Layout& l = painted.layout;

  // The whole screen: every line, in screen pixels at the centre of its ink.
  std::vector<OcrLine> screen = vision::read_screen_text(run.ctx, f);
  ASSERT_EQ(screen.size(), painted.texts.size());
  for (const test::TextItem& t : painted.texts) {
    auto it = std::find_if(screen.begin(), screen.end(), [&](const OcrLine& o) { return o.text == t.text; });
    ASSERT_NE(it, screen.end()) << t.text;
    EXPECT_NEAR(it->x, (t.ink.x0 + t.ink.x1) / 2.0, 0.5) << t.text;
    EXPECT_NEAR(it->y, (t.ink.y0 + t.ink.y1) / 2.0, 0.5) << t.text;
  }

  // The box, enlarged: its four lines in reading order, as fractions of the box.
  std::vector<OcrLine> box = vision::ocr_region(run.ctx, f, l.map_rect({370, 317, 890, 535}), 1 / 0.75);
  std::vector<std::string> texts;
  for (const OcrLine& o : box) texts.push_back(o.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Pikachu", "Lv. 12", "Ice", "Frost"}));
  EXPECT_EQ(reader::parse_enemy_box(box), (Encounter{.species = "Pikachu", .level = "12", .reskin = "Ice",
                                                     .gradient = "Frost"}));

  // Rows: white text reads in colour and far from the grey, not as strongly
  // coloured; the gradient's coloured text reads on every image.
  struct Row {
    RefRect row;
    std::string_view variant;
    std::string text;
  } rows[] = {
      {{410, 435, 870, 487}, "x2", "Ice"},      {{410, 435, 870, 487}, "far", "Ice"},
      {{410, 435, 870, 487}, "sat", ""},        {{430, 487, 830, 535}, "x2", "Frost"},
      {{430, 487, 830, 535}, "far", "Frost"},   {{430, 487, 830, 535}, "sat", "Frost"},
      {{385, 332, 690, 407}, "far", "Pikachu"},  // the level beside it lies outside the row
  };
  for (const Row& r : rows)
    EXPECT_EQ(vision::ocr_row(run.ctx, f, l, r.row, {r.variant, r.variant}), r.text) << r.variant;

  // A row cut through the middle of a line does not read it.
  EXPECT_EQ(vision::ocr_row(run.ctx, f, l, {385, 370, 690, 420}, {"x2", "far"}), "");
}

// ---- The enemy box ----

TEST(VisionBox, ReadsPaintedBattlesAtEveryScale) {
  const Encounter worked_example{.species = "Pikachu", .level = "12", .reskin = "Ice", .gradient = "Frost",
                                 .shiny = true, .tint = true};
  const std::string worked_notes =
      "Pikachu, Lv. 12, Ice, Frost, reskin row Ice, gradient row Frost, seen: reskin true, gradient tab true";
  struct Case {
    const char* what;
    double scale;  // on a 16:9 screen of 2560 x 1440 times this
    Encounter enemy;
    bool dark;  // no play area below the box
    std::string notes;
  } cases[] = {
      {"the worked example at scale 1", 1, worked_example, false, worked_notes},
      {"the worked example at scale 0.5", 0.5, worked_example, false, worked_notes},
      {"a plain encounter", 1, {.species = "Pidgey", .level = "7"}, false,
       "Pidgey, Lv. 7, reskin row , gradient row , seen: reskin false, gradient tab false"},
      {"status and owned at scale 0.75", 0.75,
       {.species = "Mr. Mime", .level = "45", .status = "PAR", .owned = true}, false,
       "Mr. Mime, Lv. 45 PAR, reskin row , gradient row , seen: reskin false, gradient tab false"},
      {"a gradient alone at scale 0.5", 0.5,
       {.species = "Tapu Koko", .level = "60", .gradient = "Sunset", .shiny = true}, false,
       "Tapu Koko, Lv. 60, Sunset, reskin row , gradient row Sunset, seen: reskin false, gradient tab true"},
      // Nothing below the box to tell a missing tab by: the gradient stays as read.
      {"a reskin on a dark screen at scale 0.75", 0.75,
       {.species = "Eevee", .level = "5", .reskin = "Sunny", .tint = true}, true,
       "Eevee, Lv. 5, Sunny, reskin row Sunny, gradient row , seen: reskin true, gradient tab unsure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestRun run;
    run.start();
    test::BattleScene s =
        test::sized_battle(std::uint32_t(2560 * c.scale), std::uint32_t(1440 * c.scale), c.scale);
    s.enemy = c.enemy;
    if (c.dark) s.background = test::Place::hidden();
    test::Painted painted = test::paint_battle(s);
    run.desktop->show(painted);
    EXPECT_EQ(vision::read_enemy_box(run.ctx, painted.frame, painted.layout), c.enemy);
    EXPECT_EQ(run.ctx.box_notes, c.notes);
  }
}

TEST(VisionBox, ReadsUnderTheScreensCalibrationWithItsBoxColour) {
  test::TestRun run;
  run.start();
  test::BattleScene s = calibrated_battle(run);
  s.box_colour = {100, 100, 100};
  s.enemy = {.species = "Eevee", .level = "23", .reskin = "Frosty", .gradient = "Aurora", .status = "SLP",
             .tint = true, .owned = true};
  run.desktop->show(test::paint_battle(s));

  Look look = vision::look(run.ctx, std::nullopt);
  ASSERT_TRUE(look.layout);
  EXPECT_EQ(vision::read_enemy_box(run.ctx, look.frame, *look.layout), s.enemy);
  EXPECT_EQ(run.ctx.box_notes,
            "Eevee, Lv. 23 SLP, Frosty, Aurora, reskin row Frosty, gradient row Aurora, "
            "seen: reskin true, gradient tab true");

  // The learned colour is what tells the box's rows: without it no reskin line is seen.
  Layout plain = *look.layout;
  plain.calibration.colours.clear();
  EXPECT_EQ(vision::read_enemy_box(run.ctx, look.frame, plain).reskin, "");
}

TEST(VisionBox, ImagesHandedToTheRecogniser) {
  struct Case {
    const char* species;
    std::vector<Size> images;
  } cases[] = {
      // The box enlarged to the reference size, then the reskin row ("x2",
      // "far") and the gradient row ("sat", "far").
      {"Pikachu", {{520, 218}, {960, 144}, {1420, 196}, {1240, 184}, {1240, 184}}},
      // Not a species: the box again as it is, then the name row ("x2", "far").
      {"Glorpix",
       {{520, 218}, {260, 109}, {648, 192}, {952, 268}, {960, 144}, {1420, 196}, {1240, 184}, {1240, 184}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.species);
    test::TestRun run;
    run.start();
    test::BattleScene s = test::sized_battle(1280, 720, 0.5);
    s.enemy = {.species = c.species, .level = "12"};
    test::Painted painted = test::paint_battle(s);
    run.desktop->show(painted);
    Encounter e = vision::read_enemy_box(run.ctx, painted.frame, painted.layout);
    EXPECT_EQ(e.species, c.species);
    EXPECT_EQ(e.level, "12");
    EXPECT_EQ(run.desktop->record().ocr_images, c.images);
    // Only the first reading's lines make notes.
    EXPECT_TRUE(run.ctx.box_notes.starts_with(std::string(c.species) + ", Lv. 12, reskin row , gradient row , "))
        << run.ctx.box_notes;
  }
}

TEST(VisionBox, RetryNameRowAndRowTextsFollowTheirRules) {
  auto line = [](const char* text, double x, double y) { return OcrLine{text, x, y}; };
  using Lines = std::vector<OcrLine>;
  struct Case {
    const char* what;
    bool rows;     // the platform reads the reskin and gradient rows
    bool reskin;   // a reskin line and a gradient tab are painted
    std::vector<Lines> answers;
    Encounter expect;
    int calls;
  } cases[] = {
      {"a known species needs no retry", false, false, {{line("Pidgey", 0.2, 0.2)}}, {.species = "Pidgey"}, 1},
      {"the retry names a known species",
       false, false, {{line("Pikachv", 0.2, 0.2)}, {line("Pikachu", 0.2, 0.2)}}, {.species = "Pikachu"}, 2},
      {"an unknown first species stays; the retry gives the level",
       false, false,
       {{line("Glorp", 0.2, 0.2)}, {line("Blorp", 0.2, 0.2), line("Lv. 9", 0.8, 0.2)}},
       {.species = "Glorp", .level = "9"}, 4},
      {"an empty first species takes the retry's",
       false, false, {{}, {line("Blorp", 0.2, 0.2)}}, {.species = "Blorp"}, 4},
      {"the name row names it", false, false, {{}, {}, {line("Eevee", 0.5, 0.5)}}, {.species = "Eevee"}, 4},
      {"a row text as long replaces the box's",
       true, true,
       {{line("Pidgey", 0.2, 0.2), line("Frost", 0.5, 0.65), line("Aura", 0.5, 0.9)},
        {line("Frozt", 0.5, 0.5)}, {}, {line("Aurora", 0.5, 0.5)}},
       {.species = "Pidgey", .reskin = "Frozt", .gradient = "Aurora"}, 5},
      {"a shorter row text does not",
       true, true,
       {{line("Pidgey", 0.2, 0.2), line("Frost", 0.5, 0.65), line("Aurora", 0.5, 0.9)},
        {line("Froz", 0.5, 0.5)}, {}, {line("Aur", 0.5, 0.5)}},
       {.species = "Pidgey", .reskin = "Frost", .gradient = "Aurora"}, 5},
      {"a line and a tab that do not read are ?",
       false, true, {{line("Pidgey", 0.2, 0.2)}}, {.species = "Pidgey", .reskin = "?", .gradient = "?"}, 1},
      {"texts where nothing is painted are dropped",
       true, false, {{line("Pidgey", 0.2, 0.2), line("Frost", 0.5, 0.65), line("Aurora", 0.5, 0.9)}},
       {.species = "Pidgey"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestRun run;
    run.start();
    run.ctx.platform.reads_variants = c.rows;
    test::BattleScene s = test::sized_battle(1280, 720, 0.5);
    if (c.reskin) {
      s.enemy.reskin = "Frost";
      s.enemy.gradient = "Aurora";
    }
    test::Painted painted = test::paint_battle(s);
    run.desktop->show(painted);
    script_ocr(*run.desktop, c.answers);
    EXPECT_EQ(vision::read_enemy_box(run.ctx, painted.frame, painted.layout), c.expect);
    EXPECT_EQ(run.desktop->record().ocr_calls, c.calls);
  }
}

TEST(VisionBox, NothingReadOnADarkScreenLeavesOneNote) {
  test::TestRun run;
  run.start();
  run.ctx.platform.reads_variants = false;
  run.ctx.box_notes = "from before";
  test::BattleScene s = test::sized_battle(1280, 720, 0.5);
  s.background = test::Place::hidden();
  test::Painted painted = test::paint_battle(s);
  script_ocr(*run.desktop, {});
  EXPECT_EQ(vision::read_enemy_box(run.ctx, painted.frame, painted.layout), Encounter{});
  EXPECT_EQ(run.ctx.box_notes, "seen: reskin false, gradient tab unsure");
}

TEST(VisionBox, MarksOffTheFrameAreNotSeen) {
  test::TestRun run;
  run.start();
  test::BattleScene s = test::sized_battle(1280, 720, 0.5);
  s.enemy.shiny = s.enemy.tint = s.enemy.owned = true;
  test::Painted painted = test::paint_battle(s);
  script_ocr(*run.desktop, {});
  Layout far_off = painted.layout;
  far_off.mute = {5000, 5000, 5108, 5033};
  Encounter e = vision::read_enemy_box(run.ctx, painted.frame, far_off);
  EXPECT_FALSE(e.shiny || e.tint || e.owned);
  EXPECT_TRUE(vision::read_enemy_box(run.ctx, painted.frame, painted.layout).owned);
}

TEST(VisionBox, AnAbsurdFitWalksNoFurtherThanTheFrame) {
  // The reskin strip's rows, widened by the fit, would run to the ends of the
  // 32-bit range; those off the frame have no pixels and cost nothing.
  test::TestRun run;
  run.start();
  test::BattleScene s = test::sized_battle(1280, 720, 0.5);
  s.enemy.reskin = "Frosty";
  test::Painted painted = test::paint_battle(s);
  script_ocr(*run.desktop, {});
  Layout wild = painted.layout;
  wild.calibration.sx = wild.calibration.sy = 1e9;
  EXPECT_EQ(vision::read_enemy_box(run.ctx, painted.frame, wild).reskin, "");
  EXPECT_TRUE(run.ctx.box_notes.ends_with("seen: reskin false, gradient tab unsure")) << run.ctx.box_notes;
  EXPECT_EQ(vision::read_enemy_box(run.ctx, painted.frame, painted.layout).reskin, "?");
}

// ---- Picture diagnosis ----

// The game's battle as the calibration tests paint it: off the plain scaling
// in a way the Mute button nearly agrees with, so that reading it needs a fit.
test::BattleScene fitted_battle(Calibration fit = {1.03, 0.97, -3, 2, {}, 0}) {
  test::BattleScene s;
  s.fit = fit;
  return s;
}

// A picture file as a 24-bit bottom-up BMP.
std::string bmp_file(const Frame& f) {
  std::uint32_t row = (f.width * 3 + 3) / 4 * 4, size = 54 + row * f.height;
  std::string out(size, '\0');
  auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = char((v >> (8 * i)) & 0xff);
  };
  out[0] = 'B', out[1] = 'M';
  put(2, size, 4), put(10, 54, 4), put(14, 40, 4), put(18, f.width, 4), put(22, f.height, 4);
  put(26, 1, 2), put(28, 24, 2);
  for (std::uint32_t y = 0; y < f.height; ++y)
    for (std::uint32_t x = 0; x < f.width; ++x) {
      const std::uint8_t* p = f.at(x, f.height - 1 - y);
      for (int i = 0; i < 3; ++i) out[54 + y * row + x * 3 + i] = char(p[2 - i]);
    }
  return out;
}

// The file's bytes in the format its name's extension says: BMP, JPEG or PNG.
std::string picture_file(const Frame& f, std::string_view name) {
  if (name.ends_with(".bmp")) return bmp_file(f);
  std::vector<std::uint8_t> bytes = name.ends_with(".jpg") ? picture::encode_jpeg(f, 95) : picture::encode_png(f);
  return {bytes.begin(), bytes.end()};
}

// Diagnoses the scene saved as a picture file (the fake desktop recognises
// its text from the scene) and answers the lines printed.
std::vector<std::string> diagnose(test::TestRun& run, const test::BattleScene& scene, bool calibrate,
                                  const std::string& name = "shot.png") {
  test::Painted painted = test::paint_battle(scene);
  run.desktop->show(painted);
  std::string path = files::utf8(run.data.write(name, picture_file(painted.frame, name)));
  std::size_t before = run.frontend->lines().size();
  vision::diagnose_image(run.ctx, path, calibrate);
  std::vector<std::string> lines = run.frontend->lines();
  return {lines.begin() + std::ptrdiff_t(before), lines.end()};
}

std::string in_data(const test::TestRun& run, std::string_view name) {
  return files::utf8(run.data.path() / files::path(name));
}

TEST(VisionDiagnose, OneLineForEveryKindOfPicture) {
  using Change = std::function<void(test::BattleScene&)>;
  const std::string read = "Pidgey Lv7  menu ready  -> ";
  struct Case {
    const char* what;
    Change change;
    std::string line;  // after the path and ": "
    const char* file = "shot.png";
  } cases[] = {
      {"a plain battle", [](test::BattleScene&) {}, read + "run"},
      {"the second wanted rule", [](test::BattleScene& s) { s.enemy.species = "Eevee"; },
       "Eevee Lv7  menu ready  -> WANTED {\"species\":[\"Eevee\",\"Pikachu\"],\"shiny\":false}"},
      {"a shiny, wanted by the first rule", [](test::BattleScene& s) { s.enemy.shiny = true; },
       "shiny Pidgey Lv7  menu ready  -> WANTED {\"shiny\":true}"},
      {"as a BMP file", [](test::BattleScene&) {}, read + "run", "shot.bmp"},
      {"no Mute button", [](test::BattleScene& s) { s.mute = test::Place::hidden(); },
       "no encounter (no Mute button)"},
      {"chat messages over the box's side, the chat open",
       [](test::BattleScene& s) {
         s.chat_open = true;
         s.chat_messages = {"anyone trading?", "gg"};
       },
       "encounter, but chat messages cover the enemy's box"},
      {"chat messages, no chat button to be seen",
       [](test::BattleScene& s) {
         s.chat_button = test::Place::hidden();
         s.chat_messages = {"anyone trading?", "gg"};
       },
       "encounter, but chat messages cover the enemy's box"},
      // The run reads the box with the chat closed whatever shows beside it.
      {"chat messages, the chat closed",
       [](test::BattleScene& s) { s.chat_messages = {"anyone trading?", "gg"}; }, read + "run"},
      {"the enemy's box hidden", [](test::BattleScene& s) { s.enemy_box = test::Place::hidden(); },
       "encounter, but the enemy's box is covered"},
      // Without a menu to measure there is no fit: painted on the plain scaling.
      {"no battle menu",
       [](test::BattleScene& s) {
         s.fit = Calibration{};
         s.buttons.fill(test::Place::hidden());
       },
       "Pidgey Lv7  menu not ready  -> run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestRun run;
    run.config = test::test_config(R"({"targets": [{"shiny": true}, {"species": ["Eevee", "Pikachu"], "shiny": false}],
                                      "notify": [{"species": "Pidgey"}]})");
    run.start();
    test::BattleScene s = fitted_battle();
    c.change(s);
    EXPECT_EQ(diagnose(run, s, false, c.file),
              std::vector<std::string>{in_data(run, c.file) + ": " + c.line});
    EXPECT_FALSE(run.data.exists("calibration.json")) << "nothing is written without calibrate";
    EXPECT_FALSE(run.ctx.calibrated);
  }

  // The chat test of the closed chat above does see the messages.
  test::BattleScene closed = fitted_battle();
  closed.chat_messages = {"anyone trading?", "gg"};
  test::Painted p = test::paint_battle(closed);
  EXPECT_TRUE(px::chat_covers_box(p.frame, p.layout));
  EXPECT_EQ(px::chat_band_state(p.frame), 0);
}

TEST(VisionDiagnose, FilesThatAreNoPicturesGiveTheLoadersLine) {
  test::TestRun run;
  run.start();
  std::string text = files::utf8(run.data.write("notes.png", "not a picture at all"));
  vision::diagnose_image(run.ctx, text, true);
  std::string missing = in_data(run, "missing.png");
  vision::diagnose_image(run.ctx, missing, false);
  std::vector<std::string> lines = run.frontend->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], text + ": not a picture: the bytes are not PNG, JPEG or BMP");
  EXPECT_TRUE(lines[1].starts_with(missing + ": ")) << lines[1];
  EXPECT_GT(lines[1].size(), missing.size() + 2);
}

TEST(VisionDiagnose, AJpegIsReadToo) {
  test::TestRun run;
  run.start();
  // The recogniser of the tests knows the painted scene's exact pixels only,
  // so the encounter is not read; the Mute button and the menu are.
  std::vector<std::string> lines = diagnose(run, fitted_battle(), false, "shot.jpg");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(in_data(run, "shot.jpg") + ": ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("  menu ready  -> run")) << lines[0];
}

TEST(VisionDiagnose, EachPictureOfAnUncalibratedSizeIsFittedAfresh) {
  test::TestRun run;
  run.start();
  // Read under the first one's fit, the second would miss its box.
  EXPECT_EQ(diagnose(run, fitted_battle(), false, "a.png"),
            std::vector<std::string>{in_data(run, "a.png") + ": Pidgey Lv7  menu ready  -> run"});
  test::BattleScene other = fitted_battle({0.98, 1.02, 2, -3, {}, 0});
  other.enemy.species = "Eevee";
  EXPECT_EQ(diagnose(run, other, false, "b.png"),
            std::vector<std::string>{in_data(run, "b.png") + ": Eevee Lv7  menu ready  -> run"});
  EXPECT_FALSE(run.ctx.calibrated);
  EXPECT_FALSE(run.data.exists("calibration.json"));
}

TEST(VisionDiagnose, CalibrateFitsAndWritesFirstOrSaysItCouldNot) {
  test::TestRun run;
  run.start();
  std::vector<std::string> lines = diagnose(run, fitted_battle(), true);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("  calibrated for this 2560x1440 screen: ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("  the layout is drawn on ")) << lines[1];
  EXPECT_EQ(lines[2], in_data(run, "shot.png") + ": Pidgey Lv7  menu ready  -> run");
  EXPECT_TRUE(run.ctx.calibrated);
  EXPECT_TRUE(run.data.exists("calibration.json"));
  EXPECT_EQ(run.desktop->record().pictures.size(), 1u);

  // No menu to fit: both lines, and the diagnosis goes on under the calibration in use.
  test::TestRun failed;
  failed.start();
  test::BattleScene no_menu;
  no_menu.buttons.fill(test::Place::hidden());
  std::string path = in_data(failed, "shot.png");
  EXPECT_EQ(diagnose(failed, no_menu, true),
            (std::vector<std::string>{path + ": couldn't calibrate: no Fight/Switch/Bag/Run menu found",
                                      path + ": Pidgey Lv7  menu not ready  -> run"}));
  EXPECT_FALSE(failed.data.exists("calibration.json"));

  // No Mute button: no calibration is tried.
  test::BattleScene overworld = fitted_battle();
  overworld.mute = test::Place::hidden();
  EXPECT_EQ(diagnose(failed, overworld, true),
            std::vector<std::string>{path + ": no encounter (no Mute button)"});
  EXPECT_TRUE(failed.desktop->record().pictures.empty());
}

RunContext context(const test::TempDir& dir) {
  RunContext ctx;
  ctx.calibration_path = dir.path() / "calibration.json";
  return ctx;
}

TEST(Vision, SelectScreenReadsTheFileOncePerScreenSize) {
  test::TempDir dir;
  dir.write("calibration.json",
            R"({"2560x1440": {"box": [140, 141, 142], "fit": [1.01, 0.99, 3, -4]}})");
  RunContext ctx = context(dir);

  vision::select_screen(ctx, 2560, 1440);
  EXPECT_EQ(ctx.screen_key, "2560x1440");
  EXPECT_TRUE(ctx.calibrated);
  EXPECT_EQ(ctx.calibration, (Calibration{1.01, 0.99, 3, -4, {{"box", {140, 141, 142}}}, 0}));

  // The same size again: the file is not read again and a pending fit stays.
  dir.write("calibration.json", "{}");
  ctx.pending_fit = Calibration{};
  vision::select_screen(ctx, 2560, 1440);
  EXPECT_TRUE(ctx.calibrated);
  EXPECT_EQ(ctx.calibration.sx, 1.01);
  EXPECT_TRUE(ctx.pending_fit);

  // A new size without an entry: the default, and the old size's pending fit is gone.
  vision::select_screen(ctx, 1920, 1080);
  EXPECT_EQ(ctx.screen_key, "1920x1080");
  EXPECT_FALSE(ctx.calibrated);
  EXPECT_EQ(ctx.calibration, Calibration{});
  EXPECT_FALSE(ctx.pending_fit);
}

TEST(Vision, SelectScreenWithoutAFileGivesTheDefault) {
  test::TempDir dir;
  RunContext ctx = context(dir);
  ctx.calibrated = true;
  ctx.calibration.sx = 2;
  vision::select_screen(ctx, 800, 600);
  EXPECT_EQ(ctx.screen_key, "800x600");
  EXPECT_FALSE(ctx.calibrated);
  EXPECT_EQ(ctx.calibration, Calibration{});
}

}  // namespace
}  // namespace quarv
