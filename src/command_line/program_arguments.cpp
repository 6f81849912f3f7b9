/*
 * Turns main()'s argc and argv into a list of arguments without the program's name.
 */
#include "command_line/program_arguments.h"

namespace kestra::command_line {

std::vector<std::string> ArgumentsOf(int argc, char** argv) {
  // An argc of 0 or 1 gives an empty list, so argv[0] is never copied.
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

}  // namespace kestra::command_line
