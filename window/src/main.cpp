/*
 * Passes the converted command line on and returns its exit code.
 */
#include "main.h"

int main(int argc, char** argv) { return quarv::main::main(quarv::main::command_line(argc, argv)); }
