// The protocol's instant commands that a unit's mailbox codes carry, where
// the meaning is certain: a general systems test, a deep battery
// calibration, and the abort of a test in progress (RFC 1628
// upsWellKnownTests, as the agent sends them).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "servers/upsd/command_handler.h"

namespace kestra::upsd {

// The mailbox code of a protocol command name (matched as SameWord does);
// none for a name that has no code.
std::optional<std::uint8_t> MailboxCode(std::string_view command);

// What the agent would send for command `code` to a unit of this DeviceKind;
// false when it would drop the command (the agent's own choice, as kestra-cmd
// reports it).
bool AgentSends(std::uint8_t code, std::uint8_t deviceKind);

// The commands LIST CMD offers for a unit of this DeviceKind, in the
// protocol's order (by name), with GET CMDDESC's descriptions.
std::vector<UpsCommand> UnitCommands(std::uint8_t deviceKind);

}  // namespace kestra::upsd
