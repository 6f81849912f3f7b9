// How kestra-status shows a working folder: a table for people, JSON for
// scripts, each unit as its view (shared/unit_view.h) in the shared words.
// Pure functions of the loaded status and the time of showing. A one-shot
// reader cannot tell whether a list reload put another unit in a row, so a
// unit being detected shows no values.
#pragma once

#include <string>

#include "shared/folder_status.h"

namespace kestra::status_view {

using working_folder::EventLine;
using working_folder::FolderStatus;
using working_folder::UnitRow;

// Why the agent cannot work with an IPList entry: it makes no folder for a
// name of its working folder's files, sends only to plain dotted IPv4 text and
// matches replies by that exact text. Empty when usable.
std::string AddressProblem(const std::string& address);

// One row per unit under a header line, notes on unusable addresses, then
// the events; a banner first when the table is stale (working_folder::TableIsStale).
std::string FormatTable(const FolderStatus& status, double now);

// One JSON object on one line.
std::string FormatJson(const FolderStatus& status, double now);

}  // namespace kestra::status_view
