// What the server remembers across connections: the users, who is logged in
// to which unit, the units a primary forced to shut down, and the commands
// whose progress a client follows (TRACKING), each kept by unit identity
// (unit_id.h), never by a name. Plain data and pure functions: the sessions
// change it, the server keeps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/process.h"
#include "servers/upsd/command_handler.h"
#include "servers/upsd/users_file.h"

namespace kestra::upsd {

struct Login {
  std::uint64_t client = 0;  // the connection's number
  UnitId unit;
  std::string address;  // the client's address, for LIST CLIENT
  std::string user;     // for the log
};

enum class TrackingState { kPending, kSuccess, kFailed };

struct TrackedCommand {
  TrackingState state = TrackingState::kPending;
  std::string mailbox;  // what UnitAccess::Taken watches while pending
  std::uint64_t order = 0;
  UnitId unit;  // while pending
};

// The most commands followed at once; the oldest is forgotten beyond it.
inline constexpr std::size_t kMaxTrackedCommands = 1024;

struct ServerState {
  Users users;
  std::vector<Login> logins;
  std::set<UnitId> forcedShutdown;  // units that a primary set FSD on
  std::map<std::string, TrackedCommand, std::less<>> tracking;  // by identifier
  std::uint64_t trackingOrder = 0;
  // Where tracking identifiers come from: the system's random source; a
  // fixed sequence in tests.
  std::function<void(std::span<std::uint8_t>)> randomBytes = platform::FillFromSystemRandom;
};

std::size_t LoginCount(const ServerState& state, const UnitId& unit);

// Follows a new command for `unit` in `state` and gives its identifier, a
// random UUID in capitals as the protocol's servers write it, each drawn
// afresh from the system's random source: no identifier tells another.
std::string TrackCommand(ServerState& state, TrackingState initial, const std::string& mailbox,
                         const UnitId& unit = {});

// A pending command becomes a success once `taken` says its mailbox was read.
void UpdateTracking(ServerState& state, const std::function<bool(const std::string&)>& taken);

// What `state` kept for a unit that is no longer served.
struct ForgottenUnit {
  bool forcedShutdown = false;
  std::vector<Login> logins;  // ended
};

// Drops what `state` keeps for every unit that `served` does not hold: its
// forced shutdown and logins (given back, by unit, for the log); a command
// still pending for it fails.
std::map<UnitId, ForgottenUnit> ForgetUnitsNotServed(ServerState& state, const std::set<UnitId>& served);

// `snapshot` with "FSD" first in the ups.status of every unit in `forced`.
ServerSnapshot WithForcedShutdown(const ServerSnapshot& snapshot, const std::set<UnitId>& forced);

}  // namespace kestra::upsd
