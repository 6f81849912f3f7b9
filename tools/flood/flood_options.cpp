#include "flood/flood_options.h"

#include <charconv>

#include "platform/udp_endpoint.h"

namespace kestra::flood {
namespace {

bool ParseNumber(const std::string& text, unsigned low, unsigned high, unsigned& value) {
  unsigned parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

bool IsLoopback(std::uint32_t address) { return (address >> 24) == 127; }

}  // namespace

const char* const kFloodUsage =
    "usage: kestra-flood --agent-port N [options]\n"
    "Sends a flood of replies and garbage from many loopback senders to an agent on\n"
    "127.0.0.1, and the same datagrams to a plain recvfrom loop of its own, then\n"
    "reports kernel drops, CPU per datagram of both, and the agent's tick lateness.\n"
    "  --agent-port N     the agent's UDP port\n"
    "  --agent-pid PID    measure the agent's CPU time (from /proc)\n"
    "  --folder DIR       the agent's working folder: tick lateness from its DisData.Dat writes\n"
    "  --rate N           datagrams a second (default 50000, at most 200000)\n"
    "  --seconds S        length of the flood (default 30, at most 120)\n"
    "  --senders N        distinct sender addresses (default 64, at most 254)\n"
    "  --first-sender A   the first sender address, in 127.0.0.0/8 (default 127.77.0.1)\n";

bool ParseFloodOptions(const std::vector<std::string>& arguments, FloodOptions& options, std::string& error) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (i + 1 >= arguments.size()) {
      error = "unexpected argument " + argument;
      return false;
    }
    const std::string& value = arguments[++i];
    unsigned number = 0;
    bool good = true;
    if (argument == "--agent-port") {
      good = ParseNumber(value, 1, 65535, number);
      options.agentPort = static_cast<std::uint16_t>(number);
    } else if (argument == "--agent-pid") {
      good = ParseNumber(value, 1, 1u << 30, number);
      options.agentPid = static_cast<int>(number);
    } else if (argument == "--folder") {
      options.folder = value;
    } else if (argument == "--rate") {
      good = ParseNumber(value, 1, kMaxRate, options.rate);
    } else if (argument == "--seconds") {
      good = ParseNumber(value, 1, kMaxSeconds, options.seconds);
    } else if (argument == "--senders") {
      good = ParseNumber(value, 1, kMaxSenders, options.senders);
    } else if (argument == "--first-sender") {
      good = platform::ParseIpv4(value, options.firstSender) && IsLoopback(options.firstSender);
    } else {
      error = "unexpected argument " + argument;
      return false;
    }
    if (!good) {
      error = "bad " + argument + " " + value + " (see the limits in the usage)";
      return false;
    }
  }
  if (options.agentPort == 0) error = "no --agent-port given";
  return options.agentPort != 0;
}

bool SenderAddresses(std::uint32_t first, unsigned count, std::vector<std::uint32_t>& addresses,
                     std::string& error) {
  addresses.clear();
  for (unsigned i = 0; i < count; ++i) {
    const std::uint32_t address = first + i;
    if (!IsLoopback(address)) {
      error = "sender addresses leave 127.0.0.0/8; choose a lower --first-sender";
      return false;
    }
    addresses.push_back(address);
  }
  return true;
}

}  // namespace kestra::flood
