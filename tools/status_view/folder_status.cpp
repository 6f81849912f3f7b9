/*
 * Reads an agent's working folder into a FolderStatus: the status table under a shared lock, the
 * address and name lists, and the tail of the data root's event log. Each reader returns kOk,
 * kBusy or kFailed. LoadFolderStatus chains them so that the first result other than kOk stops the
 * rest and is returned. LoadFolderStatusPatiently repeats the whole load while the result is
 * kBusy.
 */
#include "status_view/folder_status.h"

#include <algorithm>
#include <span>
#include <thread>

#include "core/station_lists.h"
#include "events/event_log.h"
#include "platform/files.h"
#include "platform/text_lines.h"
#include "status/status_file.h"

namespace kestra::status_view {
namespace {

using platform::OpenStatus;

// The folder already ends with its separator, so plain concatenation forms the path. kBusy is
// checked first so that a locked file is retried instead of reported. Only a file of exactly
// kTableSize bytes is decoded, with record i read from offset i * kRecordSize.
LoadOutcome ReadTable(const std::string& folder, status::UpsStatusTable& table, std::string& error) {
  const std::string path = folder + status::kStatusFileName;
  platform::LockedFile file = platform::LockedFile::Open(path, platform::LockedFile::Mode::kReadShared);
  std::string bytes;
  if (file.status() == OpenStatus::kBusy) return LoadOutcome::kBusy;
  if (file.status() == OpenStatus::kMissing) {
    error = "no " + std::string(status::kStatusFileName) + " in " + folder + ": no agent has started in this folder";
  } else if (!file.ok() || !file.ReadAll(bytes)) {
    error = "cannot read " + path;
  } else if (bytes.empty()) {
    error = path + " is empty: the agent has just started and fills it at the end of its first second";
  } else if (bytes.size() != status::kTableSize) {
    error = path + " is " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(status::kTableSize) +
            ": it is not a status table written by the agent";
  } else {
    const auto* image = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t i = 0; i < status::kMaxUnits; ++i) {
      table[i] = status::DecodeRecord(std::span<const std::uint8_t, status::kRecordSize>(
          image + i * status::kRecordSize, status::kRecordSize));
    }
    return LoadOutcome::kOk;
  }
  return LoadOutcome::kFailed;
}

// A missing list is an empty one; the agent creates both at its start.
LoadOutcome ReadList(const std::string& path, platform::TextLines& lines, std::string& error) {
  const OpenStatus status = platform::LoadLines(path, lines);
  if (status == OpenStatus::kOk || status == OpenStatus::kMissing) return LoadOutcome::kOk;
  if (status == OpenStatus::kBusy) return LoadOutcome::kBusy;
  error = "cannot read " + path;
  return LoadOutcome::kFailed;
}

// The data root holds the event log shared by its agents: the working
// folder's parent.
std::string DataRootOf(const std::string& folder) {
  // Drops the trailing separator before FolderOf; for example, "/data/2602/" becomes "/data/2602",
  // whose folder is the data root.
  return platform::FolderOf(folder.substr(0, folder.size() - 1));
}

LoadOutcome ReadEvents(const std::string& folder, std::size_t count, std::vector<std::string>& events,
                       std::string& error) {
  // A count of 0 skips the log entirely, so a missing or locked log cannot fail the load.
  if (count == 0) return LoadOutcome::kOk;
  platform::TextLines lines;
  const LoadOutcome outcome = ReadList(DataRootOf(folder) + events::kLastEventFileName, lines, error);
  const std::size_t first = lines.size() > count ? lines.size() - count : 0;
  events.assign(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end());
  return outcome;
}

}  // namespace

LoadOutcome LoadFolderStatus(const std::string& folder, std::size_t eventCount, FolderStatus& status,
                             std::string& error) {
  // The load is built in a local copy that is moved out only at the end, so a busy or failed load
  // leaves the caller's status as it was.
  FolderStatus loaded;
  loaded.folder = platform::AsFolder(folder);
  if (!platform::FolderExists(loaded.folder)) {
    error = "no folder " + loaded.folder + ": give the agent's working folder, its data root followed by its port";
    return LoadOutcome::kFailed;
  }
  status::UpsStatusTable table{};
  platform::TextLines addresses;
  platform::TextLines names;
  LoadOutcome outcome = ReadTable(loaded.folder, table, error);
  if (outcome == LoadOutcome::kOk) outcome = ReadList(loaded.folder + core::kIpListFile, addresses, error);
  if (outcome == LoadOutcome::kOk) outcome = ReadList(loaded.folder + core::kNameListFile, names, error);
  if (outcome == LoadOutcome::kOk) outcome = ReadEvents(loaded.folder, eventCount, loaded.events, error);
  if (outcome != LoadOutcome::kOk) return outcome;
  // Units come from the address list, capped at the table size. A unit without a name line shows
  // its address as its name, and extra name lines are ignored.
  const std::size_t listed = std::min(addresses.size(), status::kMaxUnits);
  for (std::size_t i = 0; i < listed; ++i) {
    loaded.units.push_back({i, i < names.size() ? names[i] : addresses[i], addresses[i], table[i]});
  }
  status = std::move(loaded);
  return LoadOutcome::kOk;
}

LoadOutcome LoadFolderStatusPatiently(const std::string& folder, std::size_t eventCount, FolderStatus& status,
                                      std::string& error, int attempts, std::chrono::milliseconds pause) {
  // Starting at kBusy runs at least one load when attempts is 1 or more; with 0 attempts nothing
  // is read and kBusy is returned. The pause comes only between attempts: 20 attempts 50 ms apart
  // sleep at most 950 ms.
  LoadOutcome outcome = LoadOutcome::kBusy;
  for (int attempt = 0; attempt < attempts && outcome == LoadOutcome::kBusy; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(pause);
    outcome = LoadFolderStatus(folder, eventCount, status, error);
  }
  // Replaces whatever error the last busy attempt left with one that names the folder.
  if (outcome == LoadOutcome::kBusy) error = "the files in " + platform::AsFolder(folder) + " stay locked by another program";
  return outcome;
}

}  // namespace kestra::status_view
