/*
 * Turns command-line paths into named served folders, reads each folder's status for a request,
 * and finds folders, units and files by the names and numbers taken from request paths. A folder's
 * name is the last component of its path and must be unique, because FindFolder looks folders up
 * by name alone. Units are found by a canonical decimal index. The file lookups build paths only
 * from names that pass the plain-name, month and day checks here, and they skip anything that is
 * not a regular file or a plain folder.
 */
#include "web/served_folders.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <charconv>
#include <cmath>
#include <deque>
#include <fstream>
#include <set>

#include "platform/files.h"

namespace kestra::web {
namespace {

using namespace std::chrono_literals;

// The agent holds its table for a moment each second.
constexpr int kReadAttempts = 10;
constexpr auto kReadPause = 20ms;

std::string LastComponent(const std::string& folder) {
  // The path's last character is dropped before the last separator is looked for, so "/data/9601/"
  // gives "/data/9601" and then "9601". With no separator, rfind gives npos, and npos + 1 wraps to
  // 0, so the whole trimmed text is kept.
  const std::string trimmed = folder.substr(0, folder.size() - 1);
  return trimmed.substr(trimmed.rfind(platform::kPathSeparator) + 1);
}

// A single path component that names a file or folder inside its parent.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool IsMonthName(std::string_view name) {
  int month = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), month);
  return error == std::errc() && end == name.data() + name.size() && month >= 1 && month <= 12 &&
         std::to_string(month) == name;
}

// "yyyymmdd.CSV"
bool IsDayFileName(std::string_view name) {
  // The suffix matches in capitals only, and the eight digits are not checked to be a real date.
  return name.size() == 12 && name.ends_with(".CSV") &&
         std::all_of(name.begin(), name.begin() + 8, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// "yyyymm.CSV"
bool IsMonthFileName(std::string_view name) {
  return name.size() == 10 && name.ends_with(".CSV") &&
         std::all_of(name.begin(), name.begin() + 6, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

bool MakeServedFolders(const std::vector<std::string>& paths, std::vector<ServedFolder>& folders,
                       std::string& error) {
  // Folders are gathered apart and moved into `folders` only when every path passes, so a failed
  // call leaves it unchanged.
  std::vector<ServedFolder> made;
  for (const std::string& path : paths) {
    ServedFolder folder{"", platform::AsFolder(path)};
    folder.name = LastComponent(folder.path);
    if (!IsPlainName(folder.name)) {
      error = "cannot serve " + path + ": give an agent's working folder, its data root followed by its port";
      return false;
    }
    const auto same = [&](const ServedFolder& other) { return other.name == folder.name; };
    // Names must differ because a folder is picked by its name alone; the first duplicate stops
    // the call.
    if (std::any_of(made.begin(), made.end(), same)) {
      error = "two folders named " + folder.name + ": serve folders of different ports";
      return false;
    }
    made.push_back(std::move(folder));
  }
  folders = std::move(made);
  return true;
}

std::vector<FolderReading> ReadFolders(const std::vector<ServedFolder>& folders, std::size_t eventCount) {
  std::vector<FolderReading> readings;
  readings.reserve(folders.size());
  for (const ServedFolder& folder : folders) {
    FolderReading reading{folder, false, "", {}};
    const status_view::LoadOutcome outcome = status_view::LoadFolderStatusPatiently(
        folder.path, eventCount, reading.status, reading.error, kReadAttempts, kReadPause);
    // Only kOk counts as up. The error is cleared on success, so a readable folder never carries a
    // message.
    reading.up = outcome == status_view::LoadOutcome::kOk;
    if (reading.up) reading.error.clear();
    // This is set after loading whatever the outcome, so even a down folder's status names its
    // path.
    reading.status.folder = folder.path;
    readings.push_back(std::move(reading));
  }
  return readings;
}

std::optional<double> SecondsSinceHeard(const status::UpsStatusRecord& record, double now) {
  constexpr double kSecondsPerDay = 86400;
  // LastHeard is a day number like `now`. A value of 0 means never heard, and NaN or infinity are
  // treated the same way.
  if (record.LastHeard == 0.0 || !std::isfinite(record.LastHeard)) return std::nullopt;
  // A stamp later than `now` comes out as 0. Example: now − LastHeard = 0.25 day gives round(0.25
  // × 86400) = 21600 seconds.
  return std::max(0.0, std::round((now - record.LastHeard) * kSecondsPerDay));
}

const FolderReading* FindFolder(const std::vector<FolderReading>& readings, std::string_view name) {
  const auto found = std::find_if(readings.begin(), readings.end(),
                                  [name](const FolderReading& reading) { return reading.folder.name == name; });
  return found == readings.end() ? nullptr : &*found;
}

const status_view::UnitRow* FindUnit(const FolderReading& reading, std::string_view indexText) {
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(indexText.data(), indexText.data() + indexText.size(), index);
  // The index must be plain decimal text. Empty, signed, "007" or trailing-text forms are refused,
  // as are indexes past the end of the unit list, so each unit is reached by one text only.
  if (indexText.empty() || error != std::errc() || end != indexText.data() + indexText.size() ||
      std::to_string(index) != indexText || index >= reading.status.units.size()) {
    return nullptr;
  }
  return &reading.status.units[index];
}

std::vector<std::string> LatestMonthlyEvents(const std::string& folderPath, std::size_t count, std::string& file) {
  file.clear();
  for (const std::string& name : platform::ListFolder(folderPath)) {
    // Names of the form yyyymm are of fixed width and all digits, so the greatest name is the
    // latest month: "202405.CSV" beats "202312.CSV".
    if (IsMonthFileName(name) && name > file && platform::IsRegularFile(folderPath + name)) file = name;
  }
  if (file.empty()) return {};
  // Read without a lock, so that a reader never costs the agent an event
  // line; a line it is appending (no line end yet) is left out.
  std::ifstream text(folderPath + file, std::ios::binary);
  std::deque<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    // getline drops the '\n', so a complete CRLF line still ends in '\r'; lines without it are
    // skipped.
    if (!line.ends_with('\r')) continue;
    line.pop_back();
    lines.push_back(std::move(line));
    // Only the last `count` lines are held. With a count of 0, each line is dropped at once and
    // the result is empty.
    if (lines.size() > count) lines.pop_front();
  }
  return {lines.begin(), lines.end()};
}

std::vector<MeasurementDay> ListMeasurementDays(const std::string& folderPath, const std::string& address) {
  std::vector<MeasurementDay> days;
  // The address becomes a folder name, so one holding a separator, "." or ".." yields no days
  // instead of a path outside the working folder.
  if (!IsPlainName(address)) return days;
  const std::string unitFolder = folderPath + address + platform::kPathSeparator;
  if (!platform::IsPlainFolder(unitFolder)) return days;
  std::set<std::string> seen;
  for (const std::string& month : platform::ListFolder(unitFolder)) {
    const std::string monthFolder = unitFolder + month + platform::kPathSeparator;
    if (!IsMonthName(month) || !platform::IsPlainFolder(monthFolder)) continue;
    for (const std::string& file : platform::ListFolder(monthFolder)) {
      const std::string day = file.substr(0, 8);
      // The first file found for a day is kept and later files of the same day are ignored, so
      // listing order decides between month folders.
      if (IsDayFileName(file) && platform::IsRegularFile(monthFolder + file) && seen.insert(day).second) {
        days.push_back({day, monthFolder + file});
      }
    }
  }
  // Strings of the form yyyymmdd sort as dates, oldest first.
  std::sort(days.begin(), days.end(), [](const auto& a, const auto& b) { return a.day < b.day; });
  return days;
}

}  // namespace kestra::web
