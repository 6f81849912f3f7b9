/*
 * Builds the JSON bodies of the web server's /api replies with nlohmann::json, from folder
 * readings, measurement days and series. UnitsJson nests one object per folder, each holding its
 * per-state counts and one object per unit from UnitJson. EventsJson pairs the root logs with each
 * folder's events, and DaysJson and SeriesJson describe one unit's measurements. Every text taken
 * from a reading passes through Utf8Text, and each public function returns its object's compact
 * dump.
 */
#include "servers/web/api_json.h"

#include <nlohmann/json.hpp>

#include <optional>

#include "servers/web/unit_states.h"
#include "servers/web/web_text.h"
#include "shared/unit_words.h"

namespace kestra::web {
namespace {

using nlohmann::json;

// The keys of the unit's states, most pressing first; none for a fine unit.
json StateKeys(UnitStates states) {
  // An empty array rather than null, so a fine unit still gives "states":[].
  json keys = json::array();
  for (std::size_t s = 0; s < kUnitStates; ++s) {
    // Index s names the same state in `states` and in UnitStateRules, so the keys come out in the
    // rules' order.
    if (states[s]) keys.push_back(UnitStateRules()[s].key);
  }
  return keys;
}

// The same `now` goes to ViewOf and to the heard age, and UnitsJson passes one `now` to every
// unit, so all rows of a reply are judged at one instant.
json UnitJson(const FolderReading& reading, const working_folder::UnitRow& unit, double now) {
  const status::UpsStatusRecord& r = unit.record;
  const unit_view::UnitView view = ViewOf(reading, unit, now);
  json flags = json::array();
  // Flags are listed only when the row's values are the unit's own; otherwise the array stays
  // empty, in step with the null values added below.
  if (view.valuesOwn) {
    for (const std::string& word : unit_words::FlagWords(r)) flags.push_back(word);
  }
  const std::optional<double> heard = WholeSecondsSinceHeard(r, now);
  // When no age can be given, the field is null, never 0.
  const json heardAgo = heard ? json(*heard) : json(nullptr);
  // "device_kind" carries view.kind itself beside its text in "kind".
  json shown = {{"index", unit.index},
                {"name", Utf8Text(unit.name)},
                {"address", Utf8Text(unit.address)},
                {"kind", unit_words::KindText(view.kind)},
                {"device_kind", view.kind},
                {"communication", unit_words::CommunicationText(view.communication)},
                {"flags", flags},
                {"battery_date", working_folder::DayText(r.BatteryDate)},
                {"last_heard", unit_words::StampText(r.LastHeard)},
                {"last_heard_seconds_ago", heardAgo},
                {"states", StateKeys(StatesOf(view))}};
  // The row's values, null while they may be another unit's; a unit not yet
  // heard gives the row's zeros.
  shown.update(json(unit_words::ValuesJson(r, view.valuesOwn)));
  return shown;
}

// {"units", "fine", and one count per state}
json CountsJson(const StateCounts& counts) {
  // "units" and "fine" are followed by one key per state, taken from the same rules as each unit's
  // "states", so counts and unit states use the same names.
  json body = {{"units", counts.units}, {"fine", counts.fine}};
  for (std::size_t s = 0; s < kUnitStates; ++s) body[UnitStateRules()[s].key] = counts.in[s];
  return body;
}

}  // namespace

// One object per reading, in the order given; a folder that is not up still appears, with its
// problem text and cause.
std::string UnitsJson(const std::vector<FolderReading>& readings, double now) {
  json folders = json::array();
  for (const FolderReading& reading : readings) {
    json units = json::array();
    for (const working_folder::UnitRow& unit : reading.status.units) units.push_back(UnitJson(reading, unit, now));
    // Null when no age can be given, not a zero.
    const std::optional<double> age = WholeTableAgeSeconds(reading, now);
    // "cause" is null whenever the folder is up, whatever problem.cause holds, while "error"
    // carries the problem text in either case.
    folders.push_back({{"folder", Utf8Text(reading.folder.name)},
                       {"up", reading.up},
                       {"error", Utf8Text(reading.problem.text)},
                       {"cause", reading.up ? json(nullptr) : json(working_folder::CauseKey(reading.problem.cause))},
                       {"table_age_seconds", age ? json(*age) : json(nullptr)},
                       {"stale", IsStale(reading, now)},
                       {"counts", CountsJson(CountStates(reading, now))},
                       {"units", units}});
  }
  // The list sits under one key so the body is a JSON object.
  return json{{"folders", folders}}.dump();
}

// The two lists are independent: a log names the folders that share it by text, and no index ties
// it to `readings`.
std::string EventsJson(const std::vector<FolderReading>& readings, const std::vector<RootLog>& logs) {
  json logsJson = json::array();
  for (const RootLog& log : logs) {
    json folders = json::array();
    for (const std::string& folder : log.folders) folders.push_back(Utf8Text(folder));
    json lines = json::array();
    for (const std::string& line : log.lines) lines.push_back(Utf8Text(line));
    logsJson.push_back({{"folders", folders}, {"lines", lines}});
  }
  json folders = json::array();
  for (const FolderReading& reading : readings) {
    json events = json::array();
    // Nothing is sorted or cut here; events go out in the order the reading holds them.
    for (const working_folder::EventLine& event : reading.status.events) {
      events.push_back({{"time", event.time}, {"unit", Utf8Text(event.unit)}, {"message", Utf8Text(event.message)}});
    }
    folders.push_back({{"folder", Utf8Text(reading.folder.name)}, {"events", events}});
  }
  return json{{"logs", logsJson}, {"folders", folders}}.dump();
}

// `reading` and `unit` only label the reply; the day names come from `days` in their given order.
std::string DaysJson(const FolderReading& reading, const working_folder::UnitRow& unit,
                     const std::vector<MeasurementDay>& days) {
  json dayNames = json::array();
  for (const MeasurementDay& day : days) dayNames.push_back(day.day);
  return json{{"folder", Utf8Text(reading.folder.name)},
              {"index", unit.index},
              {"name", Utf8Text(unit.name)},
              {"address", Utf8Text(unit.address)},
              {"days", dayNames}}
      .dump();
}

// One array per measurement column, keyed by kMeasurementColumns, so values[c] must belong to
// column c.
std::string SeriesJson(const std::string& day, const MeasurementSeries& series) {
  json body = {{"day", day}, {"lines", series.lines}, {"time", series.times}};
  for (std::size_t c = 0; c < kMeasurementColumns.size(); ++c) body[kMeasurementColumns[c]] = series.values[c];
  return body.dump();
}

}  // namespace kestra::web
