/*
 * Gives a running unit its live values: the scenario's values at a moment, plus a self-test that
 * commands start and abort.
 */
#include "devtools/sim/sim_unit.h"

#include <cstdio>

namespace kestra::sim {

std::string HexText(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    text += hex;
  }
  return text;
}

UnitValues SimUnit::LiveValues(double second) const {
  UnitValues values = ValuesAt(scenario_, index_, second);
  if (Testing(second)) values.alarms += 1;
  return values;
}

// The length is read at the start moment, so a later testSeconds change leaves a running test's
// end alone.
void SimUnit::StartTest(double second) { testEnd_ = second + LiveValues(second).testSeconds; }

}  // namespace kestra::sim
