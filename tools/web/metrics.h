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

}  // namespace kestra::web
