#pragma once
// The program's start: where its files live, which build it is, and whether a
// start goes to the console modes or the window.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarv::main {

// "--help" prints this; one line with its line end.
inline constexpr std::string_view USAGE =
    "Quarv: the pill. Quarv --terminal [--watch] [--paused] [--debug] [--practice N] [--calibrate]: the "
    "quarver alone; --diagnose; --image x.png [--calibrate]; --test-discord; --config path\n";

// The switches that start a console mode instead of the window: whole,
// case-sensitive arguments.
inline constexpr std::string_view CONSOLE_SWITCHES[] = {"--help", "--image", "--diagnose", "--terminal",
                                                        "--test-discord"};

enum class Route { Usage, Console, Window };

// Where a start with these arguments (without the program path) goes.
Route route(const std::vector<std::string>& args);

// The program: prints the usage, hands a console start to engine::run_cli,
// or opens the window. Answers the process's exit code.
int main(const std::vector<std::string>& args);

// What the process sets up before anything else: on Linux a closed pipe
// (`quarv --image ... | head`, a peer resetting a connection) makes its write
// fail instead of ending the program.
void prepare_process();

// The process's arguments as UTF-8, without the program path.
std::vector<std::string> command_line(int argc, char** argv);

// An environment lookup: the variable's text, or none when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// The data folder: QUARV_DATA when set, else "Quarv" in the platform's
// per-user data folder (relative to the current folder when the platform's
// variables are unset). Created with its parents when missing; a failure is
// left to the file operations that follow.
std::filesystem::path data_dir();
std::filesystem::path data_dir_from(const EnvLookup& env);

// The per-user data folders of the two platforms, without QUARV_DATA:
// %LOCALAPPDATA%\Quarv on Windows; $XDG_DATA_HOME/Quarv, else
// ~/.local/share/Quarv on Linux. Both "Quarv" when their variables are unset.
std::filesystem::path windows_data_folder(const EnvLookup& env);
std::filesystem::path xdg_data_folder(const EnvLookup& env);
// The one of this platform.
std::filesystem::path platform_data_folder(const EnvLookup& env);

// Appends the text and a line end to quarv.log in the data folder; a failure
// is lost silently.
void append_log_line(std::string_view text);

struct BuildInfo {
  std::uint64_t version = 0;  // the build number; 0: none found, so no update checks
  std::string name = "dev";   // the version name

  bool operator==(const BuildInfo&) const = default;
};

// The build described by build.json beside the program file (or at
// ../Resources/build.json from it); the defaults when there is none.
BuildInfo load_build_info();
// The same for a given program file, and for build.json's text.
BuildInfo build_info_for(const std::optional<std::filesystem::path>& program);
BuildInfo parse_build_info(std::string_view text);
// The process's BuildInfo, read once by the first caller on any thread.
const BuildInfo& build_info();

// The running program file, when the system tells it.
std::optional<std::filesystem::path> program_path();

}  // namespace quarv::main
