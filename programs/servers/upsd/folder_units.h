// The units of the agents' working folders behind the protocol: each folder
// read once a Refresh with the readers every tool shares, each unit by its
// identity (folder and address) with its variables and commands, and
// commands put into their agents' mailboxes through kestra-cmd's locked
// write. A row's values are served only for the unit they were read from
// (shared/row_owners.h): a unit whose row does not hold its values yet is served
// from its own last reading, or stale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared/folder_status.h"
#include "shared/row_owners.h"
#include "shared/server_log.h"
#include "platform/clock.h"
#include "servers/upsd/unit_access.h"

namespace kestra::upsd {

class FolderUnits final : public UnitAccess {
 public:
  // Serves the units of `folders`, agents' working folders as given on the
  // command line (checked by the caller, e.g. with
  // working_folder::MakeServedFolders), at the times `clock` gives.
  // `version` is the serving program's, for VER and driver.version. Each
  // folder that cannot be read is one line on `log`. Nothing is read before
  // the first Refresh.
  FolderUnits(const std::vector<std::string>& folders, const platform::Clock& clock, std::string version,
              servers::ServerLog& log);

  // A folder whose files are locked for the moment keeps its last reading;
  // one that cannot be read keeps its last units, all stale.
  void Refresh() override;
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
  };

  // `now` as a day number.
  void ReadFolder(Folder& folder, double now);
  void BuildSnapshot(double now);
  // The unit's values as served, and whether they are stale.
  const status::UpsStatusRecord& ValuesOf(const UnitId& unit, const working_folder::UnitRow& row, bool ownRow,
                                          const Folder& folder, double now, bool& stale);

  const platform::Clock& clock_;
  servers::ServerLog& log_;
  std::string version_;
  std::vector<Folder> folders_;
  ServerSnapshot snapshot_;
  std::vector<ServedUnit> served_;
  std::map<UnitId, status::UpsStatusRecord> ownReadings_;  // each listed unit's last values read in its own row
};

}  // namespace kestra::upsd
