/*
 * Prepares the process first, then runs the program on its arguments.
 */
#include "main/main.h"

int main(int argc, char** argv) {
  quarv::main::prepare_process();
  return quarv::main::main(quarv::main::command_line(argc, argv));
}
