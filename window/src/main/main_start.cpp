// Where a start goes: the usage, a console mode or the window.
#include <algorithm>
#include <cstdio>

#include "engine/engine.h"
#include "main/main.h"
#include "main/window.h"

namespace quarv::main {

Route route(const std::vector<std::string>& args) {
  auto has = [&](std::string_view a) { return std::find(args.begin(), args.end(), a) != args.end(); };
  // No console switch among the arguments, as with an empty list, means the window.
  if (!std::any_of(std::begin(CONSOLE_SWITCHES), std::end(CONSOLE_SWITCHES), has)) return Route::Window;
  // The usage wins over other switches wherever it stands: "--terminal --help" prints it and
  // starts no run.
  return has("--help") ? Route::Usage : Route::Console;
}

int main(const std::vector<std::string>& args) {
  switch (route(args)) {
    case Route::Usage:
      std::fwrite(USAGE.data(), 1, USAGE.size(), stdout);
      std::fflush(stdout);
      return 0;
    case Route::Console:
      return engine::run_cli(args);
    case Route::Window:
      break;
  }
  // Reached only by Route::Window; the other two routes have returned.
  return window_main(args);
}

}  // namespace quarv::main
