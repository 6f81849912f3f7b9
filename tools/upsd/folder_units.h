// The units of the agents' working folders behind the protocol: each folder
// read once a Refresh with the readers every tool shares, the units named
// by the naming rule (ups_names.h), their variables and commands, and
// commands put into their agents' mailboxes through kestra-cmd's locked
// write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/folder_status.h"
#include "common/server_log.h"
#include "platform/clock.h"
#include "upsd/unit_access.h"

namespace kestra::upsd {

class FolderUnits final : public UnitAccess {
 public:
  // Serves the units of `folders`, agents' working folders as given on the
  // command line (checked by the caller, e.g. with
  // working_folder::MakeServedFolders), at the times `clock` gives.
  // `version` is the serving program's, for VER and driver.version. Each
  // change of a unit's ups.status, and a folder that cannot be read, is one
  // line on `log`. Nothing is read before the first Refresh.
  FolderUnits(const std::vector<std::string>& folders, const platform::Clock& clock, std::string version,
              servers::ServerLog& log);

  // A folder whose files are locked for the moment keeps its last reading;
  // one that cannot be read keeps its last units, all stale.
  void Refresh() override;
  const ServerSnapshot& Snapshot() const override { return snapshot_; }
  PostAttempt TryPost(std::string_view ups, std::string_view command) override;
  bool Taken(const std::string& mailbox) override;

 private:
  struct Folder {
    std::string path;  // ends with the separator
    working_folder::FolderStatus reading;
    std::optional<double> tableAgeSeconds;  // none when the table is missing or unreadable
    std::string error;                      // why the last read failed; empty after a good one
  };

  // Where a served unit is: snapshot_.units[i] is served_[i].
  struct ServedUnit {
    std::size_t folder = 0;
    const working_folder::UnitRow* row = nullptr;  // in folders_[folder].reading, rebuilt with each reading
  };

  // `now` as a day number.
  void ReadFolder(Folder& folder, double now);
  void BuildSnapshot(double now);
  void LogStatusChanges();

  const platform::Clock& clock_;
  servers::ServerLog& log_;
  std::string version_;
  std::vector<Folder> folders_;
  ServerSnapshot snapshot_;
  std::vector<ServedUnit> served_;
  std::map<std::string, std::string> loggedStatus_;  // by protocol name: ups.status, or "data stale"
};

}  // namespace kestra::upsd
