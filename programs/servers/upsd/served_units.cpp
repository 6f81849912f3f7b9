/*
 * Keeps the last named reading of the units and logs what changed between readings. Update builds
 * one listing per read unit, asks the name book for one name each, and moves the old reading aside
 * before storing the new one. It then collects the unit identities now served and has the server
 * state drop what it kept for any other unit. Each unit of the old reading that is gone is logged
 * with what was dropped for it. Last, every unit's status is compared with the status remembered
 * from the previous call.
 */
#include "servers/upsd/served_units.h"

#include <algorithm>
#include <set>

namespace kestra::upsd {
namespace {

// A unit marked stale, or one with no ups.status variable, is logged with this text in place of a
// status.
constexpr char kStaleStatus[] = "data stale";

std::string StatusOf(const ServedUps& ups) {
  if (ups.stale) return kStaleStatus;
  const auto found = std::find_if(ups.variables.begin(), ups.variables.end(),
                                  [](const UpsVariable& v) { return v.name == "ups.status"; });
  return found == ups.variables.end() ? kStaleStatus : found->value;
}

// "; its forced shutdown (FSD) ends; clients logged in to it, now logged out: 127.0.0.1 (user upsmon)".
std::string ForgottenText(const ForgottenUnit& forgotten) {
  std::string text = forgotten.forcedShutdown ? "; its forced shutdown (FSD) ends" : "";
  if (forgotten.logins.empty()) return text;
  text += "; clients logged in to it, now logged out:";
  for (std::size_t i = 0; i < forgotten.logins.size(); ++i) {
    // The first login follows a single space and every later one follows ", ".
    text += (i == 0 ? " " : ", ") + forgotten.logins[i].address + " (user " + forgotten.logins[i].user + ")";
  }
  return text;
}

}  // namespace

void ServedUnits::Update(const ServerSnapshot& read, ServerState& state) {
  std::vector<ListedUnit> listed;
  // Each listing carries folder, index, display name and address, in the order of read.units,
  // because names[u] is then given to named_.units[u].
  for (const ServedUps& ups : read.units) listed.push_back({ups.unit.folder, ups.index, ups.displayName, ups.unit.address});
  const std::vector<std::string> names = names_.Name(listed);
  // The old reading is kept so that LogUnitsGone can still write the names of units that have
  // left, which have no new name.
  ServerSnapshot before = std::move(named_);
  named_ = read;
  std::set<UnitId> served;
  for (std::size_t u = 0; u < names.size(); ++u) {
    named_.units[u].name = names[u];
    served.insert(named_.units[u].unit);
  }
  // Forgetting runs before the gone units are logged, so each line can name the FSD and the logins
  // that were dropped for its unit.
  LogUnitsGone(before, served, ForgetUnitsNotServed(state, served));
  LogStatusChanges();
}

void ServedUnits::LogUnitsGone(const ServerSnapshot& before, const std::set<UnitId>& served,
                               const std::map<UnitId, ForgottenUnit>& forgotten) {
  for (const ServedUps& ups : before.units) {
    // Matching is by unit identity, so a unit that was only renamed is not logged as gone.
    if (served.contains(ups.unit)) continue;
    const auto kept = forgotten.find(ups.unit);
    log_.Write(ups.name + " (" + Described(ups.unit) + ") is no longer listed and no longer served" +
               (kept == forgotten.end() ? "" : ForgottenText(kept->second)));
  }
}

void ServedUnits::LogStatusChanges() {
  std::map<UnitId, std::string> statuses;
  for (const ServedUps& ups : named_.units) {
    std::string status = StatusOf(ups);
    const auto before = loggedStatus_.find(ups.unit);
    const std::string unit = ups.name + " (" + ups.unit.address + "): ups.status ";
    // A unit seen for the first time logs its status alone, e.g. "ups1 (addr): ups.status OL"; a
    // change logs "OL -> OB"; an unchanged status logs nothing.
    if (before == loggedStatus_.end()) {
      log_.Write(unit + status);
    } else if (before->second != status) {
      log_.Write(unit + before->second + " -> " + status);
    }
    statuses[ups.unit] = std::move(status);
  }
  // The map is rebuilt from the current units only, so a unit that leaves and later returns is
  // logged again as new.
  loggedStatus_ = std::move(statuses);
}

}  // namespace kestra::upsd
