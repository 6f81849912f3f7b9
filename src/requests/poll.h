// The poll a unit gets on a visit without a command, by what is known of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "requests/request.h"

namespace kestra::requests {

enum class Poll : std::uint8_t {
  kNone,            // a DeviceKind the agent never stores
  kDetectionProbe,  // SNMP sysName.0, port 161
  kFullStatus,      // twelve UPS-MIB objects, port 161
  kShortStatus,     // estimated run time, port 161
  kVexStatus,       // VEX status request, port 2601
};

// An SNMP unit's run time comes from the short poll alone, every this many polls.
inline constexpr std::uint8_t kShortPollEvery = 5;

// An unclassified unit is probed by SNMP on visits with an even PollCount and
// by VEX on odd ones. An SNMP unit counts SnmpPollCount up (wrapping at 256)
// and gets the short poll when the new count is a multiple of 5, else the
// full poll. A VEX unit always gets the VEX status request.
Poll ChoosePoll(std::uint8_t deviceKind, std::uint8_t pollCount, std::uint8_t& snmpPollCount);

// The datagram of a poll other than kNone; nullopt when it does not fit.
std::optional<Request> BuildPoll(Poll poll, std::string_view community);

}  // namespace kestra::requests
