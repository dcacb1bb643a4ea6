// The program's start on Windows.
#include <windows.h>
#include <shellapi.h>

#include "base/wide_win.h"
#include "main/main.h"

namespace quarv::main {

void prepare_process() {}

std::vector<std::string> command_line(int, char**) {
  // The narrow argv is in the ANSI code page; the wide command line keeps
  // every file name.
  std::vector<std::string> args;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return args;
  for (int i = 1; i < argc; ++i) args.push_back(wide::to_utf8(argv[i]));
  LocalFree(argv);
  return args;
}

}  // namespace quarv::main
