#pragma once
// The window's start: one window at a time, the renderer, and a second try
// with Direct3D when OpenGL cannot open it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fault.h"
#include "base/json.h"
#include "process/process.h"
#include "shell/shell.h"

namespace quarv::main {

// QUARV_RENDERER's word for the Direct3D renderer; any other value means
// OpenGL. Set at all, it also skips the single-instance test and the intro.
inline constexpr std::string_view DIRECT3D = "direct3d";

inline constexpr std::string_view ALREADY_OPEN = "Quarv is already open: look for the Poke Ball in the taskbar.";

// What the window's start asks of the system; tests give their own.
struct WindowSystem {
  std::function<Result<void>(const shell::WindowOptions&, const shell::Creator&)> run_opengl;
  std::function<Result<void>(const shell::WindowOptions&, const shell::Creator&)> run_direct3d;
  bool has_direct3d = false;
  std::function<Result<void>(const Launch&)> launch;
  static WindowSystem real();
};

// Opens the pill window and runs it until it closes; the process's exit code.
int window_main(const std::vector<std::string>& args, const WindowSystem& system = WindowSystem::real());

// The window mode's fault hook: the fault's place and message go to
// quarv.log.
void window_panic_hook(const FaultInfo& info);

// Where window.json puts the window: its "pos" (the pill's corner) less 16
// points, when "pos" is an array; a missing or non-number coordinate counts
// as 0.
std::optional<shell::Vec> window_position(const Json& window_file);

// Whether an "updated" marker of that age (100 ns ticks) means that the
// previous instance still holds the single-instance lock for the update.
bool fresh_update(std::optional<std::int64_t> marker_age);

// The platform's part: the single-instance lock (held until the process
// ends; false when another process has it, and then on Windows held with it
// all the same, so that it outlives that process), the message of a second
// start, and the taskbar's identity.
bool claim_single_instance();
void say_already_open();
void set_application_identity();

}  // namespace quarv::main
