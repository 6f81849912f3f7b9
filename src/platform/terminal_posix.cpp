/*
 * Standard output counts as taking escapes exactly when it is a terminal.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace kestra::platform {

bool OutputTakesEscapes() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace kestra::platform
