/*
 * Turns a loaded FolderStatus into text: an aligned table for people and one-line JSON for
 * scripts. Both go through the same field helpers, so the two outputs name kinds, flags and times
 * alike. The table path replaces control bytes with '?', while the JSON path escapes them. No
 * function here reads files or the clock.
 */
#include "status_view/status_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/clock.h"
#include "platform/date_text.h"

namespace kestra::status_view {
namespace {

using status::UpsStatusRecord;

// Stamps lie between day 0 and 9999-12-31.
constexpr double kFirstDay = 0;
// Because StampText refuses stamps outside this range, the whole day number always fits the int32
// cast there.
constexpr double kLastDay = 2958465;

std::string Number(long value) { return std::to_string(value); }

// Runtime seconds as "m:ss".
std::string RuntimeText(std::uint16_t seconds) {
  char text[16];
  // Whole minutes, then seconds padded to two digits: 125 gives "2:05" and the maximum, 65535,
  // gives "1092:15", well inside the buffer.
  std::snprintf(text, sizeof text, "%u:%02u", seconds / 60u, seconds % 60u);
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
  // The compare works on the unsigned byte, so bytes from 0x80 up pass through unchanged; only
  // bytes below 0x20 and DEL become '?'.
  std::replace_if(shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
  return shown;
}

struct Column {
  const char* header;
  bool alignLeft;
};

// The order must match the cells RowCells returns, because FormatRow indexes both by the same
// column number.
constexpr Column kColumns[] = {
    {"#", false},        {"Name", true},      {"Address", true},    {"Kind", true},
    {"Comm", true},      {"In V", false},     {"Out V", false},     {"In Hz", false},
    {"Out Hz", false},   {"Load%", false},    {"Charge%", false},   {"Runtime", false},
    {"Temp C", false},   {"Battery due", true}, {"Last heard", true}, {"Status", true},
};
constexpr std::size_t kColumnCount = std::size(kColumns);

std::vector<std::string> RowCells(const UnitRow& unit) {
  const UpsStatusRecord& r = unit.record;
  const std::vector<std::string> flags = FlagWords(r);
  return {Number(static_cast<long>(unit.index)), Printable(unit.name), Printable(unit.address),
          KindText(r.DeviceKind), CommunicationText(r), Number(r.InputVoltage), Number(r.OutputVoltage),
          Number(r.InputFrequency), Number(r.OutputFrequency), Number(r.OutputLoad), Number(r.BatteryCharge),
          RuntimeText(r.BatteryRuntime), Number(r.BatteryTemperature), DayText(r.BatteryDate),
          StampText(r.LastHeard), flags.empty() ? "-" : Joined(flags, ", ")};
}

std::string FormatRow(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
  std::string line;
  for (std::size_t c = 0; c < kColumnCount; ++c) {
    // Each width is the maximum over all rows, header included, so the subtraction never goes
    // below zero.
    const std::string padding(widths[c] - cells[c].size(), ' ');
    const bool last = c + 1 == kColumnCount;
    // Right-aligned columns are padded on the left. The last column is left-aligned and gets no
    // padding, so no line ends in spaces.
    line += kColumns[c].alignLeft ? cells[c] + (last ? "" : padding) : padding + cells[c];
    if (!last) line += "  ";
  }
  return line + "\n";
}

// JSON text of single-byte text: bytes from 0x80 on are read as Latin-1.
std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

std::string JsonStrings(const std::vector<std::string>& texts) {
  std::vector<std::string> quoted;
  for (const std::string& text : texts) quoted.push_back(JsonString(text));
  return "[" + Joined(quoted, ",") + "]";
}

std::string JsonUnit(const UnitRow& unit) {
  const UpsStatusRecord& r = unit.record;
  // Field names are literals written here, so they are quoted without escaping; only values go
  // through JsonString.
  const auto field = [](const char* name, const std::string& json) { return "\"" + std::string(name) + "\":" + json; };
  return "{" + Joined({field("index", Number(static_cast<long>(unit.index))), field("name", JsonString(unit.name)),
                       field("address", JsonString(unit.address)), field("kind", JsonString(KindText(r.DeviceKind))),
                       field("device_kind", Number(r.DeviceKind)),
                       field("communication", JsonString(CommunicationText(r))),
                       field("input_voltage", Number(r.InputVoltage)), field("output_voltage", Number(r.OutputVoltage)),
                       field("input_frequency", Number(r.InputFrequency)),
                       field("output_frequency", Number(r.OutputFrequency)), field("load", Number(r.OutputLoad)),
                       field("charge", Number(r.BatteryCharge)), field("runtime_seconds", Number(r.BatteryRuntime)),
                       field("temperature", Number(r.BatteryTemperature)), field("flags", JsonStrings(FlagWords(r))),
                       field("battery_date", JsonString(DayText(r.BatteryDate))),
                       field("last_heard", JsonString(StampText(r.LastHeard)))},
                      ",") +
         "}";
}

}  // namespace

std::string KindText(std::uint8_t deviceKind) {
  switch (deviceKind) {
    case status::kKindUnknown: return "detecting";
    case status::kKindVex: return "VEX";
    case status::kKindEnterpriseCard: return "vendor card";
    case status::kKindUpsMibAgent: return "UPS-MIB";
    // Any kind without a case is shown by its number, for example "kind 9".
    default: return "kind " + Number(deviceKind);
  }
}

std::string CommunicationText(const UpsStatusRecord& record) {
  // A lost link wins over any stamp; otherwise a stamp of 0 means the unit has not been heard
  // from.
  if (record.CommLost != 0) return "lost";
  return record.LastHeard == 0.0 ? "waiting" : "ok";
}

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
  // Alarms are numbered from 1: a nonzero entry at index 0 gives "alarm 1".
  for (std::size_t i = 0; i < r.EnterpriseFlags.size(); ++i) {
    if (r.EnterpriseFlags[i] != 0) words.push_back("alarm " + Number(static_cast<long>(i + 1)));
  }
  return words;
}

std::string DayText(std::uint16_t dayNumber) {
  if (dayNumber == 0) return "-";
  platform::LocalDateTime date;
  platform::CivilDateOf(dayNumber, date.year, date.month, date.day);
  // Only the date is set, so the first ten characters of the full date-time text are kept as
  // "yyyy-mm-dd".
  return platform::DateTimeText(date).substr(0, 10);
}

std::string StampText(double dayNumber) {
  if (dayNumber == 0.0) return "never";
  // NaN, infinities and out-of-range values are turned away before the integer cast below.
  if (!std::isfinite(dayNumber) || dayNumber < kFirstDay || dayNumber > kLastDay) return "invalid";
  const double whole = std::floor(dayNumber);
  // The fraction of the day becomes seconds rounded to the nearest second: a stamp ending in .5
  // gives 43200, shown as 12:00:00.
  long long seconds = std::llround((dayNumber - whole) * 86400.0);
  auto day = static_cast<std::int32_t>(whole);
  // A fraction such as 0.999999 gives 86399.9, which rounds to 86400, so the stamp moves to
  // 00:00:00 on the next day.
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

std::string FormatTable(const FolderStatus& status) {
  // rows starts with one empty row that becomes the header, so column widths also cover the header
  // texts.
  std::vector<std::vector<std::string>> rows{{}};
  for (const Column& column : kColumns) rows[0].emplace_back(column.header);
  for (const UnitRow& unit : status.units) rows.push_back(RowCells(unit));
  std::vector<std::size_t> widths(kColumnCount, 0);
  for (const auto& cells : rows) {
    for (std::size_t c = 0; c < kColumnCount; ++c) widths[c] = std::max(widths[c], cells[c].size());
  }
  std::string text;
  for (const auto& cells : rows) text += FormatRow(cells, widths);
  // The folder already ends with its separator, so the file name can be appended directly.
  if (status.units.empty()) text += "(no units listed in " + Printable(status.folder) + "IPList.txt)\n";
  if (!status.events.empty()) {
    text += "\nRecent events:\n";
    for (const std::string& event : status.events) text += Printable(event) + "\n";
  }
  return text;
}

std::string FormatJson(const FolderStatus& status) {
  std::vector<std::string> units;
  for (const UnitRow& unit : status.units) units.push_back(JsonUnit(unit));
  // The trailing newline ends each showing's single line, which lets watch mode emit one object
  // per line.
  return "{\"folder\":" + JsonString(status.folder) + ",\"units\":[" + Joined(units, ",") +
         "],\"events\":" + JsonStrings(status.events) + "}\n";
}

}  // namespace kestra::status_view
