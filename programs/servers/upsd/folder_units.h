// The units of the agents' working folders behind the protocol: each folder
// read once a Refresh with the readers every tool shares, each unit by its
// identity (folder and address) with its variables and commands, and
// commands put into their agents' mailboxes through kestra-cmd's locked
// write. A row's values are served only for the unit they were read from
// (shared/row_owners.h): a unit whose row does not hold its values yet is served
// from its own last reading, or stale. A unit's variables, description and
// commands are built again only when what they show changed
// (VariableInputs, its name and position), not at every reading: the agent
// rewrites every record at every poll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/folder_status.h"
#include "shared/row_owners.h"
#include "shared/server_log.h"
#include "platform/clock.h"
#include "servers/upsd/unit_access.h"
#include "servers/upsd/unit_variables.h"

namespace kestra::upsd {

// How a unit's variables are built: UnitVariables; tests count the calls.
using VariablesBuilder =
    std::function<std::vector<UpsVariable>(const status::UpsStatusRecord&, double, std::string_view)>;

class FolderUnits final : public UnitAccess {
 public:
  // Serves the units of `folders`, agents' working folders as given on the
  // command line (checked by the caller, e.g. with
  // working_folder::MakeServedFolders), at the times `clock` gives.
  // `version` is the serving program's, for VER and driver.version. Each
  // folder that cannot be read is one line on `log`. Nothing is read before
  // the first Refresh.
  FolderUnits(const std::vector<std::string>& folders, const platform::Clock& clock, std::string version,
              servers::ServerLog& log, VariablesBuilder buildVariables = UnitVariables);

  // A folder whose files are locked for the moment keeps its last reading;
  // one that cannot be read keeps its last units, all stale.
  bool Refresh() override;
  const ServerSnapshot& Snapshot() const override { return snapshot_; }
  PostAttempt TryPost(const UnitId& unit, std::string_view command) override;
  bool Taken(const std::string& mailbox) override;

 private:
  struct Folder {
    std::string path;  // ends with the separator
    working_folder::FolderStatus reading;
    std::optional<double> tableAgeSeconds;  // none when the table is missing or unreadable
    std::string error;                      // why the last read failed; empty after a good one
    unit_view::RowOwners owners{};
  };

  // Where a served unit is: snapshot_.units[i] is served_[i].
  struct ServedUnit {
    std::size_t folder = 0;
    const working_folder::UnitRow* row = nullptr;  // in folders_[folder].reading, rebuilt with each reading
    bool ownRow = false;  // the row holds the unit's values
    VariableInputs inputs;  // what its variables were built from
    std::optional<status::UpsStatusRecord> ownReading;  // its last values read in its own row
  };

  // `now` as a day number.
  void ReadFolder(Folder& folder, double now);
  // Whether the snapshot changed.
  bool BuildSnapshot(double now);
  // The unit's values as served, and whether they are stale; keeps its own
  // row's values as its own reading.
  status::UpsStatusRecord ValuesOf(ServedUnit& unit, const Folder& folder, double now, bool& stale);

  const platform::Clock& clock_;
  servers::ServerLog& log_;
  std::string version_;
  VariablesBuilder buildVariables_;
  std::vector<Folder> folders_;
  ServerSnapshot snapshot_;
  std::vector<ServedUnit> served_;
};

}  // namespace kestra::upsd
