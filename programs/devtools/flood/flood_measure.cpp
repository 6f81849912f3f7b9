/*
 * Turns kernel texts and time stamps into the numbers the flood tool reports. Input the parsers
 * cannot read gives nothing or zero instead of an error. ReadProcText supplies the /proc texts,
 * UdpDropsOfPort and CpuSecondsOfSchedstat read them, and LatenessOnOneSecondGrid works only on
 * tick times.
 */
#include "devtools/flood/flood_measure.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace kestra::flood {

std::optional<std::uint64_t> UdpDropsOfPort(std::string_view procNetUdp, std::uint16_t port) {
  std::istringstream lines{std::string(procNetUdp)};
  std::optional<std::uint64_t> drops;
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> columns;
    for (std::string field; fields >> field;) columns.push_back(field);
    // Lines with fewer than 13 fields are skipped. The drops count is taken from the last field.
    if (columns.size() < 13) continue;
    const std::string& local = columns[1];  // "0100007F:0A2A"
    const std::size_t colon = local.find(':');
    unsigned localPort = 0;
    if (colon == std::string::npos ||
        std::from_chars(local.data() + colon + 1, local.data() + local.size(), localPort, 16).ec != std::errc() ||
        localPort != port) {
      continue;
    }
    std::uint64_t socketDrops = 0;
    // A drops field that fails to parse leaves socketDrops at 0.
    std::from_chars(columns.back().data(), columns.back().data() + columns.back().size(), socketDrops);
    // value_or sets the result on the first matching socket even when it has 0 drops, which keeps
    // "bound, no drops" apart from "not bound".
    drops = drops.value_or(0) + socketDrops;
  }
  return drops;
}

std::optional<double> CpuSecondsOfSchedstat(std::string_view schedstat) {
  std::uint64_t nanoseconds = 0;
  const auto [end, error] = std::from_chars(schedstat.data(), schedstat.data() + schedstat.size(), nanoseconds);
  // Empty text, or text that does not start with digits, gives nothing.
  if (error != std::errc() || end == schedstat.data()) return std::nullopt;
  return static_cast<double>(nanoseconds) / 1e9;
}

TickLateness LatenessOnOneSecondGrid(const std::vector<double>& seenSeconds) {
  TickLateness result;
  if (seenSeconds.empty()) return result;
  std::vector<double> offsets;
  for (const double seen : seenSeconds) {
    const double since = seen - seenSeconds.front();
    // Each tick's distance from the nearest whole second after the first tick. For example, ticks
    // at 10.0, 11.05 and 11.98 give offsets 0, 0.05 and -0.02. With onTime at -0.02, they are 20,
    // 70 and 0 ms late: max 70 ms, mean 30 ms.
    offsets.push_back(since - std::round(since));
  }
  const double onTime = *std::min_element(offsets.begin(), offsets.end());
  double total = 0;
  for (const double offset : offsets) {
    const double lateMs = (offset - onTime) * 1000;
    result.maxMs = std::max(result.maxMs, lateMs);
    total += lateMs;
  }
  result.ticks = offsets.size();
  result.meanMs = total / static_cast<double>(offsets.size());
  return result;
}

std::string ReadProcText(const std::string& path) {
  // A file that cannot be opened inserts no characters, so the result is empty.
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace kestra::flood
