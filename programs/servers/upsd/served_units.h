// The units as clients see them, from what the unit access read: each named
// for the protocol (ups_names.h) by the name it keeps, each change of a
// unit's ups.status logged once, and what the server kept for a unit that
// left the lists (its forced shutdown, its logins) dropped with one line
// naming the clients that were logged in to it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "servers/upsd/command_handler.h"
#include "shared/server_log.h"
#include "servers/upsd/server_state.h"
#include "servers/upsd/ups_names.h"

namespace kestra::upsd {

class ServedUnits {
 public:
  ServedUnits(const std::vector<PinnedName>& pinned, servers::ServerLog& log) : names_(pinned), log_(log) {}

  // Takes a new reading of the units (UnitAccess::Snapshot); drops from
  // `state` what it keeps for units no longer in it.
  void Update(const ServerSnapshot& read, ServerState& state);

  // The units of the last Update, named.
  const ServerSnapshot& named() const { return named_; }

 private:
  void LogStatusChanges();
  void LogUnitsGone(const ServerSnapshot& before, const std::set<UnitId>& served,
                    const std::map<UnitId, ForgottenUnit>& forgotten);

  UpsNameBook names_;
  servers::ServerLog& log_;
  ServerSnapshot named_;
  std::map<UnitId, std::string> loggedStatus_;  // ups.status, or "data stale"
};

}  // namespace kestra::upsd
