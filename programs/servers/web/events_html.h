// The status page's latest events as HTML, made on the server as the unit
// tables are: the first load of the page holds them, with or without its
// script, and its refresh swaps in the same markup. Every text from the
// agent's files is escaped here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "servers/web/served_folders.h"

namespace kestra::web {

// The last `count` events of the folders' monthly event files (as read with
// each folder), newest first, each once: its date and time, its folder when
// more than one is served, its unit and its message.
std::string EventsHtml(const std::vector<FolderReading>& readings, std::size_t count);

}  // namespace kestra::web
