/*
 * These tests start a Simulator for a two-unit scenario, one ups-mib unit and one vex unit, on
 * real loopback sockets, and talk to it from a client socket driven by the fixture's io_context.
 * Each exchange sends one datagram, waits for one reply and checks where the reply came from. This
 * covers the addresses of each unit, the command log written to a temporary directory, and the
 * control socket whose commands change the scenario the units answer from.
 */
#include "devtools/sim/simulator.h"

#include <gtest/gtest.h>

#include <sstream>

#include "devtools/sim/snmp_message.h"
#include "support/fakes.h"
#include "support/agent_requests.h"

namespace kestra::sim {
namespace {

using asio::ip::udp;

// The simulator on real loopback sockets (ports chosen by the system).
class SimulatorTest : public ::testing::Test {
 protected:
  SimulatorTest() : client(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)) {
    std::string error;
    EXPECT_TRUE(ParseScenario("unit ups ups-mib 127.0.6.20\nunit vex vex 127.0.6.21\n", scenario, error)) << error;
    // Port 0 lets the system choose. Tests read the chosen ports back through LocalPort and
    // ControlPort.
    options.snmpPort = 0;
    options.vexPort = 0;
    options.commandLog = dir.path() + "commands.txt";
    options.controlAddress = "127.0.0.1";
    // simulator is declared last, so it is destroyed before the io_context, scenario, options and
    // log it is given.
    simulator = std::make_unique<Simulator>(io, scenario, options, log);
    EXPECT_TRUE(simulator->Start(error)) << error;
  }

  // Sends `request` to unit `index` and returns its reply (empty when none came).
  ber::Bytes Exchange(std::size_t index, const testing::Datagram& request) {
    const udp::endpoint unit(asio::ip::make_address_v4(scenario.units[index].address), simulator->LocalPort(index));
    return Exchange(unit, request);
  }

  // Sends a command to the control socket and returns its reply.
  std::string Steer(const std::string& command) {
    const udp::endpoint control(asio::ip::make_address_v4("127.0.0.1"), simulator->ControlPort());
    const ber::Bytes reply = Exchange(control, testing::Datagram(command.begin(), command.end()));
    return std::string(reply.begin(), reply.end());
  }

  ber::Bytes Exchange(const udp::endpoint& unit, const testing::Datagram& request) {
    client.send_to(asio::buffer(request), unit);
    ber::Bytes reply(1500);
    udp::endpoint sender;
    // The handler stops io, so run_for returns as soon as a reply arrives. A receive error leaves
    // the reply empty.
    client.async_receive_from(asio::buffer(reply), sender, [&](const asio::error_code& ec, std::size_t size) {
      reply.resize(ec ? 0 : size);
      io.stop();
    });
    // A previous exchange left io stopped. Without restart, run_for would return at once.
    io.restart();
    io.run_for(std::chrono::seconds(5));  // a bound on a broken exchange, not a wait
    if (testing::RunsUnderWine()) {
      // Wine sends from 127.0.0.1 whatever loopback address a socket is bound to.
      EXPECT_EQ(sender.port(), unit.port());
    } else {
      EXPECT_EQ(sender, unit) << "the reply comes from the unit's own address and port";
    }
    return reply;
  }

  testing::TempDir dir;
  asio::io_context io;
  udp::socket client;
  Scenario scenario;
  SimOptions options;
  std::ostringstream log;
  std::unique_ptr<Simulator> simulator;
};

TEST_F(SimulatorTest, AnswersOnEachUnitsAddressAndRecordsCommands) {
  EXPECT_NE(log.str().find("kestra-sim: 2 units ready"), std::string::npos);

  // The request is a SetRequest, as the log line below shows. The ups-mib unit answers it with a
  // GetResponse carrying noError.
  const ber::Bytes reply = Exchange(0, testing::TestCommand(3));
  const std::optional<SnmpMessage> response = DecodeSnmpMessage(reply);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->pduType, ber::kGetResponse);
  EXPECT_EQ(response->errorStatus, kNoError);
  // The vex unit answers a status request with a 30-byte report.
  EXPECT_EQ(Exchange(1, testing::kVexStatusRequest).size(), 30u);

  // The line is compared from its end because the text before its first tab is not fixed by this
  // test. It holds the unit's address, the decoded request with its result, and the request in
  // hex.
  const std::string commands = testing::ReadFile(options.commandLog);
  const std::string line = "\t127.0.6.20\tSetRequest upsTestId.0=1.3.6.1.2.1.33.1.7.7.3 -> noError\t" +
                           HexText(testing::TestCommand(3)) + "\n";
  ASSERT_GE(commands.size(), line.size());
  EXPECT_EQ(commands.substr(commands.size() - line.size()), line) << commands;
  // The only newline is the last character, so the log holds exactly one line.
  EXPECT_EQ(commands.find('\n'), commands.size() - 1) << "one command, one line";
}

// A VEX report: input voltage at bytes 5 and 6, flags 1 (on battery) and 2
// (battery low) at bytes 18 and 19.
TEST_F(SimulatorTest, ControlCommandsChangeWhatTheUnitsAnswerAtOnce) {
  EXPECT_NE(log.str().find("kestra-sim: control commands on 127.0.0.1:" + std::to_string(simulator->ControlPort())),
            std::string::npos)
      << log.str();
  ber::Bytes report = Exchange(1, testing::kVexStatusRequest);
  ASSERT_EQ(report.size(), 30u);
  // Bytes 5 and 6 form a big-endian number: 0 * 256 + 230.
  EXPECT_EQ(report[5] * 256 + report[6], 230);
  EXPECT_EQ(report[18], 0);

  // The reply echoes the change that was taken, written as a scenario "at" line.
  const std::string taken = Steer("vex on-battery");
  EXPECT_EQ(taken.substr(0, 7), "ok: at ");
  EXPECT_NE(taken.find(" vex input_voltage=0 input_frequency=0 output_source=battery"), std::string::npos) << taken;
  report = Exchange(1, testing::kVexStatusRequest);
  ASSERT_EQ(report.size(), 30u);
  EXPECT_EQ(report[5] * 256 + report[6], 0);
  EXPECT_EQ(report[18], 1);
  EXPECT_EQ(report[19], 0);
  Steer("vex battery-low");
  EXPECT_EQ(Exchange(1, testing::kVexStatusRequest).at(19), 1);
  Steer("vex power-back");
  report = Exchange(1, testing::kVexStatusRequest);
  EXPECT_EQ(report.at(18), 0);
  EXPECT_EQ(report.at(19), 0);

  EXPECT_EQ(Steer("ups silent").substr(0, 4), "ok: ");
  // The Simulator writes the steered change into the fixture's own scenario, so a query at a
  // far-off second sees it.
  EXPECT_FALSE(ValuesAt(scenario, 0, 1e9).answering) << "the scenario holds the steered change";
  Steer("ups answering");
  // After "answering" the ups unit replies again.
  EXPECT_FALSE(Exchange(0, testing::TestCommand(3)).empty());

  // An unknown action is refused, and the reply lists the accepted actions.
  EXPECT_EQ(Steer("ups fire"), "refused: unknown action \"fire\" (on-battery, battery-low, power-back, silent, "
                               "answering, or key=value ...)");
  EXPECT_NE(log.str().find("control command from 127.0.0.1:"), std::string::npos) << log.str();
}

}  // namespace
}  // namespace kestra::sim
