#include "run/quarver.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/util.h"
#include "image/calibrate.h"
#include "image/layout.h"
#include "image/picture.h"
#include "support/loopback_server.h"
#include "support/scene_painter.h"
#include "support/scoped_env.h"
#include "support/test_run.h"
#include "support/virtual_clock.h"
#include "vision/vision.h"

namespace quarv {
namespace {
namespace fs = std::filesystem;

std::string base_of(const test::LoopbackServer& server) { return server.url(""); }

// The texts of the notes the website log received.
std::vector<std::string> notes(const test::LoopbackServer& server) {
  std::vector<std::string> texts;
  for (const auto& r : server.requests()) {
    Json body = Json::parse(r.body);
    for (const Json& line : body["lines"])
      if (line[1] == "note") texts.push_back(line[2].get<std::string>());
  }
  return texts;
}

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
    run.out = std::make_shared<Out>("ab12", "test", base_of(server), "log-token");
    if (c.before) run.data.write("build.txt", *c.before);
    run.options.version = c.version;
    run.start();

    if (c.note) {
      ASSERT_TRUE(server.wait_for_requests(1, 10)) << c.name;
      EXPECT_EQ(notes(server), std::vector<std::string>{*c.note}) << c.name;
    } else {
      EXPECT_EQ(server.request_count(), 0u) << c.name;
      EXPECT_TRUE(run.out->queued().empty()) << c.name;
    }
    EXPECT_EQ(run.data.exists("build.txt"), c.after.has_value()) << c.name;
    if (c.after) {
      EXPECT_EQ(run.data.read("build.txt"), *c.after) << c.name;
    }
  }
}

test::ScriptedAnswer answer(int status, std::string body, double delay = 0) {
  test::ScriptedAnswer a;
  a.status = status;
  a.body = std::move(body);
  a.delay = delay;
  return a;
}

// Waits (real time) until `done()`; false after `seconds`.
template <class Done>
bool eventually(Done done, double seconds = 10) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(QuarverStartThreads, TheWebsiteLinkNeedsAKeyAndNoWatch) {
  test::LoopbackServer server;
  server.set_default(answer(200, "{}"));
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
    link->set_code("");
    EXPECT_EQ(run.frontend->codes(), (std::vector<std::optional<std::string>>{"K7Q2", std::nullopt}));
    run.shared->shutdown();
  }
}

// A run linked to the website at the server, which pairs it with "K7Q2" and
// holds every poll after the first `polls` answers.
struct LinkedRun {
  test::LoopbackServer server;
  std::optional<test::ScopedEnv> env;
  test::TestRun run;

  explicit LinkedRun(std::vector<std::string> polls, double held = 30) {
    server.push("/api/device/start", answer(200, R"({"code": "K7Q2"})"));
    for (auto& body : polls) server.push("/api/device/poll", answer(200, std::move(body)));
    server.set_default(answer(200, "{}", held));
    env.emplace("QUARV_SITE", server.url(""));
    run.options.site_key = std::string(43, 'k');
    run.options.paused = true;
    run.start();
  }
  // The bodies of the requests to the target.
  std::vector<Json> sent(const std::string& target) const {
    std::vector<Json> bodies;
    for (const auto& r : server.requests())
      if (r.target == target) bodies.push_back(r.body.empty() ? Json() : Json::parse(r.body));
    return bodies;
  }
};

TEST(QuarverStartThreads, ALinkedRunPairsTakesCommandsAndEndsItsThreadsAtTheStop) {
  struct Case {
    const char* name;
    bool answering;  // else the website holds every request but the first ones
  } cases[] = {{"an answering website", true}, {"a website that stops answering", false}};
  for (const auto& c : cases) {
    LinkedRun linked({R"({"commands": [{"cmd": "takeover"}]})"}, c.answering ? 0 : 30);
    if (c.answering) linked.server.set_default("/api/device/poll", answer(200, "{}", 30));
    test::TestRun& run = linked.run;
    auto targets = [&] {
      std::string t;
      for (auto& r : linked.server.requests()) t += r.target + " " + r.body.substr(0, 60) + "\n";
      return t;
    };
    ASSERT_TRUE(eventually([&] { return run.shared->remote.load(); })) << c.name << targets();
    EXPECT_EQ(run.frontend->codes(), (std::vector<std::optional<std::string>>{"K7Q2"})) << c.name;
    // The takeover's state goes out through the uploader.
    ASSERT_TRUE(eventually([&] {
      auto states = linked.sent("/api/device/state");
      return !states.empty() && states.back()["remote"] == true;
    })) << c.name << targets();

    std::shared_ptr<Site> site = run.shared->current_site();
    auto begun = std::chrono::steady_clock::now();
    run.shared->shutdown();
    // The two website threads let go of the link (the stop request's own
    // thread may still hold it while the website is silent), both within
    // 1.5 s of the stop: a silent website costs the shutdown its 1.5 s wait
    // for the stop request, after which they are long gone.
    EXPECT_TRUE(eventually([&] { return site.use_count() <= 2; }, 5)) << c.name;
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_LT(took, c.answering ? 1.5 : 2.5) << c.name;
    EXPECT_TRUE(eventually([&] { return !linked.sent("/api/device/stop").empty(); })) << c.name;
  }
}

// --- the website's commands

using Lines = std::vector<std::string>;

TEST(QuarverSiteCommand, BattleCommandsAreQueuedInOrderWithAWakeEach) {
  test::TestRun run;
  run.start();
  SharedState& s = *run.shared;
  auto handle = [&](Json command) { quarver::handle_site_command(run.shared, command); };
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
  handle(Json{{"cmd", "takeover"}});
  EXPECT_TRUE(s.remote);
  EXPECT_FALSE(s.running);
  EXPECT_TRUE(s.commands.empty());
  EXPECT_EQ(s.wake.value(), 3u);
  ASSERT_EQ(run.frontend->states().size(), 1u);
  EXPECT_EQ(run.frontend->states()[0]["remote"], true);
  handle(Json{{"cmd", "takeover"}});

  handle(Json{{"cmd", "resume"}});
  EXPECT_FALSE(s.remote);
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
  run.ctx = RunContext{};
  ASSERT_TRUE(gone.expired());
  quarver::handle_site_command(gone, Json{{"cmd", "takeover"}});
  EXPECT_TRUE(run.frontend->lines().empty());
}

TEST(QuarverStart, OptionsSetTheStartingValues) {
  test::VirtualClock clock;
  clock.advance(30);
  test::TestRun plain;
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
  EXPECT_EQ(other.shared->status.count, 12u);
  EXPECT_EQ(other.shared->webhook.url, "https://discord.test/hook");
  EXPECT_TRUE(other.out->debug_shots);
  // With no catch rules of its own, a debug run catches anything.
  EXPECT_EQ(other.ctx.auto_catch, (std::vector<Rule>{Json::object({{"species", "any"}})}));
  EXPECT_FALSE(other.ctx.calibrate_next);
}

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
  vision::select_screen(run.ctx, 2560, 1440);
  run.ctx.calibrated = in_use.has_value();
  run.ctx.calibration = in_use.value_or(Calibration{});
}

std::optional<Calibration> written_fit(const test::TestRun& run) {
  Json file = util::load_json_object(run.ctx.calibration_path);
  if (!file.contains("2560x1440")) return std::nullopt;
  return layout::read_entry(file["2560x1440"]);
}

std::string calibrated_line(const Calibration& c) {
  return fmt::format("  calibrated for this 2560x1440 screen: {:.3f} across, {:.3f} down, within {:.0f} px", c.sx,
                     c.sy, c.within_px);
}

std::string pending_line(const Calibration& fit, const Calibration& in_use, PixelRect mute) {
  return fmt::format(
      "    a fit of {:.3f} across, {:.3f} down (the saved one's {:.3f}, {:.3f}): kept till another agrees, the Mute "
      "button at ({}, {}) {}x{}",
      fit.sx, fit.sy, in_use.sx, in_use.sy, mute.x0, mute.y0, mute.width(), mute.height());
}

TEST(QuarverCalibrate, AdoptsAFitUnlessItChangesMuchWithNoSecondToAgree) {
  const CalibrationScene scene;
  const Calibration& m = scene.fit;
  using Change = std::function<Calibration(Calibration)>;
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
    from_file.within_px = 0;
    EXPECT_EQ(*written, from_file);
    EXPECT_TRUE(run.desktop->record().pictures.empty()) << "pictures are kept only when forced";
  }
}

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
    Frame expected = picture::draw_layout(scene.painted.frame, Layout(scene.fit, scene.mute));
    EXPECT_EQ(drawn->width, expected.width);
    EXPECT_TRUE(drawn->pixels == expected.pixels);
    std::string where = desktop_store.value_or("");
    if (!desktop_store) {
      std::error_code ec;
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

}  // namespace
}  // namespace quarv
