/*
 * Tests for turning a unit's status record into protocol variables, the ups.status words, the
 * staleness check, the key that decides when variables must be rebuilt, and the unit commands.
 * Most tests start from FullRecord and change a few fields, then compare whole variable lists as
 * text through Listed. The key tests change each byte of an encoded record, decode it, and require
 * that any inputs comparing equal under InputsOfVariables give the same variables. The command
 * tests check name-to-code mapping and the commands offered for each device kind.
 */
#include "servers/upsd/unit_variables.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>

#include "servers/upsd/unit_commands.h"

namespace kestra::upsd {
namespace {

using status::UpsStatusRecord;

// Times are days with a fractional part, so 1.0 / 86400 is one second and the .5 is midday.
constexpr double kNow = 46509.5;  // 2027-05-02 12:00:00

// A unit heard a second ago with every field of its record set.
UpsStatusRecord FullRecord() {
  UpsStatusRecord r;
  // The comma operator chains the assignments, so one statement sets several fields.
  r.InputVoltage = 229, r.OutputVoltage = 231, r.BatteryRuntime = 2700, r.OutputLoad = 35, r.BatteryCharge = 96;
  r.InputFrequency = 50, r.OutputFrequency = 49, r.BatteryTemperature = 28;
  r.OnBattery = 1, r.BatteryLow = 1, r.OnBypass = 1, r.OutputOff = 1, r.TestInProgress = 1;
  r.DeviceKind = status::kKindUpsMibAgent;
  // BatteryDate is one day before kNow, so the battery is due and RB appears in ups.status.
  r.BatteryDate = 46508;  // 2027-05-01: passed
  r.LastHeard = kNow - 1.0 / 86400;
  return r;
}

// Each variable becomes one line, so a single string comparison also checks the order of the list.
std::string Listed(const std::vector<UpsVariable>& variables) {
  std::string text;
  for (const UpsVariable& v : variables) text += v.name + " = " + v.value + " | " + v.type + " | " + v.description + "\n";
  return text;
}

TEST(UpsdUnitVariables, AFullRecordGivesEveryVariableByName) {
  // The expected list is sorted by name. TestInProgress shows as "In progress" in ups.test.result,
  // and the five set flags give five status words.
  EXPECT_EQ(Listed(UnitVariables(FullRecord(), kNow, "1.4.2")),
            "battery.charge = 96 | NUMBER | Battery charge (percent of full)\n"
            "battery.date.maintenance = 2027-05-01 | STRING:32 | Battery next change or maintenance date\n"
            "battery.runtime = 2700 | NUMBER | Battery runtime (seconds)\n"
            "battery.temperature = 28 | NUMBER | Battery temperature (degrees C)\n"
            "device.type = ups | STRING:32 | Device type (ups, pdu, scd, psu, ats)\n"
            "driver.name = kestra-upsd | NUMBER | Driver name\n"
            "driver.version = 1.4.2 | NUMBER | Driver version\n"
            "input.frequency = 50 | NUMBER | Input line frequency (Hz)\n"
            "input.voltage = 229 | NUMBER | Input voltage (V)\n"
            "output.frequency = 49 | NUMBER | Output frequency (Hz)\n"
            "output.voltage = 231 | NUMBER | Output voltage (V)\n"
            "ups.load = 35 | NUMBER | Load on UPS (percent of full)\n"
            "ups.status = OB LB RB BYPASS OFF | STRING:32 | UPS status\n"
            "ups.test.result = In progress | STRING:16 | Results of last self test\n");
}

// An SNMP unit's run time comes from every fifth poll alone: before that
// poll, the record's 0 was never given by the unit and must not be served.
TEST(UpsdUnitVariables, ARunTimeNotGivenYetIsLeftOutNotServedAsZero) {
  // served is nullopt where battery.runtime must be left out, and a string where it must be served
  // with that value.
  const struct {
    std::uint8_t kind;
    std::uint8_t snmpPolls;   // SnmpPollCount: polls sent
    std::uint16_t runtime;
    std::optional<std::string> served;
  } cases[] = {
      {status::kKindUpsMibAgent, 1, 0, std::nullopt},      // first full poll answered
      {status::kKindUpsMibAgent, 5, 0, std::nullopt},      // the short poll just sent
      {status::kKindEnterpriseCard, 4, 0, std::nullopt},
      {status::kKindUpsMibAgent, 6, 0, "0"},               // the short poll answered: 0 is the unit's
      {status::kKindUpsMibAgent, 2, 2700, "2700"},         // a value is a value (after the count wrapped)
      {status::kKindVex, 0, 0, "0"},                       // every VEX report carries it
      {status::kKindUnknown, 3, 0, std::nullopt},          // being detected after a reload
  };
  for (const auto& c : cases) {
    UpsStatusRecord r = FullRecord();
    // Only the kind, the poll count and the runtime change, so any difference in the result comes
    // from them.
    r.DeviceKind = c.kind, r.SnmpPollCount = c.snmpPolls, r.BatteryRuntime = c.runtime;
    std::optional<std::string> served;
    // served stays nullopt when no battery.runtime variable appears in the list.
    for (const UpsVariable& v : UnitVariables(r, kNow, "1")) {
      if (v.name == "battery.runtime") served = v.value;
    }
    // The int casts make the uint8_t fields print as numbers, not as characters.
    EXPECT_EQ(served, c.served) << int(c.kind) << " after " << int(c.snmpPolls) << " polls, " << c.runtime;
  }
}

TEST(UpsdUnitVariables, LeavesOutWhatTheUnitNeverGave) {
  // The expected output shows what each zeroed field removes: no battery date drops
  // battery.date.maintenance and RB, no test drops ups.test.result, and LastHeard 0 drops every
  // measured value. ups.status and the driver variables remain.
  UpsStatusRecord r = FullRecord();
  r.BatteryDate = 0;
  r.TestInProgress = 0;
  r.LastHeard = 0;
  EXPECT_EQ(Listed(UnitVariables(r, kNow, "1.4.2")),
            "device.type = ups | STRING:32 | Device type (ups, pdu, scd, psu, ats)\n"
            "driver.name = kestra-upsd | NUMBER | Driver name\n"
            "driver.version = 1.4.2 | NUMBER | Driver version\n"
            "ups.status = OB LB BYPASS OFF | STRING:32 | UPS status\n");
}

TEST(UpsdUnitVariables, StatusWordsInTheProtocolsOrder) {
  // This with starts from a default record, so each case shows only the words its own changes add
  // to the plain "OL".
  const auto with = [](auto change) {
    UpsStatusRecord r;
    change(r);
    return UpsStatusText(r, kNow);
  };
  // BatteryDate 46509 is due at kNow (46509.5) and 46510 is not. The last case shows that
  // TestInProgress, StatusFlag3 and CommLost add no status word.
  const struct {
    std::string status;
    const char* expected;
  } cases[] = {
      {with([](UpsStatusRecord&) {}), "OL"},
      {with([](UpsStatusRecord& r) { r.OnBattery = 1; }), "OB"},
      {with([](UpsStatusRecord& r) { r.OnBattery = 1, r.BatteryLow = 1; }), "OB LB"},
      {with([](UpsStatusRecord& r) { r.BatteryLow = 1; }), "OL LB"},
      {with([](UpsStatusRecord& r) { r.BatteryDate = 46509; }), "OL RB"},  // due from the date's first moment
      {with([](UpsStatusRecord& r) { r.BatteryDate = 46510; }), "OL"},
      {with([](UpsStatusRecord& r) { r.OnBypass = 1; }), "OL BYPASS"},
      {with([](UpsStatusRecord& r) { r.OutputOff = 1; }), "OL OFF"},
      {with([](UpsStatusRecord& r) { r.TestInProgress = 1, r.StatusFlag3 = 1, r.CommLost = 1; }), "OL"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status, c.expected);
}

TEST(UpsdUnitVariables, StaleWhenLostNeverHeardOrTheTableIsOld) {
  // Unlike the status test, this with starts from FullRecord, so every case is a heard unit unless
  // the change undoes that.
  const auto with = [](auto change) {
    UpsStatusRecord r = FullRecord();
    change(r);
    return r;
  };
  const UpsStatusRecord heard = FullRecord();
  const UpsStatusRecord detectedAgain = with([](UpsStatusRecord& r) { r.DeviceKind = status::kKindUnknown; });
  // tableAge is the age in seconds of the table the record came from, and nullopt means no table.
  // 5.0 is not stale and 5.5 is, so exactly 5 s still counts as fresh.
  const struct {
    const char* what;
    UpsStatusRecord record;
    std::optional<double> tableAge;
    bool stale;
  } cases[] = {
      {"heard, table fresh", heard, 1.0, false},
      {"table 5 s old", heard, 5.0, false},
      {"table older than 5 s", heard, 5.5, true},
      {"no table", heard, std::nullopt, true},
      {"communication lost", with([](UpsStatusRecord& r) { r.CommLost = 1, r.DeviceKind = 0; }), 1.0, true},
      {"never heard", with([](UpsStatusRecord& r) { r.LastHeard = 0, r.DeviceKind = 0; }), 1.0, true},
      {"detected again after a list reload", detectedAgain, 1.0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsStale(c.record, c.tableAge), c.stale) << c.what;
  // ...and keeps its values meanwhile.
  EXPECT_EQ(Listed(UnitVariables(detectedAgain, kNow, "1")), Listed(UnitVariables(heard, kNow, "1")));
}

// A server builds a unit's variables again only when their inputs changed:
// whatever byte of the record differs, at whatever time, equal inputs must
// give equal variables. Every byte of the record's image set to a few values
// around the edges that the variables read (the short poll's count, flags),
// for units of every state, at the time and around the battery date's first
// moment.
TEST(UpsdVariableInputs, EqualInputsGiveEqualVariables) {
  const auto with = [](auto change) {
    UpsStatusRecord r = FullRecord();
    change(r);
    return r;
  };
  // The four bases cover a full unit, a default never-heard record, an SNMP unit before its short
  // poll, and a VEX unit whose battery date is kNow's day.
  const UpsStatusRecord bases[] = {
      FullRecord(),
      UpsStatusRecord{},  // never heard
      with([](UpsStatusRecord& r) { r.BatteryRuntime = 0, r.SnmpPollCount = 3; }),  // no short poll yet
      with([](UpsStatusRecord& r) { r.DeviceKind = status::kKindVex, r.OnBattery = 0, r.BatteryDate = 46509; }),
  };
  // The times are kNow, the start of the previous day, one second after that, and the start of
  // kNow's day, which is the fourth base's battery date.
  const double times[] = {kNow, 46508.0, 46508.0 + 1.0 / 86400, 46509.0};
  // The values include 0, 1, 5, 6 and 7 around the short poll's count, and 0x80 and 0xFF for
  // top-bit and all-bits bytes.
  const std::uint8_t values[] = {0, 1, 5, 6, 7, 0x80, 0xFF};
  int compared = 0;
  for (const UpsStatusRecord& base : bases) {
    // The image starts zeroed, so bytes the encoder does not write are still deterministic.
    std::array<std::uint8_t, status::kRecordSize> image{};
    status::EncodeRecord(base, image);
    // For each base this gives one variant per byte and value, compared over all 16 time pairs.
    for (std::size_t at = 0; at < image.size(); ++at) {
      for (const std::uint8_t value : values) {
        std::array<std::uint8_t, status::kRecordSize> changed = image;
        changed[at] = value;
        const UpsStatusRecord variant = status::DecodeRecord(changed);
        for (const double then : times) {
          for (const double now : times) {
            // Pairs whose inputs differ are skipped, because only equal inputs promise equal
            // variables.
            if (!(InputsOfVariables(variant, then) == InputsOfVariables(base, now))) continue;
            ++compared;
            EXPECT_EQ(Listed(UnitVariables(variant, then, "1")), Listed(UnitVariables(base, now, "1")))
                << "byte " << at << " = " << int(value) << " at " << then << " against " << now;
          }
        }
      }
    }
  }
  // This guards against the loops passing without comparing anything, which would happen if equal
  // inputs were never found.
  EXPECT_GT(compared, 1000);
}

// What the agent rewrites at every poll leaves the inputs as they were; what
// the variables show from those fields does not.
TEST(UpsdVariableInputs, APollsStampAndCountAloneChangeNothing) {
  const auto with = [](auto change) {
    UpsStatusRecord r = FullRecord();
    change(r);
    return r;
  };
  // polled is the reference: a full record with a poll count of 7.
  const UpsStatusRecord polled = with([](UpsStatusRecord& r) { r.SnmpPollCount = 7; });
  const struct {
    const char* what;
    UpsStatusRecord record;
    double now;
    bool same;
  } cases[] = {
      {"heard a second later", with([](UpsStatusRecord& r) { r.LastHeard += 1.0 / 86400, r.SnmpPollCount = 7; }),
       kNow, true},
      {"polls counted on", with([](UpsStatusRecord& r) { r.SnmpPollCount = 200; }), kNow, true},
      {"the count wrapped, the short poll to come", with([](UpsStatusRecord& r) { r.SnmpPollCount = 3; }), kNow,
       false},
      {"a minute later", polled, kNow + 60.0 / 86400, true},
      {"never heard", with([](UpsStatusRecord& r) { r.LastHeard = 0; }), kNow, false},
      {"short poll not answered yet",
       with([](UpsStatusRecord& r) { r.BatteryRuntime = 0, r.SnmpPollCount = 5; }), kNow, false},
      {"a value", with([](UpsStatusRecord& r) { r.InputVoltage = 230; }), kNow, false},
      {"an event flag", with([](UpsStatusRecord& r) { r.StatusFlag4 = 1; }), kNow, false},
  };
  // Each case is compared with the reference's inputs at kNow, and same says whether they must be
  // equal.
  const VariableInputs before = InputsOfVariables(polled, kNow);
  for (const auto& c : cases) EXPECT_EQ(InputsOfVariables(c.record, c.now) == before, c.same) << c.what;
  // The time counts where ups.status shows it: a battery due from its date's first moment.
  const UpsStatusRecord due = with([](UpsStatusRecord& r) { r.BatteryDate = 46510; });
  // With BatteryDate 46510, the inputs at kNow and at exactly 46510.0 compare equal, and one
  // second after 46510.0 they differ.
  EXPECT_TRUE(InputsOfVariables(due, kNow) == InputsOfVariables(due, 46510.0));
  EXPECT_FALSE(InputsOfVariables(due, kNow) == InputsOfVariables(due, 46510.0 + 1.0 / 86400));
}

// Matching ignores case, as TEST.System.Start shows. test.battery.stop and calibrate.stop both map
// to 8, and unmapped or empty names give nullopt.
TEST(UpsdUnitCommands, MapsOnlyCommandsOfCertainMeaning) {
  const struct {
    const char* name;
    std::optional<std::uint8_t> code;
  } cases[] = {
      {"test.system.start", 5}, {"calibrate.start", 7},       {"test.battery.stop", 8},
      {"calibrate.stop", 8},    {"TEST.System.Start", 5},     {"test.battery.start", std::nullopt},
      {"shutdown.return", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(MailboxCode(c.name), c.code) << c.name;
}

TEST(UpsdUnitCommands, OffersWhatTheAgentSendsToTheUnitsKind) {
  // The commands are listed in the order UnitCommands must return them, since the check below
  // compares them by index.
  const std::vector<UpsCommand> all = {{"calibrate.start", "Start run time calibration"},
                                       {"calibrate.stop", "Stop run time calibration"},
                                       {"test.battery.stop", "Stop the battery test"},
                                       {"test.system.start", "Start a system test"}};
  const struct {
    std::uint8_t kind;
    std::vector<UpsCommand> offered;
  } cases[] = {
      {status::kKindUnknown, {}},
      {status::kKindVex, all},
      {status::kKindEnterpriseCard, all},
      {status::kKindUpsMibAgent, all},
  };
  for (const auto& c : cases) {
    const std::vector<UpsCommand> offered = UnitCommands(c.kind);
    // ASSERT ends the case on a size mismatch before the loop indexes c.offered, and unsigned{}
    // prints the kind as a number.
    ASSERT_EQ(offered.size(), c.offered.size()) << unsigned{c.kind};
    for (std::size_t i = 0; i < offered.size(); ++i) {
      EXPECT_EQ(offered[i].name, c.offered[i].name);
      EXPECT_EQ(offered[i].description, c.offered[i].description);
    }
  }
}

}  // namespace
}  // namespace kestra::upsd
