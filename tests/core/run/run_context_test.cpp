#include "run/run_context.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/files.h"
#include "base/util.h"
#include "image/picture.h"
#include "image/px.h"
#include "run/quarver.h"
#include "run/shared_state.h"
#include "support/discord_hook.h"
#include "support/loopback_server.h"
#include "support/re_matcher.h"
#include "support/scene_painter.h"
#include "support/scoped_env.h"
#include "support/scripted_game.h"
#include "support/test_run.h"
#include "support/virtual_clock.h"
#include "vision/vision.h"

namespace quarv {
namespace {

namespace fs = std::filesystem;

// The picture is made once and goes three ways: to the desktop, to a file and to the website log.
// The frame is just over 2000 pixels wide, and its odd height makes the rounding of the scaled
// height show.
TEST(RunContextThreads, ADebugShotIsShrunkSavedAndSentWhole) {
  test::LoopbackServer server;
  test::TestRun run;
  // The log is put in place before start(), as the config and the options are in the other tests;
  // the flags in `shared` are set after it.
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
  auto saved = run.data.files_in("debug");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(where, files::utf8(saved[0]));
  EXPECT_TRUE(where.ends_with("-trouble.png"));
  // The bytes are compared, not the pixels: the file has to be the very PNG the desktop was
  // offered, not a second encoding of the frame.
  EXPECT_EQ(files::read(saved[0]).value(), std::string(offered[0].png.begin(), offered[0].png.end()));

  // Forced to the website log, with the label as its caption.
  ASSERT_TRUE(server.wait_for_requests(1, 10));
  auto r = server.requests()[0];
  EXPECT_EQ(r.target, "/api/device/log/shot");
  EXPECT_EQ(Json::parse(r.body)["caption"], "trouble");
}

// Scaling 4001 x 1 to 2000 wide gives a height of 1 * 2000 / 4001, which rounds down to 0. A PNG
// can't have zero rows, so the height is held at 1 or more; otherwise there would be no picture to
// save.
TEST(RunContext, AVeryWideShotKeepsARowAndNoEmptyFileIsLeft) {
  test::TestRun run;
  run.start();
  std::string where = run.ctx.save_debug_shot(Frame(4001, 1, 90), "strip");
  Result<Frame> png = picture::decode_png(run.desktop->record().pictures.at(0).png);
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(png->width, 2000u);
  EXPECT_EQ(png->height, 1u);
  auto saved = run.data.files_in("debug");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(where, files::utf8(saved[0]));
  EXPECT_GT(fs::file_size(saved[0]), 0u);
}

// When the desktop answers with a place of its own, that text is handed back in place of a path,
// and the data folder gets neither a file nor a "debug" folder.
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

// The table fixes the order of the checks. Stop comes first and counts everywhere. Pause and
// take-over (`remote`) count only while `in_battle` is set, and a take-over cuts the sleep even
// though `running` is still true. The flags are looked at before the first slice, so a flag that
// is already up costs no time, and a negative time sleeps for nothing.
TEST(RunContext, SleepCutsShortOnlyAsTheFlagsSay) {
  struct Case {
    bool stop, in_battle, running, remote;
    double seconds;
    // Empty means that the sleep ran to its end; otherwise it names what cut it short.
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
    // The difference is taken so that just the time this one sleep used is compared.
    double before = clock.slept();
    EXPECT_EQ(run.ctx.sleep(c.seconds).cut(), c.flow) << c.stop << c.in_battle << c.running << c.remote;
    EXPECT_DOUBLE_EQ(clock.slept() - before, c.slept);
  }
}

// The second sleep asks for the same 1.5 s but is refused at once. Had it been counted, the step
// would show 2 sleeps and 3.0 s instead of 1 and 1.5.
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

// This one runs on real time, since the flag has to be raised by another thread while the sleep is
// truly under way. The limit of 10 s is wide enough for a slow machine and still well short of the
// full 20 s.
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
  // The thread uses `run` by reference and a joinable std::thread ends the program when destroyed,
  // so it is joined before anything else can leave the test.
  stopper.join();
  EXPECT_EQ(slept.cut(), Flow::Stopped);
  EXPECT_LT(took, 10);  // far from the 20 s asked for
}

// The wait is cut into slices of 0.05 s, with the flags looked at between them. A pause at 0.52 s
// falls inside a slice and must be seen by 0.57 s; the 1e-9 allows for rounding in the added-up
// slices. Outside a battle action the same pause lets the full 2 s pass.
TEST(RunContextThreads, APauseIsSeenWithinASliceOnlyInABattleAction) {
  for (bool in_battle : {true, false}) {
    test::VirtualClock clock;
    test::TestRun run;
    run.start();
    run.shared->in_battle = in_battle;
    // The window pauses the run from its own thread 0.52 s into a 2 s wait.
    clock.after(0.52, [&] { std::thread([&] { run.shared->toggle_pause(); }).join(); });
    Carry slept = run.ctx.sleep(2);
    if (in_battle) {
      EXPECT_EQ(slept.cut(), Flow::Paused);
      EXPECT_LE(clock.slept(), 0.52 + 0.05 + 1e-9);
    } else {
      EXPECT_TRUE(slept);
      EXPECT_NEAR(clock.slept(), 2, 1e-6);
    }
    // The run is still paused in both cases: a sleep that waits out its time leaves the pause as
    // it is.
    EXPECT_FALSE(run.shared->running);
  }
}

// The game is put behind another window as well, to show the order: the corner is checked before
// the window is brought forward, so not even a focus request is made.
TEST(RunContext, AClickInACornerIsFailSafeAndTouchesNothing) {
  test::TestRun run;
  run.start();
  run.desktop->in_corner = true;
  run.desktop->game_in_front = false;
  EXPECT_EQ(run.ctx.click_at(10, 20).cut(), Flow::FailSafe);
  EXPECT_TRUE(run.desktop->record().inputs.empty());
  EXPECT_EQ(run.desktop->record().focus_requests, 0);

  // With the pointer out of the corner the same click goes through, so the fail-safe leaves
  // nothing behind that would block later clicks.
  run.desktop->in_corner = false;
  EXPECT_TRUE(run.ctx.click_at(10, 20));
  EXPECT_EQ(run.desktop->record().inputs, std::vector{test::Input::click(10, 20)});
}

// A click with the game closed counts as carried out, so the run goes on, but no input is made.
// The first such click prints the line and posts it; the one at 60 s stays silent. The game is
// found again at 60 + 140 = 200 s, which is told as 3 whole minutes.
TEST(RunContext, RobloxGoneIsToldOnceAndBackWithTheMinutesAway) {
  test::VirtualClock clock;
  test::DiscordHook discord;
  test::TestRun run;
  run.config = test::test_config(discord.settings());
  run.start();
  run.desktop->game_open = false;
  run.desktop->game_in_front = false;

  ASSERT_TRUE(run.ctx.click_at(100, 100));
  clock.advance(60);
  ASSERT_TRUE(run.ctx.click_at(100, 100));
  EXPECT_TRUE(run.desktop->record().inputs.empty());
  EXPECT_EQ(run.frontend->lines(),
            std::vector<std::string>{"  (Roblox isn't open: closed or crashed? Quarving goes on once it's back)"});
  auto posts = discord.posts(1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_TRUE(test::posted_text(posts[0], "orvelle: Roblox isn't open (closed or crashed?): quarving goes on once it's back."));

  clock.advance(140);
  run.desktop->game_open = true;
  ASSERT_TRUE(run.ctx.click_at(100, 100));
  EXPECT_EQ(run.frontend->lines().at(1), "  (Roblox is back, after 3 min)");
  EXPECT_EQ(run.desktop->record().inputs, std::vector{test::Input::click(100, 100)});
  // Still the one post from before: the return is printed but not sent to Discord.
  EXPECT_EQ(discord.server.request_count(), 1u);
}

// The clicks fall at 0, 10, 20, 30 and 40 s. Each one asks for the focus; what is limited is the
// note about it. The click at 30 s is not yet more than 30 s after the first note, so the next
// note falls to the one at 40 s.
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

// The counter runs on past the limit: eleven clicks count as 11, but only the first ten send a
// picture. The clicks themselves are not limited.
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
  // The server may hold other requests to the website too, so the pictures are picked out by their
  // target.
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
  // JPEG changes the values a little, so the checks below ask for clearly red or clearly dark and
  // not for exact colours.
  auto red = [&](std::uint32_t x, std::uint32_t y) { return cut->at(x, y)[0]; };
  EXPECT_GT(red(14, 25), 150);  // the ring, 14 px right of the click
  EXPECT_GT(red(0, 3), 150);    // the cross's upright at the edge
  EXPECT_LT(red(60, 10), 60);   // nothing drawn far from it
}

// ---- Leaving and holding a battle ----

// A run with a battle on its 1280x720 screen at scale 0.5, a Discord webhook
// on a loopback server, and the virtual clock.
struct BattleRun {
  // Members are destroyed in reverse order, so the clock, declared first, outlives the run that
  // sleeps on it. `discord` has to stand before the constructor takes its settings into the run's
  // config.
  test::VirtualClock clock;
  test::DiscordHook discord;
  test::TestRun run;
  test::Painted painted = test::paint_battle(test::sized_battle(1280, 720, 0.5));
  // A plain frame of the same size as the painted one, so that showing it takes the battle away
  // without changing the screen size.
  Frame gone{1280, 720};
  // Filled by the callbacks of count_inputs_at: the time that was asked for, with the number of
  // inputs made until then. A time that the test's clock doesn't reach leaves no entry.
  std::vector<std::pair<double, std::size_t>> inputs_by;

  // `settings` is a piece of JSON that starts with a comma, as it is added behind the webhook's
  // own settings.
  explicit BattleRun(std::string_view settings = "") {
    run.config = test::test_config(discord.settings(settings));
    run.start();
    run.desktop->show(painted);
  }
  const Layout& layout() const { return painted.layout; }
  // Turns a point of the layout's reference coordinates into screen pixels. At scale 0.5, 10 units
  // in the reference are 5 pixels on the screen, which the hold tests below build on.
  Point at(double xref, double yref) const { return {layout().screen_x(xref), layout().screen_y(yref)}; }
  test::Input click(double xref, double yref) const {
    Point p = at(xref, yref);
    return test::Input::click(p.x, p.y);
  }
  // Parking is a plain move of the pointer; the hold clicks on this same spot instead.
  test::Input park() const {
    Point p = at(1550, 960);
    return test::Input::move(p.x, p.y);
  }
  // From each time on the battle shows, or not.
  void show_over_time(const std::vector<std::pair<double, bool>>& shown) {
    // Times count from the moment of this call, not from the start of the clock: called at 1 s, an
    // entry of 6 takes effect at 7 s. The callbacks keep `this`, so the BattleRun must stay where
    // it is.
    for (auto [at, on] : shown) clock.after(at, [this, on] { on ? run.desktop->show(painted) : run.desktop->show(gone); });
  }
  // Notes how many inputs were made by that time.
  void count_inputs_at(double at) {
    clock.after(at, [this, at] { inputs_by.emplace_back(at, run.desktop->record().inputs.size()); });
  }
  std::vector<std::string> lines_with(std::string_view part) const { return run.frontend->lines_with(part); }
};

// Run-away, and the wait for a battle the user fights: the battle counts as
// over once the Mute button has stayed away, 0.5 s and 1 s.
TEST(RunContext, ABattleIsOverOnceTheMuteButtonHasStayedAway) {
  struct Case {
    const char* what;
    bool run_away;
    std::vector<std::pair<double, bool>> shown;  // from then on the battle shows, or not
    // The virtual time must end between these two. The lower bound is the last disappearance plus
    // the time the button has to stay away: 0.7 + 0.5 = 1.2 s for the run-away that flickers, 1.9
    // + 1 = 2.9 s for the user's battle. The upper one leaves room for the spacing of the looks.
    double done_after, done_before;
  } cases[] = {
      {"run-away, gone after the first click", true, {{0.1, false}}, 0.6, 0.8},
      // Away for less than 0.5 s and back: the away time starts again.
      {"run-away, back for a moment", true, {{0.1, false}, {0.4, true}, {0.7, false}}, 1.2, 1.5},
      {"the user's battle, gone at 1 s", false, {{1, false}}, 2, 2.4},
      {"the user's battle, gone at 1 s and back for a moment", false, {{1, false}, {1.6, true}, {1.9, false}}, 2.9,
       3.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BattleRun b;
    b.show_over_time(c.shown);
    if (c.run_away) {
      // Two answers in one: the outer one tells whether the call was cut short, the inner one
      // whether the battle is over. The last argument is how long the Mute button has to stay
      // away.
      OrFlow<bool> ran = b.run.ctx.run_away(b.layout(), false, 0.5);
      ASSERT_TRUE(ran);
      EXPECT_TRUE(*ran);
      // One click and one parking move, though the battle was still showing right after the click:
      // the battle ends well before a second try is due.
      EXPECT_EQ(b.run.desktop->record().inputs, (std::vector{b.click(1568, 1070), b.park()}));
      EXPECT_TRUE(b.lines_with("run failed").empty());
    } else {
      // The battle belongs to the user here, so waiting for its end may watch the screen but make
      // no input.
      EXPECT_TRUE(b.run.ctx.wait_mute_back(b.layout()));
      EXPECT_TRUE(b.run.desktop->record().inputs.empty());
    }
    EXPECT_GT(b.clock.slept(), c.done_after);
    EXPECT_LT(b.clock.slept(), c.done_before);
  }
}

// The battle stays on screen throughout. Giving up is an ordinary answer of false, not a cut, and
// it is reported as trouble: a line, a saved screenshot and a post.
TEST(RunContext, ARunThatDoesNothingIsClickedAgainThenGivenUpAfter20Seconds) {
  BattleRun b;
  // These two moments lie on either side of the second try at 2.55 s, so the counts of 2 and 4 pin
  // down when it came.
  b.count_inputs_at(2.4);
  b.count_inputs_at(2.8);

  OrFlow<bool> ran = b.run.ctx.run_away(b.layout(), false, 0.5);
  ASSERT_TRUE(ran);
  EXPECT_FALSE(*ran);
  EXPECT_GE(b.clock.slept(), 20);
  EXPECT_LT(b.clock.slept(), 20.3);
  // A click and the pointer parked, again after more than 2.5 s: at 0,
  // 2.55, ... 17.85 s.
  EXPECT_EQ(b.inputs_by, (std::vector<std::pair<double, std::size_t>>{{2.4, 2}, {2.8, 4}}));
  std::vector<test::Input> inputs = b.run.desktop->record().inputs;
  // Eight tries of two inputs each, the last at 7 * 2.55 = 17.85 s. A ninth would be due at 20.4
  // s, after the limit of 20 s.
  EXPECT_EQ(inputs.size(), 16u);
  for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(inputs[i], i % 2 ? b.park() : b.click(1568, 1070)) << i;
  EXPECT_EQ(b.lines_with("  run failed, trying again").size(), 1u);  // a status, not repeated
  auto saved = b.run.data.files_in("debug");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(b.run.frontend->lines().back(),
            "  (still in the encounter 20 s after clicking Run, screenshot: " + files::utf8(saved[0]) + ")");
  auto posts = b.discord.posts(1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_TRUE(test::posted_text(posts[0], "orvelle: still in the encounter 20 s after clicking Run."));
}

// `go_on` decides whether a take-over by the website ends the run-away. Without it the answer is
// false before the screen is even looked at. A pause outside a battle action is waited out, while
// one inside it comes back as a cut.
TEST(RunContext, RunAwayWaitsOutAPauseAndStopsForTheWebsiteUnlessToldToGoOn) {
  struct Case {
    const char* what;
    bool running, remote, in_battle, go_on;
    std::optional<Flow> flow;
    // Empty where the call is cut short and so has no answer to compare.
    std::optional<bool> answer;
    bool clicked;
  } cases[] = {
      {"taken over: not even a look", true, true, false, false, std::nullopt, false, false},
      {"taken over, told to go on", true, true, false, true, std::nullopt, true, true},
      {"paused: no click till the resume at 1 s", false, false, false, false, std::nullopt, true, true},
      {"paused during the run's own battle action", false, false, true, false, Flow::Paused, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BattleRun b;
    b.run.shared->running = c.running;
    b.run.shared->remote = c.remote;
    b.run.shared->in_battle = c.in_battle;
    b.count_inputs_at(0.9);
    // The resume that the waiting case needs. Where `running` is already true it changes nothing.
    b.clock.after(1, [&] { b.run.shared->running = true; });
    // The battle goes 0.2 s after the resume, so the paused case has a battle to run from once it
    // may click again.
    b.show_over_time({{1.2, false}});

    OrFlow<bool> ran = b.run.ctx.run_away(b.layout(), c.go_on, 0.5);
    EXPECT_EQ(ran.cut(), c.flow);
    if (ran) {
      EXPECT_EQ(*ran, c.answer);
    }
    if (c.clicked) {
      EXPECT_EQ(b.run.desktop->record().inputs.front(), b.click(1568, 1070));
    } else {
      // No screenshot was taken, so the decision came from the flags alone.
      EXPECT_EQ(b.run.desktop->record().screenshots, 0);
    }
    // This picks out the one case that waits for the resume. The cases that return at once use up
    // no virtual time, so the note for 0.9 s isn't there to be read.
    if (!c.running && !c.in_battle) {
      EXPECT_EQ(b.inputs_by.at(0).second, 0u);
    }
  }
}

// A pause or a take-over in the middle of the run-away is no failure: the call ends normally and
// one line says who has the battle now. The fail-safe is passed on as a cut and prints nothing.
TEST(RunContext, RunHandedOverTurnsAPauseIntoItsLine) {
  struct Case {
    const char* what;
    std::function<void(BattleRun&)> midway;
    std::optional<Flow> flow;
    std::vector<std::string> lines;
  } cases[] = {
      {"switched off", [](BattleRun& b) { b.run.shared->running = false; }, std::nullopt,
       {"  switched off mid-battle: it's yours"}},
      {"taken over", [](BattleRun& b) { b.run.shared->remote = true; }, std::nullopt, {"  taken over mid-battle"}},
      {"the pointer in a corner", [](BattleRun& b) { b.run.desktop->in_corner = true; }, Flow::FailSafe, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BattleRun b;
    // The pointer is in the corner from the start; the pause and the take-over
    // come after the first click.
    if (c.flow) c.midway(b);
    else b.clock.after(0.1, [&] { c.midway(b); });
    Carry handed = b.run.ctx.run_handed_over(b.layout());
    EXPECT_EQ(handed.cut(), c.flow);
    // The flag has to be down again whichever way the call ends, the cut included. Left up, it
    // would make a later pause cut waits short that should simply last.
    EXPECT_FALSE(b.run.shared->in_battle);
    EXPECT_EQ(b.run.frontend->lines(), c.lines);
  }
}

// The hold: a park click at (1550, 960) every hold time while the battle lasts.
const std::string PAUSE_LINE = "|| paused. Ctrl+Shift+H to quarv again.";

// Besides its end, each case checks what follows it: one line giving the reason, the pause line, a
// paused run and a single notification.
TEST(RunContext, TheHoldEndsWhenTheUserIsBackOrTheEncounterEndsAndThenPauses) {
  struct Case {
    const char* what;
    std::function<void(BattleRun&)> user;  // at 1 s into the hold
    std::string line;
    // The user acts at 1 s, so 1.15 s leaves 0.15 s for noticing it. The encounter's end takes
    // longer, as it is looked for once a hold time has run out: from 10 s on, and then for three
    // looks 0.4 s apart.
    double done_after, done_before;
  } cases[] = {
      {"the pointer moved by 5 px", [](BattleRun& b) { b.run.desktop->set_cursor(b.at(1550 + 10, 960)); },
       "  you're back: stopped clicking.", 1, 1.15},
      {"a key pressed", [](BattleRun& b) { b.run.desktop->set_seconds_since_key(0.01); },
       "  you're back: stopped clicking.", 1, 1.15},
      // 4 px is no move; a key pressed before the hold is none either. The
      // battle ends at 7 s: three looks 0.4 s apart after the hold's second
      // click (at 5 s) has run its 5 s.
      {"the pointer moved by 3 and 1 px",
       [](BattleRun& b) {
         // The two distances add up to 3 + 1 = 4 px, one below the 5 px that counts as a move in
         // the first case.
         Point park = b.at(1550, 960);
         b.run.desktop->set_cursor(Point{park.x + 3, park.y + 1});
         // Called at 1 s into the hold, so the battle goes at 7 s.
         b.show_over_time({{6, false}});
       },
       "  the encounter ended.", 11.1, 11.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BattleRun b;
    // The last key press is set well before the hold begins. Only a press later than that start
    // counts as the user being back.
    b.run.desktop->set_seconds_since_key(30);
    b.clock.after(1, [&] { c.user(b); });
    ASSERT_TRUE(b.run.ctx.keep_alive(b.layout()));
    EXPECT_GT(b.clock.slept(), c.done_after);
    EXPECT_LT(b.clock.slept(), c.done_before);
    EXPECT_EQ(b.run.frontend->lines(), (std::vector{c.line, PAUSE_LINE}));
    // The hold pauses the run itself, so that the run doesn't take up its own work again while the
    // user is at the machine.
    EXPECT_FALSE(b.run.shared->running);
    EXPECT_EQ(b.run.desktop->record().notifications, std::vector{NotifyKind::Paused});
    EXPECT_FALSE(b.run.frontend->states().empty());
    EXPECT_EQ(b.run.desktop->record().inputs.front(), b.click(1550, 960));
  }
}

// If the run is already paused or taken over, whether before or during the hold, the hold just
// ends. It says nothing and sends no notification, since the change was made elsewhere. When that
// is so from the start, not even the first click is made.
TEST(RunContext, APauseOrATakeOverEndsTheHoldWithoutPausingAgain) {
  struct Case {
    const char* what;
    bool running, remote;
    std::function<void(BattleRun&)> at_one_second;
    std::size_t clicks;
  } cases[] = {
      {"paused during the hold", true, false, [](BattleRun& b) { b.run.shared->running = false; }, 1},
      {"taken over during the hold", true, false, [](BattleRun& b) { b.run.shared->remote = true; }, 1},
      {"already paused", false, false, [](BattleRun&) {}, 0},
      {"already taken over", true, true, [](BattleRun&) {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BattleRun b;
    b.run.shared->running = c.running;
    b.run.shared->remote = c.remote;
    b.clock.after(1, [&] { c.at_one_second(b); });
    ASSERT_TRUE(b.run.ctx.keep_alive(b.layout()));
    // The change comes at 1 s, so the hold ends with it and doesn't sleep out its hold time first.
    EXPECT_LT(b.clock.slept(), 1.15);
    EXPECT_EQ(b.run.desktop->record().inputs.size(), c.clicks);
    EXPECT_TRUE(b.run.frontend->lines().empty());
    EXPECT_TRUE(b.run.desktop->record().notifications.empty());
  }
}

// The first click comes at once and the next ones a hold time apart. With 2.5 s that makes one
// click by 2.4 s, two by 2.7 s and three by 5.35 s. A missing setting gives 5 s without a word;
// one that is no number above 0 gives 5 s with a note, and that includes a number written as a
// string.
TEST(RunContext, TheHoldClicksAsOftenAsTheSettingsSay) {
  struct Case {
    const char* setting;
    // Pairs of a time and the clicks made by then, chosen on both sides of the moment a click is
    // due.
    std::vector<std::pair<double, std::size_t>> clicks_by;
    bool noted;
  } cases[] = {
      {R"(, "keepalive_seconds": 2.5)", {{2.4, 1}, {2.7, 2}, {4.9, 2}, {5.35, 3}}, false},
      {R"(, "keepalive_seconds": 3)", {{2.9, 1}, {3.2, 2}}, false},
      {"", {{4.9, 1}, {5.2, 2}}, false},
      {R"(, "keepalive_seconds": "2.5")", {{4.9, 1}, {5.2, 2}}, true},
      // No hold time: clicks would come back to back, or never again.
      {R"(, "keepalive_seconds": 0)", {{4.9, 1}, {5.2, 2}}, true},
      {R"(, "keepalive_seconds": -2)", {{4.9, 1}, {5.2, 2}}, true},
      // A slow keep-alive is the user's to choose.
      {R"(, "keepalive_seconds": 1200)", {{4.9, 1}, {5.2, 1}}, false},
      {R"(, "keepalive_seconds": 1e9)", {{4.9, 1}, {5.2, 1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    BattleRun b(c.setting);
    for (auto [at, n] : c.clicks_by) b.count_inputs_at(at);
    // This comes after the latest of the counts, at 5.35 s, so that each count is taken while the
    // hold still lasts, and it ends even the holds with a very long hold time.
    b.clock.after(5.5, [&] { b.run.desktop->set_seconds_since_key(0.01); });  // the user is back
    ASSERT_TRUE(b.run.ctx.keep_alive(b.layout()));
    EXPECT_EQ(b.inputs_by, c.clicks_by);

    // A second hold of the run says nothing more.
    b.run.shared->running = true;
    // The first hold left the run paused and the last key press fresh. Both are set back, since a
    // paused run would end the second hold before it began.
    b.run.desktop->set_seconds_since_key(30);
    b.clock.after(0.5, [&] { b.run.desktop->set_seconds_since_key(0.01); });
    ASSERT_TRUE(b.run.ctx.keep_alive(b.layout()));
    // Holds the lines of both holds, so a bad value must be noted once for the whole run.
    std::vector<std::string> noted = b.lines_with("keepalive_seconds");
    EXPECT_EQ(noted.size(), c.noted ? 1u : 0u);
    if (c.noted) {
      EXPECT_TRUE(noted[0].starts_with("  (keepalive_seconds ")) << noted[0];
      EXPECT_TRUE(noted[0].ends_with(" is not a number of seconds above 0: clicking every 5 s)"))
          << noted[0];
    }
  }
}

// ---- Telling the user ----

TEST(RunContext, EnemyPicturesAreCutFromTheBattleAndKeptNarrow) {
  struct Case {
    const char* what;
    std::uint32_t width, height;
    // The corners of the Mute button as left, top, right and bottom. The picture's box is placed
    // from it, and its size follows the button's: a button twice as large, 216 pixels wide instead
    // of 108, gives 1450 x 1080 instead of 725 x 540.
    PixelRect mute;
    std::uint32_t cut_width, cut_height;
  } cases[] = {
      {"a small screen: as cut", 1280, 720, {766, 76, 874, 109}, 725, 540},
      // 1450 x 1080 is scaled to 1200 wide.
      {"a large screen", 2560, 1440, {1533, 153, 1749, 218}, 1200, 893},
      // The box reaches past the top left: it starts at the frame's corner.
      {"a button near the corner", 1280, 720, {600, 0, 708, 33}, 708, 533},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With the button near the corner, 725 - 708 = 17 columns and 540 - 533 = 7 rows of the box
    // lie outside the frame. They are dropped and the box isn't moved to make up for them. On the
    // large screen 1080 * 1200 / 1450 is 893.8, rounded down to 893.
    Frame cut = quarver::enemy_picture(Frame(c.width, c.height), Layout(Calibration{}, c.mute));
    EXPECT_EQ(cut.width, c.cut_width);
    EXPECT_EQ(cut.height, c.cut_height);
  }
}

// One find takes four ways: a file under "finds", a Discord post with the picture, a picture in
// the website log and a sound. The ping is put in front of the text with a blank, which must go
// when the ping is empty.
TEST(RunContextThreads, AFindIsKeptPostedWithThePingLoggedAndSounded) {
  struct Case {
    const char* ping;
    std::string content;
  } cases[] = {
      {"@here", "@here Shiny Mr. Mime"},
      {"", "Shiny Mr. Mime"},  // no blank before it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ping);
    test::DiscordHook discord;  // the website log's server too
    test::TestRun run;
    run.config = test::test_config(discord.settings(R"(, "ping": ")" + std::string(c.ping) + R"(")"));
    run.out = std::make_shared<Out>("ab12", "test", discord.server.url(""), "log-token");
    run.start();
    run.out->debug_shots = true;
    test::Painted battle = test::paint_battle(test::sized_battle(1280, 720, 0.5));
    Encounter found{.species = "Mr. Mime", .level = "30", .shiny = true};

    run.ctx.post_find(found, battle.frame, battle.layout);

    auto offered = run.desktop->record().pictures;
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].folder, "finds");
    // The label is the species in small letters without its dot and blank. That the find is shiny
    // stands in the post's text but not in the file's name.
    EXPECT_EQ(offered[0].label, "mrmime");
    auto kept = run.data.files_in("finds");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(files::utf8(kept[0]).ends_with("-mrmime.png"));
    Result<Frame> png = picture::decode_png(offered[0].png);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 725u);
    EXPECT_EQ(png->height, 540u);
    EXPECT_EQ(run.desktop->record().notifications, std::vector{NotifyKind::Found});

    // Webhook and website log share this server, so a find brings two requests. Both are waited
    // for, and just one of them is a webhook post.
    auto posts = discord.posts(2);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(test::posted_text(posts[0], c.content));
    Result<Frame> attached = test::posted_picture(posts[0]);
    ASSERT_TRUE(attached) << attached.error();
    // The pixels are the same, so the post carries the lossless cut-out and not a smaller or
    // re-encoded one.
    EXPECT_EQ(attached->pixels, png->pixels);
    std::optional<test::RecordedRequest> shot;
    for (const auto& r : discord.server.requests())
      if (r.target == "/api/device/log/shot") shot = r;
    ASSERT_TRUE(shot);
    EXPECT_EQ(Json::parse(shot->body)["caption"], "found: Shiny Mr. Mime");
  }
}

// The button's box starts at x = 5000 on a frame 1280 wide, so the cut-out is empty. That skips
// the file and the attachment but must not hold back the post or the sound, which are what the
// user waits for.
TEST(RunContext, AFindWithoutAPictureIsStillPostedAndSounded) {
  test::DiscordHook discord;
  test::TestRun run;
  run.config = test::test_config(discord.settings(R"(, "ping": "@here")"));
  run.start();
  // A layout whose picture box lies off the frame: nothing to cut out.
  run.ctx.post_find({.species = "Mew"}, Frame(1280, 720), Layout(Calibration{}, {5000, 0, 5108, 33}));
  EXPECT_TRUE(run.desktop->record().pictures.empty());
  EXPECT_TRUE(run.data.files_in("finds").empty());
  EXPECT_EQ(run.desktop->record().notifications, std::vector{NotifyKind::Found});
  auto posts = discord.posts(1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_TRUE(test::posted_text(posts[0], "@here Mew"));
  EXPECT_FALSE(test::posted_picture(posts[0]));
}

TEST(RunContextThreads, TroublePicturesArePostedNoLargerThan1200) {
  struct Case {
    // The longer side is brought down to 1200 and the other follows: 1000 x 3000 becomes 400 x
    // 1200. A picture within the limit is left alone. For 5000 x 2 the height would be 2 * 1200 /
    // 5000 = 0.48, which is held at 1 row.
    std::uint32_t width, height, posted_width, posted_height;
  } cases[] = {{2400, 1000, 1200, 500}, {800, 600, 800, 600}, {1000, 3000, 400, 1200}, {5000, 2, 1200, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    test::DiscordHook discord;
    test::TestRun run;
    run.config = test::test_config(discord.settings());
    run.start();
    run.ctx.report_trouble("no encounter for 3 min", Frame(c.width, c.height, 40));
    auto saved = run.data.files_in("debug");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(run.frontend->lines(),
              std::vector<std::string>{"  (no encounter for 3 min, screenshot: " + files::utf8(saved[0]) + ")"});
    auto posts = discord.posts(1);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(test::posted_text(posts[0], "orvelle: no encounter for 3 min."));
    Result<Frame> attached = test::posted_picture(posts[0]);
    ASSERT_TRUE(attached) << attached.error();
    EXPECT_EQ(attached->width, c.posted_width);
    EXPECT_EQ(attached->height, c.posted_height);
  }
}

// The readings of one battle make one line, parted by slashes, with a question mark where no
// species was read. An empty list still gives a line, so the log shows that nothing was read.
TEST(RunContext, BoxReadingsGoToTheWebsiteLogOnly) {
  test::TestRun run;
  run.out = std::make_shared<Out>("ab12", "test", "https://example.test", "log-token");
  run.start();
  run.ctx.box_notes = "Pidgey, Lv. 7, seen: reskin false, gradient tab false";
  run.ctx.log_box_readings({{.species = "Pidgey", .level = "7"}, {.level = "7"}});
  run.ctx.log_box_readings({});
  std::vector<Json> queued = run.out->queued();
  ASSERT_EQ(queued.size(), 2u);
  // An entry of the log's queue is an array with the kind of line at index 1 and the text at index
  // 2.
  EXPECT_EQ(queued[0][1], "detail");
  EXPECT_EQ(queued[0][2], "    reads: Pidgey Lv7 / ? Lv7; the box: Pidgey, Lv. 7, seen: reskin false, gradient tab false");
  EXPECT_EQ(queued[1][2], "    reads: ; the box: Pidgey, Lv. 7, seen: reskin false, gradient tab false");
  EXPECT_TRUE(run.frontend->lines().empty());
}

// ---- The loop ----

// The loop, on the virtual clock: it runs on this thread until the window
// stops the run at `stop_at` seconds.
Flow run_loop(test::VirtualClock& clock, test::TestRun& run, double stop_at) {
  // The clock's callbacks take a delay from now, while `stop_at` is a point on the clock, so the
  // time already slept is taken off.
  clock.after(stop_at - clock.slept(), [&] { run.shared->shutdown(); });
  return run.ctx.run();
}

// The species of encounters.csv's rows, each run of repeats as one.
std::vector<std::string> species_met(const test::TestRun& run) {
  std::vector<std::string> met;
  std::string csv = run.data.read("encounters.csv");
  // Starting at the first line break skips the header row. A file that holds nothing after its
  // header, or no line break at all, gives an empty list.
  for (std::size_t at = csv.find("\r\n"); at != std::string::npos && at + 2 < csv.size();) {
    std::size_t end = csv.find("\r\n", at + 2);
    // If the last row has no line break, `end` is npos: substr then takes the rest of the text,
    // and the loop ends as `at` becomes npos.
    std::string row = csv.substr(at + 2, end - at - 2);
    std::size_t comma = row.find(',');
    // The second column. In "t,Mew,5" the commas are at 1 and 5, so 5 - 1 - 1 = 3 letters are
    // taken from index 2.
    std::string species = row.substr(comma + 1, row.find(',', comma + 1) - comma - 1);
    // A battle can be read more than once and then has several rows. Two battles in a row with the
    // same species would look like one, so the scripts have to use different ones.
    if (met.empty() || met.back() != species) met.push_back(species);
    at = end;
  }
  return met;
}

// The stop is set before the loop runs, yet the whole announcement must appear: the flag takes
// effect at the first wait, which comes after it.
TEST(RunContextLoop, TheStartAnnouncesTheRunItsRulesAndKeys) {
  test::LoopbackServer site;
  test::ScopedEnv base("QUARV_SITE", site.url(""));
  test::VirtualClock clock;
  test::TestRun run;
  // With two misspelt settings, which are ignored but named.
  run.config = test::test_config(R"({"targets": [{"species": "Pikachu"}], "notify": [{"species": "Eevee"}],
                                     "post": [{"shiny": true}], "target": [{"species": "Mew"}], "webhok": "x",
                                     "catch": {"lead": "Clodsire", "max_ball": 3}})");
  run.options.debug = true;
  run.options.site_key = "device-key";
  run.start();

  run.shared->stop = true;  // the first wait ends the loop

  EXPECT_EQ(run.ctx.run(), Flow::Stopped);
  run.shared->shutdown();  // winds the website link down
  // The announcement; the first pass's own lines follow it.
  std::vector<std::string> lines = run.frontend->lines();
  // The smaller of the two sizes is used because resize would fill a shorter list up with empty
  // lines.
  lines.resize(std::min<std::size_t>(lines.size(), 11));
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "orvelle quarving.",
                "  wanted: species=Pikachu",
                "  auto-catch: species=Eevee",
                "  auto-catch: reskin=any, gradient=any",
                "  auto-catch: species=any",
                "  debug mode: catching every encounter, then saving; a screenshot every catch turn and click",
                "  post only: shiny=True",
                "  config.json: not a setting, so ignored: target, webhok",
                "  config.json: not a catch setting, so ignored: max_ball",
                "  Ctrl+Shift+H  pause / resume",
                "  Ctrl+Shift+N  new website code    Ctrl+Shift+L  log every browser out",
            }));
  // Follows from the debug option, which announces a picture for each catch turn and click; the
  // usual limit on click pictures would cut that off.
  EXPECT_TRUE(run.out->unlimited_shots);
  EXPECT_EQ(run.desktop->record().focus_requests, 1);
  // Published once, and the text engine warmed up on a white picture.
  EXPECT_EQ(run.frontend->states().size(), 1u);
  EXPECT_EQ(run.desktop->record().ocr_images.at(0), (std::array<std::uint32_t, 2>{160, 48}));
}

TEST(RunContextLoop, TheRunLineAndTheKeysFollowTheMode) {
  struct Case {
    const char* name;
    // Of these modes, the two that click on their own bring the game to the front at the start.
    // Watching makes no clicks and a paused run is not to disturb the user. A touch desktop has no
    // keyboard, so its key lines are left out.
    bool watch, paused, touch;
    std::vector<std::string> lines;
    int focus_requests;
  } cases[] = {
      {"quarving", false, false, false,
       {"orvelle quarving.", "  Ctrl+Shift+H  pause / resume", "waiting for an encounter..."}, 1},
      {"watching", true, false, false,
       {"orvelle watching (no clicks).", "  Ctrl+Shift+H  pause / resume", "waiting for an encounter..."}, 0},
      {"paused", false, true, false, {"orvelle paused: Ctrl+Shift+H to start.", "  Ctrl+Shift+H  pause / resume"}, 0},
      {"touch", false, false, true, {"orvelle quarving."}, 1},
  };
  for (const Case& c : cases) {
    test::VirtualClock clock;
    test::TestRun run;
    run.config = test::test_config(R"({"targets": [{"species": "Mew"}], "catch_reskin_gradient": false})");
    // With the reskin and gradient rule switched off in the config as well, no rule is left to be
    // listed, and the lines compared are those of the mode.
    run.config.targets.clear();  // no rule lines
    run.options.watch = c.watch;
    run.options.paused = c.paused;
    run.desktop->set_touch(c.touch);
    run.start();
    run.shared->stop = true;
    EXPECT_EQ(run.ctx.run(), Flow::Stopped) << c.name;
    EXPECT_EQ(run.frontend->lines(), c.lines) << c.name;
    EXPECT_EQ(run.desktop->record().focus_requests, c.focus_requests) << c.name;
  }
}

// Two questions are asked in turn. If the folder shows no earlier run, it is a first start.
// Otherwise menu.json must hold a key beginning with "fav:" inside one of its size objects; a bare
// "fav", such a key at the top level or a file that can't be parsed counts as no known spots.
// Where debug runs aren't allowed, neither leads to one.
TEST(RunContextLoop, TheFirstEncounterIsADebugRunOnAFirstStartOrWithoutSpots) {
  const char* first = "  (first time here: the first encounter is a debug run, to check everything works)";
  const char* learn =
      "  (the bag's and the moves' spots aren't known yet: the first encounter is a debug run, to learn them)";
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
    bool allowed;
    std::optional<std::string> line;
  } cases[] = {
      {"first start", {}, true, first},
      {"first start, not allowed", {}, false, std::nullopt},
      {"hunted before, no menu.json", {{"encounters.csv", "time\r\n"}}, true, learn},
      {"debug run done, spots known",
       {{"debug-run.json", "{}"}, {"menu.json", R"({"1280x720": {"fav:Poke Ball": [1, 2]}})"}}, true, std::nullopt},
      {"a key of exactly fav:", {{"encounters.csv", ""}, {"menu.json", R"({"1280x720": {"fav:": [1, 2]}})"}}, true,
       std::nullopt},
      {"a key fav", {{"encounters.csv", ""}, {"menu.json", R"({"1280x720": {"fav": [1, 2]}})"}}, true, learn},
      {"fav: at the top level", {{"encounters.csv", ""}, {"menu.json", R"({"fav:x": {"a": 1}})"}}, true, learn},
      {"menu.json broken", {{"encounters.csv", ""}, {"menu.json", "{fav:"}}, true, learn},
      {"spots known, not allowed", {{"encounters.csv", ""}, {"menu.json", "[]"}}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    test::VirtualClock clock;
    test::TestRun run;
    // Written before start() and the loop, as the decision rests on what lies in the data folder
    // when the loop begins.
    for (auto [name, content] : c.files) run.data.write(name, content);
    run.options.debug_run_allowed = c.allowed;
    run.start();
    run.shared->stop = true;
    EXPECT_EQ(run.ctx.run(), Flow::Stopped) << c.name;
    std::vector<std::string> said = run.frontend->lines_with("debug run");
    EXPECT_EQ(said, c.line ? std::vector<std::string>{*c.line} : std::vector<std::string>{}) << c.name;
    // The printed line and the three flags come from one decision, so they must be all there or
    // all missing.
    bool set = c.line.has_value();
    EXPECT_EQ(run.shared->debug_run_pending, set) << c.name;
    EXPECT_EQ(run.shared->recalibrate, set) << c.name;
    EXPECT_EQ(run.out->debug_shots, set) << c.name;
  }
}

// A battle is put on the screen to show that it makes no difference: a run started paused doesn't
// take a screenshot, so it can't notice the battle either.
TEST(RunContextLoop, StartedPausedItOnlyWaitsUntilStopped) {
  test::VirtualClock clock;
  test::TestRun run;
  run.options.paused = true;
  run.start();
  test::BattleScene battle = test::sized_battle(1280, 720, 0.5);
  run.desktop->show(test::paint_battle(battle));

  EXPECT_EQ(run_loop(clock, run, 7.9), Flow::Stopped);
  // No battle watch and no look; the stop is seen within one 0.2 s step.
  EXPECT_EQ(run.desktop->record().screenshots, 0);
  EXPECT_LE(clock.slept(), 7.9 + 0.2 + 1e-9);
  EXPECT_TRUE(run.frontend->lines_with("a battle is on screen").empty());
}

// A battle already on screen at a fresh start may be the user's own, so the run pauses rather than
// act in it. A resumed run carries on with its battle, and a watching one makes no clicks that
// could get in the way.
TEST(RunContextLoop, ABattleOnScreenAtTheStartPausesTheRunUnlessResumedOrWatching) {
  struct Case {
    const char* name;
    bool resumed, watch;
    bool pauses;
  } cases[] = {
      {"a fresh start", false, false, true},
      {"resumed after an update", true, false, false},
      {"watching", false, true, false},
  };
  for (const Case& c : cases) {
    test::VirtualClock clock;
    test::TestRun run;
    run.options.resumed = c.resumed;
    run.options.watch = c.watch;
    run.start();
    test::GameScript script;
    script.battles = {test::WildBattle{.after = 0, .flees_after = 0.2}};
    auto game = test::ScriptedGame::on(*run.desktop, script);
    // Set before the loop starts, so what is checked below was decided by the start itself.
    run.shared->stop = true;
    EXPECT_EQ(run.ctx.run(), Flow::Stopped) << c.name;
    EXPECT_EQ(run.shared->running, !c.pauses) << c.name;
    std::vector<std::string> said = run.frontend->lines_with("a battle is on screen");
    if (c.pauses) {
      EXPECT_EQ(said, std::vector<std::string>{"  a battle is on screen, so orvelle is paused: Ctrl+Shift+H when it "
                                               "should carry on (or take over on the website)"});
      EXPECT_EQ(run.desktop->record().notifications, std::vector{NotifyKind::Paused});
      // The state published at the start shows the pause.
      EXPECT_EQ(run.frontend->states().at(0)["running"], false);
    } else {
      EXPECT_TRUE(said.empty()) << c.name;
      EXPECT_TRUE(run.desktop->record().notifications.empty()) << c.name;
    }
  }
}

TEST(RunContextLoop, ResumingFocusesTheGameAndGoesOnWithTheBattle) {
  test::VirtualClock clock;
  test::TestRun run;
  run.start();
  test::GameScript script;
  // The battle is there from the start, which pauses the run. It lasts until 30.2 s, so the resume
  // at 30 s leaves 0.2 s in which to read it.
  script.battles = {test::WildBattle{.after = 0, .flees_after = 30.2}};
  auto game = test::ScriptedGame::on(*run.desktop, script);
  // The start has paused the run by then, so this toggle resumes it.
  clock.after(30, [&] { run.shared->toggle_pause(); });
  // Begins at -1 so that the check below fails if the callback at 29 s has not run.
  int screenshots_paused = -1;
  clock.after(29, [&] { screenshots_paused = run.desktop->record().screenshots; });

  EXPECT_EQ(run_loop(clock, run, 31), Flow::Stopped);
  EXPECT_EQ(screenshots_paused, 1);  // the start's one look
  EXPECT_EQ(run.desktop->record().focus_requests, 2);  // at the start and on resuming
  EXPECT_EQ(run.desktop->record().notifications, (std::vector{NotifyKind::Paused, NotifyKind::Quarving}));
  // Once resumed the battle on screen is read.
  EXPECT_EQ(species_met(run), std::vector<std::string>{"Pidgey"});
}

// The resume at 200 s starts a new minute, so the third post is due at 260 s. The one after that
// would come at 320 s, past the stop at 300 s, which leaves three.
TEST(RunContextLoop, TheStatusPostComesEveryMinuteAndAResumeRestartsItsCount) {
  test::DiscordHook discord;
  test::VirtualClock clock;
  test::TestRun run;
  run.config = test::test_config(discord.settings(R"(, "status_every_minutes": 1)"));
  run.options.count = 12;
  run.start();
  run.desktop->show(Frame(64, 36));  // a small screen keeps the many passes cheap
  // Posts at about 60 s and 120 s; paused from 150 s to 200 s; then the next at about 260 s.
  clock.after(150, [&] { run.shared->toggle_pause(); });
  clock.after(200, [&] { run.shared->toggle_pause(); });

  EXPECT_EQ(run_loop(clock, run, 300), Flow::Stopped);
  // Closes the list: a status post too many would stand before this one and shift it.
  run.shared->webhook.post("the end");
  EXPECT_EQ(discord.texts(4),
            (std::vector<std::string>{"orvelle: still quarving, 12 encounters so far.",
                                      "orvelle: still quarving, 12 encounters so far.",
                                      "orvelle: still quarving, 12 encounters so far.", "the end"}));
}

// On a touch desktop the first picture is kept, so that it can be seen what the run sees. In 65 s
// the note about the missing button is due at 30 s and at 60 s, hence two.
TEST(RunContextLoop, ATouchDesktopKeepsItsFirstLookAndNotesTheMissingMuteButton) {
  test::VirtualClock clock;
  test::TestRun run;
  run.desktop->set_touch(true);
  run.start();
  // The overworld, and no battle comes; a small screen keeps the many passes cheap.
  auto game = test::ScriptedGame::on(*run.desktop, {.width = 640, .height = 360, .scale = 0.25});

  EXPECT_EQ(run_loop(clock, run, 65), Flow::Stopped);
  std::vector<std::string> seen = run.frontend->lines_with("sees a");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_THAT(seen[0], test::ContainsRe(R"(^  sees a 640x360 screen, \d+% bright: .*first-look\.png$)"));
  std::vector<fs::path> kept = run.data.files_in("debug");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(run.desktop->record().pictures.at(0).label, "first-look");
  // Nothing noted in the first 30 s; then every 30 s.
  std::vector<std::string> notes = run.frontend->lines_with("no Mute button in sight");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_THAT(notes[0],
              test::ContainsRe(R"(^  \(\d\d:\d\d:\d\d: no Mute button in sight on the 640x360 screen, \d+% bright\)$)"));
}

// The count comes from the game and the species from encounters.csv, so the test sees both that
// the battles took place and that the loop read each one. The species differ, as species_met folds
// repeats together.
TEST(RunContextLoop, TheLoopMeetsTheScriptedBattlesInTurn) {
  test::VirtualClock clock;
  test::TestRun run;
  run.start();
  test::GameScript script;
  script.capture_seconds = 0.1;  // fewer readings of each battle
  for (const char* species : {"Rattata", "Zubat", "Geodude"}) {
    test::WildBattle wild;
    wild.enemy = Encounter{.species = species, .level = "4"};
    wild.after = 1;
    wild.flees_after = 0.5;  // long enough for a look or two
    script.battles.push_back(wild);
  }
  auto game = test::ScriptedGame::on(*run.desktop, script);

  EXPECT_EQ(run_loop(clock, run, 10), Flow::Stopped);
  EXPECT_EQ(game->battles_started(), 3u);
  EXPECT_EQ(species_met(run), (std::vector<std::string>{"Rattata", "Zubat", "Geodude"}));
}

// Checks the scripted game itself, which the loop tests rely on: its pictures must be readable by
// the real vision code, and its clicks must have the effect they would have in the game.
TEST(RunContextGame, TheScriptedBattleAnswersTheChatAndTheRunButton) {
  test::VirtualClock clock;
  test::TestRun run;
  run.start();
  test::GameScript script;
  script.battles = {test::WildBattle{.enemy = Encounter{.species = "Eevee", .level = "12"},
                                     .after = 2,
                                     .chat = {"Guest1: hi all", "Guest2: gg"}}};
  auto game = test::ScriptedGame::on(*run.desktop, script);
  EXPECT_FALSE(vision::look(run.ctx, std::nullopt).layout);
  clock.advance(2);

  // The battle comes with the chat over the enemy's box; its button closes it.
  Look seen = vision::look(run.ctx, std::nullopt);
  ASSERT_TRUE(seen.layout);
  // A copy, because `seen` is replaced by later looks while the positions of this battle are still
  // needed.
  const Layout layout = *seen.layout;
  EXPECT_TRUE(px::chat_on_box(seen.frame, layout));
  ASSERT_TRUE(run.ctx.click_at(layout.screen_x(185), layout.screen_y(82)));
  seen = vision::look(run.ctx, layout.mute);
  EXPECT_FALSE(px::chat_on_box(seen.frame, layout));
  EXPECT_EQ(vision::read_enemy_box(run.ctx, seen.frame, layout).text(), "Eevee Lv12");

  // Run: the menu goes at once, the battle once the animation has played.
  ASSERT_TRUE(run.ctx.click_at(layout.screen_x(1569), layout.screen_y(1070)));
  seen = vision::look(run.ctx, layout.mute);
  ASSERT_TRUE(seen.layout);
  // Between the click and the end of the animation the Mute button is still found while the menu
  // is gone. Code that took a missing menu for the end of the battle would be wrong here.
  EXPECT_FALSE(px::battle_menu_up(seen.frame, layout));
  clock.advance(1.5);
  EXPECT_FALSE(vision::look(run.ctx, layout.mute).layout);
  ASSERT_TRUE(run.ctx.click_at(5, 700));
  EXPECT_EQ(game->event_texts(), (std::vector<std::string>{"battle 1: Eevee Lv12", "click chat", "click Run",
                                                          "got away", "click (5, 700) on the overworld: nothing there"}));
}

TEST(RunContextGame, RobloxClosesAndComesBackAsTheScriptSays) {
  test::VirtualClock clock;
  test::TestRun run;
  run.start();
  // Closed from 10 s to 190 s. The second advance ends at 191 s, just after the reopening, and the
  // 181 s in between are told as 3 min.
  auto game = test::ScriptedGame::on(*run.desktop, {.closings = {{.at = 10, .seconds = 180}}});
  clock.advance(10);
  ASSERT_TRUE(run.ctx.click_at(100, 100));
  EXPECT_TRUE(run.ctx.roblox_gone);
  EXPECT_EQ(vision::bright_percent(vision::grab(run.ctx).pixels), 0u);  // nothing but the desktop
  clock.advance(181);
  ASSERT_TRUE(run.ctx.click_at(100, 100));
  EXPECT_EQ(run.frontend->lines(),
            (std::vector<std::string>{"  (Roblox isn't open: closed or crashed? Quarving goes on once it's back)",
                                      "  (Roblox is back, after 3 min)"}));
  EXPECT_EQ(game->screen_name(), "overworld");
  EXPECT_EQ(game->event_texts(),
            (std::vector<std::string>{"Roblox closed", "Roblox open again", "click (100, 100) on the overworld: nothing there"}));
}

// ---- Wheel and swipe ----

// A run whose website log is on (its address a closed loopback port, and
// nothing flushes it), so that the lines it gets can be read back.
void start_logged(test::TestRun& run) {
  // With nothing sent, the lines stay in the queue, where logged() reads them.
  run.out = std::make_shared<Out>("ab12", "test", "http://127.0.0.1:9", "log-token");
  run.start();
}

// The input lines the website log got (the printed lines go there too).
std::vector<std::string> logged(const test::TestRun& run) {
  std::vector<std::string> lines;
  for (const Json& e : run.out->queued()) {
    std::string text = e[2].get<std::string>();
    if (text.starts_with("    wheel") || text.starts_with("    swipe")) lines.push_back(text);
  }
  return lines;
}

// The cases fill this in by position, so the order of the members matters. The defaults describe a
// run in which nothing stands in the way, so a case that gives just its name expects the input to
// go through.
struct InputCase {
  const char* what;
  bool stop = false, in_battle = false, running = true, remote = false, corner = false, open = true;
  std::optional<Flow> flow = std::nullopt;
  bool input = true;  // the input reached the desktop, was logged and counted as a click
};

// To be called after the run has started, as the other tests do with these flags.
void set_up(test::TestRun& run, const InputCase& c) {
  run.shared->stop = c.stop;
  run.shared->in_battle = c.in_battle;
  run.shared->running = c.running;
  run.shared->remote = c.remote;
  run.desktop->in_corner = c.corner;
  run.desktop->game_open = c.open;
}

// Runs `act` in the case's state and checks that the input reached the
// desktop, logged and counted as a click, or nothing did.
void expect_input(const InputCase& c, const std::function<Carry(RunContext&)>& act, const test::Input& input,
                  const std::string& line) {
  test::VirtualClock clock;
  test::TestRun run;
  start_logged(run);
  set_up(run, c);
  // The clock is moved on by 5 s after this reading, so that a new click time can be told apart
  // from the old one.
  double before = run.ctx.last_click;
  clock.advance(5);
  EXPECT_EQ(act(run.ctx).cut(), c.flow) << c.what;
  if (c.input) {
    EXPECT_EQ(run.desktop->record().inputs, std::vector{input}) << c.what;
    EXPECT_EQ(logged(run), std::vector<std::string>{line}) << c.what;
    EXPECT_DOUBLE_EQ(run.ctx.last_click, util::now_seconds()) << c.what;
  } else {
    EXPECT_TRUE(run.desktop->record().inputs.empty()) << c.what;
    EXPECT_TRUE(logged(run).empty()) << c.what;
    EXPECT_DOUBLE_EQ(run.ctx.last_click, before) << c.what;
  }
  // In these cases the game is in front or the input doesn't depend on it, so nobody may ask for
  // the focus.
  EXPECT_EQ(run.desktop->record().focus_requests, 0) << c.what;
}

TEST(RunContext, TheWheelAnswersStopPauseAndTheCornerAsAClickDoes) {
  // Stop is looked at before the corner, so the first refused case is Stopped and not FailSafe.
  // With Roblox closed the call ends normally but makes no input, just like a click. The desktop
  // gets the exact position, while the log line rounds it: (640.25, 359.75) is shown as (640,
  // 360).
  InputCase cases[] = {
      {"plain"},
      {"stopped, even with the pointer in a corner", true, false, true, false, true, true, Flow::Stopped, false},
      {"paused during a battle action", false, true, false, false, false, true, Flow::Paused, false},
      {"taken over during a battle action", false, true, true, true, false, true, Flow::Paused, false},
      {"paused outside a battle action", false, false, false, false, false, true, std::nullopt, true},
      {"the pointer in a corner", false, false, true, false, true, true, Flow::FailSafe, false},
      {"Roblox closed", false, false, true, false, false, false, std::nullopt, false},
  };
  for (const InputCase& c : cases)
    expect_input(c, [](RunContext& ctx) { return ctx.wheel(640.25, 359.75, 3); },
                 test::Input::scroll(640.25, 359.75, 3), "    wheel +3 at (640, 360)");
}

// The number is logged with its sign in both directions, +3 above and -40 here. The window is
// brought forward before the wheel turns, as the wheel acts on the game like a click does.
TEST(RunContext, TheWheelDownShowsItsSignAndBringsRobloxToTheFront) {
  test::TestRun run;
  start_logged(run);
  run.desktop->game_in_front = false;
  ASSERT_TRUE(run.ctx.wheel(10, 20, -40));
  EXPECT_EQ(logged(run), std::vector<std::string>{"    wheel -40 at (10, 20)"});
  EXPECT_EQ(run.desktop->record().focus_requests, 1);
  EXPECT_EQ(run.desktop->record().inputs, std::vector{test::Input::scroll(10, 20, -40)});
}

TEST(RunContext, TheSwipeAnswersOnlyStopAndPause) {
  // A touch user's drag starts anywhere, a corner too; and the swipe does not
  // look for the game window.
  InputCase cases[] = {
      {"plain"},
      {"stopped", true, false, true, false, false, true, Flow::Stopped, false},
      {"paused during a battle action", false, true, false, false, false, true, Flow::Paused, false},
      {"the pointer in a corner", false, false, true, false, true, true, std::nullopt, true},
      {"Roblox closed", false, false, true, false, false, false, std::nullopt, true},
  };
  for (const InputCase& c : cases)
    expect_input(c, [](RunContext& ctx) { return ctx.swipe(100.4, 600.6, 100, 200, 0.4); },
                 test::Input::swipe({100.4, 600.6}, {100, 200}, 0.4), "    swipe (100, 601) to (100, 200)");
}

// ---- menu.json ----

fs::path menu_json(const test::TestRun& run) { return run.data.path() / "menu.json"; }

std::string menu_text(const test::TestRun& run) {
  Result<std::string> text = files::read(menu_json(run));
  // The text in brackets is no JSON, so a missing file can't be mistaken for one with content.
  return text ? *text : "(none)";
}

TEST(RunContext, MenuSpotsAreKeptPerScreenSize) {
  test::TestRun run;
  run.start();
  // Asking for an unknown spot answers with nothing and must not create the file.
  EXPECT_EQ(run.ctx.menu_spot(1280, 720, "save"), std::nullopt);
  EXPECT_FALSE(fs::exists(menu_json(run)));

  run.ctx.set_menu_spot(1280, 720, "save", Json::array({640.0, 360.0}));
  EXPECT_EQ(menu_text(run), R"({"1280x720":{"save":[640.0,360.0]}})");
  // The new text is written beside the file and then takes its place, so no half-written menu.json
  // is ever seen. The side file has to be gone afterwards.
  EXPECT_FALSE(fs::exists(run.data.path() / "menu.new"));
  run.ctx.set_menu_spots(2560, 1440, {{"bag", Json::array({1.5, 2.0})}, {"fav:Potion", true}});
  EXPECT_EQ(menu_text(run), R"({"1280x720":{"save":[640.0,360.0]},"2560x1440":{"bag":[1.5,2.0],"fav:Potion":true}})");
  EXPECT_EQ(run.ctx.menu_spot(1280, 720, "save"), Json::array({640.0, 360.0}));
  EXPECT_EQ(run.ctx.menu_spot(1280, 720, "bag"), std::nullopt);  // another size's spot
  EXPECT_EQ(run.ctx.menu_spot(2560, 1440, "fav:Potion"), Json(true));

  // The file is read once per run: the run's spots are the truth.
  ASSERT_TRUE(files::write_replacing(menu_json(run), R"({"1280x720":{"save":[1.0,1.0]}})"));
  EXPECT_EQ(run.ctx.menu_spot(1280, 720, "save"), Json::array({640.0, 360.0}));
  test::TestRun next;
  next.start();
  // The new context gets the first run's shared state and with it the data folder, but has not
  // read the file yet. It therefore sees the change that the first context overlooks.
  next.ctx.shared = run.shared;  // the same data folder, a new run
  EXPECT_EQ(next.ctx.menu_spot(1280, 720, "save"), Json::array({1.0, 1.0}));
}

// Outside the debug run a spot that is already known stays as it is and nothing is written. During
// the debug run, which learns the spots anew, the new value replaces it.
TEST(RunContext, AKnownSpotIsKeptOutsideTheDebugRun) {
  test::TestRun run;
  run.start();
  std::string tab = "bagtab:Poke Balls";
  run.ctx.set_menu_spot(1280, 720, "bagtab:Items", Json::array({1.0, 1.0}));
  run.ctx.set_menu_spot(1280, 720, tab, Json::array({10.0, 20.0}));
  run.ctx.set_menu_spot(1280, 720, "bagtab:Berries", Json::array({3.0, 3.0}));
  // Someone else's change to the file shows whether the second store wrote.
  ASSERT_TRUE(files::write_replacing(menu_json(run), "{}"));
  run.ctx.set_menu_spot(1280, 720, tab, Json::array({30.0, 40.0}));
  EXPECT_EQ(run.ctx.menu_spot(1280, 720, tab), Json::array({10.0, 20.0}));
  EXPECT_EQ(menu_text(run), "{}");

  run.ctx.debug_run_active = true;
  // The whole set in memory is written, so the spots wiped from the file come back. The changed
  // tab keeps its place between the other two, which is why it was stored in the middle.
  run.ctx.set_menu_spot(1280, 720, tab, Json::array({30.0, 40.0}));
  EXPECT_EQ(menu_text(run),
            R"({"1280x720":{"bagtab:Items":[1.0,1.0],"bagtab:Poke Balls":[30.0,40.0],"bagtab:Berries":[3.0,3.0]}})");
}

// Text that can't be parsed and JSON of another shape are treated alike: no spots, no error, and
// the next store writes a proper file over it.
TEST(RunContext, AMenuFileThatIsNoObjectReadsAsEmpty) {
  for (const char* text : {"not json", "[1, 2]", "\"1280x720\"", "{\"1280x720\": {\"save\": [1, 2]"}) {
    test::TestRun run;
    run.start();
    ASSERT_TRUE(files::write_replacing(menu_json(run), text));
    EXPECT_EQ(run.ctx.menu_spot(1280, 720, "save"), std::nullopt) << text;
    run.ctx.set_menu_spot(1280, 720, "save", Json::array({2.0, 3.0}));
    EXPECT_EQ(menu_text(run), R"({"1280x720":{"save":[2.0,3.0]}})") << text;
  }
}

// The user's or another program's entries must survive each store, down to the order of the keys
// and to integers staying integers: [5,6] must not become [5.0,6.0]. New spots go to the end of
// their size, and new sizes to the end of the file.
TEST(RunContext, NothingElseInTheMenuFileIsLostOnARewrite) {
  test::TestRun run;
  run.start();
  // Other sizes, keys this program does not know, integers, nesting, and a
  // size whose value is no object (never changed, never read).
  std::string before =
      R"({"800x600":{"zeta":1,"alpha":{"deep":[1,"x",null]}},"1280x720":{"save":[5,6],"note":"kept"},)"
      R"("640x480":7,"future":{"x":true}})";
  ASSERT_TRUE(files::write_replacing(menu_json(run), before));
  EXPECT_EQ(run.ctx.menu_spot(640, 480, "save"), std::nullopt);
  // The value for 640x480 is the number 7, which can't hold a spot. The store is dropped rather
  // than replace it.
  run.ctx.set_menu_spot(640, 480, "save", Json::array({1.0, 1.0}));
  EXPECT_EQ(menu_text(run), before);  // nothing written

  run.ctx.set_menu_spot(1280, 720, "bag", Json::array({7.0, 8.0}));
  run.ctx.set_menu_spot(1920, 1080, "menu", Json::array({9.0, 9.5}));
  EXPECT_EQ(menu_text(run),
            R"({"800x600":{"zeta":1,"alpha":{"deep":[1,"x",null]}},"1280x720":{"save":[5,6],"note":"kept",)"
            R"("bag":[7.0,8.0]},"640x480":7,"future":{"x":true},"1920x1080":{"menu":[9.0,9.5]}})");
}

TEST(RunContext, AMenuFileThatCannotBeWrittenLeavesTheSpotsInMemory) {
  test::TestRun run;
  run.start();
  // A folder of that name makes the final replacement fail whatever rights the test runs with.
  fs::create_directory(menu_json(run));  // a folder where the file should be
  run.ctx.set_menu_spot(1280, 720, "save", Json::array({2.0, 3.0}));
  // The failed write is no reason to stop: the spot can still be used for the rest of this run,
  // and the side file is cleared away.
  EXPECT_EQ(run.ctx.menu_spot(1280, 720, "save"), Json::array({2.0, 3.0}));
  EXPECT_TRUE(fs::is_directory(menu_json(run)));
  EXPECT_FALSE(fs::exists(run.data.path() / "menu.new"));
}

}  // namespace
}  // namespace quarv
