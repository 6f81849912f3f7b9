// What kestra-status shows: the status table of an agent's working folder
// with the units listed there, and the latest lines of the event log.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "status/ups_status_record.h"

namespace kestra::status_view {

struct UnitRow {
  std::size_t index = 0;
  std::string name;
  std::string address;
  status::UpsStatusRecord record;
};

struct FolderStatus {
  std::string folder;               // the working folder, ending with the separator
  std::vector<UnitRow> units;       // one per listed unit that has a record
  std::vector<std::string> events;  // the last lines of LastEvent.Txt, oldest first
};

enum class LoadOutcome {
  kOk,
  kBusy,    // a file is locked by a writer for the moment: try again
  kFailed,  // the error says why
};

// Loads `folder` (DataRoot + port) and up to `eventCount` lines of the data
// root's LastEvent.Txt. DisData.Dat is read under a shared lock, so a table
// the agent is writing is never seen half-written.
LoadOutcome LoadFolderStatus(const std::string& folder, std::size_t eventCount, FolderStatus& status,
                             std::string& error);

// LoadFolderStatus tried up to `attempts` times, `pause` apart, while a
// writer holds a file; kBusy with its error when it stayed held.
LoadOutcome LoadFolderStatusPatiently(const std::string& folder, std::size_t eventCount, FolderStatus& status,
                                      std::string& error, int attempts, std::chrono::milliseconds pause);

}  // namespace kestra::status_view
