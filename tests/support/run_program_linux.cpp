#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "base/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

extern char** environ;

namespace quarv::test {

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // Files rather than pipes: nothing to drain while the program runs.
  TempDir dir;
  std::string out_file = files::utf8(dir.path() / "out"), err_file = files::utf8(dir.path() / "err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::string path = files::utf8(program);
  std::vector<char*> argv{path.data()};
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  ProgramRun run;
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.out = dir.read("out");
  run.err = dir.read("err");
  return run;
}

}  // namespace quarv::test
