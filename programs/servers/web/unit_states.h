// What the status page sorts, counts and filters units by. A unit is fine,
// or in one or more of the states below; a folder's summary counts them.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <span>
#include <vector>

#include "servers/web/served_folders.h"
#include "shared/unit_view.h"

namespace kestra::web {

struct UnitStateRule {
  const char* key;      // in the rows' data-states and the page's filter
  const char* heading;  // the summary's column
  const char* meaning;  // the column heading's title
  bool (*applies)(const unit_view::UnitView& unit);
};

inline constexpr std::size_t kUnitStates = 6;
using UnitStates = std::bitset<kUnitStates>;

// The states, most pressing first: silent (lost), being detected (or not
// yet heard), battery low, on battery, battery due (kestra-upsd's RB), other
// alarms. Only a unit that answers as itself counts as on battery, battery
// low or alarmed: a silent unit's flags are its last values, and a unit
// being detected may hold another's.
std::span<const UnitStateRule, kUnitStates> UnitStateRules();

// The states of a unit; none for a fine unit.
UnitStates StatesOf(const unit_view::UnitView& unit);

// The position of the most pressing state, kUnitStates for a fine unit:
// units in trouble sort before the rest by it.
std::size_t Urgency(UnitStates states);

struct StateCounts {
  std::size_t units = 0;
  std::size_t fine = 0;
  std::array<std::size_t, kUnitStates> in{};  // units in each state

  void Add(UnitStates states);
  void Add(const StateCounts& other);
};

// The states of the reading's units at `now` (a day number), counted.
StateCounts CountStates(const FolderReading& reading, double now);

}  // namespace kestra::web
