/*
 * Checks what a run sets up when it starts: the version note and build.txt, the website link, and
 * the first values of the shared state and the run context. The tests fill in a TestRun's options,
 * config and data folder, call start, and then read what it left behind. That order matters,
 * because start reads those inputs. Notes are observed through a loopback server which takes the
 * place of the website log.
 */
#include "quarver.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "support/test_run.h"
#include "support/virtual_clock.h"
#include "util.h"

namespace quarv {
namespace {

// The server's address with an empty path, which Out takes as the base of its own requests.
std::string base_of(const test::LoopbackServer& server) { return server.url(""); }

// The texts of the notes the website log received.
std::vector<std::string> notes(const test::LoopbackServer& server) {
  std::vector<std::string> texts;
  // A request carries a batch of log lines, and lines of other kinds are skipped, so the result
  // does not depend on how the notes were split over requests.
  for (const auto& r : server.requests()) {
    Json body = Json::parse(r.body);
    for (const Json& line : body["lines"])
      if (line[1] == "note") texts.push_back(line[2].get<std::string>());
  }
  return texts;
}

// Versions are compared without surrounding blanks, so "  1.2\r\n" equals "1.2" and the file keeps
// its exact bytes. A blank file or one that isn't valid text counts as no earlier version, which
// gives "installed" instead of "updated". An empty version leaves everything alone: it sends no
// note and neither creates nor changes the file.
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
    // Out has to be pointed at this case's own server before the start, as the note is sent from
    // there.
    run.out = std::make_shared<Out>("ab12", "test", base_of(server), "log-token");
    if (c.before) run.data.write("build.txt", *c.before);
    run.options.version = c.version;
    run.start();

    if (c.note) {
      // The note is sent in the background, so the test waits for the request before reading it.
      ASSERT_TRUE(server.wait_for_requests(1, 10)) << c.name;
      EXPECT_EQ(notes(server), std::vector<std::string>{*c.note}) << c.name;
    } else {
      // The count alone could be zero merely because a note had not been sent yet, so the queue is
      // checked too.
      EXPECT_EQ(server.request_count(), 0u) << c.name;
      EXPECT_TRUE(run.out->queued().empty()) << c.name;
    }
    EXPECT_EQ(run.data.exists("build.txt"), c.after.has_value()) << c.name;
    if (c.after) {
      EXPECT_EQ(run.data.read("build.txt"), *c.after) << c.name;
    }
  }
}

// A link needs both a non-empty key and watch turned off; the three cases change one condition at
// a time.
TEST(QuarverStart, TheWebsiteLinkNeedsAKeyAndNoWatch) {
  // The two slashes at the end must be gone from the link's base, which is checked below.
  test::ScopedEnv site("QUARV_SITE", "https://site.example//");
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
    // A fatal check, so the lines after it can rely on link being set exactly when the case
    // expects one.
    ASSERT_EQ(link != nullptr, c.linked) << c.key << c.watch;
    if (!link) continue;
    EXPECT_EQ(link->token, "device-key");
    EXPECT_EQ(link->build, "1.2");
    EXPECT_EQ(link->base, "https://site.example");
    EXPECT_EQ(link->label, "DESK-7 (Test)");
    EXPECT_EQ(link->kind, "test");
    EXPECT_EQ(link->code(), "");
    EXPECT_FALSE(link->stop);

    // The link shows its pairing code through the run's frontend.
    link->set_code("K7Q2");
    // Clearing the code reaches the frontend as no value, not as an empty text, so it can tell
    // "nothing to show" from a code.
    link->set_code("");
    EXPECT_EQ(run.frontend->codes(), (std::vector<std::optional<std::string>>{"K7Q2", std::nullopt}));
  }
}

// Two runs are compared: a nearly plain one that shows the defaults, and one with most options
// set. Both turn the built-in catch rule off, so that auto_catch holds only what the config or the
// debug option puts there.
TEST(QuarverStart, OptionsSetTheStartingValues) {
  test::VirtualClock clock;
  // The virtual time stands still during the start, which lets last_click be compared exactly with
  // the current time further down.
  clock.advance(30);
  test::TestRun plain;
  // The webhook consists of blanks only, and trimming makes it empty. The second run's address
  // loses its surrounding spaces in the same way.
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
  // The catch rules come from the notify list; the target Mew is not among them.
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
  // The paused option starts the run with running off.
  EXPECT_FALSE(other.shared->running);
  EXPECT_EQ(other.shared->practice_left, 3u);
  EXPECT_EQ(other.shared->status.count, 12u);
  EXPECT_EQ(other.shared->webhook.url, "https://discord.test/hook");
  EXPECT_TRUE(other.out->debug_shots);
  // With no catch rules of its own, a debug run catches anything.
  EXPECT_EQ(other.ctx.auto_catch, (std::vector<Rule>{Json::object({{"species", "any"}})}));
  EXPECT_FALSE(other.ctx.calibrate_next);
}

// The config's own catch rules keep their places and the rule for any species goes last. As
// expected is built from the config's list plus that one rule, the test also shows that the rule
// is added to the context's copy and not to the config itself.
TEST(QuarverStart, DebugAddsTheCatchAllRuleAfterTheOthers) {
  test::TestRun run;
  run.options.debug = true;
  run.start();
  std::vector<Rule> expected = run.shared->config.notify;
  // Without a rule of its own this config would only repeat the case of the test before.
  ASSERT_FALSE(expected.empty());
  expected.push_back(Json::object({{"species", "any"}}));
  EXPECT_EQ(run.ctx.auto_catch, expected);
}

}  // namespace
}  // namespace quarv
