/*
 * Parses a scenario text of "unit" and "at" lines into units with initial values and a list of
 * timed changes, and answers what values a unit has at a given second. Each line is split into
 * words, dispatched on its first word, and every key=value is tried on scratch values through the
 * kKeys table before it is stored, so later replays through ApplyAssignment cannot fail.
 * AssignAddresses runs after parsing to fill in or override addresses and reject non-loopback or
 * shared ones. ValuesAt relies on the changes being sorted by second, which ParseScenario does.
 */
#include "devtools/sim/scenario.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "platform/files.h"
#include "platform/folder_access.h"
#include "platform/text_lines.h"
#include "platform/udp_endpoint.h"

namespace kestra::sim {
namespace {

constexpr std::uint32_t kLoopbackNet = 0x7F000000;  // 127.0.0.0/8
// A unit without an address gets this plus its index, so the third unit (index 2) gets 127.0.0.4.
constexpr std::uint32_t kFirstDefaultAddress = 0x7F000002;  // 127.0.0.2

struct NamedKind {
  std::string_view name;
  UnitKind value;
};
constexpr NamedKind kKinds[] = {{"ups-mib", UnitKind::kUpsMib},
                                {"vendor-card", UnitKind::kVendorCard},
                                {"plain-snmp", UnitKind::kPlainSnmp},
                                {"vex", UnitKind::kVex}};

struct NamedByte {
  std::string_view name;
  std::uint8_t value;
};
constexpr NamedByte kOutputSources[] = {{"other", kSourceOther},     {"none", kSourceNone},
                                        {"normal", kSourceNormal},   {"bypass", kSourceBypass},
                                        {"battery", kSourceBattery}, {"booster", kSourceBooster},
                                        {"reducer", kSourceReducer}};
constexpr NamedByte kBatteryStates[] = {{"unknown", kBatteryUnknown}, {"normal", kBatteryNormal},
                                        {"low", kBatteryLow},         {"depleted", kBatteryDepleted}};

std::string DefaultSysName(UnitKind kind) {
  switch (kind) {
    case UnitKind::kUpsMib: return "Sim UPS Agent";
    case UnitKind::kVendorCard: return "sim-card velmora";
    case UnitKind::kPlainSnmp: return "sim-ups";
    // kVex falls out of the switch and gets an empty sysName.
    case UnitKind::kVex: break;
  }
  return "";
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& number, std::int64_t low, std::int64_t high) {
  std::int64_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high) return false;
  number = static_cast<Number>(parsed);
  return true;
}

bool ParseDecimal(std::string_view text, double& number, double low, double high) {
  double parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The negated comparison also rejects NaN, which from_chars accepts as "nan".
  if (error != std::errc() || end != text.data() + text.size() || !(parsed >= low && parsed <= high)) {
    return false;
  }
  number = parsed;
  return true;
}

// Hertz with a fraction ("49.9"), kept in tenths.
bool ParseTenths(std::string_view text, std::uint16_t& tenths) {
  double hertz = 0;
  if (!ParseDecimal(text, hertz, 0, 6553.5)) return false;
  // Rounded to the nearest tenth: "49.94" gives 499 and "49.96" gives 500. The upper bound 6553.5
  // gives 65535, the largest uint16.
  tenths = static_cast<std::uint16_t>(std::lround(hertz * 10));
  return true;
}

template <typename Table, typename Value>
bool ParseName(const Table& table, std::string_view text, Value& value) {
  for (const auto& entry : table) {
    if (entry.name == text) {
      value = entry.value;
      return true;
    }
  }
  return false;
}

// Text values take \xHH for any byte and \\ for a backslash.
bool Unescape(std::string_view text, std::string& out) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      result += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      result += '\\';
      i += 1;
    } else {
      unsigned byte = 0;
      // Needs 'x' and two more characters after the backslash: when "\x4" ends the text, i + 3
      // equals the size and the escape fails. A lone or unknown escape such as "\q" also fails.
      if (i + 3 >= text.size() || text[i + 1] != 'x') return false;
      const char* digits = text.data() + i + 2;
      // end must land two digits on, so "\x4g" reads only "4" and is rejected.
      const auto [end, error] = std::from_chars(digits, digits + 2, byte, 16);
      if (error != std::errc() || end != digits + 2) return false;
      result += static_cast<char>(byte);
      // This skips 'x' and the first digit; the loop's ++i then moves past the second.
      i += 3;
    }
  }
  // out is written only on success, so a rejected value leaves the field as it was.
  out = std::move(result);
  return true;
}

bool ParseYesNo(std::string_view text, bool& value) {
  if (text != "yes" && text != "no") return false;
  value = text == "yes";
  return true;
}

// A VEX status byte: a number, or "auto" to follow the unit's state.
template <std::size_t kIndex>
bool SetVexStatus(UnitValues& v, std::string_view text) {
  std::uint8_t byte = 0;
  if (text == "auto") {
    v.vexStatus[kIndex].reset();
  } else if (ParseNumber(text, byte, 0, 255)) {
    v.vexStatus[kIndex] = byte;
  } else {
    return false;
  }
  return true;
}

using Setter = bool (*)(UnitValues&, std::string_view);
struct KeySetter {
  std::string_view key;
  Setter set;
};

// Each setter writes its field only when the text parses, so a rejected value leaves the field
// unchanged. Lambdas without captures convert to the Setter function pointer, which keeps the
// table constexpr.
constexpr KeySetter kKeys[] = {
    {"input_voltage", [](UnitValues& v, std::string_view t) { return ParseNumber(t, v.inputVoltage, 0, 65535); }},
    {"output_voltage", [](UnitValues& v, std::string_view t) { return ParseNumber(t, v.outputVoltage, 0, 65535); }},
    {"input_frequency", [](UnitValues& v, std::string_view t) { return ParseTenths(t, v.inputFrequency); }},
    {"output_frequency", [](UnitValues& v, std::string_view t) { return ParseTenths(t, v.outputFrequency); }},
    {"load", [](UnitValues& v, std::string_view t) { return ParseNumber(t, v.load, 0, 255); }},
    {"charge", [](UnitValues& v, std::string_view t) { return ParseNumber(t, v.charge, 0, 100); }},
    {"runtime", [](UnitValues& v, std::string_view t) { return ParseNumber(t, v.runtime, 0, 65535); }},
    {"temperature", [](UnitValues& v, std::string_view t) { return ParseNumber(t, v.temperature, -273, 1000); }},
    {"output_source", [](UnitValues& v, std::string_view t) { return ParseName(kOutputSources, t, v.outputSource); }},
    {"battery", [](UnitValues& v, std::string_view t) { return ParseName(kBatteryStates, t, v.batteryStatus); }},
    {"alarms", [](UnitValues& v, std::string_view t) { return ParseNumber(t, v.alarms, 0, 0xFFFFFFFF); }},
    {"config_voltage", [](UnitValues& v, std::string_view t) { return ParseNumber(t, v.configVoltage, 0, 65535); }},
    {"model", [](UnitValues& v, std::string_view t) { return Unescape(t, v.model); }},
    {"sysname", [](UnitValues& v, std::string_view t) { return Unescape(t, v.sysName); }},
    {"community", [](UnitValues& v, std::string_view t) { return Unescape(t, v.community); }},
    {"answering", [](UnitValues& v, std::string_view t) { return ParseYesNo(t, v.answering); }},
    {"test_seconds", [](UnitValues& v, std::string_view t) { return ParseNumber(t, v.testSeconds, 0, 86400); }},
    {"vex_aux", SetVexStatus<0>},
    {"vex_bypass", SetVexStatus<1>},
    {"vex_flag1", SetVexStatus<2>},
    {"vex_flag2", SetVexStatus<3>},
    {"vex_flag3", SetVexStatus<4>},
    {"vex_flag4", SetVexStatus<5>},
    {"vex_flag5", SetVexStatus<6>},
    {"vex_flag6", SetVexStatus<7>},
    {"vex_flag7", SetVexStatus<8>},
    {"vex_flag8", SetVexStatus<9>},
};

const KeySetter* FindKey(std::string_view key) {
  for (const KeySetter& entry : kKeys) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// Splits a line into words at blanks; double quotes group blanks into a word
// and are dropped; "#" outside quotes starts a comment.
bool SplitWords(std::string_view line, std::vector<std::string>& words) {
  words.clear();
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char c : line) {
    // A '#' inside quotes is kept as text.
    if (!quoted && c == '#') break;
    if (c == '"') {
      // A quote toggles quoting and also marks a word, so "" alone yields an empty word and a"b c"
      // yields the single word ab c.
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      // A moved-from string is valid but unspecified; the clear below makes it empty again.
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return !quoted;
}

bool ParseAssignments(const std::vector<std::string>& words, std::size_t first,
                      std::vector<Assignment>& assignments, std::string& error) {
  // Each word is split at its first '=', so model=a=b sets model to "a=b".
  for (std::size_t i = first; i < words.size(); ++i) {
    const std::size_t equals = words[i].find('=');
    if (equals == std::string::npos) {
      error = "expected key=value, found \"" + words[i] + "\"";
      return false;
    }
    Assignment assignment{words[i].substr(0, equals), words[i].substr(equals + 1)};
    UnitValues scratch;
    // Applying to throwaway values checks the key and the value now, so each stored assignment is
    // known to apply later.
    if (!ApplyAssignment(scratch, assignment, error)) return false;
    assignments.push_back(std::move(assignment));
  }
  return true;
}

bool IsLoopback(std::string_view text, std::uint32_t& address) {
  return platform::ParseIpv4(text, address) && (address & 0xFF000000) == kLoopbackNet;
}

std::string NotLoopbackText(const std::string& address) {
  return "\"" + address + "\" is not a loopback address (127.x.x.x)";
}

std::string AddressText(std::uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF);
  return text;
}

const UnitSpec* FindUnit(const Scenario& scenario, std::string_view name) {
  for (const UnitSpec& unit : scenario.units) {
    if (unit.name == name) return &unit;
  }
  return nullptr;
}

bool ParseUnitLine(const std::vector<std::string>& words, Scenario& scenario, std::string& error) {
  UnitSpec unit;
  if (words.size() < 3) {
    error = "expected: unit NAME KIND [ADDRESS] [key=value ...]";
    return false;
  }
  unit.name = words[1];
  // Unit names must be unique, and kAllUnits is reserved for changes that address every unit.
  if (unit.name == kAllUnits || FindUnit(scenario, unit.name) != nullptr) {
    error = "unit name \"" + unit.name + "\" is taken";
    return false;
  }
  if (!ParseName(kKinds, words[2], unit.kind)) {
    error = "unknown unit kind \"" + words[2] + "\" (ups-mib, vendor-card, plain-snmp, vex)";
    return false;
  }
  std::size_t next = 3;
  // The fourth word is an address only when it has no '='; otherwise the assignments start there.
  if (next < words.size() && words[next].find('=') == std::string::npos) {
    std::uint32_t ignored = 0;
    unit.address = words[next++];
    if (!IsLoopback(unit.address, ignored)) {
      error = NotLoopbackText(unit.address);
      return false;
    }
  }
  // The default sysName is set before the assignments, so a sysname= key overrides it.
  unit.initial.sysName = DefaultSysName(unit.kind);
  std::vector<Assignment> assignments;
  if (!ParseAssignments(words, next, assignments, error)) return false;
  // No error can occur here, since ParseAssignments already applied each assignment to scratch
  // values.
  for (const Assignment& assignment : assignments) ApplyAssignment(unit.initial, assignment, error);
  scenario.units.push_back(std::move(unit));
  return true;
}

// The unit (or "*") at words[first] and the assignments after it.
bool ParseChangeWords(const std::vector<std::string>& words, std::size_t first, const Scenario& scenario,
                      Change& change, std::string& error) {
  change.unit = words[first];
  // Lines are parsed in order, so a change can only name units declared on earlier lines.
  if (change.unit != kAllUnits && FindUnit(scenario, change.unit) == nullptr) {
    error = "no unit \"" + change.unit + "\" declared above";
    return false;
  }
  return ParseAssignments(words, first + 1, change.assignments, error);
}

bool ParseAtLine(const std::vector<std::string>& words, Scenario& scenario, std::string& error) {
  Change change;
  // Needs the keyword, the second, a unit and at least one assignment. The second may have a
  // fraction and ranges from 0 to 1e9.
  if (words.size() < 4 || !ParseDecimal(words[1], change.second, 0, 1e9)) {
    error = "expected: at SECONDS UNIT|* key=value ...";
    return false;
  }
  if (!ParseChangeWords(words, 2, scenario, change, error)) return false;
  scenario.changes.push_back(std::move(change));
  return true;
}

bool ParseLine(std::string_view line, Scenario& scenario, std::string& error) {
  std::vector<std::string> words;
  if (!SplitWords(line, words)) {
    error = "unclosed quote";
    return false;
  }
  // Blank lines and comment-only lines give no words and are skipped.
  if (words.empty()) return true;
  if (words[0] == "unit") return ParseUnitLine(words, scenario, error);
  if (words[0] == "at") return ParseAtLine(words, scenario, error);
  error = "unknown statement \"" + words[0] + "\" (unit, at)";
  return false;
}

}  // namespace

const char* UnitKindName(UnitKind kind) {
  for (const NamedKind& entry : kKinds) {
    // name views a string literal, so data() is null-terminated.
    if (entry.value == kind) return entry.name.data();
  }
  return "";
}

bool IsSnmp(UnitKind kind) { return kind != UnitKind::kVex; }

bool ApplyAssignment(UnitValues& values, const Assignment& assignment, std::string& error) {
  const KeySetter* entry = FindKey(assignment.key);
  if (entry == nullptr) {
    error = "unknown key \"" + assignment.key + "\"";
    return false;
  }
  if (entry->set(values, assignment.value)) return true;
  error = "bad value \"" + assignment.value + "\" for " + assignment.key;
  return false;
}

bool ParseScenario(std::string_view text, Scenario& scenario, std::string& error) {
  // Parsing into a local scenario leaves the caller's scenario untouched when any line fails. Line
  // numbers in errors count from 1.
  Scenario parsed;
  const platform::TextLines lines = platform::ParseLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!ParseLine(lines[i], parsed, error)) {
      error = "line " + std::to_string(i + 1) + ": " + error;
      return false;
    }
  }
  if (parsed.units.empty()) {
    error = "no units (a line \"unit NAME KIND\" is needed)";
    return false;
  }
  // stable_sort keeps changes at the same second in file order, so the later line wins on replay:
  // "at 5 a load=10" then "at 5 a load=20" leaves 20.
  std::stable_sort(parsed.changes.begin(), parsed.changes.end(),
                   [](const Change& a, const Change& b) { return a.second < b.second; });
  scenario = std::move(parsed);
  return true;
}

bool ParseUnitChange(std::string_view text, const Scenario& scenario, Change& change, std::string& error) {
  std::vector<std::string> words;
  // Like an "at" line without its first two words: a unit or "*" and at least one assignment.
  if (!SplitWords(text, words) || words.size() < 2) {
    error = "expected: UNIT|* key=value ...";
    return false;
  }
  Change parsed;
  if (!ParseChangeWords(words, 0, scenario, parsed, error)) return false;
  change = std::move(parsed);
  return true;
}

bool LoadScenario(const std::string& path, Scenario& scenario, std::string& error) {
  std::string text;
  if (platform::ReadWholeFile(path, text) != platform::OpenStatus::kOk) {
    error = "cannot open the scenario file " + path + ": " + platform::WhyNotOpened(path);
    return false;
  }
  if (!ParseScenario(text, scenario, error)) {
    // The path is added in front of the line prefix from ParseScenario.
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool AssignAddresses(Scenario& scenario, const std::vector<std::string>& addresses, std::string& error) {
  // The given addresses must cover every unit, and extra ones are ignored. An empty list keeps the
  // unit-line addresses and defaults.
  if (!addresses.empty() && addresses.size() < scenario.units.size()) {
    error = std::to_string(addresses.size()) + " addresses given for " +
            std::to_string(scenario.units.size()) + " units";
    return false;
  }
  std::set<std::uint32_t> taken;
  for (std::size_t i = 0; i < scenario.units.size(); ++i) {
    UnitSpec& unit = scenario.units[i];
    if (!addresses.empty()) unit.address = addresses[i];
    // Defaults count by unit index, not by how many units lack an address: if unit 0 has its own
    // address, unit 1 still gets 127.0.0.3.
    if (unit.address.empty()) unit.address = AddressText(kFirstDefaultAddress + static_cast<std::uint32_t>(i));
    std::uint32_t address = 0;
    if (!IsLoopback(unit.address, address)) {
      error = "unit " + unit.name + ": " + NotLoopbackText(unit.address);
      return false;
    }
    // Duplicates are found by parsed value rather than by text.
    if (!taken.insert(address).second) {
      error = "unit " + unit.name + ": address " + unit.address + " is used by another unit";
      return false;
    }
  }
  return true;
}

bool IsLoopbackAddress(std::string_view text) {
  std::uint32_t ignored = 0;
  return IsLoopback(text, ignored);
}

UnitValues ValuesAt(const Scenario& scenario, std::size_t unit, double second) {
  // at() throws std::out_of_range for an index past the units.
  const UnitSpec& spec = scenario.units.at(unit);
  UnitValues values = spec.initial;
  std::string ignored;  // assignments were checked when parsed
  for (const Change& change : scenario.changes) {
    // Changes are sorted, so the first later change ends the replay. With changes at 5 and 10 and
    // second 7, only the one at 5 applies; one exactly at 7 would apply too.
    if (change.second > second) break;
    if (change.unit != kAllUnits && change.unit != spec.name) continue;
    for (const Assignment& assignment : change.assignments) ApplyAssignment(values, assignment, ignored);
  }
  return values;
}

std::vector<const Change*> ChangesBetween(const Scenario& scenario, double from, double to) {
  std::vector<const Change*> due;
  for (const Change& change : scenario.changes) {
    // The interval is half-open (from, to]: calls for (0, 1] then (1, 2] report each change once.
    // The pointers refer into scenario.changes and stay valid while that vector is unchanged.
    if (change.second > from && change.second <= to) due.push_back(&change);
  }
  return due;
}

std::string ChangeText(const Change& change) {
  char second[32];
  // %g prints 5 for 5.0 and 2.5 for 2.5, but keeps six significant digits, so 1234567 appears as
  // 1.23457e+06.
  std::snprintf(second, sizeof second, "%g", change.second);
  std::string text = std::string("at ") + second + " " + change.unit;
  for (const Assignment& assignment : change.assignments) text += " " + assignment.key + "=" + assignment.value;
  return text;
}

}  // namespace kestra::sim
