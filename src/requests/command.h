// What a unit command sends: an SNMP SetRequest to a unit of DeviceKind 2 or
// 3, a VEX command frame to a unit of DeviceKind 1, nothing to a unit not yet
// classified.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "requests/mailbox_file.h"
#include "requests/request.h"

namespace kestra::requests {

struct CommandMessage {
  enum class Kind {
    kNothing,       // the unit's kind has no message for this code
    kBadParameter,  // code 10 knows parameters 0, 1 and 2 only
    kTest,          // upsTestId.0 := upsWellKnownTests.<arc>
    kEnterprise,    // enterprise command object <arc> := 2
    kVex,           // VEX command frame with vexBody
  };
  Kind kind = Kind::kNothing;
  std::uint8_t arc = 0;
  std::array<std::uint8_t, 2> vexBody{};
  std::size_t vexBodySize = 0;

  bool operator==(const CommandMessage&) const = default;
};

// The message for command `code` (5 to 13) with its parameter, for a unit of
// this DeviceKind.
CommandMessage ChooseCommand(std::uint8_t code, std::uint8_t param, std::uint8_t deviceKind);

// The datagram of a kTest, kEnterprise or kVex message; nullopt otherwise or
// when it does not fit.
std::optional<Request> BuildCommand(const CommandMessage& message, std::string_view community);

}  // namespace kestra::requests
