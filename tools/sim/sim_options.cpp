/*
 * Declares the simulator's options on the shared CommandLine builder and fills SimOptions. The
 * unit addresses arrive as one comma-separated text and are split only when the option was given.
 * An empty vector therefore still means that the scenario's addresses, or the defaults, are used.
 */
#include "sim/sim_options.h"

#include <algorithm>

#include "command_line/command_line.h"
#include "platform/version.h"

namespace kestra::sim {
namespace {

// Always returns at least one part: "" gives {""}, "a,,b" gives {"a","","b"}, and a trailing comma
// gives a final empty part. When no comma is left, substr with the npos length takes the rest of
// the text.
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

void DescribeOptions(command_line::CommandLine& line, SimOptions& options, std::string& addresses) {
  line.Option("--addresses", addresses,
              "The units' addresses in scenario order (default: the scenario's, else 127.0.0.2, ...)")
      .TypeName("A,B,...");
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
  // Having no leading dash makes this the positional argument; Required turns its absence into a
  // command-line error.
  line.Option("SCENARIO", options.scenarioPath, "The scenario file").Required();
  line.Footer(
      "Exit status: 0 stopped by SIGINT or SIGTERM, 1 scenario or socket error, 2 wrong command line.");
}

}  // namespace

std::optional<int> ParseSimOptions(const std::vector<std::string>& arguments, SimOptions& options,
                                   std::ostream& out, std::ostream& err) {
  command_line::CommandLine line("kestra-sim",
                                 "Simulates the UPS units of a scenario file, each on its own loopback address.",
                                 platform::kVersion);
  std::string addresses;
  DescribeOptions(line, options, addresses);
  // A status is the exit code for help, version or a parse error, and options may then be only
  // partly filled.
  if (const auto status = line.Parse(arguments, out, err)) return status;
  // Splitting only non-empty text keeps options.addresses empty when the flag is absent, so the
  // scenario's or the default addresses apply.
  if (!addresses.empty()) options.addresses = SplitCommas(addresses);
  return std::nullopt;
}

}  // namespace kestra::sim
