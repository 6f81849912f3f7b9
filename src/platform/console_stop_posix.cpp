// POSIX systems have no console events: SIGINT and SIGTERM stop the loop.
#include "platform/console_stop.h"

namespace kestra::platform {

ConsoleStop::ConsoleStop(asio::io_context&, std::function<void()>) {}

ConsoleStop::~ConsoleStop() = default;

bool HandleConsoleControl(unsigned long) { return false; }

}  // namespace kestra::platform
