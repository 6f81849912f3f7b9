/*
 * Reads a day's measurement lines from a stream. Only lines that start with an "hh:nn:ss" time,
 * carry exactly six numbers and end in CR LF are kept. Of these, at most maxPoints are sampled
 * evenly into a MeasurementSeries of times and six value columns, with the count of all valid
 * lines recorded.
 */
#include "servers/web/measurements.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace kestra::web {
namespace {

// Compact, as a day may hold tens of thousands of lines.
struct DataLine {
  std::array<char, 8> time{};  // "hh:nn:ss"
  std::array<std::uint16_t, 6> values{};
};

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool IsTime(const std::string& line) {
  return line.size() >= 8 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[3]) && IsDigit(line[4]) &&
         IsDigit(line[6]) && IsDigit(line[7]) && !IsDigit(line[2]) && !IsDigit(line[5]);
}

// A complete line ends with CR LF: getline leaves the CR.
std::optional<DataLine> ParseLine(const std::string& line) {
  if (!line.ends_with('\r') || !IsTime(line)) return std::nullopt;
  DataLine parsed{{line[0], line[1], ':', line[3], line[4], ':', line[6], line[7]}, {}};
  std::size_t column = 0;
  std::size_t at = 8;
  while (at < line.size()) {
    // Any non-digit, including the trailing CR, is skipped, so numbers may be parted by any run of
    // non-digits.
    if (!IsDigit(line[at])) {
      ++at;
      continue;
    }
    unsigned long value = 0;
    // Each number is clamped to 65535 as its digits are read, so "70000" gives 65535 and a long
    // digit run cannot overflow.
    for (; at < line.size() && IsDigit(line[at]); ++at) value = std::min(value * 10 + (line[at] - '0'), 65535ul);
    if (column == parsed.values.size()) return std::nullopt;
    parsed.values[column++] = static_cast<std::uint16_t>(value);
  }
  if (column != parsed.values.size()) return std::nullopt;
  return parsed;
}

}  // namespace

MeasurementSeries ReadMeasurements(std::istream& lines, std::size_t maxPoints) {
  std::vector<DataLine> all;
  std::string line;
  while (std::getline(lines, line)) {
    if (auto parsed = ParseLine(line)) all.push_back(std::move(*parsed));
  }
  MeasurementSeries series;
  series.lines = all.size();
  const std::size_t kept = std::min(all.size(), maxPoints);
  for (std::size_t k = 0; k < kept; ++k) {
    // Evenly spread, always keeping the first and the last line.
    const std::size_t i = kept == 1 ? 0 : k * (all.size() - 1) / (kept - 1);
    series.times.emplace_back(all[i].time.begin(), all[i].time.end());
    for (std::size_t c = 0; c < series.values.size(); ++c) series.values[c].push_back(all[i].values[c]);
  }
  return series;
}

}  // namespace kestra::web
