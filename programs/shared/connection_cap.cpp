/*
 * Derives the connection cap from the open-file limit, with a note for the start-up message when
 * the cap falls below what was wanted.
 */
#include "shared/connection_cap.h"

#include <algorithm>

#include "platform/process.h"

namespace kestra::servers {

ConnectionCap CapWithinFileLimit(std::size_t wanted, std::size_t reserve) {
  const std::optional<std::size_t> limit = platform::OpenFileLimit();
  // With no known limit, nothing constrains the cap.
  if (!limit) return {wanted, ""};
  // A limit at or below the reserve still leaves room for 1 connection, so the server can serve at
  // all; for example, a limit of 1024 with a reserve of 64 gives room for 960.
  const std::size_t room = *limit > reserve ? *limit - reserve : 1;
  // With that room of 960, a wanted 500 is kept as it is with no note, while a wanted 2000 is cut
  // to 960 with a note that names all three numbers.
  if (room >= wanted) return {wanted, ""};
  return {room, "the open file limit (" + std::to_string(*limit) + ") leaves room for " + std::to_string(room) +
                    " connections at once, not " + std::to_string(wanted) +
                    ": raise it (ulimit -n, or LimitNOFILE= of a service) to hold more"};
}

}  // namespace kestra::servers
