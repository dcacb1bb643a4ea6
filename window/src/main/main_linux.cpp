// The program's start on Linux.
#include <csignal>

#include "main/main.h"

namespace quarv::main {

void prepare_process() { std::signal(SIGPIPE, SIG_IGN); }

std::vector<std::string> command_line(int argc, char** argv) {
  // Arguments come as the bytes the shell gave; file names are used as given.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace quarv::main
