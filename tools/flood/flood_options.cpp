#include "flood/flood_options.h"

#include "command_line/command_line.h"
#include "platform/udp_endpoint.h"
#include "platform/version.h"

namespace kestra::flood {
namespace {

bool IsLoopback(std::uint32_t address) { return (address >> 24) == 127; }

// firstSender is bound as text rather than as a number: the validator below only accepts or
// rejects it, and the caller converts it after parsing.
void DescribeOptions(CLI::App& app, FloodOptions& options, std::string& firstSender) {
  app.description(
      "Sends a flood of replies and garbage from many loopback senders to an agent on 127.0.0.1, and the "
      "same datagrams to a plain recvfrom loop of its own, then reports kernel drops, CPU per datagram of "
      "both, and the agent's tick lateness.");
  app.add_option("--agent-port", options.agentPort, "The agent's UDP port")
      ->type_name("N")
      ->check(CLI::Range(1, 65535))
      ->required();
  app.add_option("--agent-pid", options.agentPid, "Measure the agent's CPU time (from /proc)")
      ->type_name("PID")
      ->check(CLI::PositiveNumber);
  app.add_option("--folder", options.folder, "The agent's working folder: tick lateness from its DisData.Dat writes")
      ->type_name("DIR");
  app.add_option("--rate", options.rate, "Datagrams a second")
      ->type_name("N")
      ->check(CLI::Range(1u, kMaxRate))
      ->capture_default_str();
  app.add_option("--seconds", options.seconds, "Length of the flood")
      ->type_name("S")
      ->check(CLI::Range(1u, kMaxSeconds))
      ->capture_default_str();
  app.add_option("--senders", options.senders, "Distinct sender addresses")
      ->type_name("N")
      ->check(CLI::Range(1u, kMaxSenders))
      ->capture_default_str();
  app.add_option("--first-sender", firstSender, "The first sender address, in 127.0.0.0/8")
      ->type_name("A")
      ->capture_default_str()
      ->check([](const std::string& text) {
        std::uint32_t address = 0;
        return platform::ParseIpv4(text, address) && IsLoopback(address) ? std::string()
                                                                         : "not a dotted address in 127.0.0.0/8";
      });
  app.footer("Exit status: 0 no datagram dropped, 1 setup failed, 2 wrong command line, 3 a socket dropped datagrams.");
}

}  // namespace

std::optional<int> ParseFloodOptions(const std::vector<std::string>& arguments, FloodOptions& options,
                                     std::ostream& out, std::ostream& err) {
  // The description is left empty here because DescribeOptions sets its own on the app.
  command_line::CommandLine line("kestra-flood", "", platform::kVersion);
  // The default must be set before DescribeOptions, because capture_default_str copies it into the
  // help text at that point.
  std::string firstSender = "127.77.0.1";
  DescribeOptions(line.app(), options, firstSender);
  // A status means parsing ended with help, version or an error, and the status is the exit code;
  // nullopt means carry on.
  if (const auto status = line.Parse(arguments, out, err)) return status;
  // The result is not checked because the option's validator has already accepted this text, or it
  // is the default.
  platform::ParseIpv4(firstSender, options.firstSender);
  return std::nullopt;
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
