/*
 * Maps the protocol's instant-command names to mailbox codes through one fixed table, which both
 * the lookup and the per-device-kind listing read. Names are matched with SameWord, and listings
 * keep the table's order, so LIST CMD stays sorted by name.
 */
#include "servers/upsd/unit_commands.h"

#include <algorithm>

#include "shared/mailbox_command.h"
#include "servers/upsd/protocol_line.h"

namespace kestra::upsd {
namespace {

struct MappedCommand {
  const char* name;
  const char* description;  // as the protocol's command table words it
  std::uint8_t code;
};

// By name, the order in which LIST CMD gives them.
constexpr MappedCommand kMapped[] = {
    {"calibrate.start", "Start run time calibration", 7},
    {"calibrate.stop", "Stop run time calibration", 8},
    {"test.battery.stop", "Stop the battery test", 8},
    {"test.system.start", "Start a system test", 5},
};

}  // namespace

std::optional<std::uint8_t> MailboxCode(std::string_view command) {
  const auto found = std::find_if(std::begin(kMapped), std::end(kMapped),
                                  [&](const MappedCommand& mapped) { return SameWord(mapped.name, command); });
  // A name not in the table has no code, so the caller can refuse it.
  if (found == std::end(kMapped)) return std::nullopt;
  return found->code;
}

bool AgentSends(std::uint8_t code, std::uint8_t deviceKind) {
  return command_tool::WhyDropped(code, 0, deviceKind) == command_tool::Drop::kNone;
}

std::vector<UpsCommand> UnitCommands(std::uint8_t deviceKind) {
  std::vector<UpsCommand> commands;
  for (const MappedCommand& mapped : kMapped) {
    // calibrate.stop and test.battery.stop share code 8, so a device kind lists either both or
    // neither.
    if (AgentSends(mapped.code, deviceKind)) commands.push_back({mapped.name, mapped.description});
  }
  return commands;
}

}  // namespace kestra::upsd
