// The intro's frame step and the window's self-test, on the recording shell
// and the virtual clock.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/files.h"
#include "window/app/app_fixture.h"

namespace quarv {
namespace {
using test::AppFrames;
using test::ScopedEnv;
using test::TestWindow;

// The intro plays: no QUARV_NO_INTRO.
class Intro : public AppFrames {
 protected:
  // The override lives in the fixture rather than in one test, so the variable stays unset through
  // every window a test opens, including a second one after window.reset().
  void SetUp() override { no_intro_.emplace("QUARV_NO_INTRO", std::nullopt); }
  // Gives the window its start: a pill position is saved to window.json, and the shell's rectangle
  // is the pill's 340 x 40 points with a 16 point margin all round. A pill at (500, 300) gives
  // {484, 284, 856, 356}. Without a position no file is written and the pill takes its default
  // place.
  TestWindow& open_at(std::optional<shell::Vec> pill) {
    TestWindow::Options o;
    if (pill) {
      data.write("window.json", fmt::format(R"({{"pos": [{}, {}]}})", pill->x, pill->y));
      o.shell.window = {pill->x - 16, pill->y - 16, pill->x + 356, pill->y + 56};
    }
    return open(o);
  }
  std::optional<ScopedEnv> no_intro_;
};

// The pill itself has to lie within the 1920 x 1080 monitor; its margin may hang over. At (0, 0)
// the window starts at -16 and the intro still plays, but at x = 1700 the pill would reach 2040.
// The case without a position comes first because the later ones leave a window.json behind in the
// same data folder.
TEST_F(Intro, TheFirstFrameCoversTheMonitorWhenThePillFits) {
  struct Case {
    std::optional<shell::Vec> pill;
    bool plays;
  } cases[] = {{std::nullopt, true}, {shell::Vec{0, 0}, true}, {shell::Vec{-10, 60}, false},
               {shell::Vec{1700, 60}, false}};
  for (const Case& c : cases) {
    window.reset();
    open_at(c.pill);
    window->frame();
    SCOPED_TRACE(c.pill ? c.pill->x : -1);
    EXPECT_EQ(app().intro.kind != IntroState::Off, c.plays);
    if (c.plays) {
      EXPECT_EQ(shell().window, (shell::Rect{0, 0, 1920, 1080}));
      EXPECT_EQ(app().pos, c.pill.value_or(shell::Vec{790, 60}));
    } else {
      // The ordinary placement keeps the pill where it was.
      window->frame();
      EXPECT_EQ(app().pos, c.pill);
      EXPECT_EQ(shell().window.left, c.pill->x - 16);
    }
  }
}

// The clock waits for a window as wide as the monitor, and the window's top left corner then
// becomes the origin. If that width is never seen, the 31st frame starts the clock anyway, so the
// intro cannot hang.
TEST_F(Intro, TheClockStartsAtFullWidthOrInTheThirtyFirstFrame) {
  open_at(std::nullopt);
  window->frame();
  // The window system has not sized the window yet.
  shell().window = {774, 44, 1146, 116};
  window->frame();
  EXPECT_EQ(app().intro.kind, IntroState::Pending);
  // This is 1919 points wide, one short of the monitor, and still counts as full width.
  shell().window = {3, 4, 1922, 1084};
  window->frame();
  ASSERT_EQ(app().intro.kind, IntroState::Running);
  EXPECT_EQ(app().intro_origin, (shell::Vec{3, 4}));
  EXPECT_EQ(app().intro_frames, 3u);

  window.reset();
  TestWindow::Options o;
  o.shell.window = {774, 44, 1146, 116};
  open(o);
  // With no outer rectangle to read, only the frame count can start the clock, and the origin
  // falls back to (0, 0).
  shell().report_outer = false;
  for (int frame = 1; frame <= 30; ++frame) window->frame();
  EXPECT_EQ(app().intro.kind, IntroState::Pending);
  window->frame();
  EXPECT_EQ(app().intro.kind, IntroState::Running);
  EXPECT_EQ(app().intro_origin, (shell::Vec{0, 0}));
}

TEST_F(Intro, ItEndsAtTwoPointSixFiveThenWhenTheWindowIsBackOrAfterAWait) {
  open_at(shell::Vec{500, 300});
  window->frame();
  window->frame();
  ASSERT_EQ(app().intro.kind, IntroState::Running);
  double start = app().intro.start;
  // advance() takes a step, not a time, so the time already elapsed is subtracted to land on an
  // exact moment of the intro.
  clock.advance(start + 2.649 - clock.elapsed());
  window->frame();
  EXPECT_FALSE(app().intro_done_at);
  clock.advance(start + 2.65 - clock.elapsed());
  window->frame();
  ASSERT_TRUE(app().intro_done_at);
  EXPECT_NEAR(*app().intro_done_at, start + 2.65, 1e-9);
  // The shrink's commands: the pill's size, then its place.
  EXPECT_EQ(std::get<shell::command::InnerSize>(commands()[commands().size() - 2]).size, (shell::Vec{372, 72}));
  EXPECT_EQ(std::get<shell::command::OuterPosition>(commands().back()).at, (shell::Vec{484, 284}));
  EXPECT_NE(app().intro.kind, IntroState::Off) << "this frame's rectangle was the whole monitor";
  // Within 1.5 points of its place and width.
  shell().window = {484 + 1, 284 + 1, 484 + 1 + 373, 284 + 73};
  // The rectangle is off by one point in x, y and width (373 for 372), which is close enough to
  // count as back.
  window->frame();
  EXPECT_EQ(app().intro.kind, IntroState::Off);
  EXPECT_EQ(app().saved_pos, app().pos);
  EXPECT_EQ(app().shown_at, clock.elapsed()) << "the pill's entrance starts with this frame";
  shell().window = {484, 284, 856, 356};
  // Where the pill belongs already: window.json is not written again.
  shell().run_for(2.0);
  EXPECT_EQ(data.read("window.json"), R"({"pos": [500, 300]})");
}

// The same ending when the shrink is ignored: 0.4 s after the intro is done it still waits for the
// window, and 0.01 s later it gives up.
TEST_F(Intro, AWindowThatNeverComesBackEndsItAfterFourTenths) {
  open_at(std::nullopt);
  window->frame();
  window->frame();
  double start = app().intro.start;
  clock.advance(start + 2.7 - clock.elapsed());
  window->frame();
  double done = *app().intro_done_at;
  shell().window = {0, 0, 1920, 1080};  // the system kept it large
  clock.advance(done + 0.4 - clock.elapsed());
  window->frame();
  EXPECT_NE(app().intro.kind, IntroState::Off);
  clock.advance(0.01);
  window->frame();
  EXPECT_EQ(app().intro.kind, IntroState::Off);
}

// The closing animation is skipped here: closing_since stays empty and the shell is closed by the
// very next frame.
TEST_F(Intro, ACloseDuringItClosesAtOnce) {
  open_at(std::nullopt);
  window->frame();
  window->frame();
  shell().request_close();
  window->frame();
  EXPECT_TRUE(shell().closed);
  EXPECT_FALSE(app().closing_since);
}

// ---- The self-test ----

TEST(SmokeVerdict, TheRectangleInFewestDigitsOrTheFailures) {
  // Size is right minus left and bottom minus top: 1146 - 774 = 372 and 116 - 44 = 72.
  EXPECT_EQ(smoke_verdict({}, shell::Rect{774, 44, 1146, 116}), "ok: the pill is 372 x 72 at 774, 44\n");
  EXPECT_EQ(smoke_verdict({}, shell::Rect{-16, 1280.5f, 356, 1352.5f}), "ok: the pill is 372 x 72 at -16, 1280.5\n");
  // A missing rectangle counts as an inside-out one, from inf to -inf, and does not fail the test:
  // only the list of failures decides that.
  EXPECT_EQ(smoke_verdict({}, std::nullopt), "ok: the pill is -inf x -inf at inf, inf\n");
  // Failures are joined by line breaks with none at the end, unlike the ok line.
  EXPECT_EQ(smoke_verdict({"the webhook didn't clear", "Debug mode didn't come on"}, std::nullopt),
            "the webhook didn't clear\nDebug mode didn't come on");
}

// The run is checked on either side of its deadlines: the simulated run starts at 0.6 s, the find
// has come by 1.01 s, the verdict is on disk by 3.91 s and the exit follows at 4 s.
TEST_F(AppFrames, TheSelfTestPassesAndEndsAtFourSeconds) {
  TestWindow::Options o;
  o.args = {"--smoke"};
  open(o);
  window->frame();
  EXPECT_FALSE(window->run()) << "no launch run";
  shell().run_for(0.59);
  EXPECT_FALSE(app().simulated_run);
  shell().run_for(0.02);
  EXPECT_TRUE(app().simulated_run);
  EXPECT_EQ(app().mode, "quarv");
  shell().run_for(0.4);
  EXPECT_EQ(app().found, "Shiny Tympole");
  EXPECT_EQ(window->calls().beeps, 1);
  shell().run_for(2.9);
  EXPECT_EQ(data.read("smoke.txt"), "ok: the pill is 372 x 72 at 774, 44\n");
  EXPECT_FALSE(window->calls().exit_code);
  shell().run_for(0.1);
  EXPECT_EQ(window->calls().exit_code, 0);
  EXPECT_EQ(main::read_webhook(data.path() / "config.json"), "");
}

// At 1.3 s four steps are overdue. Each frame takes only one, so a step's effects get a frame of
// their own before the next step runs.
TEST_F(AppFrames, ALateFrameRunsOneStepAndTheRestFollow) {
  TestWindow::Options o;
  o.args = {"--smoke"};
  open(o);
  clock.advance(1.3);
  window->frame();
  EXPECT_EQ(app().smoke->step, 1u);
  window->frame();
  window->frame();
  window->frame();
  EXPECT_EQ(app().smoke->step, 4u);
  window->frame();
  EXPECT_EQ(app().smoke->step, 4u) << "step 4 is due at 1.4 s";
}

TEST_F(AppFrames, ABrokenWebhookFieldAndDebugSwitchFailTheSelfTest) {
  // An address has to be saved beforehand, or an unwritten config.json would read as empty and
  // look cleared.
  data.write("config.json", R"({"webhook": "https://discord.com/api/webhooks/9/saved"})");
  // config.json cannot be written: the empty webhook never reaches it.
  std::filesystem::create_directory(data.path() / "config.json.new");
  TestWindow::Options o;
  o.args = {"--smoke"};
  open(o);
  // Stops after the webhook steps and before the debug switch is pressed, so that the flag can be
  // turned round in between.
  shell().run_for(1.5);
  app().debug = true;  // the switch then goes off, not on
  shell().run_for(3.0);
  EXPECT_EQ(data.read("smoke.txt"), "the webhook didn't clear\nDebug mode didn't come on");
  EXPECT_EQ(window->calls().exit_code, 1);
}

// The offset moves the whole schedule: the first step from 0.6 to 4.05 s and the end from 4 to
// 7.45 s. With --intro the end starts the closing animation instead of setting an exit code, so at
// 7.5 s the window is closing but not yet closed.
TEST_F(AppFrames, WithTheIntroTheStepsComeLaterAndTheWindowClosesByItsAnimation) {
  ScopedEnv intro("QUARV_NO_INTRO", std::nullopt);
  TestWindow::Options o;
  o.args = {"--smoke", "--intro"};
  open(o);
  EXPECT_EQ(app().smoke->offset, 3.45f);
  shell().run_for(4.0);
  EXPECT_FALSE(app().simulated_run) << "the first step comes at 4.05 s";
  shell().run_for(3.5);
  EXPECT_FALSE(window->calls().exit_code);
  EXPECT_TRUE(app().closing_since);
  shell().run_for(0.6);
  EXPECT_TRUE(shell().closed);
  EXPECT_EQ(data.read("smoke.txt"), "ok: the pill is 372 x 72 at 774, 44\n");
}

}  // namespace
}  // namespace quarv
