/*
 * These tests cover the scenario text format and the queries made on it. ParseScenario turns
 * "unit" lines into named units with initial values and "at" lines into timed changes. ValuesAt
 * and ChangesBetween replay those changes for one unit, and AssignAddresses gives each unit a
 * loopback address. The fault cases fix the exact error texts, each naming its line. The last two
 * tests load the scenario files kept under the source tree, so editing those files can make them
 * fail.
 */
#include "devtools/sim/scenario.h"

#include <gtest/gtest.h>

#include "events/event_detection.h"

namespace kestra::sim {
namespace {

// The changes are written out of time order, and two of them fall on second 20. This lets the
// tests show that changes are sorted and that a "*" change reaches every unit.
constexpr const char* kText =
    "# two units\n"
    "unit a ups-mib 127.0.0.9 load=40 model=\"Big UPS\"  # trailing comment\n"
    "unit b vex charge=90\n"
    "\n"
    "at 40 * battery=low charge=20\n"
    "at 20 * input_voltage=0 output_source=battery\n"
    "at 20 b charge=70\n"
    "at 60.5 a answering=no\n";

// This fails the calling test on a parse error, but still returns whatever was parsed.
Scenario Parsed(const char* text) {
  Scenario scenario;
  std::string error;
  EXPECT_TRUE(ParseScenario(text, scenario, error)) << error;
  return scenario;
}

TEST(ScenarioTest, ReadsUnitsWithTheirKindsAddressesAndValues) {
  const Scenario scenario = Parsed(kText);
  ASSERT_EQ(scenario.units.size(), 2u);
  EXPECT_EQ(scenario.units[0].name, "a");
  EXPECT_EQ(scenario.units[0].kind, UnitKind::kUpsMib);
  EXPECT_EQ(scenario.units[0].address, "127.0.0.9");
  EXPECT_EQ(scenario.units[0].initial.load, 40);
  EXPECT_EQ(scenario.units[0].initial.model, "Big UPS");
  // No sysname is given on the line, so it comes from the defaults.
  EXPECT_EQ(scenario.units[0].initial.sysName, "Sim UPS Agent");
  EXPECT_EQ(scenario.units[1].kind, UnitKind::kVex);
  // A unit written without an address keeps an empty one until AssignAddresses fills it.
  EXPECT_EQ(scenario.units[1].address, "");
  EXPECT_EQ(scenario.units[1].initial.charge, 90);
  EXPECT_EQ(scenario.units[1].initial.inputVoltage, 230) << "defaults for what is not given";
}

TEST(ScenarioTest, ChangesApplyInTimeOrderFromTheirSecondOn) {
  const Scenario scenario = Parsed(kText);
  const struct {
    double second;
    std::uint16_t inputVoltage;
    std::uint8_t chargeOfB;
    std::uint8_t batteryOfA;
    bool aAnswering;
  } cases[] = {
      {0, 230, 90, kBatteryNormal, true},
      {19.99, 230, 90, kBatteryNormal, true},
      {20, 0, 70, kBatteryNormal, true},   // "*" first, then "b" of the same second
      {40, 0, 20, kBatteryLow, true},
      {60.5, 0, 20, kBatteryLow, false},
  };
  // A change takes effect from its own second on: at 19.99 the initial values still hold, and at
  // 20 both changes of that second have applied.
  for (const auto& c : cases) {
    EXPECT_EQ(ValuesAt(scenario, 0, c.second).inputVoltage, c.inputVoltage) << c.second;
    EXPECT_EQ(ValuesAt(scenario, 1, c.second).charge, c.chargeOfB) << c.second;
    EXPECT_EQ(ValuesAt(scenario, 0, c.second).batteryStatus, c.batteryOfA) << c.second;
    EXPECT_EQ(ValuesAt(scenario, 0, c.second).answering, c.aAnswering) << c.second;
  }
  // Unit a never sets charge, so it keeps the default of 100.
  EXPECT_EQ(ValuesAt(scenario, 0, 20).charge, 100) << "a change for b leaves a alone";
}

TEST(ScenarioTest, ChangesBetweenGivesWhatFellDueInTheInterval) {
  const Scenario scenario = Parsed(kText);
  // The interval leaves out its start and includes its end. From 19 to 40 it yields the "*" change
  // at 20, then b's change at 20, then the change at 40.
  const std::vector<const Change*> due = ChangesBetween(scenario, 19, 40);
  ASSERT_EQ(due.size(), 3u);
  EXPECT_EQ(ChangeText(*due[0]), "at 20 * input_voltage=0 output_source=battery");
  EXPECT_EQ(ChangeText(*due[2]), "at 40 * battery=low charge=20");
  // The changes at 20 are at the interval's start and so are left out, and 39.9 stops short of 40.
  EXPECT_TRUE(ChangesBetween(scenario, 20, 39.9).empty());
}

TEST(ScenarioTest, TextValuesTakeQuotesAndByteEscapes) {
  // In the C++ source "\\x00" is the scenario text \x00, which the parser reads as one zero byte.
  // Likewise pa\\\\ss is the text pa\\ss, which is read as pa\ss.
  const Scenario scenario = Parsed("unit a ups-mib sysname=\"UPS Agent\\x00\" community=pa\\\\ss\n");
  // The length of 10 keeps the trailing zero byte, which a plain literal would cut off.
  EXPECT_EQ(scenario.units[0].initial.sysName, std::string("UPS Agent\0", 10));
  EXPECT_EQ(scenario.units[0].initial.community, "pa\\ss");
}

TEST(ScenarioTest, EveryKeyTakesItsValue) {
  const Scenario scenario = Parsed(
      "unit a vex input_voltage=1 output_voltage=2 input_frequency=59.9 output_frequency=3 load=4 charge=5 "
      "runtime=6 temperature=-7 output_source=bypass battery=depleted alarms=8 config_voltage=9 model=m "
      "sysname=s community=c answering=no test_seconds=10 vex_aux=11 vex_bypass=12 vex_flag1=13 vex_flag8=14\n");
  UnitValues expected;
  expected.inputVoltage = 1;
  expected.outputVoltage = 2;
  // Frequencies are kept in tenths, so 59.9 becomes 599 and 3 becomes 30.
  expected.inputFrequency = 599;
  expected.outputFrequency = 30;
  expected.load = 4;
  expected.charge = 5;
  expected.runtime = 6;
  expected.temperature = -7;
  expected.outputSource = kSourceBypass;
  expected.batteryStatus = kBatteryDepleted;
  expected.alarms = 8;
  expected.configVoltage = 9;
  // Strings, not literals: GCC 12 sees a false overlap in a literal's copy.
  expected.model = std::string("m");
  expected.sysName = std::string("s");
  expected.community = std::string("c");
  expected.answering = false;
  expected.testSeconds = 10;
  // vex_aux and vex_bypass fill indexes 0 and 1, and vex_flagN fills index N + 1: flag1 goes to 2
  // and flag8 goes to 9.
  expected.vexStatus[0] = 11;
  expected.vexStatus[1] = 12;
  expected.vexStatus[2] = 13;
  expected.vexStatus[9] = 14;
  EXPECT_EQ(scenario.units[0].initial, expected);
}

TEST(ScenarioTest, FaultsAreNamedWithTheirLine) {
  // "*" stands for every unit in an "at" line, so it is reported as a name already taken. A
  // negative second or a missing key=value gets the same usage text as a second that is not a
  // number.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "no units (a line \"unit NAME KIND\" is needed)"},
      {"unit a ups-mib\nunit a vex\n", "line 2: unit name \"a\" is taken"},
      {"unit * vex\n", "line 1: unit name \"*\" is taken"},
      {"unit a toaster\n", "line 1: unknown unit kind \"toaster\" (ups-mib, vendor-card, plain-snmp, vex)"},
      {"unit a vex\n", nullptr},
      {"unit a\n", "line 1: expected: unit NAME KIND [ADDRESS] [key=value ...]"},
      {"unit a vex colour=red\n", "line 1: unknown key \"colour\""},
      {"unit a vex charge=101\n", "line 1: bad value \"101\" for charge"},
      {"unit a vex output_source=mains\n", "line 1: bad value \"mains\" for output_source"},
      {"unit a vex input_frequency=5x\n", "line 1: bad value \"5x\" for input_frequency"},
      {"unit a vex sysname=\\x4\n", "line 1: bad value \"\\x4\" for sysname"},
      {"unit a vex load\n", "line 1: \"load\" is not a loopback address (127.x.x.x)"},
      {"unit a vex 127.0.0.2 load\n", "line 1: expected key=value, found \"load\""},
      {"unit a vex\nat 5 b load=1\n", "line 2: no unit \"b\" declared above"},
      {"unit a vex\nat soon a load=1\n", "line 2: expected: at SECONDS UNIT|* key=value ..."},
      {"unit a vex\nat -1 a load=1\n", "line 2: expected: at SECONDS UNIT|* key=value ..."},
      {"unit a vex\nat 5 a\n", "line 2: expected: at SECONDS UNIT|* key=value ..."},
      {"unit a vex model=\"x\n", "line 1: unclosed quote"},
      {"units a vex\n", "line 1: unknown statement \"units\" (unit, at)"},
  };
  for (const auto& c : cases) {
    Scenario scenario;
    std::string error;
    EXPECT_EQ(ParseScenario(c.text, scenario, error), c.error == nullptr) << c.text;
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error) << c.text;
    }
  }
}

TEST(ScenarioTest, AddressesComeFromTheCommandLineTheScenarioOrTheDefaults) {
  Scenario scenario = Parsed("unit a vex\nunit b vex 127.0.0.9\nunit c vex\n");
  std::string error;
  Scenario defaults = scenario;
  // Default addresses follow each unit's position, 127.0.0.(2 + index), so c at index 2 gets .4
  // even though .3 is free. A unit's own address is kept.
  ASSERT_TRUE(AssignAddresses(defaults, {}, error)) << error;
  EXPECT_EQ(defaults.units[0].address, "127.0.0.2");
  EXPECT_EQ(defaults.units[1].address, "127.0.0.9");
  EXPECT_EQ(defaults.units[2].address, "127.0.0.4");

  Scenario given = scenario;
  ASSERT_TRUE(AssignAddresses(given, {"127.1.2.3", "127.1.2.4", "127.1.2.5"}, error)) << error;
  EXPECT_EQ(given.units[1].address, "127.1.2.4");
}

TEST(ScenarioTest, OnlyDistinctLoopbackAddressesAreTaken) {
  const struct {
    std::vector<std::string> addresses;
    const char* error;
  } cases[] = {
      {{"127.0.0.2"}, "1 addresses given for 2 units"},
      {{"10.0.0.2", "127.0.0.3"}, "unit a: \"10.0.0.2\" is not a loopback address (127.x.x.x)"},
      {{"127.0.0.2", "localhost"}, "unit b: \"localhost\" is not a loopback address (127.x.x.x)"},
      {{"127.0.0.2", "127.0.0.2"}, "unit b: address 127.0.0.2 is used by another unit"},
  };
  // Each case fails on its first fault. There must be exactly one address per unit, and the units
  // are checked in order for a loopback address that no earlier unit uses.
  for (const auto& c : cases) {
    Scenario scenario = Parsed("unit a vex\nunit b ups-mib\n");
    std::string error;
    EXPECT_FALSE(AssignAddresses(scenario, c.addresses, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(ScenarioTest, TheShippedDemoScenarioLoads) {
  Scenario scenario;
  std::string error;
  ASSERT_TRUE(LoadScenario(KESTRA_SOURCE_DIR "/programs/devtools/sim/scenarios/demo.scn", scenario, error)) << error;
  ASSERT_TRUE(AssignAddresses(scenario, {}, error)) << error;
  ASSERT_EQ(scenario.units.size(), 4u);
  EXPECT_EQ(ValuesAt(scenario, 0, 30).outputSource, kSourceBattery);
  EXPECT_EQ(ValuesAt(scenario, 0, 70).outputSource, kSourceNormal);
  // The card's silence outlasts the agent's allowance for four listed units
  // and a visit more, so the demo shows it reported lost and back.
  const double silenceNeeded = 4 * events::kLossAllowancePerUnitMs / 1000 + 2 * 4;
  double silent = 0;
  // The card, unit 2, is sampled once per second from 0 to 599, and each second it does not answer
  // is counted.
  for (int second = 0; second < 600; ++second) silent += ValuesAt(scenario, 2, second).answering ? 0 : 1;
  EXPECT_GE(silent, silenceNeeded);
  // The card must answer again by the end of the run.
  EXPECT_TRUE(ValuesAt(scenario, 2, 599).answering);
}

TEST(ScenarioTest, TheShippedRehearsalScenarioHoldsStillUntilSteered) {
  Scenario scenario;
  std::string error;
  ASSERT_TRUE(LoadScenario(KESTRA_SOURCE_DIR "/programs/devtools/sim/scenarios/rehearsal.scn", scenario, error)) << error;
  ASSERT_EQ(scenario.units.size(), 2u);
  // This scenario has units but no timed changes, so its values change only through control
  // commands.
  EXPECT_TRUE(scenario.changes.empty());
}

}  // namespace
}  // namespace kestra::sim
