/*
 * Tests the command line modes, the parsing of their switches, the debug channel's set-up, the
 * screen diagnosis, and the window's message sink and run thread. The parsing tests walk tables of
 * cases and call the functions directly; the mode tests go through run_cli with a fake desktop, a
 * recording frontend and captured output streams. Settings reach the code through a temporary data
 * folder and scoped environment variables, which must be in place before the call that reads them.
 * Runs that would otherwise go on are ended by a stop that is put on a virtual clock before the
 * run starts. CURRENT_RUN is shared by the whole process, so tests that touch it check or clear it
 * at their end.
 */
#include "engine/engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/util.h"
#include "desktop/platform.h"
#include "image/picture.h"
#include "process/process.h"
#include "support/fake_desktop.h"
#include "support/loopback_server.h"
#include "support/recording_frontend.h"
#include "support/scene_painter.h"
#include "support/scoped_env.h"
#include "support/scripted_game.h"
#include "support/temp_dir.h"
#include "support/test_run.h"
#include "support/thread_names.h"
#include "support/virtual_clock.h"

#ifdef _WIN32
#include "base/wide_win.h"

// After our headers: windows.h defines `near`, a name of the pixel tests.
#include <windows.h>
#endif

namespace quarv::engine {
namespace {
namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using test::ScopedEnv;
using test::TempDir;

// Puts a space after each argument, the last one too: {"--image", "a.png"} gives "--image a.png ".
// The result only labels a failed case.
std::string shown(const Args& args) {
  std::string out;
  for (const std::string& a : args) out += a + " ";
  return out;
}

// The first "--config" that has an argument after it decides, and that argument is taken as it
// stands, so "--config --watch" names a file called "--watch". A "--config" at the very end has no
// value, and the path falls back to config.json in the data folder.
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

// Pictures are the arguments after the first "--image" up to the next one that begins with two
// dashes. A single dash does not end them, so "-" and "-x.png" are pictures while "--" is not. A
// second "--image" ends the list and adds nothing to it, and names before the first one are
// ignored. "--calibrate" counts wherever it stands.
TEST(EngineArgs, ImagePicturesRunToTheNextSwitch) {
  struct Case {
    Args args;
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
  // Starts at a value that no test expects, so a result that run_cli never filled in cannot pass
  // for a success or for an ordinary failure.
  int code = -1;
  std::string out;
  std::string err;
  // What the run told the frontend, apart from what it wrote to standard output. A refused Discord
  // message shows the difference: the HTTP status arrives here, the closing sentence in out.
  std::vector<std::string> lines;
};

class EngineCli : public testing::Test {
 protected:
  // Each call makes a new frontend, so the lines belong to this run alone. The desktop is passed
  // as a function that reads the member when it is called, so a test may put another desktop there
  // before it calls run. The frontend stays in the fixture afterwards, which lets a test see who
  // still holds it.
  CliRun run(const Args& args) {
    frontend = std::make_shared<test::RecordingFrontend>();
    CliParts parts{[this] { return desktop; }, frontend};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CliRun r;
    r.code = run_cli(args, parts);
    // Both captures have to end before the next run: gtest allows one capture per stream at a
    // time, and several tests call run more than once.
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    r.lines = frontend->lines();
    return r;
  }

  // A Pidgey battle on the desktop's screen and in a picture file of the
  // data folder, whose path it answers.
  std::string pidgey_picture(std::string_view name) {
    const test::BattleScene pidgey;
    test::Painted battle = test::paint_battle(pidgey);
    desktop->show(battle);
    // The encoded bytes travel in a std::string built from a range, which keeps zero bytes;
    // building it from a character pointer would cut the picture at the first one.
    std::vector<std::uint8_t> png = picture::encode_png(battle.frame);
    return files::utf8(data.write(name, std::string(png.begin(), png.end())));
  }

  // The doubled braces are fmt's way to write a single one. The address goes into the JSON
  // unescaped, so it must hold no quote or backslash.
  void write_webhook(const std::string& url) {
    data.write("config.json", fmt::format(R"({{"webhook": "{}", "targets": [], "notify": []}})", url));
  }

  // The order of these members matters: data_env takes its value from data, and since members are
  // destroyed in reverse, the variable is restored before the folder goes away.
  TempDir data;
  ScopedEnv data_env{"QUARV_DATA", files::utf8(data.path())};
  std::shared_ptr<test::FakeDesktop> desktop = std::make_shared<test::FakeDesktop>();
  std::shared_ptr<test::RecordingFrontend> frontend;
};

// The modes that start the run's own threads (the webhook's).
class EngineCliThreads : public EngineCli {};

// Finds a part anywhere inside a single line; text that is spread over two lines does not match.
bool has_line(const std::vector<std::string>& lines, std::string_view part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// Watch runs: a linked run's website threads would outlive the test's clock
// (the program's test covers those).
TEST_F(EngineCliThreads, TheTerminalRunRunsOnItsThreadUntilItIsStopped) {
  data.write("config.json", R"({"targets": [{"species": "Pidgey"}], "notify": []})");
  struct Case {
    Args args;
    std::optional<std::string> times;  // QUARV_TIMES
    std::vector<std::string> lines;    // each in one of the run's lines
  } cases[] = {
      {{"--terminal", "--watch", "--debug", "--practice", "3"},
       std::nullopt,
       {"orvelle watching (no clicks).", "  wanted: species=Pidgey"}},
      {{"--terminal", "--watch", "--paused"}, std::nullopt, {"orvelle paused: Ctrl+Shift+H to start."}},
      // Timed: the reading of a wild battle traces its steps.
#ifdef _WIN32
      {{"--terminal", "--watch"}, "1", {"    +  ", "  Mute seen"}},  // an empty variable is an unset one there
#else
      {{"--terminal", "--watch"}, "", {"    +  ", "  Mute seen"}},
#endif
  };
  for (const Case& c : cases) {
    // Lives for one case, so each case starts from the environment the test found. No value means
    // an unset variable, which differs from an empty one: the timed case relies on that wherever
    // the platform can hold an empty variable.
    ScopedEnv times("QUARV_TIMES", c.times);
    test::VirtualClock clock;
    desktop = std::make_shared<test::FakeDesktop>();
    test::GameScript script;
    script.capture_seconds = 0.25;  // few looks: the thread sanitizer makes each one slow
    // One short battle, for the timings (a watch run never ends one itself).
    if (c.times) script.battles.push_back({.after = 0.5, .flees_after = 0.5});
    // The script has to be attached to the desktop made for this case, so it comes after the
    // replacement above, and the variable keeps the game alive through the run.
    auto game = test::ScriptedGame::on(*desktop, script);
    // run blocks until the run has ended, so the stop is scheduled first. The timed case's battle,
    // with its two half seconds, fits well before the stop at 3.
    clock.after(3, [] { stop_current_run(); });
    CliRun r = run(c.args);
    EXPECT_EQ(r.code, 0) << shown(c.args);
    EXPECT_EQ(r.err, "") << shown(c.args);
    for (const std::string& line : c.lines)
      EXPECT_TRUE(has_line(r.lines, line)) << shown(c.args) << line << "\n" << fmt::format("{}", fmt::join(r.lines, "\n"));
    // back() on an empty vector is undefined, so the test must leave here if the run said nothing.
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), "stopped.") << shown(c.args);
    EXPECT_FALSE(data.exists("website.key")) << "a watch run has no device key";
    EXPECT_EQ(CURRENT_RUN.get(), nullptr) << "the ended run let go of the slot";
  }
}

// A website.key that is there but cannot be read (a folder stands for no
// access): the run goes on without the link and the log, as its line says,
// and the key stays for the next run.
TEST_F(EngineCliThreads, TheTerminalRunWithAnUnreadableKeyRunsWithoutTheLink) {
  test::LoopbackServer site;
  // Points the website at the local server, so that any attempt to link or log would be counted
  // there; the zero at the end of the test rests on this.
  ScopedEnv site_env("QUARV_SITE", site.url(""));
  data.write("config.json", R"({"targets": [], "notify": []})");
  fs::create_directory(data.path() / "website.key");
  test::VirtualClock clock;
  clock.after(3, [] { stop_current_run(); });
  CliRun r = run({"--terminal", "--paused"});
  EXPECT_EQ(r.code, 0);
  // Only the two ends of the message are fixed. The middle is left open because the reason for the
  // failed access can differ between systems; the count of newlines then makes sure that it is all
  // one line.
  EXPECT_TRUE(r.err.starts_with("website.key: cannot ")) << r.err;
  EXPECT_TRUE(r.err.ends_with("; the website link and log are off\n")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.front(), "orvelle paused: Ctrl+Shift+H to start.");
  EXPECT_EQ(r.lines.back(), "stopped.");
  EXPECT_TRUE(fs::is_directory(data.path() / "website.key"));
  EXPECT_EQ(site.request_count(), 0u) << "no link, no log";
}

TEST_F(EngineCli, SettingsErrorsStopAllButTheDiagnoses) {
  // Well-formed JSON of the wrong shape: targets is an object here where the other tests give a
  // list. Both modes below read this same file and must end with code 1.
  data.write("config.json", R"({"targets": {}})");
  for (const char* mode : {"--terminal", "--test-discord"}) {
    CliRun r = run({mode});
    EXPECT_EQ(r.code, 1) << mode;
    EXPECT_TRUE(r.err.starts_with("config.json: ")) << mode << ": " << r.err;
    // The first newline must be the last character. If there were none, find would give npos,
    // which equals size() - 1 only for an empty text, and the check above has ruled that out.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  }
  // A file named by "--config" is reported under the path as it was given, whereas the data
  // folder's own file is reported as plain "config.json".
  std::string missing = files::utf8(data.path() / "none.json");
  CliRun unreadable = run({"--terminal", "--config", missing});
  EXPECT_EQ(unreadable.code, 1);
  EXPECT_TRUE(unreadable.err.starts_with(missing + ": ")) << unreadable.err;
  // A folder opens but cannot be read: an error like any other, not an abort.
  std::string folder = files::utf8(data.path());
  CliRun a_folder = run({"--terminal", "--config", folder});
  EXPECT_EQ(a_folder.code, 1);
  EXPECT_TRUE(a_folder.err.starts_with(folder + ": ")) << a_folder.err;
  // The screen diagnosis goes on with the fallback settings, and wins over the other modes.
  test::LoopbackServer discord;
  ScopedEnv samples("QUARV_SAMPLES", files::utf8(data.write("samples/quaxly-shiny.png", "not a picture").parent_path()));
  CliRun diagnose = run({"--diagnose", "--test-discord", "--image", "a.png", "--config", missing});
  EXPECT_EQ(diagnose.code, 0);
  EXPECT_EQ(diagnose.err, "");
  EXPECT_EQ(diagnose.out, "");
  ASSERT_FALSE(diagnose.lines.empty());
  EXPECT_EQ(diagnose.lines.front(), "Quarv on Test OS");
  EXPECT_EQ(diagnose.lines.back(), "== done");
  EXPECT_EQ(diagnose.lines[3], "  marill-inferno-tint.png: missing");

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
  // The answer has to be set before the run, which posts and waits for it within the call. The 204
  // is a success without a body, and that alone makes the mode print "sent.".
  server.set_default({204, {}, ""});
  write_webhook(server.url("/api/webhooks/1/secret-token"));
  CliRun r = run({"--test-discord"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "sent.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.lines.empty());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/webhooks/1/secret-token");
  // The searched text opens the JSON object and leaves the content string unclosed: content must
  // be the first key and begin with this sentence, and more may follow it.
  EXPECT_NE(requests[0].body.find(R"({"content":"orvelle is connected. Wanted encounters will show up here.")"),
            std::string::npos)
      << requests[0].body;
}

TEST_F(EngineCliThreads, TestDiscordFailsAtOnceWithoutAWebhookAndWhenDiscordRefuses) {
  const std::string failed = "couldn't send it (no webhook in config.json?)\n";
  {
    // The clock lives in this block only. It measures that the run without a webhook sleeps for no
    // time at all; the refused post further down runs without it.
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
  // The text on standard output is the same as without a webhook, so this line is what tells the
  // user that the server answered, and with which status.
  EXPECT_EQ(refused.lines, std::vector<std::string>{"  ! Discord message failed: HTTP 404"});
}

// The run's wait is counted on the virtual clock, so the full TEST_DISCORD_SECONDS pass without
// holding up the test, and the late answer is not there when the run gives up.
TEST_F(EngineCliThreads, TestDiscordGivesUpAfterItsWait) {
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
  // Polls in real time, at most 1000 times 10 ms, or about 10 seconds. The fixture's own pointer
  // accounts for a count of one; anything above it is a holder left over from the run, so the loop
  // ends as soon as the last one has let go.
  for (int i = 0; i < 1000 && frontend.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(frontend.use_count(), 1);
}

TEST_F(EngineCli, ImageDiagnosesThePicturesUpToTheNextSwitch) {
  data.write("config.json", R"({"targets": [{"species": "Eevee"}, {"species": "Pidgey"}], "notify": []})");
  std::string a = pidgey_picture("a.png"), b = pidgey_picture("b.png");
  // Pidgey is the second target in the settings, so the line must show the target that matched and
  // not simply the first. The text is appended to each picture's path.
  const std::string wanted = ": Pidgey Lv7  menu ready  -> WANTED {\"species\":\"Pidgey\"}";

  CliRun both = run({"--image", a, b});
  EXPECT_EQ(both.code, 0);
  EXPECT_EQ(both.err, "");
  EXPECT_EQ(both.lines, (std::vector<std::string>{a + wanted, b + wanted}));

  // "--calibrate" ends the pictures and calibrates on each.
  CliRun calibrated = run({"--image", a, "--calibrate", b});
  EXPECT_EQ(calibrated.code, 0);
  ASSERT_EQ(calibrated.lines.size(), 3u);
  EXPECT_TRUE(calibrated.lines[0].starts_with("  calibrated for this 2560x1440 screen: ")) << calibrated.lines[0];
  EXPECT_EQ(calibrated.lines[2], a + wanted);
  EXPECT_TRUE(data.exists("calibration.json"));

  // An empty list of pictures is a success with nothing to say, not an error.
  CliRun none = run({"--image", "--calibrate"});
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.err, "");
  EXPECT_TRUE(none.lines.empty());
}

TEST_F(EngineCli, ImageCalibratingTwoPicturesKeepsBothDrawings) {
  std::string a = pidgey_picture("a.png"), b = pidgey_picture("b.png");
  CliRun r = run({"--image", a, b, "--calibrate"});
  EXPECT_EQ(r.code, 0);
  const std::string drawn = "  the layout is drawn on ";
  std::vector<std::string> drawings;
  // Cuts out the path between the fixed start and ": the boxes". find counts from the start of the
  // line, so the length of the start is taken off again to get the length of the path.
  for (const std::string& line : r.lines)
    if (line.starts_with(drawn)) drawings.push_back(line.substr(drawn.size(), line.find(": the boxes") - drawn.size()));
  ASSERT_EQ(drawings.size(), 2u) << testing::PrintToString(r.lines);
  // With one name for both, the second drawing would overwrite the first, and the existence check
  // below would still pass.
  EXPECT_NE(drawings[0], drawings[1]);
  for (const std::string& where : drawings) EXPECT_TRUE(fs::exists(files::path(where))) << where;
}

TEST_F(EngineCli, ImageGoesOnWhenTheDataFolderHoldsFoldersInPlaceOfItsFiles) {
  // A folder under a file's name makes both reading and writing it fail without any change of
  // permissions. In this mode the settings and the key then give no error at all, and the
  // calibration that can't be written costs one line while the picture is still read.
  for (const char* name : {"config.json", "build.txt", "website.key", "calibration.json"})
    fs::create_directories(data.path() / name);
  std::string a = pidgey_picture("a.png");
  CliRun r = run({"--image", a, "--calibrate"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_FALSE(r.lines.empty());
  EXPECT_TRUE(r.lines.back().starts_with(a + ": Pidgey Lv7")) << r.lines.back();
  EXPECT_TRUE(has_line(r.lines, "can't write " + files::utf8(data.path() / "calibration.json") + ": "))
      << testing::PrintToString(r.lines);
}

// The key is stripped of white space first, so "  key-text \n" counts and a key of blanks is none.
// Only the exact value "0" switches the channel off: "00" and an empty variable leave it on. A
// channel that is off starts no flush and queues nothing, not even the opening note.
TEST(EngineThreads, MakeOutIsOnWithAKeyUnlessSwitchedOff) {
  // A loopback address, so whatever the flush thread tries to send stays on this machine.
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
    ScopedEnv debug("QUARV_DEBUG", c.debug);
    std::shared_ptr<Out> out = make_out(c.key, c.reports);
    std::string what = fmt::format("key '{}', reports {}, QUARV_DEBUG {}", c.key, c.reports, c.debug.value_or("unset"));
    EXPECT_EQ(out->is_on(), c.on) << what;
    EXPECT_EQ(out->flush_started, c.on) << what;
    EXPECT_EQ(out->who, who);
    EXPECT_EQ(out->base, "http://127.0.0.1:9");
    // The run's id is exactly four lowercase hexadecimal digits; the next check finds any
    // character outside that set.
    EXPECT_EQ(out->run.size(), 4u);
    EXPECT_EQ(out->run.find_first_not_of("0123456789abcdef"), std::string::npos) << out->run;
    std::vector<Json> queued = out->queued();
    if (c.on) {
#ifndef _WIN32
      // The thread names itself as it starts.
      auto named = [] {
        auto names = test::thread_names();
        return std::find(names.begin(), names.end(), "debug channel") != names.end();
      };
      // The new thread may not have got to naming itself when make_out returns, so the test looks
      // again for up to 500 times 10 ms, about 5 seconds. The name's 13 characters fit the 15 that
      // Linux keeps.
      for (int i = 0; i < 500 && !named(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_TRUE(named()) << what;
#endif
      ASSERT_EQ(queued.size(), 1u) << what;
      // A queued entry is an array that holds its kind at index 1 and its text at index 2.
      EXPECT_EQ(queued[0][1], "note");
      EXPECT_EQ(queued[0][2], note);
    } else {
      EXPECT_TRUE(queued.empty()) << what;
    }
  }
}

// The mode goes by rank and not by position: diagnose beats test-discord, which beats image, and
// terminal is what remains. Among the terminal switches "--watch" beats "--debug". A practice
// number is decimal digits with at most one plus before them, up to 4294967295; one more, a minus
// or a space gives the default without an error. The first "--practice" counts, and a switch
// standing in its value's place still works as a switch.
TEST(EngineArgs, TheSwitchTable) {
  struct Case {
    Args args;
    CliMode mode;
    TerminalSwitches terminal;
  } cases[] = {
      {{"--terminal"}, CliMode::Terminal, {}},
      {{"--image", "a.png", "--test-discord", "--diagnose", "--watch"}, CliMode::Diagnose, {"watch"}},
      {{"--image", "a.png", "--test-discord"}, CliMode::TestDiscord, {}},
      {{"--image", "--calibrate"}, CliMode::Image, {"quarv", 0, false, true}},
      {{"--terminal", "--watch", "--debug"}, CliMode::Terminal, {"watch"}},
      {{"--debug", "--paused"}, CliMode::Terminal, {"debug", 0, true}},
      {{"--practice", "7", "--calibrate"}, CliMode::Terminal, {"quarv", 7, false, true}},
      {{"--practice", "+5"}, CliMode::Terminal, {"quarv", 5}},
      {{"--practice", "007"}, CliMode::Terminal, {"quarv", 7}},
      {{"--practice", "4294967295"}, CliMode::Terminal, {"quarv", 4294967295u}},
      {{"--practice"}, CliMode::Terminal, {}},
      {{"--practice", "-3"}, CliMode::Terminal, {}},
      {{"--practice", "three"}, CliMode::Terminal, {}},
      {{"--practice", "4294967296"}, CliMode::Terminal, {}},
      {{"--practice", "+"}, CliMode::Terminal, {}},
      {{"--practice", "++5"}, CliMode::Terminal, {}},
      {{"--practice", " 5"}, CliMode::Terminal, {}},
      {{"--practice", "2", "--practice", "9"}, CliMode::Terminal, {"quarv", 2}},
      {{"--practice", "--watch"}, CliMode::Terminal, {"watch"}},
      {{"--Watch", "-debug", "--paused=1"}, CliMode::Terminal, {}},
  };
  // Both functions read the same arguments independently, so the terminal switches are filled in
  // even when another mode wins, as with "--diagnose --watch".
  for (const Case& c : cases) {
    EXPECT_EQ(cli_mode(c.args), c.mode) << shown(c.args);
    EXPECT_EQ(terminal_switches(c.args), c.terminal) << shown(c.args);
  }
}

// Watching drops the website key although one is passed in. The timings depend on QUARV_TIMES
// being set at all, so "0" turns them on too. Practice, paused and calibrate pass through
// unchanged, while count, debug_run_allowed and resumed keep their resting values whatever the
// switches say.
TEST(EngineArgs, TerminalOptionsFollowTheSwitchesAndQuarvTimes) {
#ifdef _WIN32
  const char* empty = "1";  // a process cannot give itself an empty variable there: it unsets it
#else
  const char* empty = "";
#endif
  struct Case {
    TerminalSwitches switches;
    std::optional<std::string> times;
    const char* key;
    bool watch, debug, timings;
  } cases[] = {
      {{}, std::nullopt, "key", false, false, false},
      {{"watch", 3, true, true}, empty, "", true, false, true},
      {{"debug", 0, false, true}, "0", "key", false, true, true},
  };
  for (const Case& c : cases) {
    ScopedEnv times("QUARV_TIMES", c.times);
    RunOptions got = terminal_options(c.switches, "key");
    std::string what = std::string(c.switches.mode) + ", QUARV_TIMES " + c.times.value_or("unset");
    EXPECT_EQ(got.version, main::build_info().name) << what;
    EXPECT_EQ(got.site_key, c.key) << what;
    EXPECT_EQ(got.practice, c.switches.practice) << what;
    EXPECT_EQ(got.count, 0u) << what;
    EXPECT_EQ(got.watch, c.watch) << what;
    EXPECT_EQ(got.paused, c.switches.paused) << what;
    EXPECT_EQ(got.debug, c.debug) << what;
    EXPECT_EQ(got.calibrate, c.switches.calibrate) << what;
    EXPECT_FALSE(got.debug_run_allowed) << what;
    EXPECT_EQ(got.timings, c.timings) << what;
    EXPECT_FALSE(got.resumed) << what;
  }
}

// Species and both flags must match exactly, a reskin matches without regard to case, and a
// gradient may be slightly misspelt. The level is not compared: Mew passes with "30" and without
// one. An expected text that is empty must also be read as empty, so the "?" reskin fails for
// Lotad.
TEST(EngineDiagnose, SampleVerdictsTuplesAndTheMouse) {
  const DiagnoseSample mew{"mew-toxic.png", "Mew", false, false, "TOXIC FLUID", ""};
  const DiagnoseSample lotad{"lotad-skittles.png", "Lotad", false, false, "", "Skittles"};
  struct Case {
    const DiagnoseSample* row;
    Encounter read;
    bool ok;
  } cases[] = {
      {&mew, {.species = "Mew", .level = "30", .reskin = "TOXIC FLUID"}, true},
      {&mew, {.species = "Mew", .reskin = "Toxic fluid"}, true},
      {&mew, {.species = "Mew"}, false},                                          // the reskin missed
      {&mew, {.species = "Mew", .reskin = "TOXIC FLUID", .tint = true}, false},   // a tint too many
      {&mew, {.species = "Mew", .reskin = "TOXIC FLUID", .shiny = true}, false},
      {&mew, {.species = "Mewtwo", .reskin = "TOXIC FLUID"}, false},
      {&lotad, {.species = "Lotad", .gradient = "Skitles"}, true},                // a letter short is close enough
      {&lotad, {.species = "Lotad", .reskin = "?", .gradient = "Skittles"}, false},  // an empty reskin is expected
      {&lotad, {.species = "Lotad", .gradient = "?"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(sample_reads_as(*c.row, c.read), c.ok) << c.row->file << ": " << c.read.text();

  // The tuple leaves out the file's name and escapes quotes, backslashes and line breaks, so it
  // stays on one line whatever the texts contain.
  EXPECT_EQ(sample_tuple(mew), R"(("Mew", false, false, "TOXIC FLUID", ""))");
  EXPECT_EQ(sample_tuple({"x.png", "Say \"hi\"\\", true, true, "a\nb", ""}),
            R"(("Say \"hi\"\\", true, true, "a\nb", ""))");

  // The error is the sum of both axes: from (100, 100) to (98, 98) is 2 + 2, hence "OFF BY 4". The
  // last argument widens the tolerance: at 1 a sum of 3 passes and 4 does not, while at 2 a sum of
  // 6 still passes.
  EXPECT_EQ(mouse_verdict({100, 100}, {101, 102}, 1), "ok");
  EXPECT_EQ(mouse_verdict({100, 100}, {98, 98}, 1), "OFF BY 4");
  EXPECT_EQ(mouse_verdict({100, 100}, {103, 103}, 2), "ok");
  EXPECT_EQ(mouse_verdict({100, 100}, {0, 0}, 1), "OFF BY 200");
}

// A folder qualifies only by holding quaxly-shiny.png. So the env folder and app/bin/samples,
// which hold another picture, are passed over, and the search reaches app/samples one level above
// the program's folder. A variable that names a qualifying folder wins over the program's
// surroundings.
TEST(EngineDiagnose, TheSamplesFolderIsTheFirstCandidateHoldingQuaxly) {
  TempDir dir;
  dir.write("env/other.png", "");
  dir.write("marked/quaxly-shiny.png", "");
  dir.write("app/samples/quaxly-shiny.png", "");
  dir.write("app/bin/samples/other.png", "");
  fs::path program = dir.path() / "app" / "bin" / "quarv";
  std::optional<fs::path> here;
  // With neither a variable nor a program path, the working directory is what is left. Whether it
  // holds the samples depends on where the tests are started, so the expected answer is worked out
  // here and may be empty.
  if (fs::is_regular_file("samples/quaxly-shiny.png")) here = "samples";
  EXPECT_EQ(samples_folder(files::utf8(dir.path() / "marked"), program), dir.path() / "marked");
  EXPECT_EQ(samples_folder(files::utf8(dir.path() / "env"), program), dir.path() / "app" / "samples");
  EXPECT_EQ(samples_folder(std::nullopt, program), dir.path() / "app" / "samples");
  EXPECT_EQ(samples_folder(std::nullopt, std::nullopt), here);
}

// The diagnosis on the fake desktop, which shows a battle and answers its text.
class EngineDiagnoseRun : public testing::Test {
 protected:
  // Prepares one picture for each outcome of a sample, then gives the desktop its battle and its
  // pointer position before the run starts. The pointer begins at (10, 20), away from the points
  // the mouse test visits, so that putting it back shows up as a move of its own.
  void SetUp() override {
    quaxly.enemy = {.species = "Quaxly", .level = "5", .shiny = true};
    test::Painted battle = test::paint_battle(quaxly);
    write_picture("quaxly-shiny.png", battle.frame);
    test::BattleScene no_menu = quaxly;
    // The same battle with its buttons hidden, which the reader must not accept as a battle.
    no_menu.buttons.fill(test::Place::hidden());
    write_picture("no-menu.png", test::paint_battle(no_menu).frame);
    write_picture("black.png", Frame(640, 360));
    run.desktop->show(battle);
    run.desktop->set_cursor(Point{10, 20});
    run.start();
  }
  void write_picture(std::string_view name, const Frame& frame) {
    std::vector<std::uint8_t> png = picture::encode_png(frame);
    samples.write(name, std::string(png.begin(), png.end()));
  }
  // Drops the calibration lines, so the rest can be checked by fixed index.
  std::vector<std::string> lines_without_calibration() const {
    std::vector<std::string> lines;
    for (const std::string& l : run.frontend->lines())
      if (!l.starts_with("  calibrated for this ") && !l.starts_with("  the layout is drawn on ")) lines.push_back(l);
    return lines;
  }

  test::VirtualClock clock;  // the mouse test's waits
  // Must stand before samples_env, which takes its value from this folder's path.
  TempDir samples;
  ScopedEnv samples_env{"QUARV_SAMPLES", files::utf8(samples.path())};
  test::BattleScene quaxly = test::sized_battle(1280, 720, 0.5);
  test::TestRun run;
};

TEST_F(EngineDiagnoseRun, ReportsEverySampleTheScreenAndTheMouse) {
  // The rows bring out each verdict: ok, DIFFERENT, missing, and FAILED twice. The second row uses
  // the same picture as the first but expects a reskin that is not in it. One match out of five
  // gives the "1 of 5" in the report.
  const DiagnoseSample rows[] = {
      {"quaxly-shiny.png", "Quaxly", true, false, "", ""},
      {"quaxly-shiny.png", "Quaxly", true, false, "GALAXY", ""},  // a reskin the reader cannot find
      {"absent.png", "Mew", false, false, "", ""},
      {"black.png", "Mew", false, false, "", ""},
      {"no-menu.png", "Quaxly", true, false, "", ""},
  };
  fs::path calibration_file = run.ctx.calibration_path;
  // The answer is 0 although four of the five samples fail: the findings are in the lines, not in
  // the exit code.
  EXPECT_EQ(diagnose(run.ctx, rows), 0);

  std::vector<std::string> lines = lines_without_calibration();
  ASSERT_EQ(lines.size(), 19u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "Quarv on Test OS");
  EXPECT_EQ(lines[1], "== reading the samples");
  EXPECT_EQ(lines[2], "  quaxly-shiny.png: ok  read shiny Quaxly Lv5  (0.0 s)");
  EXPECT_EQ(lines[3],
            "  quaxly-shiny.png: DIFFERENT  read shiny Quaxly Lv5  (0.0 s)  expected (\"Quaxly\", true, false, "
            "\"GALAXY\", \"\")");
  EXPECT_TRUE(lines[4].starts_with("    the box's text: \"Quaxly\" at (0.")) << lines[4];
  EXPECT_NE(lines[4].find(", \"Lv. 5\" at (0."), std::string::npos) << lines[4];
  EXPECT_EQ(lines[5], "  absent.png: missing");
  EXPECT_EQ(lines[6], "  black.png: FAILED, no battle found");
  EXPECT_EQ(lines[7], "  no-menu.png: FAILED, no battle found");
  EXPECT_EQ(lines[8], "  1 of 5 read like on the Mac");
  EXPECT_EQ(lines[9], "== the screen");
  EXPECT_EQ(lines[10], "  screenshot 1280x720, 1 screenshot px per mouse px");
  EXPECT_EQ(lines[11], "  a battle is on screen: calibrating");
  EXPECT_EQ(lines[12], "  reads: shiny Quaxly Lv5");
  EXPECT_EQ(lines[13], "== the mouse (moves, no clicks)");
  // The four points lie at 30 and 70 percent of the 1280x720 screen: 0.3 * 1280 = 384, 0.7 * 1280
  // = 896, 0.3 * 720 = 216 and 0.7 * 720 = 504. They are visited clockwise from the top left.
  EXPECT_EQ(lines[14], "  to (384, 216): mouse at (384, 216), ok");
  EXPECT_EQ(lines[15], "  to (896, 216): mouse at (896, 216), ok");
  EXPECT_EQ(lines[16], "  to (896, 504): mouse at (896, 504), ok");
  EXPECT_EQ(lines[17], "  to (384, 504): mouse at (384, 504), ok");
  EXPECT_EQ(lines[18], "== done");

  // The pointer is moved and put back, never clicked.
  const Point moves[] = {{384, 216}, {896, 216}, {896, 504}, {384, 504}, {10, 20}};
  std::vector<test::Input> inputs = run.desktop->record().inputs;
  ASSERT_EQ(inputs.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(inputs[i].kind, test::Input::Kind::Move) << i;
    // Products such as 0.7 * 1280 need not be exact in floating point, so the positions are
    // compared with a tiny tolerance.
    EXPECT_NEAR(inputs[i].at.x, moves[i].x, 1e-9) << i;
    EXPECT_NEAR(inputs[i].at.y, moves[i].y, 1e-9) << i;
  }
  EXPECT_GE(clock.slept(), 0.6);
  // The samples calibrate into a file of their own; the screen into calibration.json.
  EXPECT_TRUE(run.data.exists("debug/calibration-samples.json"));
  // The context must hold the same path as before the call; otherwise a later calibration in this
  // run would land in the samples' file.
  EXPECT_EQ(run.ctx.calibration_path, calibration_file);
  EXPECT_TRUE(run.data.exists("calibration.json"));
}
// The window's context as a run sees it: it counts the repaints asked for.
struct CountingContext final : GuiContext {
  // Atomic because a run's thread asks for repaints while the test's thread reads the count.
  std::atomic<int> repaints{0};
  void request_repaint() override { ++repaints; }
};

// Five messages come from six calls: "one\n" is split at its line break into "one" and an empty
// line, each code is one message, and only the state that is an object is sent. The array and the
// text cause neither a message nor a repaint, so both counts stay equal.
TEST(GuiSink, EachCallIsOneMessageWithTheRunsIdAndARepaint) {
  auto [sender, receiver] = channel::make<GuiMessage>();
  auto ctx = std::make_shared<CountingContext>();
  auto sink = std::make_shared<GuiSink>(ctx, 42, std::move(sender));
  Say say(sink, std::make_shared<Out>("0000", "test", "https://example.test", ""));
  say.say("one\n");
  sink->show_code("ABC123");
  sink->show_code(std::nullopt);
  sink->show_state(Json{{"running", true}});
  sink->show_state(Json::array({1}));  // not an object: nothing
  sink->show_state("text");
  EXPECT_EQ(ctx->repaints, 5);

  std::vector<GuiMessage> got;
  while (std::optional<GuiMessage> m = receiver.try_receive()) got.push_back(std::move(*m));
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(std::get<gui::Line>(got[0]).text, "one");
  EXPECT_EQ(std::get<gui::Line>(got[1]).text, "");
  EXPECT_EQ(std::get<gui::Code>(got[2]).code, "ABC123");
  EXPECT_EQ(std::get<gui::Code>(got[3]).code, std::nullopt);
  EXPECT_EQ(std::get<gui::State>(got[4]).state, (Json{{"running", true}}));
  // Asks each alternative for its run at compile time. One without that member gives 0 and so
  // fails the comparison with 42, which makes every message here carry the id.
  for (const GuiMessage& m : got) EXPECT_EQ(std::visit([](const auto& v) -> std::uint64_t {
                                              if constexpr (requires { v.run; }) return v.run;
                                              return 0;
                                            }, m), 42u);
  EXPECT_EQ(GuiMessage(gui::Finished{}).index(), 3u) << "the tags keep their order";
  EXPECT_EQ(GuiMessage(gui::DownloadFailed{}).index(), 7u);
}

TEST(GuiSink, AClosedWindowDropsTheMessagesButStillAsksForRepaints) {
  auto [sender, receiver] = channel::make<GuiMessage>();
  auto ctx = std::make_shared<CountingContext>();
  GuiSink sink(ctx, 1, std::move(sender));
  { auto closed = std::move(receiver); }
  // The receiving end was moved into the block above and destroyed with it, so these sends have no
  // taker. They must neither throw nor block, since a run may outlast its window.
  sink.show_line("after the window closed");
  sink.show_state(Json::object());
  EXPECT_EQ(ctx->repaints, 2);
}
// The window's run thread on a run that a stop from the window ends.
TEST(EngineRunThreads, TheWindowsRunThreadSaysFinishedAndLetsGoOfItsOwnRunOnly) {
  for (bool replaced : {false, true}) {
    test::VirtualClock clock;
    test::TestRun run;
    run.start();
    auto game = test::ScriptedGame::on(*run.desktop, {});
    test::TestRun newer;
    // The slot holds this run first and, in the second round, the newer one before the thread even
    // starts. The ending thread must therefore clear the slot only if its own run is still in it.
    CURRENT_RUN.set(run.shared);
    if (replaced) CURRENT_RUN.set(newer.start().shared);  // the window started another run meanwhile

    auto [sender, receiver] = channel::make<GuiMessage>();
    auto gui = std::make_shared<CountingContext>();
    // A copy of the pointer taken before the job is built: the context is moved into the thread,
    // and the scheduled stop needs the state for itself.
    std::shared_ptr<SharedState> shared = run.shared;
    clock.after(5, [shared] {
      // The flag is set before the wake-up, so a thread roused by the bump finds it; the other way
      // round it could look too early and go back to sleep.
      shared->stop = true;
      shared->wake.bump();
    });
    // The run's own sleep tells its thread's name, while it runs.
    std::string name;
    clock.after(1, [&name] { name = util::thread_name(); });
    ASSERT_EQ(start_run_thread(WindowRunJob{std::move(run.ctx), std::move(sender), gui, 42, shared}), std::nullopt);
    // The run's lines go to its own recording frontend and not into this channel, so the first
    // message to arrive is Finished. The second receive comes back empty only once the sending end
    // is gone, which shows that the thread has given it up. name is read after both, when the
    // run's thread no longer writes it.
    std::optional<GuiMessage> finished = receiver.receive();
    ASSERT_TRUE(finished && std::holds_alternative<gui::Finished>(*finished));
    EXPECT_EQ(std::get<gui::Finished>(*finished).run, 42u);
    EXPECT_FALSE(receiver.receive()) << "the thread let go of its sending end";
    EXPECT_GE(gui->repaints, 1);
    EXPECT_EQ(run.frontend->lines().back(), "stopped.");
    EXPECT_EQ(name, "quarver");
    EXPECT_EQ(CURRENT_RUN.get(), replaced ? newer.shared : nullptr) << replaced;
    // Leaves the slot empty for the next round and for later tests; in the second round the newer
    // run would otherwise stay in it.
    CURRENT_RUN.set(nullptr);
  }
}

#ifdef _WIN32
// A copy of one of this process's standard handles that a child inherits.
HANDLE inheritable(DWORD which) {
  // Stays null if the copy fails, which is why the caller tests each handle before closing it. The
  // caller owns the result.
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetStdHandle(which), GetCurrentProcess(), &copy, 0, TRUE,
                  DUPLICATE_SAME_ACCESS);
  return copy;
}

// Runs this test again in a child of the tests' program with a console of
// its own and no window: the tests' own console stays as it is (under Wine
// it is one that the programs the tests start inherit, windowless). The
// child writes to our output; its exit code says how it went.
int in_a_console_of_its_own(const char* test) {
  // The child inherits this variable and by it takes the branch that does the real test, instead
  // of starting a child in its turn. It is restored when this function returns.
  test::ScopedEnv child("QUARV_TEST_OWN_CONSOLE", "1");
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = std::wstring(L"\"") + self + L"\" --gtest_brief=1 --gtest_filter=" + wide::from_utf8(test);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
  si.hStdError = inheritable(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  // The command is a string of our own because CreateProcessW may write into the buffer it is
  // given. Handle inheritance has to be on for the two output handles to reach the child.
  bool made = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &si, &pi);
  // The child holds its own inherited handles by now, so our copies are closed whether or not it
  // started.
  for (HANDLE h : {si.hStdOutput, si.hStdError})
    if (h) CloseHandle(h);
  if (!made) return -1;
  // Tells the outcomes apart: -1 means the child never started, -2 that it gave no exit code
  // within 60 seconds, and any other value is the child's own, with 0 for a passed test.
  DWORD code = DWORD(-2);
  if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return int(code);
}

// A click into the classic console starts a selection that holds every write
// to it: QuickEdit is off while a console mode runs, and as it was after.
TEST(EngineConsole, QuickEditIsOffWhileAConsoleModeRuns) {
  // In the parent the whole test is the child's exit code; the part below runs only in the child,
  // which has a console to change.
  if (!util::env_text("QUARV_TEST_OWN_CONSOLE")) {
    EXPECT_EQ(in_a_console_of_its_own("EngineConsole.QuickEditIsOffWhileAConsoleModeRuns"), 0);
    return;
  }
  // CONIN$ opens the console's input even when standard input is something else. Reading the mode
  // needs read access and setting it needs write access, hence both.
  HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(input, INVALID_HANDLE_VALUE) << "no console";
  // Asks the console anew at each call, so it sees what QuickEditOff changes in between.
  auto mode = [&] {
    DWORD m = 0;
    EXPECT_TRUE(GetConsoleMode(input, &m));
    return m;
  };
  // Windows heeds the QuickEdit bit only together with ENABLE_EXTENDED_FLAGS. The mode is then
  // read back and not assumed, as the console may not keep the bit.
  ASSERT_TRUE(SetConsoleMode(input, mode() | ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS));
  DWORD on = mode();
  ASSERT_TRUE(on & ENABLE_QUICK_EDIT_MODE) << "this console keeps no QuickEdit";
  {
    // Works by its lifetime: QuickEdit goes off here and the old mode returns at the closing
    // brace, so the last comparison has to stand outside the block.
    QuickEditOff off;
    DWORD during = mode();
    EXPECT_FALSE(during & ENABLE_QUICK_EDIT_MODE);
    EXPECT_TRUE(during & ENABLE_EXTENDED_FLAGS);
    EXPECT_EQ(during | ENABLE_QUICK_EDIT_MODE, on);  // nothing else changed
  }
  EXPECT_EQ(mode(), on);
  CloseHandle(input);
}
#endif

}  // namespace
}  // namespace quarv::engine
