/*
 * Builds a unit's identity with its address in lower case, so case variants compare equal, and
 * words it for the log.
 */
#include "servers/upsd/unit_id.h"

#include "servers/upsd/protocol_line.h"

namespace kestra::upsd {

UnitId MakeUnitId(std::string_view folder, std::string_view address) {
  return UnitId{std::string(folder), LowerWord(address)};
}

std::string Described(const UnitId& unit) { return unit.address + " in " + unit.folder; }

}  // namespace kestra::upsd
