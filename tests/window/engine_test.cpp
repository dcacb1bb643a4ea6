/*
 * Checks the engine's command line in this process: how arguments pick the settings file and the
 * pictures, what run_cli returns and prints for the modes tried, and when make_out switches its
 * reporting on. The fixture gives run_cli a fake desktop and a recording frontend and points
 * QUARV_DATA at a temporary folder. A test therefore writes config.json there first, then calls
 * run, then reads the exit code, the two captured streams and the frontend's lines. Discord
 * messages go to a loopback server whose address is written into that config.
 */
#include "engine.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/files.h"
#include "desktop/platform.h"
#include "image/picture.h"
#include "main.h"
#include "support/fake_desktop.h"
#include "support/loopback_server.h"
#include "support/recording_frontend.h"
#include "support/scene_painter.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/thread_names.h"
#include "support/virtual_clock.h"

namespace quarv::engine {
namespace {
namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using test::ScopedEnv;
using test::TempDir;

// Puts a space after each argument, so a failed table row names its input; an empty list gives an
// empty string.
std::string shown(const Args& args) {
  std::string out;
  for (const std::string& a : args) out += a + " ";
  return out;
}

// The word after the first --config is taken as it stands, even when it looks like a switch:
// "--config --watch" gives the file "--watch". A --config with nothing behind it falls back to
// config.json in the data folder.
TEST(EngineArgs, SettingsFileFollowsTheFirstConfig) {
  struct Case {
    Args args;
    fs::path file;
  } cases[] = {
      {{}, "data/config.json"},
      {{"--image", "a.png"}, "data/config.json"},
      {{"--terminal", "--config", "mine.json"}, "mine.json"},
      {{"--config", "a.json", "--config", "b.json"}, "a.json"},
      {{"--config", "--watch"}, "--watch"},
      {{"--terminal", "--config"}, "data/config.json"},
  };
  for (const Case& c : cases) EXPECT_EQ(settings_path(c.args, "data"), c.file) << shown(c.args);
}

TEST(EngineArgs, ImagePicturesRunToTheNextSwitch) {
  struct Case {
    Args args;
    // First the pictures, then whether to calibrate. One leading dash makes no switch: "-" and
    // "-x.png" are kept as pictures, while "--" is left out.
    ImageJob job;
  } cases[] = {
      {{"--image"}, {{}, false}},
      {{"--image", "--calibrate"}, {{}, true}},
      {{"--image", "a.png", "--calibrate", "b.png"}, {{"a.png"}, true}},
      {{"--calibrate", "--image", "a.png", "b.png"}, {{"a.png", "b.png"}, true}},
      {{"x.png", "--image", "a.png", "--image", "b.png"}, {{"a.png"}, false}},
      {{"--image", "-", "-x.png", "a.png", "--"}, {{"-", "-x.png", "a.png"}, false}},
      {{"--image", "a.png", "--config", "c.json"}, {{"a.png"}, false}},
      {{"a.png", "--calibrate"}, {{}, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(image_job(c.args), c.job) << shown(c.args);
}

// run_cli on the fake desktop, its standard error kept.
struct CliRun {
  int code = -1;
  std::string out;
  std::string err;
  // What the run printed through the frontend, kept apart from out, which holds what went straight
  // to standard output.
  std::vector<std::string> lines;
};

class EngineCli : public testing::Test {
 protected:
  // Makes a new frontend for each call, so lines of an earlier run in the same test can't turn up
  // in this result. The fixture keeps the frontend after the return, which lets a test see whether
  // anything else still holds it.
  CliRun run(const Args& args) {
    frontend = std::make_shared<test::RecordingFrontend>();
    CliParts parts{[this] { return desktop; }, frontend};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CliRun r;
    r.code = run_cli(args, parts);
    // Both captures have to be ended here, since googletest allows only one capture of a stream at
    // a time and the next run starts them again.
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    r.lines = frontend->lines();
    return r;
  }

  // The outer braces are doubled because fmt reads single ones as a field; the lone {} takes the
  // address. It goes in without JSON escaping, so it must hold no quotes or backslashes.
  void write_webhook(const std::string& url) {
    data.write("config.json", fmt::format(R"({{"webhook": "{}", "targets": [], "notify": []}})", url));
  }

  TempDir data;
  // Takes its path from data, so it must stay declared after it.
  ScopedEnv data_env{"QUARV_DATA", files::utf8(data.path())};
  std::shared_ptr<test::FakeDesktop> desktop = std::make_shared<test::FakeDesktop>();
  std::shared_ptr<test::RecordingFrontend> frontend;
};

// The modes that start the run's own threads (the webhook's).
class EngineCliThreads : public EngineCli {};

// The settings are valid, so the exit code 1 comes from the mode alone. --practice picks the
// terminal run without --terminal being given.
TEST_F(EngineCli, ModesWinInTheirOrderAndTheRestIsNotBuilt) {
  data.write("config.json", R"({"targets": [], "notify": []})");
  struct Case {
    Args args;
    const char* err;
  } cases[] = {
      {{"--diagnose", "--test-discord", "--image", "a.png"}, "the screen diagnosis (--diagnose)"},
      {{"--terminal", "--watch", "--debug"}, "the terminal run (--terminal)"},
      {{"--practice", "3"}, "the terminal run (--terminal)"},
  };
  for (const Case& c : cases) {
    CliRun r = run(c.args);
    EXPECT_EQ(r.code, 1) << shown(c.args);
    EXPECT_EQ(r.err, fmt::format("quarv: {} is not built yet\n", c.err)) << shown(c.args);
    EXPECT_TRUE(r.lines.empty()) << shown(c.args);
  }
}

TEST_F(EngineCli, SettingsErrorsStopAllButTheDiagnoses) {
  // This parses as JSON, but targets is an object where the other tests give a list, which is
  // enough to make it a settings error.
  data.write("config.json", R"({"targets": {}})");
  for (const char* mode : {"--terminal", "--test-discord"}) {
    CliRun r = run({mode});
    EXPECT_EQ(r.code, 1) << mode;
    EXPECT_TRUE(r.err.starts_with("config.json: ")) << mode << ": " << r.err;
    // The first line break has to be the last character. With an empty text both sides would be
    // npos and agree; the check above rules that out.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  }
  std::string missing = files::utf8(data.path() / "none.json");
  CliRun unreadable = run({"--terminal", "--config", missing});
  EXPECT_EQ(unreadable.code, 1);
  // A file named with --config is reported by the path as given, the default one just as
  // config.json.
  EXPECT_TRUE(unreadable.err.starts_with(missing + ": ")) << unreadable.err;
  // A folder opens but cannot be read: an error like any other, not an abort.
  std::string folder = files::utf8(data.path());
  CliRun a_folder = run({"--terminal", "--config", folder});
  EXPECT_EQ(a_folder.code, 1);
  EXPECT_TRUE(a_folder.err.starts_with(folder + ": ")) << a_folder.err;
  // The screen diagnosis goes on with the fallback settings, as far as it is built.
  CliRun diagnose = run({"--diagnose", "--config", missing});
  EXPECT_EQ(diagnose.err, "quarv: the screen diagnosis (--diagnose) is not built yet\n");

  // A file broken inside its webhook address: the error never shows the address.
  data.write("config.json", "{\"webhook\": \"https://discord.com/api/webhooks/123/secret-token");
  CliRun broken = run({"--test-discord"});
  EXPECT_EQ(broken.code, 1);
  EXPECT_TRUE(broken.err.starts_with("config.json: ")) << broken.err;
  EXPECT_EQ(broken.err.find("secret-token"), std::string::npos) << broken.err;
  EXPECT_EQ(broken.out, "");
}

TEST_F(EngineCliThreads, TestDiscordPostsTheTestMessageAndSaysSent) {
  test::LoopbackServer server;
  server.set_default({204, {}, ""});
  // The server has to be there first, since its address goes into the settings that run reads.
  write_webhook(server.url("/api/webhooks/1/secret-token"));
  CliRun r = run({"--test-discord"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "sent.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.lines.empty());
  auto requests = server.requests();
  // An ASSERT, because the lines below index the first request, which an empty list doesn't have.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/webhooks/1/secret-token");
  EXPECT_NE(requests[0].body.find(R"({"content":"orvelle is connected. Wanted encounters will show up here.")"),
            std::string::npos)
      << requests[0].body;
}

TEST_F(EngineCliThreads, TestDiscordFailsAtOnceWithoutAWebhookAndWhenDiscordRefuses) {
  const std::string failed = "couldn't send it (no webhook in config.json?)\n";
  {
    // Lives only in this block, so the exchange with the server further down runs without it.
    test::VirtualClock clock;
    data.write("config.json", R"({"targets": [], "notify": []})");
    CliRun none = run({"--test-discord"});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.out, failed);
    EXPECT_DOUBLE_EQ(clock.slept(), 0) << "no wait for an answer that cannot come";
  }
  test::LoopbackServer server;
  server.set_default({404, {}, ""});
  write_webhook(server.url("/api/webhooks/1/secret-token"));
  CliRun refused = run({"--test-discord"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, failed);
  // Standard output reads the same as without a webhook; this frontend line, with the HTTP status,
  // is what tells a refusal apart.
  EXPECT_EQ(refused.lines, std::vector<std::string>{"  ! Discord message failed: HTTP 404"});
}

TEST_F(EngineCliThreads, TestDiscordGivesUpAfterItsWait) {
  // Declared before the server, so it is destroyed after it.
  test::VirtualClock clock;
  test::LoopbackServer server;  // answers only after the test has stopped waiting
  test::ScriptedAnswer late;
  late.status = 204;
  late.delay = 0.5;
  server.set_default(late);
  write_webhook(server.url("/api/webhooks/1/secret-token"));
  CliRun r = run({"--test-discord"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "couldn't send it (no webhook in config.json?)\n");
  EXPECT_GE(clock.slept(), TEST_DISCORD_SECONDS);
  // The webhook thread keeps the printer until its message is answered; the
  // clock must outlive it.
  ASSERT_TRUE(server.wait_for_requests(1, 10));
  // The count falls to 1 once the fixture's own pointer is the last one. The loop looks up to 1000
  // times, 10 ms apart, so about ten seconds at most, and leaves as soon as that happens.
  for (int i = 0; i < 1000 && frontend.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(frontend.use_count(), 1);
}

TEST_F(EngineCli, ImageDiagnosesThePicturesUpToTheNextSwitch) {
  data.write("config.json", R"({"targets": [{"species": "Eevee"}, {"species": "Pidgey"}], "notify": []})");
  const test::BattleScene pidgey;
  test::Painted battle = test::paint_battle(pidgey);
  desktop->show(battle);
  std::vector<std::uint8_t> png = picture::encode_png(battle.frame);
  std::string a = files::utf8(data.write("a.png", std::string(png.begin(), png.end())));
  std::string b = files::utf8(data.write("b.png", std::string(png.begin(), png.end())));
  // The part of the line behind the path. Of the two targets only the matching one is named, so
  // the Eevee rule leaves no trace here.
  const std::string wanted = ": Pidgey Lv7  menu ready  -> WANTED {\"species\":\"Pidgey\"}";

  CliRun both = run({"--image", a, b});
  EXPECT_EQ(both.code, 0);
  EXPECT_EQ(both.err, "");
  EXPECT_EQ(both.lines, (std::vector<std::string>{a + wanted, b + wanted}));

  // "--calibrate" ends the pictures and calibrates on each.
  CliRun calibrated = run({"--image", a, "--calibrate", b});
  EXPECT_EQ(calibrated.code, 0);
  // The calibration's result comes first and the reading of a.png last; b.png stands behind
  // --calibrate and gets no line.
  ASSERT_EQ(calibrated.lines.size(), 3u);
  EXPECT_TRUE(calibrated.lines[0].starts_with("  calibrated for this 2560x1440 screen: ")) << calibrated.lines[0];
  EXPECT_EQ(calibrated.lines[2], a + wanted);
  EXPECT_TRUE(data.exists("calibration.json"));

  // No pictures is not an error: nothing is printed and the exit code is 0.
  CliRun none = run({"--image", "--calibrate"});
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.err, "");
  EXPECT_TRUE(none.lines.empty());
}

TEST_F(EngineCli, ImageGoesOnWhenTheDataFolderHoldsFoldersInPlaceOfItsFiles) {
  // With a folder under each name, the file can be neither read nor written there. The picture
  // must still be read, with exit code 0 and nothing on standard error.
  for (const char* name : {"config.json", "build.txt", "website.key", "calibration.json"})
    fs::create_directories(data.path() / name);
  const test::BattleScene pidgey;
  test::Painted battle = test::paint_battle(pidgey);
  desktop->show(battle);
  std::vector<std::uint8_t> png = picture::encode_png(battle.frame);
  std::string a = files::utf8(data.write("a.png", std::string(png.begin(), png.end())));
  CliRun r = run({"--image", a, "--calibrate"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_FALSE(r.lines.empty());
  EXPECT_TRUE(r.lines.back().starts_with(a + ": Pidgey Lv7")) << r.lines.back();
}

// Three things must hold: the key isn't blank once trimmed, reports are on, and QUARV_DEBUG isn't
// exactly "0". So "00" and an empty value leave it on, as does an unset one.
TEST(EngineThreads, MakeOutIsOnWithAKeyUnlessSwitchedOff) {
  ScopedEnv site("QUARV_SITE", "http://127.0.0.1:9");
  struct Case {
    const char* key;
    bool reports;
    std::optional<std::string> debug;
    bool on;
  } cases[] = {
      {"  key-text \n", true, std::nullopt, true},
      {"key-text", true, "00", true},
      {"key-text", true, "", true},
      {"key-text", true, "0", false},
      {"key-text", false, std::nullopt, false},
      {"   ", true, std::nullopt, false},
  };
  std::string who = desktop::OS_TEXT() + " · " + main::build_info().name;
  std::string note = "Quarv " + main::build_info().name + " on " + desktop::OS_TEXT();
  for (const Case& c : cases) {
    // Set anew for each row and before make_out, which has to see this row's value; nullopt stands
    // for unset.
    ScopedEnv debug("QUARV_DEBUG", c.debug);
    std::shared_ptr<Out> out = make_out(c.key, c.reports);
    std::string what = fmt::format("key '{}', reports {}, QUARV_DEBUG {}", c.key, c.reports, c.debug.value_or("unset"));
    EXPECT_EQ(out->is_on(), c.on) << what;
    EXPECT_EQ(out->flush_started, c.on) << what;
    EXPECT_EQ(out->who, who);
    EXPECT_EQ(out->base, "http://127.0.0.1:9");
    EXPECT_EQ(out->run.size(), 4u);
    // Together with the length above: the run's id is four lowercase hex digits.
    EXPECT_EQ(out->run.find_first_not_of("0123456789abcdef"), std::string::npos) << out->run;
    std::vector<Json> queued = out->queued();
    if (c.on) {
#ifndef _WIN32
      // The thread names itself as it starts.
      auto named = [] {
        auto names = test::thread_names();
        return std::find(names.begin(), names.end(), "debug channel") != names.end();
      };
      for (int i = 0; i < 500 && !named(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_TRUE(named()) << what;
#endif
      // Switching on queues one entry by itself, before the test sends anything: its kind at index
      // 1, its text at index 2.
      ASSERT_EQ(queued.size(), 1u) << what;
      EXPECT_EQ(queued[0][1], "note");
      EXPECT_EQ(queued[0][2], note);
    } else {
      EXPECT_TRUE(queued.empty()) << what;
    }
  }
}

}  // namespace
}  // namespace quarv::engine
