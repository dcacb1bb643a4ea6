// The Windows program updating itself, as its user meets it: Quarv.exe of
// build 7 in a folder of its own, with its window open, finds build 8 on the
// website, downloads the installer (the stand-in of tests/tools), makes room
// for it and lets it run; the installer puts build 8 in its place and starts
// it, and the new window takes the run over. Real processes, real time.
#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/sha256.h"
#include "base/wide_win.h"
#include "support/run_program.h"
#include "window/main/window_program.h"

namespace quarv {
namespace {
namespace fs = std::filesystem;
using test::eventually;
using test::ScopedEnv;
using test::ScreenWindow;
using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The program that shows the window with that title. The new instance is the
// installer's child, not the test's: the test finds it by its window, to wait
// for its end, and ends it when it stays.
class ProgramOfWindow {
 public:
  explicit ProgramOfWindow(std::string_view title) {
    DWORD pid = 0;
    if (HWND w = FindWindowW(nullptr, wide::from_utf8(title).c_str())) GetWindowThreadProcessId(w, &pid);
    if (pid) process_ = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  }
  ~ProgramOfWindow() {
    if (!process_) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
  }
  ProgramOfWindow(const ProgramOfWindow&) = delete;
  ProgramOfWindow& operator=(const ProgramOfWindow&) = delete;

  bool found() const { return process_ != nullptr; }
  // Its exit code once it ends within `seconds`; -1 while it runs.
  int wait(double seconds) {
    DWORD code = 0;
    if (!process_ || WaitForSingleObject(process_, DWORD(seconds * 1000)) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_, &code))
      return -1;
    return int(code);
  }

 private:
  HANDLE process_ = nullptr;
};

// The pixel's grey (its red) at window point (x, y).
int grey_at(const Frame& pixels, int x, int y) { return pixels.at(std::uint32_t(x), std::uint32_t(y))[0]; }

// The banner over the pill, filled only at its left: white where the play
// button's triangle was, the track (grey 15) beyond, up to where the close
// icon was. (A banner going away has no track left.)
bool shows_banner_at_the_start(const Frame& pixels) {
  auto track = [&](int x, int y) { return std::abs(grey_at(pixels, x, y) - 15) <= 5; };
  return grey_at(pixels, 36, 36) > 200 && track(116, 26) && track(336, 36);
}

constexpr std::string_view OLD_BUILD = R"({"version": 7, "name": "7.0"})";
constexpr std::string_view NEW_BUILD = R"({"version": 8, "name": "8.0"})";

// What the installer does with the new build: puts it in the folder (or
// fails to, having none), then starts it or not.
struct Installer {
  bool has_the_new_build = true;
  bool starts_it = true;
};

// Build 7 in a folder of its own (app/, with its data folder data/ and
// temporary folder tmp/), build 8 beside it (new/), and a website that
// offers build 8 with its installer.
class Installation {
 public:
  explicit Installation(Installer installer) {
    for (const char* folder : {"app", "new", "tmp", "data", "nothing"}) fs::create_directories(folders.path() / folder);
    fs::copy_file(QUARV_PROGRAM, program);
    folders.write("app/build.json", OLD_BUILD);
    fs::copy_file(QUARV_PROGRAM, folders.path() / "new" / "Quarv.exe");
    folders.write("new/build.json", NEW_BUILD);
    // Downloaded as 8-DrevanikSetup.exe, the installer finds its settings
    // beside it.
    Json settings = {{"source", files::utf8(folders.path() / (installer.has_the_new_build ? "new" : "nothing"))},
                     {"target", files::utf8(folders.path() / "app")},
                     {"start", installer.starts_it}};
    folders.write("tmp/8-DrevanikSetup.json", settings.dump());

    test::serve_the_link(site);
    Result<std::string> read = files::read(QUARV_FAKE_INSTALLER);
    std::string setup = read ? std::move(read).value() : std::string();
    sha256::Digest digest;
    digest.update(std::span(reinterpret_cast<const std::uint8_t*>(setup.data()), setup.size()));
    Result<std::string> sha = digest.finish();
    // The check comes once the resumed run has shown its state, and the
    // installer a while later: the banner shows the download's start.
    test::ScriptedAnswer manifest{
        200, {}, Json({{"version", 8}, {"file", "DrevanikSetup.exe"}, {"sha256", sha ? *sha : ""}}).dump()};
    manifest.delay = 2;
    site.set_default("/windows.json", manifest);
    test::ScriptedAnswer download{200, {}, setup};
    download.delay = 3;
    site.set_default("/DrevanikSetup.exe", download);
    // The run being updated is itself a resumed one, 12 encounters in, so
    // the count it hands on is its own.
    folders.write("data/updated", R"({"count":12,"mode":"quarv"})");
  }
  // A window of ours still open (a test that failed) is asked to close, or
  // its program ended, before the folders go.
  ~Installation() {
    for (int i = 0; i < 3 && test::find_window("Drevanik"); ++i) {
      ProgramOfWindow left("Drevanik");
      test::ask_to_close("Drevanik");
      left.wait(10);
    }
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // Build 7 started with no switch, with its own data folder, website and
  // temporary folder, which the installer and the new build inherit.
  std::unique_ptr<test::RunningProgram> start() const {
    ScopedEnv data("QUARV_DATA", files::utf8(folders.path() / "data"));
    ScopedEnv site_env("QUARV_SITE", site.url(""));
    ScopedEnv tmp("TMP", files::utf8(folders.path() / "tmp"));
    ScopedEnv temp("TEMP", files::utf8(folders.path() / "tmp"));
    return std::make_unique<test::RunningProgram>(program, std::vector<std::string>{});
  }

  std::string log() const { return folders.read("data/quarv.log"); }
  std::string installer_log() const { return folders.read("tmp/8-DrevanikSetup.log"); }
  // Where the log has that text at or after `from`; npos while it has not.
  std::size_t logged_at(std::string_view text, std::size_t from = 0) const { return log().find(text, from); }
  bool logged(std::string_view text, std::size_t from = 0, double seconds = 10) const {
    return eventually([&] { return logged_at(text, from) != std::string::npos; }, seconds);
  }

  // The state the website got from that build's run with that count, since
  // that instant of the run's clock.
  bool state_posted(std::string_view build, int count, double since = 0) const {
    for (const test::RecordedRequest& r : site.requests()) {
      if (r.target != "/api/device/state" || r.at < since) continue;
      std::string agent = r.header("User-Agent").value_or("");
      Result<Json> body = json::parse(r.body);
      if (agent.ends_with(fmt::format(", {})", build)) && body && body->value("count", -1) == count) return true;
    }
    return false;
  }

  test::TempDir folders;
  test::LoopbackServer site;
  fs::path program = folders.path() / "app" / "Quarv.exe";
  fs::path old_program = folders.path() / "app" / "Quarv.old.exe";
  fs::path marker = folders.path() / "data" / "updated";
};

// What the test saw of an installation while the update went through.
struct Seen {
  std::string marker;  // the marker as the old instance wrote it
  std::optional<Clock::time_point> marker_at, marker_gone, old_exe_at, old_exe_gone;
  double marker_written = 0;  // marker_at on the run's clock

  // One look; true once the marker and Quarv.old.exe have come and gone.
  bool look(const Installation& at) {
    Clock::time_point now = Clock::now();
    std::error_code ec;
    // The marker the old instance resumed from is gone long before.
    if (fs::exists(at.marker, ec)) {
      if (!marker_at) {
        marker_at = now;
        marker_written = clock::current().elapsed();
      }
      if (Result<std::string> text = files::read(at.marker); text && !text->empty()) marker = *text;
    } else if (marker_at && !marker_gone) {
      marker_gone = now;
    }
    if (fs::exists(at.old_program, ec)) {
      if (!old_exe_at) old_exe_at = now;
    } else if (old_exe_at && !old_exe_gone) {
      old_exe_gone = now;
    }
    return marker_gone && old_exe_gone;
  }
};

class UpdateProgram : public testing::Test {
 protected:
  ScopedEnv no_intro{"QUARV_NO_INTRO", "1"};
  // The test looks at the window's pixels.
  ScopedEnv capturable{"QUARV_CAPTURABLE", "1"};
};

TEST_F(UpdateProgram, TheNewBuildTakesTheRunOverAndTheOldOneGoes) {
  Installation at({});
  std::unique_ptr<test::RunningProgram> quarv = at.start();
  std::optional<ScreenWindow> pill = test::wait_for_pill();
  ASSERT_TRUE(pill) << quarv->stop().err;
  ASSERT_TRUE(at.logged("quarv (build 7.0) ---")) << at.log();

  // The download's start shows on the old window.
  Frame pixels;
  EXPECT_TRUE(eventually(
      [&] {
        pill = test::find_window("Drevanik");
        return pill && shows_banner_at_the_start(pixels = test::window_pixels(*pill));
      },
      20));
  test::keep_picture(pixels, "real-update-banner");

  Seen seen;
  eventually([&] { return seen.look(at); }, 30);
  test::ProgramRun old_run = quarv->wait(20);
  EXPECT_EQ(old_run.exit_code, 0) << old_run.err;
  EXPECT_TRUE(seen.old_exe_at) << "the old instance moved its program aside";
  EXPECT_TRUE(seen.marker.starts_with(R"({"mode":"quarv","quarving":false,"count":12,"test":)")) << seen.marker;
  ASSERT_TRUE(seen.marker_gone) << "the new instance took the marker\n" << at.log();
  ASSERT_TRUE(seen.old_exe_gone) << "the new instance removes Quarv.old.exe";
  double cleaned = seconds_between(*seen.marker_gone, *seen.old_exe_gone);
  EXPECT_GE(cleaned, 0.4) << "Quarv.old.exe goes half a second after the marker";
  EXPECT_LT(cleaned, 3.0);

  EXPECT_EQ(at.installer_log(), "args: /VERYSILENT /SUPPRESSMSGBOXES /NORESTART\ncopied\nstarted\n");
  EXPECT_EQ(at.folders.read("app/build.json"), NEW_BUILD);
  // The new instance resumed the run: the same mode, paused (it was not
  // quarving), from the same count.
  ASSERT_TRUE(at.logged("quarv (build 8.0) ---")) << at.log();
  std::size_t new_run = at.logged_at("quarv (build 8.0) ---");
  EXPECT_TRUE(at.logged("paused", new_run)) << at.log();
  EXPECT_TRUE(eventually([&] { return at.state_posted("8.0", 12); })) << "the website sees count 12 from build 8.0";
  // quarv.log tells it in order: the old run, then the new one, and nothing
  // went wrong.
  std::size_t old_run_at = at.logged_at("quarv (build 7.0) ---");
  EXPECT_LT(old_run_at, new_run);
  EXPECT_EQ(at.logged_at("quarv (build 7.0) ---", old_run_at + 1), std::string::npos) << at.log();
  EXPECT_EQ(at.logged_at("didn't"), std::string::npos) << at.log();

  // The lock against a second window went with the old instance: the new
  // one holds it now.
  {
    test::RunningProgram again(at.program, {});
    EXPECT_TRUE(eventually([] { return test::close_message_box("Quarv is already open"); }, 30));
    EXPECT_EQ(again.wait(10).exit_code, 0);
  }

  ProgramOfWindow new_one("Drevanik");
  ASSERT_TRUE(new_one.found());
  ASSERT_TRUE(test::ask_to_close("Drevanik"));
  EXPECT_EQ(new_one.wait(15), 0);
  EXPECT_TRUE(fs::exists(at.program));
  EXPECT_FALSE(fs::exists(at.old_program));
}

// Two installers side by side, for one wait: one installs the new build but
// never starts it, the other fails before it installs anything.
TEST_F(UpdateProgram, AnInstallerThatNeverStartsTheNewBuildIsWaitedForNinetySeconds) {
  Installation installed({true, false}), failed({false, false});
  std::unique_ptr<test::RunningProgram> quarv_a = installed.start(), quarv_b = failed.start();
  Seen seen_a, seen_b;
  ASSERT_TRUE(eventually(
      [&] {
        seen_a.look(installed);
        seen_b.look(failed);
        return seen_a.marker_at && seen_b.marker_at;
      },
      60))
      << installed.log() << failed.log();
  EXPECT_TRUE(eventually([&] { return installed.installer_log().ends_with("copied\n"); })) << installed.installer_log();
  EXPECT_TRUE(eventually([&] {
    return failed.installer_log().starts_with(
        "args: /VERYSILENT /SUPPRESSMSGBOXES /NORESTART\nfailed: couldn't copy Quarv.exe");
  })) << failed.installer_log();

  for (Installation* at : {&installed, &failed}) {
    ASSERT_TRUE(at->logged("the update didn't install: the new Quarv never came", 0, 100)) << at->log();
  }
  for (Seen* seen : {&seen_a, &seen_b}) EXPECT_GE(seconds_between(*seen->marker_at, Clock::now()), 88.0);

  // The installed copy holds the name: the old file stays beside it for the
  // next start to remove. With nothing installed the old file is put back.
  EXPECT_EQ(installed.folders.read("app/build.json"), NEW_BUILD);
  EXPECT_TRUE(fs::exists(installed.program));
  EXPECT_TRUE(fs::exists(installed.old_program));
  EXPECT_EQ(failed.folders.read("app/build.json"), OLD_BUILD);
  EXPECT_TRUE(fs::exists(failed.program));
  EXPECT_FALSE(fs::exists(failed.old_program));

  // Each old instance runs again, from its snapshot: its run had stopped
  // before it wrote the marker, so a state sent since is the new run's.
  for (auto [at, seen] : {std::pair{&installed, &seen_a}, std::pair{&failed, &seen_b}}) {
    EXPECT_FALSE(fs::exists(at->marker));
    std::size_t gave_up = at->logged_at("the update didn't install");
    EXPECT_TRUE(at->logged("quarv (build 7.0) ---", gave_up)) << at->log();
    EXPECT_TRUE(at->logged("paused", gave_up)) << at->log();
    EXPECT_TRUE(eventually([&] { return at->state_posted("7.0", 12, seen->marker_written); })) << "the count it had";
  }
  for (test::RunningProgram* quarv : {quarv_a.get(), quarv_b.get()}) {
    EXPECT_TRUE(quarv->running());
    test::ProgramRun run = quarv->stop(15);
    EXPECT_EQ(run.exit_code, 0) << run.err;
  }
}

}  // namespace
}  // namespace quarv
#endif
