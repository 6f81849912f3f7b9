// Where a program's messages (its standard output and error) go.
#pragma once

#include <functional>
#include <string>

namespace kestra::platform {

// Linux: nowhere else, they stay where the program's starter sent them.
// Windows, where the agent is a windowed program that gets no console of its
// own: a standard output or error its starter redirected (to a file or a
// pipe) stays; else they go to the console of the program that started it (a
// command prompt); else, started from Explorer or a shortcut, the errors are
// appended to the file `logFile()` names (when it cannot be opened they are
// lost, there being nowhere to show them).
void DirectMessages(const std::function<std::string()>& logFile);

}  // namespace kestra::platform
