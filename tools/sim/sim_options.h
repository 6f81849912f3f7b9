// The simulator's command line.
#pragma once

#include <cstdint>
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
};

extern const char* const kSimUsage;

// Reads the arguments after the program name; false with a reason.
bool ParseSimOptions(const std::vector<std::string>& arguments, SimOptions& options, std::string& error);

}  // namespace kestra::sim
