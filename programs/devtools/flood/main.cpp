// kestra-flood --agent-port N [options]: a bounded flood of datagrams from
// loopback senders to an agent, measured beside a plain recvfrom loop.
#include <iostream>
#include <string>
#include <vector>

#include "command_line/program_arguments.h"
#include "devtools/flood/flood_options.h"
#include "devtools/flood/flood_run.h"

int main(int argc, char** argv) {
  using namespace kestra;
  flood::FloodOptions options;
  if (const auto status = flood::ParseFloodOptions(command_line::ArgumentsOf(argc, argv), options,
                                                   std::cout, std::cerr)) {
    return *status;
  }
  return flood::RunFlood(options, std::cout);
}
