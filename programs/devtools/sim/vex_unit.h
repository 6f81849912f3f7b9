// The VEX protocol side of a simulated unit: "VEXG" status requests answered
// with the 30-byte "VEXR" report, "VEXS" command frames recorded and carried
// out. Pure: no socket, no clock.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "devtools/sim/sim_unit.h"

namespace kestra::sim {

inline constexpr std::size_t kVexReportSize = 30;

// The report for these values. Status bytes 16 to 25 are the scenario's where
// it gives them; otherwise the bypass byte is 1 on bypass, flag 1 on battery,
// flag 2 with a low or depleted battery, flag 6 while a self-test runs, and
// the rest 0.
std::array<std::uint8_t, kVexReportSize> VexReport(const UnitValues& values, bool testing);

// Handles one datagram received on the unit's VEX port at `second`.
Answer AnswerVex(SimUnit& unit, std::span<const std::uint8_t> datagram, double second);

}  // namespace kestra::sim
