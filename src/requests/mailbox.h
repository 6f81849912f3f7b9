// The command mailbox file the manager writes and the agent reads each tick.
#pragma once

#include <cstddef>

namespace kestra::requests {

inline constexpr const char* kMailboxFileName = "Cmdbuffer.Dat";
// Byte 0 the code, byte 1 the unit index, byte 2 the parameter, 3 to 7 reserved.
inline constexpr std::size_t kMailboxSize = 8;

}  // namespace kestra::requests
