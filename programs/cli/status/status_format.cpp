/*
 * Turns a loaded FolderStatus into text. FormatTable makes padded columns for a terminal, and
 * FormatJson makes one ordered JSON object per call. Both pass each unit through ViewOf, which
 * gives unit_view the time of showing, the number of units and the table's age in seconds, and
 * then take what to show from the resulting UnitView. The table path measures every cell, the
 * header row included, before it pads any row, and it pads by display width so multi-byte text
 * lines up. The table cell, the notes under the table and the JSON field all use AddressProblem,
 * so they agree on which IPList entries are unusable.
 */
#include "cli/status/status_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/udp_endpoint.h"
#include "shared/unit_view.h"
#include "shared/unit_words.h"
#include "shared/working_folder.h"
#include "status/working_folder_files.h"

namespace kestra::status_view {

namespace {

// Fields in the order written, for people reading a line.
using json = nlohmann::ordered_json;
using status::UpsStatusRecord;

using unit_view::UnitView;
using unit_words::Number;
using unit_words::StampText;
using unit_words::Utf8Text;
using working_folder::DayText;
using working_folder::kSecondsPerDay;
// Shown for a value the unit has not given, or that may be another unit's.
constexpr const char* kNoValue = "\u2014";

// "%.0f" rounds to whole seconds, so 17.28 becomes "17 s".
std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f s", seconds);
  return text;
}

std::string Joined(const std::vector<std::string>& words, const char* separator) {
  std::string text;
  // The separator goes only between words: {"a","b"} with ", " gives "a, b", and an empty list
  // gives "".
  for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
  return text;
}

// Names and addresses come from files: control bytes would upset a terminal.
std::string Printable(const std::string& text) {
  std::string shown = text;
  // Only bytes below 0x20 and DEL become '?'. Bytes from 0x80 up stay, so UTF-8 names pass
  // through.
  std::replace_if(shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
  return shown;
}

// Columns a text takes on a terminal: UTF-8 continuation bytes take none.
std::size_t DisplayWidth(const std::string& text) {
  // Counts the bytes that are not of the form 10xxxxxx, which is one per code point: the
  // three-byte "—" counts as one column.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// alignLeft false right-aligns a column, which lines up numbers by their last digit.
struct Column {
  const char* header;
  bool alignLeft;
};

// This order must match the order in which RowCells pushes cells, because FormatRow indexes both
// by the same c.
constexpr Column kColumns[] = {
    {"#", false},          {"Name", true},        {"Address", true},          {"Kind", true},
    {"Comm", true},        {"Silent/limit", true}, {"In V", false},           {"Out V", false},
    {"In Hz", false},      {"Out Hz", false},     {"Load%", false},           {"Charge%", false},
    {"Runtime m:ss", false}, {"Temp C", false},   {"Battery due", true},      {"Last heard", true},
    {"Status", true},
};
constexpr std::size_t kColumnCount = std::size(kColumns);

// A one-shot reader has no row history: a unit being detected shows no values.
UnitView ViewOf(const FolderStatus& status, const UnitRow& unit, double now) {
  std::optional<double> tableAge;
  // tableWritten is in days, like now, so the difference times kSecondsPerDay gives seconds:
  // 30/86400 days apart gives 30 s. A value of 0 leaves the age unset.
  if (status.tableWritten != 0) tableAge = (now - status.tableWritten) * kSecondsPerDay;
  // kUnknown, because one read cannot tell whether the row held another unit before.
  return unit_view::ViewOf(unit.record, {now, status.units.size(), tableAge, unit_view::RowHistory::kUnknown});
}

std::string CommunicationCell(const UnitRow& unit, const UnitView& view) {
  // An unusable address overrides whatever communication state the view reports.
  return AddressProblem(unit.address).empty() ? unit_words::CommunicationText(view.communication) : "unusable";
}

std::string SilentCell(const UnitView& view) {
  // "never" when the view has no silence time. For example, 12.4 s silent with a 69.12 s allowance
  // gives "12 s/69 s".
  return (view.silentSeconds ? SecondsText(*view.silentSeconds) : "never") + "/" + SecondsText(view.lossAllowanceSeconds);
}

std::vector<std::string> RowCells(const UnitRow& unit, const UnitView& view) {
  const UpsStatusRecord& r = unit.record;
  std::vector<std::string> cells = {Number(static_cast<long>(unit.index)), Printable(unit.name),
                                    Printable(unit.address), unit_words::KindText(view.kind),
                                    CommunicationCell(unit, view), SilentCell(view)};
  // These eight measured values take columns 7 through 14. When they are hidden, eight kNoValue
  // cells keep the row at kColumnCount cells.
  if (view.valuesShown) {
    for (std::string cell : {Number(r.InputVoltage), Number(r.OutputVoltage), Number(r.InputFrequency),
                             Number(r.OutputFrequency), Number(r.OutputLoad), Number(r.BatteryCharge),
                             unit_words::RuntimeText(r.BatteryRuntime), Number(r.BatteryTemperature)}) {
      cells.push_back(std::move(cell));
    }
  } else {
    cells.insert(cells.end(), 8, kNoValue);
  }
  // The battery date and the last-heard stamp are shown even when the values are hidden.
  cells.push_back(DayText(r.BatteryDate));
  cells.push_back(StampText(r.LastHeard));
  const std::vector<std::string> flags = view.valuesShown ? unit_words::FlagWords(r) : std::vector<std::string>{};
  // There are three cases: values hidden gives "—", no flags raised gives "-", otherwise the flag
  // words joined by ", ".
  cells.push_back(!view.valuesShown ? kNoValue : flags.empty() ? "-" : Joined(flags, ", "));
  return cells;
}

std::string FormatRow(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
  std::string line;
  for (std::size_t c = 0; c < kColumnCount; ++c) {
    // Each width is the maximum over all rows, header included, so this subtraction cannot go
    // below zero. Each cells vector must hold kColumnCount entries.
    const std::string padding(widths[c] - DisplayWidth(cells[c]), ' ');
    const bool last = c + 1 == kColumnCount;
    // The last column gets no trailing padding when it is left-aligned, so lines end without
    // blanks.
    line += kColumns[c].alignLeft ? cells[c] + (last ? "" : padding) : padding + cells[c];
    if (!last) line += "  ";
  }
  return line + "\n";
}

std::string StaleBanner(const FolderStatus& status, double now) {
  // An empty banner when the table was never written.
  if (status.tableWritten == 0) return "";
  const double age = (now - status.tableWritten) * kSecondsPerDay;
  if (!working_folder::TableIsStale(age)) return "";
  return "!! DisData.Dat was last written " + StampText(status.tableWritten) + " (" + SecondsText(age) +
         " ago): kestra-agent is not running on this folder, or not writing; the values are from then\n\n";
}

std::string AddressNotes(const FolderStatus& status) {
  std::string notes;
  for (const UnitRow& unit : status.units) {
    const std::string problem = AddressProblem(unit.address);
    if (!problem.empty()) {
      notes += "unit " + Number(static_cast<long>(unit.index)) + " \"" + Printable(unit.address) + "\": " + problem + "\n";
    }
  }
  // The blank line that separates the notes is added only when there are notes.
  return notes.empty() ? "" : "\n" + notes;
}

std::string EventsText(const FolderStatus& status) {
  // When no events were asked for, the section is left out entirely. When some were asked for but
  // none exist, an explicit line says so.
  if (status.eventsAsked == 0) return "";
  if (status.events.empty()) return "\nRecent events: no events yet\n";
  std::string text = "\nRecent events:\n";
  for (const EventLine& event : status.events) {
    text += event.time + "  " + Printable(event.unit) + "  " + Printable(event.message) + "\n";
  }
  return text;
}

// The value is built even when it is absent and then replaced by null.
json JsonOrNull(bool present, json value) { return present ? std::move(value) : json(nullptr); }

json JsonUnit(const UnitRow& unit, const UnitView& view) {
  const UpsStatusRecord& r = unit.record;
  const bool values = view.valuesShown;
  const std::string problem = AddressProblem(unit.address);
  const std::optional<double> silent = view.silentSeconds;
  // ordered_json keeps insertion order, so the keys come out in the order written here.
  json shown = {
      {"index", unit.index},
      {"name", Utf8Text(unit.name)},
      {"address", Utf8Text(unit.address)},
      {"address_problem", JsonOrNull(!problem.empty(), problem)},
      {"kind", unit_words::KindText(view.kind)},
      {"device_kind", view.kind},
      {"communication", CommunicationCell(unit, view)},
      {"silent_seconds", JsonOrNull(silent.has_value(), std::llround(silent.value_or(0)))},
      {"loss_allowance_seconds", view.lossAllowanceSeconds},
  };
  // update adds the keys of ValuesJson after the fields above. values decides, inside ValuesJson,
  // whether the numbers are shown.
  shown.update(unit_words::ValuesJson(r, values));
  shown.update({
      {"flags", values ? json(unit_words::FlagWords(r)) : json::array()},
      {"battery_date", DayText(r.BatteryDate)},
      {"last_heard", StampText(r.LastHeard)},
  });
  return shown;
}

}  // namespace

std::string AddressProblem(const std::string& address) {
  // Never a dotted address either, but the folder is what the agent refuses first.
  if (std::string problem = status::FolderNameProblem(address); !problem.empty()) {
    return problem + "; the agent keeps no settings for it and cannot send to it";
  }
  std::uint32_t parsed = 0;
  // Only a space or tab at either end counts as a blank.
  const bool blanks = !address.empty() && (address.front() == ' ' || address.front() == '\t' ||
                                           address.back() == ' ' || address.back() == '\t');
  if (blanks) return "blanks around the address: the agent cannot send to it";
  if (!platform::ParseIpv4(address, parsed)) return "not a dotted IPv4 address: the agent cannot send to it";
  const std::string plain = platform::Ipv4Text(parsed);
  if (plain != address) {
    return "leading zeros: replies come from " + plain + ", which the agent does not match to this line";
  }
  return "";
}

std::string FormatTable(const FolderStatus& status, double now) {
  // Starts with one empty row, which becomes the header row.
  std::vector<std::vector<std::string>> rows{{}};
  for (const Column& column : kColumns) rows[0].emplace_back(column.header);
  for (const UnitRow& unit : status.units) rows.push_back(RowCells(unit, ViewOf(status, unit, now)));
  std::vector<std::size_t> widths(kColumnCount, 0);
  for (const auto& cells : rows) {
    // Widths cover the header and every unit row, so a short header still fits under long values.
    for (std::size_t c = 0; c < kColumnCount; ++c) widths[c] = std::max(widths[c], DisplayWidth(cells[c]));
  }
  std::string text = StaleBanner(status, now);
  for (const auto& cells : rows) text += FormatRow(cells, widths);
  // A missing IPList.txt and an empty one get different hints.
  if (status.ipListMissing) {
    text += "(IPList.txt is missing in " + Printable(status.folder) + ": list the units' addresses there, one a line)\n";
  } else if (status.units.empty()) {
    text += "(no units listed in " + Printable(status.folder) + "IPList.txt)\n";
  }
  return text + AddressNotes(status) + EventsText(status);
}

std::string FormatJson(const FolderStatus& status, double now) {
  json units = json::array();
  for (const UnitRow& unit : status.units) units.push_back(JsonUnit(unit, ViewOf(status, unit, now)));
  json events = json::array();
  for (const EventLine& event : status.events) {
    events.push_back({{"time", event.time}, {"unit", Utf8Text(event.unit)}, {"message", Utf8Text(event.message)}});
  }
  // tableWritten 0 means the table was never written: table_written is null and table_stale is
  // false.
  const bool known = status.tableWritten != 0;
  const json shown = {
      {"folder", Utf8Text(status.folder)},
      {"table_written", JsonOrNull(known, StampText(status.tableWritten))},
      {"table_stale", known && working_folder::TableIsStale((now - status.tableWritten) * kSecondsPerDay)},
      {"units", std::move(units)},
      {"events", std::move(events)},
  };
  return shown.dump(-1, ' ', /*ensure_ascii=*/true) + "\n";
}

}  // namespace kestra::status_view
