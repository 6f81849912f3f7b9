// Time since a unit was last heard, compared with per-unit allowances.
#pragma once

#include <cmath>

namespace kestra::events {

inline constexpr double kMillisecondsPerDay = 86'400'000.0;

// The time between two day numbers in whole milliseconds, the clock's own
// resolution. A day-number fraction cannot hold most times of day exactly, so
// comparing raw fractions would put an allowance boundary on rounding noise.
// A nonsense stamp (NaN) gives NaN, which passes no comparison.
inline double MillisecondsBetween(double earlier, double later) {
  return std::round((later - earlier) * kMillisecondsPerDay);
}

}  // namespace kestra::events
