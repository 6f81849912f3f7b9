// What a program's main() needs of the shared command line without the
// option parser, whose header is costly to compile: the arguments and the
// exit statuses every program shares.
#pragma once

#include <string>
#include <vector>

namespace kestra::command_line {

// Exit statuses shared by every program; a tool documents its own from 3 on.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitWrongCommandLine = 2;

// The arguments of main() after the program's own name.
std::vector<std::string> ArgumentsOf(int argc, char** argv);

}  // namespace kestra::command_line
