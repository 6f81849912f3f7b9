/*
 * Loads a snapshot of one agent's working folder: its status table, its address and name lists
 * and, when asked, its recent events and the data root's shared log. LoadFolderStatus fills a
 * local FolderStatus and moves it into the caller's only once every read has succeeded, so on
 * kBusy or kFailed the caller's previous status is left as it was. LoadFolderStatusPatiently
 * repeats that whole load while a file is held by another program. ParseEventLine splits an event
 * line around its first date-time, and ReadEvents uses it to gather the newest events.
 */
#include "common/folder_status.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <thread>

#include "common/working_folder.h"
#include "platform/files.h"
#include "platform/folder_access.h"
#include "platform/text_lines.h"

namespace kestra::working_folder {
namespace {

using platform::OpenStatus;

// Matches the "dddd-dd-dd dd:dd:dd" shape that IsDateTimeAt checks.
constexpr std::size_t kDateTimeLength = 19;  // "yyyy-mm-dd hh:nn:ss"
// Tells ReadAppendedLines to return every line of a file.
constexpr std::size_t kAllLines = std::numeric_limits<std::size_t>::max();

// Anything other than ok or busy, a missing file included, is a failure; this makes a missing
// status table fatal, unlike the lists.
LoadOutcome OutcomeOf(OpenStatus status) {
  if (status == OpenStatus::kOk) return LoadOutcome::kOk;
  return status == OpenStatus::kBusy ? LoadOutcome::kBusy : LoadOutcome::kFailed;
}

// A missing list is an empty one (`missing` says so); the agent creates both at its start.
LoadOutcome ReadList(const std::string& path, platform::TextLines& lines, std::string& error, bool* missing = nullptr) {
  const OpenStatus status = platform::LoadLines(path, lines);
  if (missing != nullptr) *missing = status == OpenStatus::kMissing;
  if (status == OpenStatus::kOk || status == OpenStatus::kMissing) return LoadOutcome::kOk;
  if (status == OpenStatus::kBusy) return LoadOutcome::kBusy;
  // The error text is set only for a real failure; a busy file leaves it for the caller to retry.
  error = "cannot open " + path + ": " + platform::WhyNotOpened(path);
  return LoadOutcome::kFailed;
}

bool IsDateTimeAt(const std::string& line, std::size_t at) {
  constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  // Checking the length first keeps every index below within the line.
  if (at + kShape.size() > line.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[at + i]);
    if (kShape[i] == 'd' ? !std::isdigit(c) : c != static_cast<unsigned char>(kShape[i])) return false;
  }
  return true;
}

bool IsPunctuation(std::string_view text) {
  // Spaces are not punctuation, and an empty text counts as all punctuation.
  return std::all_of(text.begin(), text.end(), [](char c) { return std::ispunct(static_cast<unsigned char>(c)); });
}

// The last `count` events of the folder, from its newest monthly files.
std::vector<EventLine> ReadEvents(const std::string& folder, std::size_t count) {
  const std::vector<std::string> files = MonthlyEventFiles(folder);
  std::vector<EventLine> newestFirst;
  // Files are taken from the end of the list, lines from the end of each file; lines that do not
  // parse are skipped and not counted.
  for (auto file = files.rbegin(); file != files.rend() && newestFirst.size() < count; ++file) {
    const std::vector<std::string> lines = ReadAppendedLines(folder + *file, kAllLines);
    for (auto line = lines.rbegin(); line != lines.rend() && newestFirst.size() < count; ++line) {
      EventLine event;
      if (ParseEventLine(*line, event)) newestFirst.push_back(std::move(event));
    }
  }
  // Reversed once more, so the result runs oldest first.
  return {newestFirst.rbegin(), newestFirst.rend()};
}

// The data root holds the event log shared by its agents: the working
// folder's parent.
std::vector<std::string> ReadRootLog(const std::string& folder, std::size_t count) {
  // Dropping the folder's trailing separator makes FolderOf return its parent, for example
  // "/data/3001/" becomes "/data/3001", whose parent is "/data".
  return ReadAppendedLines(platform::FolderOf(folder.substr(0, folder.size() - 1)) + kLastEventFileName, count);
}

}  // namespace

bool ParseEventLine(const std::string& line, EventLine& event) {
  // Only the first date-time is used; a line without one returns false and leaves event as it was.
  for (std::size_t at = 0; at + kDateTimeLength <= line.size(); ++at) {
    if (!IsDateTimeAt(line, at)) continue;
    const std::string_view before(line.data(), at);
    const std::string_view after = std::string_view(line).substr(at + kDateTimeLength);
    std::size_t separator = std::min(before.size(), after.size());
    // The separator is the longest punctuation run that both ends the text before and starts the
    // text after: for "Rack;2026-05-01 12:00:00;on battery" it is ";", which gives "Rack" and "on
    // battery".
    while (separator > 0 && !(before.ends_with(after.substr(0, separator)) && IsPunctuation(after.substr(0, separator)))) {
      --separator;
    }
    event = {line.substr(at, kDateTimeLength), std::string(before.substr(0, before.size() - separator)),
             std::string(after.substr(separator))};
    return true;
  }
  return false;
}

LoadOutcome LoadFolderStatus(const std::string& folder, std::size_t eventCount, FolderStatus& status,
                             std::string& error) {
  FolderStatus loaded;
  loaded.folder = platform::AsFolder(folder);
  loaded.eventsAsked = eventCount;
  if (!platform::FolderExists(loaded.folder)) {
    error = "no folder " + loaded.folder + ": give the agent's working folder, its data root followed by its port";
    return LoadOutcome::kFailed;
  }
  status::UpsStatusTable table{};
  platform::TextLines addresses;
  platform::TextLines names;
  // Reads in the order table, address list, name list, and stops at the first that is not ok.
  LoadOutcome outcome = OutcomeOf(status::ReadStatusTable(loaded.folder, table, error));
  if (outcome == LoadOutcome::kOk) outcome = ReadList(loaded.folder + kIpListFile, addresses, error, &loaded.ipListMissing);
  if (outcome == LoadOutcome::kOk) outcome = ReadList(loaded.folder + kNameListFile, names, error);
  if (outcome != LoadOutcome::kOk) return outcome;
  if (eventCount > 0) {  // a reader of the table alone lists and opens nothing more
    loaded.events = ReadEvents(loaded.folder, eventCount);
    loaded.rootLog = ReadRootLog(loaded.folder, eventCount);
  }
  loaded.tableWritten = TableWritten(loaded.folder);
  // Units come from the address list, at most kMaxUnits of them; a unit without a name line is
  // named by its address, and extra names are ignored.
  const std::size_t listed = std::min(addresses.size(), status::kMaxUnits);
  for (std::size_t i = 0; i < listed; ++i) {
    loaded.units.push_back({i, i < names.size() ? names[i] : addresses[i], addresses[i], table[i]});
  }
  // The caller's status changes only here, after every read has succeeded.
  status = std::move(loaded);
  return LoadOutcome::kOk;
}

LoadOutcome LoadFolderStatusPatiently(const std::string& folder, std::size_t eventCount, FolderStatus& status,
                                      std::string& error, int attempts, std::chrono::milliseconds pause) {
  LoadOutcome outcome = LoadOutcome::kBusy;
  // No pause comes before the first attempt; with 3 attempts and a 200 ms pause, at most 400 ms is
  // spent sleeping, and if attempts is zero or less the result is kBusy with no load at all.
  for (int attempt = 0; attempt < attempts && outcome == LoadOutcome::kBusy; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(pause);
    outcome = LoadFolderStatus(folder, eventCount, status, error);
  }
  // This message replaces whatever the last busy load left in error.
  if (outcome == LoadOutcome::kBusy) error = "the files in " + platform::AsFolder(folder) + " stay locked by another program";
  return outcome;
}

}  // namespace kestra::working_folder
