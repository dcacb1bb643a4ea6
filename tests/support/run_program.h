#pragma once
// Runs a program to its end, as a user's shell would, and keeps what it wrote.
#include <filesystem>
#include <string>
#include <vector>

namespace quarv::test {

struct ProgramRun {
  int exit_code = -1;  // -1 when it could not be started or did not exit by itself
  std::string out;     // standard output, line ends as "\n" on every platform
  std::string err;     // standard error, the same
};

// The program inherits this process's environment and folder; its standard
// input is empty.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace quarv::test
