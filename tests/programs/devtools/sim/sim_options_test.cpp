/*
 * These tests cover ParseSimOptions. It fills SimOptions and returns nullopt when the simulator
 * should run, or 0 after printing help or the version to the output stream. It returns the
 * wrong-command-line status after writing one line to the error stream followed by the same usage
 * line. With --steer and --control the program acts as a client that sends one command, so no
 * scenario path is taken.
 */
#include "devtools/sim/sim_options.h"

#include <gtest/gtest.h>

#include <sstream>

#include "command_line/program_arguments.h"
#include "platform/version.h"

namespace kestra::sim {
namespace {

TEST(SimOptionsTest, ReadsTheCommandLine) {
  SimOptions options;
  std::ostringstream out, err;
  // The addresses come as one comma-separated argument and are split in order.
  EXPECT_EQ(ParseSimOptions({"-v", "--addresses", "127.0.0.5,127.0.0.6", "--snmp-port", "16161", "--vex-port",
                             "16601", "--command-log", "/tmp/log", "demo.scn"},
                            options, out, err),
            std::nullopt)
      << err.str();
  EXPECT_TRUE(options.verbose);
  EXPECT_EQ(options.addresses, (std::vector<std::string>{"127.0.0.5", "127.0.0.6"}));
  EXPECT_EQ(options.snmpPort, 16161);
  EXPECT_EQ(options.vexPort, 16601);
  EXPECT_EQ(options.commandLog, "/tmp/log");
  EXPECT_EQ(options.scenarioPath, "demo.scn");
  // A good parse writes nothing to either stream.
  EXPECT_EQ(out.str() + err.str(), "");
}

TEST(SimOptionsTest, HelpAndVersionAnswerOnStdoutAndEnd) {
  const struct {
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {{"--help"}, "Usage: kestra-sim [OPTIONS] SCENARIO"},
      {{"-h", "demo.scn"}, "--command-log FILE"},
      {{"--version"}, std::string("kestra-sim ") + platform::kVersion + "\n"},
  };
  // "-h" prints the help even when a scenario is also given, and the help includes the
  // --command-log option.
  for (const auto& request : cases) {
    SimOptions options;
    std::ostringstream out, err;
    EXPECT_EQ(ParseSimOptions(request.arguments, options, out, err), 0);
    EXPECT_NE(out.str().find(request.expected), std::string::npos) << out.str();
    EXPECT_EQ(err.str(), "");
  }
}

TEST(SimOptionsTest, AWrongArgumentIsNamedInALineOfItsOwnBeforeTheUsage) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } faults[] = {
      {{}, "kestra-sim: SCENARIO is required\n"},
      {{"a.scn", "b.scn"}, "kestra-sim: unexpected argument b.scn\n"},
      {{"--snmp-port", "0", "a.scn"}, "kestra-sim: --snmp-port: Value 0 not in range 1 to 65535\n"},
      {{"--vex-port", "70000", "a.scn"}, "kestra-sim: --vex-port: Value 70000 not in range 1 to 65535\n"},
      {{"--colour", "a.scn"}, "kestra-sim: unknown option --colour\n"},
      {{"--verbos", "a.scn"}, "kestra-sim: unknown option --verbos; did you mean --verbose?\n"},
      {{"--snmp_port=161", "a.scn"}, "kestra-sim: unknown option --snmp_port; did you mean --snmp-port?\n"},
      {{"a.scn", "--command-log"}, "kestra-sim: --command-log: 1 required FILE missing\n"},
  };
  // A near miss of a known option gets a suggestion, and "--snmp_port=161" is named without its
  // "=161". An option that needs a value but comes last reports its FILE as missing.
  for (const auto& fault : faults) {
    SimOptions ignored;
    std::ostringstream out, err;
    EXPECT_EQ(ParseSimOptions(fault.arguments, ignored, out, err), command_line::kExitWrongCommandLine);
    EXPECT_EQ(err.str(), fault.message + std::string("kestra-sim: usage: kestra-sim [OPTIONS] SCENARIO (--help tells more)\n"));
    EXPECT_EQ(out.str(), "");
  }
}

TEST(SimOptionsTest, ControlSocketAndSteeringCommand) {
  SimOptions simulator;
  std::ostringstream out, err;
  EXPECT_EQ(ParseSimOptions({"--control", "127.0.0.1:5161", "demo.scn"}, simulator, out, err), std::nullopt)
      << err.str();
  // The --control text is split at the colon into address and port. With no --steer this run is
  // the simulator side, so the scenario path is still required.
  EXPECT_EQ(simulator.controlAddress, "127.0.0.1");
  EXPECT_EQ(simulator.controlPort, 5161);
  EXPECT_EQ(simulator.steer, "");
  SimOptions client;
  EXPECT_EQ(ParseSimOptions({"--control", "127.0.0.1:5161", "--steer", "ups3 on-battery"}, client, out, err),
            std::nullopt)
      << err.str();
  EXPECT_EQ(client.steer, "ups3 on-battery");
  EXPECT_EQ(client.scenarioPath, "");
  EXPECT_EQ(out.str() + err.str(), "");
}

TEST(SimOptionsTest, AControlSocketOffLoopbackOrASteeringCommandWithoutOneIsRefused) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } faults[] = {
      {{"--control", "192.0.2.1:5161", "a.scn"}, "kestra-sim: --control: 192.0.2.1 is not a loopback address (127.x.x.x)\n"},
      {{"--control", "127.0.0.1", "a.scn"}, "kestra-sim: --control: expected ADDRESS:PORT, found 127.0.0.1\n"},
      {{"--steer", "ups1 silent"}, "kestra-sim: --steer needs --control ADDRESS:PORT of the running simulator\n"},
      {{"--control", "127.0.0.1:0", "--steer", "ups1 silent"},
       "kestra-sim: --steer needs --control ADDRESS:PORT of the running simulator\n"},
      {{"--control", "127.0.0.1:5161", "--steer", "ups1 silent", "a.scn"}, "kestra-sim: unexpected argument a.scn\n"},
  };
  // Port 0 counts as no control socket, so --steer is refused as though --control were absent. In
  // steer mode a scenario path is an unexpected argument.
  for (const auto& fault : faults) {
    SimOptions ignored;
    std::ostringstream out, err;
    EXPECT_EQ(ParseSimOptions(fault.arguments, ignored, out, err), command_line::kExitWrongCommandLine);
    EXPECT_EQ(err.str(), fault.message + std::string("kestra-sim: usage: kestra-sim [OPTIONS] SCENARIO (--help tells more)\n"));
  }
}

}  // namespace
}  // namespace kestra::sim
