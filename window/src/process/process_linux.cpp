// Where the program's files are on Linux.
#include <system_error>

#include "process/process.h"

namespace quarv::main {
namespace fs = std::filesystem;

fs::path platform_data_folder(const EnvLookup& env) { return xdg_data_folder(env); }

std::optional<fs::path> program_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

}  // namespace quarv::main
