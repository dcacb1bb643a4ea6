#pragma once
// What every part of the program shares about the process: where its files
// live, its log, which build it is and where its program file is.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace quarv::main {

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

// How long ago the file was last written, in 100 ns ticks (the unit of the
// update marker's limits); none when the system cannot tell.
std::optional<std::int64_t> file_age_ticks(const std::filesystem::path& file);

// The running program file, when the system tells it.
std::optional<std::filesystem::path> program_path();

// Another program to start that nothing waits for.
struct Launch {
  std::filesystem::path program;
  std::vector<std::string> args;  // without the program path
  // Changes to this process's environment: a value sets, none removes.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // On Windows without a console of its own (an installer); elsewhere unused.
  bool detached = false;
};
// Starts it; the system's reason when it could not.
Result<void> launch(const Launch& launch);

}  // namespace quarv::main
