// kestra-sim [options] SCENARIO: simulates UPS units on loopback addresses.
#include <iostream>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "sim/scenario.h"
#include "sim/sim_options.h"
#include "sim/simulator.h"

int main(int argc, char** argv) {
  using namespace kestra;
  sim::SimOptions options;
  sim::Scenario scenario;
  std::string error;
  // Passes the arguments after the program name; a command-line error prints the usage and exits
  // with 2.
  if (!sim::ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::cerr << "kestra-sim: " << error << "\n" << sim::kSimUsage;
    return 2;
  }
  // Addresses are assigned only once the scenario has loaded; a failure in either step exits with
  // 1.
  if (!sim::LoadScenario(options.scenarioPath, scenario, error) ||
      !sim::AssignAddresses(scenario, options.addresses, error)) {
    std::cerr << "kestra-sim: " << error << std::endl;
    return 1;
  }
  asio::io_context io;
  sim::Simulator simulator(io, scenario, options, std::cerr);
  if (!simulator.Start(error)) {
    std::cerr << "kestra-sim: " << error << std::endl;
    return 1;
  }
  // Run keeps calling OnTick until a signal stops the loop, and its result becomes the exit
  // status.
  platform::EventLoop loop(io);  // stops on SIGINT or SIGTERM
  return loop.Run([&simulator] { simulator.OnTick(); });
}
