// How kestra-status shows a working folder: a table for people, JSON for
// scripts. Pure functions of the loaded status and the time of showing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/folder_status.h"
#include "shared/working_folder.h"
#include "status/ups_status_record.h"

namespace kestra::status_view {

using working_folder::DayText;  // "yyyy-mm-dd"; "-" for 0
using working_folder::EventLine;
using working_folder::FolderStatus;
using working_folder::UnitRow;

// The agent's files hold single-byte text, which people write in UTF-8 or in
// Latin-1: a text that is valid UTF-8 is kept as it is, any other is read as
// Latin-1, so that every name shows as its writer meant and is valid UTF-8.
std::string Utf8Text(std::string_view text);

// "UPS-MIB", "vendor card", "VEX", "detecting".
std::string KindText(std::uint8_t deviceKind);

// "ok", "lost", or "not yet heard": the agent starts with an empty table, so
// a unit without a sign of life has not answered since the agent started,
// whatever its loss flag (raised at the unit's first turn) says.
std::string CommunicationText(const status::UpsStatusRecord& record);

// Whether the record's values are its unit's: only once the unit is
// classified and heard. Before that the row may still hold another unit's
// values (after a reload), or none (a first answer may classify a unit
// without values).
bool HasValues(const status::UpsStatusRecord& record);

// The raised status flags in words, e.g. {"on battery", "battery low"}.
std::vector<std::string> FlagWords(const status::UpsStatusRecord& record);


// A day number with the time as fraction as "yyyy-mm-dd hh:nn:ss"; "never"
// for 0, "invalid" for a value that names no time.
std::string StampText(double dayNumber);

// Why the agent cannot work with an IPList entry: it makes no folder for a
// name of its working folder's files, sends only to plain dotted IPv4 text and
// matches replies by that exact text. Empty when usable.
std::string AddressProblem(const std::string& address);

// After how long without a sign of life the agent counts a unit lost: 17.28 s
// per listed unit.
double LossAllowanceSeconds(std::size_t listedUnits);

// One row per unit under a header line, notes on unusable addresses, then
// the events; a banner first when the table is older than kStaleAfterSeconds.
std::string FormatTable(const FolderStatus& status, double now);

// One JSON object on one line.
std::string FormatJson(const FolderStatus& status, double now);

}  // namespace kestra::status_view
