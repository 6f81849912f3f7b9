// Value conversions shared by the decoders.
#pragma once

#include <cstdint>

namespace kestra::responses {

// Integer division by ten, rounded to the nearest integer with halves going
// to the even neighbour (105 gives 10, 115 gives 12).
constexpr std::uint32_t DivideByTenHalfEven(std::uint32_t value) {
  const std::uint32_t quotient = value / 10;
  const std::uint32_t rest = value % 10;
  return rest > 5 || (rest == 5 && quotient % 2 == 1) ? quotient + 1 : quotient;
}

// BatteryTemperature never holds more than 80 degrees: a larger reading,
// such as a negative temperature taken as an unsigned byte, is stored as 0.
constexpr std::uint8_t BatteryTemperatureOf(std::uint8_t reading) { return reading > 80 ? 0 : reading; }

}  // namespace kestra::responses
