// The working folders kestra-web serves and what it reads of them. A URL
// selects a folder, a unit and a day only by looking them up here: by the
// folder's name, by a listed unit's index, by a day found on disk.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/folder_status.h"
#include "shared/row_owners.h"
#include "shared/unit_view.h"
#include "shared/working_folder.h"

namespace kestra::web {

using working_folder::ListMeasurementDays;
using working_folder::MakeServedFolders;
using working_folder::MeasurementDay;
using working_folder::ServedFolder;


// One reading of a folder: its table, lists and latest events.
struct FolderReading {
  ServedFolder folder;
  bool up = false;                      // the table and lists could be read
  working_folder::ReadProblem problem;  // why not, when not up
  working_folder::FolderStatus status;
  // Whose values its rows hold, followed from the reading before it (see
  // ReadFolders); not followed, a unit being detected shows no values.
  unit_view::RowOwners owners;
};

// Reads each folder once, without waiting: a folder whose files a writer
// holds at that moment keeps its reading in `previous` (of the same folders,
// in their order) when that one was up, so its table's age grows; otherwise
// it is down with the cause. A folder read again follows its rows from its
// reading in `previous` (the timer reads every second, so a list reload is
// seen; see shared/row_owners.h); without one, its rows are not followed.
std::vector<FolderReading> ReadFolders(const std::vector<ServedFolder>& folders, std::size_t eventCount,
                                       const std::vector<FolderReading>& previous = {});

// Whole seconds since a unit's last sign of life at `now`; none before its first.
std::optional<double> WholeSecondsSinceHeard(const status::UpsStatusRecord& record, double now);

// Whole seconds since the agent last rewrote the folder's table at `now`;
// none without a table.
std::optional<double> WholeTableAgeSeconds(const FolderReading& reading, double now);

// True when the folder's table has not been rewritten for longer than the
// agent's period allows: its agent is stopped or hung.
bool IsStale(const FolderReading& reading, double now);

// The view of one of the reading's units at `now`: its values shown while
// they are its own, as the reading's rows were followed.
unit_view::UnitView ViewOf(const FolderReading& reading, const working_folder::UnitRow& unit, double now);

// The folder of that name, or nullptr.
const FolderReading* FindFolder(const std::vector<FolderReading>& readings, std::string_view name);

// The listed unit whose index is `indexText` in plain decimal, or nullptr.
const working_folder::UnitRow* FindUnit(const FolderReading& reading, std::string_view indexText);

// The event log that the agents of a data root share (LastEvent.Txt), and
// the served folders in that root.
struct RootLog {
  std::vector<std::string> folders;  // their names
  std::vector<std::string> lines;    // the last ones, oldest first
};

// The last `count` lines of each data root's log, in the order of the
// folders: each root's file read once, however many of its folders are served.
std::vector<RootLog> ReadRootLogs(const std::vector<ServedFolder>& folders, std::size_t count);

// Everything a reply is made from, read at one moment and never changed
// after: each reply takes one, so that its parts agree, and no reply reads
// the agents' tables, lists or event logs itself.
struct FoldersSnapshot {
  std::vector<FolderReading> readings;  // of the served folders, in their order
  std::vector<RootLog> rootLogs;
};

// The folders and their roots' logs with `eventCount` lines each, `previous`
// giving the readings that locked folders keep (see ReadFolders).
std::shared_ptr<const FoldersSnapshot> ReadSnapshot(const std::vector<ServedFolder>& folders, std::size_t eventCount,
                                                    const FoldersSnapshot* previous);

}  // namespace kestra::web
