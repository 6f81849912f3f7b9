// A unit's daily measurement file as series for the charts of its page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace kestra::web {

// The columns after the time, in the order the agent writes them.
inline constexpr std::array<const char*, 6> kMeasurementColumns = {
    "input_voltage", "output_voltage", "input_frequency", "output_load", "battery_charge", "battery_temperature"};

struct MeasurementSeries {
  std::vector<std::string> times;                                // "hh:nn:ss"
  std::array<std::vector<std::uint16_t>, 6> values;              // one per column
  std::size_t lines = 0;                                         // data lines in the file
};

// Reads "hh:nn:ss<sep>n<sep>n..." lines whatever the CSV separator is (the
// numbers are the digit runs after the time); the header and any line that
// is not a complete data line (such as one being appended) are left out. At
// most `maxPoints` lines are kept, evenly spread over the day.
MeasurementSeries ReadMeasurements(std::istream& lines, std::size_t maxPoints);

}  // namespace kestra::web
