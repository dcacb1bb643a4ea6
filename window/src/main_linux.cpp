// The program's start on Linux.
#include <csignal>
#include <system_error>

#include "main.h"

namespace quarv::main {
namespace fs = std::filesystem;

void prepare_process() { std::signal(SIGPIPE, SIG_IGN); }

std::vector<std::string> command_line(int argc, char** argv) {
  // Arguments come as the bytes the shell gave; file names are used as given.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

fs::path platform_data_folder(const EnvLookup& env) { return xdg_data_folder(env); }

std::optional<fs::path> program_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

}  // namespace quarv::main
