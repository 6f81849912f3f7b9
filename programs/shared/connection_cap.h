// The connection cap of a server within the process's open-file limit: each
// client connection holds a descriptor, and the server must still open its
// own files (the folders' tables and lists, a mailbox, its configuration)
// however many clients come.
#pragma once

#include <cstddef>
#include <string>

namespace kestra::servers {

struct ConnectionCap {
  std::size_t connections = 0;  // at most the cap wanted, at least 1
  std::string note;             // why it is lower than wanted, to say at the start; empty when it is not
};

// At most `wanted` connections, fewer when the open-file limit
// (platform::OpenFileLimit) leaves room for fewer beside `reserve`
// descriptors that the server keeps for itself.
ConnectionCap CapWithinFileLimit(std::size_t wanted, std::size_t reserve);

}  // namespace kestra::servers
