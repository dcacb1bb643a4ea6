/*
 * Holds what both platforms share of RunningProgram, built on the reap and result that each
 * defines for itself.
 */
#include "support/run_program.h"

namespace quarv::test {

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  RunningProgram p(program, args);
  return p.wait();
}

bool RunningProgram::started() const { return process_ != nullptr; }

bool RunningProgram::running() {
  // Looks without waiting, to bring ended_ up to date.
  reap(0);
  return started() && !ended_;
}

ProgramRun RunningProgram::wait(double seconds) {
  reap(seconds);
  return result();
}

}  // namespace quarv::test
