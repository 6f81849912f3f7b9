// The JSON of /api/...: what the page shows, for scripts too. Texts from the
// agent's files are given as UTF-8 the way kestra-status gives them.
#pragma once

#include <string>
#include <vector>

#include "web/measurements.h"
#include "web/served_folders.h"

namespace kestra::web {

// {"folders":[{"folder","up","error","table_age_seconds","stale","counts":{"units","fine",...per state},
//   "units":[{...one row as kestra-status shows it...,"states":[...]}]}]}
// `now` is the local time as a day number.
std::string UnitsJson(const std::vector<FolderReading>& readings, double now);

// {"logs":[{"folders":[...],"lines":[...]}], "months":[{"folder","file","lines"}]}:
// the latest lines of the event log of each data root, with the served
// folders that share it, and of each folder's latest monthly event file.
std::string EventsJson(const std::vector<FolderReading>& readings, std::size_t count);

// {"folder","index","name","address","days":["yyyymmdd",...]}
std::string DaysJson(const FolderReading& reading, const working_folder::UnitRow& unit,
                     const std::vector<MeasurementDay>& days);

// {"day","lines","time":[...],"input_voltage":[...],...}
std::string SeriesJson(const std::string& day, const MeasurementSeries& series);

}  // namespace kestra::web
