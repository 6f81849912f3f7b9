/*
 * Turns the agents' working folders into the snapshot the protocol serves. Refresh reads every
 * folder, rebuilds the unit list with its protocol names, then logs ups.status changes, in that
 * order, because the logging step indexes snapshot_.units by the served_ positions BuildSnapshot
 * has just written. Each folder keeps its last good reading, and served_ points into those
 * readings, so its pointers hold only until the next read replaces them. TryPost maps a protocol
 * name back through served_ to a folder and unit index and writes a mailbox code there. Taken
 * counts a mailbox whose waiting code reads as zero as taken.
 */
#include "upsd/folder_units.h"

#include <algorithm>

#include "command_tool/mailbox_command.h"
#include "common/working_folder.h"
#include "platform/date_text.h"
#include "platform/files.h"
#include "upsd/command_handler.h"
#include "upsd/ups_names.h"
#include "upsd/unit_commands.h"
#include "upsd/unit_variables.h"

namespace kestra::upsd {
namespace {

using working_folder::LoadOutcome;
using working_folder::UnitRow;

// Logged in place of ups.status for a stale unit, so going stale and coming back both show as
// status changes.
constexpr char kStaleStatus[] = "data stale";

// LIST UPS's description: the display name (when there is one), the
// address, the position in IPList.txt and the folder. A control byte in them
// is shown escaped, as the log shows it: the protocol has no escape that
// would keep it from a client's terminal.
std::string Description(const UnitRow& row, const std::string& folder) {
  const bool unnamed = row.name.empty() || row.name == row.address;
  const std::string named = unnamed ? row.address : row.name + " at " + row.address;
  return servers::WithControlBytesEscaped(named + ", unit " + std::to_string(row.index) + " of " + folder);
}

}  // namespace

FolderUnits::FolderUnits(const std::vector<std::string>& folders, const platform::Clock& clock, std::string version,
                         servers::ServerLog& log)
    : clock_(clock), log_(log), version_(std::move(version)) {
  // Each folder starts with no reading, no table age and no error, so no units are served until
  // the first Refresh.
  for (const std::string& folder : folders) folders_.push_back({platform::AsFolder(folder), {}, std::nullopt, ""});
  // The version text is set once here; BuildSnapshot replaces only the units.
  snapshot_.version = std::string(kServerName) + " " + version_;
}

void FolderUnits::Refresh() {
  // One time for the whole pass, so every folder's table age and every unit's variables are judged
  // against the same moment.
  const double now = platform::DateTimeNumber(clock_.Now());
  for (Folder& folder : folders_) ReadFolder(folder, now);
  BuildSnapshot(now);
  LogStatusChanges();
}

void FolderUnits::ReadFolder(Folder& folder, double now) {
  working_folder::FolderStatus reading;
  working_folder::ReadProblem problem;
  const LoadOutcome outcome = working_folder::LoadFolderStatus(folder.path, 0, reading, problem);
  if (outcome == LoadOutcome::kFailed) {
    // A failure is logged only when its text differs from the last one, so a folder that stays
    // unreadable gives one line, not one each Refresh.
    if (problem.text != folder.error) log_.Write(problem.text);
    folder.error = std::move(problem.text);
    // The last reading is kept, so its units stay listed under the same names; only the table age
    // is dropped.
    folder.tableAgeSeconds.reset();
    return;
  }
  // Locked by the agent writing it: the last reading stands for this second,
  // but a table that stays locked grows old.
  if (outcome == LoadOutcome::kOk) {
    folder.reading = std::move(reading);
    folder.error.clear();
  }
  folder.tableAgeSeconds = working_folder::TableAgeSeconds(folder.path, now);
}

void FolderUnits::BuildSnapshot(double now) {
  std::vector<ListedUnit> listed;
  // served_ and listed are filled in the same order, so names[u], served_[u] and
  // snapshot_.units[u] always describe the same unit.
  served_.clear();
  for (std::size_t f = 0; f < folders_.size(); ++f) {
    for (const UnitRow& row : folders_[f].reading.units) {
      listed.push_back({folders_[f].path, row.index, row.name, row.address});
      // The pointer is into folders_[f].reading, which only the next ReadFolder replaces; served_
      // is rebuilt right after every read.
      served_.push_back({f, &row});
    }
  }
  // Names depend on the whole ordered list, so adding a unit in one folder can rename units in
  // another.
  const std::vector<std::string> names = AssignUpsNames(listed);
  snapshot_.units.clear();
  for (std::size_t u = 0; u < served_.size(); ++u) {
    const Folder& folder = folders_[served_[u].folder];
    const UnitRow& row = *served_[u].row;
    snapshot_.units.push_back({names[u], Description(row, folder.path), IsStale(row.record, folder.tableAgeSeconds),
                               UnitVariables(row.record, now, version_), UnitCommands(row.record.DeviceKind)});
  }
}

void FolderUnits::LogStatusChanges() {
  // Only units served now go into the new map, so a unit that leaves is forgotten and is logged
  // afresh if it returns.
  std::map<std::string, std::string> statuses;
  for (std::size_t u = 0; u < served_.size(); ++u) {
    const ServedUps& ups = snapshot_.units[u];
    std::string status = kStaleStatus;
    if (!ups.stale) {
      const auto found = std::find_if(ups.variables.begin(), ups.variables.end(),
                                      [](const UpsVariable& v) { return v.name == "ups.status"; });
      status = found->value;
    }
    // A first sighting logs the bare status; after that a line is written only on a change, as
    // "old -> new".
    const auto before = loggedStatus_.find(ups.name);
    const std::string unit = ups.name + " (" + served_[u].row->address + "): ups.status ";
    if (before == loggedStatus_.end()) {
      log_.Write(unit + status);
    } else if (before->second != status) {
      log_.Write(unit + before->second + " -> " + status);
    }
    statuses[ups.name] = std::move(status);
  }
  loggedStatus_ = std::move(statuses);
}

PostAttempt FolderUnits::TryPost(std::string_view ups, std::string_view command) {
  const ServedUps* found = FindUps(snapshot_, ups);
  const std::optional<std::uint8_t> code = MailboxCode(command);
  if (found == nullptr || !code) return {PostOutcome::kNotSupported, "", ""};
  // The found entry's offset in snapshot_.units is its index in served_, since the two are built
  // in step.
  const ServedUnit& unit = served_[static_cast<std::size_t>(found - snapshot_.units.data())];
  // A command the unit's device kind does not send is refused like an unknown one, before anything
  // is written.
  if (!AgentSends(*code, unit.row->record.DeviceKind)) return {PostOutcome::kNotSupported, "", ""};

  const std::string& folder = folders_[unit.folder].path;
  const command_tool::MailboxCommand mailboxCommand{
      *code, static_cast<std::uint8_t>(unit.row->index), 0,
      std::string(command) + " (code " + std::to_string(*code) + ") for unit " + std::to_string(unit.row->index) +
          " (" + unit.row->address + ")",
      ""};
  // Set by WriteCommandOnce to an earlier code still waiting in the mailbox; zero otherwise.
  std::uint8_t pending = 0;
  const std::optional<command_tool::PostReport> written = command_tool::WriteCommandOnce(folder, mailboxCommand, pending);
  const std::string mailbox = folder + command_tool::kMailboxFileName;
  // No report means nothing was written: either an earlier code still waits, named by pending, or
  // another program holds the file; both answer kBusy.
  if (!written) {
    return {PostOutcome::kBusy, "",
            pending != 0 ? "an earlier code (" + std::to_string(pending) + ") still waits in " + mailbox
                         : mailbox + " is locked by another program"};
  }
  if (written->result != command_tool::PostResult::kWritten) return {PostOutcome::kFailed, "", written->message};
  // The mailbox path returned here is what Taken later reads to see whether the agent took the
  // code.
  return {PostOutcome::kWritten, mailbox, written->warning};
}

// Only the code read decides: a waiting code of 0 counts as taken.
bool FolderUnits::Taken(const std::string& mailbox) {
  platform::OpenStatus status = platform::OpenStatus::kOk;
  return command_tool::ReadWaitingCode(mailbox, status) == 0;
}

}  // namespace kestra::upsd
