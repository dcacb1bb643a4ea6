/*
 * Checks the state a run shares between its threads: what it publishes to the window and to the
 * website link, and how pausing, practice catches, shutdown, battle shots and encounters.csv
 * behave. Every test builds a TestRun, changes options or config before start(), and uses
 * run.shared after it. Results are read back from the recording frontend and desktop, from the
 * link's pending slot under pending_lock, from a loopback server, or from the data folder. The
 * threaded tests force an overlap with a gate or a slow server answer, so that the order they
 * check does not hang on luck.
 */
#include "run/shared_state.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/re.h"
#include "image/picture.h"
#include "image/px.h"
#include "output/say.h"
#include "support/loopback_server.h"
#include "support/scene_painter.h"
#include "support/test_run.h"
#include "support/virtual_clock.h"

namespace quarv {
namespace {

using Lines = std::vector<std::string>;

// Both handlers are empty, so a Site made here has nothing to call for commands or codes. Tests
// that look at real requests pass the loopback server's address as the base; the others read what
// is left in pending.
std::shared_ptr<Site> make_site(std::string base = "https://example.test") {
  return std::make_shared<Site>("device-key", "1.2", std::move(base), "PC (Test)", "test", Site::CommandHandler{},
                                Site::CodeHandler{});
}

// The state the link would upload next, as compact text.
std::string pending_state(Site& site) {
  // The guard lives until the returned text has been built, so the state can't be swapped during
  // the conversion. "none" can't be mistaken for a state, since a state's text begins with a
  // brace.
  std::lock_guard lock(site.pending_lock);
  return site.pending.state ? json::compact(*site.pending.state) : "none";
}

// The expected texts are compared whole, so a changed key order or an added key fails as much as a
// wrong value. The window's text is the short one; the website's adds the message, the balls, the
// moves and the log. An empty phase is published as "waiting" in both.
TEST(SharedStatePublish, BothStatesHoldTheirKeysInOrder) {
  const std::string defaults_tail = R"("balls":["Quick Ball","Timer Ball","Repeat Ball"],)"
                                    R"("heal_item":"Full Restore","pp_item":"Max Elixir",)";
  struct Case {
    const char* name;
    // Runs after start() and set_site() but before the publication, so a case changes the state
    // exactly as a running program would have left it.
    void (*set)(SharedState&);
    std::string window;
    std::string website;
  } cases[] = {
      {"an empty status",
       [](SharedState& s) { s.status.phase = ""; },
       R"({"running":true,"remote":false,"count":0,"phase":"waiting","wanted":false,"enc":"","test":false})",
       R"({"quarving":true,"running":true,"remote":false,"phase":"waiting","count":0,"wanted":false,)"
       R"("msg":"","acting":"","error":"","done":0,)" +
           defaults_tail + R"("moves":[],"log":[]})"},
      {"a lead with only its name",
       [](SharedState& s) { s.status.lead.name = "Clodsire"; },
       R"({"running":true,"remote":false,"count":0,"phase":"waiting","wanted":false,"enc":"","test":false})",
       R"({"quarving":true,"running":true,"remote":false,"phase":"waiting","count":0,"wanted":false,)"
       R"("msg":"","acting":"","error":"","done":0,)" +
           defaults_tail +
           R"("moves":[],"log":[],"lead":{"name":"Clodsire","level":null,"hp":null,"max":null}})"},
      {"a move without PP",
       [](SharedState& s) {
         // The members are remaining PP, maximum and name. An unknown PP must reach the website as
         // null, not as 0, which would read as a used-up move.
         s.status.moves = {Move{std::nullopt, 35, "Tackle"}, Move{8, 10, "Yawn"}};
         s.remote = true;
         s.status.msg = "Clodsire used Tackle";
         s.status.acting = "move";
         s.status.error = "no such ball";
         // A negative number goes out with its sign: "done":-3 is expected, not 0 or a wrapped
         // value.
         s.status.done = -3;
       },
       R"({"running":true,"remote":true,"count":0,"phase":"waiting","wanted":false,"enc":"","test":false})",
       R"({"quarving":true,"running":true,"remote":true,"phase":"waiting","count":0,"wanted":false,)"
       R"("msg":"Clodsire used Tackle","acting":"move","error":"no such ball","done":-3,)" +
           defaults_tail +
           R"("moves":[{"name":"Tackle","pp":null,"max":35},{"name":"Yawn","pp":8,"max":10}],"log":[]})"},
      {"an encounter",
       [](SharedState& s) {
         // The order is species, level, reskin, gradient, status, shiny, tint, and one more flag.
         // The level is text here and stays a quoted "12", while the lead's level below is a
         // number.
         s.status.encounter = Encounter{"Eevee", "12", "Sun", "", "", true, false, true};
         s.status.lead = Lead{30, 88, 88, "Clodsire"};
         s.status.phase = "battle";
         s.status.wanted = true;
         s.status.count = 5;
         s.practice_left = 2;
         s.running = false;
         // The line comes back in the website's log with its two leading spaces, so the log keeps
         // a line's indentation.
         s.say->say("  a wild Eevee");
       },
       R"({"running":false,"remote":false,"count":5,"phase":"battle","wanted":true,)"
       R"("enc":"Sun reskin, Shiny Eevee","test":true})",
       R"({"quarving":true,"running":false,"remote":false,"phase":"battle","count":5,"wanted":true,)"
       R"("msg":"","acting":"","error":"","done":0,)" +
           defaults_tail +
           R"("moves":[],"log":["  a wild Eevee"],)"
           R"("enc":{"species":"Eevee","level":"12","reskin":"Sun","gradient":"","status":"","shiny":true,)"
           R"("tint":false},"lead":{"name":"Clodsire","level":30,"hp":88,"max":88}})"},
  };
  for (const auto& c : cases) {
    test::TestRun run;
    run.start();
    auto site = make_site();
    run.shared->set_site(site);
    c.set(*run.shared);
    run.shared->publish_state();

    auto states = run.frontend->states();
    // One publication gives one window state. The check is an ASSERT because the next line indexes
    // the list.
    ASSERT_EQ(states.size(), 1u) << c.name;
    EXPECT_EQ(json::compact(states[0]), c.window) << c.name;
    EXPECT_EQ(pending_state(*site), c.website) << c.name;
  }
}

// The window gets its state with no link set. With a link and no upload between the two
// publications, the pending slot holds one state, and the later one with count 1 has taken the
// place of the one with count 0.
TEST(SharedStatePublish, WithoutALinkOnlyTheWindowHearsAndAPushReplacesTheOlderState) {
  test::TestRun run;
  run.start();
  run.shared->publish_state();
  EXPECT_EQ(run.frontend->states().size(), 1u);

  auto site = make_site();
  run.shared->set_site(site);
  run.shared->publish_state();
  run.shared->status.count = 1;
  run.shared->publish_state();
  std::lock_guard lock(site->pending_lock);
  ASSERT_TRUE(site->pending.state);
  EXPECT_EQ((*site->pending.state)["count"], 1);
}

// The count is unsigned, so a take at 0 has to be refused before the subtraction. With 3 left the
// take succeeds and leaves 2; with 0 it returns false and leaves 0.
TEST(SharedState, APracticeCatchIsTakenOnlyWhileAnyIsLeft) {
  for (std::uint32_t left : {0u, 1u, 3u}) {
    test::TestRun run;
    run.options.practice = left;
    run.start();
    EXPECT_EQ(run.shared->take_practice(), left > 0) << left;
    EXPECT_EQ(run.shared->practice_left, left > 0 ? left - 1 : 0) << left;
  }
}

// The window may set the count back to 0 while the run takes one: the count
// never wraps round.
TEST(SharedStateThreads, TakingAPracticeCatchNeverWrapsWhileTheWindowResetsIt) {
  test::TestRun run;
  run.options.practice = 1;
  run.start();
  std::atomic<bool> done{false};
  std::thread window([&] {
    while (!done) {
      // The store of 0 can land between the moment take_practice() reads 1 and the moment it
      // writes. A plain check followed by a decrement would then compute 0 - 1, which is
      // 4294967295 in 32 bits.
      run.shared->practice_left = 1;
      run.shared->practice_left = 0;
    }
  });
  std::uint32_t most = 0;
  for (int i = 0; i < 20000; ++i) {
    (void)run.shared->take_practice();
    // Reading after every take matters because the other thread soon overwrites a wrapped count
    // with 1 or 0, and a single look at the end would miss it.
    most = std::max(most, run.shared->practice_left.load());
  }
  // The window thread loops until this is set, so it has to come before the join.
  done = true;
  window.join();
  EXPECT_LE(most, 1u);
}

// The whole address is replaced by [webhook], while the words before it and the indentation stay.
TEST(SharedStatePublish, TheWebsitesLogLinesHideWebhookAddresses) {
  test::TestRun run;
  run.start();
  auto site = make_site();
  run.shared->set_site(site);
  run.shared->say->say("  posted to https://discord.com/api/webhooks/123/abc-DEF");
  run.shared->publish_state();
  std::lock_guard lock(site->pending_lock);
  ASSERT_TRUE(site->pending.state);
  EXPECT_EQ((*site->pending.state)["log"], Json::array({"  posted to [webhook]"}));
}

// Holds the first thread that passes until it is opened; the others go by.
struct FirstPassGate {
  std::atomic<int> passes{0};
  std::promise<void> entered, opened;
  // Members are initialized in the order of their declaration, so this one must stay below opened,
  // whose future it takes.
  std::shared_future<void> open = opened.get_future().share();

  void pass() {
    // The increment is atomic, so exactly one thread sees 0 and goes on to wait. This also keeps
    // set_value() to a single call; a second one on the same promise would throw.
    if (passes++ > 0) return;
    entered.set_value();
    open.wait();
  }
};

TEST(SharedStateThreads, TheNewestStateWinsWhenTwoThreadsPublishAtOnce) {
  test::TestRun run;
  run.start();
  auto gate = std::make_shared<FirstPassGate>();
  // The hook holds its own share of the gate, so the gate lives as long as the hook does. It is
  // set before the second thread starts, so that thread's publication is sure to meet it.
  run.frontend->before_show = [gate] { gate->pass(); };
  // The first publication is held on its way to the window while a newer one
  // is made and published.
  std::thread first([&] { run.shared->publish_state(); });
  // Returns once the first thread stands in the gate, so its state was under way before running
  // changes below.
  gate->entered.get_future().wait();
  run.shared->running = false;
  // This call has to return while the first publication is still held, since the gate opens after
  // it. A lock kept during the showing would leave both threads waiting for each other.
  run.shared->publish_state();
  gate->opened.set_value();
  first.join();
  auto states = run.frontend->states();
  ASSERT_FALSE(states.empty());
  // The held state said running was true. If it were still shown after the newer one, the last
  // entry would be true and the window would be left with a stale state.
  EXPECT_EQ(states.back()["running"], false);
}

// The run starts paused, so the first toggle resumes and the second pauses, which leaves running
// false. Two toggles that both read the old value would give two resumes and no pause. The counts
// leave the order of the lines open, as the held line may come out last.
TEST(SharedStateThreads, TwoTogglesAtOnceMakeOnePauseAndOneResume) {
  test::TestRun run;
  run.options.paused = true;
  run.start();
  auto gate = std::make_shared<FirstPassGate>();
  run.frontend->before_show = [gate] { gate->pass(); };
  // The window's button resumes and is held in its first line; the hotkey
  // comes meanwhile.
  std::thread button([&] { run.shared->toggle_pause(); });
  gate->entered.get_future().wait();
  // As with publishing, this toggle must finish while the other thread is held in its output.
  run.shared->toggle_pause();
  gate->opened.set_value();
  button.join();
  Lines lines = run.frontend->lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "|| paused (Ctrl+Shift+H to resume)"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), ">> quarving (Ctrl+Shift+H to pause)"), 1);
  EXPECT_FALSE(run.shared->running);
  auto notes = run.desktop->record().notifications;
  EXPECT_EQ(std::count(notes.begin(), notes.end(), NotifyKind::Paused), 1);
  EXPECT_EQ(std::count(notes.begin(), notes.end(), NotifyKind::Quarving), 1);
}

// A missing key or a value that is not a list gives the three defaults. A list is taken as it is,
// less the entries that are not strings, so [3] and [] both mean no balls and do not fall back to
// the defaults.
TEST(SharedState, WebBallsComeFromTheSettings) {
  struct Case {
    const char* entry;
    Lines balls;
  } cases[] = {
      {"", {"Quick Ball", "Timer Ball", "Repeat Ball"}},
      {R"(, "web_balls": "Ultra Ball")", {"Quick Ball", "Timer Ball", "Repeat Ball"}},
      {R"(, "web_balls": [3, "Ultra Ball", null])", {"Ultra Ball"}},
      {R"(, "web_balls": [3])", {}},
      {R"(, "web_balls": [])", {}},
  };
  for (const auto& c : cases) {
    test::TestRun run;
    // The entry brings its own leading comma, so an empty entry still leaves valid JSON.
    run.config = test::test_config(std::string(R"({"targets": [], "notify": [])") + c.entry + "}");
    run.start();
    EXPECT_EQ(run.shared->web_balls(), c.balls) << c.entry;
  }
}

TEST(SharedState, TogglePauseTwicePausesThenResumes) {
  test::TestRun run;
  run.start();
  SharedState& s = *run.shared;
  s.toggle_pause();
  EXPECT_FALSE(s.running);
  s.toggle_pause();
  EXPECT_TRUE(s.running);

  EXPECT_EQ(run.frontend->lines(),
            (Lines{"", "|| paused (Ctrl+Shift+H to resume)", "", ">> quarving (Ctrl+Shift+H to pause)"}));
  EXPECT_EQ(run.desktop->record().notifications, (std::vector<NotifyKind>{NotifyKind::Paused, NotifyKind::Quarving}));
  // Each toggle adds one to wake, so two toggles give 2.
  EXPECT_EQ(s.wake.value(), 2u);
  auto states = run.frontend->states();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0]["running"], false);
  EXPECT_EQ(states[1]["running"], true);
}

// The virtual clock shows that no time was slept without a link. A repeated call still adds one to
// wake, but it says nothing and publishes nothing.
TEST(SharedState, ShutdownWithoutALinkReturnsAtOnceAndAgainDoesNothingMore) {
  test::VirtualClock clock;
  test::TestRun run;
  run.start();
  SharedState& s = *run.shared;
  s.shutdown();
  EXPECT_TRUE(s.stop);
  EXPECT_EQ(s.wake.value(), 1u);
  EXPECT_EQ(clock.slept(), 0);
  s.shutdown();
  EXPECT_TRUE(s.stop);
  EXPECT_EQ(s.wake.value(), 2u);
  EXPECT_EQ(clock.slept(), 0);
  EXPECT_TRUE(run.frontend->lines().empty());
  EXPECT_TRUE(run.frontend->states().empty());
}

TEST(SharedStateThreads, ShutdownTellsTheWebsiteOnce) {
  test::LoopbackServer server;
  test::TestRun run;
  run.start();
  auto site = make_site(server.url(""));
  run.shared->set_site(site);

  run.shared->shutdown();
  EXPECT_TRUE(site->stop);
  // Shutdown takes the link out of the slot as well as stopping it. That is why the test has to
  // set the site again below to try a second stop.
  EXPECT_EQ(run.shared->current_site(), nullptr);
  ASSERT_TRUE(server.wait_for_requests(1, 10));
  auto r = server.requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/device/stop");
  EXPECT_EQ(r.body, "{}");
  EXPECT_EQ(r.header("Authorization"), "Bearer device-key");

  // A stopped link is never told twice, even when it comes back to a run.
  run.shared->set_site(site);
  run.shared->shutdown();
  run.shared->shutdown();
  // A request that must not come can't be waited for, so the test gives it 0.3 s to appear and
  // expects the wait to fail.
  EXPECT_FALSE(server.wait_for_requests(2, 0.3));
}

TEST(SharedStateThreads, ShutdownDoesNotWaitLongForAWebsiteThatDoesNotAnswer) {
  test::LoopbackServer server;
  test::ScriptedAnswer slow;
  slow.delay = 30;
  server.set_default(slow);
  test::TestRun run;
  run.start();
  run.shared->set_site(make_site(server.url("")));

  auto begun = std::chrono::steady_clock::now();
  run.shared->shutdown();
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  // 1.5 s of waiting at most, well before the answer would come.
  EXPECT_LT(took, 10);
  // The stop request still reached the server, although shutdown gave up on the answer.
  EXPECT_TRUE(server.wait_for_requests(1, 10));
}

TEST(SharedStateThreads, ShutdownHoldsNoLockWhileItWaitsForTheWebsite) {
  test::LoopbackServer server;
  test::ScriptedAnswer slow;
  slow.delay = 30;
  server.set_default(slow);
  test::TestRun run;
  run.start();
  auto site = make_site(server.url(""));
  run.shared->set_site(site);

  std::atomic<bool> done{false};
  std::thread stopping([&] {
    run.shared->shutdown();
    done = true;
  });
  ASSERT_TRUE(server.wait_for_requests(1, 10));
  // The stop request is under way: the window still publishes at once, the
  // link already gone from the slot.
  auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(run.shared->current_site(), nullptr);
  run.shared->publish_state();
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  // Shows that shutdown was still waiting when the publication returned; otherwise the two would
  // not have overlapped and the time would prove nothing. The limit of 1 s lies below the 1.5 s
  // that shutdown may wait, so a publication blocked for that whole wait would fail.
  EXPECT_FALSE(done);
  EXPECT_LT(took, 1);
  stopping.join();
  EXPECT_TRUE(site->stop);
}

TEST(SharedState, EndBattleSaysTheTextAndPutsTheStatusBackToWaiting) {
  test::TestRun run;
  run.start();
  SharedState& s = *run.shared;
  s.status.phase = "battle";
  s.status.acting = "ball";
  s.status.msg = "threw a Quick Ball";
  s.end_battle("the battle is over");
  EXPECT_EQ(s.status.phase, "waiting");
  EXPECT_EQ(s.status.acting, "");
  EXPECT_EQ(s.status.msg, "the battle is over");
  // The spoken line is indented by two spaces, while status.msg keeps the bare text.
  EXPECT_EQ(run.frontend->lines(), Lines{"  the battle is over"});
  ASSERT_EQ(run.frontend->states().size(), 1u);
  EXPECT_EQ(run.frontend->states()[0]["phase"], "waiting");

  // An empty text keeps the last message.
  s.end_battle("");
  EXPECT_EQ(s.status.msg, "the battle is over");
}

// Both values of the flag are tried; without a link neither a line nor a code reaches the window.
TEST(SharedState, HotkeysWithoutALinkDoNothing) {
  test::TestRun run;
  run.start();
  run.shared->spawn_code_or_logout(true);
  run.shared->spawn_code_or_logout(false);
  EXPECT_TRUE(run.frontend->lines().empty());
  EXPECT_TRUE(run.frontend->codes().empty());
}

// --- the website's battle screenshots

TEST(SharedStateShot, TheBattleAreaIsCutShrunkIntoTheBoxAndLeftForTheUploader) {
  struct Case {
    std::uint32_t width, height;
    PixelRect mute;
    std::uint32_t shot_width, shot_height;
  } cases[] = {
      // Scale 1 at the reference place: 1450 x 1080, shrunk to 960 x 715.
      {2560, 1440, {1533, 153, 1749, 218}, 960, 715},
      // Scale 0.5: 725 x 540 as it is.
      {1280, 720, {766, 76, 874, 108}, 725, 540},
      // A Mute button near the top-left corner: the area is cut at the frame.
      {1280, 720, {100, 5, 208, 37}, 208, 538},
  };
  for (const auto& c : cases) {
    test::TestRun run;
    run.start();
    auto site = make_site();
    run.shared->set_site(site);
    Frame frame(c.width, c.height, 40);
    Layout layout(Calibration{}, c.mute);
    // The area's own pixels are bright, the rest of the screen dark.
    PixelRect area = px::clamp_rect(layout.placed_rect(RefRect{300, 140, 1750, 1220}), c.width, c.height);
    test::fill_rect(frame, area, {220, 220, 220});
    run.shared->send_battle_shot(frame, layout);

    std::lock_guard lock(site->pending_lock);
    ASSERT_TRUE(site->pending.shot) << c.width;
    auto shot = picture::decode_jpeg(*site->pending.shot);
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_EQ(shot->width, c.shot_width);
    EXPECT_EQ(shot->height, c.shot_height);
    // Opposite corners catch a cut that is shifted or too large, because the dark 40 would show
    // there. The bound is 180 and not 220 since JPEG does not keep exact values.
    EXPECT_GT(shot->at(0, 0)[0], 180);
    EXPECT_GT(shot->at(shot->width - 1, shot->height - 1)[0], 180);
  }

  // Without a link nothing is made.
  test::TestRun alone;
  alone.start();
  alone.shared->send_battle_shot(Frame(2560, 1440), Layout(Calibration{}, {1533, 153, 1749, 218}));
  EXPECT_EQ(alone.shared->current_site(), nullptr);
}

// --- encounters.csv

TEST(SharedStateRecord, TheHeaderOnceThenOneRowPerEncounterWithCrLf) {
  test::TestRun run;
  run.start();
  SharedState& s = *run.shared;
  // The status "par" has no column, so it must not turn up in the row.
  s.record_encounter(Encounter{"Pikachu", "12", "", "", "par", false, false, true}, "ran");
  s.record_encounter(Encounter{"Eevee", "", "Sun", "Ice", "", true, true, false}, "caught");

  std::string csv = run.data.read("encounters.csv");
  // The pattern is anchored at both ends, so a second header or an extra row fails. The time is
  // matched by its shape alone, as it differs from run to run. An empty level leaves an empty
  // field, seen as two commas after Eevee.
  Regex rows(R"(^time,species,level,shiny,tint,reskin,gradient,action\r\n)"
             R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,Pikachu,12,0,0,,,ran\r\n)"
             R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,Eevee,,1,1,Sun,Ice,caught\r\n$)");
  EXPECT_TRUE(rows.find(csv)) << csv;
}

// A comma, a quote, a line feed or a carriage return puts the field in quotes, and quotes inside
// it are doubled. A space or a full stop does not, so Mr. Mime stays bare.
TEST(SharedStateRecord, FieldsWithCommasQuotesOrLineEndsAreQuoted) {
  struct Case {
    const char* species;
    const char* written;
  } cases[] = {
      {"Mr. Mime", "Mr. Mime"},
      {"Farfetch'd, Galar", R"("Farfetch'd, Galar")"},
      {R"(the "odd" one)", R"("the ""odd"" one")"},
      {"two\nlines", "\"two\nlines\""},
      {"carriage\rreturn", "\"carriage\rreturn\""},
  };
  for (const auto& c : cases) {
    test::TestRun run;
    run.start();
    run.shared->record_encounter(Encounter{c.species, "5"}, "gave up, \"twice\"");
    std::string csv = run.data.read("encounters.csv");
    // The action needs quoting too: gave up, "twice" is written as "gave up, ""twice""". Comparing
    // the end of the file leaves out the header and the changing time.
    std::string tail = std::string(",") + c.written + ",5,0,0,,,\"gave up, \"\"twice\"\"\"\r\n";
    EXPECT_TRUE(csv.ends_with(tail)) << csv;
  }
}

}  // namespace
}  // namespace quarv
