// /metrics: the served folders in the Prometheus text exposition format,
// through prometheus-cpp's metric model and text serializer.
#pragma once

#include <string>
#include <vector>

#include "web/served_folders.h"

namespace kestra::web {

// Every listed unit's gauges, labelled folder, index, name and address, and
// kestra_folder_up per folder. `now` is the local time as a day number, for
// the seconds since a unit was last heard.
std::string MetricsText(const std::vector<FolderReading>& readings, double now);

// Keeps freed memory in the process's heap rather than handing it back to
// the system after each reply: a scrape's text of 64 units is some 200 KB,
// and giving it back and taking it again costs more than the text itself.
// The server's threads share one heap, so that what is kept is kept once.
void KeepMemoryBetweenReplies();

}  // namespace kestra::web
