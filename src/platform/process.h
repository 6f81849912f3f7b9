#pragma once

#include <string>

namespace kestra::platform {

// The path of the running program file (argv0 when it cannot be found).
std::string ProgramPath(const char* argv0);

}  // namespace kestra::platform
