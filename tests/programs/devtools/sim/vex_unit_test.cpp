/*
 * Tests the simulated VEX unit. AnswerVex answers a status request with a 30-byte report, records
 * command frames without replying, and ignores other frames. VexReport builds that report from a
 * unit's values at a given second. The fixture loads a scenario per test, and seconds passed to
 * AnswerVex time the commanded self-tests.
 */
#include "devtools/sim/vex_unit.h"

#include <gtest/gtest.h>

#include "support/agent_requests.h"

namespace kestra::sim {
namespace {

using testing::Datagram;

class VexUnitTest : public ::testing::Test {
 protected:
  // A failed ASSERT returns only from Load, and the test goes on with whatever scenario resulted.
  void Load(const std::string& text) {
    std::string error;
    ASSERT_TRUE(ParseScenario(text, scenario, error)) << error;
  }

  Scenario scenario;
};

TEST_F(VexUnitTest, StatusRequestGetsTheThirtyByteReport) {
  Load("unit v vex input_voltage=231 output_voltage=229 runtime=5 load=20 charge=97 input_frequency=49.6 "
       "output_frequency=60 temperature=31\n");
  // The byte offsets in the comments count from 0; 27 bytes of body plus the three-byte end mark
  // make 30. Run time is given in minutes: 5 becomes 300 seconds.
  const Datagram golden = {
      'V', 'E', 'X', 'R',            // 0  magic, report type
      0x01,                          // 4  always 1
      0x00, 0xE7,                    // 5  input voltage 231, big-endian
      0x00, 0xE5,                    // 7  output voltage 229
      0x01, 0x2C,                    // 9  run time 300 s
      20,                            // 11 load percent
      97,                            // 12 charge percent
      50,                            // 13 input frequency, whole hertz (49.6 rounded)
      60,                            // 14 output frequency
      31,                            // 15 temperature
      0x00, 0x00,                    // 16 aux status, bypass
      0, 0, 0, 0, 0, 0, 0, 0,        // 18 flags 1 to 8
      0x00,                          // 26 not used
      'E', 'N', 'D',                 // 27 end mark
  };
  SimUnit unit(scenario, 0);
  EXPECT_EQ(AnswerVex(unit, testing::kVexStatusRequest, 0).reply, golden);
}

// Flags follow output_source and battery unless a vex_ key sets the byte outright, as vex_flag1=2
// does over output_source=normal. 2000 minutes is 120000 s, which two bytes cannot hold.
TEST_F(VexUnitTest, StatusBytesFollowTheStateUnlessTheScenarioGivesThem) {
  const struct {
    const char* values;
    std::size_t byte;  // report offset
    std::uint8_t expected;
  } cases[] = {
      {"output_source=battery", 18, 1},  // flag 1: on battery
      {"output_source=normal", 18, 0},
      {"battery=low", 19, 1},            // flag 2: battery low
      {"battery=depleted", 19, 1},
      {"output_source=bypass", 17, 1},   // bypass byte
      {"vex_flag1=2 output_source=normal", 18, 2},
      {"vex_flag3=1", 20, 1},
      {"vex_flag8=1", 25, 1},
      {"vex_aux=7", 16, 7},
      {"runtime=2000", 9, 0xFF},         // 120000 s is kept at 65535
      {"temperature=-5", 15, 0xFB},      // the byte as the unit keeps it
  };
  for (const auto& c : cases) {
    // Each case loads a new one-unit scenario and reads unit 0 at second 0.
    Load(std::string("unit v vex ") + c.values + "\n");
    const auto report = VexReport(ValuesAt(scenario, 0, 0), false);
    EXPECT_EQ(report[c.byte], c.expected) << c.values;
  }
}

// test_seconds=30 sets the self-test's length: a test commanded at 10 shows flag six (offset 23)
// through 39.9 and clears at 40. Body 07 starts a test that body 0A ends, and every body is
// recorded in hex, two-byte ones included.
TEST_F(VexUnitTest, CommandFramesAreRecordedAndSelfTestRaisesFlagSix) {
  Load("unit v vex test_seconds=30\n");
  SimUnit unit(scenario, 0);
  const Answer command = AnswerVex(unit, testing::VexCommand({0x01}), 10);
  EXPECT_FALSE(command.reply);
  EXPECT_EQ(command.command, "VEXS command, body 01");
  EXPECT_EQ(AnswerVex(unit, testing::kVexStatusRequest, 39.9).reply->at(23), 1);
  EXPECT_EQ(AnswerVex(unit, testing::kVexStatusRequest, 40).reply->at(23), 0);

  AnswerVex(unit, testing::VexCommand({0x07}), 50);  // deep test
  EXPECT_TRUE(unit.Testing(51));
  EXPECT_EQ(AnswerVex(unit, testing::VexCommand({0x0A}), 52).command, "VEXS command, body 0A");
  EXPECT_FALSE(unit.Testing(52));
  EXPECT_EQ(AnswerVex(unit, testing::VexCommand({0x02, 0x04}), 53).command, "VEXS command, body 0204");
}

TEST_F(VexUnitTest, IgnoresOtherFramesAndStaysSilentWhenNotAnswering) {
  Load("unit v vex\nunit q vex answering=no\n");
  const Datagram frames[] = {{}, {'V', 'E', 'X'}, {'V', 'E', 'X', 'G', 0x01, 'E', 'N'}, {'V', 'E', 'X', 'R', 'E', 'N', 'D'},
                             {'V', 'E', 'X', 'S', 'E', 'N', 'D'}, {0x30, 0x00}};
  // Each frame is too short, of another type, missing its end mark, or not a VEX frame; each goes
  // to a fresh answering unit.
  for (const Datagram& frame : frames) {
    SimUnit unit(scenario, 0);
    const Answer answer = AnswerVex(unit, frame, 0);
    EXPECT_FALSE(answer.reply) << answer.summary;
    EXPECT_FALSE(answer.command) << answer.summary;
  }
  // Unit 1 is set answering=no and stays silent even to valid frames.
  SimUnit quiet(scenario, 1);
  EXPECT_FALSE(AnswerVex(quiet, testing::kVexStatusRequest, 0).reply);
  EXPECT_FALSE(AnswerVex(quiet, testing::VexCommand({0x01}), 0).command);
}

}  // namespace
}  // namespace kestra::sim
