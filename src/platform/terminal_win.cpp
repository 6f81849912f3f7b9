/*
 * Enables escape processing on standard output's console, keeping its other flags; a file or pipe
 * fails GetConsoleMode and gives false.
 */
#include "platform/terminal.h"

#include <windows.h>

namespace kestra::platform {

bool OutputTakesEscapes() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return ::GetConsoleMode(out, &mode) && ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace kestra::platform
