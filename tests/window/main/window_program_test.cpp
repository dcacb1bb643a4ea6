// The pill window as its user meets it: the built program started with no
// switch on the test's screen, looked at through the window system, worked
// with the platform's synthetic clicks and keys, and asked to close.
#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/json.h"
#include "desktop/platform.h"
#include "support/run_program.h"
#include "window/main/window_program.h"

namespace quarv {
namespace {
using test::eventually;
using test::expected_pill;
using test::keep_picture;
using test::ScopedEnv;
using test::ScreenWindow;
using test::wait_for_pill;
using test::WindowProgram;

TEST_F(WindowProgram, OpensPausedWhereItBelongsAndClosesOnRequest) {
  test::RunningProgram quarv(QUARV_PROGRAM, {});
  ASSERT_TRUE(quarv.started());
  std::optional<ScreenWindow> pill = wait_for_pill();
  ASSERT_TRUE(pill) << quarv.stop().err;
  EXPECT_EQ(pill->width, 372);
  EXPECT_EQ(pill->height, 72);
  EXPECT_FALSE(pill->decorated);
  EXPECT_TRUE(pill->on_top);

  EXPECT_EQ(data.read("config.json"),
            "{\n  \"webhook\": \"\",\n  \"ping\": \"@here\",\n  \"targets\": [],\n  \"notify\": []\n}\n");
  EXPECT_TRUE(logged(" quarv (build ")) << log();
  EXPECT_TRUE(logged("paused")) << log();
  ASSERT_TRUE(eventually([&] { return site.request_count() > 0; }));
  keep_picture(*pill, "real-window");

  auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(test::ask_to_close("Drevanik"));
  test::ProgramRun run = quarv.wait(10);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_LT(took, 2.5);
  EXPECT_TRUE(stop_seen());
}

TEST_F(WindowProgram, ASecondStartSaysTheFirstIsOpen) {
  test::RunningProgram first(QUARV_PROGRAM, {});
  ASSERT_TRUE(wait_for_pill()) << first.stop().err;
#ifdef _WIN32
  test::RunningProgram second(QUARV_PROGRAM, {});
  EXPECT_TRUE(eventually([] { return test::close_message_box("Quarv is already open"); }, 30));
  EXPECT_EQ(second.wait(10).exit_code, 0);
#else
  test::ProgramRun second = test::run_program(QUARV_PROGRAM, {});
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.err, "Quarv is already open: look for the Poke Ball in the taskbar.\n");
#endif
  ASSERT_TRUE(test::ask_to_close("Drevanik"));
  EXPECT_EQ(first.wait(10).exit_code, 0);
}

#ifdef _WIN32
TEST_F(WindowProgram, TheDirect3DRendererDrawsTheSamePill) {
  ScopedEnv renderer("QUARV_RENDERER", "direct3d");
  test::RunningProgram quarv(QUARV_PROGRAM, {});
  std::optional<ScreenWindow> pill = wait_for_pill();
  ASSERT_TRUE(pill) << quarv.stop().err;
  EXPECT_EQ(pill->width, 372);
  EXPECT_FALSE(pill->decorated);
  EXPECT_TRUE(pill->on_top);
  EXPECT_TRUE(logged("paused")) << log();
  keep_picture(*pill, "real-window-direct3d");
  ASSERT_TRUE(test::ask_to_close("Drevanik"));
  EXPECT_EQ(quarv.wait(10).exit_code, 0);
  EXPECT_EQ(log().find("didn't open"), std::string::npos) << log();
}
#endif

// The user's hand on the pill: the platform's own synthetic input.
TEST_F(WindowProgram, TheUserPlaysPausesSwitchesDebugTypesAWebhookDragsAndQuits) {
  test::RunningProgram quarv(QUARV_PROGRAM, {});
  std::optional<ScreenWindow> pill = wait_for_pill();
  ASSERT_TRUE(pill) << quarv.stop().err;
  ASSERT_TRUE(logged("paused"));
  std::shared_ptr<Desktop> hand = desktop::platform();
  auto at = [&](double x, double y) { return std::pair{pill->left + x, pill->top + y}; };
  auto click = [&](double x, double y, bool right = false) {
    auto [sx, sy] = at(x, y);
    hand->click(sx, sy, right);
  };

  click(36, 36);
  EXPECT_TRUE(logged(">> quarving (")) << log();
  std::size_t paused_before = log().rfind("|| paused (");
  click(36, 36);
  EXPECT_TRUE(eventually([&] { return log().rfind("|| paused (") != paused_before; })) << log();
  // The first run of a new installation starts with its debug run pending:
  // the right click turns debug off, the next one on again.
  click(36, 36, true);
  EXPECT_TRUE(logged("  (Debug mode off)")) << log();
  click(36, 36, true);
  EXPECT_TRUE(logged("  (Debug mode: a debug run on the next encounter)")) << log();

  // A webhook typed into the field is saved once the field is left.
  click(200, 36);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  test::type_keys("https://discord.com/api/webhooks/77/e2e-token");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  keep_picture(*pill, "real-webhook-editing");
  click(100, 20);
  EXPECT_TRUE(eventually([&] {
    return data.read("config.json").find("\"https://discord.com/api/webhooks/77/e2e-token\"") != std::string::npos;
  })) << data.read("config.json");
  // Escape gives the typing up.
  click(200, 36);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  test::type_keys("https://discord.com/api/webhooks/78/given-up");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  test::press_escape();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  click(100, 20);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(data.read("config.json").find("given-up"), std::string::npos);

  // Dragged by its body, the window follows; its place is saved once it rests.
  auto [from_x, from_y] = at(100, 20);
  test::drag(int(from_x), int(from_y), int(from_x) + 150, int(from_y) + 200, 0.6);
  std::optional<Json> saved;
  EXPECT_TRUE(eventually([&] {
    Result<std::string> text = files::read(data.path() / "window.json");
    Result<Json> parsed = text ? json::parse(*text) : Result<Json>(fail("none"));
    if (parsed) saved = *parsed;
    return saved && saved->contains("pos");
  })) << data.read("window.json");
  std::optional<ScreenWindow> moved = test::find_window("Drevanik");
  ASSERT_TRUE(moved);
  EXPECT_NEAR(moved->left, pill->left + 150, 8);
  EXPECT_NEAR(moved->top, pill->top + 200, 8);
  if (saved && saved->contains("pos")) {
    EXPECT_EQ((*saved)["pos"][0].get<double>(), moved->left + 16);
    EXPECT_EQ((*saved)["pos"][1].get<double>(), moved->top + 16);
  }
  pill = moved;

  // The close icon: the closing animation, then the end.
  click(336, 36);
  test::ProgramRun run = quarv.wait(10);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(stop_seen());
}

// ---- The window's self-test, as a build's check ----

// "--smoke" on the test's screen with an empty data folder, with each renderer
// the platform has: quiet, it ends by itself at 4 s with 0.
TEST_F(WindowProgram, TheSelfTestPassesAndSaysWhereThePillIs) {
  std::vector<const char*> renderers = {"opengl"};
#ifdef _WIN32
  renderers.push_back("direct3d");
#endif
  ScreenWindow want = expected_pill(test::screen_size().first);
  for (const char* renderer : renderers) {
    SCOPED_TRACE(renderer);
    ScopedEnv chosen("QUARV_RENDERER", renderer);
    std::filesystem::remove(data.path() / "smoke.txt");
    auto started = std::chrono::steady_clock::now();
    test::ProgramRun run = test::run_program(QUARV_PROGRAM, {"--smoke"});
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_LT(took, 6.0);
    EXPECT_EQ(data.read("smoke.txt"),
              fmt::format("ok: the pill is 372 x 72 at {}, {}\n", want.left, want.top));
  }
}

// With the intro it plays the fly-in first, passes, and closes by the
// closing animation. (QUARV_RENDERER would turn the intro off.)
TEST_F(WindowProgram, TheSelfTestWithTheIntroPlaysItAndClosesByItsAnimation) {
  ScopedEnv intro("QUARV_NO_INTRO", std::nullopt);
  auto started = std::chrono::steady_clock::now();
  test::ProgramRun run = test::run_program(QUARV_PROGRAM, {"--smoke", "--intro"});
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_GT(took, 7.45 + 0.55);
  ScreenWindow want = expected_pill(test::screen_size().first);
  EXPECT_EQ(data.read("smoke.txt"), fmt::format("ok: the pill is 372 x 72 at {}, {}\n", want.left, want.top));
}

}  // namespace
}  // namespace quarv
