// What the window does when its user, its run or its updater asks.
#include <gtest/gtest.h>

#include "app/webhook_address.h"
#include "base/files.h"
#include "window/app/app_fixture.h"

namespace quarv {
namespace {
namespace fs = std::filesystem;
using test::AppFrames;
using test::run_id;
using test::ScopedEnv;
using test::TestWindow;

bool logged(const test::TempDir& data, std::string_view text) {
  return data.read("quarv.log").find(text) != std::string::npos;
}

// ---- Starting runs ----

TEST_F(AppFrames, AStartedRunBecomesTheWindowsWithItsHeader) {
  open();
  window->frame();
  ASSERT_TRUE(app().run_handle);
  EXPECT_EQ(run_id(app()), 1u);
  EXPECT_EQ(app().run_counter, 1u);
  EXPECT_EQ(app().mode, "watch");
  EXPECT_TRUE(window->run()->options.watch);
  EXPECT_TRUE(window->run()->options.site_key.empty());
  EXPECT_TRUE(window->run()->options.debug_run_allowed);
  EXPECT_EQ(window->run()->options.version, "test build");
  std::string log = data.read("quarv.log");
  EXPECT_TRUE(log.starts_with("\n--- 20")) << log;
  EXPECT_TRUE(log.find(" watch (build test build) ---\n") != std::string::npos) << log;
  // One run at a time: the play button or the frame cannot start another.
  app().start_run("watch", false);
  EXPECT_EQ(app().run_counter, 1u);
  EXPECT_EQ(window->calls().runs.size(), 1u);
}

TEST_F(AppFrames, AFailedStartSaysWhyInTheLogAndOnThePill) {
  open();
  window->frame();
  window->finish_run();
  window->frame();
  data.write("config.json", "{\"webhook\": \"https://discord.com/api/webhooks/1/secret\", oops}");
  app().resume_count = 7;
  app().resume_quarving = true;
  app().start_run("watch", false);
  EXPECT_EQ(app().status, "Check config.json");
  EXPECT_FALSE(app().run_handle);
  EXPECT_EQ(app().run_counter, 2u);
  EXPECT_TRUE(logged(data, "couldn't start the quarver: config.json: "));
  EXPECT_FALSE(logged(data, "secret")) << "a settings error never shows the webhook";
  // The carried count is used once, by the attempt that failed.
  EXPECT_EQ(app().resume_count, 0u);
  EXPECT_FALSE(app().resume_quarving);

  fs::remove(data.path() / "config.json");
  app().start_run("watch", false);
  EXPECT_EQ(app().status, "Check config.json");
  // The path and the system's reason: the text names config.json.
  EXPECT_TRUE(logged(data, "couldn't start the quarver: " + files::utf8(data.path() / "config.json") + ": "));

  data.write("config.json", "{}");
  window->calls().thread_error = "Resource temporarily unavailable";
  app().start_run("watch", false);
  EXPECT_EQ(app().status, "No quarver");
  EXPECT_FALSE(app().run_handle);
  EXPECT_TRUE(logged(data, "couldn't start the quarver: Resource temporarily unavailable\n"));
}

TEST_F(AppFrames, DebugModeMakesTheNewRunsFirstEncounterADebugRun) {
  open();
  window->frame();
  window->finish_run();
  window->frame();
  app().debug = true;
  app().start_run("watch", true);
  SharedState* run = window->run();
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->debug_run_pending);
  EXPECT_TRUE(run->recalibrate);
  EXPECT_TRUE(run->say->out->debug_shots);
  window->frame();
  EXPECT_TRUE(logged(data, "  (Debug mode: a debug run on the next encounter)\n"));
}

// ---- Leaving ----

TEST_F(AppFrames, CloseAnimatesOnlyAfterTheIntroAndNotInAQuietSelfTest) {
  struct Case {
    std::vector<std::string> args;
    IntroState::Kind intro;
    bool animates;
  } cases[] = {{{}, IntroState::Off, true},
               {{}, IntroState::Running, false},
               {{"--smoke"}, IntroState::Off, false},
               {{"--smoke", "--intro"}, IntroState::Off, true}};
  for (const Case& c : cases) {
    window.reset();
    TestWindow::Options o;
    o.args = c.args;
    open(o);
    app().intro.kind = c.intro;
    app().close();
    EXPECT_EQ(app().closing_since.has_value(), c.animates) << c.args.size();
    EXPECT_EQ(shell().closed, !c.animates) << c.args.size();
    // Once on its way, a second close does nothing more.
    std::size_t sent = commands().size();
    app().close();
    EXPECT_EQ(commands().size(), sent);
  }
}

// ---- The debug switch ----

TEST_F(AppFrames, TheDebugSwitchWithARun) {
  open();
  window->frame();
  SharedState* run = window->run();
  ASSERT_TRUE(run);
  // A paused run goes on so that it reaches its debug run.
  app().state = Json::object({{"running", false}});
  bool running_before = run->running;
  app().toggle_debug();
  EXPECT_TRUE(app().debug);
  EXPECT_TRUE(run->debug_run_pending);
  EXPECT_TRUE(run->recalibrate);
  EXPECT_TRUE(run->say->out->debug_shots);
  EXPECT_NE(bool(run->running), running_before);
  app().toggle_debug();
  EXPECT_FALSE(app().debug);
  EXPECT_FALSE(run->debug_run_pending);
  EXPECT_FALSE(run->recalibrate);
  EXPECT_FALSE(run->say->out->debug_shots) << "back to the run's own debug option";
  // A running run is not paused by it.
  app().state = Json::object({{"running", true}});
  bool running = run->running;
  app().toggle_debug();
  EXPECT_EQ(bool(run->running), running);
  window->frame();
  EXPECT_TRUE(logged(data, "  (Debug mode off)\n"));
}

TEST_F(AppFrames, TheDebugSwitchWithoutARunStartsOne) {
  open();
  window->frame();
  window->finish_run();
  window->frame();
  app().toggle_debug();
  ASSERT_TRUE(window->run());
  EXPECT_TRUE(window->run()->debug_run_pending);
  EXPECT_FALSE(window->run()->options.paused);
  // A pretended run (the self-test) starts nothing.
  window->finish_run();
  window->frame();
  app().simulated_run = true;
  app().toggle_debug();
  EXPECT_TRUE(app().debug);
  EXPECT_FALSE(window->run());
}

TEST_F(AppFrames, ThePreviewSwitchOnlyFlipsDebug) {
  ScopedEnv preview("QUARV_PREVIEW", "1");
  open();
  window->frame();
  window->finish_run();
  window->frame();
  app().toggle_debug();
  EXPECT_TRUE(app().debug);
  EXPECT_FALSE(window->run());
}

// ---- States from the run ----

Json wanted(const char* enc, bool is_wanted = true) {
  return Json::object({{"running", true}, {"phase", "battle"}, {"wanted", is_wanted}, {"enc", enc}});
}

TEST_F(AppFrames, AFindIsAnnouncedOncePerName) {
  open();
  window->frame();
  auto announced = [&] {
    int focus = 0;
    for (const shell::Command& c : commands()) focus += std::holds_alternative<shell::command::Focus>(c);
    return focus;
  };
  app().apply_state(wanted("Entei"));
  app().apply_state(wanted("Entei"));
  EXPECT_EQ(announced(), 1);
  EXPECT_EQ(window->calls().beeps, 1);
  EXPECT_TRUE(std::holds_alternative<shell::command::Attention>(commands().back()));
  EXPECT_TRUE(logged(data, "Found: Entei. Catch it in Roblox, then press play.\n"));
  EXPECT_EQ(app().found, "Entei");
  app().apply_state(Json::object({{"phase", "waiting"}}));
  EXPECT_EQ(app().found, "");
  app().apply_state(wanted("Entei"));
  EXPECT_EQ(announced(), 2);
  // Without a name, nothing to announce.
  app().apply_state(Json::object({{"phase", "waiting"}}));
  app().apply_state(wanted(""));
  EXPECT_EQ(announced(), 2);
  EXPECT_EQ(window->calls().beeps, 2);
}

TEST_F(AppFrames, StatesStartUpdateChecksWhenTheRunRestsAndEveryFiveEncounters) {
  open();
  int at_start = window->calls().update_checks;
  EXPECT_EQ(at_start, 1);
  app().apply_state(Json::object({{"running", true}, {"count", 4}}));
  EXPECT_EQ(window->calls().update_checks, 1);
  app().apply_state(Json::object({{"running", true}, {"count", 5}}));
  EXPECT_EQ(window->calls().update_checks, 2);
  app().apply_state(Json::object({{"running", true}, {"count", 9}}));
  EXPECT_EQ(window->calls().update_checks, 2);
  app().apply_state(Json::object({{"running", false}, {"remote", true}, {"count", 9}}));
  EXPECT_EQ(window->calls().update_checks, 2) << "taken over is still active";
  app().apply_state(Json::object({{"running", false}, {"remote", false}, {"count", 10}, {"test", true}}));
  EXPECT_EQ(window->calls().update_checks, 4) << "resting, and five more";
  EXPECT_TRUE(app().debug);
  EXPECT_FALSE(app().run_active);
}

// ---- The webhook field ----

TEST(WebhookAddress, DiscordsFourHostsAnIdAndAToken) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"https://discord.com/api/webhooks/123/abc", true},
      {"https://discordapp.com/api/webhooks/123/abc", true},
      {"https://ptb.discord.com/api/webhooks/123/abc", true},
      {"https://canary.discord.com/api/webhooks/123/abc", true},
      {"https://discord.com/api/webhooks/123/abc/def", true},
      {"https://discord.com/api/webhooks/12a/abc", false},
      {"https://discord.com/api/webhooks/123/", false},
      {"https://discord.com/api/webhooks/123", false},
      {"https://discord.com/api/webhooks//abc", false},
      {"https://discord.com/api/webhooks/123/ab c", false},
      {"https://discord.com/api/webhooks/123/ab\xc2\xa0" "c", false},
      {"http://discord.com/api/webhooks/123/abc", false},
      {"https://evil.example/api/webhooks/123/abc", false},
      {"not a webhook", false},
  };
  for (const Case& c : cases) EXPECT_EQ(webhook::is_address(c.text), c.ok) << c.text;
}

TEST_F(AppFrames, CommittingTheWebhookSavesItIntoConfigJson) {
  data.write("config.json", "{\"ping\": \"@here\", \"webhook\": \"\", \"post\": []}");
  open();
  window->frame();
  auto commit = [&](const std::string& text) {
    app().editing_webhook = true;
    app().note.reset();
    app().webhook_edit = text;
    app().commit_webhook();
    EXPECT_FALSE(app().editing_webhook);
  };
  commit("  https://discord.com/api/webhooks/123/abc  ");
  EXPECT_EQ(app().webhook_saved, "https://discord.com/api/webhooks/123/abc");
  EXPECT_EQ(data.read("config.json"),
            "{\n  \"ping\": \"@here\",\n  \"webhook\": \"https://discord.com/api/webhooks/123/abc\",\n  \"post\": []\n}\n");
  EXPECT_FALSE(app().note);
  // The run starts again to use it.
  EXPECT_TRUE(window->run()->stop);
  ASSERT_TRUE(app().pending_start);
  EXPECT_EQ(app().pending_start->mode, "watch");
  EXPECT_TRUE(app().pending_start->paused);

  commit("https://discord.com/api/webhooks/123/");
  ASSERT_TRUE(app().note);
  EXPECT_EQ(app().note->text, "Not a webhook");
  EXPECT_EQ(app().webhook_saved, "https://discord.com/api/webhooks/123/abc");

  commit("https://discord.com/api/webhooks/123/abc");
  EXPECT_FALSE(app().note) << "the saved text again changes nothing";

  data.write("config.json", "[]");
  commit("");
  ASSERT_TRUE(app().note);
  EXPECT_EQ(app().note->text, "config.json has a mistake");
  EXPECT_EQ(data.read("config.json"), "[]");

  data.write("config.json", "{}");
  commit("");
  EXPECT_EQ(app().webhook_saved, "");
  EXPECT_EQ(data.read("config.json"), "{\n  \"webhook\": \"\"\n}\n");
}

TEST_F(AppFrames, APendingStartFollowsTheRunsEnd) {
  open();
  window->frame();
  app().webhook_edit = "https://discord.com/api/webhooks/1/t";
  app().commit_webhook();
  window->finish_run();
  window->frame();
  ASSERT_TRUE(window->run());
  EXPECT_EQ(run_id(app()), 2u);
  EXPECT_FALSE(app().pending_start);
}

// ---- Making room for an update ----

TEST_F(AppFrames, StopForUpdateLetsAQuarvingRunFinishItsEncounter) {
  open();
  window->frame();
  SharedState* run = window->run();
  app().installer = data.path() / "setup.exe";
  app().install_pending = true;
  app().state = Json::object({{"running", true}, {"count", 3}});
  app().stop_for_update();
  EXPECT_TRUE(run->stop_after_encounter);
  EXPECT_FALSE(run->stop);

  // An idle run with a find on the pill waits for it.
  app().state = Json::object({{"running", false}, {"count", 3}});
  app().found = "Entei";
  app().stop_for_update();
  EXPECT_FALSE(run->stop);

  app().found.clear();
  app().debug = true;
  app().stop_for_update();
  EXPECT_TRUE(run->stop);
  EXPECT_TRUE(app().banner);
  EXPECT_EQ(app().progress, 1.0f);
  ASSERT_TRUE(app().resume);
  EXPECT_EQ(json::compact(*app().resume), R"({"mode":"watch","quarving":false,"count":3,"test":true})");
}

TEST_F(AppFrames, TheMarkerHoldsTheResumeStateOrNull) {
  open();
  app().write_updated_marker();
  EXPECT_EQ(data.read("updated"), "null");
  app().mode = "debug";
  app().simulated_run = true;
  app().state = Json::object({{"remote", true}, {"count", 42}});
  app().snapshot_resume_state();
  app().write_updated_marker();
  EXPECT_EQ(data.read("updated"), R"({"mode":"debug","quarving":true,"count":42,"test":false})");
  EXPECT_TRUE(app().marker_written_at);
}

TEST_F(AppFrames, ADownloadedInstallerWaitsForTheRunThenInstalls) {
  open_installed("build 7");
  window->frame();
  app().apply_state(Json::object({{"running", true}, {"count", 2}}));
  app().tx.send(gui::Downloaded{data.path() / "8-DrevanikSetup.exe"});
  window->frame();
  EXPECT_TRUE(app().install_pending);
  EXPECT_TRUE(window->run()->stop_after_encounter);
  // Each state that still says running takes the resume state again.
  app().apply_state(Json::object({{"running", true}, {"count", 3}}));
  EXPECT_EQ(json::compact(*app().resume), R"({"mode":"watch","quarving":true,"count":3,"test":false})");
  EXPECT_TRUE(window->calls().launches.empty());
  window->finish_run();
  window->frame();
  ASSERT_EQ(window->calls().launches.size(), 1u);
  EXPECT_EQ(window->calls().launches[0].program, data.path() / "8-DrevanikSetup.exe");
  EXPECT_EQ(data.read("updated"), R"({"mode":"watch","quarving":true,"count":3,"test":false})");
  EXPECT_TRUE(data.exists("program/Quarv.old.exe"));
  EXPECT_TRUE(app().banner);
}

TEST_F(AppFrames, ADownloadWithoutARunInstallsAtOnce) {
  open();
  window->frame();
  window->finish_run();
  window->frame();
  app().tx.send(gui::Downloaded{data.path() / "8-DrevanikSetup.exe"});
  window->frame();
  ASSERT_EQ(window->calls().launches.size(), 1u);
  EXPECT_EQ(data.read("updated"), "null") << "no run, so nothing to resume";
  EXPECT_TRUE(app().banner);
  EXPECT_EQ(app().progress, 1.0f);
}

TEST_F(AppFrames, AnInstallThatNeverComesRestartsTheRunFromItsSnapshot) {
  open_installed("build 7");
  window->frame();
  app().mode = "debug";
  app().apply_state(Json::object({{"running", false}, {"count", 12}, {"test", true}}));
  app().installer = data.path() / "8-DrevanikSetup.exe";
  app().install_pending = true;
  app().stop_for_update();
  window->finish_run();
  window->frame();
  ASSERT_EQ(window->calls().launches.size(), 1u);
  // Something else took the program's name meanwhile: it is left alone.
  data.write("program/Quarv.exe", "another");
  clock.advance(90.01);
  window->frame();
  EXPECT_EQ(data.read("program/Quarv.exe"), "another");
  EXPECT_TRUE(data.exists("program/Quarv.old.exe"));
  ASSERT_TRUE(window->run());
  EXPECT_EQ(app().mode, "debug");
  EXPECT_EQ(window->run()->options.count, 12u);
  EXPECT_TRUE(window->run()->options.paused);
  EXPECT_FALSE(app().banner);
}

}  // namespace
}  // namespace quarv
