/*
 * Runs the simulator with one UPS-MIB unit and one VEX unit on loopback sockets, and exchanges
 * real datagrams with it from a client socket. Exchange sends a request, then runs the io_context
 * until the receive handler stops it or five seconds pass. It also checks that the reply came from
 * the unit's own address and port. The test then reads the command log, which must hold the
 * SetRequest it sent as its only line.
 */
#include "sim/simulator.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sim/snmp_message.h"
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
    // Port 0 lets the system choose each unit's port; LocalPort(index) reports the port that was
    // bound.
    options.snmpPort = 0;
    options.vexPort = 0;
    options.commandLog = dir.path() + "commands.txt";
    simulator = std::make_unique<Simulator>(io, scenario, options, log);
    EXPECT_TRUE(simulator->Start(error)) << error;
  }

  // Sends `request` to unit `index` and returns its reply (empty when none came).
  ber::Bytes Exchange(std::size_t index, const testing::Datagram& request) {
    const udp::endpoint unit(asio::ip::make_address_v4(scenario.units[index].address), simulator->LocalPort(index));
    client.send_to(asio::buffer(request), unit);
    ber::Bytes reply(1500);
    udp::endpoint sender;
    client.async_receive_from(asio::buffer(reply), sender, [&](const asio::error_code& ec, std::size_t size) {
      // An error empties the reply, and stopping io makes run_for return at once.
      reply.resize(ec ? 0 : size);
      io.stop();
    });
    // A stop left by an earlier exchange would make run_for return immediately, so the context is
    // restarted first.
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
  // The ready line counts the two units of the scenario.
  EXPECT_NE(log.str().find("kestra-sim: 2 units ready"), std::string::npos);

  const ber::Bytes reply = Exchange(0, testing::TestCommand(3));
  const std::optional<SnmpMessage> response = DecodeSnmpMessage(reply);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->pduType, ber::kGetResponse);
  EXPECT_EQ(response->errorStatus, kNoError);
  EXPECT_EQ(Exchange(1, testing::kVexStatusRequest).size(), 30u);

  const std::string commands = testing::ReadFile(options.commandLog);
  // The line is matched from the end of the log, so nothing before its first tab is compared.
  const std::string line = "\t127.0.6.20\tSetRequest upsTestId.0=1.3.6.1.2.1.33.1.7.7.3 -> noError\t" +
                           HexText(testing::TestCommand(3)) + "\n";
  ASSERT_GE(commands.size(), line.size());
  EXPECT_EQ(commands.substr(commands.size() - line.size()), line) << commands;
  // The only newline must be the last byte, so exactly one line was logged.
  EXPECT_EQ(commands.find('\n'), commands.size() - 1) << "one command, one line";
}

}  // namespace
}  // namespace kestra::sim
