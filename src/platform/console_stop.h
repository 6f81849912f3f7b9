// Windows: the console's Ctrl+C, Ctrl+Break and closing (and the user's
// logoff or the system's shutdown) stop the event loop, as SIGINT and SIGTERM
// do on POSIX systems, where these objects do nothing.
#pragma once

#include <functional>

#include <asio/io_context.hpp>

namespace kestra::platform {

// While an object lives, a console control event calls `stop` on the loop's
// thread (posted to `io`). For closing, logoff and shutdown the system ends
// the process once the handler returns, so the handler waits until the
// object is gone, that is until the loop has ended.
class ConsoleStop {
 public:
  ConsoleStop(asio::io_context& io, std::function<void()> stop);
  ~ConsoleStop();
  ConsoleStop(const ConsoleStop&) = delete;
  ConsoleStop& operator=(const ConsoleStop&) = delete;
};

// The handler the system calls on a thread of its own; true when the event
// was taken. Tests call it directly.
bool HandleConsoleControl(unsigned long event);

}  // namespace kestra::platform
