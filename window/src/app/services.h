#pragma once
// What the window asks of the system beyond its own files: the desktop its
// runs use, the build, other programs, the updater's threads, a beep. The
// program uses the system's; tests give their own.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/desktop.h"
#include "base/json.h"
#include "engine/engine.h"
#include "process/process.h"

namespace quarv {

struct AppServices {
  std::function<std::shared_ptr<Desktop>()> desktop;
  // Starts the run's thread "quarver" on the job; the system's reason when
  // it cannot.
  std::function<std::optional<std::string>(engine::WindowRunJob job)> start_run_thread;
  std::function<main::BuildInfo()> build;
  std::function<std::optional<std::filesystem::path>()> program_path;
  // The updater's threads, started detached.
  std::function<void(GuiSender tx, std::shared_ptr<GuiContext> ctx)> check_for_update;
  std::function<void(GuiSender tx, Json manifest, std::shared_ptr<GuiContext> ctx)> download_update;
  // Removes a Quarv.old.exe an update left beside the program.
  std::function<void()> delete_old_exe;
  // Starts a program that nothing waits for.
  std::function<Result<void>(const main::Launch& launch)> launch;
  std::function<void()> beep;
  // Opens a folder, file or address with the desktop's handler.
  std::function<void(std::string_view)> open;
  // Ends the process at once.
  std::function<void(int code)> exit;

  static AppServices system();
};

// What differs between the platforms.
namespace platform {
// Only the Windows program updates itself: its manifest is windows.json and
// its installer a Windows program.
extern const bool SELF_UPDATING;
// The system's default beep.
void beep();
}  // namespace platform

}  // namespace quarv
