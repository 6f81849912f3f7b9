#include "servers/web/site.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "servers/web/api_json.h"
#include "servers/web/events_html.h"
#include "servers/web/measurements.h"
#include "servers/web/units_html.h"
#include "servers/web/web_assets.h"
#include "servers/web/web_text.h"

namespace kestra::web {
namespace {

// Points per chart: plenty for a screen, and a full day of one line per
// second stays a small reply.
constexpr std::size_t kMaxChartPoints = 1440;

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kJson = "application/json";
constexpr const char* kScript = "text/javascript; charset=utf-8";
// The version of the exposition format that Prometheus asks for.
constexpr const char* kMetrics = "text/plain; version=0.0.4; charset=utf-8";

HttpReply NotFound() { return {404, "text/plain; charset=utf-8", "not found\n"}; }

// "a/b/" gives "a", "b" and "": a trailing separator names nothing served.
std::vector<std::string_view> Split(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; !path.empty();) {
    const std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

HttpReply AssetReply(std::string_view name, const char* contentType) {
  const std::string_view text = Asset(name);
  if (text.empty()) return NotFound();
  return {200, contentType, std::string(text)};
}

struct Placeholder {
  std::string_view name;  // as written in the page: {{name}}
  std::string value;
};

// The page with each {{name}} replaced in one pass, so that a value (a unit's
// name, say) is never looked into for placeholders of its own.
std::string FilledPage(std::string_view page, const std::vector<Placeholder>& values) {
  std::string filled;
  for (std::size_t from = 0;;) {
    const std::size_t open = page.find("{{", from);
    const std::size_t close = open == std::string_view::npos ? open : page.find("}}", open);
    if (close == std::string_view::npos) return filled.append(page.substr(from));
    const std::string_view name = page.substr(open + 2, close - open - 2);
    const auto value = std::find_if(values.begin(), values.end(), [&](const Placeholder& p) { return p.name == name; });
    filled.append(page.substr(from, open - from));
    filled.append(value != values.end() ? value->value : std::string(page.substr(open, close + 2 - open)));
    from = close + 2;
  }
}

}  // namespace

Site::Site(std::vector<ServedFolder> folders, const platform::Clock& clock, std::string chartScript)
    : folders_(std::move(folders)),
      clock_(clock),
      chartScript_(std::move(chartScript)),
      latest_(ReadSnapshot(folders_, kEventLines, nullptr)),
      metrics_(folders_) {}

void Site::Refresh() { latest_.store(ReadSnapshot(folders_, kEventLines, latest_.load().get())); }

double Site::Now() const { return platform::DateTimeNumber(clock_.Now()); }

HttpReply Site::Get(std::string_view path) const {
  if (!path.starts_with('/')) return NotFound();
  const std::vector<std::string_view> parts = Split(path.substr(1));
  const std::shared_ptr<const FoldersSnapshot> snapshot = latest_.load();
  if (parts.empty()) return StatusPage(*snapshot);
  if (parts.size() == 1 && parts[0] == "metrics") {
    return {200, kMetrics, MetricsText(*snapshot)};
  }
  if (parts.size() == 2 && parts[0] == "static") {
    if (parts[1] == "chart.min.js") return ChartScript();
    if (parts[1] == "web.js") return AssetReply(parts[1], kScript);
    if (parts[1] == "web.css") return AssetReply(parts[1], "text/css; charset=utf-8");
    return NotFound();
  }
  if (parts[0] == "units") return UnitPage(*snapshot, parts);
  if (parts[0] == "fragments" && parts.size() >= 2 && parts[1] == "units") return UnitsFragment(*snapshot, parts);
  if (parts.size() == 2 && parts[0] == "fragments" && parts[1] == "events") {
    return {200, kHtml, EventsHtml(snapshot->readings, kEventLines)};
  }
  if (parts[0] != "api" || parts.size() < 2) return NotFound();
  if (parts.size() == 2 && parts[1] == "units") return {200, kJson, UnitsJson(snapshot->readings, Now())};
  if (parts.size() == 2 && parts[1] == "events") {
    return {200, kJson, EventsJson(snapshot->readings, snapshot->rootLogs)};
  }
  if (parts[1] == "units") return UnitApi(*snapshot, parts);
  return NotFound();
}

// /: the page with the unit tables and the events already in it, so that
// it shows them before its script runs, or without it.
HttpReply Site::StatusPage(const FoldersSnapshot& snapshot) const {
  return {200, kHtml,
          FilledPage(Asset("index.html"), {{"folders", FoldersHtml(snapshot.readings, Now())},
                                           {"events", EventsHtml(snapshot.readings, kEventLines)}})};
}

// /units/<folder>/<index>
HttpReply Site::UnitPage(const FoldersSnapshot& snapshot, const std::vector<std::string_view>& parts) const {
  if (parts.size() != 3) return NotFound();
  const FolderReading* reading = FindFolder(snapshot.readings, parts[1]);
  const working_folder::UnitRow* unit = reading ? FindUnit(*reading, parts[2]) : nullptr;
  if (!unit) return NotFound();
  return {200, kHtml, UnitPageHtml(reading->folder.name, unit->index, unit->name, UnitNowHtml(*reading, *unit, Now()))};
}

// /fragments/units and /fragments/units/<folder>/<index>: the tables of the
// status page, or a unit's row, for the pages' refresh (/fragments/events
// gives the events).
HttpReply Site::UnitsFragment(const FoldersSnapshot& snapshot, const std::vector<std::string_view>& parts) const {
  if (parts.size() == 2) return {200, kHtml, FoldersHtml(snapshot.readings, Now())};
  if (parts.size() != 4) return NotFound();
  const FolderReading* reading = FindFolder(snapshot.readings, parts[2]);
  const working_folder::UnitRow* unit = reading ? FindUnit(*reading, parts[3]) : nullptr;
  if (!unit) return NotFound();
  return {200, kHtml, UnitNowHtml(*reading, *unit, Now())};
}

// /api/units/<folder>/<index>/days[/<yyyymmdd>]: read at the request, as
// only a unit's page asks for them; neither the listing nor the day's file
// waits on a lock, and a day is at most a day's lines.
HttpReply Site::UnitApi(const FoldersSnapshot& snapshot, const std::vector<std::string_view>& parts) const {
  if ((parts.size() != 5 && parts.size() != 6) || parts[4] != "days") return NotFound();
  const FolderReading* reading = FindFolder(snapshot.readings, parts[2]);
  const working_folder::UnitRow* unit = reading ? FindUnit(*reading, parts[3]) : nullptr;
  if (!unit) return NotFound();
  const std::vector<MeasurementDay> days = ListMeasurementDays(reading->folder.path, unit->address);
  if (parts.size() == 5) return {200, kJson, DaysJson(*reading, *unit, days)};
  const auto day = std::find_if(days.begin(), days.end(), [&](const MeasurementDay& d) { return d.day == parts[5]; });
  if (day == days.end()) return NotFound();
  // Read without a lock, so that a reader never costs the agent a line; the
  // line it may be appending is left out as incomplete.
  std::ifstream file(day->path, std::ios::binary);
  if (!file) return NotFound();
  return {200, kJson, SeriesJson(day->day, ReadMeasurements(file, kMaxChartPoints))};
}

std::string Site::MetricsText(const FoldersSnapshot& snapshot) const {
  const std::lock_guard turn(metricsTurn_);
  return metrics_.Text(snapshot.readings, Now());
}

HttpReply Site::ChartScript() const {
  std::ifstream file(chartScript_, std::ios::binary);
  if (!file) return NotFound();
  std::ostringstream text;
  text << file.rdbuf();
  return {200, kScript, text.str()};
}

std::string UnitPageHtml(std::string_view folder, std::size_t index, std::string_view name,
                         const std::string& unitNowHtml) {
  return FilledPage(Asset("unit.html"), {{"now", unitNowHtml},
                                         {"index", std::to_string(index)},
                                         {"folder", HtmlEscaped(Utf8Text(folder))},
                                         {"name", HtmlEscaped(Utf8Text(name))}});
}

}  // namespace kestra::web
