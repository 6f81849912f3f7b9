// Commands that steer a running simulator's units from another terminal
// ("ups3 on-battery"), as its control socket receives them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "devtools/sim/scenario.h"

namespace kestra::sim {

// A control datagram holds one command of at most this many bytes.
inline constexpr std::size_t kMaxSteeringBytes = 512;

// Parses "UNIT|* ACTION" (ACTION one of SteeringActions()) or
// "UNIT|* key=value ..." (the keys of a scenario's lines) into `change`,
// whose second the caller sets; false with a reason a person reads. Only
// printable ASCII is taken, one line ending allowed.
bool ParseSteering(std::string_view text, const Scenario& scenario, Change& change, std::string& error);

// "on-battery, battery-low, power-back, silent, answering": for messages and help.
std::string SteeringActions();

}  // namespace kestra::sim
