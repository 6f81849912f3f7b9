/*
 * Reads an agent's working folder. It recognises file and folder names by pattern, builds the
 * served-folder list from command-line paths, lists event and measurement files, reads the tail of
 * append-only files backwards, and turns the table's modification time into an age. Day numbers
 * are doubles whose whole part is the day and whose fraction is the time. Ages go through
 * SecondsSince, so a zero or non-finite stamp gives none.
 */
#include "shared/working_folder.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <deque>
#include <fstream>
#include <set>

#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/files.h"

namespace kestra::working_folder {
namespace {

// What one step of a backward read takes.
constexpr std::uint64_t kReadBlock = 16384;

// Empty text counts as all digits, so callers fix the length first.
bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// `digits` digits followed by ".CSV".
bool IsDatedCsv(std::string_view name, std::size_t digits) {
  // For example, "202403.CSV" with 6 digits. The suffix is compared case-sensitively, so ".csv" is
  // refused.
  return name.size() == digits + 4 && name.ends_with(".CSV") && AllDigits(name.substr(0, digits));
}

// The folder ends with a separator, which is dropped first: "/data/2603/" gives "2603". Without
// another separator, rfind's npos + 1 wraps to 0 and the whole trimmed text is kept.
std::string LastComponent(const std::string& folder) {
  const std::string trimmed = folder.substr(0, folder.size() - 1);
  return trimmed.substr(trimmed.rfind(platform::kPathSeparator) + 1);
}

}  // namespace

// Rounding first matches the file time's whole seconds: 5.4 s rounds to 5 and is not stale, while
// 5.5 s rounds to 6 and is.
bool TableIsStale(double ageSeconds) { return std::round(ageSeconds) > kStaleAfterSeconds; }

bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(platform::kPathSeparators) == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Folders are built in `made` and moved out only on success, so `folders` is left untouched when
// an error is returned.
bool MakeServedFolders(const std::vector<std::string>& paths, std::vector<ServedFolder>& folders,
                       std::string& error) {
  std::vector<ServedFolder> made;
  for (const std::string& path : paths) {
    ServedFolder folder{"", platform::AsFolder(path)};
    folder.name = LastComponent(folder.path);
    if (!working_folder::IsPlainName(folder.name)) {
      error = "cannot serve " + path + ": give an agent's working folder, its data root followed by its port";
      return false;
    }
    const auto same = [&](const ServedFolder& other) { return other.name == folder.name; };
    if (std::any_of(made.begin(), made.end(), same)) {
      error = "two folders named " + folder.name + ": serve folders of different ports";
      return false;
    }
    made.push_back(std::move(folder));
  }
  folders = std::move(made);
  return true;
}

bool IsMonthlyEventFileName(std::string_view name) { return IsDatedCsv(name, 6); }

bool IsDailyMeasurementFileName(std::string_view name) { return IsDatedCsv(name, 8); }

// The round trip through to_string refuses leading zeros: "03" parses as 3 but does not equal "3".
// The range check refuses "0" and negative numbers.
bool IsMonthFolderName(std::string_view name) {
  int month = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), month);
  return error == std::errc() && end == name.data() + name.size() && month >= 1 && month <= 12 &&
         std::to_string(month) == name;
}

std::vector<std::string> MonthlyEventFiles(const std::string& folder) {
  std::vector<std::string> files = platform::ListFolder(folder);
  std::erase_if(files, [&](const std::string& name) {
    return !IsMonthlyEventFileName(name) || !platform::IsRegularFile(folder + name);
  });
  // Names are fixed-width yyyymm, so sorting by name puts them in time order.
  std::sort(files.begin(), files.end());
  return files;
}

AppendedLines ReadLastLines(const std::string& path, std::size_t count) {
  AppendedLines read;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file || count == 0) return read;
  const auto end = static_cast<std::uint64_t>(std::max<std::streamoff>(file.tellg(), 0));
  // Enough for `count` lines of the longest kind and the cut ones around them.
  const std::uint64_t budget = (count + 2) * kLongestAppendedLine;
  std::vector<std::string> blocks;  // last block first
  std::uint64_t start = end;
  // Blocks are read until count + 1 line ends are seen, so the oldest wanted line is whole, or
  // until the file's start or the budget is reached. For example, count 10 gives a budget of 12 ×
  // 4096 = 49152 bytes, which is three full blocks.
  for (std::size_t lineEnds = 0; start > 0 && lineEnds <= count && end - start < budget;) {
    const std::uint64_t step = std::min({kReadBlock, start, budget - (end - start)});
    std::string block(step, '\0');
    file.seekg(static_cast<std::streamoff>(start - step));
    // A failed read stops the loop and keeps the blocks already read.
    if (!file.read(block.data(), static_cast<std::streamsize>(step))) break;
    start -= step;
    read.bytesRead += step;
    lineEnds += static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n'));
    blocks.push_back(std::move(block));
  }
  std::string tail;  // the file from `start` to its end
  for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) tail += *block;
  // A line cut by the start of the read is incomplete, as is the one being appended.
  std::size_t from = 0;
  // When the read began mid-file, the text before the first line end is a cut line and is skipped.
  // If there is no line end at all, nothing is kept.
  if (start > 0) from = tail.find('\n') == std::string::npos ? tail.size() : tail.find('\n') + 1;
  std::deque<std::string> lines;
  for (std::size_t lineEnd; (lineEnd = tail.find('\n', from)) != std::string::npos; from = lineEnd + 1) {
    // Empty lines and lines ended by a bare LF are passed over. Trailing text without an LF is
    // never matched by find, so it is left out.
    if (lineEnd == from || tail[lineEnd - 1] != '\r') continue;  // not a line the agent wrote
    lines.emplace_back(tail, from, lineEnd - 1 - from);
    // Only the newest `count` lines are kept as the scan moves forward.
    if (lines.size() > count) lines.pop_front();
  }
  read.lines.assign(lines.begin(), lines.end());
  return read;
}

std::vector<std::string> ReadAppendedLines(const std::string& path, std::size_t count) {
  return ReadLastLines(path, count).lines;
}

std::vector<MeasurementDay> ListMeasurementDays(const std::string& folder, const std::string& address) {
  std::vector<MeasurementDay> days;
  if (!IsPlainName(address)) return days;
  const std::string unitFolder = folder + address + platform::kPathSeparator;
  if (!platform::IsPlainFolder(unitFolder)) return days;
  std::set<std::string> seen;
  for (const std::string& month : platform::ListFolder(unitFolder)) {
    const std::string monthFolder = unitFolder + month + platform::kPathSeparator;
    if (!IsMonthFolderName(month) || !platform::IsPlainFolder(monthFolder)) continue;
    for (const std::string& file : platform::ListFolder(monthFolder)) {
      const std::string day = file.substr(0, 8);
      // `seen` keys on the day, so a day found in two month folders is taken once, from the first
      // one listed.
      if (IsDailyMeasurementFileName(file) && platform::IsRegularFile(monthFolder + file) && seen.insert(day).second) {
        days.push_back({day, monthFolder + file});
      }
    }
  }
  // The yyyymmdd strings sort in time order.
  std::sort(days.begin(), days.end(), [](const auto& a, const auto& b) { return a.day < b.day; });
  return days;
}

std::string DayText(std::uint16_t dayNumber) {
  if (dayNumber == 0) return "-";
  platform::LocalDateTime date;
  platform::CivilDateOf(dayNumber, date.year, date.month, date.day);
  // Keeps the first ten characters, the date part of the date-time text.
  return platform::DateTimeText(date).substr(0, 10);
}

std::optional<double> SecondsSince(double dayNumber, double now) {
  if (dayNumber == 0.0 || !std::isfinite(dayNumber)) return std::nullopt;
  // A stamp later than `now` gives 0, not a negative age. A difference of 0.5 days gives 43200
  // seconds.
  return std::max(0.0, (now - dayNumber) * kSecondsPerDay);
}

bool BatteryReplacementDue(const status::UpsStatusRecord& record, double now) {
  // The strict comparison with a `now` that carries a time of day makes the date due from its
  // first moment.
  return record.BatteryDate != 0 && record.BatteryDate < now;
}

std::optional<double> SecondsSinceHeard(const status::UpsStatusRecord& record, double now) {
  return SecondsSince(record.LastHeard, now);
}

double TableWritten(const std::string& folder) {
  const auto written = platform::ModifiedAt(folder + kStatusFileName);
  // A table that cannot be found gives 0, which SecondsSince turns into no age.
  return written ? platform::DateTimeNumber(*written) : 0;
}

std::optional<double> TableAgeSeconds(const std::string& folder, double now) {
  return SecondsSince(TableWritten(folder), now);
}

}  // namespace kestra::working_folder
