// POSIX systems: no window, the handlers run until the loop is stopped.
#include "platform/main_window.h"

namespace kestra::platform {

void RunShowingMainWindow(asio::io_context& io, ErrorLog&) { io.run(); }

}  // namespace kestra::platform
