/*
 * Exercises the pieces of the quarving loop against a scripted desktop, frontend and loopback web
 * servers, and checks what they click, print, post, write and leave behind. Tests set a TestRun's
 * options and config first, then call start(), and use its shared state and context after that.
 * Picture tests paint a scene, show it on the desktop and schedule later changes on a virtual
 * clock; the suites with Threads in their name go without that clock and wait with a limit
 * instead. What one step of the loop leaves for the next lives in LoopKept, so several tests seed
 * its fields and read them back. LinkedRun, Judged and Idle bundle the usual setups for a website
 * link, an encounter in hand and the time between battles.
 */
#include "run/quarver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/files.h"
#include "base/util.h"
#include "image/calibrate.h"
#include "image/layout.h"
#include "image/picture.h"
#include "run/pass.h"
#include "support/discord_hook.h"
#include "support/eventually.h"
#include "support/loopback_server.h"
#include "support/menu_scenes.h"
#include "support/re_matcher.h"
#include "support/scene_ocr.h"
#include "support/scene_painter.h"
#include "support/scoped_env.h"
#include "support/scripted_game.h"
#include "support/test_run.h"
#include "support/thread_names.h"
#include "support/virtual_clock.h"
#include "vision/vision.h"

namespace quarv {
namespace {
namespace fs = std::filesystem;

// The server's address with an empty path, the form in which Out takes the website's base and in
// which a link's base is compared.
std::string base_of(const test::LoopbackServer& server) { return server.url(""); }

// The texts of the notes the website log received.
std::vector<std::string> notes(const test::LoopbackServer& server) {
  std::vector<std::string> texts;
  for (const auto& r : server.requests()) {
    // A body holds "lines", an array of arrays with the kind at index 1 and the text at index 2.
    // The request's target is not looked at, so this fits servers that receive log posts and
    // nothing else; logged_lines is the one that picks by target.
    Json body = Json::parse(r.body);
    for (const Json& line : body["lines"])
      if (line[1] == "note") texts.push_back(line[2].get<std::string>());
  }
  return texts;
}

// The version is compared with the file's content after blanks and line ends are cut off: "
// 1.2\r\n" counts as 1.2, so there is no note and the file keeps its exact bytes. "1.1\n" differs,
// so the note names both versions and the file is rewritten as a bare "1.2". Blank or undecodable
// content is treated like a missing file. An empty version leaves everything alone, even an
// existing file.
TEST(QuarverStartThreads, BuildTxtNotesANewVersionOnce) {
  struct Case {
    const char* name;
    std::string version;
    std::optional<std::string> before;  // build.txt's content; none: no file
    std::optional<std::string> note;
    std::optional<std::string> after;
  } cases[] = {
      {"empty version", "", "1.1", std::nullopt, "1.1"},
      {"empty version, no file", "", std::nullopt, std::nullopt, std::nullopt},
      {"same version", "1.2", "1.2", std::nullopt, "1.2"},
      {"same version with blanks and a line end", "1.2", "  1.2\r\n", std::nullopt, "  1.2\r\n"},
      {"no file", "1.2", std::nullopt, "installed: 1.2", "1.2"},
      {"blank file", "1.2", " \n", "installed: 1.2", "1.2"},
      {"not text", "1.2", "\xff\xfe", "installed: 1.2", "1.2"},
      {"another version", "1.2", "1.1\n", "updated: 1.1 → 1.2", "1.2"},
  };
  for (const auto& c : cases) {
    test::LoopbackServer server;
    test::TestRun run;
    // The log is put in place before start(), because the note is made during the start and has to
    // reach this server.
    run.out = std::make_shared<Out>("ab12", "test", base_of(server), "log-token");
    if (c.before) run.data.write("build.txt", *c.before);
    run.options.version = c.version;
    run.start();

    if (c.note) {
      ASSERT_TRUE(server.wait_for_requests(1, 10)) << c.name;
      // Comparing the whole list also shows that the note came once and that no other note came
      // with it.
      EXPECT_EQ(notes(server), std::vector<std::string>{*c.note}) << c.name;
    } else {
      EXPECT_EQ(server.request_count(), 0u) << c.name;
      // A count of zero alone could mean that a note is still waiting to be sent, so the queue has
      // to be empty as well.
      EXPECT_TRUE(run.out->queued().empty()) << c.name;
    }
    EXPECT_EQ(run.data.exists("build.txt"), c.after.has_value()) << c.name;
    if (c.after) {
      EXPECT_EQ(run.data.read("build.txt"), *c.after) << c.name;
    }
  }
}

// A scripted reply for the loopback server. The delay is how long the reply is held back, which
// lets a test play a website that is slow or silent.
test::ScriptedAnswer answer(int status, std::string body, double delay = 0) {
  test::ScriptedAnswer a;
  a.status = status;
  a.body = std::move(body);
  a.delay = delay;
  return a;
}

using test::eventually;

// A run gets a link when it has a key and is not in watch mode. Of the three cases, the first has
// both; the second fails on watch mode in spite of its key, the third on the empty key. Without a
// link current_site() gives null, so the rest of the checks are skipped for those two.
TEST(QuarverStartThreads, TheWebsiteLinkNeedsAKeyAndNoWatch) {
  test::LoopbackServer server;
  server.set_default(answer(200, "{}"));
  // The address is given with two slashes at its end, while the link's base is expected to equal
  // the address without them: the trailing slashes have to be cut off, or request targets would
  // start with extra ones.
  test::ScopedEnv site("QUARV_SITE", server.url("//"));
  struct Case {
    const char* key;
    bool watch;
    bool linked;
  } cases[] = {{"device-key", false, true}, {"device-key", true, false}, {"", false, false}};
  for (const auto& c : cases) {
    test::TestRun run;
    run.desktop->set_machine_name("DESK-7 (Test)");
    run.options.site_key = c.key;
    run.options.watch = c.watch;
    run.options.version = "1.2";
    run.start();
    std::shared_ptr<Site> link = run.shared->current_site();
    ASSERT_EQ(link != nullptr, c.linked) << c.key << c.watch;
    if (!link) continue;
    EXPECT_EQ(link->token, "device-key");
    EXPECT_EQ(link->build, "1.2");
    EXPECT_EQ(link->base, server.url(""));
    EXPECT_EQ(link->label, "DESK-7 (Test)");
    EXPECT_EQ(link->kind, "test");
    EXPECT_FALSE(link->stop);

    // The link shows its pairing code through the run's frontend.
    link->set_code("K7Q2");
    // An empty code takes the shown one away: the frontend is told "no code" as nullopt, not as an
    // empty text.
    link->set_code("");
    EXPECT_EQ(run.frontend->codes(), (std::vector<std::optional<std::string>>{"K7Q2", std::nullopt}));
    // Ends the link while the run and the server are still there, before the next case starts a
    // new one.
    run.shared->shutdown();
  }
}

// A run linked to the website at the server, which pairs it with "K7Q2" and
// holds every poll after the first `polls` answers.
struct LinkedRun {
  // Members are destroyed in reverse order: the run goes first, then the environment variable,
  // then the server that the run's threads talk to. The variable is optional because its value
  // needs the server's address, so the constructor body sets it, before start() reads it.
  test::LoopbackServer server;
  std::optional<test::ScopedEnv> env;
  test::TestRun run;

  explicit LinkedRun(std::vector<std::string> polls, double held = 30) {
    server.push("/api/device/start", answer(200, R"({"code": "K7Q2"})"));
    for (auto& body : polls) server.push("/api/device/poll", answer(200, std::move(body)));
    // Whatever has no pushed answer left gets this one. With the usual 30 a later poll stays open,
    // so the link neither receives more commands nor asks again in quick succession.
    server.set_default(answer(200, "{}", held));
    env.emplace("QUARV_SITE", server.url(""));
    run.options.site_key = std::string(43, 'k');
    run.options.paused = true;
    run.start();
  }
  // The bodies of the requests to the target.
  std::vector<Json> sent(const std::string& target) const {
    // A request without a body gives a null entry and is not parsed, so the list has as many
    // entries as there were requests to the target.
    std::vector<Json> bodies;
    for (const auto& r : server.requests())
      if (r.target == target) bodies.push_back(r.body.empty() ? Json() : Json::parse(r.body));
    return bodies;
  }
};

// Follows a link through its whole life: the start request brings the pairing code, the first poll
// brings a takeover, the new state is uploaded, and shutdown() ends the threads. This has to hold
// both when the website answers and when it goes silent right after those first two answers.
TEST(QuarverStartThreads, ALinkedRunPairsTakesCommandsAndEndsItsThreadsAtTheStop) {
  struct Case {
    const char* name;
    bool answering;  // else the website holds every request but the first ones
  } cases[] = {{"an answering website", true}, {"a website that stops answering", false}};
  for (const auto& c : cases) {
    // With an answering website the default comes at once and the next line holds just the later
    // polls. With a silent one the state upload and the stop request are held for 30 as well, so
    // the shutdown has to manage without their answers.
    LinkedRun linked({R"({"commands": [{"cmd": "takeover"}]})"}, c.answering ? 0 : 30);
    if (c.answering) linked.server.set_default("/api/device/poll", answer(200, "{}", 30));
    test::TestRun& run = linked.run;
    // Text for the failure messages: every request so far with its target and the first 60
    // characters of its body, which shows how far the link got.
    auto targets = [&] {
      std::string t;
      for (auto& r : linked.server.requests()) t += r.target + " " + r.body.substr(0, 60) + "\n";
      return t;
    };
    ASSERT_TRUE(eventually([&] { return run.shared->remote.load(); })) << c.name << targets();
    EXPECT_EQ(run.frontend->codes(), (std::vector<std::optional<std::string>>{"K7Q2"})) << c.name;
    // The takeover's state goes out through the uploader.
    ASSERT_TRUE(eventually([&] {
      // The newest state is the one looked at, since states from before the takeover, with
      // "remote" still false, may have been uploaded first.
      auto states = linked.sent("/api/device/state");
      return !states.empty() && states.back()["remote"] == true;
    })) << c.name << targets();

#ifndef _WIN32
    // Both threads have to be running before the stop, otherwise the later check that they let go
    // of the link would pass without proving anything.
    auto names = test::thread_names();
    for (const char* name : {"website", "website-send"})
      EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << c.name << ": " << name;
#endif

    // This copy keeps the link alive after the shutdown so its use count can be read. The copy
    // counts as one and the stop request's thread may hold another, which is why a count of up to
    // 2 means that the two website threads are done.
    std::shared_ptr<Site> site = run.shared->current_site();
    auto begun = std::chrono::steady_clock::now();
    run.shared->shutdown();
    // The two website threads let go of the link (the stop request's own
    // thread may still hold it while the website is silent), both within
    // 1.5 s of the stop: a silent website costs the shutdown its 1.5 s wait
    // for the stop request, after which they are long gone.
    EXPECT_TRUE(eventually([&] { return site.use_count() <= 2; }, 5)) << c.name;
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    // An answering website must not cost the shutdown its full 1.5 s wait. A silent one costs that
    // wait, and 2.5 leaves a second on top for the threads to end.
    EXPECT_LT(took, c.answering ? 1.5 : 2.5) << c.name;
    // The stop request has to arrive even when nobody answers it, so the website learns that the
    // run is over.
    EXPECT_TRUE(eventually([&] { return !linked.sent("/api/device/stop").empty(); })) << c.name;
  }
}

// --- the website's commands

using Lines = std::vector<std::string>;

// Battle commands are not carried out by the handler: they go into the queue whole, with name and
// seq, and each bumps the wake counter so that a waiting loop notices. A "shot" is different, as
// it just raises a flag: after six commands and one shot the counter stands at 6, not 7. None of
// them prints a line or publishes a state.
TEST(QuarverSiteCommand, BattleCommandsAreQueuedInOrderWithAWakeEach) {
  test::TestRun run;
  run.start();
  SharedState& s = *run.shared;
  auto handle = [&](Json command) { quarver::handle_site_command(run.shared, command); };
  // "move" comes twice and both stay: the queue neither merges equal commands nor reorders them.
  for (const char* cmd : {"move", "ball", "move", "pp", "run", "heal"})
    handle(Json{{"cmd", cmd}, {"name", std::string("for ") + cmd}, {"seq", 1}});
  handle(Json{{"cmd", "shot"}});

  ASSERT_EQ(s.commands.size(), 6u);
  EXPECT_EQ(s.commands[0], (Json{{"cmd", "move"}, {"name", "for move"}, {"seq", 1}}));
  EXPECT_EQ(s.commands[1]["cmd"], "ball");
  EXPECT_EQ(s.commands[5]["cmd"], "heal");
  EXPECT_EQ(s.wake.value(), 6u);
  EXPECT_TRUE(s.shot_requested);
  EXPECT_TRUE(run.frontend->lines().empty());
  EXPECT_TRUE(run.frontend->states().empty());
}

TEST(QuarverSiteCommand, TakeoverAndResumeHandTheRunOverAndBack) {
  test::TestRun run;
  run.options.paused = true;
  run.start();
  SharedState& s = *run.shared;
  auto handle = [&](Json command) { quarver::handle_site_command(run.shared, command); };
  // Neither is anything while the run is already where it would put it.
  handle(Json{{"cmd", "resume"}});
  EXPECT_FALSE(s.remote);
  EXPECT_FALSE(s.running);

  handle(Json{{"cmd", "move"}, {"name", "Tackle"}});
  handle(Json{{"cmd", "run"}});
  // The takeover empties the queue, so the two commands sent before it are not played once the
  // website is in charge. Its own bump brings the wake counter to 3: one for "move", one for
  // "run", one for the takeover.
  handle(Json{{"cmd", "takeover"}});
  EXPECT_TRUE(s.remote);
  EXPECT_FALSE(s.running);
  EXPECT_TRUE(s.commands.empty());
  EXPECT_EQ(s.wake.value(), 3u);
  ASSERT_EQ(run.frontend->states().size(), 1u);
  EXPECT_EQ(run.frontend->states()[0]["remote"], true);
  // A second takeover finds the website in charge already and does nothing. That is why the
  // counter goes from 3 to just 4 with the resume, and why there is one pair of lines,
  // notifications and states instead of two.
  handle(Json{{"cmd", "takeover"}});

  handle(Json{{"cmd", "resume"}});
  EXPECT_FALSE(s.remote);
  // The run began paused, and the resume sets it running: handing back means carrying on, not
  // returning to the state before the takeover.
  EXPECT_TRUE(s.running);
  EXPECT_EQ(s.wake.value(), 4u);
  EXPECT_EQ(run.frontend->lines(),
            (Lines{"", "<< taken over from the website", "", ">> handed back from the website: quarving"}));
  EXPECT_EQ(run.desktop->record().notifications,
            (std::vector<NotifyKind>{NotifyKind::Paused, NotifyKind::Quarving}));
  ASSERT_EQ(run.frontend->states().size(), 2u);
  EXPECT_EQ(run.frontend->states()[1]["running"], true);
}

TEST(QuarverSiteCommand, ALoginSaysTheCodeIsSpent) {
  const std::string desktop_line =
      "  (website: a browser logged in with the code, so it's spent: Ctrl+Shift+N for a new one. Wasn't you? "
      "Ctrl+Shift+L logs every browser out)";
  EXPECT_EQ(desktop_line.size(), 138u);
  // The line for a desktop with a keyboard names the two hotkeys; the one for a touch device names
  // none and sends the user to the app. The notification and the browser login count are the same
  // for both.
  for (bool touch : {false, true}) {
    test::TestRun run;
    run.desktop->set_touch(touch);
    run.start();
    quarver::handle_site_command(run.shared, Json{{"cmd", "login"}});
    EXPECT_EQ(run.frontend->lines(),
              Lines{touch ? "  (website: a browser logged in with the code, so it's spent. Wasn't you? Log out "
                            "browsers in the app)"
                          : desktop_line});
    EXPECT_EQ(run.desktop->record().notifications, std::vector<NotifyKind>{NotifyKind::BrowserLogin});
    EXPECT_EQ(run.desktop->record().browser_logins, 1);
  }
}

TEST(QuarverSiteCommand, WhatIsNoCommandOrComesForAGoneRunIsDropped) {
  test::TestRun run;
  run.start();
  SharedState& s = *run.shared;
  // Well-formed JSON that is no command: an array, a bare text, null, an object without "cmd", a
  // "cmd" that is a number or an array, and an unknown and an empty name. The handler has to check
  // the type before it reads a value, and must drop these without a wake bump, or the loop would
  // wake for nothing.
  for (const char* text : {R"([{"cmd": "move"}])", R"("takeover")", "null", R"({"name": "Tackle"})",
                           R"({"cmd": 5})", R"({"cmd": ["takeover"]})", R"({"cmd": "dance"})", R"({"cmd": ""})"})
    quarver::handle_site_command(run.shared, Json::parse(text));
  EXPECT_TRUE(s.commands.empty());
  EXPECT_FALSE(s.remote);
  EXPECT_EQ(s.wake.value(), 0u);
  EXPECT_TRUE(run.frontend->lines().empty());
  EXPECT_TRUE(run.desktop->record().notifications.empty());

  std::weak_ptr<SharedState> gone = run.shared;
  run.shared.reset();
  // The context holds a strong pointer to the shared state as well, so both have to go before the
  // weak one expires. The handler takes a weak pointer, so a command that arrives late finds the
  // run gone and does not keep it alive.
  run.ctx = RunContext{};
  ASSERT_TRUE(gone.expired());
  quarver::handle_site_command(gone, Json{{"cmd", "takeover"}});
  EXPECT_TRUE(run.frontend->lines().empty());
}

TEST(QuarverStart, OptionsSetTheStartingValues) {
  test::VirtualClock clock;
  // The clock is moved on before the start, so last_click has to be taken from the time of the
  // start and cannot pass by being left at the clock's beginning.
  clock.advance(30);
  test::TestRun plain;
  // A webhook of blanks counts as none; the second run's address has a blank on either side and
  // must come out trimmed. The reskin and gradient setting is off in both configs, so auto_catch
  // holds just the rules written here. The "targets" rule for Mew does not go in: a target is held
  // for the user, not caught.
  plain.config = test::test_config(R"({"webhook": " \t ", "targets": [{"species": "Mew"}],
                                      "notify": [{"species": "Eevee"}], "catch_reskin_gradient": false})");
  plain.options.calibrate = true;
  plain.start();
  const SharedState& s = *plain.shared;
  EXPECT_TRUE(s.running);
  EXPECT_FALSE(s.stop || s.remote || s.in_battle || s.stop_after_encounter || s.debug_run_pending ||
               s.recalibrate || s.shot_requested);
  EXPECT_EQ(s.wake.value(), 0u);
  EXPECT_EQ(s.webhook.url, "");
  EXPECT_EQ(s.platform, plain.desktop->info());
  EXPECT_EQ(s.status.phase, "waiting");
  EXPECT_FALSE(plain.out->debug_shots);

  const RunContext& ctx = plain.ctx;
  EXPECT_EQ(ctx.shared, plain.shared);
  EXPECT_EQ(ctx.desktop, plain.desktop);
  EXPECT_EQ(ctx.platform, plain.desktop->info());
  EXPECT_EQ(ctx.auto_catch, (std::vector<Rule>{Json::object({{"species", "Eevee"}})}));
  EXPECT_EQ(ctx.calibration_path, plain.data.path() / "calibration.json");
  EXPECT_EQ(ctx.screen_key, "");
  EXPECT_EQ(ctx.calibration, Calibration{});
  EXPECT_FALSE(ctx.calibrated);
  EXPECT_DOUBLE_EQ(ctx.last_click, util::now_seconds());
  EXPECT_DOUBLE_EQ(ctx.last_refocus_note, 0);
  EXPECT_TRUE(ctx.calibrate_next);
  EXPECT_FALSE(ctx.roblox_gone);

  test::TestRun other;
  other.config = test::test_config(R"({"webhook": " https://discord.test/hook ", "targets": [{"species": "Mew"}],
                                      "catch_reskin_gradient": false})");
  other.options.paused = true;
  other.options.debug = true;
  other.options.practice = 3;
  other.options.count = 12;
  other.start();
  EXPECT_FALSE(other.shared->running);
  EXPECT_EQ(other.shared->practice_left, 3u);
  // The count goes on from the option: the next encounter is counted on top of these 12.
  EXPECT_EQ(other.shared->status.count, 12u);
  EXPECT_EQ(other.shared->webhook.url, "https://discord.test/hook");
  EXPECT_TRUE(other.out->debug_shots);
  // With no catch rules of its own, a debug run catches anything.
  EXPECT_EQ(other.ctx.auto_catch, (std::vector<Rule>{Json::object({{"species", "any"}})}));
  EXPECT_FALSE(other.ctx.calibrate_next);
}

// The expected list is built from the run's own config after the start. So the catch-all rule has
// to go into the context's auto_catch, behind the configured rules, and not into the config
// itself. The rules must not be empty, or "after the others" would be met by a list of one.
TEST(QuarverStart, DebugAddsTheCatchAllRuleAfterTheOthers) {
  test::TestRun run;
  run.options.debug = true;
  run.start();
  std::vector<Rule> expected = run.shared->config.notify;
  ASSERT_FALSE(expected.empty());
  expected.push_back(Json::object({{"species", "any"}}));
  EXPECT_EQ(run.ctx.auto_catch, expected);
}

// ---- Calibration ----

// The painted battle, its layout a little off the plain scaling in a way the
// Mute button nearly agrees with, and the fit measured on it.
struct CalibrationScene {
  // Painted 3% wider and 3% flatter than the plain scaling, and shifted by -3 and 2. The order of
  // the members matters: mute is read from the painted layout and fit is measured from both, so
  // they have to be built first.
  test::Painted painted = [] {
    test::BattleScene s;
    s.fit = {1.03, 0.97, -3, 2, {}, 0};
    return test::paint_battle(s);
  }();
  PixelRect mute = painted.layout.mute;
  Calibration fit = calibrate::fit_from_frame(painted.frame, mute).value();
};

// A test run looking at a 2560x1440 screen, calibrated with `in_use` or not at all.
void look_at_screen(test::TestRun& run, const std::optional<Calibration>& in_use) {
  // The screen is selected first and the calibration set after it, so the values the test asks for
  // are the ones that stand. With no calibration given the context gets the default one, marked as
  // not calibrated.
  vision::select_screen(run.ctx, 2560, 1440);
  run.ctx.calibrated = in_use.has_value();
  run.ctx.calibration = in_use.value_or(Calibration{});
}

// The fit saved for this screen, or none when the file has no entry for it, which is how the tests
// see that nothing was written.
std::optional<Calibration> written_fit(const test::TestRun& run) {
  Json file = util::load_json_object(run.ctx.calibration_path);
  if (!file.contains("2560x1440")) return std::nullopt;
  return layout::read_entry(file["2560x1440"]);
}

// Built from the measured fit rather than from the painted 1.03 and 0.97, because a measurement in
// whole pixels need not give back exactly those values.
std::string calibrated_line(const Calibration& c) {
  return fmt::format("  calibrated for this 2560x1440 screen: {:.3f} across, {:.3f} down, within {:.0f} px", c.sx,
                     c.sy, c.within_px);
}

// What is printed when a fit is held back: the new scales next to those in use, and the Mute
// button the fit was measured with, as its top left corner and its size.
std::string pending_line(const Calibration& fit, const Calibration& in_use, PixelRect mute) {
  return fmt::format(
      "    a fit of {:.3f} across, {:.3f} down (the saved one's {:.3f}, {:.3f}): kept till another agrees, the Mute "
      "button at ({}, {}) {}x{}",
      fit.sx, fit.sy, in_use.sx, in_use.sy, mute.x0, mute.y0, mute.width(), mute.height());
}

// A fit is adopted at once when the screen has no calibration or the change is small: 5% off
// passes. At 10% off it is held as pending_fit and the calibration in use stays, unless a fit
// already pending is close to it: 0.015 away agrees, 0.05 does not. An adopted fit that moves
// nothing by more than 0.003 is taken without a line.
TEST(QuarverCalibrate, AdoptsAFitUnlessItChangesMuchWithNoSecondToAgree) {
  const CalibrationScene scene;
  const Calibration& m = scene.fit;
  using Change = std::function<Calibration(Calibration)>;
  // Each helper makes a function that alters the measured fit, so the cases describe distances
  // from it whatever its exact numbers are. The change is applied to the calibration in use: with
  // sx_by(0.9) the new fit comes out about 11% wider than the one in use, since 1 / 0.9 is 1.11.
  auto sx_by = [](double f) -> Change { return [f](Calibration c) { c.sx *= f; return c; }; };
  auto sy_by = [](double f) -> Change { return [f](Calibration c) { c.sy *= f; return c; }; };
  auto moved = [](double dx) -> Change { return [dx](Calibration c) { c.dx += dx; return c; }; };
  auto sx_plus = [](double d) -> Change { return [d](Calibration c) { c.sx += d; return c; }; };
  enum Outcome { Reported, Silent, Pending };
  struct Case {
    const char* what;
    std::optional<Change> in_use;   // of the measured fit; none: not calibrated
    std::optional<Change> pending;  // of the measured fit
    Outcome outcome;
  } cases[] = {
      {"not calibrated", std::nullopt, std::nullopt, Reported},
      {"sx 5% off", sx_by(1.05), std::nullopt, Reported},
      {"dx 0.004 off", moved(0.004), std::nullopt, Reported},
      {"nothing moved by more than 0.003", moved(0.002), std::nullopt, Silent},
      {"sy 10% off", sy_by(1.1), std::nullopt, Pending},
      {"sx 10% off", sx_by(0.9), std::nullopt, Pending},
      {"sy 10% off, a pending fit 0.015 away agrees", sy_by(1.1), sx_plus(0.015), Reported},
      {"sy 10% off, a pending fit 0.05 away does not", sy_by(1.1), sx_plus(0.05), Pending},
      {"not calibrated: a pending fit is dropped", std::nullopt, sx_plus(0.3), Reported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestRun run;
    run.start();
    std::optional<Calibration> in_use;
    if (c.in_use) in_use = (*c.in_use)(m);
    look_at_screen(run, in_use);
    if (c.pending) run.ctx.pending_fit = (*c.pending)(m);

    bool adopted = quarver::calibrate(run.ctx, scene.painted.frame, scene.mute, false);

    EXPECT_EQ(adopted, c.outcome != Pending);
    if (c.outcome == Pending) {
      EXPECT_EQ(run.frontend->lines(), std::vector<std::string>{pending_line(m, *in_use, scene.mute)});
      EXPECT_EQ(run.ctx.pending_fit, m) << "the new fit replaces the one pending";
      EXPECT_EQ(run.ctx.calibration, *in_use);
      // A fit that is merely pending must not reach the file, or the next start would take it for
      // an agreed one.
      EXPECT_EQ(written_fit(run), std::nullopt);
      continue;
    }
    EXPECT_EQ(run.frontend->lines(),
              c.outcome == Reported ? std::vector<std::string>{calibrated_line(m)} : std::vector<std::string>{});
    EXPECT_EQ(run.ctx.pending_fit, std::nullopt);
    EXPECT_EQ(run.ctx.calibration, m);
    EXPECT_TRUE(run.ctx.calibrated);
    std::optional<Calibration> written = written_fit(run);
    ASSERT_TRUE(written);
    Calibration from_file = m;
    // The file keeps the scales and shifts but not within_px, so an entry read back has 0 there
    // whatever was measured.
    from_file.within_px = 0;
    EXPECT_EQ(*written, from_file);
    EXPECT_TRUE(run.desktop->record().pictures.empty()) << "pictures are kept only when forced";
  }
}

// The same frame is measured twice. The first fit is 10% away from the calibration in use and is
// left pending; the second equals the pending one, so the two agree and the change goes through.
// One odd measurement therefore cannot overturn a good calibration.
TEST(QuarverCalibrate, ALargeChangeIsAdoptedWhenTheNextFitAgrees) {
  const CalibrationScene scene;
  test::TestRun run;
  run.start();
  Calibration in_use = scene.fit;
  in_use.sy *= 1.1;
  look_at_screen(run, in_use);

  EXPECT_FALSE(quarver::calibrate(run.ctx, scene.painted.frame, scene.mute, false));
  EXPECT_TRUE(quarver::calibrate(run.ctx, scene.painted.frame, scene.mute, false));
  EXPECT_EQ(run.frontend->lines(),
            (std::vector<std::string>{pending_line(scene.fit, in_use, scene.mute), calibrated_line(scene.fit)}));
  EXPECT_EQ(run.ctx.calibration, scene.fit);
  EXPECT_EQ(run.ctx.pending_fit, std::nullopt);

  // A frame it cannot measure changes nothing and says nothing.
  test::BattleScene overworld;
  // With the menu buttons and the enemy's box hidden nothing is left to measure, although the Mute
  // button's place is still handed in. The call is forced, yet it has to fail without a word and
  // leave both the calibration and the pending fit, set just below, as they were.
  overworld.buttons.fill(test::Place::hidden());
  overworld.enemy_box = test::Place::hidden();
  test::Painted nothing = test::paint_battle(overworld);
  run.ctx.pending_fit = in_use;
  EXPECT_FALSE(quarver::calibrate(run.ctx, nothing.frame, nothing.layout.mute, true));
  EXPECT_EQ(run.frontend->lines().size(), 2u);
  EXPECT_EQ(run.ctx.pending_fit, in_use);
  EXPECT_EQ(run.ctx.calibration, scene.fit);
}

TEST(QuarverCalibrate, ForceWritesReportsAndKeepsTheDrawnLayout) {
  const CalibrationScene scene;
  // Without a store the desktop does not take the picture, and it is saved in the data folder.
  // With one, the name the desktop gives is what the printed line shows.
  for (std::optional<std::string> desktop_store : {std::optional<std::string>{}, {"the phone's gallery"}}) {
    SCOPED_TRACE(desktop_store.value_or("the data folder"));
    test::TestRun run;
    run.desktop->set_picture_answer(desktop_store);
    run.start();
    Calibration in_use = scene.fit;
    in_use.sx *= 1.2;  // a large change, and force adopts it all the same
    look_at_screen(run, in_use);
    run.ctx.pending_fit = in_use;
    run.data.write("calibration.json", "{\n \"800x600\": {\"fit\":[1,1,0,0]}\n}\n");

    EXPECT_TRUE(quarver::calibrate(run.ctx, scene.painted.frame, scene.mute, true));

    EXPECT_EQ(run.ctx.calibration, scene.fit);
    EXPECT_EQ(run.ctx.pending_fit, std::nullopt);
    Calibration from_file = scene.fit;
    from_file.within_px = 0;
    EXPECT_EQ(written_fit(run), from_file);
    EXPECT_TRUE(run.data.read("calibration.json").starts_with("{\n \"800x600\": {\"fit\":[1,1,0,0]},\n \"2560x1440\": "))
        << "other screens' entries stay as they were";

    // The layout drawn on the frame, offered to the desktop, else saved in "debug".
    auto offered = run.desktop->record().pictures;
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].folder, "debug");
    EXPECT_EQ(offered[0].label, "calibration");
    Result<Frame> drawn = picture::decode_png(offered[0].png);
    ASSERT_TRUE(drawn);
    // The expected picture is drawn from the scene's own fit and Mute button, so equal pixels show
    // that the new layout was drawn and not the one that was in use, which is 20% wider.
    Frame expected = picture::draw_layout(scene.painted.frame, Layout(scene.fit, scene.mute));
    EXPECT_EQ(drawn->width, expected.width);
    EXPECT_TRUE(drawn->pixels == expected.pixels);
    std::string where = desktop_store.value_or("");
    if (!desktop_store) {
      std::error_code ec;
      // An iterator equal to the default one means an empty folder. Its first entry is taken as
      // the saved picture, whose bytes have to be the same PNG that the desktop was offered.
      fs::directory_iterator saved(run.data.path() / "debug", ec);
      ASSERT_FALSE(ec);
      ASSERT_NE(saved, fs::directory_iterator());
      where = files::utf8(saved->path());
      EXPECT_TRUE(where.ends_with("-calibration.png")) << where;
      EXPECT_EQ(files::read(saved->path()).value(), std::string(offered[0].png.begin(), offered[0].png.end()));
    }
    EXPECT_EQ(run.frontend->lines(),
              (std::vector<std::string>{
                  calibrated_line(scene.fit),
                  fmt::format("  the layout is drawn on {}: the boxes should sit on the game's", where)}));
  }
}

TEST(QuarverCalibrateThreads, TheDrawnLayoutGoesToTheWebsiteLogWithDebugShots) {
  const CalibrationScene scene;
  test::LoopbackServer server;
  test::TestRun run;
  run.out = std::make_shared<Out>("ab12", "test", base_of(server), "log-token");
  run.start();
  look_at_screen(run, std::nullopt);
  EXPECT_TRUE(quarver::calibrate(run.ctx, scene.painted.frame, scene.mute, false));
  // Makes the second call meet an uncalibrated screen again. Otherwise it would measure the fit
  // already in use, which moves nothing and counts as a silent adoption. The first call, made with
  // debug_shots off, must send no picture; the list below therefore has one caption and not two.
  run.ctx.calibrated = false;
  run.out->debug_shots = true;
  EXPECT_TRUE(quarver::calibrate(run.ctx, scene.painted.frame, scene.mute, false));

  // Only the second: the picture is not forced through.
  ASSERT_TRUE(server.wait_for_requests(1, 10));
  std::vector<std::string> captions;
  for (const auto& r : server.requests())
    if (r.target == "/api/device/log/shot") captions.push_back(Json::parse(r.body)["caption"]);
  EXPECT_EQ(captions, std::vector<std::string>{"calibrated for 2560x1440: the boxes should sit on the game's"});
}

// ---- Agreeing on box readings ----

Encounter reading(std::string species, std::string level, std::string reskin = "", std::string gradient = "",
                  std::string status = "") {
  // The order is that of Encounter's members. The marks shiny, tint and owned stay unset here, and
  // the cases that need them set them afterwards.
  return {std::move(species), std::move(level), std::move(reskin), std::move(gradient), std::move(status)};
}

// The readings kept as the box watch keeps them.
std::vector<Encounter> kept(const std::vector<Encounter>& taken) {
  std::vector<Encounter> readings;
  for (const Encounter& r : taken) quarver::keep_reading(readings, r);
  return readings;
}

// Readings are listed oldest first, and agreement looks back from the newest through those of the
// same species with no contradicting level. The two newest being twins is enough; otherwise four
// in a row are needed. Each text is then settled by vote: Sun, Sunny, Sun, Sunny is two each, so
// the longer Sunny wins, while a fifth reading of Sun makes it three to two and Sun wins. An
// unread level or "?" gives way to a read value.
TEST(QuarverAgreement, ReadingsAgreeWhenTwinsOrFourInARow) {
  // Marks do not stand in the way of agreement: the two newest readings of the case that uses
  // these are twins although just one has the tint. Once agreed, a mark seen in one reading of the
  // run is enough to set it, since a mark can easily be missed in a single look.
  Encounter shiny_older = reading("Eevee", "5");
  shiny_older.shiny = true;
  shiny_older.owned = true;
  Encounter tinted = reading("Eevee", "5", "Sun");
  tinted.tint = true;
  struct Case {
    const char* what;
    std::vector<Encounter> readings;
    std::optional<Encounter> agreed;
  } cases[] = {
      {"one reading", {reading("Pidgey", "7")}, std::nullopt},
      {"an identical pair", {reading("Pidgey", "7"), reading("Pidgey", "7")}, reading("Pidgey", "7")},
      {"a pair whose status differs", {reading("Pidgey", "7", "", "", "SLP"), reading("Pidgey", "7")}, std::nullopt},
      {"level 5, then none: the level stays 5", {reading("Eevee", "5"), reading("Eevee", "")}, reading("Eevee", "5")},
      {"levels 5 and 6 break the run", {reading("Eevee", "6"), reading("Eevee", "5")}, std::nullopt},
      {"three alternating reskins are not enough",
       {reading("Eevee", "5", "Sun"), reading("Eevee", "5", "Sunny"), reading("Eevee", "5", "Sun")}, std::nullopt},
      {"four alternating reskins: a tie goes to the longer",
       {reading("Eevee", "5", "Sun"), reading("Eevee", "5", "Sunny"), reading("Eevee", "5", "Sun"),
        reading("Eevee", "5", "Sunny")},
       reading("Eevee", "5", "Sunny")},
      {"five alternating reskins: the more frequent",
       {reading("Eevee", "5", "Sun"), reading("Eevee", "5", "Sunny"), reading("Eevee", "5", "Sun"),
        reading("Eevee", "5", "Sunny"), reading("Eevee", "5", "Sun")},
       reading("Eevee", "5", "Sun")},
      {"equal counts and lengths: the first seen",
       {reading("Eevee", "5", "Icy"), reading("Eevee", "5", "Ice"), reading("Eevee", "5", "Icy"),
        reading("Eevee", "5", "Ice")},
       reading("Eevee", "5", "Icy")},
      {"another species breaks the run: the Sun before it does not count",
       {reading("Eevee", "5", "Sun"), reading("Rattata", "5"), reading("Eevee", "5", "Sunny"),
        reading("Eevee", "5", "Sun"), reading("Eevee", "5", "Sunny"), reading("Eevee", "5", "Sun")},
       reading("Eevee", "5", "Sunny")},
      {"reskins ?, ?, a name, ?: the name",
       {reading("Eevee", "5", "?"), reading("Eevee", "5", "?"), reading("Eevee", "", "Sunny"),
        reading("Eevee", "5", "?")},
       reading("Eevee", "5", "Sunny")},
      {"every reskin ?", {reading("Eevee", "5", "?"), reading("Eevee", "5", "?")}, reading("Eevee", "5", "?")},
      {"no reskin anywhere",
       {reading("Eevee", "5"), reading("Eevee", "", "", "", "PAR"), reading("Eevee", "5"), reading("Eevee", "")},
       reading("Eevee", "5")},
      {"twins with an unread gradient take the name an older reading has",
       {reading("Eevee", "5", "", "Aurora"), reading("Eevee", "5", "", "?"), reading("Eevee", "5", "", "?")},
       reading("Eevee", "5", "", "Aurora")},
      {"a status left empty by the majority stays empty",
       {reading("Eevee", "5", "", "", "SLP"), reading("Eevee", "5"), reading("Eevee", "5", "", "", "PAR"),
        reading("Eevee", "5")},
       reading("Eevee", "5")},
      {"marks from any reading of the run", {shiny_older, tinted, reading("Eevee", "5", "Sun")},
       [] {
         Encounter e = reading("Eevee", "5", "Sun");
         e.shiny = e.tint = e.owned = true;
         return e;
       }()},
      {"the newest without a name", {reading("", "5"), reading("", "5")}, std::nullopt},
      // Kept: the last eight, whose Sun and Sunny tie; all nine would give Sun.
      {"nine readings: the oldest goes",
       {reading("Eevee", "5", "Sun"), reading("Eevee", "5", "Sun"), reading("Eevee", "5", "Sunny"),
        reading("Eevee", "5", "Sun"), reading("Eevee", "5", "Sunny"), reading("Eevee", "5", "Sun"),
        reading("Eevee", "5", "Sunny"), reading("Eevee", "5", "Sun"), reading("Eevee", "5", "Sunny")},
       reading("Eevee", "5", "Sunny")},
  };
  for (const Case& c : cases) {
    std::vector<Encounter> readings = kept(c.readings);
    // keep_reading caps the list at eight, so a long battle can neither grow it without end nor
    // let very old readings outvote new ones.
    EXPECT_EQ(readings.size(), std::min<std::size_t>(c.readings.size(), 8)) << c.what;
    EXPECT_EQ(quarver::agreed_encounter(readings), c.agreed) << c.what;
  }
}

// The fallback for a box whose name won't read. It needs three readings, the newest three not
// contradicting each other, something in the newest to go by, and more than 4 s since the first
// nameless one; exactly 4 s is too short. A named reading restarts the time: with one at 1 s, the
// readings at 2, 3 and 4.5 s span just 2.5 s.
TEST(QuarverAgreement, NamelessReadingsAreHeldOnWhatTheyShowAfterFourSeconds) {
  struct Step {
    Encounter reading;
    double at;
  };
  Encounter marked_nameless = reading("", "12", "Sunny");
  // The marks are treated differently here: shiny is taken from an older reading, while owned
  // counts only when the newest shows it. So the expected encounter has the older reading's level
  // 12 and shiny, but not owned.
  marked_nameless.shiny = true;
  marked_nameless.owned = true;
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::optional<Encounter> held;
  } cases[] = {
      {"three alike over more than 4 s",
       {{reading("", "", "Sunny"), 0}, {reading("", "", "Sunny"), 2.5}, {reading("", "", "Sunny"), 4.5}},
       reading("", "", "Sunny")},
      {"three alike over exactly 4 s",
       {{reading("", "", "Sunny"), 0}, {reading("", "", "Sunny"), 2}, {reading("", "", "Sunny"), 4}}, std::nullopt},
      {"two over 5 s", {{reading("", "", "Sunny"), 0}, {reading("", "", "Sunny"), 5}}, std::nullopt},
      {"nothing to go by", {{reading("", ""), 0}, {reading("", ""), 3}, {reading("", ""), 6}}, std::nullopt},
      {"a named reading starts the time again",
       {{reading("", "", "Sunny"), 0}, {reading("Eevee", ""), 1}, {reading("", "", "Sunny"), 2},
        {reading("", "", "Sunny"), 3}, {reading("", "", "Sunny"), 4.5}},
       std::nullopt},
      {"the three newest differ in their reskin",
       {{reading("", "", "Sunny"), 0}, {reading("", "", "Sun"), 2.5}, {reading("", "", "Sunny"), 4.5}},
       std::nullopt},
      {"levels 12 and 13", {{reading("", "12", "?"), 0}, {reading("", "13", "?"), 2.5}, {reading("", "12", "?"), 4.5}},
       std::nullopt},
      {"the level from the older ones, shiny from any, owned from the newest alone",
       {{marked_nameless, 0}, {reading("", "", "Sunny"), 2.5}, {reading("", "", "Sunny"), 4.5}},
       [] {
         Encounter e = reading("", "12", "Sunny");
         e.shiny = true;
         return e;
       }()},
      {"a level alone is something to go by",
       {{reading("", ""), 0}, {reading("", "30"), 2.5}, {reading("", "30"), 4.5}}, reading("", "30")},
      {"the newest must have something to go by",
       {{reading("", "30"), 0}, {reading("", "30"), 2.5}, {reading("", ""), 4.5}}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<Encounter> readings;
    std::optional<double> since;
    std::optional<Encounter> held;
    for (const Step& step : c.steps) {
      quarver::keep_reading(readings, step.reading);
      // The function keeps the start of the nameless spell in `since`, so it has to be called
      // after every reading, also the ones that give nothing. The large offset shows that it goes
      // by the time passed, not by the bare value. A reading with nothing in it still starts the
      // time: in the case with level 30 the first was empty, and the encounter is held at 4.5 s
      // although the level was first seen at 2.5 s.
      held = quarver::nameless_encounter(readings, since, 1'000'000 + step.at);
    }
    EXPECT_EQ(held, c.held) << c.what;
  }
}

// ---- The box watch ----

// Battles on a 1280x720 screen at scale 0.5, cheap to read, under the plain
// fit that the calibration file holds unless `calibrated` is false.
test::BattleScene small_battle() { return test::sized_battle(1280, 720, 0.5); }

void start_battle_run(test::TestRun& run, bool calibrated = true) {
  run.start();
  if (calibrated) {
    // Written after start(), which sets the path, and before the first look, which needs it.
    // Without this entry the watch measures a fit of its own and prints a line for it.
    ASSERT_TRUE(files::write_replacing(run.ctx.calibration_path, R"({"1280x720": {"fit": [1, 1, 0, 0]}})"));
  }
}

// An empty screen: with no Mute button on it a look finds no layout, which is how the loop learns
// that the battle has gone.
const Frame no_battle(1280, 720);

// A pass of the loop that shows the battle on screen now.
OrFlow<std::optional<BoxReading>> watch_box(test::TestRun& run, LoopKept& kept) {
  // The result has two layers. The outer one carries a Flow when the loop has to end, for example
  // on a stop; the inner optional is empty when the watch ended without a reading, because the
  // battle went away or its screen is still settling.
  Look look = vision::look(run.ctx, std::nullopt);
  EXPECT_TRUE(look.layout);
  return quarver::read_encounter(run.ctx, kept, look);
}

std::vector<test::Input> clicks(const test::DesktopRecord& record) {
  std::vector<test::Input> found;
  for (const test::Input& i : record.inputs)
    if (i.kind == test::Input::Kind::Click) found.push_back(i);
  return found;
}

// The same kind of input within a pixel of the point.
bool close_to(const test::Input& done, const test::Input& expected) {
  return done.kind == expected.kind && std::abs(done.at.x - expected.at.x) <= 1 &&
         std::abs(done.at.y - expected.at.y) <= 1;
}

TEST(QuarverReading, TwinReadingsEndTheBoxWatchAtOnce) {
  test::VirtualClock clock;
  test::TestRun run;
  run.options.timings = true;
  start_battle_run(run);
  test::Painted painted = test::paint_battle(small_battle());
  run.desktop->show(painted);
  run.shared->recalibrate = true;  // a fit is forced, and the request is over with the box watch
  LoopKept kept;

  auto watched = watch_box(run, kept);
  ASSERT_TRUE(watched);
  ASSERT_TRUE(*watched);
  const BoxReading& got = **watched;
  EXPECT_EQ(got.encounter, (Encounter{.species = "Pidgey", .level = "7"}));
  // The two equal readings are twins, so the watch ends at the second one without taking a third.
  EXPECT_EQ(got.readings, std::vector<Encounter>(2, got.encounter));
  EXPECT_EQ(got.frame.pixels, painted.frame.pixels);
  EXPECT_EQ(got.layout.mute, painted.layout.mute);
  EXPECT_FALSE(run.shared->recalibrate);
  EXPECT_TRUE(run.desktop->record().inputs.empty());
  EXPECT_EQ(clock.slept(), 0);  // a look with a reading is followed by the next at once
  // Timed from the Mute button's first sighting: each look and reading traced.
  EXPECT_TRUE(run.ctx.timing_from_mute);
  ASSERT_TRUE(got.seen_and_read);
  EXPECT_TRUE(got.seen_and_read->starts_with("0.00 s: ")) << *got.seen_and_read;
  std::vector<std::string> traced = run.frontend->lines_with("    +  0.00  ");
  EXPECT_EQ(traced, (std::vector<std::string>{"    +  0.00  Mute seen", "    +  0.00  read: menu",
                                              "    +  0.00  read: menu", "    +  0.00  read: Pidgey Lv7",
                                              "    +  0.00  read: menu", "    +  0.00  read: Pidgey Lv7 (agrees: done)"}));
}

// After the Mute button appears the box may still be moving, so reading waits for the platform's
// settle time. It does not hold the loop meanwhile: three passes fall within the 0.25 s and come
// back empty with `settling` set and no text recognition done; the fourth finds the time over and
// reads.
TEST(QuarverReading, TheSettleTimeRunsBeforeTheBoxIsRead) {
  test::VirtualClock clock;
  test::TestRun run;
  start_battle_run(run);
  run.ctx.platform.settle = 0.25;
  run.desktop->show(test::paint_battle(small_battle()));
  LoopKept kept;
  for (int pass = 0; pass < 3; ++pass) {
    auto watched = watch_box(run, kept);
    ASSERT_TRUE(watched);
    EXPECT_FALSE(*watched) << pass;
    EXPECT_TRUE(kept.settling);
  }
  EXPECT_EQ(run.desktop->record().ocr_calls, 0);
  auto watched = watch_box(run, kept);
  ASSERT_TRUE(watched && *watched);
  EXPECT_EQ((*watched)->encounter.species, "Pidgey");
}

TEST(QuarverReading, TheBattleIsGoneAfterMoreThanASecondWithoutTheMuteButton) {
  for (double gap : {0.8, 1.2}) {
    SCOPED_TRACE(gap);
    test::VirtualClock clock;
    test::TestRun run;
    start_battle_run(run);
    test::Painted painted = test::paint_battle(small_battle());
    run.desktop->show(painted);
    // The look is taken while the battle is still on screen, and the screen is emptied after it.
    // So the watch begins with a battle and then misses its button for the length of the gap.
    Look look = vision::look(run.ctx, std::nullopt);
    run.desktop->show(no_battle);
    clock.after(gap, [&] { run.desktop->show(painted); });
    run.ctx.calibrate_next = true;
    LoopKept kept;
    kept.settling = true;

    auto watched = quarver::read_encounter(run.ctx, kept, look);
    ASSERT_TRUE(watched);
    EXPECT_EQ(watched->has_value(), gap < 1);
    EXPECT_FALSE(run.ctx.calibrate_next);  // over with the box watch, whichever way it ended
    // A battle that is gone takes the settling state with it, so the next one settles from the
    // beginning. After a gap of 0.8 s it is still the same battle and the flag stays.
    EXPECT_EQ(kept.settling, gap < 1);
  }
}

// A fit is measured when the screen has none, or when the run's options or the window ask for it.
// The forced ones also draw the layout for the user to check; the one made for want of a
// calibration does not. Both requests are used up by a single watch, or every later battle would
// be measured and drawn again.
TEST(QuarverReading, CalibratesWhenNotCalibratedOrWhenForced) {
  struct Case {
    const char* what;
    bool calibrated, calibrate_next, recalibrate;
    bool fitted, drawn;
  } cases[] = {
      {"calibrated", true, false, false, false, false},
      {"no calibration for the screen", false, false, false, true, false},
      {"forced by the run's options", true, true, false, true, true},
      {"forced by the window", true, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::VirtualClock clock;
    test::TestRun run;
    start_battle_run(run, c.calibrated);
    run.ctx.calibrate_next = c.calibrate_next;
    run.shared->recalibrate = c.recalibrate;
    run.desktop->show(test::paint_battle(small_battle()));
    LoopKept kept;
    auto watched = watch_box(run, kept);
    ASSERT_TRUE(watched && *watched);
    EXPECT_EQ((*watched)->encounter.species, "Pidgey");
    EXPECT_EQ(run.frontend->lines_with("  calibrated for this 1280x720 screen: ").size(),
              c.fitted ? 1u : 0u);
    EXPECT_EQ(run.frontend->lines_with("  the layout is drawn on ").size(), c.drawn ? 1u : 0u);
    EXPECT_TRUE(run.ctx.calibrated);
    EXPECT_FALSE(run.ctx.calibrate_next);
    EXPECT_FALSE(run.shared->recalibrate);
  }
}

// A chat that hides the enemy's box is clicked away, but a limited number of times, so a chat that
// won't close is not clicked for ever. With the chat button in sight there are four clicks;
// without it there are two, at a fixed point. The battle stays for 12 s with nothing changing,
// long enough to show that no further click comes.
TEST(QuarverReading, AChatOverTheBoxIsClosedWithinItsClickLimits) {
  struct Case {
    const char* what;
    std::function<void(test::BattleScene&)> chat;
    std::size_t clicks;
    std::vector<std::pair<double, std::size_t>> clicks_by;  // clicks made by these times
    bool at_button;
  } cases[] = {
      {"the chat open over the box",
       [](test::BattleScene& s) {
         s.chat_open = true;
         s.chat_messages = {"anyone trading?", "gg"};
       },
       4, {{2.4, 1}, {2.8, 2}, {4.9, 2}, {5.4, 3}, {7.3, 3}, {8.2, 4}, {11.5, 4}}, true},
      {"chat over the box, no chat button in sight",
       [](test::BattleScene& s) {
         s.chat_button = test::Place::hidden();
         s.chat_messages = {"anyone trading?", "gg"};
       },
       2, {{4.9, 1}, {5.4, 2}, {11.5, 2}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::VirtualClock clock;
    test::TestRun run;
    start_battle_run(run);
    test::BattleScene s = small_battle();
    c.chat(s);
    test::Painted painted = test::paint_battle(s);
    run.desktop->show(painted);
    std::vector<std::pair<double, std::size_t>> counted;
    for (auto [at, n] : c.clicks_by) {
      // A copy for the lambda to hold by value: it runs when the clock gets there, long after this
      // pass of the loop and its `at` are gone. The times stand close around each click: two
      // clicks at 4.9 s and three at 5.4 s place the third between them.
      double when = at;
      clock.after(at, [&, when] { counted.emplace_back(when, clicks(run.desktop->record()).size()); });
    }
    LoopKept kept;
    Look look = vision::look(run.ctx, std::nullopt);
    clock.after(12, [&] { run.desktop->show(no_battle); });
    auto watched = quarver::read_encounter(run.ctx, kept, look);
    ASSERT_TRUE(watched);
    EXPECT_FALSE(*watched);

    Point spot{painted.layout.screen_x(185), painted.layout.screen_y(82)};
    if (c.at_button) {
      PixelRect b = *px::find_chat_button(painted.frame);
      // The click goes to the right end of the chat button, at 0.6 of its height from the right
      // edge and half way down: for a button 30 pixels high that is 18 pixels in from the right.
      spot = {b.x1 - 0.6 * b.height(), (b.y0 + b.y1) * 0.5};
    }
    Point park{painted.layout.screen_x(1550), painted.layout.screen_y(960)};
    // Each click is followed by the pointer parked, and between the clicks
    // and after them the pointer is only parked again. (The box not read for
    // long, the layout is fitted again: the points may move by a pixel.)
    std::vector<test::Input> inputs = run.desktop->record().inputs;
    ASSERT_EQ(clicks(run.desktop->record()).size(), c.clicks);
    // Four clicks with a parking move after each make eight inputs. Having more than that shows
    // the pointer was also parked without a click.
    ASSERT_GT(inputs.size(), 2 * c.clicks);
    EXPECT_TRUE(close_to(inputs[0], test::Input::click(spot.x, spot.y)));
    for (std::size_t i = 1; i < inputs.size(); ++i) {
      bool a_click = inputs[i].kind == test::Input::Kind::Click;
      EXPECT_TRUE(close_to(inputs[i], a_click ? test::Input::click(spot.x, spot.y) : test::Input::move(park.x, park.y)))
          << i << ": " << testing::PrintToString(inputs[i]);
      if (a_click) {
        EXPECT_EQ(inputs.at(i + 1).kind, test::Input::Kind::Move);
      }
    }
    EXPECT_EQ(counted, c.clicks_by);
    EXPECT_FALSE(run.frontend->lines_with("  closing the chat, it covers the enemy's box").empty());
  }
}

// After 15 s without a usable reading the watch keeps waiting but reports once: a line, a saved
// screenshot and a Discord post that name the same reason. The reason depends on what was seen. A
// chat over the box explains itself; for the others a line comes first with what was recognised or
// measured, so the user can tell why reading failed.
TEST(QuarverReading, NothingReadFor15SecondsIsReportedOnceWithWhatWasSeen) {
  struct Case {
    const char* what;
    std::function<void(test::BattleScene&)> change;
    std::string reason;
    std::vector<std::string> diagnosis;  // the line before the report, if any
  } cases[] = {
      {"the chat over the box",
       [](test::BattleScene& s) {
         s.chat_open = true;
         s.chat_messages = {"anyone trading?", "gg"};
       },
       "chat is covering the enemy's box", {}},
      {"a box of another colour", [](test::BattleScene& s) { s.box_colour = {60, 60, 140}; },
       "can't read the enemy's box", {"  (the box, not quite in sight: Pidgey at (0.19, 0.23), Lv. 7 at (0.69, 0.21); read as: nothing yet)"}},
      {"readings without a name",
       [](test::BattleScene& s) { s.enemy = {}; },
       "can't read the enemy's box", {"  (the box: ; read as: ? / ? / ?)"}},
      {"a battle menu of other colours",
       [](test::BattleScene& s) { s.button_colours = {{{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {90, 90, 90}}}; },
       "no Fight/Run menu",
       {"  (the Mute button at (766, 76) 108x33, fit 1.000 x 1.000; the menu's colors: fight 200,30,30; "
        "switch 30,200,30; bag 30,30,200; run 90,90,90)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::VirtualClock clock;
    test::DiscordHook discord;
    test::TestRun run;
    run.config = test::test_config(discord.settings());
    start_battle_run(run);
    test::BattleScene s = small_battle();
    c.change(s);
    test::Painted painted = test::paint_battle(s);
    run.desktop->show(painted);
    // Reading the box takes a while, as it does on a real screen.
    run.desktop->answer_ocr([&](const Frame& image) {
      clock.advance(0.2);
      return test::read_scene_text(painted, image);
    });
    // Leaves a second after the 15 s mark in which a second report would show, and then ends the
    // watch, which would otherwise go on waiting.
    clock.after(16, [&] { run.desktop->show(no_battle); });
    LoopKept kept;
    auto watched = watch_box(run, kept);
    ASSERT_TRUE(watched);
    EXPECT_FALSE(*watched);

    std::size_t reports = 0;
    for (const auto& picture : run.desktop->record().pictures) reports += picture.label == "trouble";
    EXPECT_EQ(reports, 1u);
    auto saved = run.data.files_in("debug");
    ASSERT_EQ(saved.size(), 1u);
    std::vector<std::string> told = c.diagnosis;
    told.push_back(fmt::format("  ({} for 15 s, waiting, screenshot: {})", c.reason, files::utf8(saved[0])));
    std::vector<std::string> lines = run.frontend->lines();
    // Only the end of the output is compared, one or two lines according to the case, because
    // other lines may come before the report. The minimum keeps the start inside the list if fewer
    // were printed.
    std::vector<std::string> last(lines.end() - std::min(lines.size(), told.size()), lines.end());
    EXPECT_EQ(last, told);
    auto posts = discord.posts(1);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(test::posted_text(posts[0], fmt::format("orvelle: {} for 15 s, waiting.", c.reason)));
  }
}

// A look that gives a reading is followed by the next without a wait, yet a
// stop is seen at every look: readings that never agree do not hold the
// watch, and one that agrees while the stop comes is not handed on.
TEST(QuarverReading, AStopEndsTheBoxWatchAtTheNextLook) {
  struct Case {
    const char* what;
    Encounter enemy;
    bool alternate;   // every other reading names another species
    int stop_at_ocr;  // the stop comes while this OCR call is answered (0: at 1 s)
  } cases[] = {
      {"a box with no name or level", {}, false, 0},
      {"readings that keep differing", {.species = "Pidgey", .level = "7"}, true, 0},
      {"a stop while the agreeing reading is made", {.species = "Pidgey", .level = "7"}, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::VirtualClock clock;
    test::DiscordHook discord;
    test::TestRun run;
    run.config = test::test_config(discord.settings());
    start_battle_run(run);
    test::BattleScene s = small_battle();
    s.enemy = c.enemy;
    test::Painted painted = test::paint_battle(s);
    run.desktop->show(painted);
    int calls = 0;
    run.desktop->answer_ocr([&](const Frame& image) {
      // Looks that give a reading follow each other without a wait, so recognising text has to
      // cost time here; otherwise the clock could stand still and the stop planned for 1 s would
      // not come.
      clock.advance(0.01);
      std::vector<OcrLine> lines = test::read_scene_text(painted, image);
      ++calls;
      if (c.alternate && calls % 2 == 0)
        for (OcrLine& l : lines)
          if (l.text == "Pidgey") l.text = "Rattata";
      // The counter is at least 1 by now, so a case with 0 never stops here. In the case with 2
      // the stop comes while the second reading is made, the very one that would agree; the result
      // still has to be Stopped and not the encounter.
      if (calls == c.stop_at_ocr) run.shared->stop = true;
      return lines;
    });
    if (!c.stop_at_ocr) clock.after(1, [&] { run.shared->stop = true; });
    // A way out should the stop be missed: the battle leaves at 20 s, so a failing watch ends with
    // the wrong result instead of running on.
    clock.after(20, [&] { run.desktop->show(no_battle); });
    LoopKept kept;

    auto watched = watch_box(run, kept);
    EXPECT_EQ(watched.cut(), Flow::Stopped);
    if (!c.stop_at_ocr) {
      EXPECT_LT(clock.slept(), 1.05);
    }
    EXPECT_TRUE(run.frontend->lines_with("for 15 s").empty());
    // Posts are sent in order, so when this one is the first to arrive, the stopped watch had
    // queued none before it.
    run.shared->webhook.post("the end");
    std::vector<std::string> posted = discord.texts(1);
    EXPECT_EQ(posted, std::vector<std::string>{"the end"});
  }
}

TEST(QuarverReading, AnAntiAfkClickAfter900QuietSecondsAndNoneOfItInWatchMode) {
  for (bool watch : {false, true}) {
    SCOPED_TRACE(watch);
    test::VirtualClock clock;
    test::TestRun run;
    run.options.watch = watch;
    start_battle_run(run);
    test::BattleScene s = small_battle();
    s.box_colour = {60, 60, 140};  // never read
    if (watch) s.chat_open = true;   // which would be closed but for watch mode
    test::Painted painted = test::paint_battle(s);
    run.desktop->show(painted);
    run.desktop->game_in_front = false;
    // One second past the 900 s limit, so a click is due at the first chance. The game is also put
    // in the background: outside watch mode it has to be asked to the front for the click to reach
    // it, while watch mode may neither click nor take the focus.
    run.ctx.last_click = util::now_seconds() - 901;
    clock.after(1, [&] { run.desktop->show(no_battle); });
    LoopKept kept;
    auto watched = watch_box(run, kept);
    ASSERT_TRUE(watched);
    EXPECT_FALSE(*watched);

    test::DesktopRecord record = run.desktop->record();
    if (watch) {
      EXPECT_TRUE(record.inputs.empty());
      EXPECT_EQ(record.focus_requests, 0);
      EXPECT_TRUE(run.frontend->lines_with("chat").empty());
      EXPECT_TRUE(run.frontend->lines_with("anti-AFK").empty());
    } else {
      EXPECT_EQ(record.inputs,
                std::vector{test::Input::click(painted.layout.screen_x(150), painted.layout.screen_y(800))});
      EXPECT_EQ(run.frontend->lines_with("  (anti-AFK click)").size(), 1u);
      EXPECT_GE(record.focus_requests, 1);
    }
  }
}

TEST(QuarverReading, ANameThatWontReadIsHeldOnTheRestAfterFourSeconds) {
  test::VirtualClock clock;
  test::TestRun run;
  start_battle_run(run);
  test::BattleScene s = small_battle();
  s.enemy = {.species = "", .level = "12", .reskin = "Sunny"};
  test::Painted painted = test::paint_battle(s);
  run.desktop->show(painted);
  // Each recognition costs 0.2 s, so the readings without a name build up over the 4 s that
  // nameless_encounter demands before it settles for the level and the reskin.
  run.desktop->answer_ocr([&](const Frame& image) {
    clock.advance(0.2);
    return test::read_scene_text(painted, image);
  });
  LoopKept kept;
  auto watched = watch_box(run, kept);
  ASSERT_TRUE(watched && *watched);
  EXPECT_EQ((*watched)->encounter, s.enemy);
  EXPECT_GT(clock.slept(), 4);
  EXPECT_EQ(run.frontend->lines_with("  (the name won't read: going by the rest, ? Lv12  (reskin Sunny))").size(), 1u);
}

// ---- Judging an encounter and acting on it ----

// A run with a battle on screen whose box reads as the test says, and a
// Discord webhook on a loopback server. The battle goes away after
// `battle_for` seconds of the action, unless the test says otherwise.
struct Judged {
  // The clock and the Discord server come before the run and so outlive it: members are destroyed
  // in reverse order. The painted battle is complete before the constructor body runs, which shows
  // it on the desktop.
  test::VirtualClock clock;
  test::DiscordHook discord;
  test::TestRun run;
  test::Painted painted = test::paint_battle(small_battle());
  Frame gone{1280, 720};
  LoopKept kept;

  // `members` are further settings, each starting with a comma.
  explicit Judged(std::string_view members = "", std::function<void(RunOptions&)> options = {}) {
    // The extra settings go in just before the closing brace, which is why they have to start with
    // a comma: , "targets": [...] becomes one more member after the webhook. Config and options
    // are both set before the run starts, as the start reads them.
    run.config = test::test_config(R"({"webhook": ")" + discord.server.url("/hook") + "\"" + std::string(members) + "}");
    if (options) options(run.options);
    start_battle_run(run);
    run.desktop->show(painted);
    run.desktop->set_seconds_since_key(30);
  }
  // A finished box reading made by hand, so a test can judge whatever encounter it likes without
  // the box watch; the picture and layout are those of the painted battle.
  BoxReading reading(const Encounter& e) const { return {e, painted.frame, painted.layout, {e}, std::nullopt}; }
  Carry handle(const Encounter& e, double battle_for = 3) {
    // Scheduled before the call, because handle_encounter does not return until its action is
    // over, and most actions end when the battle leaves the screen.
    clock.after(battle_for, [this] { run.desktop->show(gone); });
    return quarver::handle_encounter(run.ctx, kept, reading(e));
  }
  test::Input click(double xref, double yref) const {
    return test::Input::click(painted.layout.screen_x(xref), painted.layout.screen_y(yref));
  }
  // Every Discord text so far: a last post shows that nothing else is queued
  // before it.
  std::vector<std::string> posted(std::size_t expected) {
    run.shared->webhook.post("(end)");
    std::vector<std::string> texts = discord.texts(expected + 1);
    EXPECT_FALSE(texts.empty());
    if (!texts.empty()) texts.pop_back();
    return texts;
  }
  // The action column of encounters.csv, row by row.
  std::vector<std::string> recorded() const {
    std::vector<std::string> actions;
    std::string csv = run.data.read("encounters.csv");
    // Starts at the line end of the heading, so the heading is not taken for a row, and stops when
    // nothing follows a line end, so the last one adds no empty row. The action is what stands
    // after the row's last comma: a row ending in ",ran" gives "ran".
    for (std::size_t at = csv.find("\r\n"); at != std::string::npos && at + 2 < csv.size();) {
      std::size_t end = csv.find("\r\n", at + 2);
      std::string row = csv.substr(at + 2, end - at - 2);
      actions.push_back(row.substr(row.rfind(',') + 1));
      at = end;
    }
    return actions;
  }
  std::vector<std::string> encounter_lines() const { return run.frontend->lines_with("  #"); }
};

const Encounter PIDGEY{.species = "Pidgey", .level = "7"};

// The printed label, the recorded action, the posts and the action taken are settled separately.
// When the website is in charge a wanted Pidgey is labelled "website", yet it is recorded as
// found, posted and marked wanted in the status. In watch mode it is labelled WANTED! but nothing
// is clicked. With no name read, a rule for another species still holds the encounter if the
// reskin fits, since the species can't be ruled out.
TEST(QuarverJudgement, TheLabelRecordPostsAndActionFollowTheRules) {
  enum class Act { Run, Hold, Wait, Website, Catch, DebugRun };
  const Encounter nameless{.species = "", .level = "12", .reskin = "Sunny"};
  struct Case {
    const char* what;
    std::string members;
    bool watch;
    std::uint32_t practice;
    bool remote;
    Encounter e;
    std::string label, record;
    std::vector<std::string> posts;
    Act act;
    // A practice catch uses up one, so 2 becomes 1. Holding a wanted encounter, or a pending debug
    // run that goes first, leaves the number as it was.
    std::uint32_t practice_after;
    bool debug_run = false;   // a debug run is pending
    bool switched_off = false;  // the user pauses the run 1 s into the action
  } cases[] = {
      {"nothing wanted", "", false, 0, false, PIDGEY, "run", "ran", {}, Act::Run, 0},
      {"a post rule", R"(, "post": [{"species": "Pidgey"}])", false, 0, false, PIDGEY, "run", "ran",
       {"Seen: Pidgey (ran)"}, Act::Run, 0},
      {"wanted", R"(, "targets": [{"species": "Pidgey"}])", false, 0, false, PIDGEY, "WANTED!", "found",
       {"Pidgey"}, Act::Hold, 0},
      {"watch mode, wanted", R"(, "targets": [{"species": "Pidgey"}])", true, 0, false, PIDGEY, "WANTED!",
       "found", {"Pidgey"}, Act::Wait, 0},
      {"watch mode", "", true, 0, false, PIDGEY, "-", "seen", {}, Act::Wait, 0},
      {"practice catches left, wanted", R"(, "targets": [{"species": "Pidgey"}])", false, 2, false, PIDGEY,
       "WANTED!", "found", {"Pidgey"}, Act::Hold, 2},
      // A practice catch posts nothing of its outcome, here a battle that
      // ends before a ball is thrown.
      {"practice catches left, an auto-catch rule", R"(, "notify": [{"species": "Pidgey"}])", false, 2, false,
       PIDGEY, "practice", "over", {}, Act::Catch, 1},
      {"practice catches left, nothing wanted", "", false, 1, false, PIDGEY, "practice", "over", {}, Act::Catch, 0},
      {"no name, a reskin a targets rule wants", R"(, "targets": [{"species": "Eevee", "reskin": "Sunny"}])", false,
       0, false, nameless, "WANTED!", "found", {nameless.label()}, Act::Hold, 0},
      {"no name, a reskin no rule wants", R"(, "targets": [{"species": "Eevee", "reskin": "Icy"}])", false, 0,
       false, nameless, "run", "ran", {}, Act::Run, 0},
      {"the website has taken over", "", false, 0, true, PIDGEY, "website", "website", {}, Act::Website, 0},
      {"the website has taken over, wanted", R"(, "targets": [{"species": "Pidgey"}])", false, 0, true, PIDGEY,
       "website", "found", {"Pidgey"}, Act::Website, 0},
      // The debug run comes after the website, a wanted one and watch mode,
      // before the catch and the run-away; it records nothing itself.
      {"a debug run pending, a practice catch and a catch rule", R"(, "notify": [{"species": "Pidgey"}])", false, 1,
       false, PIDGEY, "practice", "", {}, Act::DebugRun, 1, true},
      {"a debug run pending, wanted", R"(, "targets": [{"species": "Pidgey"}])", false, 0, false, PIDGEY, "WANTED!",
       "found", {"Pidgey"}, Act::Hold, 0, true},
      {"a debug run pending, watch mode", "", true, 0, false, PIDGEY, "-", "seen", {}, Act::Wait, 0, true},
      {"a debug run pending, the website has taken over", "", false, 0, true, PIDGEY, "website", "website", {},
       Act::Website, 0, true},
      // The loop's own battle actions hand the battle over on a pause.
      {"switched off during the run-away", "", false, 0, false, PIDGEY, "run", "ran", {}, Act::Run, 0, false, true},
      {"switched off during a practice catch", "", false, 1, false, PIDGEY, "practice", "", {}, Act::Catch, 0, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Judged j(c.members, [&](RunOptions& o) {
      o.watch = c.watch;
      o.practice = c.practice;
    });
    j.run.shared->remote = c.remote;
    j.run.shared->debug_run_pending = c.debug_run;
    // A battle action runs with the battle in hand (a pause reaches it), the
    // debug run also with its flag.
    bool in_battle = false, debug_run_active = false;
    // Looks in from the middle of the action, at 1 s of the battle's 3 s. The flags are true just
    // while the loop itself plays the battle, not while it holds, waits or leaves it to the
    // website, and they have to be down again when the handler returns, or a later pause would be
    // taken for one in mid-battle.
    j.clock.after(1, [&] {
      in_battle = j.run.shared->in_battle;
      debug_run_active = j.run.ctx.debug_run_active;
      if (c.switched_off) j.run.shared->running = false;
    });
    j.clock.after(600, [&] { j.run.shared->stop = true; });  // nothing here lasts so long

    EXPECT_TRUE(j.handle(c.e));

    std::vector<std::string> lines = j.encounter_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(" " + c.label)) << lines[0];
    EXPECT_EQ(j.recorded(), c.record.empty() ? std::vector<std::string>{} : std::vector{c.record});
    EXPECT_EQ(in_battle, c.act == Act::Run || c.act == Act::Catch || c.act == Act::DebugRun);
    EXPECT_EQ(debug_run_active, c.act == Act::DebugRun);
    EXPECT_FALSE(j.run.shared->in_battle);
    EXPECT_FALSE(j.run.ctx.debug_run_active);
    EXPECT_EQ(j.run.frontend->lines_with("  switched off mid-battle: it's yours").size(), c.switched_off ? 1u : 0u);
    EXPECT_EQ(j.run.frontend->lines_with("  debug run on ").size(), c.act == Act::DebugRun ? 1u : 0u);
    EXPECT_EQ(j.posted(c.posts.size()), c.posts);
    EXPECT_EQ(j.run.shared->practice_left, c.practice_after);
    EXPECT_EQ(j.run.frontend->lines_with("  (its name won't read, and a rule might want it: held for you)").size(),
              c.e.species.empty() && c.label == "WANTED!" ? 1u : 0u);
    std::vector<test::Input> done = clicks(j.run.desktop->record());
    switch (c.act) {
      case Act::Run:
        ASSERT_FALSE(done.empty());
        // Only the first click is compared, as it tells which action was chosen; how many follow
        // depends on how long the battle stays.
        EXPECT_EQ(done[0], j.click(1568, 1070));
        break;
      case Act::Hold:
        ASSERT_FALSE(done.empty());
        EXPECT_EQ(done[0], j.click(1550, 960));
        EXPECT_EQ(j.run.frontend->lines_with("  the encounter ended.").size(), 1u);
        break;
      case Act::Wait: EXPECT_TRUE(done.empty()); break;
      case Act::Catch:
        ASSERT_FALSE(done.empty());
        EXPECT_EQ(done[0], j.click(480, 1070));  // the catch starts from the fight menu
        EXPECT_EQ(j.run.frontend->lines_with("  catch: over (0 ball(s), 0 turns)").size(), c.switched_off ? 0u : 1u);
        break;
      case Act::DebugRun:
        ASSERT_FALSE(done.empty());
        EXPECT_EQ(done[0], j.click(1206, 1070));  // a ball from the backpack first
        EXPECT_FALSE(j.run.shared->debug_run_pending);
        break;
      // The browser sends no command: the battle ends on its own, and the
      // website's battle ends it in the published state.
      case Act::Website: EXPECT_EQ(j.run.frontend->lines_with("  the battle is over").size(), 1u); break;
    }
    std::lock_guard lock(j.run.shared->status_lock);
    const RunStatus& status = j.run.shared->status;
    EXPECT_EQ(status.count, 1u);
    // The phase stays "battle" after the loop's own actions: between_encounters puts it back once
    // the screen shows no battle. A battle left to the website puts it back itself.
    EXPECT_EQ(status.phase, c.act == Act::Website ? "waiting" : "battle");
    EXPECT_EQ(status.encounter, c.e);
    EXPECT_EQ(status.wanted, c.label == "WANTED!" || (c.remote && c.record == "found"));
  }
}

// The battle stays after a run-away that did not work and is read again:
// counted, told, recorded and posted once, but acted on again.
TEST(QuarverJudgement, TheSameBattleReadAgainIsActedOnAgainButCountedOnce) {
  struct Case {
    const char* what;
    std::string members;
    bool watch;
    std::vector<std::string> posts;
    std::string record;
  } cases[] = {
      {"run from, with a post rule", R"(, "post": [{"species": "Pidgey"}])", false, {"Seen: Pidgey (ran)"}, "ran"},
      {"wanted, in watch mode", R"(, "targets": [{"species": "Pidgey"}])", true, {"Pidgey"}, "found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Judged j(c.members, [&](RunOptions& o) { o.watch = c.watch; });
    // A link set by hand, so that the sprite meant for the website can be taken from its pending
    // data and examined.
    auto site = std::make_shared<Site>("device-key", "1.2", "http://127.0.0.1:1", "PC (Test)", "test",
                                       Site::CommandHandler{}, Site::CodeHandler{});
    j.run.shared->set_site(site);

    j.kept.quiet_alerted = true;
    double counted_at = util::now_seconds();
    EXPECT_TRUE(j.handle(PIDGEY));
    // A counted encounter ends the quiet spell; the same one read again does not.
    EXPECT_FALSE(j.kept.quiet_alerted);
    EXPECT_EQ(j.kept.last_encounter_at, counted_at);
    // Both values are set to something the first handling would not leave, so if the second one
    // counted the encounter again, it would show as a changed value.
    j.kept.quiet_alerted = true;
    j.kept.last_encounter_at = 0;
    std::optional<Json> sprite;
    {
      std::lock_guard lock(site->pending_lock);
      // Taken out and not just read: a sprite found pending after the second handling could then
      // only be a new one.
      sprite = std::exchange(site->pending.sprite, std::nullopt);
    }
    // The first handling ended with the battle off the screen, so it has to be shown again to be
    // the same battle still standing there.
    j.run.desktop->show(j.painted);
    std::size_t clicked = clicks(j.run.desktop->record()).size();
    Encounter again = PIDGEY;
    again.status = "PAR";  // a status comes and goes within one battle
    EXPECT_TRUE(j.handle(again));

    EXPECT_EQ(j.encounter_lines().size(), 1u);
    EXPECT_TRUE(j.kept.quiet_alerted);
    EXPECT_EQ(j.kept.last_encounter_at, 0);
    EXPECT_EQ(j.recorded(), std::vector{c.record});
    EXPECT_EQ(j.posted(c.posts.size()), c.posts);
    {
      std::lock_guard lock(site->pending_lock);
      EXPECT_FALSE(site->pending.sprite);
    }
    std::lock_guard lock(j.run.shared->status_lock);
    EXPECT_EQ(j.run.shared->status.count, 1u);
    // The changed status does not make it a new encounter, but the published one is brought up to
    // date with it.
    EXPECT_EQ(j.run.shared->status.encounter, again);
    // The action ran twice: two run-aways, or two waits without a click.
    EXPECT_EQ(clicks(j.run.desktop->record()).size(), c.watch ? 0u : 2 * clicked);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->size(), 3u);
    EXPECT_EQ((*sprite)["count"], 1);
    EXPECT_EQ((*sprite)["species"], "Pidgey");
    auto png = base64::decode((*sprite)["png"].get<std::string>());
    ASSERT_TRUE(png);
    Result<Frame> picture = picture::decode_png(*png);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 96u);
    EXPECT_EQ(picture->height, 96u);
  }
}

// A website battle hands back whether it caught anything, or a Flow. A catch makes a save due
// unless the setting turns that off. BattleOver is the normal end: it becomes a line and the loop
// goes on, which an empty Carry stands for. Other flows, such as Stopped, are passed up untouched.
TEST(QuarverJudgement, TheWebsitesBattleEndsInASaveTheBattleOverOrTheLoopsEnd) {
  struct Case {
    const char* what;
    std::string members;
    OrFlow<bool> fought;
    Carry result;
    bool save_due, over_line;
  } cases[] = {
      {"caught", "", true, {}, true, false},
      {"caught, no save after catches", R"(, "save_after_catch": false)", true, {}, false, false},
      {"not caught", "", false, {}, false, false},
      {"the battle over", "", Flow::BattleOver, {}, false, true},
      {"stopped", "", Flow::Stopped, Flow::Stopped, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Judged j(c.members);
    EXPECT_EQ(quarver::after_website_battle(j.run.ctx, j.kept, c.fought), c.result);
    EXPECT_EQ(j.kept.save_due, c.save_due);
    EXPECT_EQ(j.run.frontend->lines_with("  the battle is over").size(), c.over_line ? 1u : 0u);
  }
}

TEST(QuarverJudgement, TheEncounterLinePadsByCharacters) {
  Judged j;
  {
    std::lock_guard lock(j.run.shared->status_lock);
    j.run.shared->status.count = 11;
  }
  // Each é takes two bytes in UTF-8, so the text has 17 characters but 19 bytes. Padding by bytes
  // would leave 36 blanks instead of 38 and push the last column out of line. The count was set to
  // 11, so this encounter is number 12.
  EXPECT_TRUE(j.handle({.species = "Flabébé", .level = "5", .shiny = true}));
  std::vector<std::string> lines = j.encounter_lines();
  ASSERT_EQ(lines.size(), 1u);
  // "shiny Flabébé Lv5" is 17 characters: 38 blanks make the 55.
  EXPECT_THAT(lines[0], test::ContainsRe(R"(^\d\d:\d\d:\d\d  #12   shiny Flabébé Lv5 {38} run$)"));
}

// The website's sprite: 96 steps of 4.165 reference units from (1170, 285)
// on. The square they span is painted with its top-left quarter red and the
// rest white, on green: the sprite shows the quarter and none of the green.
TEST(QuarverJudgement, TheSpriteSamplesTheEnemyFromItsReferencePoint) {
  struct Case {
    std::uint32_t width, height;
    double scale;
  } cases[] = {{1280, 720, 0.5}, {2560, 1440, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const Layout layout = test::paint_battle(test::sized_battle(c.width, c.height, c.scale)).layout;
    auto at = [&](double xref, double yref) {
      return std::pair{layout::to_i32(layout.screen_x(xref)), layout::to_i32(layout.screen_y(yref))};
    };
    // The square is 399.84 reference units wide, and its middle lies 199.92 units from each edge.
    const double side = 96 * 4.165;
    auto [x0, y0] = at(1170, 285);
    auto [x1, y1] = at(1170 + side, 285 + side);
    auto [xm, ym] = at(1170 + side / 2, 285 + side / 2);
    Frame frame(c.width, c.height);
    // Painted from back to front, each over the one before: green everywhere, then the white
    // square, then its red quarter. A sample taken outside the square would come out green.
    test::fill_rect(frame, {0, 0, std::int32_t(c.width), std::int32_t(c.height)}, {0, 200, 0});
    test::fill_rect(frame, {x0, y0, x1, y1}, {255, 255, 255});
    test::fill_rect(frame, {x0, y0, xm, ym}, {200, 0, 0});

    Frame sprite = quarver::website_sprite(frame, layout);
    ASSERT_EQ(sprite.width, 96u);
    ASSERT_EQ(sprite.height, 96u);
    int wrong = 0;
    for (std::uint32_t r = 0; r < 96; ++r)
      for (std::uint32_t col = 0; col < 96; ++col) {
        const std::uint8_t* p = sprite.at(col, r);
        // Column 47 samples at 1170 + 47 * 4.165 = 1365.755, left of the middle at 1369.92, and
        // column 48 falls exactly on the middle, where white begins. Rows go the same way from
        // 285, so red ends after index 47 in both directions.
        bool red = col < 48 && r < 48;
        // Counted and checked once at the end, so a wrong sprite gives one failure and not up to
        // 9216.
        wrong += p[0] != (red ? 200 : 255) || p[1] != (red ? 0 : 255);
      }
    EXPECT_EQ(wrong, 0);
  }
  // Near the frame's edge the samples are clamped to it.
  const Layout off = test::paint_battle(small_battle()).layout;
  // A frame smaller than the layout expects, with the same value in every byte. Since samples
  // outside are moved to the edge, the sprite has to hold nothing but that value.
  Frame small(700, 300, 9);
  EXPECT_EQ(quarver::website_sprite(small, off).pixels, Frame(96, 96, 9).pixels);
}

// What follows a catch depends on its kind. A catch makes a save due. "no bag" and "timeout" hold
// the encounter for the user, and so does "gave up" unless on_fail says run; "over" and unknown
// kinds run. In practice nothing is posted, and what would be held is run from instead. "taken
// over" leaves no line, row or post, as the battle now belongs to someone else. A save setting
// that is no boolean counts as the default, so "no" still saves.
TEST(QuarverCatch, EachOutcomeGetsItsLineRecordPostAndNextStep) {
  enum class Next { None, Hold, Run, AfterFaint };
  struct Case {
    const char* what;
    std::string members;
    bool real;
    std::string kind, detail;
    std::vector<std::string> lines, posts;
    Next next;
    bool save_due;
  } cases[] = {
      {"caught", "", true, "caught", "1 ball", {"  catch: caught (1 ball)"}, {"Caught: Pidgey (1 ball)"}, Next::None, true},
      {"caught in practice", "", false, "caught", "1 ball", {"  catch: caught (1 ball)"}, {}, Next::None, true},
      {"caught, no save after catches", R"(, "save_after_catch": false)", true, "caught", "1 ball",
       {"  catch: caught (1 ball)"}, {"Caught: Pidgey (1 ball)"}, Next::None, false},
      {"caught, a save setting that is no boolean", R"(, "save_after_catch": "no")", true, "caught", "1 ball",
       {"  catch: caught (1 ball)"}, {"Caught: Pidgey (1 ball)"}, Next::None, true},
      {"no bag", "", true, "no bag", "no Poke Balls", {"  catch: no bag (no Poke Balls)"}, {"Pidgey"}, Next::Hold,
       false},
      {"timeout", "", true, "timeout", "60 s", {"  catch: timeout (60 s)"}, {"Pidgey"}, Next::Hold, false},
      {"gave up, held on a failure as by default", "", true, "gave up", "20 balls",
       {"  catch: gave up (20 balls)"}, {"Pidgey"}, Next::Hold, false},
      {"gave up, no hold on a failure", R"(, "catch": {"on_fail": "run"})", true, "gave up", "20 balls", {"  catch: gave up (20 balls)"},
       {"Couldn't catch (gave up, 20 balls), ran from: Pidgey"}, Next::Run, false},
      {"over", "", true, "over", "2 ball(s), 3 turns", {"  catch: over (2 ball(s), 3 turns)"},
       {"The battle ended mid-catch (2 ball(s), 3 turns) with no catch message read: Pidgey may have been caught, "
        "check your box."},
       Next::Run, false},
      {"another kind", "", true, "stuck", "the bag", {"  catch: stuck (the bag)"},
       {"Couldn't catch (stuck, the bag), ran from: Pidgey"}, Next::Run, false},
      {"no bag in practice", "", false, "no bag", "x", {"  catch: no bag (x)"}, {}, Next::Run, false},
      {"timeout in practice", "", false, "timeout", "x", {"  catch: timeout (x)"}, {}, Next::Run, false},
      {"taken over", "", true, "taken over", "x", {}, {}, Next::None, false},
      {"fainted", "", true, "fainted", "it used Explosion", {"  catch: fainted (it used Explosion)"},
       {"Lost: Pidgey fainted before it was caught (it used Explosion)."}, Next::AfterFaint, false},
      {"fainted in practice", "", false, "fainted", "x", {"  catch: fainted (x)"}, {}, Next::AfterFaint, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Judged j(c.members);
    // The hold, the run-away and the wait after a faint all last until the battle leaves, so
    // without this they would go on to their own limits.
    j.clock.after(3, [&] { j.run.desktop->show(j.gone); });

    EXPECT_TRUE(quarver::after_catch(j.run.ctx, j.kept, j.reading(PIDGEY), c.real, c.kind, c.detail));

    EXPECT_EQ(j.run.frontend->lines_with("  catch: "), c.lines);
    EXPECT_EQ(j.recorded(), c.kind == "taken over" ? std::vector<std::string>{} : std::vector{c.kind});
    std::vector<std::string> posted = j.posted(c.posts.size());
    EXPECT_EQ(posted, c.posts);
    if (c.kind == "caught" && c.real) {
      auto posts = j.discord.posts(1);
      ASSERT_FALSE(posts.empty());
      EXPECT_TRUE(test::posted_picture(posts[0]));
    }
    EXPECT_EQ(j.kept.save_due, c.save_due);
    EXPECT_FALSE(j.run.shared->in_battle);
    std::vector<test::Input> done = clicks(j.run.desktop->record());
    // As above, the first click tells the steps apart: one place holds, one is the Run button, and
    // one is the point of the panel clicked after a faint.
    switch (c.next) {
      case Next::None: EXPECT_TRUE(done.empty()); break;
      case Next::Hold:
        ASSERT_FALSE(done.empty());
        EXPECT_EQ(done[0], j.click(1550, 960));
        break;
      case Next::Run:
        ASSERT_FALSE(done.empty());
        EXPECT_EQ(done[0], j.click(1568, 1070));
        break;
      case Next::AfterFaint:
        ASSERT_FALSE(done.empty());
        EXPECT_EQ(done[0], j.click(500, 952));
        break;
    }
  }
}

// After the wild Pokemon fainted the game may ask about a move or a name:
// the answer that changes nothing is clicked, else a point of the panel.
TEST(QuarverCatch, AfterAFaintTheQuestionsAreDeclinedUntilTheBattleEnds) {
  struct Case {
    const char* what;
    std::vector<OcrLine> shown;  // fractions of the screen
    double battle_for;           // never ends, when negative
    std::function<void(Judged&)> meanwhile;  // at 1 s
    Point click;                 // in fractions of the screen; none for the default point
    std::size_t clicks_from, clicks_to;
    std::string line;
  } cases[] = {
      // Clicks at 0 and about 1.5 s (0.3 s steps), the battle gone at 2 s,
      // the wait over once it has been gone for 1 s.
      {"a move not to learn", {{"Learn", 0.3, 0.8}, {"Don't learn", 0.6, 0.8}}, 2, {}, {0.6, 0.8}, 2, 2, ""},
      {"keep the old moves", {{"Keep old moves", 0.5, 0.7}}, 2, {}, {0.5, 0.7}, 2, 2, ""},
      {"no question read", {{"Fight", 0.5, 0.5}}, 2, {}, {}, 2, 2, ""},
      // A click every 1.5 s or 1.8 s, as the steps add up, for 30 s.
      {"the battle does not end", {}, -1, {}, {}, 17, 20,
       "  (the battle didn't end after the wild one fainted, screenshot: "},
      // Gone, though not yet for a second, when the 30 s are up: nothing to report.
      {"the battle ends just before the deadline", {}, 29.5, {}, {}, 16, 20, ""},
      {"switched off", {}, -1, [](Judged& j) { j.run.shared->running = false; }, {}, 1, 1,
       "  switched off mid-battle: it's yours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Judged j;
    j.run.desktop->answer_ocr([&](const Frame& image) {
      // Only a picture of the full screen's width gets the scripted text. Smaller cut-outs read as
      // empty, so the answer has to be found by reading the whole screen.
      return image.width == 1280 ? c.shown : std::vector<OcrLine>{};
    });
    if (c.battle_for >= 0) j.clock.after(c.battle_for, [&] { j.run.desktop->show(j.gone); });
    if (c.meanwhile) j.clock.after(1, [&] { c.meanwhile(j); });

    EXPECT_TRUE(quarver::after_catch(j.run.ctx, j.kept, j.reading(PIDGEY), false, "fainted", "x"));

    std::vector<test::Input> done = clicks(j.run.desktop->record());
    // A click comes at 0 and then every 1.5 to 1.8 s. Over 30 s that makes 20 clicks at the short
    // step and 17 at the long one, as 30 / 1.8 is 16.7. When switched off at 1 s, the click at 0
    // stays the only one.
    EXPECT_GE(done.size(), c.clicks_from);
    EXPECT_LE(done.size(), c.clicks_to);
    // The recognised text's place comes as fractions of the screen: (0.6, 0.8) on 1280x720 is the
    // point (768, 576). No place given means the default point of the panel is expected.
    test::Input expected = c.click.x > 0 ? test::Input::click(c.click.x * 1280, c.click.y * 720) : j.click(500, 952);
    for (const test::Input& i : done) EXPECT_EQ(i, expected);
    if (c.battle_for >= 0) {
      // The wait ends once the battle has been gone for a second, and after 30 s at the latest: a
      // battle gone at 2 s ends it at 3, one gone at 29.5 s ends it at 30 and not at 30.5.
      double ends = std::min(c.battle_for + 1, 30.0);
      EXPECT_GE(j.clock.slept(), ends);
      EXPECT_LT(j.clock.slept(), ends + 0.5);
    }
    if (!c.line.empty()) {
      EXPECT_EQ(j.run.frontend->lines_with(c.line).size(), 1u);
    }
    EXPECT_TRUE(j.run.frontend->lines_with("battle didn't end").empty() || c.battle_for < 0);
    EXPECT_FALSE(j.run.shared->in_battle);
  }
}

// The file is written only when every step went right, so its presence means a passed debug run. A
// failed step pauses the run so the user can look at it. A run already switched off is not paused
// a second time; one taken over by the website is still running and so gets the pause. Whatever
// the result, the pending request and the battle flags are cleared.
TEST(QuarverDebugRun, ItsEndSaysHowItWentAndWritesTheFileOnlyWhenRight) {
  struct Case {
    const char* what;
    OrFlow<bool> went;
    bool remote, running;
    std::vector<std::string> lines;
    bool file, running_after;
  } cases[] = {
      {"every step right", true, false, true,
       {"  (the debug run took 2.5 s)", "  (the debug run went right: quarving on)"}, true, true},
      {"a step gone wrong", false, false, true,
       {"  (the debug run took 2.5 s)", "  (the debug run had a step go wrong: paused, see above)",
        "", "|| paused (Ctrl+Shift+H to resume)"},
       false, false},
      {"switched off", Flow::Paused, false, false,
       {"  switched off mid-battle: it's yours", "  (the debug run took 2.5 s)"}, false, false},
      {"taken over", Flow::Paused, true, true,
       {"  taken over mid-battle", "  (the debug run took 2.5 s)",
        "  (the debug run had a step go wrong: paused, see above)", "", "|| paused (Ctrl+Shift+H to resume)"},
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Debug is off in the options and the shots are switched on by hand, as for a debug run asked
    // for later. At the end they have to go back to what the options say, which is off.
    Judged j("", [](RunOptions& o) { o.debug = false; });
    j.run.out->debug_shots = true;
    j.run.shared->debug_run_pending = true;
    j.run.shared->remote = c.remote;
    j.run.shared->running = c.running;
    // The timing has to be started before the clock is moved, because the 2.5 s in the printed
    // line are measured from here.
    j.run.ctx.timings = Timings::start();
    j.run.ctx.debug_run_active = true;
    j.run.shared->in_battle = true;
    j.clock.advance(2.5);

    EXPECT_TRUE(quarver::after_debug_run(j.run.ctx, j.kept, c.went));

    EXPECT_EQ(j.run.frontend->lines(), c.lines);
    EXPECT_EQ(j.run.data.exists("debug-run.json"), c.file);
    if (c.file) {
      EXPECT_THAT(j.run.data.read("debug-run.json"),
                  test::ContainsRe(R"(^\{"ok":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d"\}$)"));
    }
    EXPECT_EQ(j.run.shared->running, c.running_after);
    EXPECT_FALSE(j.run.shared->debug_run_pending);
    EXPECT_FALSE(j.run.shared->in_battle);
    EXPECT_FALSE(j.run.ctx.debug_run_active);
    EXPECT_FALSE(j.run.ctx.timings);
    EXPECT_FALSE(j.run.out->debug_shots);
    EXPECT_EQ(j.kept.last_save_at, util::now_seconds());
  }
  // Any other Flow ends the loop as it is.
  Judged j;
  j.run.shared->debug_run_pending = true;
  EXPECT_EQ(quarver::after_debug_run(j.run.ctx, j.kept, Flow::Stopped), Carry(Flow::Stopped));
  EXPECT_FALSE(j.run.data.exists("debug-run.json"));
}

// ---- Between encounters ----

// A run out of battle on the game's menu screens, 20 s after its start, and
// the values its loop keeps.
struct Idle {
  // The clock and the server are declared before the run and so outlive it. The loop's values are
  // members here and not made anew for each pass, so that consecutive passes build on one another.
  test::VirtualClock clock;
  test::DiscordHook discord;
  test::TestRun run;
  std::shared_ptr<test::MenuGame> game;
  LoopKept kept;

  // `members` are further settings, each starting with a comma.
  explicit Idle(std::string_view members = "", bool watch = false, test::MenuScene scene = {}) {
    run.config = test::test_config(R"({"webhook": ")" + discord.server.url("/hook") + "\"" + std::string(members) + "}");
    run.options.watch = watch;
    run.start();
    game = test::MenuGame::on(*run.desktop, std::move(scene));
    clock.advance(20);
  }
  // One pass between battles: the current screen together with no layout, which is what a look
  // gives when no Mute button is seen.
  Carry pass() { return quarver::between_encounters(run.ctx, kept, Look{vision::grab(run.ctx), std::nullopt}); }
  // Passes a second apart until `done` holds, for at most `seconds`: the
  // run-clock time of the pass it held after, or none.
  std::optional<double> pass_until(double seconds, const std::function<bool()>& done) {
    // The limit is counted on the virtual clock, which moves by the 1 s here and by what a pass
    // waits itself. The time is taken before the pass, so the result says when the successful pass
    // began and not when it ended.
    for (double end = clock.slept() + seconds; clock.slept() < end; clock.advance(1)) {
      double at = util::now_seconds();
      EXPECT_TRUE(pass());
      if (done()) return at;
    }
    return std::nullopt;
  }
  std::vector<std::string> lines_with(std::string_view part) const { return run.frontend->lines_with(part); }
};

// A save that fails stays due and is tried again later. The next try fits the game's wait plus 5
// s, with 20 s as the least: a wait of 30 gives 35, while a wait of 10 would give 15 and is raised
// to 20, the same as when the game named no wait.
TEST(QuarverBetween, ASaveAfterCatchesIsTriedAgainAfterTheGamesWait) {
  struct Case {
    const char* what;
    std::optional<std::string> answer;  // none: no MENU button to save by
    std::string line;
    double next_try;  // seconds after the failed one; 0 once saved
  } cases[] = {
      {"saved", test::SAVE_SUCCESSFUL, "  (game saved)", 0},
      {"wait 30 more seconds", test::save_wait_answer(30), "  (the game says wait 30 s to save)", 35},
      {"wait 10 more seconds", test::save_wait_answer(10), "  (the game says wait 10 s to save)", 20},
      {"no wait given", std::nullopt, "", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::MenuScene scene;
    scene.menu_button.shown = c.answer.has_value();
    Idle i("", false, scene);
    if (c.answer) i.game->answers = {*c.answer};
    i.kept.save_due = true;  // and the last save long ago
    i.kept.previous_encounter = PIDGEY;

    EXPECT_TRUE(i.pass());
    double tried_at = util::now_seconds();
    EXPECT_EQ(i.game->hits.empty(), !c.answer);
    // Forgotten as soon as the screen is out of battle. If it were kept, the next Pidgey at level
    // 7 would be taken for the same battle read again and would not be counted.
    EXPECT_FALSE(i.kept.previous_encounter);
    EXPECT_EQ(i.kept.save_due, c.next_try > 0);
    if (!c.line.empty()) {
      EXPECT_EQ(i.lines_with(c.line).size(), 1u);
    }
    EXPECT_TRUE(i.lines_with("(the game says wait").empty() || !c.line.empty());
    // A save attempt ends the pass: no waiting line.
    EXPECT_TRUE(i.lines_with("waiting for an encounter...").empty());
    if (c.next_try == 0) continue;

    i.game->answers = {test::SAVE_SUCCESSFUL};
    // Brings the MENU button back for the case that had none, so the next try can succeed in every
    // case and the clicks it makes give away its time.
    i.game->set([&] {
      test::MenuScene shown = i.game->scene();
      shown.menu_button.shown = true;
      return shown;
    }());
    std::size_t hits = i.game->hits.size();
    std::optional<double> next = i.pass_until(200, [&] { return i.game->hits.size() > hits; });
    ASSERT_TRUE(next);
    // Passes come about 1.1 s apart.
    EXPECT_GT(*next - tried_at, c.next_try);
    EXPECT_LE(*next - tried_at, c.next_try + 1.2);
    EXPECT_FALSE(i.kept.save_due);
    EXPECT_GT(i.kept.last_save_at, *next);
  }
}

// A stop after the encounter is a gentle one: it waits for a save that is due and for the website
// to hand back. With a save due the first pass saves and goes on, and the second stops. With the
// website in charge passes go on until `remote` is cleared, and the next one stops. With neither,
// the first pass stops at once.
TEST(QuarverBetween, AStopAfterTheEncounterWaitsForTheSaveAndTheWebsite) {
  struct Case {
    const char* what;
    bool save_due, remote;
  } cases[] = {
      {"nothing in the way", false, false},
      {"a save due: saved first", true, false},
      {"the website has taken over", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Idle i;
    i.game->answers = {test::SAVE_SUCCESSFUL};
    i.kept.save_due = c.save_due;
    i.run.shared->remote = c.remote;
    i.run.shared->stop_after_encounter = true;
    bool held = c.save_due || c.remote;
    EXPECT_EQ(i.pass(), held ? Carry() : Carry(Flow::Stopped));
    EXPECT_EQ(i.game->hits.empty(), !c.save_due);
    if (!held) continue;
    EXPECT_EQ(i.pass(), c.remote ? Carry() : Carry(Flow::Stopped));
    i.run.shared->remote = false;
    EXPECT_EQ(i.pass(), Carry(Flow::Stopped));
  }
}

// The alert comes at the first pass after the set time. Passes are about 1.1 s apart, so 180 s is
// noticed between 180 and 181.2 s, which the bounds around 181 allow for. The setting may be a
// fraction: 1.5 minutes alerts after 90 s and is printed rounded as 2. A text in its place counts
// as not set, so the 3 minutes stay.
TEST(QuarverBetween, OneQuietAlertPerQuietSpellInEveryMode) {
  struct Case {
    const char* what;
    std::string members;
    bool watch;
    double alert_after;  // seconds without an encounter
    std::string line;
  } cases[] = {
      {"by default", "", false, 181, "  (no encounter for 3 min, screenshot: "},
      {"in watch mode", "", true, 181, "  (no encounter for 3 min, screenshot: "},
      {"after 1.5 minutes", R"(, "quiet_alert_minutes": 1.5)", false, 91, "  (no encounter for 2 min, screenshot: "},
      {"after 2 minutes", R"(, "quiet_alert_minutes": 2)", false, 121, "  (no encounter for 2 min, screenshot: "},
      {"a text is no number of minutes", R"(, "quiet_alert_minutes": "1")", false, 181,
       "  (no encounter for 3 min, screenshot: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Idle i(c.members, c.watch);
    i.kept.last_encounter_at = util::now_seconds();
    std::optional<double> alerted = i.pass_until(400, [&] { return !i.lines_with("  (no encounter for").empty(); });
    ASSERT_TRUE(alerted);
    EXPECT_GT(*alerted - i.kept.last_encounter_at, c.alert_after - 1.2);
    EXPECT_LE(*alerted - i.kept.last_encounter_at, c.alert_after + 0.2);
    EXPECT_EQ(i.lines_with(c.line).size(), 1u);
    EXPECT_TRUE(i.kept.quiet_alerted);
    // None again in the same quiet spell, nor after a resume restarted its time.
    i.pass_until(100, [] { return false; });
    // A very old last encounter alone brings no second alert, because quiet_alerted is still set.
    // A newly counted encounter is what clears it, as the judgement tests show.
    i.kept.last_encounter_at = util::now_seconds() - 1000;
    EXPECT_TRUE(i.pass());
    EXPECT_EQ(i.lines_with("  (no encounter for").size(), 1u);
    auto posts = i.discord.texts(1);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(posts[0].find("no encounter for") != std::string::npos) << posts[0];
  }
}

// Watch mode never saves, closes or clicks, but still alerts when quiet; the
// anti-AFK click comes after 900 s without any click, placed by the Mute
// button last seen.
TEST(QuarverBetween, TheIdleWorkKeepsTheGameOpenClosesLeftoversAndClicksNowAndThen) {
  // Where the Mute button was in the last battle. The menu screens have none, so the loop has to
  // place its click from this remembered box; the layout below works out the expected point in the
  // same way.
  const PixelRect mute{766, 76, 874, 108};
  const Layout by_mute(Calibration{}, mute);
  struct Case {
    const char* what;
    bool watch, leftover;
    std::vector<std::string> hits;
    bool anti_afk;
  } cases[] = {
      {"watch mode", true, true, {}, false},
      // The click that closed it counts as the last click: no anti-AFK click.
      {"a message left open", false, true, {"message"}, false},
      {"nothing left open: the anti-AFK click lands on nothing", false, false, {""}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::MenuScene scene;
    if (c.leftover) scene.message = test::MessageBox{};
    Idle i("", c.watch, scene);
    i.game->answers = {test::SAVE_SUCCESSFUL};
    i.kept.save_due = c.watch;  // watch mode never saves
    i.kept.last_save_at = -1000;
    i.kept.mute_known = true;
    i.kept.last_mute_box = mute;
    // Past the default 3 minutes, so that the quiet alert is due in every case, watch mode
    // included.
    i.kept.last_encounter_at = util::now_seconds() - 200;
    i.run.ctx.last_click = util::now_seconds() - 901;
    i.run.desktop->game_in_front = false;

    EXPECT_TRUE(i.pass());

    EXPECT_EQ(i.game->hits, c.hits);
    EXPECT_EQ(i.lines_with("waiting for an encounter...").size(), 1u);
    EXPECT_EQ(i.lines_with("  (closed a save message / menu left open)").size(), c.leftover && !c.watch ? 1u : 0u);
    EXPECT_EQ(i.lines_with("  (anti-AFK click)").size(), c.anti_afk ? 1u : 0u);
    EXPECT_EQ(i.lines_with("  (no encounter for 3 min, screenshot: ").size(), 1u);
    test::DesktopRecord record = i.run.desktop->record();
    EXPECT_EQ(record.focus_requests > 0, !c.watch);
    if (c.watch) {
      EXPECT_TRUE(record.inputs.empty());
      EXPECT_TRUE(i.kept.save_due);
    }
    if (c.anti_afk) {
      // An empty entry in the game's hits stands for a click that touched nothing, so the click
      // keeps the game awake without pressing anything.
      Point p = by_mute.screen_point(150, 800);
      EXPECT_EQ(clicks(record), std::vector{test::Input::click(p.x, p.y)});
    }
  }
}

TEST(QuarverBetween, ThePhaseGoesBackToWaitingAndIsPublishedOnlyThen) {
  Idle i;
  i.run.ctx.timing_from_mute = true;
  i.run.ctx.timings = Timings::start();
  {
    std::lock_guard lock(i.run.shared->status_lock);
    i.run.shared->status.phase = "battle";
  }
  // The start may have published states already, so the count is compared with this one. The first
  // pass changes the phase and publishes once; the two after it find "waiting" in place and
  // publish nothing, which spares the frontend and the website a state for every idle pass.
  std::size_t published = i.run.frontend->states().size();
  EXPECT_TRUE(i.pass());
  EXPECT_EQ(i.run.frontend->states().size(), published + 1);
  EXPECT_FALSE(i.run.ctx.timings);
  EXPECT_FALSE(i.run.ctx.timing_from_mute);
  EXPECT_TRUE(i.pass());
  EXPECT_TRUE(i.pass());
  EXPECT_EQ(i.run.frontend->states().size(), published + 1);
  std::lock_guard lock(i.run.shared->status_lock);
  EXPECT_EQ(i.run.shared->status.phase, "waiting");
}

// ---- The run thread ----

// The lines the website log received, in order.
std::vector<std::string> logged_lines(const test::LoopbackServer& server) {
  std::vector<std::string> texts;
  for (const auto& r : server.requests()) {
    // Pictures go to another target and have no lines, so they are passed over. Unlike notes(),
    // this takes lines of every kind.
    if (r.target != "/api/device/log") continue;
    Json body = Json::parse(r.body);
    for (const Json& line : body["lines"]) texts.push_back(line[2].get<std::string>());
  }
  return texts;
}

// The entries of debug/errors.log after what the file held before.
std::vector<std::string> error_entries(const test::TestRun& run, std::string_view before) {
  std::string log = run.data.read("debug/errors.log");
  EXPECT_TRUE(log.starts_with(before));
  std::vector<std::string> entries;
  for (std::size_t at = before.size(); at < log.size();) {
    // An entry begins with a line end and finishes with one, so two in a row mark a border: the
    // first still belongs to the entry, the second opens the next. For "\nA\n\nB\n" the pair is
    // found at 2, so the entries are "\nA\n" and "\nB\n". The search starts one past the entry's
    // own opening line end.
    std::size_t next = log.find("\n\n", at + 1);
    next = next == std::string::npos ? log.size() : next + 1;
    entries.push_back(log.substr(at, next - at));
    at = next;
  }
  return entries;
}

// Stopped and FailSafe end the run with their own last line. Other flows are not expected to come
// out of the loop, so they are logged, posted and followed by a new start 5 s later, which gives
// start times of 0, 5 and 10. If a stop was already asked for, such a flow counts as a plain stop.
// A stop during the 5 s ends the wait early, and no "stopped." line follows.
TEST(QuarverRunUntilStopped, TheLoopRestartsUnlessItWasStopped) {
  // What the loop answers each time it runs: a Flow, after asking for a stop
  // itself when `stop_first`. Each run also leaves a battle action under way
  // with the website in charge, which the thread must clear.
  struct Answer {
    Flow flow;
    bool stop_first = false;
  };
  const std::string restart_paused = "! Paused (unexpected here) (restarting, details in debug/errors.log)";
  const std::string restart_over = "! BattleOver (unexpected here) (restarting, details in debug/errors.log)";
  const std::string posted_paused = "orvelle hit an error and restarted: Paused (unexpected here)";
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    std::optional<double> stop_at;  // when the window stops the run
    std::vector<std::string> lines;
    std::vector<std::string> errors;  // the flows of the errors.log entries
    std::vector<double> began;        // when the loop ran
    std::vector<std::string> posted;
  } cases[] = {
      {"stopped", {{Flow::Stopped}}, {}, {"", "stopped."}, {}, {0}, {}},
      {"fail-safe", {{Flow::FailSafe}}, {}, {"", "stopped (mouse flung into a corner)."}, {}, {0}, {}},
      {"paused, then stopped",
       {{Flow::Paused}, {Flow::Stopped}},
       {},
       {"", restart_paused, "", "stopped."},
       {"Paused"},
       {0, 5},
       {posted_paused}},
      {"battle over after a stop", {{Flow::BattleOver, true}}, {}, {"", "stopped."}, {}, {0}, {}},
      {"a stop in the wait before the restart", {{Flow::Paused}}, 2, {"", restart_paused}, {"Paused"}, {0},
       {posted_paused}},
      {"two restarts",
       {{Flow::Paused}, {Flow::BattleOver}, {Flow::Stopped}},
       {},
       {"", restart_paused, "", restart_over, "", "stopped."},
       {"Paused", "BattleOver"},
       {0, 5, 10},
       {posted_paused, "orvelle hit an error and restarted: BattleOver (unexpected here)"}},
  };
  const std::string before = "\n2020-01-01 00:00:00\nan older entry\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::DiscordHook discord;
    test::LoopbackServer site;
    test::VirtualClock clock;
    test::TestRun run;
    run.config = test::test_config(discord.settings());
    run.out = std::make_shared<Out>("ab12", "test", site.url(""), "log-token");
    run.data.write("debug/errors.log", before);
    run.start();
    std::shared_ptr<SharedState> shared = run.shared;
    if (c.stop_at) clock.after(*c.stop_at, [&] { shared->shutdown(); });

    std::vector<double> began;
    std::size_t next = 0;
    quarver::run_until_stopped(std::move(run.ctx), [&](RunContext& ctx) {
      began.push_back(clock.slept());
      if (next == c.answers.size()) {
        // Reports the extra run and returns Stopped, so that a loop restarted too often fails the
        // test instead of restarting for ever.
        ADD_FAILURE() << "the loop ran once more";
        return Flow::Stopped;
      }
      const Answer& a = c.answers[next++];
      if (a.stop_first) ctx.shared->shutdown();
      ctx.shared->in_battle = true;
      ctx.shared->remote = true;
      return a.flow;
    });

    EXPECT_EQ(run.frontend->lines(), c.lines);
    ASSERT_EQ(began.size(), c.began.size());
    for (std::size_t i = 0; i < began.size(); ++i) EXPECT_NEAR(began[i], c.began[i], 1e-6);
    if (c.stop_at) {
      // The wait before a restart goes in small steps, so a stop in the middle of it is noticed
      // within 0.05 s and not after the full 5.
      EXPECT_LE(clock.slept(), *c.stop_at + 0.05 + 1e-9);
    }
    std::vector<std::string> entries = error_entries(run, before);
    ASSERT_EQ(entries.size(), c.errors.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
      EXPECT_THAT(entries[i], test::ContainsRe("^\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n" + c.errors[i] +
                                               " \\(unexpected here\\)\n$"));
    // Shut down, with the last lines sent to the website log and the last state published.
    EXPECT_TRUE(shared->stop);
    EXPECT_FALSE(shared->in_battle);
    EXPECT_EQ(run.frontend->states().size(), 1u);
    // There is no waiting here: by the time run_until_stopped returns, the last lines have to be
    // sent already, since the program may end right after it.
    std::vector<std::string> logged = logged_lines(site);
    EXPECT_EQ(logged.empty() ? "" : logged.back(), c.lines.back());
    // Discord got the restarts' texts, and nothing more before a last post.
    shared->webhook.post("the end");
    std::vector<std::string> posted = c.posted;
    posted.push_back("the end");
    EXPECT_EQ(discord.texts(posted.size()), posted);
  }
}

// Three threads change the shared flags as fast as they can while the real loop plays scripted
// battles. No particular order of events is expected, just that the run survives it: it stops
// once, logs no error and has looked at the screen.
TEST(QuarverRunThreads, TheWindowHotkeysAndWebsiteFlipTheFlagsWhileTheLoopRuns) {
  test::TestRun run;
  run.start();
  test::GameScript script;
  script.capture_seconds = 0;  // the real clock: a capture costs its own time
  for (const char* species : {"Rattata", "Zubat", "Geodude", "Oddish", "Paras"})
    script.battles.push_back(
        test::WildBattle{.enemy = Encounter{.species = species, .level = "3"}, .after = 0.05, .flees_after = 0.05});
  auto game = test::ScriptedGame::on(*run.desktop, script);
  std::shared_ptr<SharedState> shared = run.shared;
  // The context is moved into the thread and from there into the run, so this thread must not use
  // run.ctx any more. That is why the shared state was copied out just above.
  std::thread quarver([ctx = std::move(run.ctx)]() mutable { quarver::run_until_stopped(std::move(ctx)); });

  std::atomic<bool> done{false};
  auto flipping = [&](std::function<void(int)> flip) {
    // `flip` is captured by value, because the parameter is gone once the helper returns while its
    // thread runs on. `done` is captured by reference, so that setting it once ends all three.
    return std::thread([&done, flip] {
      for (int i = 0; !done; ++i) {
        flip(i);
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
      }
    });
  };
  std::thread window = flipping([&](int) { shared->toggle_pause(); });
  std::thread hotkeys = flipping([&](int i) {
    // Reached through the HotkeyTarget interface, the way hotkeys see the shared state.
    HotkeyTarget& keys = *shared;
    if (i % 3 == 0) keys.spawn_code_or_logout(i % 2 == 0);
    else keys.toggle_pause();
  });
  std::thread website = flipping([&](int i) {
    shared->remote = i % 4 == 1;
    shared->shot_requested = true;
    shared->debug_run_pending = i % 3 == 0;
    shared->recalibrate = i % 5 == 0;
    // Kept false, unlike the other flags: set between two encounters, it would end the loop before
    // the shutdown that the test wants to see.
    shared->stop_after_encounter = false;
    shared->wake.bump();
    shared->publish_state();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  done = true;
  // All three are joined before `remote` is set below, otherwise a late flip could take it back
  // and leave the loop paused.
  for (std::thread* t : {&window, &hotkeys, &website}) t->join();
  // The flips may have left it paused all along: the website takes over
  // until the loop has looked, then the window stops the run.
  shared->remote = true;
  // Waits up to 2000 times 10 ms, so 20 s, for the first screenshot. Stopping earlier could end
  // the run before it had looked even once.
  for (int i = 0; i < 2000 && run.desktop->record().screenshots == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  shared->shutdown();
  quarver.join();

  std::vector<std::string> lines = run.frontend->lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "stopped.");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "stopped."), 1);
  // An entry here would mean that the loop came back with an unexpected flow and was restarted.
  EXPECT_TRUE(run.data.read("debug/errors.log").empty());
  EXPECT_GT(run.desktop->record().screenshots, 0);
}

}  // namespace
}  // namespace quarv
