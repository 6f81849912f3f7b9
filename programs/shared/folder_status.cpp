/*
 * Reads one snapshot of an agent's working folder. LoadFolderStatus checks the folder, reads the
 * status table, the IP list and the name list in that order, and stops at the first that is busy
 * or fails. It then reads the newest events and pairs each listed address with its name and table
 * record. OutcomeOf maps every open status to kOk, kBusy or kFailed with a ReadProblem.
 * LoadFolderStatusPatiently repeats the whole reading while a writer keeps a file locked.
 */
#include "shared/folder_status.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "shared/working_folder.h"
#include "platform/files.h"
#include "platform/folder_access.h"
#include "platform/text_lines.h"

namespace kestra::working_folder {
namespace {

using platform::OpenStatus;

// The length of the date-time shape that IsDateTimeAt matches and that ParseEventLine cuts out.
constexpr std::size_t kDateTimeLength = 19;  // "yyyy-mm-dd hh:nn:ss"

// The outcome of opening `path` with `status`; unless kOk, `problem` says
// why: `failure` by the cause the file system tells, else by `otherwise`.
LoadOutcome OutcomeOf(OpenStatus status, const std::string& path, const std::string& failure, ReadCause otherwise,
                      ReadProblem& problem) {
  // kBusy is not a failure: callers such as LoadFolderStatusPatiently retry on it.
  switch (status) {
    case OpenStatus::kOk: return LoadOutcome::kOk;
    case OpenStatus::kBusy:
      problem = {ReadCause::kLocked, path + " is locked by another program for the moment"};
      return LoadOutcome::kBusy;
    // A missing file keeps the caller's `failure` text but is classed as kNotFound, with no
    // further inquiry.
    case OpenStatus::kMissing: problem = {ReadCause::kNotFound, failure}; return LoadOutcome::kFailed;
    case OpenStatus::kFailed: break;
  }
  // Only kFailed reaches here: FileProblem decides the cause, with `otherwise` as the fallback.
  problem = FileProblem(path, failure, otherwise);
  return LoadOutcome::kFailed;
}

// A missing list is an empty one (`missing` says so); the agent creates both at its start.
LoadOutcome ReadList(const std::string& path, platform::TextLines& lines, ReadProblem& problem, bool* missing = nullptr) {
  const OpenStatus status = platform::LoadLines(path, lines);
  if (missing != nullptr) *missing = status == OpenStatus::kMissing;
  // Missing is checked before OutcomeOf so that it yields kOk with empty lines rather than a
  // kNotFound failure.
  if (status == OpenStatus::kMissing) return LoadOutcome::kOk;
  // The reason text is looked up only for kFailed; the other statuses do not need it.
  const std::string failure = status == OpenStatus::kFailed ? "cannot open " + path + ": " + platform::WhyNotOpened(path) : "";
  return OutcomeOf(status, path, failure, ReadCause::kUnreadable, problem);
}

// Matches the shape character by character: each 'd' must be a digit and every other position must
// hold that exact character. A shape that would run past the end of the line never matches.
bool IsDateTimeAt(const std::string& line, std::size_t at) {
  constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (at + kShape.size() > line.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    // Cast to unsigned char because std::isdigit is undefined for negative char values.
    const auto c = static_cast<unsigned char>(line[at + i]);
    if (kShape[i] == 'd' ? !std::isdigit(c) : c != static_cast<unsigned char>(kShape[i])) return false;
  }
  return true;
}

bool IsPunctuation(std::string_view text) {
  // An empty text counts as punctuation (all_of over nothing), so a separator of length 0 is
  // always accepted.
  return std::all_of(text.begin(), text.end(), [](char c) { return std::ispunct(static_cast<unsigned char>(c)); });
}

// The last `count` events of the folder, from its newest monthly files.
std::vector<EventLine> ReadEvents(const std::string& folder, std::size_t count) {
  // Files come in name order, newest last, so they are walked from the back.
  const std::vector<std::string> files = MonthlyEventFiles(folder);
  std::vector<EventLine> newestFirst;
  for (auto file = files.rbegin(); file != files.rend() && newestFirst.size() < count; ++file) {
    // Each file is asked only for the lines still missing, so older files are opened only when the
    // newer ones run short.
    const std::vector<std::string> lines = ReadAppendedLines(folder + *file, count - newestFirst.size());
    for (auto line = lines.rbegin(); line != lines.rend() && newestFirst.size() < count; ++line) {
      EventLine event;
      // Only lines that parse count toward `count`; other lines are skipped.
      if (ParseEventLine(*line, event)) newestFirst.push_back(std::move(event));
    }
  }
  // Reversed at the end so the result runs oldest first.
  return {newestFirst.rbegin(), newestFirst.rend()};
}

}  // namespace

// The first place that has the date-time shape wins, scanning from the left.
bool ParseEventLine(const std::string& line, EventLine& event) {
  for (std::size_t at = 0; at + kDateTimeLength <= line.size(); ++at) {
    if (!IsDateTimeAt(line, at)) continue;
    const std::string_view before(line.data(), at);
    const std::string_view after = std::string_view(line).substr(at + kDateTimeLength);
    // The separator is the longest punctuation run that both ends `before` and starts `after`. For
    // "UPS1;yyyy-mm-dd hh:nn:ss;On battery" with real digits, it shrinks from 5 to 1 (";"), giving
    // unit "UPS1" and message "On battery".
    std::size_t separator = std::min(before.size(), after.size());
    while (separator > 0 && !(before.ends_with(after.substr(0, separator)) && IsPunctuation(after.substr(0, separator)))) {
      --separator;
    }
    // Only the copy of the separator in front of the date-time is cut from `before`, and only the
    // one after it is cut from `after`; anything else stays in the fields.
    event = {line.substr(at, kDateTimeLength), std::string(before.substr(0, before.size() - separator)),
             std::string(after.substr(separator))};
    return true;
  }
  return false;
}

LoadOutcome LoadFolderStatus(const std::string& folder, std::size_t eventCount, FolderStatus& status,
                             ReadProblem& problem) {
  // Built in `loaded` and moved into `status` only on success, so on any other outcome the
  // caller's status is unchanged.
  FolderStatus loaded;
  loaded.folder = platform::AsFolder(folder);
  loaded.eventsAsked = eventCount;
  // A folder that cannot be reached fails at once, before any of its files is opened.
  if (ReadProblem reached = FolderProblem(loaded.folder); reached.cause != ReadCause::kNone) {
    problem = std::move(reached);
    return LoadOutcome::kFailed;
  }
  status::UpsStatusTable table{};
  platform::TextLines addresses;
  platform::TextLines names;
  std::string failure;
  const OpenStatus tableStatus = status::ReadStatusTable(loaded.folder, table, failure);
  // A table that opens but cannot be taken is not one the agent wrote.
  LoadOutcome outcome = OutcomeOf(tableStatus, loaded.folder + kStatusFileName, failure, ReadCause::kMalformed, problem);
  // Each later read runs only while everything before it was kOk, so `problem` describes the first
  // file that went wrong.
  if (outcome == LoadOutcome::kOk) outcome = ReadList(loaded.folder + kIpListFile, addresses, problem, &loaded.ipListMissing);
  if (outcome == LoadOutcome::kOk) outcome = ReadList(loaded.folder + kNameListFile, names, problem);
  if (outcome != LoadOutcome::kOk) return outcome;
  if (eventCount > 0) {  // a reader of the table alone lists and opens nothing more
    loaded.events = ReadEvents(loaded.folder, eventCount);
  }
  loaded.tableWritten = TableWritten(loaded.folder);
  // Units beyond kMaxUnits are left out, because the table holds no more records than that.
  const std::size_t listed = std::min(addresses.size(), status::kMaxUnits);
  for (std::size_t i = 0; i < listed; ++i) {
    // When the name list is shorter than the address list, a unit's address stands in for its
    // name.
    loaded.units.push_back({i, i < names.size() ? names[i] : addresses[i], addresses[i], table[i]});
  }
  status = std::move(loaded);
  return LoadOutcome::kOk;
}

LoadOutcome LoadFolderStatusPatiently(const std::string& folder, std::size_t eventCount, FolderStatus& status,
                                      ReadProblem& problem, int attempts, std::chrono::milliseconds pause) {
  // Starting at kBusy makes the loop run at least once, unless `attempts` is 0 or less; then
  // nothing is read and the locked problem below is set.
  LoadOutcome outcome = LoadOutcome::kBusy;
  for (int attempt = 0; attempt < attempts && outcome == LoadOutcome::kBusy; ++attempt) {
    // There is no pause before the first try; with 3 attempts 100 ms apart, the waiting adds up to
    // at most 200 ms.
    if (attempt > 0) std::this_thread::sleep_for(pause);
    outcome = LoadFolderStatus(folder, eventCount, status, problem);
  }
  // After the last attempt, the problem from that attempt is replaced by one that names the whole
  // folder.
  if (outcome == LoadOutcome::kBusy) {
    problem = {ReadCause::kLocked, "the files in " + platform::AsFolder(folder) + " stay locked by another program"};
  }
  return outcome;
}

}  // namespace kestra::working_folder
