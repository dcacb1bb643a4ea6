#pragma once
// Starting and driving runs from the window and the console.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/desktop.h"
#include "output/out.h"
#include "output/say.h"
#include "run/run_context.h"
#include "run/shared_state.h"

namespace quarv::engine {

// The shared state of the current run, or none; the hotkeys reach the run here.
class RunSlot {
 public:
  void set(std::shared_ptr<SharedState> run);
  std::shared_ptr<SharedState> get() const;
  // Empties the slot when it still holds `run` (a newer run stays).
  void clear_if(const SharedState* run);

 private:
  mutable std::mutex lock_;
  std::shared_ptr<SharedState> run_;
};

extern RunSlot CURRENT_RUN;

// The run's website log: on with a device key unless `reports` is off or
// QUARV_DEBUG is "0"; while on, flushed by its own thread and told about a
// crash. Its first entry notes the build and the system.
std::shared_ptr<Out> make_out(std::string_view device_key, bool reports);

// The console modes ("--image", "--diagnose", "--terminal", "--test-discord"):
// answers the exit code, 0 or 1. Results go to standard output, settings
// errors to standard error.
int run_cli(const std::vector<std::string>& args);

// What run_cli works with; tests give their own.
struct CliParts {
  std::function<std::shared_ptr<Desktop>()> desktop;
  std::shared_ptr<Frontend> frontend;
};
int run_cli(const std::vector<std::string>& args, const CliParts& parts);

// The console modes' settings when config.json cannot be used: nothing wanted.
inline constexpr std::string_view FALLBACK_SETTINGS = R"({"targets": [], "notify": []})";

// What "--test-discord" posts, and how long it waits for Discord's answer.
inline constexpr std::string_view TEST_DISCORD_TEXT = "orvelle is connected. Wanted encounters will show up here.";
inline constexpr double TEST_DISCORD_SECONDS = 120;

// The settings file: the argument after "--config", else config.json in the
// data folder.
std::filesystem::path settings_path(const std::vector<std::string>& args, const std::filesystem::path& data_dir);

// The pictures of "--image": the arguments after it up to the next one that
// starts with "--"; calibrate when "--calibrate" is anywhere.
struct ImageJob {
  std::vector<std::string> pictures;
  bool calibrate = false;

  bool operator==(const ImageJob&) const = default;
};
ImageJob image_job(const std::vector<std::string>& args);

// Connects the output to the console the program was started from (Windows;
// elsewhere it is connected already).
void attach_parent_console();

}  // namespace quarv::engine
