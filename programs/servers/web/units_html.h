// The unit tables of the status page and of a unit's page as HTML: what the
// first load of a page holds and what its refresh swaps in, made in one place
// on the server. Every text from the agent's files is escaped here.
#pragma once

#include <string>
#include <vector>

#include "servers/web/served_folders.h"

namespace kestra::web {

// The summary (units per state, per folder and in all, and whether each
// folder's agent is writing its table), then one section per folder that
// folds open: its heading, then its table with the units in trouble first
// and the fine ones folded away, or why it cannot be read. A folder in
// trouble is open; the only folder of a site, or a folder of a few units,
// is open with all its rows. `now` is the local time as a day number.
std::string FoldersHtml(const std::vector<FolderReading>& readings, double now);

// The unit's row alone under the column headings.
std::string UnitNowHtml(const FolderReading& reading, const working_folder::UnitRow& unit, double now);

}  // namespace kestra::web
