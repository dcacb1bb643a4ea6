#pragma once
// The pill window's tests share this: the App on the recording shell, the
// virtual clock and a data folder of its own.
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/test_window.h"
#include "support/virtual_clock.h"

namespace quarv::test {

// A window the test opens. Its launch run comes with its first frame: a watch
// run, built but never run.
class AppFrames : public testing::Test {
 protected:
  TestWindow& open(TestWindow::Options options = {}) {
    window.emplace(data, std::move(options));
    return *window;
  }
  // A window whose program file stands in a folder of its own, as an
  // installed Quarv.exe does; the file is written when given its contents.
  TestWindow& open_installed(std::optional<std::string> program_file = std::nullopt) {
    std::filesystem::create_directories(data.path() / "program");
    if (program_file) data.write("program/Quarv.exe", *program_file);
    TestWindow::Options options;
    options.program = data.path() / "program" / "Quarv.exe";
    return open(std::move(options));
  }
  App& app() { return window->app(); }
  shell::RecordingShell& shell() { return window->shell(); }
  std::vector<shell::Command>& commands() { return shell().commands; }

  test::VirtualClock clock;
  TempDir data;
  ScopedEnv no_intro{"QUARV_NO_INTRO", "1"};
  ScopedEnv watch{"QUARV_WATCH", "1"};
  // Plain http to another machine: a linked run's link sends nothing (no key
  // goes over plain http), so no request leaves this machine.
  ScopedEnv site{"QUARV_SITE", "http://192.0.2.1"};
  std::optional<TestWindow> window;
};

inline std::uint64_t run_id(App& app) { return app.run_handle ? app.run_handle->second : 0; }

}  // namespace quarv::test
