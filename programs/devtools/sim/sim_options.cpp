/*
 * Turns the kestra-sim command line into SimOptions. DescribeOptions registers every option with
 * the command_line parser. Most options bind straight into SimOptions; addresses, control and
 * steer bind into locals of ParseSimOptions, which reworks them only after a successful parse. The
 * comma list becomes one address per entry, the control value is split into address and port, and
 * with --steer the positional argument moves from the scenario path into the steering command. A
 * last check refuses --steer without a control port, because a steering command must reach a
 * running simulator's control socket.
 */
#include "devtools/sim/sim_options.h"

#include <algorithm>
#include <utility>

#include "command_line/command_line.h"
#include "platform/version.h"
#include "shared/listen_address.h"
#include "devtools/sim/scenario.h"
#include "devtools/sim/steering.h"

namespace kestra::sim {
namespace {

// Splits at every comma and keeps empty parts: "a,,b" gives "a", "", "b", and "a," gives "a", "".
// When no comma is left, find returns npos and substr takes the rest of the text.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// What is wrong with a --control value, or nothing.
std::string ControlFault(const std::string& text) {
  const std::optional<servers::ListenAddress> where = servers::ParseListenAddress(text);
  if (!where) return "expected ADDRESS:PORT, found " + text;
  if (!IsLoopbackAddress(where->address)) return where->address + " is not a loopback address (127.x.x.x)";
  return "";
}

void DescribeOptions(command_line::CommandLine& line, SimOptions& options, std::string& addresses,
                     std::string& control, bool& steer) {
  line.Option("--addresses", addresses,
              "The units' addresses in scenario order (default: the scenario's, else 127.0.0.2, ...)")
      .TypeName("A,B,...");
  // The range 1 to 65535 keeps the value within the uint16_t field.
  line.Option("--snmp-port", options.snmpPort, "UDP port of the SNMP units (161 needs root)")
      .TypeName("N")
      .Range(1, 65535)
      .ShowDefault();
  line.Option("--vex-port", options.vexPort, "UDP port of the VEX units")
      .TypeName("N")
      .Range(1, 65535)
      .ShowDefault();
  line.Option("--command-log", options.commandLog, "Append every command a unit receives to FILE")
      .TypeName("FILE");
  line.Flag("-v,--verbose", options.verbose, "Report every datagram received and answered on stderr");
  // ControlFault runs as this option's check, so a malformed or non-loopback control address is
  // refused while the command line is parsed.
  line.Option("--control", control,
              "Take commands that steer the units on this loopback address (port 0: any free one); "
              "with --steer, the running simulator's")
      .TypeName("ADDRESS:PORT")
      .Check(ControlFault);
  line.Flag("--steer", steer,
            "Send the command given for SCENARIO to the simulator running with --control and show its answer: "
            "\"UNIT|* ACTION\" (" + SteeringActions() + ") or \"UNIT|* key=value ...\"");
  // Required even with --steer, where this argument carries the command instead of a file path.
  line.Option("SCENARIO", options.scenarioPath, "The scenario file; with --steer, the command").Required();
  line.Footer(
      "Exit status: 0 stopped by SIGINT or SIGTERM (with --steer: the command taken), 1 scenario or socket "
      "error (with --steer: refused or unanswered), 2 wrong command line.");
}

// A steering command goes to a simulator's control socket, which has a port.
std::optional<int> RefuseSteeringWithoutControl(const command_line::CommandLine& line, const SimOptions& options,
                                                std::ostream& err) {
  // There is nothing to refuse when not steering or when a port was given. Port 0 is accepted for
  // a simulator, meaning any free port, but it cannot name a running simulator's socket.
  if (options.steer.empty() || options.controlPort != 0) return std::nullopt;
  return line.Refuse("--steer needs --control ADDRESS:PORT of the running simulator", err);
}

}  // namespace

std::optional<int> ParseSimOptions(const std::vector<std::string>& arguments, SimOptions& options,
                                   std::ostream& out, std::ostream& err) {
  command_line::CommandLine line("kestra-sim",
                                 "Simulates the UPS units of a scenario file, each on its own loopback address.",
                                 platform::kVersion);
  std::string addresses;
  std::string control;
  bool steer = false;
  DescribeOptions(line, options, addresses, control, steer);
  // A status from Parse (help, version or a wrong argument) ends the program before any of the
  // reworking below.
  if (const auto status = line.Parse(arguments, out, err)) return status;
  if (!addresses.empty()) options.addresses = SplitCommas(addresses);
  if (!control.empty()) {
    // The option's check already parsed this value during Parse, so parsing it again gives the
    // same address and port.
    const servers::ListenAddress where = *servers::ParseListenAddress(control);
    options.controlAddress = where.address;
    options.controlPort = where.port;
  }
  // std::exchange moves the positional text into steer and leaves scenarioPath empty, so a
  // steering run carries no scenario path.
  if (steer) options.steer = std::exchange(options.scenarioPath, "");
  return RefuseSteeringWithoutControl(line, options, err);
}

}  // namespace kestra::sim
