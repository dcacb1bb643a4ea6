#include "main/window.h"

#include <cstdio>
#include <span>

#include <fmt/format.h>

#include "app/app.h"
#include "base/util.h"
#include "image/picture.h"
#include "process/current_run.h"
#include "process/process.h"
#include "shell/assets.h"

namespace quarv::main {
namespace fs = std::filesystem;
namespace {

// The previous instance keeps the lock for this long after writing the
// marker, until the new one has started (100 ns ticks: 90 s).
constexpr std::int64_t UPDATE_TICKS = 900'000'000;

// The embedded program icon with its straight alpha, as the window system
// takes it; none when it does not decode.
std::optional<shell::Image> program_icon() {
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(assets::icon_png().data()), assets::icon_png().size());
  Result<picture::RgbaImage> icon = picture::decode_png_rgba(bytes);
  if (!icon) return std::nullopt;
  return shell::image_of(*icon);
}

float coordinate(const Json& pos, std::size_t i) {
  return i < pos.size() && pos[i].is_number() ? pos[i].get<float>() : 0.0f;
}

// The window closed with its run shut down: the run's thread prints its last
// line, sends the last of its log and lets go of the run, which takes it
// about two seconds at most; the process does not end under it.
void let_the_run_end() {
  constexpr double LONGEST = 2.5;
  double until = util::now_seconds() + LONGEST;
  while (engine::CURRENT_RUN.get() && util::now_seconds() < until) util::sleep_seconds(0.02);
}

}  // namespace

void window_panic_hook(const FaultInfo& info) {
  append_log_line(fmt::format("Quarv's window crashed: {}", info.located()));
}

std::optional<shell::Vec> window_position(const Json& window_file) {
  auto pos = window_file.find("pos");
  if (pos == window_file.end() || !pos->is_array()) return std::nullopt;
  return shell::Vec{coordinate(*pos, 0) - 16, coordinate(*pos, 1) - 16};
}

bool fresh_update(std::optional<std::int64_t> age) { return age && *age >= 0 && *age < UPDATE_TICKS; }

WindowSystem WindowSystem::real() {
  return WindowSystem{shell::run_opengl, shell::run_direct3d, shell::HAS_DIRECT3D, main::launch};
}

int window_main(const std::vector<std::string>& args, const WindowSystem& system) {
  set_fault_hook(window_panic_hook);
  fs::path data = data_dir();
  if (!util::env_text("QUARV_RENDERER")) {
    // Right after an update the previous instance still holds the lock: the
    // new one takes its part in it without the test, so that the lock stays
    // once the old one has gone.
    bool updated = fresh_update(file_age_ticks(data / "updated"));
    bool claimed = claim_single_instance();
    if (!updated) {
      if (!claimed) {
        say_already_open();
        return 0;
      }
      set_application_identity();
    }
  }
  shell::WindowOptions options;
  options.title = "Drevanik";
  options.inner_size = {372, 72};
  options.position = window_position(read_json_object(data / "window.json").value_or(Json::object()));
  options.icon = program_icon();
  options.args = args;
  bool direct3d = util::env_text("QUARV_RENDERER") == DIRECT3D;
  auto create = [](std::shared_ptr<shell::Shell> shell, shell::NativeWindow window) {
    return std::unique_ptr<shell::Application>(App::create(std::move(shell), window));
  };
  Result<void> ran = direct3d ? system.run_direct3d(options, create) : system.run_opengl(options, create);
  if (ran) {
    let_the_run_end();
    return 0;
  }
  append_log_line(fmt::format("Quarv's window didn't open ({}): {}", direct3d ? "Direct3D" : "OpenGL", ran.error()));
  if (!direct3d && system.has_direct3d) {
    if (std::optional<fs::path> program = program_path()) {
      if (system.launch(Launch{*program, args, {{"QUARV_RENDERER", std::string(DIRECT3D)}}, false})) return 0;
    }
  }
  std::fprintf(stderr, "%s\n", ran.error().c_str());
  return 1;
}

}  // namespace quarv::main
