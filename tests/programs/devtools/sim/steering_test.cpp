/*
 * Tests ParseSteering, which turns one typed command line into a Change against a parsed Scenario,
 * here a scenario of two units, ups1 and vex1. Accepted commands are compared through ChangeText
 * at second 0 and must be marked steered. Refused ones must return false with the exact error
 * text, which lists the choices a user has.
 */
#include "devtools/sim/steering.h"

#include <gtest/gtest.h>

namespace kestra::sim {
namespace {

// The declaration order sets the order in which error texts list the units.
Scenario TwoUnits() {
  Scenario scenario;
  std::string error;
  EXPECT_TRUE(ParseScenario("unit ups1 ups-mib\nunit vex1 vex\n", scenario, error)) << error;
  return scenario;
}

TEST(SteeringTest, ActionsAndAssignmentsBecomeChangesOfTheNamedUnits) {
  // Named actions expand into fixed sets of assignments, and `*` addresses every unit. One
  // trailing LF or CRLF is accepted, and quotes around a value are removed.
  const struct {
    const char* command;
    const char* change;  // ChangeText of the parsed change, at second 0
  } cases[] = {
      {"ups1 on-battery", "at 0 ups1 input_voltage=0 input_frequency=0 output_source=battery"},
      {"vex1 battery-low", "at 0 vex1 charge=20 runtime=4 battery=low"},
      {"* power-back", "at 0 * input_voltage=230 input_frequency=50 output_source=normal battery=normal"},
      {"ups1 silent\n", "at 0 ups1 answering=no"},
      {"ups1 answering\r\n", "at 0 ups1 answering=yes"},
      {"vex1 load=80 charge=55", "at 0 vex1 load=80 charge=55"},
      {"ups1 model=\"Big UPS\"", "at 0 ups1 model=Big UPS"},
  };
  const Scenario scenario = TwoUnits();
  for (const auto& c : cases) {
    Change change;
    std::string error;
    ASSERT_TRUE(ParseSteering(c.command, scenario, change, error)) << c.command << ": " << error;
    EXPECT_EQ(ChangeText(change), c.change);
    EXPECT_TRUE(change.steered);
  }
}

TEST(SteeringTest, FaultsAreNamedWithTheChoices) {
  // The prefix plus kMaxSteeringBytes bytes of x exceeds the limit whatever its value.
  const std::string tooLong = "ups1 model=" + std::string(kMaxSteeringBytes, 'x');
  // An action word followed by anything is read as one unknown action, and a bare word after a
  // key=value is refused. Control bytes, embedded zeros, non-ASCII bytes and a second line all get
  // the same text.
  const struct {
    std::string command;
    std::string error;
  } cases[] = {
      {"", "expected: UNIT|* ACTION (on-battery, battery-low, power-back, silent, answering) or UNIT|* key=value ..."},
      {"ups1", "expected: UNIT|* ACTION (on-battery, battery-low, power-back, silent, answering) or UNIT|* key=value ..."},
      {"ups9 on-battery", "no unit \"ups9\" in the scenario (ups1, vex1, or * for all)"},
      {"ups1 fire", "unknown action \"fire\" (on-battery, battery-low, power-back, silent, answering, or key=value ...)"},
      {"ups1 on-battery now", "unknown action \"on-battery now\" (on-battery, battery-low, power-back, silent, answering, or key=value ...)"},
      {"ups1 charge=101", "bad value \"101\" for charge"},
      {"ups1 colour=red", "unknown key \"colour\""},
      {"ups1 load=5 silent", "expected key=value, found \"silent\""},
      {"ups1 on-battery\nvex1 on-battery", "a command is one line of printable ASCII"},
      {std::string("ups1 silent\0", 12), "a command is one line of printable ASCII"},
      {"ups1 model=\"caf\xc3\xa9\"", "a command is one line of printable ASCII"},
      {tooLong, "a command has at most 512 bytes"},
  };
  const Scenario scenario = TwoUnits();
  for (const auto& c : cases) {
    Change change;
    std::string error;
    EXPECT_FALSE(ParseSteering(c.command, scenario, change, error)) << c.command;
    EXPECT_EQ(error, c.error) << c.command;
  }
}

}  // namespace
}  // namespace kestra::sim
