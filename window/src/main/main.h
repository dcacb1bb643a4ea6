#pragma once
// The program's start: whether it goes to the console modes or the window.
#include <string>
#include <string_view>
#include <vector>

#include "process/process.h"

namespace quarv::main {

// "--help" prints this; one line with its line end.
inline constexpr std::string_view USAGE =
    "Quarv: the pill. Quarv --terminal [--watch] [--paused] [--debug] [--practice N] [--calibrate]: the "
    "quarver alone; --diagnose; --image x.png [--calibrate]; --test-discord; --config path\n";

// The switches that start a console mode instead of the window: whole,
// case-sensitive arguments.
inline constexpr std::string_view CONSOLE_SWITCHES[] = {"--help", "--image", "--diagnose", "--terminal",
                                                        "--test-discord"};

enum class Route { Usage, Console, Window };

// Where a start with these arguments (without the program path) goes.
Route route(const std::vector<std::string>& args);

// The program: prints the usage, hands a console start to engine::run_cli,
// or opens the window. Answers the process's exit code.
int main(const std::vector<std::string>& args);

// What the process sets up before anything else: on Linux a closed pipe
// (`quarv --image ... | head`, a peer resetting a connection) makes its write
// fail instead of ending the program.
void prepare_process();

// The process's arguments as UTF-8, without the program path.
std::vector<std::string> command_line(int argc, char** argv);

}  // namespace quarv::main
