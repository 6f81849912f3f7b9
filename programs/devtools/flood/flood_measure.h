// What the load tool measures, from texts the kernel gives (/proc) and time
// stamps, as plain functions that tests call with sample texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestra::flood {

// The drops column of /proc/net/udp summed over the sockets bound to local
// `port`; nothing when no socket is bound to it.
std::optional<std::uint64_t> UdpDropsOfPort(std::string_view procNetUdp, std::uint16_t port);

// CPU time from a /proc/<pid>/schedstat text (its first field, nanoseconds).
std::optional<double> CpuSecondsOfSchedstat(std::string_view schedstat);

// How late ticks came against a 1 s grid, from the times (in seconds) at
// which they were seen: each against the earliest-seen tick's grid, so the
// least late counts as on time.
struct TickLateness {
  std::size_t ticks = 0;
  double maxMs = 0;
  double meanMs = 0;
};
TickLateness LatenessOnOneSecondGrid(const std::vector<double>& seenSeconds);

// A whole /proc file; empty when it cannot be read.
std::string ReadProcText(const std::string& path);

}  // namespace kestra::flood
