/*
 * Checks how the program starts and ends: first the route picked from the arguments, in this
 * process, then the built program itself as a child process. The Program fixture names an empty
 * data folder in QUARV_DATA, so a test writes config.json there, runs the program and compares its
 * exit code and streams. Tests that stop a terminal run first poll its output until a known line
 * shows how far it has come. Their website is a loopback server, which also records whether the
 * program reported its stop. The tests of pipes, signals and the X display are left out on
 * Windows.
 */
#include "main/main.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <spawn.h>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves it to the program to declare this. posix_spawn gets it below, so the child sees
// this process's environment, QUARV_DATA included.
extern char** environ;
#endif

#include "base/files.h"
#include "engine/engine.h"
#include "support/loopback_server.h"
#include "support/run_program.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quarv::main {
namespace {
namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// --help wins over everything, even beside --terminal or behind --image. Without it, --terminal,
// --image, --diagnose or --test-discord gives the console at any position, and the other arguments
// tried here lead to the window. The match is exact, case included: "--Help" and "--help=1" are
// not --help.
TEST(MainRoute, ConsoleSwitchesAreWholeExactArguments) {
  struct Case {
    std::vector<std::string> args;
    Route route;
  } cases[] = {
      {{}, Route::Window},
      {{"--watch"}, Route::Window},
      {{"--config", "c.json", "--start", "--intro", "--smoke"}, Route::Window},
      {{"--Help"}, Route::Window},
      {{"--help=1", "-help", "help"}, Route::Window},
      {{"--help"}, Route::Usage},
      {{"--terminal", "--help"}, Route::Usage},
      {{"--image", "a.png", "--help"}, Route::Usage},
      {{"--terminal"}, Route::Console},
      {{"--watch", "--terminal"}, Route::Console},
      {{"--image"}, Route::Console},
      {{"--diagnose"}, Route::Console},
      {{"--test-discord"}, Route::Console},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(route(c.args), c.route) << shown;
  }
}

// The built program, run as a user runs it.
class Program : public testing::Test {
 protected:
  // Comes back once the program has ended. Tests that must watch it while it runs use
  // RunningProgram instead.
  test::ProgramRun run(const std::vector<std::string>& args) { return test::run_program(QUARV_PROGRAM, args); }

  TempDir data;
  // Reads data's path, so it must stay declared after data.
  ScopedEnv data_env{"QUARV_DATA", files::utf8(data.path())};
};

TEST_F(Program, HasTheBuildJsonCMakeWroteBesideIt) {
  // The build hands both values over as text, so the number is parsed first; text that isn't a
  // number would throw and fail the test.
  BuildInfo expected{std::stoull(QUARV_BUILD_NUMBER_TEXT), QUARV_BUILD_NAME_TEXT};
  EXPECT_EQ(build_info_for(fs::path(QUARV_PROGRAM)), expected);
}

TEST_F(Program, HelpPrintsTheUsage) {
  const std::string usage =
      "Quarv: the pill. Quarv --terminal [--watch] [--paused] [--debug] [--practice N] [--calibrate]: the quarver "
      "alone; --diagnose; --image x.png [--calibrate]; --test-discord; --config path\n";
  // The first element spells out its type because the list's element type is deduced from it
  // alone; a nested brace list has no type to deduce from.
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"--terminal", "--help", "--watch"}}) {
    test::ProgramRun r = run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(data.exists("config.json")) << "no run, no files";
}

// The committed samples, in name order, and the line each must give.
std::vector<std::pair<std::string, std::string>> sample_lines() {
  // The Pidgey sample has to stay last: tests below take it with back() and expect its reading.
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [file, line] : std::vector<std::pair<std::string, std::string>>{
           {"eevee-shiny-1920x1080.png", "shiny Eevee Lv23  menu ready  -> run"},
           {"marill-1280x720.png", "Marill Lv12  menu ready  -> run"},
           {"no-battle-1920x1080.png", "no encounter (no Mute button)"},
           {"pidgey-2560x1440.png", "Pidgey Lv7  menu ready  -> run"},
       }) {
    // The program begins each line with the path as it was given, so the same text serves as
    // argument and as start of the expected line.
    std::string path = files::utf8(fs::path(QUARV_SAMPLES_DIR) / file);
    out.emplace_back(path, path + ": " + line);
  }
  return out;
}

// One run reads all the samples, so the lines must come in the order of the arguments. No
// config.json is written, so no reading is marked WANTED.
TEST_F(Program, ImageReadsEverySampleWithTheRealRecognizer) {
  std::vector<std::string> args{"--image"};
  std::string expected;
  for (const auto& [path, line] : sample_lines()) {
    args.push_back(path);
    expected += line + "\n";
  }
  test::ProgramRun r = run(args);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

#ifndef _WIN32
// The program writing into a pipe whose reader is gone (`quarv ... | head -c 10`):
// its writes fail, and it still ends by itself with its own exit code.
TEST_F(Program, AClosedPipeDoesNotEndTheProgram) {
  auto [pidgey, line] = sample_lines().back();
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"--image", pidgey, pidgey}}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Closed before the spawn, so the child can't inherit a read end that would keep the pipe
    // alive. From its first write on, the child meets a pipe without a reader, which by default
    // raises SIGPIPE and ends a process.
    close(fds[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Makes the pipe's write end the child's standard output.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::string path = QUARV_PROGRAM;
    // Holds bare pointers into path and args, so both must stay alive and unchanged until the
    // spawn; the list has to end with a null pointer.
    std::vector<char*> argv{path.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    int status = 0;
    // A signal can interrupt waitpid, which then returns -1 with EINTR; only that case is tried
    // again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // WTERMSIG means something only after a death by signal, hence the 0 otherwise. In the same
    // way the exit status below is read only after a normal exit.
    EXPECT_TRUE(WIFEXITED(status)) << args[0] << ": ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << args[0];
    }
  }
}
#endif

TEST_F(Program, ImageOfAMissingFileGivesItsErrorLine) {
  std::string missing = files::utf8(data.path() / "missing.png");
  test::ProgramRun r = run({"--image", missing});
  // An unreadable picture doesn't fail the run: its error takes the place of the reading, on
  // standard output.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.out.starts_with(missing + ": ")) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

TEST_F(Program, ImageWithABrokenConfigFallsBackToNoRules) {
  auto [pidgey, line] = sample_lines().back();
  // The valid file comes first, to show that the rule works; the second one breaks off behind the
  // same rule.
  data.write("config.json", R"({"targets": [{"species": "Pidgey"}], "notify": []})");
  EXPECT_EQ(run({"--image", pidgey}).out, pidgey + ": Pidgey Lv7  menu ready  -> WANTED {\"species\":\"Pidgey\"}\n");

  data.write("config.json", R"({"targets": [{"species": "Pidgey"}], )");
  test::ProgramRun r = run({"--image", pidgey});
  EXPECT_EQ(r.exit_code, 0);
  // The line ends in "run", not WANTED: nothing of the broken file is used, not even the target
  // that stands complete before the break.
  EXPECT_EQ(r.out, line + "\n");
  EXPECT_EQ(r.err, "") << "the settings error is not shown";
}

TEST_F(Program, DiagnoseReadsEverySampleThenTheScreenAndTheMouse) {
  // The source tree's samples, wherever the build folder lies.
  ScopedEnv samples("QUARV_SAMPLES", QUARV_SAMPLES_DIR);
  test::ProgramRun r = run({"--diagnose"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  for (const engine::DiagnoseSample& row : engine::DIAGNOSE_SAMPLES)
    EXPECT_NE(r.out.find(fmt::format("\n  {}: ok  read ", row.file)), std::string::npos) << row.file << "\n" << r.out;
  // One text across two sections, so the summary must stand directly before the screen's heading,
  // and the screenshot line directly after it.
  EXPECT_NE(r.out.find("\n  16 of 16 read like on the Mac\n== the screen\n  screenshot "), std::string::npos) << r.out;
  std::size_t shot = r.out.find("\n  screenshot ");
  // Cuts out this one line; the search for its end starts at shot + 1 to skip the line break it
  // begins with.
  EXPECT_TRUE(r.out.substr(shot, r.out.find('\n', shot + 1) - shot).ends_with(", 1 screenshot px per mouse px"))
      << r.out;
  std::size_t mouse_ok = 0;
  // Counts the lines that start with "to (" and end in ", ok"; a move without the ok lowers the
  // count. Going on from at + 1 keeps the search from finding the same line again.
  for (std::size_t at = r.out.find("\n  to ("); at != std::string::npos; at = r.out.find("\n  to (", at + 1))
    if (r.out.substr(at, r.out.find('\n', at + 1) - at).ends_with(", ok")) ++mouse_ok;
  EXPECT_EQ(mouse_ok, 4u) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n== done\n")) << r.out;
  EXPECT_TRUE(data.exists("debug/calibration-samples.json"));
  EXPECT_FALSE(data.exists("calibration.json")) << "the samples never touch the screen's calibrations";
}

#ifndef _WIN32
// Ended as a service manager or `kill` ends it: the run stops as a stop
// request stops it, tells the website, and the program ends with 0.
TEST_F(Program, TheTerminalRunStopsCleanlyOnSigterm) {
  test::LoopbackServer site;
  ScopedEnv site_env("QUARV_SITE", site.url(""));
  data.write("config.json", R"({"targets": [{"species": "Pidgey"}], "notify": []})");
  struct Case {
    std::vector<std::string> args;
    std::string start;  // the run's first lines
  } cases[] = {
      {{"--terminal"}, "orvelle quarving.\n  wanted: species=Pidgey\n"},
      {{"--terminal", "--paused", "--debug"},
       "orvelle paused: Ctrl+Shift+H to start.\n  wanted: species=Pidgey\n  auto-catch: reskin=any, gradient=any\n"
       "  auto-catch: species=any\n  debug mode: catching every encounter, then saving; a screenshot every catch turn "
       "and click\n"},
  };
  for (const Case& c : cases) {
    // The cases share one server, whose list of requests keeps growing. The second case starts
    // with the first one's stop already counted, so it has to end with 2.
    std::size_t stops_before = 0;
    for (const test::RecordedRequest& request : site.requests()) stops_before += request.target == "/api/device/stop";
    test::RunningProgram quarv(QUARV_PROGRAM, c.args);
    ASSERT_TRUE(quarv.started());
    std::string out;
    // wait returns the output from the beginning each time, so out is replaced, not added to. The
    // awaited line comes after the start lines, so these are complete when it is there.
    for (int i = 0; i < 600 && out.find("  Ctrl+Shift+H  pause / resume\n") == std::string::npos; ++i)
      out = quarv.wait(0.1).out;
    EXPECT_TRUE(out.starts_with(c.start)) << out;
    test::ProgramRun r = quarv.stop(10);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with("\nstopped.\n")) << r.out;
    EXPECT_EQ(r.err, "");
    std::size_t stops = 0;
    for (const test::RecordedRequest& request : site.requests())
      stops += request.method == "POST" && request.target == "/api/device/stop";
    EXPECT_EQ(stops, stops_before + 1) << "the website heard that the device stopped";
    // The test wrote only config.json; the run made this file itself.
    EXPECT_TRUE(data.exists("website.key"));
  }
}

// A website that holds every request (a stalled proxy, a server that hangs):
// the stop still ends the program at once, and the website hears of it.
TEST_F(Program, TheTerminalRunStopsWithinTwoSecondsWhenTheWebsiteHoldsEveryRequest) {
  test::LoopbackServer site;
  test::ScriptedAnswer held;
  // Far above the two seconds allowed below, so a stop that waited for an answer would fail the
  // test.
  held.delay = 60;
  site.set_default(held);
  ScopedEnv site_env("QUARV_SITE", site.url(""));
  data.write("config.json", R"({"targets": [], "notify": []})");
  test::RunningProgram quarv(QUARV_PROGRAM, {"--terminal"});
  ASSERT_TRUE(quarv.started());
  // Past the start-up (the recognizer's warm-up is not cut short): the loop
  // waits for an encounter.
  std::string out;
  for (int i = 0; i < 600 && out.find("waiting for an encounter...\n") == std::string::npos; ++i)
    out = quarv.wait(0.1).out;
  ASSERT_NE(out.find("waiting for an encounter...\n"), std::string::npos) << out;

  // The steady clock isn't moved by changes to the system time. The measure covers the whole stop,
  // up to the program's end.
  auto begun = std::chrono::steady_clock::now();
  test::ProgramRun r = quarv.stop(30);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("\nstopped.\n")) << r.out;
  EXPECT_LT(took, 2.0);
  auto rs = site.requests();
  // The server lists a request even while it holds back the answer, so the stop is seen here
  // although the program didn't wait for a reply.
  EXPECT_EQ(std::count_if(rs.begin(), rs.end(),
                          [](const test::RecordedRequest& request) {
                            return request.method == "POST" && request.target == "/api/device/stop";
                          }),
            1)
      << "the website heard that the device stopped";
}
#endif

#ifndef _WIN32
// No X display to open: the modes that look at the screen say so and end
// (they waited for ever for a first screenshot); the picture diagnosis needs
// none.
TEST_F(Program, WithoutAnXDisplayTheScreenModesSayWhyAndEnd) {
  data.write("config.json", R"({"targets": [{"species": "Pidgey"}], "notify": []})");
  ScopedEnv site("QUARV_SITE", "http://127.0.0.1:9");  // closed, should a run start after all
  std::string pidgey = sample_lines().back().first;
  struct Case {
    // nullopt runs the program without DISPLAY, "" with an empty one; both must give the same
    // error.
    std::optional<std::string> display;
    std::string error;
  } cases[] = {
      {std::nullopt, "can't open the X display (none): DISPLAY is not set\n"},
      {"", "can't open the X display (none): DISPLAY is not set\n"},
      // No server has that number: its socket would be X59999, its port past 65535.
      {":59999", "can't open the X display :59999: no X server answers there, or it refused the connection\n"},
  };
  for (const Case& c : cases) {
    ScopedEnv display("DISPLAY", c.display);
    for (std::vector<std::string> args : {std::vector<std::string>{"--diagnose"}, {"--terminal"}}) {
      test::RunningProgram quarv(QUARV_PROGRAM, args);
      // The limit keeps the test from hanging, should a mode wait for the screen after all.
      test::ProgramRun r = quarv.wait(30);
      EXPECT_EQ(r.exit_code, 1) << args[0] << " " << c.error << r.out;
      EXPECT_EQ(r.err, c.error) << args[0];
      EXPECT_EQ(r.out, "") << args[0];
    }
    test::ProgramRun image = run({"--image", pidgey});
    EXPECT_EQ(image.exit_code, 0);
    // The rule in config.json applies here, so the same sample that reads "run" without settings
    // is WANTED.
    EXPECT_EQ(image.out, pidgey + ": Pidgey Lv7  menu ready  -> WANTED {\"species\":\"Pidgey\"}\n");
    EXPECT_EQ(image.err, "");
  }
  EXPECT_FALSE(data.exists("website.key")) << "no run was started";
}
#endif

// Unlike --image, which goes on without rules, the terminal run takes broken settings as fatal:
// exit code 1, one line on standard error and nothing on standard output.
TEST_F(Program, TheTerminalRunWithABrokenConfigSaysWhyAndEnds) {
  data.write("config.json", R"({"targets": [)");
  test::ProgramRun r = run({"--terminal", "--watch"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("config.json: ")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
}  // namespace quarv::main
