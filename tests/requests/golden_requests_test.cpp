// Every request the agent sends, compared whole with its reference image.
#include "support/agent_requests.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "requests/command.h"
#include "requests/poll.h"
#include "status/ups_status_record.h"

namespace kestra::requests {
namespace {

namespace golden = testing;
using golden::EnterpriseCommand;
using golden::TestCommand;
using golden::VexCommand;

// Short names for the device kinds that select between the SNMP and VEX form of each request.
constexpr std::uint8_t kSnmp = status::kKindUpsMibAgent;
constexpr std::uint8_t kCard = status::kKindEnterpriseCard;
constexpr std::uint8_t kVex = status::kKindVex;

// One request as returned by BuildPoll or BuildCommand, the port it must carry and the byte image
// it must equal.
struct GoldenCase {
  std::string name;
  std::optional<Request> built;
  std::uint16_t port;
  golden::Datagram expected;
};

// Chooses the command's message and builds it with the community "public", which every case here
// uses.
std::optional<Request> Command(std::uint8_t code, std::uint8_t param, std::uint8_t kind) {
  return BuildCommand(ChooseCommand(code, param, kind), "public");
}

// Card and UPS-MIB agent kinds alternate across the SNMP cases since both take the SNMP form;
// names give the code and, after a slash, the parameter. Some inputs share an image: codes 6 and 7
// both send TestCommand(5), and VEX codes 9/1 and 10/1 both send 0C 02.
std::vector<GoldenCase> Cases() {
  return {
      {"detection probe", BuildPoll(Poll::kDetectionProbe, "public"), kSnmpPort, golden::kDetectionProbe},
      {"full status poll", BuildPoll(Poll::kFullStatus, "public"), kSnmpPort, golden::kFullStatusPoll},
      {"short status poll", BuildPoll(Poll::kShortStatus, "public"), kSnmpPort, golden::kShortStatusPoll},
      {"VEX status request", BuildPoll(Poll::kVexStatus, "public"), kVexPort, golden::kVexStatusRequest},
      // Test commands: upsWellKnownTests 3, 5 and 2.
      {"code 5 SNMP", Command(5, 0, kSnmp), kSnmpPort, TestCommand(3)},
      {"code 6 SNMP", Command(6, 0, kCard), kSnmpPort, TestCommand(5)},
      {"code 7 SNMP", Command(7, 0, kSnmp), kSnmpPort, TestCommand(5)},
      {"code 8 SNMP", Command(8, 0, kCard), kSnmpPort, TestCommand(2)},
      // Enterprise commands N = 7 to 17 with their request-ids.
      {"code 12/0 SNMP", Command(12, 0, kCard), kSnmpPort, EnterpriseCommand(7, 0xB0)},
      {"code 12/1 SNMP", Command(12, 1, kCard), kSnmpPort, EnterpriseCommand(8, 0xA6)},
      {"code 13/0 SNMP", Command(13, 0, kCard), kSnmpPort, EnterpriseCommand(9, 0xB5)},
      {"code 13/1 SNMP", Command(13, 1, kCard), kSnmpPort, EnterpriseCommand(10, 0xAB)},
      {"code 9/0 SNMP", Command(9, 0, kCard), kSnmpPort, EnterpriseCommand(11, 0x98)},
      {"code 9/1 SNMP", Command(9, 1, kCard), kSnmpPort, EnterpriseCommand(12, 0x9D)},
      {"code 10/0 SNMP", Command(10, 0, kSnmp), kSnmpPort, EnterpriseCommand(13, 0x86)},
      {"code 10/1 SNMP", Command(10, 1, kSnmp), kSnmpPort, EnterpriseCommand(14, 0x90)},
      {"code 10/2 SNMP", Command(10, 2, kSnmp), kSnmpPort, EnterpriseCommand(15, 0x8B)},
      {"code 11/0 SNMP", Command(11, 0, kCard), kSnmpPort, EnterpriseCommand(16, 0x7C)},
      {"code 11/1 SNMP", Command(11, 1, kCard), kSnmpPort, EnterpriseCommand(17, 0x77)},
      // VEX command frames.
      {"code 5 VEX", Command(5, 0, kVex), kVexPort, VexCommand({0x01})},
      {"code 7 VEX", Command(7, 0, kVex), kVexPort, VexCommand({0x07})},
      {"code 8 VEX", Command(8, 0, kVex), kVexPort, VexCommand({0x0A})},
      {"code 9/0 VEX", Command(9, 0, kVex), kVexPort, VexCommand({0x0C, 0x01})},
      {"code 9/1 VEX", Command(9, 1, kVex), kVexPort, VexCommand({0x0C, 0x02})},
      {"code 10/0 VEX", Command(10, 0, kVex), kVexPort, VexCommand({0x0D, 0x01})},
      {"code 10/1 VEX", Command(10, 1, kVex), kVexPort, VexCommand({0x0C, 0x02})},
      {"code 10/2 VEX", Command(10, 2, kVex), kVexPort, VexCommand({0x0C, 0x03})},
      {"code 12/0 VEX", Command(12, 0, kVex), kVexPort, VexCommand({0x02, 0x02})},
      {"code 12/1 VEX", Command(12, 1, kVex), kVexPort, VexCommand({0x02, 0x01})},
      {"code 13/0 VEX", Command(13, 0, kVex), kVexPort, VexCommand({0x02, 0x04})},
      {"code 13/1 VEX", Command(13, 1, kVex), kVexPort, VexCommand({0x02, 0x03})},
  };
}

// ASSERT stops at the first case whose builder returned nothing, as there are no bytes to read
// from it.
TEST(GoldenRequestsTest, EveryRequestEqualsItsImage) {
  for (const GoldenCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.built.has_value());
    EXPECT_EQ(c.built->port, c.port);
    // Copies the request's bytes into a Datagram so the whole image is compared at once.
    const auto bytes = c.built->bytes();
    EXPECT_EQ(golden::Datagram(bytes.begin(), bytes.end()), c.expected);
  }
}

// Fixed sizes guard the images themselves; the full poll's 229 is the three-byte 30 81 E2 header
// plus 226 content bytes for the six-byte "public".
TEST(GoldenRequestsTest, ReferenceImagesHaveTheirDocumentedSizes) {
  EXPECT_EQ(golden::kDetectionProbe.size(), 43u);
  EXPECT_EQ(golden::kShortStatusPoll.size(), 45u);
  EXPECT_EQ(golden::kFullStatusPoll.size(), 229u);
  EXPECT_EQ(TestCommand(3).size(), 55u);
  EXPECT_EQ(EnterpriseCommand(7, 0xB0).size(), 50u);
  EXPECT_EQ(golden::kVexStatusRequest.size(), 8u);
}

}  // namespace
}  // namespace kestra::requests
