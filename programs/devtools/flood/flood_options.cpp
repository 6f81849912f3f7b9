#include "devtools/flood/flood_options.h"

#include "command_line/command_line.h"
#include "platform/udp_endpoint.h"
#include "platform/version.h"

namespace kestra::flood {
namespace {

bool IsLoopback(std::uint32_t address) { return (address >> 24) == 127; }

constexpr char kDescription[] =
    "Sends a flood of replies and garbage from many loopback senders to an agent on 127.0.0.1, and the "
    "same datagrams to a plain recvfrom loop of its own, then reports kernel drops, CPU per datagram of "
    "both, and the agent's tick lateness.";

// Options write into options directly. The first sender goes into the text firstSender, because
// its check and its shown default work on text.
void DescribeOptions(command_line::CommandLine& line, FloodOptions& options, std::string& firstSender) {
  line.Option("--agent-port", options.agentPort, "The agent's UDP port")
      .TypeName("N")
      .Range(1, 65535)
      .Required();
  line.Option("--agent-pid", options.agentPid, "Measure the agent's CPU time (from /proc)")
      .TypeName("PID")
      .Positive();
  line.Option("--folder", options.folder, "The agent's working folder: tick lateness from its DisData.Dat writes")
      .TypeName("DIR");
  line.Option("--rate", options.rate, "Datagrams a second")
      .TypeName("N")
      .Range(1u, kMaxRate)
      .ShowDefault();
  line.Option("--seconds", options.seconds, "Length of the flood")
      .TypeName("S")
      .Range(1u, kMaxSeconds)
      .ShowDefault();
  line.Option("--senders", options.senders, "Distinct sender addresses")
      .TypeName("N")
      .Range(1u, kMaxSenders)
      .ShowDefault();
  // Check returns an empty string to accept the text, or the message to show for a wrong argument.
  line.Option("--first-sender", firstSender, "The first sender address, in 127.0.0.0/8")
      .TypeName("A")
      .ShowDefault()
      .Check([](const std::string& text) {
        std::uint32_t address = 0;
        return platform::ParseIpv4(text, address) && IsLoopback(address) ? std::string()
                                                                         : "not a dotted address in 127.0.0.0/8";
      });
  line.Footer(
      "Exit status: 0 no datagram dropped, 1 setup failed, 2 wrong command line, 3 a socket dropped datagrams.");
}

}  // namespace

std::optional<int> ParseFloodOptions(const std::vector<std::string>& arguments, FloodOptions& options,
                                     std::ostream& out, std::ostream& err) {
  command_line::CommandLine line("kestra-flood", kDescription, platform::kVersion);
  // The same address as FloodOptions' default 0x7F4D0001, kept as text so ShowDefault can print
  // it.
  std::string firstSender = "127.77.0.1";
  DescribeOptions(line, options, firstSender);
  if (const auto status = line.Parse(arguments, out, err)) return status;
  // The result is not checked because the Check callback has already parsed this text
  // successfully.
  platform::ParseIpv4(firstSender, options.firstSender);
  return std::nullopt;
}

bool SenderAddresses(std::uint32_t first, unsigned count, std::vector<std::uint32_t>& addresses,
                     std::string& error) {
  // Cleared first. On failure, addresses keeps the ones pushed before the address that left the
  // block.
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
