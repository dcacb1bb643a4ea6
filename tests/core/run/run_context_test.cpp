#include "run/run_context.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/files.h"
#include "base/util.h"
#include "image/picture.h"
#include "run/shared_state.h"
#include "support/loopback_server.h"
#include "support/test_run.h"
#include "support/virtual_clock.h"

namespace quarv {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) found.push_back(it->path());
  return found;
}

TEST(RunContextThreads, ADebugShotIsShrunkSavedAndSentWhole) {
  test::LoopbackServer server;
  test::TestRun run;
  run.out = std::make_shared<Out>("ab12", "test", server.url(""), "log-token");
  run.start();
  Frame wide(2401, 301, 90);

  std::string where = run.ctx.save_debug_shot(wide, "trouble");

  // Offered to the desktop first, shrunk to 2000 pixels wide.
  auto offered = run.desktop->record().pictures;
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].folder, "debug");
  EXPECT_EQ(offered[0].label, "trouble");
  Result<Frame> png = picture::decode_png(offered[0].png);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 2000u);
  EXPECT_EQ(png->height, 250u);  // 301 * 2000 / 2401, rounded down

  // The desktop left it to us: it lies in the data folder's "debug" folder.
  auto saved = files_in(run.data.path() / "debug");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(where, files::utf8(saved[0]));
  EXPECT_TRUE(where.ends_with("-trouble.png"));
  EXPECT_EQ(files::read(saved[0]).value(), std::string(offered[0].png.begin(), offered[0].png.end()));

  // Forced to the website log, with the label as its caption.
  ASSERT_TRUE(server.wait_for_requests(1, 10));
  auto r = server.requests()[0];
  EXPECT_EQ(r.target, "/api/device/log/shot");
  EXPECT_EQ(Json::parse(r.body)["caption"], "trouble");
}

TEST(RunContext, ADesktopThatStoresPicturesItselfIsTrusted) {
  test::TestRun run;
  run.desktop->set_picture_answer("the phone's gallery");
  run.start();
  EXPECT_EQ(run.ctx.save_debug_shot(Frame(40, 30), "bag"), "the phone's gallery");
  EXPECT_FALSE(fs::exists(run.data.path() / "debug"));
  // A narrow picture is kept as it is.
  Result<Frame> png = picture::decode_png(run.desktop->record().pictures.at(0).png);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 40u);
  EXPECT_EQ(png->height, 30u);
}

TEST(RunContext, SleepCutsShortOnlyAsTheFlagsSay) {
  struct Case {
    bool stop, in_battle, running, remote;
    double seconds;
    std::optional<Flow> flow;
    double slept;
  } cases[] = {
      {false, false, true, false, 2, std::nullopt, 2},
      {true, false, true, false, 2, Flow::Stopped, 0},
      {false, false, false, false, 2, std::nullopt, 2},  // a pause outside a battle action waits on
      {false, false, true, true, 2, std::nullopt, 2},
      {false, true, false, false, 2, Flow::Paused, 0},
      {false, true, true, true, 0, Flow::Paused, 0},  // at once, even for no time
      {true, true, false, false, 2, Flow::Stopped, 0},
      {false, true, true, false, -1, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    test::VirtualClock clock;
    test::TestRun run;
    run.start();
    run.shared->stop = c.stop;
    run.shared->in_battle = c.in_battle;
    run.shared->running = c.running;
    run.shared->remote = c.remote;
    double before = clock.slept();
    EXPECT_EQ(run.ctx.sleep(c.seconds).cut(), c.flow) << c.stop << c.in_battle << c.running << c.remote;
    EXPECT_DOUBLE_EQ(clock.slept() - before, c.slept);
  }
}

TEST(RunContext, SleepIsTimedOnlyWhenItRunsOut) {
  test::VirtualClock clock;
  test::TestRun run;
  run.start();
  run.ctx.timings = Timings::start();
  ASSERT_TRUE(run.ctx.sleep(1.5));
  run.shared->stop = true;
  ASSERT_FALSE(run.ctx.sleep(1.5));  // cut short before it began: not counted
  EXPECT_EQ(run.ctx.timings->steps["sleep"].count, 1u);
  EXPECT_DOUBLE_EQ(run.ctx.timings->steps["sleep"].total, 1.5);
}

TEST(RunContextThreads, AStopFromAnotherThreadEndsASleepSoon) {
  test::TestRun run;
  run.start();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run.shared->stop = true;
  });
  auto begun = std::chrono::steady_clock::now();
  Carry slept = run.ctx.sleep(20);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  stopper.join();
  EXPECT_EQ(slept.cut(), Flow::Stopped);
  EXPECT_LT(took, 10);  // far from the 20 s asked for
}

TEST(RunContext, AClickInACornerIsFailSafeAndTouchesNothing) {
  test::TestRun run;
  run.start();
  run.desktop->in_corner = true;
  run.desktop->game_in_front = false;
  EXPECT_EQ(run.ctx.click_at(10, 20).cut(), Flow::FailSafe);
  EXPECT_TRUE(run.desktop->record().inputs.empty());
  EXPECT_EQ(run.desktop->record().focus_requests, 0);

  run.desktop->in_corner = false;
  EXPECT_TRUE(run.ctx.click_at(10, 20));
  EXPECT_EQ(run.desktop->record().inputs, std::vector{test::Input::click(10, 20)});
}

TEST(RunContext, RobloxGoneIsToldOnceAndBackWithTheMinutesAway) {
  test::VirtualClock clock;
  test::LoopbackServer discord;
  test::ScriptedAnswer delivered;
  delivered.status = 204;
  discord.set_default(delivered);
  test::TestRun run;
  run.config = test::test_config(R"({"webhook": ")" + discord.url("/hook") + R"(", "targets": []})");
  run.start();
  run.desktop->game_open = false;
  run.desktop->game_in_front = false;

  ASSERT_TRUE(run.ctx.click_at(100, 100));
  clock.advance(60);
  ASSERT_TRUE(run.ctx.click_at(100, 100));
  EXPECT_TRUE(run.desktop->record().inputs.empty());
  EXPECT_EQ(run.frontend->lines(),
            std::vector<std::string>{"  (Roblox isn't open: closed or crashed? Quarving goes on once it's back)"});
  ASSERT_TRUE(discord.wait_for_requests(1, 10));
  EXPECT_NE(discord.requests()[0].body.find(
                R"("content":"orvelle: Roblox isn't open (closed or crashed?): quarving goes on once it's back.")"),
            std::string::npos);

  clock.advance(140);
  run.desktop->game_open = true;
  ASSERT_TRUE(run.ctx.click_at(100, 100));
  EXPECT_EQ(run.frontend->lines().at(1), "  (Roblox is back, after 3 min)");
  EXPECT_EQ(run.desktop->record().inputs, std::vector{test::Input::click(100, 100)});
  EXPECT_EQ(discord.request_count(), 1u);
}

TEST(RunContext, TheRefocusLineComesAtMostEveryThirtySeconds) {
  test::VirtualClock clock;
  test::TestRun run;
  run.start();
  double begun = util::now_seconds();
  for (int i = 0; i < 5; ++i) {
    run.desktop->game_in_front = false;  // something else took the front again
    ASSERT_TRUE(run.ctx.click_at(5, 5));
    clock.advance(10);
  }
  EXPECT_EQ(run.desktop->record().focus_requests, 5);
  // Noted at 0 s and at 40 s (more than 30 s after the first), not in
  // between; the printer drops the repeated line itself.
  EXPECT_EQ(run.frontend->lines(), std::vector<std::string>{"  (bringing Roblox back to the front)"});
  EXPECT_DOUBLE_EQ(run.ctx.last_refocus_note, begun + 40);
}

TEST(RunContextThreads, ClickPicturesStopAfterTenAndShowTheClick) {
  test::LoopbackServer server;
  test::TestRun run;
  run.out = std::make_shared<Out>("ab12", "test", server.url(""), "log-token");
  run.start();
  run.out->debug_shots = true;
  Frame screen(300, 150, 0);
  run.desktop->show(screen);
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(run.ctx.click_at(0, 75));
  EXPECT_EQ(run.desktop->record().inputs.size(), 11u);
  EXPECT_EQ(run.out->click_shot_count, 11u);

  ASSERT_TRUE(server.wait_for_requests(10, 20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // no eleventh picture follows
  std::vector<test::RecordedRequest> shots;
  for (const auto& r : server.requests())
    if (r.target == "/api/device/log/shot") shots.push_back(r);
  ASSERT_EQ(shots.size(), 10u);
  Json shot = Json::parse(shots[0].body);
  EXPECT_EQ(shot["caption"], "click at (0, 75)");
  // A third of the screen, held at its left edge: the ring, cut by the edge,
  // sits at the cut-out's x = 0.
  Result<Frame> cut = picture::decode_jpeg(base64::decode(shot["jpg"].get<std::string>()).value());
  ASSERT_TRUE(cut);
  ASSERT_EQ(cut->width, 100u);
  ASSERT_EQ(cut->height, 50u);
  auto red = [&](std::uint32_t x, std::uint32_t y) { return cut->at(x, y)[0]; };
  EXPECT_GT(red(14, 25), 150);  // the ring, 14 px right of the click
  EXPECT_GT(red(0, 3), 150);    // the cross's upright at the edge
  EXPECT_LT(red(60, 10), 60);   // nothing drawn far from it
}

}  // namespace
}  // namespace quarv
