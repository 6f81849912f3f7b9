// How kestra-status shows a working folder: a table for people, JSON for
// scripts. Pure functions of the loaded status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "status/ups_status_record.h"
#include "status_view/folder_status.h"

namespace kestra::status_view {

// "UPS-MIB", "vendor card", "VEX", "detecting".
std::string KindText(std::uint8_t deviceKind);

// "ok", "lost" or "waiting" (never heard from).
std::string CommunicationText(const status::UpsStatusRecord& record);

// The raised status flags in words, e.g. {"on battery", "battery low"}.
std::vector<std::string> FlagWords(const status::UpsStatusRecord& record);

// A day number as "yyyy-mm-dd"; "-" for 0.
std::string DayText(std::uint16_t dayNumber);

// A day number with the time as fraction as "yyyy-mm-dd hh:nn:ss"; "never"
// for 0, "invalid" for a value that names no time.
std::string StampText(double dayNumber);

// One row per unit under a header line, then the events.
std::string FormatTable(const FolderStatus& status);

// One JSON object on one line.
std::string FormatJson(const FolderStatus& status);

}  // namespace kestra::status_view
