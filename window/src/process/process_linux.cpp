// Where the program's files are on Linux, and starting other programs.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>

#include "base/files.h"
#include "process/process.h"

extern char** environ;

namespace quarv::main {
namespace fs = std::filesystem;

fs::path platform_data_folder(const EnvLookup& env) { return xdg_data_folder(env); }

std::optional<fs::path> program_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

namespace {

// This process's environment with the launch's changes.
std::vector<std::string> environment_for(const Launch& launch) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    std::size_t eq = entry.find('=');
    if (eq != entry.npos) vars[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
  for (const auto& [name, value] : launch.env) {
    if (value) vars[name] = *value;
    else vars.erase(name);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Result<void> launch(const Launch& launch) {
  std::string program = launch.program.string();
  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env_texts = environment_for(launch);
  std::vector<char*> argv = pointers(argv_texts), envp = pointers(env_texts);
  pid_t pid = 0;
  // A bare name is looked for on the PATH.
  int failed = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (failed != 0) return fail(std::strerror(failed));
  // Nothing waits for it, but its end is collected so that it leaves no
  // zombie behind.
  try {
    std::thread([pid] {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
  return {};
}

}  // namespace quarv::main
