// The load tool's command line, bounded in rate, time and addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kestra::flood {

inline constexpr unsigned kMaxRate = 200'000;  // datagrams a second
inline constexpr unsigned kMaxSeconds = 120;
inline constexpr unsigned kMaxSenders = 254;

struct FloodOptions {
  std::uint16_t agentPort = 0;    // the agent listens on 127.0.0.1 and every other address
  int agentPid = 0;               // 0: the agent's CPU is not measured
  std::string folder;             // the agent's working folder; empty: tick lateness not measured
  unsigned rate = 50'000;
  unsigned seconds = 30;
  unsigned senders = 64;
  std::uint32_t firstSender = 0x7F4D0001;  // 127.77.0.1
};

// Exit status of kestra-flood beside the shared ones (program_arguments.h).
inline constexpr int kFloodExitDrops = 3;  // a socket lost datagrams to the kernel

// Reads the arguments after the program name into options. Returns the exit
// status when the program should end at once: 0 after --help or --version
// (written to out), command_line::kExitWrongCommandLine after a wrong
// argument (the message naming it and the usage written to err); nothing
// when the flood should run.
std::optional<int> ParseFloodOptions(const std::vector<std::string>& arguments, FloodOptions& options,
                                     std::ostream& out, std::ostream& err);

// The senders' addresses: `count` addresses from `first` on, all in 127.0.0.0/8
// (the whole block is loopback, so .0 and .255 of a /24 are fine too).
bool SenderAddresses(std::uint32_t first, unsigned count, std::vector<std::uint32_t>& addresses,
                     std::string& error);

}  // namespace kestra::flood
