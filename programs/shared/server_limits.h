// What a server lets its clients hold, in one shape for both servers: each
// sets its own values (kestra-upsd's and kestra-web's kServerLimits).
#pragma once

#include <chrono>
#include <cstddef>

#include "shared/server_log.h"

namespace kestra::servers {

struct ServerLimits {
  std::size_t connections = 0;            // open at once, in all
  std::size_t connectionsPerAddress = 0;  // from one client, counted by AddressGroup
  // A connection that brings no request this long is closed.
  std::chrono::steady_clock::duration idle{};
  // What one connection may make the server keep for it: a request's head
  // (kestra-web) or the replies it has not read yet (kestra-upsd).
  std::size_t bytesPerConnection = 0;
  // Descriptors kept free of client connections within the open-file limit,
  // for the files the server opens itself (its folders' tables and lists, a
  // mailbox, its configuration), the listeners, the event loop's own and the
  // standard streams, so that none of its own reads fails for want of one
  // however many clients come.
  std::size_t filesBesideConnections = 0;
};

// `limits` with its connections lowered to what the open-file limit leaves
// beside filesBesideConnections; `log` says so when it lowers them.
ServerLimits WithinOpenFileLimit(ServerLimits limits, ServerLog& log);

}  // namespace kestra::servers
