// The window's record and its frame loop, on the recording shell and the
// virtual clock.
#include "app/app.h"

#include <chrono>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/files.h"
#include "window/app/app_fixture.h"

namespace quarv {
namespace {
namespace fs = std::filesystem;
using test::AppFrames;
using test::run_id;
using test::TempDir;
using test::TestWindow;

// ---- App::create and its files ----

TEST_F(AppFrames, MakesTheDefaultConfigOnlyWhenThereIsNone) {
  open();
  EXPECT_EQ(data.read("config.json"),
            "{\n  \"webhook\": \"\",\n  \"ping\": \"@here\",\n  \"targets\": [],\n  \"notify\": []\n}\n");
  window.reset();
  data.write("config.json", "{not json");
  open();
  EXPECT_EQ(data.read("config.json"), "{not json");
}

TEST_F(AppFrames, RotatesTheLogPastFiveMebibytes) {
  for (std::uintmax_t size : {std::uintmax_t(5242880), std::uintmax_t(5242881)}) {
    window.reset();
    data.write("quarv.old.log", "older");
    data.write("quarv.log", std::string(size, 'x'));
    open();
    bool rotated = size > 5242880;
    EXPECT_EQ(fs::file_size(data.path() / "quarv.old.log") == size, rotated) << size;
    EXPECT_EQ(data.exists("quarv.old.log"), true);
    app().log_line("after");
    EXPECT_EQ(data.read("quarv.log").ends_with("after\n"), true) << size;
    EXPECT_EQ(fs::file_size(data.path() / "quarv.log") < size, rotated) << size;
  }
}

TEST_F(AppFrames, ReadsThePositionAndTheReportsSwitchFromWindowJson) {
  struct Case {
    const char* file;
    std::optional<shell::Vec> pos;
    bool reports;
  } cases[] = {
      {R"({"pos": [100, 200]})", shell::Vec{100, 200}, true},
      {R"({"pos": [100.5, 20], "reports": false})", shell::Vec{100.5f, 20}, false},
      {R"({"pos": [100], "reports": "no"})", std::nullopt, true},
      {R"({"pos": ["a", 200]})", std::nullopt, true},
      {R"({"pos": "x"})", std::nullopt, true},
      {"[1, 2]", std::nullopt, true},
      {"", std::nullopt, true},
  };
  for (const Case& c : cases) {
    window.reset();
    fs::remove(data.path() / "window.json");
    if (*c.file) data.write("window.json", c.file);
    open();
    EXPECT_EQ(app().saved_pos, c.pos) << c.file;
    EXPECT_EQ(app().reports, c.reports) << c.file;
  }
}

TEST_F(AppFrames, WriteJsonFileKeepsTheOldFileWhenTheTemporaryCannotBeWritten) {
  fs::path file = data.write("window.json", "{\"old\": true}\n");
  // A folder in the temporary file's place: its write fails.
  fs::create_directory(data.path() / "window.json.new");
  main::write_json_file(file, Json::object({{"pos", Json::array({1.0, 2.0})}}));
  EXPECT_EQ(data.read("window.json"), "{\"old\": true}\n");
  fs::remove(data.path() / "window.json.new");
  main::write_json_file(file, Json::object({{"pos", Json::array({1.0, 2.0})}}));
  EXPECT_EQ(data.read("window.json"), "{\n  \"pos\": [\n    1.0,\n    2.0\n  ]\n}\n");
}

TEST_F(AppFrames, ReadJsonObjectAndTheWebhookTakeOnlyWhatFits) {
  EXPECT_FALSE(main::read_json_object(data.write("a.json", "[1, 2]")));
  EXPECT_FALSE(main::read_json_object(data.path() / "missing.json"));
  EXPECT_EQ(main::read_webhook(data.write("c.json", R"({"webhook": 5})")), "");
  EXPECT_EQ(main::read_webhook(data.write("c.json", R"({"webhook": "https://x"})")), "https://x");
}

// ---- The update marker at creation ----

void age_file(const fs::path& file, std::chrono::seconds age) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

TEST_F(AppFrames, AFreshMarkerResumesAndAStaleOrFutureOneIsRemoved) {
  struct Case {
    std::chrono::seconds age;
    const char* text;
    bool resumes;
    bool has_state;
  } cases[] = {
      {std::chrono::seconds(89), R"({"mode":"debug","quarving":true,"count":12,"test":true})", true, true},
      {std::chrono::seconds(89), "{broken", true, false},
      {std::chrono::seconds(91), "null", false, false},
      {std::chrono::seconds(-30), "null", false, false},
  };
  for (const Case& c : cases) {
    window.reset();
    age_file(data.write("updated", c.text), c.age);
    open();
    SCOPED_TRACE(c.age.count());
    EXPECT_EQ(app().banner, c.resumes);
    EXPECT_EQ(app().post_update.kind == PostUpdate::Pending, c.resumes);
    EXPECT_EQ(data.exists("updated"), c.resumes);
    // The resume state goes into the first frame's run.
    EXPECT_EQ(app().resume.has_value(), c.has_state);
    EXPECT_EQ(window->calls().old_exe_deletions, 1);
  }
}

// ---- The frame's messages ----

TEST_F(AppFrames, MessagesOfOtherRunsAndBlankLinesChangeNothing) {
  open();
  window->frame();
  std::uint64_t id = run_id(app());
  ASSERT_NE(id, 0u);
  app().tx.send(gui::Line{"   ", id});
  app().tx.send(gui::Line{"from before", id - 1});
  app().tx.send(gui::Code{"OLD12", id + 1});
  app().tx.send(gui::State{Json::object({{"running", true}}), id + 1});
  app().tx.send(gui::Finished{id + 1});
  window->frame();
  EXPECT_EQ(app().last_line, "");
  EXPECT_EQ(app().code, "");
  EXPECT_TRUE(app().state.empty());
  EXPECT_EQ(run_id(app()), id);
  EXPECT_EQ(data.read("quarv.log").find("from before"), std::string::npos);

  app().tx.send(gui::Line{"  waiting for a battle", id});
  app().tx.send(gui::Code{"AB3CD", id});
  window->frame();
  EXPECT_EQ(app().last_line, "waiting for a battle");
  EXPECT_EQ(app().code, "AB3CD");
  EXPECT_TRUE(data.read("quarv.log").ends_with("\n  waiting for a battle\n"));
}

TEST_F(AppFrames, FinishedLeavesStoppedUnlessTheLastLineSaidSo) {
  struct Case {
    const char* last;
    std::optional<std::string_view> status;
  } cases[] = {{"", std::nullopt}, {"orvelle stopped.", std::nullopt}, {"the game isn't open", "Stopped"},
               {"Stopped by hand", "Stopped"}};
  open();
  for (const Case& c : cases) {
    window->finish_run();
    window->frame();
    app().start_run("watch", true);
    std::uint64_t id = run_id(app());
    if (*c.last) app().tx.send(gui::Line{c.last, id});
    app().tx.send(gui::Code{"AB3CD", id});
    app().debug = true;
    app().found = "Entei";
    app().tx.send(gui::Finished{id});
    window->frame();
    EXPECT_EQ(app().status, c.status) << c.last;
    EXPECT_FALSE(app().run_handle) << c.last;
    EXPECT_EQ(app().code, "");
    EXPECT_FALSE(app().debug);
    EXPECT_EQ(app().found, "");
    app().last_line.clear();
  }
}

TEST_F(AppFrames, UpdateMessagesMoveTheBannerAndStartOneDownload) {
  open();
  window->frame();
  Json manifest = Json::object({{"version", 9}});
  app().tx.send(gui::UpdateAvailable{manifest});
  window->frame();
  EXPECT_TRUE(app().downloading);
  EXPECT_TRUE(app().banner);
  EXPECT_EQ(app().progress, 0);
  ASSERT_EQ(window->calls().downloads.size(), 1u);

  // A second offer while it downloads only replaces the manifest.
  app().tx.send(gui::UpdateAvailable{Json::object({{"version", 10}})});
  app().tx.send(gui::Progress{1.0f});
  window->frame();
  EXPECT_EQ(window->calls().downloads.size(), 1u);
  EXPECT_EQ((*app().manifest)["version"], 10);
  EXPECT_FLOAT_EQ(app().progress, 0.99f);
  app().tx.send(gui::Progress{0.424f});
  window->frame();
  EXPECT_FLOAT_EQ(app().progress, 0.424f);

  // A quarving run keeps the banner away.
  app().state = Json::object({{"running", true}});
  app().banner = false;
  app().tx.send(gui::Progress{0.5f});
  window->frame();
  EXPECT_FALSE(app().banner);

  app().tx.send(gui::DownloadFailed{"the server went away"});
  window->frame();
  EXPECT_FALSE(app().downloading);
  EXPECT_FALSE(app().banner);
  EXPECT_TRUE(data.read("quarv.log").ends_with("the update didn't download: the server went away\n"));
  EXPECT_TRUE(app().manifest);
}

// ---- Closing ----

TEST_F(AppFrames, ACloseRequestShutsTheRunDownThenAnimatesOnce) {
  open();
  window->frame();
  SharedState* run = window->run();
  ASSERT_TRUE(run);
  shell().request_close();
  window->frame();
  EXPECT_TRUE(run->stop);
  EXPECT_FALSE(shell().closed);
  ASSERT_TRUE(app().closing_since);
  double began = *app().closing_since;
  shell().run_for(0.2);
  shell().request_close();
  window->frame();
  EXPECT_FALSE(shell().closed);
  EXPECT_EQ(*app().closing_since, began);
  int cancels = 0;
  for (const shell::Command& c : commands()) cancels += std::holds_alternative<shell::command::CancelClose>(c);
  EXPECT_EQ(cancels, 2);
  shell().run_for(0.4);
  EXPECT_TRUE(shell().closed);
  EXPECT_TRUE(app().close_confirmed);
}

// ---- Where the window stands ----

TEST_F(AppFrames, AWindowWithoutAPlaceIsCentredAtTheTop) {
  open();
  window->frame();
  ASSERT_FALSE(commands().empty());
  EXPECT_EQ(std::get<shell::command::OuterPosition>(commands()[0]).at, (shell::Vec{774, 44}));
  EXPECT_EQ(app().pos, (shell::Vec{790, 60}));
}

TEST_F(AppFrames, APlaceIsValidWhileHalfThePillAndAllOfItsHeightAreOnTheMonitor) {
  struct Case {
    float x, y;
    bool kept;
  } cases[] = {{-170, 0, true}, {-170.5f, 0, false}, {1750, 1040, true}, {1750.5f, 100, false},
               {100, 1041, false}, {100, -0.5f, false}};
  for (const Case& c : cases) {
    window.reset();
    data.write("window.json", fmt::format(R"({{"pos": [{}, {}]}})", c.x, c.y));
    TestWindow::Options o;
    o.shell.window = {c.x - 16, c.y - 16, c.x + 356, c.y + 56};
    open(o);
    window->frame();
    EXPECT_EQ(app().pos, (c.kept ? shell::Vec{c.x, c.y} : shell::Vec{790, 60})) << c.x << ", " << c.y;
  }
}

TEST_F(AppFrames, AMoveIsSavedOnce0point8SecondsAfterItEnds) {
  data.write("window.json", R"({"pos": [100, 200], "reports": false})");
  TestWindow::Options o;
  o.shell.window = {84, 184, 456, 256};
  open(o);
  window->frame();
  auto move_to = [&](float x, float y) { shell().window = {x - 16, y - 16, x + 356, y + 56}; };
  // A jitter of half a point is no move.
  move_to(100.3f, 200.4f);
  shell().run_for(1.0);
  EXPECT_FALSE(app().unsaved_move_at);
  move_to(300, 400);
  window->frame();
  EXPECT_TRUE(app().unsaved_move_at);
  shell().run_for(0.75);
  EXPECT_EQ(data.read("window.json"), R"({"pos": [100, 200], "reports": false})");
  shell().run_for(0.1);
  EXPECT_EQ(data.read("window.json"), "{\n  \"pos\": [\n    300.0,\n    400.0\n  ],\n  \"reports\": false\n}\n");
  // Moved back onto the saved place before the save: nothing is written.
  fs::remove(data.path() / "window.json");
  move_to(500, 500);
  window->frame();
  move_to(300, 400);
  shell().run_for(1.0);
  EXPECT_FALSE(data.exists("window.json"));
}

// ---- The launch run and the resumed one ----

TEST_F(AppFrames, TheLaunchRunIsPausedUnlessStartIsGiven) {
  for (bool start : {false, true}) {
    window.reset();
    TestWindow::Options o;
    if (start) o.args = {"--start"};
    open(o);
    window->frame();
    ASSERT_TRUE(window->run());
    EXPECT_EQ(window->run()->options.paused, !start);
    EXPECT_EQ(app().mode, "watch");
  }
}

TEST_F(AppFrames, TheResumedRunTakesTheMarkersModeCountAndSwitch) {
  struct Case {
    const char* marker;
    std::string mode;
    std::uint32_t count;
    bool paused;
    bool debug;
  } cases[] = {
      {R"({"mode":"debug","quarving":true,"count":12,"test":true})", "debug", 12, false, true},
      {R"({"mode":"other","quarving":false,"count":-3})", "watch", 0, true, false},
      {R"({"count":2.5,"quarving":"yes"})", "watch", 0, true, false},
      {R"({"mode":"watch","count":4294967301})", "watch", 5, true, false},
      {"[1]", "watch", 0, true, false},
  };
  for (const Case& c : cases) {
    window.reset();
    data.write("updated", c.marker);
    open();
    window->frame();
    SCOPED_TRACE(c.marker);
    ASSERT_TRUE(window->run());
    EXPECT_EQ(app().mode, c.mode);
    EXPECT_EQ(window->run()->options.count, c.count);
    EXPECT_EQ(window->run()->options.paused, c.paused);
    EXPECT_EQ(window->run()->options.resumed, !c.paused);
    EXPECT_EQ(app().update_check_count, c.count);
  }
}

// ---- The update's two ends ----

TEST_F(AppFrames, TheNewInstanceRemovesTheMarkerInItsFourthFrame) {
  data.write("updated", R"({"mode":"watch","quarving":false,"count":3,"test":false})");
  open();
  for (int frame = 1; frame <= 3; ++frame) {
    window->frame();
    EXPECT_TRUE(data.exists("updated")) << frame;
  }
  window->frame();
  EXPECT_FALSE(data.exists("updated"));
  EXPECT_TRUE(app().banner);
  shell().run_for(0.49);
  EXPECT_TRUE(app().banner);
  EXPECT_EQ(window->calls().old_exe_deletions, 1);
  shell().run_for(0.05);
  EXPECT_FALSE(app().banner);
  EXPECT_EQ(window->calls().old_exe_deletions, 2);
  EXPECT_EQ(app().post_update.kind, PostUpdate::Off);
}

TEST_F(AppFrames, TheWatchdogWaitsNinetySecondsThenPutsTheProgramBack) {
  open_installed();
  window->frame();
  window->finish_run();
  window->frame();
  data.write("program/Quarv.exe", "old build");
  app().installer = data.path() / "setup.exe";
  app().install_update();
  ASSERT_EQ(window->calls().launches.size(), 1u);
  EXPECT_EQ(window->calls().launches[0].args, (std::vector<std::string>{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"}));
  EXPECT_TRUE(window->calls().launches[0].detached);
  EXPECT_FALSE(data.exists("program/Quarv.exe"));
  EXPECT_TRUE(data.exists("program/Quarv.old.exe"));

  clock.advance(90.0 - (clock.elapsed() - *app().marker_written_at));
  window->frame();
  EXPECT_TRUE(app().marker_written_at);
  EXPECT_TRUE(shell().repaint_at);
  clock.advance(0.001);
  window->frame();
  EXPECT_FALSE(app().marker_written_at);
  EXPECT_FALSE(data.exists("updated"));
  EXPECT_EQ(data.read("program/Quarv.exe"), "old build");
  EXPECT_TRUE(data.read("quarv.log").find("the update didn't install: the new Quarv never came\n") != std::string::npos);
  EXPECT_TRUE(window->run()) << "the run starts again";
}

TEST_F(AppFrames, TheOldInstanceClosesOnceTheMarkerIsGone) {
  open();
  window->frame();
  window->finish_run();
  window->frame();
  app().install_update();
  window->frame();
  EXPECT_FALSE(shell().closed);
  fs::remove(data.path() / "updated");
  window->frame();
  EXPECT_TRUE(shell().closed);
}

}  // namespace
}  // namespace quarv
