#include "servers/web/unit_states.h"

#include <algorithm>
#include <string>

#include "shared/working_folder.h"
#include "shared/status_format.h"

namespace kestra::web {
namespace {

using status::UpsStatusRecord;

// Lost after it was heard: a unit not yet heard since the agent started is
// being detected, whatever its loss flag says.
bool Silent(const UpsStatusRecord& r, double) { return r.CommLost != 0 && r.LastHeard != 0.0; }

bool Detecting(const UpsStatusRecord& r, double now) {
  return !Silent(r, now) && (r.DeviceKind == status::kKindUnknown || r.LastHeard == 0.0);
}

// Answers, and as the unit that is listed: its flags are its own and current.
bool Answering(const UpsStatusRecord& r, double now) { return !Silent(r, now) && !Detecting(r, now); }

// Any raised flag but those with a state of their own and a self-test.
bool OtherAlarm(const UpsStatusRecord& r, double now) {
  if (!Answering(r, now)) return false;
  const std::vector<std::string> words = status_view::FlagWords(r);
  return std::any_of(words.begin(), words.end(), [](const std::string& word) {
    return word != "on battery" && word != "battery low" && word != "self-test";
  });
}

constexpr UnitStateRule kRules[] = {
    {"silent", "Silent", "communication lost: the unit does not answer", Silent},
    {"detecting", "Being detected", "not yet heard, or the agent is finding out what kind of unit answers", Detecting},
    {"low", "Battery low", "the battery is low: the load will lose power soon",
     [](const UpsStatusRecord& r, double now) { return Answering(r, now) && r.BatteryLow != 0; }},
    {"battery", "On battery", "utility power has failed: the unit runs from its battery",
     [](const UpsStatusRecord& r, double now) { return Answering(r, now) && r.OnBattery != 0; }},
    {"due", "Battery due", "the battery's replacement date has passed",
     [](const UpsStatusRecord& r, double now) { return working_folder::BatteryReplacementDue(r, now); }},
    {"other", "Other alarms", "output off, on bypass, or a vendor alarm", OtherAlarm},
};
static_assert(std::size(kRules) == kUnitStates);

}  // namespace

std::span<const UnitStateRule, kUnitStates> UnitStateRules() { return kRules; }

UnitStates StatesOf(const status::UpsStatusRecord& record, double now) {
  UnitStates states;
  for (std::size_t s = 0; s < kUnitStates; ++s) states[s] = kRules[s].applies(record, now);
  return states;
}

std::size_t Urgency(UnitStates states) {
  std::size_t s = 0;
  while (s < kUnitStates && !states[s]) ++s;
  return s;
}

void StateCounts::Add(UnitStates states) {
  ++units;
  if (states.none()) ++fine;
  for (std::size_t s = 0; s < kUnitStates; ++s) in[s] += states[s];
}

void StateCounts::Add(const StateCounts& other) {
  units += other.units;
  fine += other.fine;
  for (std::size_t s = 0; s < kUnitStates; ++s) in[s] += other.in[s];
}

StateCounts CountStates(const std::vector<working_folder::UnitRow>& units, double now) {
  StateCounts counts;
  for (const working_folder::UnitRow& unit : units) counts.Add(StatesOf(unit.record, now));
  return counts;
}

}  // namespace kestra::web
