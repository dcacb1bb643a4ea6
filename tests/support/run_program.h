#pragma once
// Runs a program as a user's shell would, and keeps what it wrote: to its end,
// or in the background while the test drives it.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quarv::test {

struct ProgramRun {
  int exit_code = -1;  // -1 when it could not be started or did not exit by itself
  std::string out;     // standard output, line ends as "\n" on every platform
  std::string err;     // standard error, the same
};

// The program inherits this process's environment and folder; its standard
// input is empty.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args);

// A program started as run_program starts one, left to run; the destructor
// ends it when it still runs.
class RunningProgram {
 public:
  RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& args);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const;
  bool running();
  // Waits for its end (for ever with a negative time); what it wrote so far
  // comes with the exit code, which is -1 while it still runs.
  ProgramRun wait(double seconds = -1);
  // Asks it to end (SIGTERM; on Windows its windows are asked to close),
  // waits up to `seconds`, then kills it.
  ProgramRun stop(double seconds = 5);

 private:
  struct Process;
  // Notes the end when it comes within `seconds` (negative: for ever).
  void reap(double seconds);
  ProgramRun result();

  TempDir dir_;
  std::unique_ptr<Process> process_;  // none when it could not be started
  bool ended_ = false;
  int exit_code_ = -1;
};

}  // namespace quarv::test
