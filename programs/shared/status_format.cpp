/*
 * Turns a FolderStatus into the status tool's output: a padded text table followed by notes, or
 * one JSON line. Each UnitRow becomes a row of cells (RowCells) or a JSON object (JsonUnit), and
 * both draw on the same helpers: KindText, CommunicationCell, HasValues, FlagWords, StampText,
 * DayText, AddressProblem and LossAllowanceSeconds. FormatTable first builds every row, header
 * included, so that it can take each column's width in terminal columns before padding. Text from
 * files goes through Printable for the table and through Utf8Text for JSON.
 */
#include "shared/status_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "shared/working_folder.h"
#include "status/working_folder_files.h"
#include "events/event_detection.h"
#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/udp_endpoint.h"

namespace kestra::status_view {

namespace {

// Fields in the order written, for people reading a line.
using json = nlohmann::ordered_json;
using status::UpsStatusRecord;

// Each byte 0x80 to 0xFF becomes two bytes, so 0xE9 gives 0xC3 (0xC0|3) and 0xA9 (0x80|0x29).
// ASCII passes unchanged, and the result is valid UTF-8 for any input.
std::string Utf8FromLatin1(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

// Stamps lie between day 0 and 9999-12-31.
constexpr double kFirstDay = 0;
constexpr double kLastDay = 2958465;
using working_folder::kSecondsPerDay;
using working_folder::kStaleAfterSeconds;
using working_folder::SecondsSinceHeard;
// Shown for a value a unit still being detected has not given yet.
constexpr const char* kNoValue = "\u2014";

std::string Number(long value) { return std::to_string(value); }

// Runtime seconds as "m:ss".
std::string RuntimeText(std::uint16_t seconds) {
  // Takes whole minutes first, so 125 s reads "2:05". The largest value, 65535, reads "1092:15",
  // which fits the buffer.
  char text[16];
  std::snprintf(text, sizeof text, "%u:%02u", seconds / 60u, seconds % 60u);
  return text;
}

// Rounds to whole seconds: 12.6 gives "13 s".
std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f s", seconds);
  return text;
}

std::string Joined(const std::vector<std::string>& words, const char* separator) {
  std::string text;
  // The separator goes only between words: {"a","b"} with ", " gives "a, b".
  for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
  return text;
}

// Names and addresses come from files: control bytes would upset a terminal.
std::string Printable(const std::string& text) {
  std::string shown = text;
  // Swaps one byte for one byte, so a cell's width is unchanged. Bytes from 0x80 up are kept for
  // UTF-8 names.
  std::replace_if(shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
  return shown;
}

// Columns a text takes on a terminal: UTF-8 continuation bytes take none.
std::size_t DisplayWidth(const std::string& text) {
  // Counts only the bytes not of the form 10xxxxxx. The em dash (E2 80 94) therefore counts as one
  // column.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

struct Column {
  const char* header;
  bool alignLeft;
};

// This order must match the order in which RowCells appends its 17 cells. Numeric columns are
// right-aligned.
constexpr Column kColumns[] = {
    {"#", false},          {"Name", true},        {"Address", true},          {"Kind", true},
    {"Comm", true},        {"Silent/limit", true}, {"In V", false},           {"Out V", false},
    {"In Hz", false},      {"Out Hz", false},     {"Load%", false},           {"Charge%", false},
    {"Runtime m:ss", false}, {"Temp C", false},   {"Battery due", true},      {"Last heard", true},
    {"Status", true},
};
constexpr std::size_t kColumnCount = std::size(kColumns);

std::string CommunicationCell(const UnitRow& unit) {
  // An address with a problem shows "unusable" whatever the record says.
  return AddressProblem(unit.address).empty() ? CommunicationText(unit.record) : "unusable";
}

std::string SilentCell(const UnitRow& unit, std::size_t listed, double now) {
  // Shows "never" when SecondsSinceHeard has no value. The allowance after the slash depends only
  // on how many units are listed.
  const std::optional<double> silent = SecondsSinceHeard(unit.record, now);
  return (silent ? SecondsText(*silent) : "never") + "/" + SecondsText(LossAllowanceSeconds(listed));
}

std::vector<std::string> RowCells(const UnitRow& unit, std::size_t listed, double now) {
  const UpsStatusRecord& r = unit.record;
  std::vector<std::string> cells = {Number(static_cast<long>(unit.index)), Printable(unit.name),
                                    Printable(unit.address), KindText(r.DeviceKind), CommunicationCell(unit),
                                    SilentCell(unit, listed, now)};
  // A unit still detecting, or one never heard, gets dashes in place of its eight values, so every
  // row keeps 17 cells. Battery due and Last heard are shown either way.
  const bool values = HasValues(r);
  if (values) {
    for (std::string cell : {Number(r.InputVoltage), Number(r.OutputVoltage), Number(r.InputFrequency),
                             Number(r.OutputFrequency), Number(r.OutputLoad), Number(r.BatteryCharge),
                             RuntimeText(r.BatteryRuntime), Number(r.BatteryTemperature)}) {
      cells.push_back(std::move(cell));
    }
  } else {
    cells.insert(cells.end(), 8, kNoValue);
  }
  cells.push_back(DayText(r.BatteryDate));
  cells.push_back(StampText(r.LastHeard));
  const std::vector<std::string> flags = values ? FlagWords(r) : std::vector<std::string>{};
  // Shows a dash when there are no values, and "-" when there are values but no flag is raised.
  cells.push_back(!values ? kNoValue : flags.empty() ? "-" : Joined(flags, ", "));
  return cells;
}

std::string FormatRow(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
  std::string line;
  for (std::size_t c = 0; c < kColumnCount; ++c) {
    // Widths hold the widest cell of each column over all rows, so the subtraction cannot go below
    // zero.
    const std::string padding(widths[c] - DisplayWidth(cells[c]), ' ');
    const bool last = c + 1 == kColumnCount;
    // The last column gets no trailing padding, so lines end without blanks.
    line += kColumns[c].alignLeft ? cells[c] + (last ? "" : padding) : padding + cells[c];
    if (!last) line += "  ";
  }
  return line + "\n";
}

std::string StaleBanner(const FolderStatus& status, double now) {
  // A tableWritten of 0 means no stamp is known, so no banner is shown.
  if (status.tableWritten == 0) return "";
  // The age is a difference of day numbers turned into seconds: 0.001 day is 86.4 s.
  const double age = (now - status.tableWritten) * kSecondsPerDay;
  if (age <= kStaleAfterSeconds) return "";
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
  // A blank line sets the notes apart from the table.
  return notes.empty() ? "" : "\n" + notes;
}

std::string EventsText(const FolderStatus& status) {
  // When no events were asked for, the section is left out. When they were asked for but none
  // exist, it says so.
  if (status.eventsAsked == 0) return "";
  if (status.events.empty()) return "\nRecent events: no events yet\n";
  std::string text = "\nRecent events:\n";
  for (const EventLine& event : status.events) {
    text += event.time + "  " + Printable(event.unit) + "  " + Printable(event.message) + "\n";
  }
  return text;
}

// The value is built even when absent and is then replaced by null.
json JsonOrNull(bool present, json value) { return present ? std::move(value) : json(nullptr); }

json JsonUnit(const UnitRow& unit, std::size_t listed, double now) {
  const UpsStatusRecord& r = unit.record;
  const bool values = HasValues(r);
  const std::string problem = AddressProblem(unit.address);
  const std::optional<double> silent = SecondsSinceHeard(r, now);
  // silent_seconds is rounded to a whole number with llround and is null when the unit was never
  // heard. Flags are an empty array when there are no values.
  return json{
      {"index", unit.index},
      {"name", Utf8Text(unit.name)},
      {"address", Utf8Text(unit.address)},
      {"address_problem", JsonOrNull(!problem.empty(), problem)},
      {"kind", KindText(r.DeviceKind)},
      {"device_kind", r.DeviceKind},
      {"communication", CommunicationCell(unit)},
      {"silent_seconds", JsonOrNull(silent.has_value(), std::llround(silent.value_or(0)))},
      {"loss_allowance_seconds", LossAllowanceSeconds(listed)},
      {"input_voltage", JsonOrNull(values, r.InputVoltage)},
      {"output_voltage", JsonOrNull(values, r.OutputVoltage)},
      {"input_frequency", JsonOrNull(values, r.InputFrequency)},
      {"output_frequency", JsonOrNull(values, r.OutputFrequency)},
      {"load", JsonOrNull(values, r.OutputLoad)},
      {"charge", JsonOrNull(values, r.BatteryCharge)},
      {"runtime_seconds", JsonOrNull(values, r.BatteryRuntime)},
      {"temperature", JsonOrNull(values, r.BatteryTemperature)},
      {"flags", values ? json(FlagWords(r)) : json::array()},
      {"battery_date", DayText(r.BatteryDate)},
      {"last_heard", StampText(r.LastHeard)},
  };
}

}  // namespace

// With error_handler_t::ignore, invalid bytes are dropped; with replace, U+FFFD is put in. The two
// dumps match only when no invalid sequence exists. Otherwise the whole text, including any valid
// multibyte sequences, is read as Latin-1.
std::string Utf8Text(std::string_view text) {
  // The JSON library's writer reads UTF-8: a text it writes alike whether it
  // leaves out or replaces the bytes that are not UTF-8 has none.
  const json value(text);
  const bool utf8 = value.dump(-1, ' ', false, json::error_handler_t::ignore) ==
                    value.dump(-1, ' ', false, json::error_handler_t::replace);
  return utf8 ? std::string(text) : Utf8FromLatin1(text);
}

std::string KindText(std::uint8_t deviceKind) {
  switch (deviceKind) {
    case status::kKindUnknown: return "detecting";
    case status::kKindVex: return "VEX";
    case status::kKindEnterpriseCard: return "vendor card";
    case status::kKindUpsMibAgent: return "UPS-MIB";
    // A kind without a name shows its number, as in "kind 9".
    default: return "kind " + Number(deviceKind);
  }
}

bool HasValues(const UpsStatusRecord& r) { return r.DeviceKind != status::kKindUnknown && r.LastHeard != 0.0; }

std::string CommunicationText(const UpsStatusRecord& record) {
  // LastHeard 0 means never heard, and CommLost is looked at only after that.
  if (record.LastHeard == 0.0) return "not yet heard";
  return record.CommLost != 0 ? "lost" : "ok";
}

// Words come out in the table's order and then as the enterprise alarms. Those alarms are numbered
// from 1, so index 0 gives "alarm 1". EnterpriseRepeatCount above 5 adds "alarm repeated".
std::vector<std::string> FlagWords(const UpsStatusRecord& r) {
  const std::pair<bool, const char*> named[] = {
      {r.OnBattery != 0, "on battery"},    {r.BatteryLow != 0, "battery low"},
      {r.OnBypass != 0, "on bypass"},      {r.TestInProgress != 0, "self-test"},
      {r.OutputOff != 0, "output off"},    {r.StatusFlag3 != 0, "flag 3"},
      {r.StatusFlag4 != 0, "flag 4"},      {r.StatusFlag5 != 0, "flag 5"},
      {r.StatusFlag7 != 0, "flag 7"},      {r.StatusFlag8 != 0, "flag 8"},
      {r.EnterpriseRepeatCount > 5, "alarm repeated"},
  };
  std::vector<std::string> words;
  for (const auto& [raised, word] : named) {
    if (raised) words.emplace_back(word);
  }
  for (std::size_t i = 0; i < r.EnterpriseFlags.size(); ++i) {
    if (r.EnterpriseFlags[i] != 0) words.push_back("alarm " + Number(static_cast<long>(i + 1)));
  }
  return words;
}

std::string StampText(double dayNumber) {
  if (dayNumber == 0.0) return "never";
  // Day 0 was already shown as "never". NaN, negative or too large values stop here, before the
  // cast to int32.
  if (!std::isfinite(dayNumber) || dayNumber < kFirstDay || dayNumber > kLastDay) return "invalid";
  const double whole = std::floor(dayNumber);
  // The fraction of the day becomes seconds, so 1.5 gives day 1 at 12:00:00.
  long long seconds = std::llround((dayNumber - whole) * kSecondsPerDay);
  auto day = static_cast<std::int32_t>(whole);
  // A fraction such as 0.999999 rounds to 86400 s and becomes 00:00:00 of the next day.
  if (seconds >= 86400) {  // rounded up to the next midnight
    ++day;
    seconds = 0;
  }
  platform::LocalDateTime when;
  platform::CivilDateOf(day, when.year, when.month, when.day);
  when.hour = static_cast<int>(seconds / 3600);
  when.minute = static_cast<int>(seconds / 60 % 60);
  when.second = static_cast<int>(seconds % 60);
  return platform::DateTimeText(when);
}

// The checks run in order (folder name, blanks, dotted form, canonical text), and the first one to
// fail gives the message.
std::string AddressProblem(const std::string& address) {
  // Never a dotted address either, but the folder is what the agent refuses first.
  if (std::string problem = status::FolderNameProblem(address); !problem.empty()) {
    return problem + "; the agent keeps no settings for it and cannot send to it";
  }
  std::uint32_t parsed = 0;
  // Blanks are checked before parsing so that a padded address gets its own message rather than
  // "not a dotted".
  const bool blanks = !address.empty() && (address.front() == ' ' || address.front() == '\t' ||
                                           address.back() == ' ' || address.back() == '\t');
  if (blanks) return "blanks around the address: the agent cannot send to it";
  if (!platform::ParseIpv4(address, parsed)) return "not a dotted IPv4 address: the agent cannot send to it";
  const std::string plain = platform::Ipv4Text(parsed);
  // An address that parses but reads differently when printed again from its value is reported
  // with the printed form.
  if (plain != address) {
    return "leading zeros: replies come from " + plain + ", which the agent does not match to this line";
  }
  return "";
}

double LossAllowanceSeconds(std::size_t listedUnits) {
  // The unit count is capped at kMaxUnits, and the per-unit allowance in milliseconds becomes
  // seconds.
  return static_cast<double>(std::min(listedUnits, status::kMaxUnits)) * events::kLossAllowancePerUnitMs / 1000;
}

std::string FormatTable(const FolderStatus& status, double now) {
  // Starts with one empty row that takes the headers, so the header widths count too.
  std::vector<std::vector<std::string>> rows{{}};
  for (const Column& column : kColumns) rows[0].emplace_back(column.header);
  for (const UnitRow& unit : status.units) rows.push_back(RowCells(unit, status.units.size(), now));
  std::vector<std::size_t> widths(kColumnCount, 0);
  for (const auto& cells : rows) {
    for (std::size_t c = 0; c < kColumnCount; ++c) widths[c] = std::max(widths[c], DisplayWidth(cells[c]));
  }
  std::string text = StaleBanner(status, now);
  for (const auto& cells : rows) text += FormatRow(cells, widths);
  // A missing IPList.txt takes precedence over the note for an empty list.
  if (status.ipListMissing) {
    text += "(IPList.txt is missing in " + Printable(status.folder) + ": list the units' addresses there, one a line)\n";
  } else if (status.units.empty()) {
    text += "(no units listed in " + Printable(status.folder) + "IPList.txt)\n";
  }
  return text + AddressNotes(status) + EventsText(status);
}

std::string FormatJson(const FolderStatus& status, double now) {
  json units = json::array();
  for (const UnitRow& unit : status.units) units.push_back(JsonUnit(unit, status.units.size(), now));
  json events = json::array();
  for (const EventLine& event : status.events) {
    events.push_back({{"time", event.time}, {"unit", Utf8Text(event.unit)}, {"message", Utf8Text(event.message)}});
  }
  // With no stamp, table_written is null and table_stale is false.
  const bool known = status.tableWritten != 0;
  const json shown = {
      {"folder", Utf8Text(status.folder)},
      {"table_written", JsonOrNull(known, StampText(status.tableWritten))},
      {"table_stale", known && (now - status.tableWritten) * kSecondsPerDay > kStaleAfterSeconds},
      {"units", std::move(units)},
      {"events", std::move(events)},
  };
  return shown.dump(-1, ' ', /*ensure_ascii=*/true) + "\n";
}

}  // namespace kestra::status_view
