/*
 * Reads every served folder once without waiting, carries each folder's row owners forward from
 * the reading before, and bundles the readings with each data root's event log into one shared,
 * unchanging snapshot. A reading is matched to its previous one only by position, so `previous`
 * must list the same folders in the same order. Besides reading, the file turns table and heard
 * times into whole seconds and resolves URL parts into a folder and a listed unit.
 */
#include "servers/web/served_folders.h"

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cmath>

#include "platform/files.h"

namespace kestra::web {
namespace {

// No time stays none; otherwise rounded to the nearest second, so 2.5 gives 3.
std::optional<double> Rounded(std::optional<double> seconds) {
  if (!seconds) return std::nullopt;
  return std::round(*seconds);
}

}  // namespace

std::vector<FolderReading> ReadFolders(const std::vector<ServedFolder>& folders, std::size_t eventCount,
                                       const std::vector<FolderReading>& previous) {
  std::vector<FolderReading> readings;
  readings.reserve(folders.size());
  for (const ServedFolder& folder : folders) {
    FolderReading reading{folder, false, {}, {}, {}};
    // One attempt: the agent holds its table for a moment each second, and
    // the reading taken before stands in meanwhile.
    const working_folder::LoadOutcome outcome = working_folder::LoadFolderStatusPatiently(
        folder.path, eventCount, reading.status, reading.problem, 1, std::chrono::milliseconds(0));
    // The position of this folder, which is also the position of its previous reading.
    const std::size_t at = readings.size();
    // Busy with an up reading before: the old reading is kept whole, its table time with it, so
    // the table's age keeps growing. Busy with a down reading before, or none, falls through and
    // is reported down.
    if (outcome == working_folder::LoadOutcome::kBusy && at < previous.size() && previous[at].up) {
      readings.push_back(previous[at]);
      continue;
    }
    reading.up = outcome == working_folder::LoadOutcome::kOk;
    // Clears anything the load left in `problem` on its way to success.
    if (reading.up) reading.problem = {};
    reading.status.folder = folder.path;
    // A table held locked for long still has an age.
    if (!reading.up) reading.status.tableWritten = working_folder::TableWritten(folder.path);
    if (at < previous.size()) {
      // Owners are copied even when the folder is down, but followed only when its rows were read;
      // with no previous reading they stay as constructed.
      reading.owners = previous[at].owners;
      if (reading.up) reading.owners.Follow(reading.status.units);
    }
    readings.push_back(std::move(reading));
  }
  return readings;
}

std::optional<double> WholeSecondsSinceHeard(const status::UpsStatusRecord& record, double now) {
  return Rounded(working_folder::SecondsSinceHeard(record, now));
}

std::optional<double> WholeTableAgeSeconds(const FolderReading& reading, double now) {
  return Rounded(working_folder::SecondsSince(reading.status.tableWritten, now));
}

bool IsStale(const FolderReading& reading, double now) {
  const std::optional<double> age = working_folder::SecondsSince(reading.status.tableWritten, now);
  return age && working_folder::TableIsStale(*age);
}

unit_view::UnitView ViewOf(const FolderReading& reading, const working_folder::UnitRow& unit, double now) {
  return unit_view::ViewOf(unit.record, {now, reading.status.units.size(),
                                         working_folder::SecondsSince(reading.status.tableWritten, now),
                                         reading.owners.HistoryOf(unit.index)});
}

const FolderReading* FindFolder(const std::vector<FolderReading>& readings, std::string_view name) {
  const auto found = std::find_if(readings.begin(), readings.end(),
                                  [name](const FolderReading& reading) { return reading.folder.name == name; });
  return found == readings.end() ? nullptr : &*found;
}

const working_folder::UnitRow* FindUnit(const FolderReading& reading, std::string_view indexText) {
  std::size_t index = 0;
  // Accepts only plain decimal: empty text, signs, trailing characters and leading zeros are
  // rejected, since "07" converts to 7 but prints back as "7". The number picks a unit by position
  // in the listed units.
  const auto [end, error] = std::from_chars(indexText.data(), indexText.data() + indexText.size(), index);
  if (indexText.empty() || error != std::errc() || end != indexText.data() + indexText.size() ||
      std::to_string(index) != indexText || index >= reading.status.units.size()) {
    return nullptr;
  }
  return &reading.status.units[index];
}

std::vector<RootLog> ReadRootLogs(const std::vector<ServedFolder>& folders, std::size_t count) {
  std::vector<std::string> roots;
  std::vector<RootLog> logs;
  for (const ServedFolder& folder : folders) {
    // The data root is the working folder's parent.
    const std::string root = platform::FolderOf(folder.path.substr(0, folder.path.size() - 1));
    // `roots` and `logs` run in parallel: a root seen before only adds this folder's name to its
    // log, so each log file is read once.
    const auto known = std::find(roots.begin(), roots.end(), root);
    if (known != roots.end()) {
      logs[static_cast<std::size_t>(known - roots.begin())].folders.push_back(folder.name);
      continue;
    }
    roots.push_back(root);
    logs.push_back({{folder.name}, working_folder::ReadAppendedLines(root + working_folder::kLastEventFileName, count)});
  }
  return logs;
}

std::shared_ptr<const FoldersSnapshot> ReadSnapshot(const std::vector<ServedFolder>& folders, std::size_t eventCount,
                                                    const FoldersSnapshot* previous) {
  // Lets `kept` bind to an empty list when there is no snapshot before this one.
  static const std::vector<FolderReading> kNoReadings;
  const std::vector<FolderReading>& kept = previous ? previous->readings : kNoReadings;
  return std::make_shared<const FoldersSnapshot>(
      FoldersSnapshot{ReadFolders(folders, eventCount, kept), ReadRootLogs(folders, eventCount)});
}

}  // namespace kestra::web
