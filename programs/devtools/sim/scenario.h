// A simulation scenario: the units, their values from the start, and timed
// changes. The line format is described in programs/devtools/sim/README.md.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestra::sim {

// How a unit speaks, and for SNMP units how its sysName ends, which decides
// how the agent classifies it.
enum class UnitKind {
  kUpsMib,      // UPS-MIB agent, sysName ending in "S Agent"
  kVendorCard,  // the vendor's card, sysName ending in "velmora"
  kPlainSnmp,   // UPS-MIB agent whose sysName ends in neither
  kVex,         // VEX protocol unit on UDP 2601
};

const char* UnitKindName(UnitKind kind);
bool IsSnmp(UnitKind kind);

// RFC 1628 upsOutputSource values.
enum OutputSource : std::uint8_t {
  kSourceOther = 1, kSourceNone = 2, kSourceNormal = 3, kSourceBypass = 4,
  kSourceBattery = 5, kSourceBooster = 6, kSourceReducer = 7,
};

// RFC 1628 upsBatteryStatus values.
enum BatteryStatus : std::uint8_t {
  kBatteryUnknown = 1, kBatteryNormal = 2, kBatteryLow = 3, kBatteryDepleted = 4,
};

// VEX report status bytes 16 to 25: aux, bypass, then flags 1 to 8.
inline constexpr std::size_t kVexStatusBytes = 10;

// What a unit reports, in the units a person reads them.
struct UnitValues {
  std::uint16_t inputVoltage = 230;     // volts
  std::uint16_t outputVoltage = 230;    // volts
  std::uint16_t inputFrequency = 500;   // tenths of a hertz
  std::uint16_t outputFrequency = 500;  // tenths of a hertz
  std::uint8_t load = 35;               // percent
  std::uint8_t charge = 100;            // percent
  std::uint16_t runtime = 45;           // minutes
  std::int32_t temperature = 28;        // degrees Celsius
  std::uint8_t outputSource = kSourceNormal;
  std::uint8_t batteryStatus = kBatteryNormal;
  std::uint32_t alarms = 0;
  std::uint16_t configVoltage = 230;    // volts
  std::string model = "Sim UPS 1500";
  std::string sysName;
  std::string community = "public";
  bool answering = true;
  std::uint32_t testSeconds = 10;       // how long a started self-test runs
  // VEX status bytes given by the scenario; the others follow the state.
  std::array<std::optional<std::uint8_t>, kVexStatusBytes> vexStatus{};

  bool operator==(const UnitValues&) const = default;
};

struct Assignment {
  std::string key;
  std::string value;
};

// Sets one value; false with a reason for an unknown key or a bad value.
bool ApplyAssignment(UnitValues& values, const Assignment& assignment, std::string& error);

struct UnitSpec {
  std::string name;
  UnitKind kind = UnitKind::kUpsMib;
  std::string address;  // empty: given when the simulator starts
  UnitValues initial;
};

inline constexpr std::string_view kAllUnits = "*";

// Values that hold for one unit (or all, "*") from `second` on.
struct Change {
  double second = 0;
  std::string unit;
  std::vector<Assignment> assignments;
  bool steered = false;  // given by a control command while the simulator runs
};

struct Scenario {
  std::vector<UnitSpec> units;
  std::vector<Change> changes;  // by time; changes of the same second in file order
};

// Parses a scenario text; false with "line N: reason" for the first fault.
bool ParseScenario(std::string_view text, Scenario& scenario, std::string& error);

// Parses "UNIT|* key=value ..." (an `at` line without its time) into the
// unit and assignments of `change`; false with a reason.
bool ParseUnitChange(std::string_view text, const Scenario& scenario, Change& change, std::string& error);

// Reads and parses a scenario file.
bool LoadScenario(const std::string& path, Scenario& scenario, std::string& error);

// Gives every unit its address: `addresses` in order when not empty (one per
// unit at least), else the address the scenario gives, else 127.0.0.2, .3, ...
// in unit order. Only loopback addresses are taken, each for one unit.
bool AssignAddresses(Scenario& scenario, const std::vector<std::string>& addresses, std::string& error);

// Whether `text` is a dotted IPv4 address in 127.0.0.0/8.
bool IsLoopbackAddress(std::string_view text);

// A unit's values at `second` after the start.
UnitValues ValuesAt(const Scenario& scenario, std::size_t unit, double second);

// The changes that fall due after `from` and no later than `to`.
std::vector<const Change*> ChangesBetween(const Scenario& scenario, double from, double to);

// "at 20 ups1 input_voltage=0 output_source=battery", for logs.
std::string ChangeText(const Change& change);

}  // namespace kestra::sim
