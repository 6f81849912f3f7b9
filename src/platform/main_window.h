// The agent's main window on Windows: the one window by which people and the
// manager program see that the agent runs, and which they close to stop it.
// On other systems the agent has no window.
#pragma once

#include <chrono>

#include <asio/io_context.hpp>

#include "platform/error_log.h"

namespace kestra::platform {

// Window messages and the loop's handlers take turns on the one thread:
// neither waits longer than this for the other while both have work, and a
// message arriving while the loop waits for a datagram or a tick is taken
// within it.
inline constexpr std::chrono::milliseconds kMessageTurn{20};

// Runs the loop's handlers on this thread until `io` is stopped. On Windows
// the main window is shown as the loop starts, and closing it (its close
// button, Alt+F4, WM_CLOSE from another program, the session ending) returns
// at once, with nothing else done; the window is kept answering while it is
// dragged or its menu is open. A window that cannot be made is reported on
// `errors`, and the loop runs without one. Elsewhere this is io.run().
void RunShowingMainWindow(asio::io_context& io, ErrorLog& errors);

}  // namespace kestra::platform
