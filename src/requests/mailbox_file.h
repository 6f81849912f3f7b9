// The command mailbox file the manager (or kestra-cmd) writes and the agent
// reads each tick, and the codes it carries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "status/working_folder_files.h"

namespace kestra::requests {

using status::kMailboxFileName;
// Byte 0 the code, byte 1 the unit index, byte 2 the parameter, 3 to 7 reserved.
inline constexpr std::size_t kMailboxSize = 8;

inline constexpr std::uint8_t kReloadLists = 1;     // both lists read again, every unit detected anew
inline constexpr std::uint8_t kReloadSettings = 3;  // every unit's KESTRA.ini read again
// Codes 5 to 13 are commands for the unit of byte 1.
inline constexpr std::uint8_t kFirstUnitCommand = 5;
inline constexpr std::uint8_t kSelfTestCommand = 5;  // followed by a poll of its unit four ticks later
inline constexpr std::uint8_t kLastUnitCommand = 13;

constexpr bool IsUnitCommand(std::uint8_t code) { return code >= kFirstUnitCommand && code <= kLastUnitCommand; }

// The unit commands whose byte 2 the agent takes; the others keep the last one taken.
constexpr bool TakesParameter(std::uint8_t code) { return code == 6 || (code >= 9 && code <= kLastUnitCommand); }

}  // namespace kestra::requests
