#include "sim/sim_options.h"

#include <charconv>

namespace kestra::sim {
namespace {

bool ParsePort(const std::string& text, std::uint16_t& port) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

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

}  // namespace

const char* const kSimUsage =
    "usage: kestra-sim [options] SCENARIO\n"
    "Simulates the UPS units of a scenario file, each on its own loopback address.\n"
    "  --addresses A,B,...  the units' addresses in scenario order (default: the\n"
    "                       scenario's, else 127.0.0.2, 127.0.0.3, ...)\n"
    "  --snmp-port N        UDP port of the SNMP units (default 161, which needs root)\n"
    "  --vex-port N         UDP port of the VEX units (default 2601)\n"
    "  --command-log FILE   append every command a unit receives to FILE\n"
    "  -v, --verbose        report every datagram received and answered on stderr\n";

bool ParseSimOptions(const std::vector<std::string>& arguments, SimOptions& options, std::string& error) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "-v" || argument == "--verbose") {
      options.verbose = true;
    } else if (argument == "--addresses" && hasValue) {
      options.addresses = SplitCommas(arguments[++i]);
    } else if ((argument == "--snmp-port" || argument == "--vex-port") && hasValue) {
      std::uint16_t& port = argument == "--snmp-port" ? options.snmpPort : options.vexPort;
      if (!ParsePort(arguments[++i], port)) {
        error = "bad " + argument + " " + arguments[i] + " (1 to 65535)";
        return false;
      }
    } else if (argument == "--command-log" && hasValue) {
      options.commandLog = arguments[++i];
    } else if (argument.starts_with("-") || !options.scenarioPath.empty()) {
      error = "unexpected argument " + argument;
      return false;
    } else {
      options.scenarioPath = argument;
    }
  }
  if (options.scenarioPath.empty()) error = "no scenario file given";
  return !options.scenarioPath.empty();
}

}  // namespace kestra::sim
