#pragma once
// The pill window as the tests drive it: the App on a recording shell and the
// virtual clock, with a data folder of its own, a fake desktop and stand-ins
// for everything it asks of the system. Runs it starts are built for real but
// never run: their jobs are kept, and the test says when one has finished.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "shell/recording_shell.h"
#include "support/fake_desktop.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quarv::test {

// What the App asked of the system.
struct SystemCalls {
  std::vector<engine::WindowRunJob> runs;  // started, never run
  std::optional<std::string> thread_error;  // what starting a run thread answers, when set
  int update_checks = 0;
  std::vector<Json> downloads;              // the manifests of the downloads started
  std::vector<main::Launch> launches;
  int beeps = 0;
  std::vector<std::string> opened;
  std::optional<int> exit_code;
  int old_exe_deletions = 0;
};

class TestWindow {
 public:
  struct Options {
    std::vector<std::string> args;
    shell::RecordingShell::Options shell;
    main::BuildInfo build{7, "test build"};
    std::optional<std::filesystem::path> program;  // the running program file
  };

  // The data folder comes from QUARV_DATA as the program's does; the
  // constructor's `data` is set there for the App's whole life.
  explicit TestWindow(const TempDir& data, Options options);
  explicit TestWindow(const TempDir& data) : TestWindow(data, Options{}) {}
  // Every run started is shut down, as its thread would at its end: the
  // threads of a linked run end with it.
  ~TestWindow();

  App& app() { return *app_; }
  shell::RecordingShell& shell() { return *shell_; }
  SystemCalls& calls() { return *calls_; }
  FakeDesktop& desktop() { return *desktop_; }

  void frame() { shell_->frame(); }
  // The current run's Finished, as its thread would send it.
  void finish_run();
  // The run's id and shared state, none without a run.
  SharedState* run() const;

 private:
  ScopedEnv data_env_;
  std::shared_ptr<SystemCalls> calls_ = std::make_shared<SystemCalls>();
  std::shared_ptr<FakeDesktop> desktop_ = std::make_shared<FakeDesktop>();
  std::unique_ptr<shell::RecordingShell> shell_;
  App* app_ = nullptr;
};

}  // namespace quarv::test
