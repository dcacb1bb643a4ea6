// The pill as its user sees it: each state drawn by the real OpenGL renderer
// and kept as a PNG under the build folder (pill-pictures/) for a person to
// look at, with known points checked against the drawing's rules.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/files.h"
#include "image/picture.h"
#include "support/output_folder.h"
#include "window/app/app_fixture.h"

namespace quarv {
namespace {
namespace fs = std::filesystem;
using test::AppFrames;
using test::ScopedEnv;
using test::TestWindow;

using Rgba = std::array<int, 4>;

// The pixel (x, y) of the window, premultiplied.
Rgba at(const shell::Image& image, int x, int y) {
  const std::uint8_t* p = image.rgba.data() + (std::size_t(y) * image.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}
Rgba grey(int g) { return {g, g, g, 255}; }

void expect_near(Rgba got, Rgba want, const char* what, int slack = 3) {
  for (int c = 0; c < 4; ++c)
    EXPECT_NEAR(got[c], want[c], slack) << what << " channel " << c << ": " << got[0] << "," << got[1] << ","
                                        << got[2] << "," << got[3];
}

// The picture as a PNG, its transparent parts on a mid grey so that the
// pill's dark edges show.
void save(const shell::Image& image, const std::string& name) {
  picture::RgbaImage out{std::uint32_t(image.width), std::uint32_t(image.height), {}};
  out.pixels.resize(image.rgba.size());
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    int a = image.rgba[i + 3];
    for (int c = 0; c < 3; ++c) out.pixels[i + c] = std::uint8_t(image.rgba[i + c] + 96 * (255 - a) / 255);
    out.pixels[i + 3] = 255;
  }
  std::vector<std::uint8_t> png = picture::encode_png_rgba(out);
  (void)files::write_replacing(test::output_folder("pill-pictures") / (name + ".png"),
                               std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

// Window points of places on the pill (pill points + 16).
constexpr int BODY_X = 266, BODY_Y = 20;  // the body, above the webhook field's right end

class PillPicture : public AppFrames {
 protected:
  // A window drawn by the real renderer, its launch run ended: no run, the
  // pill at rest.
  void SetUp() override {
    TestWindow::Options o;
    o.shell.render = true;
    open(o);
    window->frame();
    window->finish_run();
    shell().run_for(1.0);
  }
  shell::Image shot(const std::string& name, double after = 1.0) {
    shell().run_for(after);
    shell::Image image = shell().pixels();
    save(image, name);
    return image;
  }
  void pretend_run(std::string mode, Json state) {
    app().simulated_run = true;
    app().mode = std::move(mode);
    app().state = std::move(state);
  }
};

TEST_F(PillPicture, AtRest) {
  shell::Image image = shot("at-rest");
  ASSERT_EQ(image.width, 372);
  ASSERT_EQ(image.height, 72);
  expect_near(at(image, BODY_X, BODY_Y), grey(17), "body");
  expect_near(at(image, 36, 25), grey(255), "play circle");
  expect_near(at(image, 186, 16), grey(44), "outline");
  expect_near(at(image, 186, 8), Rgba{0, 0, 0, 0}, "outside");
  // The play triangle's middle in body grey, its tip's right in the circle's white.
  expect_near(at(image, 36, 36), grey(17), "triangle");
  expect_near(at(image, 44, 36), grey(255), "beside the triangle");
}

TEST_F(PillPicture, TheEntranceOpensFromACircle) {
  window.reset();
  TestWindow::Options o;
  o.shell.render = true;
  o.args = {"--smoke"};  // no launch run, and no step before 0.6 s
  open(o);
  window->frame();
  shell::Image early = shot("entrance-0.1s", 0.1);
  // Opened to about 219 points of 340 at 0.1 s; nothing of the content yet.
  expect_near(at(early, 16 + 200, 36), grey(17), "body");
  expect_near(at(early, 16 + 240, 36), Rgba{0, 0, 0, 0}, "not yet open");
  shell::Image later = shot("entrance-0.25s", 0.15);
  expect_near(at(later, 16 + 330, 36), grey(17), "open to its full width");
}

TEST_F(PillPicture, QuarvingWithACode) {
  pretend_run("quarv", Json::object({{"running", true}}));
  app().code = "K7Q2M";
  shell::Image image = shot("quarving-code");
  // The stop square in body grey, the code in grey 216 from x = 45.
  expect_near(at(image, 33, 33), grey(17), "square");
  int brightest = 0;
  for (int x = 61; x < 110; ++x) brightest = std::max(brightest, at(image, x, 36)[0]);
  EXPECT_GE(brightest, 200) << "the code's strokes";
  EXPECT_LE(brightest, 216);
  expect_near(at(image, 58, 36), grey(17), "before the code");
}

TEST_F(PillPicture, AWatchRunShowsNoText) {
  pretend_run("watch", Json::object({{"running", true}}));
  shell::Image image = shot("watch");
  for (int x = 58; x < 125; ++x) expect_near(at(image, x, 36), grey(17), "no text, no dots", 4);
}

TEST_F(PillPicture, AFindTurnsThePillWhite) {
  pretend_run("quarv", Json::object({{"running", false}, {"phase", "battle"}, {"wanted", true}, {"enc", "Entei"}}));
  shell::Image image = shot("find");
  expect_near(at(image, BODY_X, BODY_Y), grey(255), "body");
  expect_near(at(image, 186, 16), grey(207), "outline");
  expect_near(at(image, 36, 25), grey(17), "play circle");
}

TEST_F(PillPicture, DebugShowsTheBug) {
  app().debug = true;
  shell::Image image = shot("debug");
  // The triangle is gone: the bug's strokes sit where it was.
  int dark = 0;
  for (int y = 29; y < 44; ++y)
    for (int x = 29; x < 44; ++x) dark += at(image, x, y)[0] < 100;
  EXPECT_GT(dark, 20);
  expect_near(at(image, 44, 36), grey(255), "the circle around it");
}

// The strokes of the banner's text on its middle row: how many pixels are
// lighter, or darker, than that grey.
int text_pixels(const shell::Image& image, bool light, int grey) {
  int n = 0;
  for (int x = 130; x < 242; ++x) n += light ? at(image, x, 36)[0] > grey : at(image, x, 36)[0] < grey;
  return n;
}

TEST_F(PillPicture, TheBannerFillsAndSaysHowFar) {
  app().banner = true;
  app().progress = 0;
  shell::Image start = shot("banner-0");
  // The fill is a circle where the play button was; the text is light on
  // the track.
  expect_near(at(start, 36, 36), grey(255), "the fill over the play triangle");
  expect_near(at(start, 116, 26), Rgba{15, 15, 15, 255}, "the track", 4);
  EXPECT_GT(text_pixels(start, true, 180), 5) << "Updating  0%";
  app().progress = 0.424f;
  shell::Image image = shot("banner-42");
  expect_near(at(image, 116, 26), grey(255), "the fill");
  expect_near(at(image, 290, 26), Rgba{15, 15, 15, 255}, "the track beyond it", 4);
  app().progress = 0.99f;
  shell::Image almost = shot("banner-99");
  // Three points of track are left at the right end; the text is black on
  // the fill.
  expect_near(at(almost, 290, 26), grey(255), "the fill");
  expect_near(at(almost, 347, 36), Rgba{15, 15, 15, 255}, "the track's end", 4);
  EXPECT_GT(text_pixels(almost, false, 60), 5) << "Updating  99%";
  app().progress = 1.0f;
  shell::Image installing = shot("banner-installing");
  expect_near(at(installing, 290, 26), grey(255), "filled");
}

TEST_F(PillPicture, ClosingShrinksToADot) {
  app().close();
  shell::Image image = shot("closing", 0.4);
  expect_near(at(image, 336, 36), grey(17), "the dot's middle");
  expect_near(at(image, 200, 36), Rgba{0, 0, 0, 0}, "the rest is gone");
}

TEST_F(PillPicture, TheWebhookFieldInEditMode) {
  shell().click({200, 36});
  shell().run_for(0.1);
  shell().type("https://discord.com/api/webhooks/");
  shell::Image image = shot("webhook-edit", 0.1);
  int light = 0;
  for (int x = 140; x < 270; ++x) light += at(image, x, 36)[0] > 180;
  EXPECT_GT(light, 5) << "the typed text, in light grey";
}

// ---- The intro's fly-in, on the whole-monitor window ----

// How far from (x, y), to the right (step 1) or the left (-1), the disc
// reaches: the first pixel that is the monitor's black (darkened, shadowed or
// clear) and no longer the disc's grey.
int disc_reach(const shell::Image& image, int x, int y, int step = 1) {
  int d = 0;
  while (x + d * step >= 0 && x + d * step < image.width && at(image, x + d * step, y)[0] >= 8) ++d;
  return d;
}

class IntroPicture : public AppFrames {
 protected:
  void SetUp() override {
    plays_.emplace("QUARV_NO_INTRO", std::nullopt);
    TestWindow::Options o;
    o.shell.render = true;
    open(o);
    window->frame();  // the window covers the monitor
    window->frame();  // and the clock starts
    ASSERT_EQ(app().intro.kind, IntroState::Running);
    start_ = app().intro.start;
  }
  shell::Image at_time(double t, const std::string& name) {
    clock.advance(start_ + t - clock.elapsed());
    window->frame();
    shell::Image image = shell().pixels();
    save(image, name);
    return image;
  }
  std::optional<ScopedEnv> plays_;
  double start_ = 0;
};

TEST_F(IntroPicture, TheFlyInFromTheMonitorsCentreToThePlayButton) {
  for (double t : {0.3, 1.0}) at_time(t, fmt::format("intro-{:.2f}s", t));

  shell::Image dim = at_time(0.6, "intro-0.60s");
  ASSERT_EQ(dim.width, 1920);
  expect_near(at(dim, 100, 900), Rgba{0, 0, 0, 90}, "the darkened monitor");

  // 160 across at the monitor's centre (a little more: its breath).
  shell::Image popped = at_time(0.85, "intro-0.85s");
  expect_near(at(popped, 960 + 78, 540), grey(17), "inside the disc");
  EXPECT_NEAR(disc_reach(popped, 960, 540), 81, 1.5);
  EXPECT_NEAR(disc_reach(popped, 959, 540, -1), 81, 1.5);

  // Half-way along the arc from the centre to the play button at (810, 80):
  // the Bezier midpoint (885, 249.5), the disc about 99 across.
  shell::Image flying = at_time(1.95, "intro-1.95s");
  EXPECT_GT(at(flying, 885, 250)[0], 150) << "the logo's button at the disc's middle";
  EXPECT_NEAR(disc_reach(flying, 885, 250), 50, 1.5);
  EXPECT_NEAR(disc_reach(flying, 884, 250, -1), 50, 1.5);

  // The play button it lands as: white circle, dark triangle, dark disc.
  shell::Image landed = at_time(2.35, "intro-2.35s");
  expect_near(at(landed, 810 + 9, 80), grey(255), "the play circle");
  expect_near(at(landed, 810, 80), grey(17), "the triangle");
  expect_near(at(landed, 810 + 16, 80), grey(17), "the disc");
  expect_near(at(landed, 100, 900), Rgba{0, 0, 0, 0}, "the monitor clear again");

  at_time(2.5, "intro-2.50s");
}

}  // namespace
}  // namespace quarv
