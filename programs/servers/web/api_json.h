// The JSON of /api/...: what the page shows, for scripts too. Texts from the
// agent's files are given as UTF-8 the way kestra-status gives them.
#pragma once

#include <string>
#include <vector>

#include "servers/web/measurements.h"
#include "servers/web/served_folders.h"

namespace kestra::web {

// {"folders":[{"folder","up","error","cause","table_age_seconds","stale","counts":{"units","fine",...per state},
//   "units":[{...one row as kestra-status shows it...,"states":[...]}]}]}
// "cause" is why a folder is not up, by working_folder::CauseKey; null when up.
// `now` is the local time as a day number.
std::string UnitsJson(const std::vector<FolderReading>& readings, double now);

// {"logs":[{"folders":[...],"lines":[...]}], "folders":[{"folder","events":[{"time","unit","message"}]}]}:
// the latest lines of the event log of each data root, with the served
// folders that share it, and the latest events of each folder's monthly
// event files (as read with the folder), oldest first.
std::string EventsJson(const std::vector<FolderReading>& readings, const std::vector<RootLog>& logs);

// {"folder","index","name","address","days":["yyyymmdd",...]}
std::string DaysJson(const FolderReading& reading, const working_folder::UnitRow& unit,
                     const std::vector<MeasurementDay>& days);

// {"day","lines","time":[...],"input_voltage":[...],...}
std::string SeriesJson(const std::string& day, const MeasurementSeries& series);

}  // namespace kestra::web
