#pragma once
// A run for tests, built the way the window builds one (quarver::start_run),
// around a fresh data folder, the fake desktop and a recording frontend, with
// the website log off. Change the options, the settings or the parts before
// start(). Install a VirtualClock before start() for the run's clock to be
// virtual from its first reading.
#include <filesystem>
#include <memory>
#include <string_view>

#include "output/out.h"
#include "rules/config.h"
#include "run/run_context.h"
#include "run/shared_state.h"
#include "support/fake_desktop.h"
#include "support/recording_frontend.h"
#include "support/temp_dir.h"

namespace quarv::test {

// The settings of a test run unless it sets its own: nothing wanted, and the
// built-in catch rule.
inline constexpr std::string_view TEST_CONFIG = R"({"targets": [], "notify": []})";

// Parsed settings; a test with settings that do not parse fails in the parse.
Config test_config(std::string_view text = TEST_CONFIG);

struct TestRun {
  TempDir data;
  std::filesystem::path data_dir;  // the run's data folder when not `data` itself
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  std::shared_ptr<RecordingFrontend> frontend = std::make_shared<RecordingFrontend>();
  std::shared_ptr<Out> out = std::make_shared<Out>("0000", "test", "https://example.test", "");
  Config config = test_config();
  RunOptions options;

  std::shared_ptr<SharedState> shared;
  RunContext ctx;

  // Builds the run; afterwards `shared` and `ctx` hold it.
  TestRun& start();
};

}  // namespace quarv::test
