// A unit's protocol variables from its status record: pure functions of the
// record, the time and the age of the folder's table, through the unit's
// view (shared/unit_view.h) that every program shows. Names, types and
// descriptions follow the protocol's variable list; values are those that
// kestra-status shows. The record given is the unit's own: the caller
// follows which rows hold whose values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "status/ups_status_record.h"
#include "servers/upsd/command_handler.h"

namespace kestra::upsd {

// The serving program, as driver.name and VER give it.
inline constexpr char kServerName[] = "kestra-upsd";

// ups.status: OL or OB, then LB, RB (the battery replacement date has
// passed), BYPASS and OFF, in the order the protocol's servers write them.
// FSD is the server's to add. `now` is a day number.
std::string UpsStatusText(const status::UpsStatusRecord& record, double now);

// Whether the unit's values are stale: not current as its view has it (its
// communication is lost, it was never heard, or its folder's DisData.Dat is
// no longer rewritten or missing: `tableAgeSeconds` none). A unit being
// detected again after a list reload (DeviceKind 0, heard before) keeps its
// values and is not stale.
bool IsStale(const status::UpsStatusRecord& record, std::optional<double> tableAgeSeconds);

// The variables of the unit, by name. A unit never heard has no measured
// values, and a value the unit has not given yet (an SNMP unit's
// battery.runtime before its first short poll) is left out, never served
// as 0; a battery replacement date that is not set is left out;
// ups.test.result is there while a test runs. `version` is the serving
// program's.
std::vector<UpsVariable> UnitVariables(const status::UpsStatusRecord& record, double now, std::string_view version);

}  // namespace kestra::upsd
