// The SNMP requests the agent sends: the polls (UPS-MIB, RFC 1628) and the
// commands (upsTestId and the vendor's enterprise objects). Each writes the
// whole message for `community` from the start of `out` and returns its
// size, or 0 when it does not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kestra::requests {

inline constexpr std::uint8_t kFirstEnterpriseObject = 7;
inline constexpr std::uint8_t kLastEnterpriseObject = 17;

// GetRequest for sysName.0, which any SNMP agent answers.
std::size_t WriteDetectionProbe(std::string_view community, std::span<std::uint8_t> out);

// GetRequest for the twelve UPS-MIB objects of a status record.
std::size_t WriteFullStatusPoll(std::string_view community, std::span<std::uint8_t> out);

// GetRequest for upsEstimatedMinutesRemaining.0 alone.
std::size_t WriteShortStatusPoll(std::string_view community, std::span<std::uint8_t> out);

// SetRequest upsTestId.0 := upsWellKnownTests.<test> (RFC 1628): 2 abort the
// test in progress, 3 general systems test, 5 deep battery calibration.
std::size_t WriteTestCommand(std::string_view community, std::uint8_t test, std::span<std::uint8_t> out);

// SetRequest 1.3.6.1.4.1.935.1.1.1.6.2.<object>.0 := 2 for the enterprise
// command objects 7 to 17; 0 for any other object.
std::size_t WriteEnterpriseCommand(std::string_view community, std::uint8_t object,
                                   std::span<std::uint8_t> out);

}  // namespace kestra::requests
