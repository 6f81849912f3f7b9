// The SNMPv1 side of a simulated unit (RFC 1157): GetRequests answered from
// the unit's values, SetRequests of upsTestId and of the vendor's command
// objects carried out. Pure: no socket, no clock.
#pragma once

#include <cstdint>
#include <span>

#include "devtools/sim/sim_unit.h"

namespace kestra::sim {

// Answers would not exceed this many bytes (one Ethernet frame); a larger one
// becomes a tooBig error.
inline constexpr std::size_t kMaxResponseSize = 1472;

// Handles one datagram received on the unit's SNMP port at `second`.
Answer AnswerSnmp(SimUnit& unit, std::span<const std::uint8_t> datagram, double second);

}  // namespace kestra::sim
