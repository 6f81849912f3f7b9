/*
 * Renders the unit tables as HTML strings. FoldersHtml makes a section per folder and UnitNowHtml
 * a single row, both through Table, which runs every entry of kColumns over each unit. Each column
 * pairs a heading and a CSS class with a function that makes the cell's inner HTML from the unit's
 * row. Element wraps its inner text without escaping it, so each cell function escapes the agent's
 * texts itself, and the headings are fixed markup that may hold entities.
 */
#include "web/units_html.h"

#include <algorithm>
#include <cctype>

#include "status_view/status_format.h"
#include "web/web_text.h"

namespace kestra::web {
namespace {

using Row = working_folder::UnitRow;

std::string Element(std::string_view tag, std::string_view className, const std::string& inner) {
  std::string open(tag);
  if (!className.empty()) open += " class=\"" + std::string(className) + "\"";
  // The tag and className come from fixed texts of this file and are inserted unescaped.
  return "<" + open + ">" + inner + "</" + std::string(tag) + ">";
}

std::string Number(long value) { return std::to_string(value); }

// "45:00": minutes and seconds of run time.
std::string RuntimeText(std::uint16_t seconds) {
  const std::string s = std::to_string(seconds % 60);
  // Seconds are padded to two digits: 2700 gives "45:00" and 65 gives "1:05". Minutes are not
  // turned into hours, so 3700 gives "61:40".
  return std::to_string(seconds / 60) + ":" + (s.size() < 2 ? "0" : "") + s;
}

// The unit's state as one badge: what matters most first.
std::string Badge(const status::UpsStatusRecord& r) {
  const std::string communication = status_view::CommunicationText(r);
  // Communication comes first: a unit that is lost or waiting shows that state alone, whatever its
  // flags.
  if (communication == "lost") return Element("span", "state bad", "communication lost");
  if (communication == "waiting") return Element("span", "state idle", "waiting");
  const std::vector<std::string> flags = status_view::FlagWords(r);
  if (flags.empty()) return Element("span", "state ok", "ok");
  std::string words;
  for (const std::string& flag : flags) words += (words.empty() ? "" : ", ") + flag;
  // Battery low or output off makes the whole badge bad, while any other flag only warns. Example:
  // the flags "on battery" and "battery low" give "on battery, battery low" with the class state
  // bad.
  const bool bad = std::any_of(flags.begin(), flags.end(),
                               [](const std::string& f) { return f == "battery low" || f == "output off"; });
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
      // Each byte becomes two hex digits, high nibble first: a space (0x20) becomes "%20", and
      // byte 0xE9 becomes "%E9".
      segment += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return segment;
}

std::string NameLink(const std::string& folder, const Row& u) {
  // The folder name is percent-encoded for the URL, then HTML-escaped for the attribute. The index
  // is written as plain decimal, the one form FindUnit accepts.
  return "<a href=\"/units/" + HtmlEscaped(PathSegment(folder)) + "/" + Number(static_cast<long>(u.index)) + "\">" +
         HtmlEscaped(Utf8Text(u.name)) + "</a>";
}

struct Column {
  const char* heading;
  const char* className;  // "text" left-aligned, "wide" hidden on a phone
  std::string (*cell)(const std::string& folder, const Row& unit);
};

// Columns as kestra-status shows them. A heading of a quantity and its unit
// stays on one line; the longer ones may wrap.
constexpr Column kColumns[] = {
    {"#", "", [](const std::string&, const Row& u) { return Number(static_cast<long>(u.index)); }},
    {"Name", "text name", NameLink},
    {"Address", "text wide", [](const std::string&, const Row& u) { return HtmlEscaped(Utf8Text(u.address)); }},
    {"Kind", "text wide", [](const std::string&, const Row& u) { return status_view::KindText(u.record.DeviceKind); }},
    {"Status", "text status", [](const std::string&, const Row& u) { return Badge(u.record); }},
    {"In&nbsp;V", "", [](const std::string&, const Row& u) { return Number(u.record.InputVoltage); }},
    {"Out&nbsp;V", "", [](const std::string&, const Row& u) { return Number(u.record.OutputVoltage); }},
    {"In&nbsp;Hz", "wide", [](const std::string&, const Row& u) { return Number(u.record.InputFrequency); }},
    {"Out&nbsp;Hz", "wide", [](const std::string&, const Row& u) { return Number(u.record.OutputFrequency); }},
    {"Load&nbsp;%", "", [](const std::string&, const Row& u) { return Number(u.record.OutputLoad); }},
    {"Charge&nbsp;%", "", [](const std::string&, const Row& u) { return Number(u.record.BatteryCharge); }},
    {"Runtime", "", [](const std::string&, const Row& u) { return RuntimeText(u.record.BatteryRuntime); }},
    {"Temp&nbsp;&deg;C", "wide", [](const std::string&, const Row& u) { return Number(u.record.BatteryTemperature); }},
    {"Battery due", "text wide",
     [](const std::string&, const Row& u) { return status_view::DayText(u.record.BatteryDate); }},
    {"Last heard", "text stamp wide",
     [](const std::string&, const Row& u) { return status_view::StampText(u.record.LastHeard); }},
};

std::string Table(const std::string& folder, const std::vector<const Row*>& units) {
  std::string head;
  for (const Column& column : kColumns) head += Element("th", column.className, column.heading);
  std::string rows;
  for (const Row* unit : units) {
    std::string cells;
    // Each cell gets the same class as its heading, so alignment and hiding on a phone apply to
    // the whole column.
    for (const Column& column : kColumns) cells += Element("td", column.className, column.cell(folder, *unit));
    rows += "<tr>" + cells + "</tr>\n";
  }
  return "<div class=\"table-wrap\"><table><thead><tr>" + head + "</tr></thead>\n<tbody>\n" + rows +
         "</tbody></table></div>\n";
}

}  // namespace

std::string FoldersHtml(const std::vector<FolderReading>& readings) {
  std::string html;
  for (const FolderReading& reading : readings) {
    const std::vector<Row>& units = reading.status.units;
    const std::string heading = "Folder " + HtmlEscaped(Utf8Text(reading.folder.name)) + " (" +
                                Number(static_cast<long>(units.size())) + " units)";
    html += "<section>\n" + Element("h2", "", heading) + "\n";
    if (reading.up) {
      std::vector<const Row*> rows;
      // Table takes pointers, so UnitNowHtml can pass a single row without copying it.
      for (const Row& unit : units) rows.push_back(&unit);
      html += Table(reading.folder.name, rows);
    } else {
      // A folder that cannot be read gets the reason instead of a table, escaped like the units'
      // texts.
      html += Element("p", "down", "Cannot be read: " + HtmlEscaped(Utf8Text(reading.error))) + "\n";
    }
    html += "</section>\n";
  }
  return html;
}

std::string UnitNowHtml(const FolderReading& reading, const Row& unit) {
  // The same Table as the status page, so the unit's row has the same columns and cells.
  return Table(reading.folder.name, {&unit});
}

}  // namespace kestra::web
