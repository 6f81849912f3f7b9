/*
 * Decides a unit's states from its UnitView with an ordered rule table. StatesOf sets one bitset
 * bit per matching rule, Urgency picks the lowest set bit for sorting, and StateCounts tallies
 * bitsets per folder and across folders. A bit's position is its rule's position in kRules, so
 * that order drives sorting, summary columns and filter keys alike.
 */
#include "servers/web/unit_states.h"

#include <iterator>

namespace kestra::web {
namespace {

using unit_view::Communication;
using unit_view::UnitView;

// Only the low, on-battery and other-alarm rules require Answering(); battery due applies whatever
// the communication.
constexpr UnitStateRule kRules[] = {
    {"silent", "Silent", "communication lost: the unit does not answer",
     [](const UnitView& u) { return u.communication == Communication::kLost; }},
    {"detecting", "Being detected", "not yet heard, or the agent is finding out what kind of unit answers",
     [](const UnitView& u) {
       return u.communication == Communication::kDetecting || u.communication == Communication::kNotYetHeard;
     }},
    {"low", "Battery low", "the battery is low: the load will lose power soon",
     [](const UnitView& u) { return u.Answering() && u.batteryLow; }},
    {"battery", "On battery", "utility power has failed: the unit runs from its battery",
     [](const UnitView& u) { return u.Answering() && u.onBattery; }},
    {"due", "Battery due", "the battery's replacement date has passed", [](const UnitView& u) { return u.batteryDue; }},
    {"other", "Other alarms", "output off, on bypass, or a vendor alarm",
     [](const UnitView& u) { return u.Answering() && u.otherAlarms; }},
};
// A rule added or removed without changing kUnitStates fails to compile here.
static_assert(std::size(kRules) == kUnitStates);

}  // namespace

std::span<const UnitStateRule, kUnitStates> UnitStateRules() { return kRules; }

UnitStates StatesOf(const UnitView& unit) {
  UnitStates states;
  for (std::size_t s = 0; s < kUnitStates; ++s) states[s] = kRules[s].applies(unit);
  return states;
}

// Example: a unit both low (bit 2) and due (bit 4) gives 2; no bits set gives kUnitStates.
std::size_t Urgency(UnitStates states) {
  std::size_t s = 0;
  while (s < kUnitStates && !states[s]) ++s;
  return s;
}

// A unit in several states counts once in each, so the entries of `in` may sum past `units`.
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

StateCounts CountStates(const FolderReading& reading, double now) {
  StateCounts counts;
  for (const working_folder::UnitRow& unit : reading.status.units) counts.Add(StatesOf(ViewOf(reading, unit, now)));
  return counts;
}

}  // namespace kestra::web
