/*
 * Starts the program with posix_spawn, its output going to files in dir_, and follows it with
 * waitpid. reap is where the child's end is collected and ended_ set; after that the pid is
 * neither waited for nor signalled. result reads the files as they stand, so it also works while
 * the program runs.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/files.h"
#include "support/run_program.h"

extern char** environ;

namespace quarv::test {

struct RunningProgram::Process {
  pid_t pid = 0;
};

RunningProgram::RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // Files rather than pipes: nothing to drain while the program runs.
  std::string out_file = files::utf8(dir_.path() / "out"), err_file = files::utf8(dir_.path() / "err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::string path = files::utf8(program);
  std::vector<char*> argv{path.data()};
  std::vector<std::string> copies = args;
  // argv points into `path` and `copies`, so both must stay unchanged until the spawn.
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) process_ = std::make_unique<Process>(Process{pid});
}

RunningProgram::~RunningProgram() {
  if (running()) stop(2);
}

void RunningProgram::reap(double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(seconds, 0.0));
  while (process_ && !ended_) {
    int status = 0;
    // Blocks for a negative time; otherwise looks every 10 ms until the time is up, and just once
    // for 0.
    pid_t got = waitpid(process_->pid, &status, seconds < 0 ? 0 : WNOHANG);
    if (got == process_->pid) {
      ended_ = true;
      // A program ended by a signal keeps the exit code -1.
      if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
    } else if (got < 0 && errno != EINTR) {
      // Nothing is left to wait for, so this counts as ended; otherwise a wait without limit would
      // loop for ever.
      ended_ = true;
    } else if (seconds >= 0) {
      if (std::chrono::steady_clock::now() >= end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

ProgramRun RunningProgram::stop(double seconds) {
  if (process_ && !ended_) {
    kill(process_->pid, SIGTERM);
    reap(seconds);
    if (!ended_) {
      // SIGKILL cannot be caught or ignored, hence the wait without limit.
      kill(process_->pid, SIGKILL);
      reap(-1);
    }
  }
  return result();
}

ProgramRun RunningProgram::result() {
  return {exit_code_, dir_.read("out"), dir_.read("err")};
}

}  // namespace quarv::test
