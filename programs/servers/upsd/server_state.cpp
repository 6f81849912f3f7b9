/*
 * Pure functions over ServerState: counting logins per unit, issuing and following tracking
 * identifiers, dropping what is kept for units no longer served, and adding FSD to a snapshot.
 * Tracked commands are kept by identifier and ordered by trackingOrder, so once
 * kMaxTrackedCommands is reached the oldest one gives way to the new one.
 */
#include "servers/upsd/server_state.h"

#include <algorithm>
#include <array>

namespace kestra::upsd {

std::size_t LoginCount(const ServerState& state, const UnitId& unit) {
  return static_cast<std::size_t>(
      std::count_if(state.logins.begin(), state.logins.end(), [&](const Login& login) { return login.unit == unit; }));
}

std::string TrackCommand(ServerState& state, TrackingState initial, const std::string& mailbox, const UnitId& unit) {
  if (state.tracking.size() >= kMaxTrackedCommands) {
    // The map is keyed by identifier, so the oldest entry is found by a linear search on order;
    // evicting it first keeps the size at most kMaxTrackedCommands.
    const auto oldest = std::min_element(state.tracking.begin(), state.tracking.end(), [](const auto& a, const auto& b) {
      return a.second.order < b.second.order;
    });
    state.tracking.erase(oldest);
  }
  // A version 4 UUID (RFC 9562): 122 random bits, the version in the high
  // half of byte 6, the variant in the top bits of byte 8.
  std::array<std::uint8_t, 16> bytes{};
  state.randomBytes(bytes);
  // e.g. byte 6 of 0xAB becomes 0x4B, and byte 8 of 0xFF becomes 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string id;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give hex groups of 8-4-4-4-12 digits, 36 characters in
    // all.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[bytes[i] >> 4];
    id += kHex[bytes[i] & 0x0F];
  }
  // The unit is kept only for a pending command; a command that starts as failed stores an empty
  // UnitId.
  state.tracking[id] = TrackedCommand{initial, mailbox, ++state.trackingOrder,
                                      initial == TrackingState::kPending ? unit : UnitId{}};
  return id;
}

void UpdateTracking(ServerState& state, const std::function<bool(const std::string&)>& taken) {
  for (auto& [id, command] : state.tracking) {
    if (command.state == TrackingState::kPending && taken(command.mailbox)) {
      command.state = TrackingState::kSuccess;
      // Once the command is done its unit is cleared, so only pending commands carry one.
      command.unit = UnitId{};
    }
  }
}

std::map<UnitId, ForgottenUnit> ForgetUnitsNotServed(ServerState& state, const std::set<UnitId>& served) {
  std::map<UnitId, ForgottenUnit> forgotten;
  std::erase_if(state.forcedShutdown, [&](const UnitId& unit) {
    if (served.contains(unit)) return false;
    // Both the FSD and the logins are grouped under the same unit key, so one log line per unit
    // can name them both.
    forgotten[unit].forcedShutdown = true;
    return true;
  });
  std::erase_if(state.logins, [&](const Login& login) {
    if (served.contains(login.unit)) return false;
    forgotten[login.unit].logins.push_back(login);
    return true;
  });
  for (auto& [id, command] : state.tracking) {
    // Only pending commands can fail here; finished ones keep their outcome.
    if (command.state != TrackingState::kPending || served.contains(command.unit)) continue;
    command.state = TrackingState::kFailed;  // its unit left the lists before the agent took the code
    command.unit = UnitId{};
  }
  return forgotten;
}

ServerSnapshot WithForcedShutdown(const ServerSnapshot& snapshot, const std::set<UnitId>& forced) {
  ServerSnapshot shown = snapshot;
  for (ServedUps& ups : shown.units) {
    if (!forced.contains(ups.unit)) continue;
    for (UpsVariable& variable : ups.variables) {
      // "OL" becomes "FSD OL" and an empty status becomes "FSD"; a unit with no ups.status
      // variable gets nothing added.
      if (variable.name == "ups.status") variable.value = variable.value.empty() ? "FSD" : "FSD " + variable.value;
    }
  }
  return shown;
}

}  // namespace kestra::upsd
