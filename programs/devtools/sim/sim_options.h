// The simulator's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kestra::sim {

struct SimOptions {
  std::string scenarioPath;
  std::vector<std::string> addresses;  // empty: the scenario's or the defaults
  std::uint16_t snmpPort = 161;
  std::uint16_t vexPort = 2601;
  std::string commandLog;              // empty: commands are not written down
  bool verbose = false;
  // The control socket, a loopback address: where the simulator takes
  // commands, or where --steer sends one. Empty: none.
  std::string controlAddress;
  std::uint16_t controlPort = 0;
  std::string steer;                   // --steer: the command for a running simulator, no scenario
};

// Reads the arguments after the program name into options. Returns the exit
// status when the program should end at once: 0 after --help or --version
// (written to out), command_line::kExitWrongCommandLine after a wrong
// argument (the message naming it and the usage written to err); nothing
// when the simulator should run.
std::optional<int> ParseSimOptions(const std::vector<std::string>& arguments, SimOptions& options,
                                   std::ostream& out, std::ostream& err);

}  // namespace kestra::sim
