// kestra-sim [options] SCENARIO: simulates UPS units on loopback addresses.
// kestra-sim --control ADDRESS:PORT --steer COMMAND: steers a running one.
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "command_line/program_arguments.h"
#include "platform/event_loop.h"
#include "devtools/sim/control_socket.h"
#include "devtools/sim/scenario.h"
#include "devtools/sim/sim_options.h"
#include "devtools/sim/simulator.h"

int main(int argc, char** argv) {
  using namespace kestra;
  sim::SimOptions options;
  if (const auto status =
          sim::ParseSimOptions(command_line::ArgumentsOf(argc, argv), options, std::cout, std::cerr)) {
    return *status;
  }
  // With --steer the program is only a client: it sends one command to a running simulator and
  // exits without loading any scenario.
  if (!options.steer.empty()) {
    std::string reply;
    std::string error;
    if (!sim::SendSteering(options.controlAddress, options.controlPort, options.steer, std::chrono::seconds(2),
                           reply, error)) {
      std::cerr << "kestra-sim: " << error << std::endl;
      return command_line::kExitFailure;
    }
    // A reply starting with "ok" counts as success and goes to stdout; any other reply goes to
    // stderr with the failure status.
    if (!reply.starts_with("ok")) {
      std::cerr << "kestra-sim: " << reply << std::endl;
      return command_line::kExitFailure;
    }
    std::cout << reply << std::endl;
    return command_line::kExitDone;
  }
  sim::Scenario scenario;
  std::string error;
  // Addresses are assigned only after the whole scenario is loaded, so the --addresses list can
  // override the addresses from unit lines and defaults can fill the gaps.
  if (!sim::LoadScenario(options.scenarioPath, scenario, error) ||
      !sim::AssignAddresses(scenario, options.addresses, error)) {
    std::cerr << "kestra-sim: " << error << std::endl;
    return command_line::kExitFailure;
  }
  asio::io_context io;
  sim::Simulator simulator(io, scenario, options, std::cerr);
  if (!simulator.Start(error)) {
    std::cerr << "kestra-sim: " << error << std::endl;
    return command_line::kExitFailure;
  }
  platform::EventLoop loop(io);  // stops on SIGINT or SIGTERM
  // The simulator's OnTick runs on each tick of the loop, and the loop's return value becomes the
  // exit status.
  return loop.Run([&simulator] { simulator.OnTick(); });
}
