/*
 * Lowers a server's connection cap to what the open-file limit leaves beside
 * filesBesideConnections, and logs CapWithinFileLimit's note when it does.
 */
#include "shared/server_limits.h"

#include "shared/connection_cap.h"

namespace kestra::servers {

ServerLimits WithinOpenFileLimit(ServerLimits limits, ServerLog& log) {
  const ConnectionCap cap = CapWithinFileLimit(limits.connections, limits.filesBesideConnections);
  if (!cap.note.empty()) log.Write(cap.note);
  limits.connections = cap.connections;
  return limits;
}

}  // namespace kestra::servers
