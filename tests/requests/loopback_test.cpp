// The agent's requests over real sockets, loopback only: they leave from the
// agent's local port and reach a unit's SNMP and VEX ports.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/asio_udp_endpoint.h"
#include "requests/request.h"
#include "status/ups_status_record.h"
#include "support/agent_fixture.h"
#include "support/agent_requests.h"

namespace kestra::requests {
namespace {

using asio::ip::udp;
namespace golden = testing;

// Unit addresses of this test, apart from the 127.0.0.x that other tests use.
constexpr const char* kSnmpUnit = "127.3.0.1";
constexpr const char* kVexUnit = "127.3.0.2";

struct Received {
  std::vector<std::uint8_t> bytes;
  udp::endpoint sender;
};

// A port that nothing uses at the moment, for the agent to bind.
std::uint16_t FreeUdpPort(asio::io_context& io) {
  udp::socket probe(io, udp::endpoint(udp::v4(), 0));
  return probe.local_endpoint().port();
}

std::optional<Received> ReceiveOne(asio::io_context& io, udp::socket& socket) {
  Received received;
  received.bytes.resize(kSendBufferSize);
  bool done = false;
  socket.async_receive_from(asio::buffer(received.bytes), received.sender,
                            [&](const asio::error_code& ec, std::size_t size) {
                              received.bytes.resize(size);
                              done = !ec;
                              io.stop();
                            });
  io.restart();
  io.run_for(std::chrono::seconds(2));
  if (!done) return std::nullopt;
  return received;
}

class LoopbackTest : public testing::AgentFixture {
 protected:
  // A listener as a unit has it; false when the port cannot be had here.
  bool Listen(udp::socket& socket, const char* address, std::uint16_t port) {
    asio::error_code ec;
    socket.open(udp::v4(), ec);
    if (!ec) socket.bind(udp::endpoint(asio::ip::make_address_v4(address), port), ec);
    if (ec) bindError = std::string(address) + ":" + std::to_string(port) + ": " + ec.message();
    return !ec;
  }

  asio::io_context io;
  std::string bindError;
};

TEST_F(LoopbackTest, RequestsLeaveFromTheAgentPortAndReachTheUnitPorts) {
  udp::socket snmpUnit(io);
  udp::socket vexUnit(io);
  if (!Listen(snmpUnit, kSnmpUnit, kSnmpPort) || !Listen(vexUnit, kVexUnit, kVexPort)) {
    GTEST_SKIP() << "cannot listen on " << bindError << " (port 161 needs privileges)";
  }
  const std::uint16_t agentPort = FreeUdpPort(io);
  WriteLists({kSnmpUnit, kVexUnit}, {"A", "B"}, std::to_string(agentPort));

  platform::AsioUdpEndpoint socketEndpoint(io, [](std::span<const std::uint8_t>, const std::string&) {});
  core::ProcessContext process{{std::to_string(agentPort)}, dir.path() + "kestra-agent", 1033};
  core::Agent socketAgent(clock, socketEndpoint, errors, std::move(process));
  socketAgent.SuppressFirstVisits();

  socketAgent.OnTick();  // start-up on the agent port; unit 0, not yet classified: the SNMP probe
  ASSERT_EQ(socketEndpoint.port(), agentPort);
  const auto probe = ReceiveOne(io, snmpUnit);
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(probe->bytes, golden::kDetectionProbe);
  EXPECT_EQ(probe->sender.port(), agentPort);

  socketAgent.Record(1).DeviceKind = status::kKindVex;
  socketAgent.OnTick();  // unit 1: the VEX status request
  const auto status = ReceiveOne(io, vexUnit);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->bytes, golden::kVexStatusRequest);
  EXPECT_EQ(status->sender.port(), agentPort);
}

}  // namespace
}  // namespace kestra::requests
