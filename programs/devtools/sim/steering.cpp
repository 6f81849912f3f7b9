/*
 * Turns one control-socket command into a scenario Change. The text is bounded, stripped of one
 * line ending and checked as printable, then split at its first space into a unit (or the
 * all-units name) and the rest. A named action is expanded into its key=value assignments before
 * ParseUnitChange reads the line as it would read a scenario's line.
 */
#include "devtools/sim/steering.h"

namespace kestra::sim {
namespace {

// Each action as the scenario keys it sets. A unit is seen on battery when
// its input fails while its output stays up, and low when its charge is then
// below 28 percent (a VEX unit tells both with its flags, which follow).
struct SteeringAction {
  std::string_view name;
  std::string_view assignments;
};
// One table serves both the expansion in ParseSteering and the list that SteeringActions gives.
constexpr SteeringAction kActions[] = {
    {"on-battery", "input_voltage=0 input_frequency=0 output_source=battery"},
    {"battery-low", "charge=20 runtime=4 battery=low"},
    {"power-back", "input_voltage=230 input_frequency=50 output_source=normal battery=normal"},
    {"silent", "answering=no"},
    {"answering", "answering=yes"},
};

// Only bytes 0x20 to 0x7E pass, so a tab fails. A byte above 0x7F fails whether char is signed (it
// is below ' ') or unsigned (it is above '~').
bool Printable(std::string_view text) {
  for (char c : text) {
    if (c < ' ' || c > '~') return false;
  }
  return true;
}

std::string UnitNames(const Scenario& scenario) {
  std::string names;
  for (const UnitSpec& unit : scenario.units) names += (names.empty() ? "" : ", ") + unit.name;
  return names;
}

// The all-units name is accepted whatever units the scenario lists.
bool KnownUnit(std::string_view name, const Scenario& scenario) {
  if (name == kAllUnits) return true;
  for (const UnitSpec& unit : scenario.units) {
    if (unit.name == name) return true;
  }
  return false;
}

}  // namespace

std::string SteeringActions() {
  std::string names;
  for (const SteeringAction& action : kActions) names += (names.empty() ? "" : ", ") + std::string(action.name);
  return names;
}

bool ParseSteering(std::string_view text, const Scenario& scenario, Change& change, std::string& error) {
  // The size is checked before any line ending is stripped, so the limit counts a trailing "\r\n"
  // too.
  if (text.size() > kMaxSteeringBytes) {
    error = "a command has at most " + std::to_string(kMaxSteeringBytes) + " bytes";
    return false;
  }
  // At most one ending is removed, "\n" and then "\r": "ups3 silent\r\n" becomes "ups3 silent",
  // but "ups3 silent\n\n" keeps a "\n" and fails the printable check.
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (!Printable(text)) {
    error = "a command is one line of printable ASCII";
    return false;
  }
  // The text is split at the first space only, so "ups3  silent" leaves " silent" as the rest,
  // which matches no action.
  const std::size_t blank = text.find(' ');
  const std::string_view unit = text.substr(0, blank);
  const std::string_view rest = blank == std::string_view::npos ? "" : text.substr(blank + 1);
  if (unit.empty() || rest.empty()) {
    error = "expected: UNIT|* ACTION (" + SteeringActions() + ") or UNIT|* key=value ...";
    return false;
  }
  if (!KnownUnit(unit, scenario)) {
    error = "no unit \"" + std::string(unit) + "\" in the scenario (" + UnitNames(scenario) + ", or * for all)";
    return false;
  }
  std::string line(text);
  // A rest without '=' must be an action name. With an '=' in it, the line goes on unchanged, e.g.
  // "ups3 charge=20".
  if (rest.find('=') == std::string_view::npos) {
    const SteeringAction* found = nullptr;
    for (const SteeringAction& action : kActions) {
      if (action.name == rest) found = &action;
    }
    if (found == nullptr) {
      error = "unknown action \"" + std::string(rest) + "\" (" + SteeringActions() + ", or key=value ...)";
      return false;
    }
    // The action's assignments replace the rest: "* on-battery" becomes "* input_voltage=0
    // input_frequency=0 output_source=battery".
    line = std::string(unit) + " " + std::string(found->assignments);
  }
  if (!ParseUnitChange(line, scenario, change, error)) return false;
  // The change is marked only after ParseUnitChange has accepted the line.
  change.steered = true;
  return true;
}

}  // namespace kestra::sim
