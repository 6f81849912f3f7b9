#include "servers/web/units_html.h"

#include <algorithm>
#include <cctype>

#include "servers/web/unit_states.h"
#include "servers/web/web_text.h"
#include "shared/unit_words.h"

namespace kestra::web {
namespace {

using Row = working_folder::UnitRow;

// Folders of at most this many units show all their rows: they fit a
// screen without folding the fine ones away.
constexpr std::size_t kFewUnits = 8;

using unit_view::Communication;
using unit_view::UnitView;
using unit_words::Number;

// A unit of a table: its row, its view and its states.
struct ShownUnit {
  const Row* unit;
  UnitView view;
  UnitStates states;
};

// A value of the unit, or a dash while the row holds none of its own.
std::string Measured(const ShownUnit& u, long value) { return u.view.valuesShown ? Number(value) : "&mdash;"; }

// "45:00": minutes and seconds of run time.
std::string RuntimeText(const ShownUnit& u) {
  return u.view.valuesShown ? unit_words::RuntimeText(u.unit->record.BatteryRuntime) : "&mdash;";
}

// The unit's state as one badge: what matters most first.
std::string Badge(const ShownUnit& u) {
  if (u.view.communication == Communication::kLost) return Element("span", "state bad", "communication lost");
  if (u.view.communication == Communication::kNotYetHeard) return Element("span", "state idle", "not yet heard");
  if (!u.view.valuesShown) return Element("span", "state idle", "being detected");
  const std::vector<std::string> flags = unit_words::FlagWords(u.unit->record);
  if (flags.empty()) return Element("span", "state ok", "ok");
  std::string words;
  for (const std::string& flag : flags) words += (words.empty() ? "" : ", ") + flag;
  const bool bad = u.view.batteryLow || u.view.outputOff;
  return Element("span", bad ? "state bad" : "state warn", HtmlEscaped(words));
}

// A path segment with every byte but letters, digits and -._~ percent-encoded.
std::string PathSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string segment;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      segment += c;
    } else {
      segment += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return segment;
}

std::string NameLink(const std::string& folder, const ShownUnit& u) {
  return "<a href=\"/units/" + HtmlEscaped(PathSegment(folder)) + "/" + Number(static_cast<long>(u.unit->index)) +
         "\">" + HtmlEscaped(Utf8Text(u.unit->name)) + "</a>";
}

struct Column {
  const char* heading;
  const char* className;  // "text" left-aligned, "wide" hidden on a phone
  std::string (*cell)(const std::string& folder, const ShownUnit& unit);
};

// Columns as kestra-status shows them. A heading of a quantity and its unit
// stays on one line; the longer ones may wrap.
constexpr Column kColumns[] = {
    {"#", "", [](const std::string&, const ShownUnit& u) { return Number(static_cast<long>(u.unit->index)); }},
    {"Name", "text name", NameLink},
    {"Address", "text wide", [](const std::string&, const ShownUnit& u) { return HtmlEscaped(Utf8Text(u.unit->address)); }},
    {"Kind", "text wide", [](const std::string&, const ShownUnit& u) { return unit_words::KindText(u.view.kind); }},
    {"Status", "text status", [](const std::string&, const ShownUnit& u) { return Badge(u); }},
    {"In&nbsp;V", "", [](const std::string&, const ShownUnit& u) { return Measured(u, u.unit->record.InputVoltage); }},
    {"Out&nbsp;V", "", [](const std::string&, const ShownUnit& u) { return Measured(u, u.unit->record.OutputVoltage); }},
    {"In&nbsp;Hz", "wide", [](const std::string&, const ShownUnit& u) { return Measured(u, u.unit->record.InputFrequency); }},
    {"Out&nbsp;Hz", "wide",
     [](const std::string&, const ShownUnit& u) { return Measured(u, u.unit->record.OutputFrequency); }},
    {"Load&nbsp;%", "", [](const std::string&, const ShownUnit& u) { return Measured(u, u.unit->record.OutputLoad); }},
    {"Charge&nbsp;%", "", [](const std::string&, const ShownUnit& u) { return Measured(u, u.unit->record.BatteryCharge); }},
    {"Runtime", "", [](const std::string&, const ShownUnit& u) { return RuntimeText(u); }},
    {"Temp&nbsp;&deg;C", "wide",
     [](const std::string&, const ShownUnit& u) { return Measured(u, u.unit->record.BatteryTemperature); }},
    {"Battery due", "text wide",
     [](const std::string&, const ShownUnit& u) { return working_folder::DayText(u.unit->record.BatteryDate); }},
    {"Last heard", "text stamp wide",
     [](const std::string&, const ShownUnit& u) { return unit_words::StampText(u.unit->record.LastHeard); }},
};

// The row's states as its data-states attribute: the filter's words, "fine" for none.
std::string StateWords(UnitStates states) {
  std::string words;
  for (std::size_t s = 0; s < kUnitStates; ++s) {
    if (states[s]) words += (words.empty() ? "" : " ") + std::string(UnitStateRules()[s].key);
  }
  return words.empty() ? "fine" : words;
}

using StatedRows = std::vector<ShownUnit>;

std::string Table(const std::string& folder, StatedRows::const_iterator begin, StatedRows::const_iterator end) {
  std::string head;
  for (const Column& column : kColumns) head += Element("th", column.className, column.heading);
  std::string rows;
  for (auto row = begin; row != end; ++row) {
    std::string cells;
    for (const Column& column : kColumns) cells += Element("td", column.className, column.cell(folder, *row));
    rows += "<tr data-states=\"" + StateWords(row->states) + "\">" + cells + "</tr>\n";
  }
  return "<div class=\"table-wrap\"><table><thead><tr>" + head + "</tr></thead>\n<tbody>\n" + rows +
         "</tbody></table></div>\n";
}

ShownUnit Shown(const FolderReading& reading, const Row& unit, double now) {
  const UnitView view = ViewOf(reading, unit, now);
  return {&unit, view, StatesOf(view)};
}

// The units in trouble first, the most pressing first; else in list order.
StatedRows TroubleFirst(const FolderReading& reading, double now) {
  StatedRows rows;
  for (const Row& unit : reading.status.units) rows.push_back(Shown(reading, unit, now));
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ShownUnit& a, const ShownUnit& b) { return Urgency(a.states) < Urgency(b.states); });
  return rows;
}

// The units in trouble, then the fine ones folded away (unfolded when the
// folder has no others, or when `allOpen`): a fleet's page lays out what
// needs looking at.
std::string FolderTables(const FolderReading& reading, double now, bool allOpen) {
  const std::string& folder = reading.folder.name;
  const StatedRows rows = TroubleFirst(reading, now);
  const auto fine = std::find_if(rows.begin(), rows.end(), [](const ShownUnit& row) { return row.states.none(); });
  std::string html;
  if (fine != rows.begin()) html += Table(folder, rows.begin(), fine);
  if (fine == rows.end()) return html;
  const auto count = static_cast<long>(rows.end() - fine);
  return html + "<details class=\"fine\"" + (fine == rows.begin() || allOpen ? " open" : "") + "><summary>" + Number(count) +
         (count == 1 ? " fine unit" : " fine units") + "</summary>\n" + Table(folder, fine, rows.end()) + "</details>\n";
}

// Whether the agent keeps the folder's table: a badge for the summary and
// the folder's heading, none while it does.
std::string AgentBadge(const FolderReading& reading, double now) {
  if (!reading.up) {
    return Element("span", "state bad", "cannot be read: " + working_folder::CauseWords(reading.problem.cause));
  }
  if (!IsStale(reading, now)) return "";
  const std::string age = Number(static_cast<long>(WholeTableAgeSeconds(reading, now).value_or(0)));
  return Element("span", "state bad", "agent stopped " + age + " s ago");
}

std::string CountCell(std::size_t count, std::string_view state) {
  return "<td class=\"count" + std::string(count > 0 && state != "fine" ? " some" : "") + "\" data-state=\"" +
         std::string(state) + "\">" + Number(static_cast<long>(count)) + "</td>";
}

// `agent`: the folder's agent in words, or a badge.
std::string SummaryRow(const std::string& folderCell, const StateCounts& counts, const std::string& agent) {
  std::string cells = Element("td", "text", folderCell) + Element("td", "", Number(static_cast<long>(counts.units))) +
                      CountCell(counts.fine, "fine");
  for (std::size_t s = 0; s < kUnitStates; ++s) cells += CountCell(counts.in[s], UnitStateRules()[s].key);
  return "<tr>" + cells + Element("td", "text", agent) + "</tr>\n";
}

std::string Summary(const std::vector<FolderReading>& readings, const std::vector<StateCounts>& counts, double now) {
  // The filter of the page's script offers the states of these headings.
  std::string head = Element("th", "text", "Folder") + Element("th", "", "Units") +
                     "<th data-state=\"fine\" title=\"in none of the states that follow\">Fine</th>";
  for (const UnitStateRule& rule : UnitStateRules()) {
    head += "<th data-state=\"" + std::string(rule.key) + "\" title=\"" + rule.meaning + "\">" + rule.heading + "</th>";
  }
  head += Element("th", "text", "Agent");
  StateCounts all;
  std::size_t troubled = 0;
  std::string rows;
  std::string agent;
  for (std::size_t f = 0; f < readings.size(); ++f) {
    all.Add(counts[f]);
    const std::string badge = AgentBadge(readings[f], now);
    troubled += !badge.empty();
    agent = badge.empty() ? "agent writing" : badge;
    const std::string link = "<a href=\"#folder-" + Number(static_cast<long>(f)) + "\">" +
                             HtmlEscaped(Utf8Text(readings[f].folder.name)) + "</a>";
    rows += SummaryRow(link, counts[f], agent);
  }
  // The only folder's agent is the site's.
  const std::string allAgents =
      readings.size() == 1 ? agent
      : troubled == 0      ? "all agents writing"
                           : Element("span", "state bad", Number(static_cast<long>(troubled)) + " of " +
                                                              Number(static_cast<long>(readings.size())) +
                                                              " stopped or unreadable");
  return "<div class=\"table-wrap summary\"><table><thead><tr>" + head + "</tr></thead>\n<tbody>\n" +
         SummaryRow("All", all, allAgents) + rows + "</tbody></table></div>\n";
}

// `allOpen`: the folder and every row shown open, as at a small site.
std::string FolderSection(const FolderReading& reading, std::size_t position, const StateCounts& counts, double now,
                          bool allOpen) {
  const std::vector<Row>& units = reading.status.units;
  const std::string badge = AgentBadge(reading, now);
  const bool open = allOpen || !badge.empty() || counts.fine != counts.units;
  std::string html = "<details class=\"folder\" id=\"folder-" + Number(static_cast<long>(position)) +
                     "\" data-folder=\"" + HtmlEscaped(Utf8Text(reading.folder.name)) + "\"" +
                     (open ? " open" : "") + ">\n<summary>" +
                     Element("h2", "", "Folder " + HtmlEscaped(Utf8Text(reading.folder.name)) + " (" +
                                           Number(static_cast<long>(units.size())) + " units)") +
                     (badge.empty() ? "" : " " + badge) + "</summary>\n";
  if (reading.up) {
    html += FolderTables(reading, now, allOpen);
  } else {
    html += Element("p", "down", "Cannot be read: " + HtmlEscaped(Utf8Text(reading.problem.text))) + "\n";
  }
  return html + "</details>\n";
}

}  // namespace

std::string FoldersHtml(const std::vector<FolderReading>& readings, double now) {
  std::vector<StateCounts> counts;
  for (const FolderReading& reading : readings) counts.push_back(CountStates(reading, now));
  std::string html = Summary(readings, counts, now);
  for (std::size_t f = 0; f < readings.size(); ++f) {
    const bool allOpen = readings.size() == 1 || readings[f].status.units.size() <= kFewUnits;
    html += FolderSection(readings[f], f, counts[f], now, allOpen);
  }
  return html;
}

std::string UnitNowHtml(const FolderReading& reading, const Row& unit, double now) {
  const StatedRows row = {Shown(reading, unit, now)};
  return Table(reading.folder.name, row.begin(), row.end());
}

}  // namespace kestra::web
