// The unit tables of the status page and of a unit's page as HTML: what the
// first load of a page holds and what its refresh swaps in, made in one place
// on the server. Every text from the agent's files is escaped here.
#pragma once

#include <string>
#include <vector>

#include "web/served_folders.h"

namespace kestra::web {

// One section per folder: a heading, then its table, or why it cannot be read.
std::string FoldersHtml(const std::vector<FolderReading>& readings);

// The unit's row alone under the column headings.
std::string UnitNowHtml(const FolderReading& reading, const working_folder::UnitRow& unit);

}  // namespace kestra::web
