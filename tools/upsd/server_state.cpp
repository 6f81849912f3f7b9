/*
 * Keeps the state shared by all connections: logins per unit, units in forced shutdown, and posted
 * commands tracked under random UUIDs until their agent takes the code. Tracking holds at most
 * kMaxTrackedCommands entries, dropping the one with the lowest order first. ForgetUnitsNotServed
 * prunes the state of units that left the lists and returns what it dropped, and
 * WithForcedShutdown marks forced units in a copy of a snapshot.
 */
#include "upsd/server_state.h"

#include <algorithm>
#include <cstdio>

namespace kestra::upsd {

std::size_t LoginCount(const ServerState& state, const UnitId& unit) {
  return static_cast<std::size_t>(
      std::count_if(state.logins.begin(), state.logins.end(), [&](const Login& login) { return login.unit == unit; }));
}

std::string TrackCommand(ServerState& state, TrackingState initial, const std::string& mailbox, const UnitId& unit) {
  // At the cap the entry with the lowest order, the earliest tracked, makes room before the new
  // one goes in.
  if (state.tracking.size() >= kMaxTrackedCommands) {
    const auto oldest = std::min_element(state.tracking.begin(), state.tracking.end(), [](const auto& a, const auto& b) {
      return a.second.order < b.second.order;
    });
    state.tracking.erase(oldest);
  }
  // A version 4 UUID: 122 random bits.
  const std::uint64_t high = (state.random() & ~0xF000ULL) | 0x4000ULL;
  const std::uint64_t low = (state.random() & ~(3ULL << 62)) | (2ULL << 62);
  // Thirty-six characters of the form 8-4-4-4-12 hexadecimal digits, plus the terminating null.
  char id[37];
  std::snprintf(id, sizeof id, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  // Only a pending command keeps its unit, so ForgetUnitsNotServed can fail it if the unit leaves
  // before the code is taken.
  state.tracking[id] = TrackedCommand{initial, mailbox, ++state.trackingOrder,
                                      initial == TrackingState::kPending ? unit : UnitId{}};
  return id;
}

void UpdateTracking(ServerState& state, const std::function<bool(const std::string&)>& taken) {
  for (auto& [id, command] : state.tracking) {
    // Success is final: the unit is cleared, so a later unit change no longer touches this
    // command.
    if (command.state == TrackingState::kPending && taken(command.mailbox)) {
      command.state = TrackingState::kSuccess;
      command.unit = UnitId{};
    }
  }
}

std::map<UnitId, ForgottenUnit> ForgetUnitsNotServed(ServerState& state, const std::set<UnitId>& served) {
  std::map<UnitId, ForgottenUnit> forgotten;
  std::erase_if(state.forcedShutdown, [&](const UnitId& unit) {
    if (served.contains(unit)) return false;
    forgotten[unit].forcedShutdown = true;
    return true;
  });
  std::erase_if(state.logins, [&](const Login& login) {
    if (served.contains(login.unit)) return false;
    forgotten[login.unit].logins.push_back(login);
    return true;
  });
  for (auto& [id, command] : state.tracking) {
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
      // FSD goes before any existing status, as "OL" becoming "FSD OL"; an empty status becomes
      // "FSD" alone.
      if (variable.name == "ups.status") variable.value = variable.value.empty() ? "FSD" : "FSD " + variable.value;
    }
  }
  return shown;
}

}  // namespace kestra::upsd
