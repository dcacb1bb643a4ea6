// The data folder, the window's log and the build description.
#include <chrono>
#include <mutex>
#include <system_error>

#include "base/files.h"
#include "base/json.h"
#include "base/unicode.h"
#include "base/util.h"
#include "process/process.h"

namespace quarv::main {
namespace fs = std::filesystem;
namespace {

// A variable's value as a path; none when it is unset.
std::optional<fs::path> env_path(const EnvLookup& env, const char* name) {
  std::optional<std::string> value = env(name);
  if (!value) return std::nullopt;
  return files::path(*value);
}

}  // namespace

fs::path windows_data_folder(const EnvLookup& env) {
  std::optional<fs::path> local = env_path(env, "LOCALAPPDATA");
  return local ? *local / "Quarv" : fs::path("Quarv");
}

fs::path xdg_data_folder(const EnvLookup& env) {
  // The XDG base directory rules ignore a relative (or empty) XDG_DATA_HOME.
  std::optional<fs::path> xdg = env_path(env, "XDG_DATA_HOME");
  if (xdg && xdg->has_root_directory()) return *xdg / "Quarv";
  std::optional<fs::path> home = env_path(env, "HOME");
  if (home && !home->empty()) return *home / ".local" / "share" / "Quarv";
  return "Quarv";
}

fs::path data_dir_from(const EnvLookup& env) {
  std::optional<fs::path> chosen = env_path(env, "QUARV_DATA");
  return chosen ? *chosen : platform_data_folder(env);
}

fs::path data_dir() {
  fs::path dir = data_dir_from(util::env_text);
  std::error_code ignored;
  if (!dir.empty()) fs::create_directories(dir, ignored);
  return dir;
}

void append_log_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  (void)files::append(data_dir() / "quarv.log", line);
}

BuildInfo parse_build_info(std::string_view text) {
  BuildInfo info;
  Result<Json> parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return info;
  const Json& object = *parsed;
  if (auto v = object.find("version"); v != object.end() && v->is_number_unsigned())
    info.version = v->get<std::uint64_t>();
  if (auto n = object.find("name"); n != object.end() && n->is_string()) info.name = n->get<std::string>();
  return info;
}

BuildInfo build_info_for(const std::optional<fs::path>& program) {
  if (!program) return {};
  fs::path folder = program->parent_path();
  for (const fs::path& candidate : {folder / "build.json", folder / ".." / "Resources" / "build.json"}) {
    // Read as text: a file that is not UTF-8 fails like one that is missing.
    Result<std::string> text = files::read(candidate);
    if (text && unicode::is_valid(*text)) return parse_build_info(*text);
  }
  return {};
}

std::optional<std::int64_t> file_age_ticks(const fs::path& file) {
  std::error_code ec;
  fs::file_time_type written = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  return std::chrono::floor<Ticks>(fs::file_time_type::clock::now() - written).count();
}

BuildInfo load_build_info() { return build_info_for(program_path()); }

const BuildInfo& build_info() {
  static const BuildInfo info = load_build_info();
  return info;
}

}  // namespace quarv::main
