// One reading of an agent's working folder, as every tool takes it: the
// status table with the units listed there, and the latest lines of its
// monthly event files. Locked as common/working_folder.h says.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "shared/read_problem.h"
#include "status/ups_status_record.h"

namespace kestra::working_folder {

struct UnitRow {
  std::size_t index = 0;
  std::string name;
  std::string address;
  status::UpsStatusRecord record;
};

// One line of a monthly event file: name, separator, date-time, separator, message.
struct EventLine {
  std::string time;  // "yyyy-mm-dd hh:nn:ss"
  std::string unit;
  std::string message;
};

struct FolderStatus {
  std::string folder;             // the working folder, ending with the separator
  std::vector<UnitRow> units;     // one per listed unit that has a record
  bool ipListMissing = false;     // no IPList.txt: no units are listed
  double tableWritten = 0;        // DisData.Dat's last change, a day number; 0 when unknown
  std::size_t eventsAsked = 0;    // --events N
  std::vector<EventLine> events;  // the last lines of the monthly event files, oldest first
};

enum class LoadOutcome {
  kOk,
  kBusy,    // a file is locked by a writer for the moment: try again
  kFailed,  // the problem says why
};

// Loads `folder` (DataRoot + port) and up to `eventCount` lines of its
// monthly event files ("yyyymm.CSV", newest last). DisData.Dat is read under a shared lock, so a table the
// agent is writing is never seen half-written. Unless kOk, `problem` says
// why, by its real cause.
LoadOutcome LoadFolderStatus(const std::string& folder, std::size_t eventCount, FolderStatus& status,
                             ReadProblem& problem);

// A line of a monthly event file split into its fields. The separator is not
// stored anywhere the tool can read, so it is found around the date-time:
// the longest run of punctuation both before and after it (possibly none).
// False for a line without a date-time.
bool ParseEventLine(const std::string& line, EventLine& event);

// LoadFolderStatus tried up to `attempts` times, `pause` apart, while a
// writer holds a file; kBusy with a kLocked problem when it stayed held.
LoadOutcome LoadFolderStatusPatiently(const std::string& folder, std::size_t eventCount, FolderStatus& status,
                                      ReadProblem& problem, int attempts, std::chrono::milliseconds pause);

}  // namespace kestra::working_folder
